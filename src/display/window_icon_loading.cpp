// Window icons named by the applet: loaded once at start-up, before the
// plugins, for the windows every display opens.
#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "core/player_records.h"
#include "display/window_icons.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "platform/x11/x11_back_end.h"
#include "plugins/image_handle.h"
#include "plugins/player_links.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// The picture's pixels, packed, opaque unless it brought alpha.
uint32_t* PackedIconPixels(const OpenImageResult& image) {
  // Pixels are 32-bit words, and row_length counts such words rather than bytes, since it is added
  // to a word pointer.
  const uint32_t* source = GetImageHandlePixels(image.handle);
  const size_t width = static_cast<size_t>(image.width);
  auto* pixels = static_cast<uint32_t*>(OSAlloc(width * static_cast<size_t>(image.height) * 4, 0));
  if (pixels == nullptr || source == nullptr) {
    OSFree(pixels);
    return nullptr;
  }
  for (int32_t row = 0; row < image.height; ++row) {
    // Rows are copied one by one because the source may pad them. With width 16 and row_length 20,
    // row 2 starts at word 40 of the source and at word 32 of the copy.
    std::memcpy(pixels + row * width, source + static_cast<size_t>(row) * static_cast<size_t>(image.row_length),
                width * 4);
    if (!image.has_alpha) {
      // Sets the top byte, the alpha of an ARGB word, to 255 and keeps the colour.
      for (size_t x = 0; x < width; ++x) pixels[row * width + x] |= 0xFF000000u;
    }
  }
  return pixels;
}

}  // namespace

// Builds a new list on the side and installs it after the last icon has loaded. A failure frees
// the new list and leaves the icons loaded earlier in place.
int32_t LoadWindowIcons(int verbose) {
  const AppletInfo* info = PluginAppletInfo();
  if (info == nullptr) return 0;
  WindowIconRecord* head = nullptr;
  WindowIconRecord** tail = &head;
  auto fail = [&](int32_t error) {
    FreeWindowIconList(head);
    return error;
  };
  for (int i = 0; i < kWindowIconCount; ++i) {
    const WindowIcon& entry = info->icons[i];
    // An unnamed entry is skipped but keeps its index, which decides bit 1 of the flags below.
    if (entry.file.empty()) continue;
    if (verbose) PrintWarning("Loading icon %s", entry.file.c_str(), true);
    OpenImageResult image;
    if (int32_t error = OpenImage(entry.file.c_str(), nullptr, nullptr, nullptr, -1, 0, IMAGEALPHA_NONE, false, 0,
                                  0, 0, &image)) {
      return fail(error);
    }
    // The picture is not scaled: a 32x30 picture for a 32x32 entry fails with the text 32x32.
    // Handle and alpha channel are two separate things to release.
    if (image.width != entry.width || image.height != entry.height) {
      ReleaseImageHandle(image.handle);
      DeleteAlphaBitmap(image.alpha_channel);
      char size[32];
      std::snprintf(size, sizeof size, "%dx%d", entry.width, entry.height);
      SetErrorString(size);
      return fail(ERR_ICONDIMS);
    }
    uint32_t* pixels = PackedIconPixels(image);
    // The pixels were copied, so the image can go before the result is checked; this way the
    // failure path below has no image left to release.
    ReleaseImageHandle(image.handle);
    DeleteAlphaBitmap(image.alpha_channel);
    auto* record = static_cast<WindowIconRecord*>(OSAlloc(sizeof(WindowIconRecord), 1));
    if (pixels == nullptr || record == nullptr) {
      OSFree(pixels);
      OSFree(record);
      return fail(ERR_MEM);
    }
    record->pixels = pixels;
    record->width = entry.width;
    record->height = entry.height;
    // Bit 1 marks the second half of the table. GetWindowIconsForPlugin compares it along with the
    // size, so two variants of one size remain apart.
    record->flags = (entry.second_flag ? 1u : 0u) | (i >= kWindowIconCount / 2 ? 2u : 0u);
    *tail = record;
    tail = &record->next;
    if (verbose) PrintDone();
  }
  // The old list is freed here, once nothing can fail any more.
  FreeWindowIconList(LoadedWindowIcons());
  SetLoadedWindowIcons(head);
  // Building the platform's list puts each loaded icon over the player's
  // own of its size, which is what every window opened later shows.
  if (head != nullptr) FreeWindowIconList(BuildWindowIconList());
  return 0;
}

// Appends copies of loaded icons to a freshly built list, so the caller can free the whole result
// without harming the loaded icons.
WindowIconRecord* GetWindowIconsForPlugin() {
  WindowIconRecord* list = BuildWindowIconList();
  if (list == nullptr) return nullptr;
  WindowIconRecord** tail = &list;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (const WindowIconRecord* loaded = LoadedWindowIcons(); loaded != nullptr; loaded = loaded->next) {
    bool matched = false;
    // The search also covers copies appended earlier in this loop, so two loaded icons of the same
    // size and variant are not both added.
    for (const WindowIconRecord* entry = list; entry != nullptr && !matched; entry = entry->next) {
      matched = entry->width == loaded->width && entry->height == loaded->height &&
                (entry->flags & 2) == (loaded->flags & 2);
    }
    if (matched) continue;
    const size_t bytes = static_cast<size_t>(loaded->width) * static_cast<size_t>(loaded->height) * 4;
    auto* copy = static_cast<WindowIconRecord*>(OSAlloc(sizeof(WindowIconRecord), 1));
    auto* pixels = static_cast<uint32_t*>(OSAlloc(bytes, 0));
    if (copy == nullptr || pixels == nullptr) {
      OSFree(copy);
      OSFree(pixels);
      // The list built so far goes as a whole; the caller gets a complete list or null.
      FreeWindowIconList(list);
      return nullptr;
    }
    std::memcpy(pixels, loaded->pixels, bytes);
    *copy = {nullptr, pixels, loaded->width, loaded->height, loaded->flags};
    *tail = copy;
    tail = &copy->next;
  }
  return list;
}

}  // namespace ov
