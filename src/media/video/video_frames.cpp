/*
 * Turns decoded video pictures into 32-bit ARGB at the output size and hands them to a display as
 * bitmaps. A decoded frame is swapped, copied or scaled into a picture entry, then cut to the
 * display, copied into a bitmap and either drawn at once or put on the display's frame queue. That
 * queue and the video's frame generation change together under the display's frame queue mutex, so
 * a picture taken before a seek cannot enter the queue after it. Drawn or discarded bitmaps go
 * back to a small spare list under its own lock. Row lengths are in pixels here, except the
 * decoder's pitches, which are in bytes.
 */
#include "media/video/video_frames.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sched.h>

#include "display/display_primitives.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "graphics/kernels/pixel_layouts.h"
#include "graphics/kernels/scaler.h"
#include "graphics/kernels/yuv.h"
#include "imaging/bitmap_scaling.h"
#include "media/video/video_engine.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "platform/x11/platform.h"
#include "runtime/int_range.h"

namespace ov {
namespace {

// Pixels in this format are stored as the same 32-bit words the pictures hold, so whole rows can
// be copied without conversion.
constexpr int32_t kFormatARGB = 10;

// The ARGB pixel of a format by the display rule, alpha kept.
void StoreConverted(uint8_t* out, uint32_t c, int32_t format, int32_t bpp) {
  const uint32_t value = ARGBToPixel(c, format, true);
  if (bpp == 2) {
    const uint16_t v = static_cast<uint16_t>(value);
    std::memcpy(out, &v, 2);
  } else if (bpp == 3) {
    // Three bytes in memory order R, G, B (or B, G, R).
    out[0] = static_cast<uint8_t>(value >> 16);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value);
  } else {
    std::memcpy(out, &value, 4);
  }
}

// Rows of ARGB words into a locked bitmap of any display format.
void CopyIntoLock(const uint32_t* source, int32_t source_row, const BitmapLock& lock, int32_t width,
                  int32_t height) {
  // One block is possible only when neither side pads its rows; with a source row of 704 for a
  // width of 640 the copy has to go row by row.
  if (lock.format == kFormatARGB && lock.bytesPerPixel == 4 && source_row == width && lock.rowLength == width) {
    // One block: the copy runs at full memory speed.
    std::memcpy(lock.pixels, source, static_cast<size_t>(width) * height * 4);
    return;
  }
  if (lock.format == kFormatARGB && lock.bytesPerPixel == 4) {
    for (int32_t row = 0; row < height; ++row) {
      std::memcpy(static_cast<uint8_t*>(lock.pixels) + static_cast<size_t>(row) * lock.rowLength * 4,
                  source + static_cast<size_t>(row) * source_row, static_cast<size_t>(width) * 4);
    }
    return;
  }
  // Any other format is converted pixel by pixel, and the bitmap's row length is scaled by its own
  // pixel size to find each row.
  for (int32_t row = 0; row < height; ++row) {
    const uint32_t* in = source + static_cast<size_t>(row) * source_row;
    uint8_t* out = static_cast<uint8_t*>(lock.pixels) + static_cast<size_t>(row) * lock.rowLength * lock.bytesPerPixel;
    for (int32_t x = 0; x < width; ++x) StoreConverted(out + static_cast<size_t>(x) * lock.bytesPerPixel, in[x],
                                                       lock.format, lock.bytesPerPixel);
  }
}

// A kept frame bitmap of the size, or a new one; null when none can be made.
BitmapHandle* TakeFrameBitmap(VideoObject* v, int32_t width, int32_t height) {
  {
    std::lock_guard hold(v->spareLock);
    // Spares of another size are deleted as they are met, so after a size change the old ones are
    // gone by the first request. The new bitmap is made once the lock is released.
    while (v->spareCount > 0) {
      BitmapHandle* b = v->spareFrames[--v->spareCount];
      if (b->width == width && b->height == height) return b;
      DeleteBitmap(b);
    }
  }
  return CreateBitmap(width, height, 0, nullptr);
}

}  // namespace

// Takes ownership of the frame: it is kept while a slot is free and deleted otherwise, so the
// caller must not use it afterwards.
void RecycleVideoFrame(VideoObject* v, BitmapHandle* frame) {
  {
    std::lock_guard hold(v->spareLock);
    if (v->spareCount < static_cast<int32_t>(std::size(v->spareFrames))) {
      v->spareFrames[v->spareCount++] = frame;
      return;
    }
  }
  DeleteBitmap(frame);
}

void FreeSpareVideoFrames(VideoObject* v) {
  std::lock_guard hold(v->spareLock);
  while (v->spareCount > 0) DeleteBitmap(v->spareFrames[--v->spareCount]);
}

// Cuts a video's rectangle to the display and tells where in the picture the visible part begins.
// With x = -50 and width 320 the result is sourceX 50, x 0 and width 270. A video wholly outside
// gets a width or height below 1, which the caller has to test.
ClippedVideoRect ClipVideoRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t display_width,
                               int32_t display_height) {
  ClippedVideoRect r{0, 0, x, y, width, height};
  // A video far to the left or above is cut by all of its size.
  if (r.x < 0) {
    // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart in 32 bits.
    r.sourceX = ClampToInt32(-int64_t{r.x});
    r.width = AddClamped(r.width, r.x);
    r.x = 0;
  }
  if (r.y < 0) {
    r.sourceY = ClampToInt32(-int64_t{r.y});
    r.height = AddClamped(r.height, r.y);
    r.y = 0;
  }
  // On a display 640 wide, x = 600 leaves 40 pixels of a 320 wide video, and x = 700 gives -60.
  r.width = std::min(r.width, display_width - r.x);
  r.height = std::min(r.height, display_height - r.y);
  return r;
}

void ScaleARGBFrame(VideoObject* v, const uint32_t* source, int32_t source_row, uint32_t* dest, int32_t dest_row) {
  ScaleARGBPixels(v, source, v->sourceWidth, v->sourceHeight, source_row, dest, v->outputWidth, v->outputHeight,
                  dest_row, v->smoothScale);
}

void ScaleARGBPixels(VideoObject* v, const uint32_t* source, int32_t source_width, int32_t source_height,
                     int32_t source_row, uint32_t* dest, int32_t width, int32_t height, int32_t dest_row,
                     int32_t smooth) {
  // The tables belong to the video and are set up for this size on each call, so two scalings for
  // one video must not overlap. On failure dest keeps its old content and the caller is not told.
  if (PrepareScaleTables(width, height, &v->scaleXCapacity, &v->scaleYCapacity, &v->scaleXAdvance,
                         &v->scaleXFraction, &v->scaleYAdvance, &v->scaleYFraction) != 0) {
    return;
  }
  ScaleParams p;
  p.src_pixels = source;
  p.dst_pixels = dest;
  p.src_width = source_width;
  p.src_height = source_height;
  p.dst_width = width;
  p.dst_height = height;
  p.src_row_length = source_row;
  p.dst_row_length = dest_row;
  p.interpolate = smooth;
  p.format = kFormatARGB;
  p.bytes_per_pixel = 4;
  p.x_step = v->scaleXAdvance;
  p.x_fraction = v->scaleXFraction;
  p.y_step = v->scaleYAdvance;
  p.y_fraction = v->scaleYFraction;
  ScalePixels(p);
}

// Equal sizes convert directly and plain scaling converts and scales in one pass. Smooth scaling
// converts at source size first and then scales the ARGB result; that second step takes its sizes
// from v and works on 32-bit ARGB, so the arguments must agree with both.
void ConvertYUVFrame(uint8_t* const* planes, const int32_t* pitches, void* dest, int32_t source_width,
                     int32_t source_height, int32_t output_width, int32_t output_height, int32_t dest_row,
                     int32_t format, int32_t bytes_per_pixel, bool smooth, VideoObject* v) {
  YUVFrameParams p{};
  p.planes = planes;
  p.line_sizes = pitches;
  p.pixels = dest;
  p.src_width = source_width;
  p.src_height = source_height;
  p.dst_width = output_width;
  p.dst_height = output_height;
  p.row_length = dest_row;
  p.format = format;
  p.bytes_per_pixel = bytes_per_pixel;
  if (source_width == output_width && source_height == output_height) {
    YUV420ToPixels(p);
    return;
  }
  if (!smooth) {
    YUV420ToPixelsScaled(p);
    return;
  }
  // Allocated at the first smooth scaling and reused for later frames, which relies on the source
  // size staying the same.
  if (v->yuvTemp == nullptr) {
    v->yuvTemp = static_cast<uint32_t*>(
        OSAlloc(static_cast<size_t>(source_width) * source_height * bytes_per_pixel, 0));
    if (v->yuvTemp == nullptr) return;
  }
  p.pixels = v->yuvTemp;
  p.row_length = source_width;
  YUV420ToPixels(p);
  ScaleARGBFrame(v, v->yuvTemp, source_width, static_cast<uint32_t*>(dest), dest_row);
}

void ConvertDecodedFrame(PictureEntry* entry, VideoObject* v, bool may_take_buffer) {
  const bool same = v->sourceWidth == v->outputWidth && v->sourceHeight == v->outputHeight;
  if (v->argbOutput && same) {
    if (may_take_buffer) {
      // The entry takes over the target buffer and leaves its own in exchange, so no pixels are
      // copied and each buffer still has one holder. This needs equal sizes, since an entry only
      // has room for a picture of the output size.
      std::swap(entry->pixels, v->argbTarget);
      entry->pitch = v->pitches[0] / 4;
      return;
    }
    // The decoder wrote straight into the entry.
    if (reinterpret_cast<uint32_t*>(v->planes[0]) != entry->pixels) {
      // The picture lies outside the entry, and its rows may be spaced differently: a 640 wide
      // entry has rows 704 pixels apart, whatever the decoder's pitch is.
      for (int32_t row = 0; row < v->sourceHeight; ++row) {
        std::memcpy(entry->pixels + static_cast<size_t>(row) * (v->outputWidth + 64),
                    v->planes[0] + static_cast<size_t>(row) * v->pitches[0], static_cast<size_t>(v->sourceWidth) * 4);
      }
      entry->pitch = v->outputWidth + 64;
    } else {
      entry->pitch = v->pitches[0] / 4;
    }
    return;
  }
  if (v->argbOutput) {
    ScaleARGBFrame(v, reinterpret_cast<const uint32_t*>(v->planes[0]), v->pitches[0] / 4, entry->pixels,
                   v->outputWidth);
  } else {
    ConvertYUVFrame(v->planes, v->pitches, entry->pixels, v->sourceWidth, v->sourceHeight, v->outputWidth,
                    v->outputHeight, v->outputWidth, kFormatARGB, 4, v->smoothScale != 0, v);
  }
  // Scaled and converted rows are written without padding, so the pitch is the bare output width
  // although the buffer has room for 64 more pixels a row.
  entry->pitch = v->outputWidth;
}

void SnapshotDecodedFrame(VideoObject* v, uint32_t* buffer, int32_t* pitch) {
  if (v->argbOutput) {
    // Copies the rows with the decoder's padding, so the buffer must hold sourceHeight rows of the
    // decoder's pitch, not just of the source width.
    std::memcpy(buffer, v->planes[0], static_cast<size_t>(v->sourceHeight) * v->pitches[0]);
    *pitch = v->pitches[0] / 4;
    return;
  }
  // Source and output size are passed as equal, so nothing is scaled and the shared temporary
  // buffer stays untouched.
  ConvertYUVFrame(v->planes, v->pitches, buffer, v->sourceWidth, v->sourceHeight, v->sourceWidth, v->sourceHeight,
                  v->sourceWidth, kFormatARGB, 4, false, v);
  *pitch = v->sourceWidth;
}

// Pass lock as false only when the caller already holds the frame queue mutex.
void RemoveQueuedVideoFrames(VideoObject* v, Display* display, bool lock) {
  if (display == nullptr || display->frame_queue_mutex == nullptr) return;
  if (lock) OSLockMutex(display->frame_queue_mutex);
  VideoFrameRequest** link = &display->frame_queue;
  // The link points at the pointer that leads to the current request, so the head needs no special
  // case. After a removal it stays put, as it already leads to the next request.
  while (*link != nullptr) {
    VideoFrameRequest* r = *link;
    if (r->video == v) {
      *link = r->next;
      RecycleVideoFrame(v, r->frame);
      delete r;
    } else {
      link = &r->next;
    }
  }
  if (lock) OSUnlockMutex(display->frame_queue_mutex);
}

// Raising the generation and emptying the queue under one hold of the mutex leaves no gap for an
// old picture. If the refresh thread took its picture at generation 4 and a seek makes it 5, the
// comparison in QueueVideoFrame discards that picture.
void EndVideoFrameGeneration(VideoObject* v, Display* display) {
  if (display == nullptr || display->frame_queue_mutex == nullptr) {
    v->frameGeneration.fetch_add(1);
    return;
  }
  OSMutexGuard hold(display->frame_queue_mutex);
  v->frameGeneration.fetch_add(1);
  RemoveQueuedVideoFrames(v, display, false);
}

void QueueVideoFrame(Display* display, const PictureEntry* entry, VideoObject* v, bool from_refresh,
                     uint32_t generation) {
  if (display == nullptr || entry->pixels == nullptr) return;
  ClippedVideoRect r{0, 0, 0, 0, v->sourceWidth, v->sourceHeight};
  // A video shown in a layer keeps its full source size at position 0, 0; otherwise only the part
  // visible on the display is copied.
  if (v->layerWord == 0) r = ClipVideoRect(v->x, v->y, v->outputWidth, v->outputHeight, display->width, display->height);
  if (r.width < 1 || r.height < 1) return;
  BitmapHandle* bitmap = TakeFrameBitmap(v, r.width, r.height);
  if (bitmap == nullptr) return;
  BitmapLock lock{};
  if (LockBitmapPixels(bitmap, 0, &lock) == 0 || lock.pixels == nullptr) {
    DeleteBitmap(bitmap);
    return;
  }
  // Starts at the first visible pixel: with sourceY 10, sourceX 50 and a pitch of 384 that is word
  // 3890.
  CopyIntoLock(entry->pixels + static_cast<size_t>(r.sourceY) * entry->pitch + r.sourceX, entry->pitch, lock,
               r.width, r.height);
  UnlockBitmapPixels(&lock);
  // Outside the refresh thread and without a layer the picture is drawn right here, so it needs
  // neither the queue nor the generation check.
  if (!from_refresh && v->layerWord == 0) {
    DispBltBitMap(bitmap, 0, 0, display, r.x, r.y, r.width, r.height, 0, 0, DISPBLT_NO_VIDEO_MASK, nullptr, nullptr);
    RecycleVideoFrame(v, bitmap);
    return;
  }
  // The request holds the bitmap from here on, and a pointer to the layer word instead of its
  // value. The video must therefore outlive its queued requests.
  auto* request = new (std::nothrow) VideoFrameRequest{nullptr, v, bitmap, r.x, r.y, r.width, r.height, &v->layerWord};
  if (request == nullptr) {
    DeleteBitmap(bitmap);
    return;
  }
  {
    OSMutexGuard hold(display->frame_queue_mutex);
    if (from_refresh && v->frameGeneration.load() != generation) {
      // A seek came since the refresh thread took the picture.
      RecycleVideoFrame(v, bitmap);
      delete request;
      return;
    }
    // Drops the video's older request before appending the new one, so a slow display shows the
    // latest picture instead of a backlog. The mutex is already held, hence false.
    RemoveQueuedVideoFrames(v, display, false);
    VideoFrameRequest** link = &display->frame_queue;
    while (*link != nullptr) link = &(*link)->next;
    *link = request;
  }
  WakeEventLoop();
  sched_yield();
}

void ConvertARGBPixels(const uint32_t* source, void* dest, int32_t width, int32_t height, int32_t source_row,
                       int32_t dest_row, int32_t format) {
  // Formats 0 to 7 take two bytes a pixel, 8 and 9 three, and 10 to 12 four; anything else leaves
  // dest untouched.
  if (format < 0 || format > 12) return;
  const int32_t bpp = format <= 7 ? 2 : (format <= 9 ? 3 : 4);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* in = source + static_cast<size_t>(y) * source_row;
    uint8_t* out = static_cast<uint8_t*>(dest) + static_cast<size_t>(y) * dest_row * bpp;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = in[x];
      const uint32_t r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
      uint8_t* o = out + static_cast<size_t>(x) * bpp;
      uint32_t v16 = 0;
      // Channels lose their low bits in the 16-bit formats: r 255, g 128, b 0 gives 0x7E00 in
      // format 0 and 0xFC00 in format 4, which format 6 stores as 0x00FC. The wider formats write
      // their bytes themselves and continue with the next pixel, skipping the 16-bit store below.
      switch (format) {
        case 0: case 2: v16 = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; break;
        case 1: case 3: v16 = (b >> 3) << 10 | (g >> 3) << 5 | r >> 3; break;
        case 4: case 6: v16 = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; break;
        case 5: case 7: v16 = (b >> 3) << 11 | (g >> 2) << 5 | r >> 3; break;
        case 8: o[0] = static_cast<uint8_t>(r); o[1] = static_cast<uint8_t>(g); o[2] = static_cast<uint8_t>(b); continue;
        case 9: o[0] = static_cast<uint8_t>(b); o[1] = static_cast<uint8_t>(g); o[2] = static_cast<uint8_t>(r); continue;
        // The one format that keeps alpha.
        case 10: std::memcpy(o, &c, 4); continue;
        case 11: { const uint32_t w = b << 24 | g << 16 | r << 8; std::memcpy(o, &w, 4); continue; }
        // Only format 12 arrives here, as the range check has turned away everything higher.
        default: { const uint32_t w = r << 24 | g << 16 | b << 8; std::memcpy(o, &w, 4); continue; }
      }
      // Formats 2, 3, 6 and 7 hold the two bytes exchanged.
      if (format == 2 || format == 3 || format == 6 || format == 7) v16 = (v16 >> 8 | v16 << 8) & 0xFFFF;
      const uint16_t w16 = static_cast<uint16_t>(v16);
      std::memcpy(o, &w16, 2);
    }
  }
}

}  // namespace ov
