#include "pictures/picture_cache.h"

#include <cstring>

#include "graphics/bitmap.h"
#include "graphics/mask_alpha_ops.h"
#include "os/os_memory.h"
#include "plugins/image_handle.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

struct PictureCacheEntry {
  PictureCacheEntry* next;
  char name[kPictureCacheNameMax + 1];
  int32_t width, height;
  int32_t flag_a, flag_b;
  ImageHandle* image;
  BitmapHandle* alpha;  // a private copy, or null
};

PictureCacheEntry* g_first = nullptr;

}  // namespace

int32_t AddPictureCacheEntry(const char* name, int32_t width, int32_t height, int32_t flag_a, ImageHandle* image,
                             const BitmapHandle* alpha, int32_t flag_b) {
  // A cut name would answer for another picture whose name shares the start.
  if (name == nullptr || std::strlen(name) > kPictureCacheNameMax) return ERR_CACHEERROR;
  auto* entry = static_cast<PictureCacheEntry*>(OSAlloc(sizeof(PictureCacheEntry), 1));
  if (entry == nullptr) return ERR_MEM;
  if (alpha != nullptr) {
    entry->alpha = CopyAlphaChannel(alpha, alpha->width, alpha->height);
    if (entry->alpha == nullptr) {
      OSFree(entry);
      return ERR_MEM;
    }
  }
  std::memcpy(entry->name, name, std::strlen(name) + 1);
  entry->width = width;
  entry->height = height;
  entry->flag_a = flag_a;
  entry->flag_b = flag_b;
  entry->image = image;
  if (image != nullptr) RetainImageHandle(image);
  PictureCacheEntry** link = &g_first;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  return 0;
}

int32_t FindPictureCacheEntry(const char* name, bool want_alpha, int32_t* width, int32_t* height, int32_t* flag_a,
                              ImageHandle** image, BitmapHandle** alpha, int32_t* flag_b) {
  for (PictureCacheEntry* e = g_first; e != nullptr; e = e->next) {
    if (name == nullptr || StrCaseCmp(e->name, name) != 0) continue;
    BitmapHandle* copy = nullptr;
    if (want_alpha) {
      if (e->alpha == nullptr) return ERR_CACHEERROR;
      copy = CopyAlphaChannel(e->alpha, e->alpha->width, e->alpha->height);
      if (copy == nullptr) return ERR_MEM;
    }
    if (alpha != nullptr) *alpha = copy;
    *width = e->width;
    *height = e->height;
    *flag_a = e->flag_a;
    *flag_b = e->flag_b;
    *image = e->image;
    if (e->image != nullptr) RetainImageHandle(e->image);
    return 0;
  }
  return ERR_CACHEERROR;
}

void FreePictureCache() {
  while (g_first != nullptr) {
    PictureCacheEntry* e = g_first;
    g_first = e->next;
    if (e->image != nullptr) ReleaseImageHandle(e->image);
    if (e->alpha != nullptr) DeleteAlphaBitmap(e->alpha);
    OSFree(e);
  }
}

int32_t PictureCacheSize() {
  int32_t n = 0;
  for (PictureCacheEntry* e = g_first; e != nullptr; e = e->next) ++n;
  return n;
}

}  // namespace ov
