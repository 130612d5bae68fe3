/*
 * Keeps decoded pictures in a linked list by name and answers later loads from it.
 * OpenPictureThroughCache either takes an entry or opens the file and adds one, and both happen
 * only while preloading. An entry holds its own reference to the image handle and its own copy of
 * the alpha channel, and each lookup hands out a further reference and copy, so cache and callers
 * release theirs independently. Properties without a field of their own are packed into one word.
 */
#include "pictures/picture_cache.h"

#include <cstring>

#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "core/arg_helpers.h"
#include "graphics/mask_alpha_ops.h"
#include "os/os_memory.h"
#include "plugins/image_handle.h"
#include "plugins/loader_selection.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"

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

// Head of the list, in the order the entries were added.
PictureCacheEntry* g_first = nullptr;

// What a load needs of the picture besides its handle and size travels in
// the entry's two words: the row length, and the colour key found in the
// file with the picture's kind.
constexpr int32_t kCachedKeyFound = 1 << 24;
constexpr int32_t kCachedScalable = 1 << 25;
constexpr int32_t kCachedNative = 1 << 26;
// The file brings its alpha channel whether asked or not (a transparent pen
// read as alpha): every load of it gets one.
constexpr int32_t kCachedOwnAlpha = 1 << 27;

// A key of 0xFF8000 from the native loader gives 0x05FF8000: the colour in the low 24 bits, bit 24
// for the key and bit 26 for the loader. Bit 24 is needed to tell a black key from none.
int32_t CachedPictureWord(const OpenImageResult& r, bool load_alpha) {
  int32_t word = r.transparent_colour >= 0 ? (r.transparent_colour & 0xFFFFFF) | kCachedKeyFound : 0;
  if (r.alpha_channel && !load_alpha) word |= kCachedOwnAlpha;
  if (r.scalable) word |= kCachedScalable;
  if (r.loader == kNativeLoader) word |= kCachedNative;
  return word;
}

// Rebuilds the result of an open from an entry and its word. The caller owns the handle reference
// and any alpha copy.
int32_t TakeCachedPicture(const char* file_name, const char* name, bool load_alpha, OpenImageResult* out) {
  OpenImageResult r;
  int32_t word = 0;
  int32_t e = FindPictureCacheEntry(name, load_alpha, &r.width, &r.height, &r.row_length, &r.handle,
                                    &r.alpha_channel, &word);
  // The second lookup, without alpha, tells an entry that lacks the channel from a missing entry,
  // which stays ERR_CACHEERROR. It retains the handle, hence the release.
  if (e == ERR_CACHEERROR && load_alpha &&
      FindPictureCacheEntry(name, false, &r.width, &r.height, &r.row_length, &r.handle, nullptr, &word) == 0) {
    ReleaseImageHandle(r.handle);
    SetErrorString(file_name);
    return ERR_NOALPHA;
  }
  if (e) return e;
  // This file delivered alpha unasked, so the load must get it too. The first reference is dropped
  // because the repeated lookup retains the handle again.
  if ((word & kCachedOwnAlpha) && !r.alpha_channel) {
    ReleaseImageHandle(r.handle);
    if ((e = FindPictureCacheEntry(name, true, &r.width, &r.height, &r.row_length, &r.handle, &r.alpha_channel,
                                   &word)))
      return e;
  }
  r.transparent_colour = (word & kCachedKeyFound) ? word & 0xFFFFFF : -1;
  r.scalable = (word & kCachedScalable) ? 1 : 0;
  r.has_alpha = r.alpha_channel != nullptr;
  // The native loader is known from its bit; other loaders are read from the handle, if there is
  // one.
  r.loader = (word & kCachedNative) ? kNativeLoader : r.handle ? r.handle->loader : nullptr;
  *out = r;
  return 0;
}

}  // namespace

int32_t AddPictureCacheEntry(const char* name, int32_t width, int32_t height, int32_t flag_a, ImageHandle* image,
                             const BitmapHandle* alpha, int32_t flag_b) {
  // A cut name would answer for another picture whose name shares the start.
  if (name == nullptr || std::strlen(name) > kPictureCacheNameMax) return ERR_CACHEERROR;
  // The link and an absent alpha channel are not set below, so the entry relies on receiving
  // cleared memory.
  auto* entry = static_cast<PictureCacheEntry*>(OSAlloc(sizeof(PictureCacheEntry), 1));
  if (entry == nullptr) return ERR_MEM;
  if (alpha != nullptr) {
    // A copy lets the caller delete its channel at any time.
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
  // Appending at the end means that, of several entries with the same name, the one added first
  // keeps answering.
  PictureCacheEntry** link = &g_first;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
  return 0;
}

// Outputs are written and the handle retained only on success, so a caller has nothing to release
// after an error.
int32_t FindPictureCacheEntry(const char* name, bool want_alpha, int32_t* width, int32_t* height, int32_t* flag_a,
                              ImageHandle** image, BitmapHandle** alpha, int32_t* flag_b) {
  for (PictureCacheEntry* e = g_first; e != nullptr; e = e->next) {
    if (name == nullptr || StrCaseCmp(e->name, name) != 0) continue;
    BitmapHandle* copy = nullptr;
    if (want_alpha) {
      // The search stops at the first matching name, even if a later entry of that name has an
      // alpha channel.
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

// Drops the cache's references only; handles and alpha copies already given out stay with their
// holders.
void FreePictureCache() {
  while (g_first != nullptr) {
    PictureCacheEntry* e = g_first;
    g_first = e->next;
    if (e->image != nullptr) ReleaseImageHandle(e->image);
    if (e->alpha != nullptr) DeleteAlphaBitmap(e->alpha);
    OSFree(e);
  }
}

void ReadPictureCacheKeys(VMState* L, int index, PictureCacheKeys* keys) {
  GetTableStringField(L, index, "cache", keys->cache, sizeof keys->cache, nullptr);
  GetTableStringField(L, index, "cachedload", keys->cached_load, sizeof keys->cached_load, nullptr);
  int32_t v = 0;
  // Without the field, cache_alpha keeps the value it had.
  if (GetTableIntField(L, index, "cachealpha", &v, nullptr)) keys->cache_alpha = v != 0;
}

int32_t OpenPictureThroughCache(const char* file_name, const PictureCacheKeys& keys, const char* loaders,
                                const char* file_adapters, int32_t pen_colour, int32_t transparency_mode,
                                bool load_alpha, bool transparent_pen, int32_t requested_width,
                                int32_t requested_height, int32_t smoothing, OpenImageResult* out) {
  const bool preloading = IsPreloading();
  // Taking from the cache wins over entering into it: with both keys set, no new entry is made.
  if (preloading && keys.cached_load[0]) return TakeCachedPicture(file_name, keys.cached_load, load_alpha, out);
  OpenImageResult r;
  if (int32_t e = OpenImage(file_name, loaders, file_adapters, nullptr, pen_colour, transparency_mode,
                            load_alpha ? IMAGEALPHA_REQUIRED : IMAGEALPHA_NONE, transparent_pen, requested_width,
                            requested_height, smoothing, &r))
    return e;
  if (preloading && keys.cache[0]) {
    // The alpha channel a later load asks for is kept when the file has one;
    // that load, not this one, fails without it.
    BitmapHandle* forCache = r.alpha_channel;
    // The caller did not ask for alpha but a later load may, so the channel is extracted from the
    // pixels for the cache alone and r.alpha_channel stays null.
    if (!forCache && keys.cache_alpha && r.has_alpha) {
      forCache = AlphaChannelFromARGB(GetImageHandlePixels(r.handle), r.width, r.height, r.row_length);
      if (!forCache) {
        ReleaseImageHandle(r.handle);
        return ERR_MEM;
      }
    }
    const int32_t e = AddPictureCacheEntry(keys.cache, r.width, r.height, r.row_length, r.handle, forCache,
                                           CachedPictureWord(r, load_alpha));
    // The entry has its own copy, so an extracted channel is deleted, while one that came with the
    // picture still belongs to the caller.
    if (forCache != r.alpha_channel) DeleteAlphaBitmap(forCache);
    // A picture that cannot be cached fails the whole load, so everything opened for the caller is
    // released.
    if (e) {
      ReleaseImageHandle(r.handle);
      if (r.alpha_channel) DeleteAlphaBitmap(r.alpha_channel);
      return e;
    }
  }
  *out = r;
  return 0;
}

int32_t PictureCacheSize() {
  int32_t n = 0;
  for (PictureCacheEntry* e = g_first; e != nullptr; e = e->next) ++n;
  return n;
}

}  // namespace ov
