/*
 * Fills the record through which the bitmap layer calls a display-adapter plugin, and moves pixels
 * between ordinary memory and that adapter's video bitmaps. On the way up, PixelsToBitmap prepares
 * a packed ARGB array and calls CreateBitmap, and CreateAdapterVideoBitmap turns such a request
 * into a tag list for the plugin's AllocVideoBitMap. On the way back, ReadVideoBitmapPixels
 * borrows the adapter's pixels, converts them into a locked software bitmap and splits off the
 * alpha. These functions look the adapter up at each call instead of keeping it, so the record has
 * to be installed before they can reach a plugin.
 */
#include "plugins/adapter_bitmaps.h"

#include <cstring>

#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/plane_access.h"
#include "os/os_memory.h"
#include "plugins/plugin_loader.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

// The function type comes from the record field through decltype, while the offset is a bare
// number. A wrong offset therefore still compiles and yields a pointer called with the wrong
// signature.
template <typename Fn>
Fn ExportAs(const PluginInfo* info, uint32_t offset) {
  return reinterpret_cast<Fn>(PluginExport(info, offset));
}

// Calls into a plugin whose call mode is foreign yield nothing.
const DisplayAdapter* Callable() { return CallableDisplayAdapter(); }

// The packed width x height words of an array with the given row length.
uint32_t* PackedCopy(const uint32_t* array, int32_t width, int32_t height, int32_t rowLength) {
  // The product is formed in size_t: 30000 x 30000 pixels of 4 bytes are 3.6 billion bytes, more
  // than an int32_t holds. The caller owns the copy and releases it with OSFree.
  auto* copy = static_cast<uint32_t*>(OSAlloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0));
  if (!copy) return nullptr;
  // The source advances by rowLength words a row and the copy by width. With width 3 and rowLength
  // 4, row 1 is read from word 4 and written at word 3.
  for (int32_t j = 0; j < height; ++j)
    std::memcpy(copy + static_cast<size_t>(j) * width, array + static_cast<size_t>(j) * rowLength,
                static_cast<size_t>(width) * 4);
  return copy;
}

// memcpy reads the pixel without needing an aligned address. Any size but 4 is taken as 2 bytes,
// so the caller has to admit only those two sizes.
uint32_t LoadPixel(const uint8_t* p, int32_t bytes) {
  if (bytes == 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void StorePixel(uint8_t* p, int32_t bytes, uint32_t value) {
  if (bytes == 4) {
    std::memcpy(p, &value, 4);
  } else {
    // Only the low 16 bits are stored, so the value must already be in the 2-byte format.
    const auto v = static_cast<uint16_t>(value);
    std::memcpy(p, &v, 2);
  }
}

// The record's PixelsToBitmap: no bitmap with result 0 leaves the caller to
// build an ordinary one.
int32_t RecordPixelsToBitmap(const uint32_t* array, int64_t keyColour, int32_t width, int32_t height,
                             int32_t rowLength, int32_t transparencyMode, const void* display, BitmapHandle** bitmap) {
  // The fallback answer stays here, so a caller of the record recognises it by a bitmap pointer
  // left as it was. It should be null before the call. No alpha channel is passed, so in mode 0
  // the alpha bytes depend on the key colour alone.
  int32_t fallback = 0;
  return PixelsToBitmap(array, keyColour, width, height, rowLength, transparencyMode, display, bitmap,
                        nullptr, &fallback);
}

}  // namespace

// The record is reset first, so a field not assigned below stays zero. The offsets do not run in
// order: the bitmap exports come first, then the display ones.
void FillDisplayAdapterRecord(const PluginInfo* info, DisplayAdapter* r) {
  *r = DisplayAdapter{};
  r->callMode = info->call_mode;
  r->capabilities = info->display_caps;
  r->pixelFormat = static_cast<int32_t>(info->display_format);
  r->bltCapabilities = info->blit_caps;
  r->flags = info->display_flags;
  r->BltBitMap = ExportAs<decltype(r->BltBitMap)>(info, 0x230);
  r->RectFill = ExportAs<decltype(r->RectFill)>(info, 0x234);
  r->WritePixel = ExportAs<decltype(r->WritePixel)>(info, 0x238);
  r->Line = ExportAs<decltype(r->Line)>(info, 0x23c);
  r->AllocVideoBitMap = ExportAs<decltype(r->AllocVideoBitMap)>(info, 0x260);
  r->FreeVideoBitMap = ExportAs<decltype(r->FreeVideoBitMap)>(info, 0x264);
  r->ReadVideoPixels = ExportAs<decltype(r->ReadVideoPixels)>(info, 0x268);
  r->FreeVideoPixels = ExportAs<decltype(r->FreeVideoPixels)>(info, 0x26c);
  r->DoVideoBitMapMethod = ExportAs<decltype(r->DoVideoBitMapMethod)>(info, 0x270);
  r->AllocBitMap = ExportAs<decltype(r->AllocBitMap)>(info, 0x274);
  r->FreeBitMap = ExportAs<decltype(r->FreeBitMap)>(info, 0x278);
  r->LockBitMap = ExportAs<decltype(r->LockBitMap)>(info, 0x27c);
  r->UnLockBitMap = ExportAs<decltype(r->UnLockBitMap)>(info, 0x280);
  r->GetBitMapAttr = ExportAs<decltype(r->GetBitMapAttr)>(info, 0x284);
  r->ForceEventLoopIteration = ExportAs<decltype(r->ForceEventLoopIteration)>(info, 0x1e4);
  r->Sleep = ExportAs<decltype(r->Sleep)>(info, 0x1e8);
  r->VWait = ExportAs<decltype(r->VWait)>(info, 0x1ec);
  r->DetermineBorderSizes = ExportAs<decltype(r->DetermineBorderSizes)>(info, 0x1f0);
  r->OpenDisplay = ExportAs<decltype(r->OpenDisplay)>(info, 0x1f4);
  r->CloseDisplay = ExportAs<decltype(r->CloseDisplay)>(info, 0x1f8);
  r->ChangeBufferSize = ExportAs<decltype(r->ChangeBufferSize)>(info, 0x1fc);
  r->ShowHideDisplay = ExportAs<decltype(r->ShowHideDisplay)>(info, 0x200);
  r->SizeMoveDisplay = ExportAs<decltype(r->SizeMoveDisplay)>(info, 0x204);
  r->SetDisplayTitle = ExportAs<decltype(r->SetDisplayTitle)>(info, 0x208);
  r->ActivateDisplay = ExportAs<decltype(r->ActivateDisplay)>(info, 0x20c);
  r->SetDisplayAttributes = ExportAs<decltype(r->SetDisplayAttributes)>(info, 0x210);
  r->CreatePointer = ExportAs<decltype(r->CreatePointer)>(info, 0x214);
  r->FreePointer = ExportAs<decltype(r->FreePointer)>(info, 0x218);
  r->SetPointer = ExportAs<decltype(r->SetPointer)>(info, 0x21c);
  r->ShowHidePointer = ExportAs<decltype(r->ShowHidePointer)>(info, 0x220);
  r->MovePointer = ExportAs<decltype(r->MovePointer)>(info, 0x224);
  r->GetMousePos = ExportAs<decltype(r->GetMousePos)>(info, 0x228);
  r->GetQualifiers = ExportAs<decltype(r->GetQualifiers)>(info, 0x22c);
  r->GetMonitorInfo = ExportAs<decltype(r->GetMonitorInfo)>(info, 0x240);
  r->FreeMonitorInfo = ExportAs<decltype(r->FreeMonitorInfo)>(info, 0x244);
  r->GrabScreenPixels = ExportAs<decltype(r->GrabScreenPixels)>(info, 0x248);
  r->FreeGrabScreenPixels = ExportAs<decltype(r->FreeGrabScreenPixels)>(info, 0x24c);
  r->BeginDoubleBuffer = ExportAs<decltype(r->BeginDoubleBuffer)>(info, 0x250);
  r->EndDoubleBuffer = ExportAs<decltype(r->EndDoubleBuffer)>(info, 0x254);
  r->Flip = ExportAs<decltype(r->Flip)>(info, 0x258);
  r->Cls = ExportAs<decltype(r->Cls)>(info, 0x25c);
  // These two are the player's own functions, not exports. They work on the adapter in force when
  // they are called, not on the record being filled here.
  r->CreateVideoBitmap = &CreateAdapterVideoBitmap;
  r->PixelsToBitmap = &RecordPixelsToBitmap;
}

void* CreateAdapterVideoBitmap(int32_t width, int32_t height, uint32_t flags, uintptr_t* adapterWord,
                               const VideoBitmapSource* source) {
  const DisplayAdapter* a = Callable();
  if (!a || !a->AllocVideoBitMap) return nullptr;
  // At most six tags are added (display, pixels, width, height, matrix, mode), so with the
  // terminator seven of the eight slots are used. A new tag has to keep room for the terminator.
  AdapterTag tags[8];
  int n = 0;
  if (source && source->display) tags[n++] = {VIDEOTAG_DISPLAY, DisplayAdapterHandle(source->display)};
  uint32_t* temporary = nullptr;
  bool alphaAdded = false;
  double matrix[4];
  if (source) {
    const auto* bitmap = static_cast<const BitmapHandle*>(source->source);
    if (source->argb) {
      tags[n++] = {VIDEOTAG_PIXELS, reinterpret_cast<uintptr_t>(source->source)};
    } else if (bitmap && bitmap->videoFlag) {
      // The adapter gets its own bitmap object here, not pixels. The flag is what lets it tell
      // this pointer from an ARGB array under the same tag.
      tags[n++] = {VIDEOTAG_PIXELS, reinterpret_cast<uintptr_t>(bitmap->implementation)};
      flags |= VIDEOFLAG_FROM_VIDEO;
    } else if (bitmap) {
      // A software bitmap is read at the source size when one is given, since a scaled copy has a
      // source size different from the requested one.
      const int32_t w = source->width > 0 ? source->width : width;
      const int32_t h = source->height > 0 ? source->height : height;
      // Alpha from the mask, else from the alpha channel, else opaque.
      const BitmapHandle* alpha = source->mask ? nullptr : source->alpha;
      temporary = ReadBitmapToARGBMasked(bitmap, 0, 0, w, h, source->mask, alpha, -1, true, LOCKBITMAP_READ);
      if (!temporary) return nullptr;
      alphaAdded = source->mask || alpha;
      if (alphaAdded) flags |= VIDEOFLAG_ALPHA;
      tags[n++] = {VIDEOTAG_PIXELS, reinterpret_cast<uintptr_t>(temporary)};
    }
    // Scaling takes precedence: with both requests set, the matrix is left out and only the sizes
    // and the mode go along. The width and height tags describe the source, while the call's own
    // arguments give the result's size.
    if (source->scale || (source->transform && source->matrix)) {
      tags[n++] = {VIDEOTAG_WIDTH, static_cast<uint32_t>(source->width)};
      tags[n++] = {VIDEOTAG_HEIGHT, static_cast<uint32_t>(source->height)};
      if (!source->scale) {
        std::memcpy(matrix, source->matrix, sizeof matrix);
        tags[n++] = {VIDEOTAG_MATRIX, reinterpret_cast<uintptr_t>(matrix)};
      }
      tags[n++] = {VIDEOTAG_MODE, static_cast<uint32_t>(source->mode)};
    }
  }
  tags[n] = {0, 0};
  void* made = a->AllocVideoBitMap(width, height, flags, tags);
  // The temporary pixels, like the tags and the local matrix, last only until the call returns, so
  // the adapter must have taken what it needs by then.
  FreeARGBArray(temporary);
  if (alphaAdded && adapterWord) *adapterWord = 1;
  return made;
}

int32_t PixelsToBitmap(const uint32_t* array, int64_t keyColour, int32_t width, int32_t height, int32_t rowLength,
                       int32_t transparencyMode, const void* display, BitmapHandle** outBitmap,
                       BitmapHandle** inOutAlpha, int32_t* outFallback) {
  // Without video bitmaps CreateBitmap would make an ordinary bitmap that
  // never receives the pixels: the caller builds that one itself.
  if (!AdapterOffersVideoBitmaps() || !array || width < 1 || height < 1 || rowLength < width) {
    // Unsuitable input is not an error: the answer is 0 with the fallback set and *outBitmap
    // untouched.
    if (outFallback) *outFallback = 1;
    return 0;
  }
  uint32_t* copy = nullptr;
  const uint32_t* upload = array;
  uint32_t flags;
  // Mode 0 rewrites the alpha bytes, which the caller's const array does not allow, so it needs a
  // copy even when the rows are already packed. The other modes copy only to close gaps between
  // rows.
  if (transparencyMode == 0 || rowLength != width) {
    // The adapter reads rows of exactly the width.
    copy = PackedCopy(array, width, height, rowLength);
    if (!copy) return ERR_MEM;
    upload = copy;
  }
  if (transparencyMode == 0) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    BitmapHandle* alpha = inOutAlpha ? *inOutAlpha : nullptr;
    const PlaneData a = AlphaData(alpha);
    if (a.data) {
      for (int32_t j = 0; j < height; ++j)
        for (int32_t i = 0; i < width; ++i) {
          uint32_t& w = copy[static_cast<size_t>(j) * width + i];
          // Pixels beyond the alpha channel's own size become fully transparent. Inside it, alpha
          // 0x80 turns 0xFF123456 into 0x80123456.
          const uint32_t value = j < a.height && i < a.width ? a.data[static_cast<size_t>(j) * a.bytesPerRow + i] : 0;
          w = (w & 0x00FFFFFFu) | (value << 24);
        }
      // The channel is used up here, before the bitmap is created, so the caller no longer has it
      // whether or not that succeeds. The earlier returns leave it alone.
      DeleteAlphaBitmap(alpha);
      *inOutAlpha = nullptr;
      flags = CREATEBITMAP_VIDEO | VIDEOFLAG_ALPHA;
    } else if (keyColour == -1) {
      for (size_t i = 0; i < count; ++i) copy[i] |= 0xFF000000u;
      flags = CREATEBITMAP_VIDEO;
    } else {
      // The top byte is ignored on both sides of the comparison. With key 0xFF00FF, the word
      // 0x80FF00FF becomes 0x00FF00FF, and 0x80FF0000 becomes 0xFFFF0000.
      const uint32_t key = static_cast<uint32_t>(keyColour) & 0x00FFFFFFu;
      for (size_t i = 0; i < count; ++i) {
        const uint32_t rgb = copy[i] & 0x00FFFFFFu;
        copy[i] = rgb | (rgb == key ? 0u : 0xFF000000u);
      }
      flags = CREATEBITMAP_VIDEO | VIDEOFLAG_ALPHA;
    }
  } else {
    // The alpha bytes are not changed in these modes; only the flag tells the adapter whether they
    // count.
    flags = transparencyMode == 1 ? CREATEBITMAP_VIDEO : CREATEBITMAP_VIDEO | VIDEOFLAG_ALPHA;
  }
  // Zero-filling leaves mask, alpha, scale and transform unset, so the request reduces to a plain
  // upload of the array.
  VideoBitmapSource source{};
  source.source = upload;
  source.argb = 1;
  source.width = width;
  source.height = height;
  source.display = display;
  BitmapHandle* bitmap = CreateBitmap(width, height, flags, &source);
  OSFree(copy);
  if (bitmap) {
    if (outFallback) *outFallback = 0;
    *outBitmap = bitmap;
    return 0;
  }
  const DisplayAdapter* a = ActiveDisplayAdapter();
  // A failed creation counts as success only if the adapter's flags allow an ordinary bitmap
  // instead.
  if (a && (a->flags & ADAPTERFLAG_SOFT_FALLBACK)) {
    if (outFallback) *outFallback = 1;
    return 0;
  }
  return ERR_BITMAP;
}

// The format word is preset to the adapter's pixel format, which stands if the plugin does not
// write one. The alpha word is not preset, so the caller must initialise it. A non-null result has
// to go back through AdapterFreeVideoPixels.
void* AdapterReadVideoPixels(const BitmapHandle* video, uint32_t* alphaWord, uint32_t* formatWord) {
  const DisplayAdapter* a = Callable();
  if (!a || !a->ReadVideoPixels || !video) return nullptr;
  *formatWord = static_cast<uint32_t>(a->pixelFormat);
  const AdapterTag tags[] = {{VIDEOTAG_PIXELS, reinterpret_cast<uintptr_t>(alphaWord)},
                             {VIDEOTAG_WIDTH, reinterpret_cast<uintptr_t>(formatWord)},
                             {0, 0}};
  return a->ReadVideoPixels(video->implementation, tags);
}

void AdapterFreeVideoPixels(void* pixels) {
  const DisplayAdapter* a = Callable();
  if (a && a->FreeVideoPixels && pixels) a->FreeVideoPixels(pixels);
}

int32_t ReadVideoBitmapPixels(const BitmapHandle* video, BitmapHandle* dest, int32_t width, int32_t height,
                              BitmapHandle** outAlpha) {
  // Cleared before anything can fail, so the error returns below leave the caller with null and
  // not a stale handle.
  if (outAlpha) *outAlpha = nullptr;
  BitmapLock lock{};
  if (!LockBitmapPixels(dest, 0, &lock)) return ERR_LOCKBMAP;
  uint32_t alphaWord = 0, formatWord = 0;
  void* pixels = AdapterReadVideoPixels(video, &alphaWord, &formatWord);
  if (!pixels) {
    UnlockBitmapPixels(&lock);
    return ERR_READVIDEOPIXELS;
  }
  const auto format = static_cast<int32_t>(formatWord);
  const int32_t sourceBytes = PixelFormatBytes(format);
  // The copy is clipped to the locked bitmap, so a smaller destination receives the top left part.
  const int32_t w = width < lock.width ? width : lock.width;
  const int32_t h = height < lock.height ? height : lock.height;
  const bool convertible = (sourceBytes == 2 || sourceBytes == 4) && (lock.bytesPerPixel == 2 || lock.bytesPerPixel == 4);
  if (convertible) {
    const auto* in = static_cast<const uint8_t*>(pixels);
    auto* out = static_cast<uint8_t*>(lock.pixels);
    for (int32_t j = 0; j < h; ++j) {
      // Source rows are packed, while destination rows follow the lock's row length in pixels. For
      // width 100 at 4 bytes, row 2 starts at byte 800; with a row length of 104 at 2 bytes it is
      // written at byte 416.
      const uint8_t* s = in + static_cast<size_t>(j) * width * sourceBytes;
      uint8_t* d = out + static_cast<size_t>(j) * lock.rowLength * lock.bytesPerPixel;
      for (int32_t i = 0; i < w; ++i) {
        // ARGB serves as the common form between the two formats, so they need not match in layout
        // or size.
        const uint32_t argb = PixelToARGB(LoadPixel(s + static_cast<size_t>(i) * sourceBytes, sourceBytes), format, true);
        StorePixel(d + static_cast<size_t>(i) * lock.bytesPerPixel, lock.bytesPerPixel,
                   ARGBToPixel(argb, lock.format, true));
      }
    }
  }
  UnlockBitmapPixels(&lock);
  // Without alpha the work ends here and *outAlpha stays null.
  if (alphaWord == 0) {
    AdapterFreeVideoPixels(pixels);
    return 0;
  }
  // The alpha byte is the top byte of formats 10 and 13 and the low byte of
  // 11 and 12.
  int32_t shift;
  if (format == PIXFMT_ARGB32 || format == PIXFMT_ABGR32) shift = 24;
  else if (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32) shift = 0;
  else {
    // The colours are already in dest at this point; the error concerns the alpha alone.
    AdapterFreeVideoPixels(pixels);
    return ERR_WRONGUSAGE;
  }
  BitmapHandle* alpha = CreateAlphaChannel(width, height, false, nullptr, 0);
  const PlaneData a = AlphaData(alpha);
  if (!a.data) {
    DeleteAlphaBitmap(alpha);
    AdapterFreeVideoPixels(pixels);
    return ERR_ALLOCALPHA;
  }
  // The formats accepted above are 32-bit ones, so the pixels can be read as words. The cast keeps
  // the low byte after the shift: 0x80FF0000 shifted by 24 gives 0x80. Unlike the colours, the
  // alpha covers the full requested size.
  const auto* words = static_cast<const uint32_t*>(pixels);
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i)
      a.data[static_cast<size_t>(j) * a.bytesPerRow + i] =
          static_cast<uint8_t>(words[static_cast<size_t>(j) * width + i] >> shift);
  AdapterFreeVideoPixels(pixels);
  // The new channel passes to the caller, who must delete it; if none is wanted it is dropped at
  // once.
  if (outAlpha) *outAlpha = alpha;
  else DeleteAlphaBitmap(alpha);
  return 0;
}

}  // namespace ov
