// The picture cache: pictures kept by name while the applet's objects are
// preloaded before any display exists, so that a later load of the same
// name takes the decoded picture instead of reading the file again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ov {

struct BitmapHandle;
struct ImageHandle;
struct OpenImageResult;
struct VMState;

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

// The cache keys of a picture load: "cache" (the name the decoded picture is
// kept under), "cachealpha" (keep its alpha channel for a later load that
// asks for one) and "cachedload" (the name of the entry that replaces the
// loading). They count only while the applet's objects are preloaded.
struct PictureCacheKeys {
  char cache[kPictureCacheNameMax + 1] = "";
  char cached_load[kPictureCacheNameMax + 1] = "";
  bool cache_alpha = false;
};
// Reads the three keys of the table at `index`.
void ReadPictureCacheKeys(VMState* L, int index, PictureCacheKeys* keys);

// Opens a picture as OpenImage does (the arguments are OpenImage's), or,
// while preloading with "cachedload", takes it from the cache instead: the
// handle is then shared with the cache (read its pixels, never write them).
// While preloading with "cache", the picture is entered into the cache, its
// alpha channel too with "cachealpha"; the caller gets an alpha channel only
// when it asked for one. A cached picture that lacks the alpha channel a
// load asks for is ERR_NOALPHA naming the file, as the file itself would be.
int32_t OpenPictureThroughCache(const char* file_name, const PictureCacheKeys& keys, const char* loaders,
                                const char* file_adapters, int32_t pen_colour, int32_t transparency_mode,
                                bool load_alpha, bool transparent_pen, int32_t requested_width,
                                int32_t requested_height, int32_t smoothing, OpenImageResult* out);

}  // namespace ov
