// The picture cache: pictures kept by name while the applet's objects are
// preloaded before any display exists, so that a later load of the same
// name takes the decoded picture instead of reading the file again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct BitmapHandle;
struct ImageHandle;

// Longest name an entry holds; longer names are refused.
inline constexpr size_t kPictureCacheNameMax = 1023;

// Appends an entry that retains the handle and keeps a copy of the alpha
// channel (when given). 0, ERR_CACHEERROR for a name that does not fit, or
// ERR_MEM (nothing linked).
int32_t AddPictureCacheEntry(const char* name, int32_t width, int32_t height, int32_t flag_a, ImageHandle* image,
                             const BitmapHandle* alpha, int32_t flag_b);
// The first entry whose name matches without regard to case: the handle is
// retained for the caller, and with want_alpha a new copy of the entry's
// alpha channel comes back. 0, ERR_CACHEERROR (no entry, or no alpha in it)
// or ERR_MEM.
int32_t FindPictureCacheEntry(const char* name, bool want_alpha, int32_t* width, int32_t* height, int32_t* flag_a,
                              ImageHandle** image, BitmapHandle** alpha, int32_t* flag_b);
// Releases every entry.
void FreePictureCache();
int32_t PictureCacheSize();

}  // namespace ov
