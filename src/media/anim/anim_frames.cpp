/*
 * Turns decoded ARGB pixels into bitmap, mask and alpha planes and owns such planes while an anim
 * is built or edited. DecodeAnimFrame fetches a file frame, has FrameFromARGB split it and gives
 * the pixels back. Planes stay with a FrameTriple or FrameArrays, whose destructors delete what
 * was not handed on, so callers can return early on errors. Whoever passes planes on must clear
 * them here first.
 */
#include "media/anim/anim_frames.h"

#include <utility>

#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/row_bands.h"
#include "media/anim/anim_file.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

FrameTriple::~FrameTriple() {
  DeleteBitmap(bitmap);
  DeleteMaskBitmap(mask);
  DeleteAlphaBitmap(alpha);
}

void FrameTriple::Swap(FrameTriple& o) {
  std::swap(bitmap, o.bitmap);
  std::swap(mask, o.mask);
  std::swap(alpha, o.alpha);
}

// Overwrites the caller's pointers without deleting what they held.
void FrameTriple::Release(BitmapHandle** b, BitmapHandle** m, BitmapHandle** a) {
  *b = bitmap;
  *m = mask;
  *a = alpha;
  bitmap = mask = alpha = nullptr;
}

FrameArrays::~FrameArrays() {
  for (int32_t i = 0; i < count; ++i) {
    // Arrays may be null although count is set: after AllocateDelays alone, after a partly failed
    // Allocate, or after ReleaseFrames.
    if (bitmaps) DeleteBitmap(bitmaps[i]);
    if (masks) DeleteMaskBitmap(masks[i]);
    if (alphas) DeleteAlphaBitmap(alphas[i]);
    if (rawFrames) OSFree(rawFrames[i]);
  }
  OSFree(bitmaps);
  OSFree(masks);
  OSFree(alphas);
  OSFree(rawFrames);
  OSFree(delays);
}

// Entries must start out null because the destructor goes through all of them, even when a build
// stops halfway. On false, the arrays already obtained stay for the destructor.
bool FrameArrays::Allocate(int32_t frames) {
  if (!AllocateDelays(frames)) return false;
  const size_t n = static_cast<size_t>(frames);
  bitmaps = static_cast<BitmapHandle**>(OSAlloc(n * sizeof(BitmapHandle*), 1));
  masks = static_cast<BitmapHandle**>(OSAlloc(n * sizeof(BitmapHandle*), 1));
  alphas = static_cast<BitmapHandle**>(OSAlloc(n * sizeof(BitmapHandle*), 1));
  rawFrames = static_cast<uint32_t**>(OSAlloc(n * sizeof(uint32_t*), 1));
  return bitmaps && masks && alphas && rawFrames;
}

bool FrameArrays::AllocateDelays(int32_t frames) {
  count = frames;
  delays = static_cast<int32_t*>(OSAlloc(static_cast<size_t>(frames) * sizeof(int32_t), 0));
  if (!delays) return false;
  // -1 marks a delay not yet set; 0 would not do, as it is a valid delay.
  for (int32_t i = 0; i < frames; ++i) delays[i] = -1;
  return true;
}

// Only forgets the arrays. The delays stay owned here until TakeDelays is called.
void FrameArrays::ReleaseFrames() {
  bitmaps = masks = alphas = nullptr;
  rawFrames = nullptr;
}

int32_t* FrameArrays::TakeDelays() {
  int32_t* d = delays;
  delays = nullptr;
  return d;
}

int32_t FrameFromARGB(const uint32_t* pixels, int32_t w, int32_t h, int32_t rowLength, uint32_t transparent,
                      bool withAlpha, FrameTriple* out, ARGBArrayUse use) {
  // 0xFFFFFFFF becomes -1, while 0xFF000000 becomes 0, so black remains usable as a key.
  const int64_t key = transparent == 0xFFFFFFFFu ? -1 : int64_t(transparent & 0xFFFFFF);
  // The alpha channel first: the bitmap may be the pixels' last reader.
  if (withAlpha) {
    out->alpha = AlphaChannelFromARGB(pixels, w, h, rowLength);
    if (!out->alpha) return StoppedOr(ERR_ALLOCALPHA);
  }
  // A mask is requested only with a key. If this fails, an alpha channel made above stays in out
  // and is deleted with it.
  return BitmapFromARGB(pixels, key, w, h, rowLength, false, key >= 0 ? 1 : 0, nullptr, &out->bitmap,
                        key >= 0 ? &out->mask : nullptr, nullptr, use);
}

int32_t DecodeAnimFrame(AnimDecoder* decoder, int32_t n, int32_t w, int32_t h, uint32_t transparent,
                        int32_t loadAlpha, int32_t loadTransparency, const char* fileName, FrameTriple* out,
                        bool last) {
  int32_t pen = 0;
  uint32_t* pixels = GetAnimFileFrame(decoder, n, loadAlpha, &pen, last);
  if (!pixels) {
    SetErrorString(fileName ? fileName : "");
    return StoppedOr(ERR_LOADFRAME);
  }
  // The file was asked for its own transparency but this frame has no transparent pen, so the
  // pixels are returned before the error.
  if (loadTransparency && !pen) {
    FreeAnimFileFrame(decoder, pixels);
    SetErrorString(fileName ? fileName : "");
    return ERR_NOTRANSPARENCY;
  }
  // The frame is handed back unread once it became planes.
  const int32_t e = FrameFromARGB(pixels, w, h, w, transparent, loadAlpha || pen, out,
                                  AnimFileFramesAreOwn(decoder) ? ARGBArrayUse::kExpendable : ARGBArrayUse::kKept);
  // Runs on success and failure alike: even expendable pixels are still freed here, not by
  // FrameFromARGB.
  FreeAnimFileFrame(decoder, pixels);
  return e;
}

}  // namespace ov
