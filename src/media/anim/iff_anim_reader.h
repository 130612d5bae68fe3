// IFF ANIM files: an ILBM first frame followed by delta frames (byte vertical
// deltas, vertical deltas with separate or shared lists, and the 16/32-bit
// run-at-offset deltas, optionally field-coded). Every size and offset the
// file gives is checked against the buffers it reaches into.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/codecs/image_stream.h"

namespace ov {

inline constexpr int32_t DEINTERLACE_DEFAULT = 0;  // weave with the previous picture
inline constexpr int32_t DEINTERLACE_DOUBLE = 1;   // repeat neighbouring rows

struct IFFAnimReader {
  std::unique_ptr<ImageStream> file;
  std::vector<uint8_t> firstFrame;
  std::vector<uint8_t> chunky;
  std::vector<uint8_t> previousField;
  std::vector<uint8_t> previousChunky;
  uint32_t palette[256] = {};
  uint32_t firstPalette[256] = {};
  int32_t frameCount = 0;
  int32_t position = 0;
  int32_t width = 0, height = 0;
  int32_t depth = 0;
  int32_t planes = 0;
  int32_t compression = 0;
  int32_t masking = 0;
  int32_t transparentColor = 0;
  int32_t extraHalfBrite = 0, ham6 = 0, ham8 = 0;
  int64_t firstDeltaPos = 0;
  std::vector<uint8_t> planeBuffers[2];
  int32_t current = 0;
  // Palette indices of the first frame and of each plane buffer, kept in
  // step with the planes: a delta converts only the rows it changed.
  std::vector<uint8_t> firstChunky;
  std::vector<uint8_t> bufferChunky[2];
  std::vector<uint8_t> beforeDelta;  // the planes a delta started from
  const uint8_t* shownChunky = nullptr;
  // How long each frame shows in 1/60 s: the reltime of the delta frame
  // after it, all read when the file is opened; an unsigned 32-bit count.
  std::vector<uint32_t> delays;
  int32_t fieldParity = 0;
  int32_t fieldPhase = 0;
  int32_t deinterlaceMode = DEINTERLACE_DEFAULT;
  int32_t loadTransparency = 0;
  const uint8_t* shown = nullptr;  // planes of the frame last produced
};

// Takes the stream over in every case; null when the file is not a readable
// IFF ANIM.
IFFAnimReader* OpenIFFAnimFile(std::unique_ptr<ImageStream> file, int32_t deinterlace, int32_t* out_width,
                               int32_t* out_height, int32_t* out_frames, int32_t load_transparency);
// Frame n (from 0) as width x height words 0xAARRGGBB (FreeImageBuffer), or
// null when the frame cannot be decoded.
uint32_t* DecodeIFFAnimFrame(IFFAnimReader* reader, int32_t n, int32_t* out_has_transparent_pen);
// How long frame n shows, in 1/60 s.
uint32_t GetIFFAnimDelay(const IFFAnimReader* reader, int32_t n);
void CloseIFFAnim(IFFAnimReader* reader);

}  // namespace ov
