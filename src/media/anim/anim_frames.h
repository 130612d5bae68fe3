// Building blocks of anim frames: a triple of planes that deletes itself,
// the four per-frame arrays with the delay table while an anim is being
// built or edited, and the decoding of one file frame into planes.
#pragma once

#include <cstdint>

#include "graphics/argb_arrays.h"

namespace ov {

struct AnimDecoder;
struct BitmapHandle;

struct FrameTriple {
  BitmapHandle* bitmap = nullptr;
  BitmapHandle* mask = nullptr;
  BitmapHandle* alpha = nullptr;
  FrameTriple() = default;
  FrameTriple(const FrameTriple&) = delete;
  FrameTriple& operator=(const FrameTriple&) = delete;
  ~FrameTriple();
  void Swap(FrameTriple& other);
  void Release(BitmapHandle** b, BitmapHandle** m, BitmapHandle** a);
};

// Zero-filled arrays of `count` entries; whatever they still hold when they
// go is freed (raw frames with OSFree).
struct FrameArrays {
  int32_t count = 0;
  BitmapHandle** bitmaps = nullptr;
  BitmapHandle** masks = nullptr;
  BitmapHandle** alphas = nullptr;
  uint32_t** rawFrames = nullptr;
  int32_t* delays = nullptr;
  FrameArrays() = default;
  FrameArrays(const FrameArrays&) = delete;
  FrameArrays& operator=(const FrameArrays&) = delete;
  ~FrameArrays();
  bool Allocate(int32_t frames);        // the four arrays and the delays
  bool AllocateDelays(int32_t frames);  // the delays only (disk anims)
  // The record took over the four arrays and what they hold.
  void ReleaseFrames();
  int32_t* TakeDelays();
};

// Frame n of the file as planes: the transparent colour (0xFFFFFFFF none)
// becomes a mask; an alpha channel is built from the ARGB when asked or
// when the frame has a transparent pen. A failure names the file. `last`
// as GetAnimFileFrame's.
int32_t DecodeAnimFrame(AnimDecoder* decoder, int32_t n, int32_t width, int32_t height, uint32_t transparent,
                        int32_t loadAlpha, int32_t loadTransparency, const char* fileName, FrameTriple* out,
                        bool last = false);
// The planes of ARGB pixels (row length in pixels), as DecodeAnimFrame
// makes them; `use` says whether the pixels may go as they are read.
int32_t FrameFromARGB(const uint32_t* pixels, int32_t width, int32_t height, int32_t rowLength, uint32_t transparent,
                      bool withAlpha, FrameTriple* out, ARGBArrayUse use = ARGBArrayUse::kKept);

}  // namespace ov
