// AVI files as anims: a RIFF AVI with one video stream of uncompressed
// 24-bit DIB frames or Motion JPEG (whose frames may lack their Huffman
// tables), found through idx1 (absolute or movi-relative offsets) or by
// scanning, across "AVIX" extension segments too. Audio streams are only
// checked. Every size the file gives is checked before it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/codecs/image_stream.h"

namespace ov {

inline constexpr int32_t kAVIMaxStreams = 16;

struct AVIIndexEntry {
  uint64_t offset;
  uint32_t size;
};

struct AVIReader {
  std::unique_ptr<ImageStream> file;
  int32_t codec = 0;  // 0 uncompressed 24-bit, 1 Motion JPEG
  int32_t width = 0, height = 0;
  int32_t streamCount = 0;
  int32_t audioChannels = 0, audioRate = 0, audioBlockAlign = 0, audioBits = 0;
  int32_t planes = 0, bitCount = 0;
  int64_t moviStart = 0;
  int32_t position = 0;
  int32_t frameCount = 0;
  uint32_t flags = 0;
  char streamType[kAVIMaxStreams][4] = {};
  char streamHandler[kAVIMaxStreams][4] = {};
  char compression[4] = {};
  int32_t videoStream = -1;
  std::vector<uint8_t> frameBuffer;  // the chunk of the frame last read
  std::vector<AVIIndexEntry> index[kAVIMaxStreams];  // at most frameCount entries each
};

// Takes the stream over in every case; null when the file is no AVI this
// reader accepts.
AVIReader* OpenAVIFile(std::unique_ptr<ImageStream> file, int32_t* out_width, int32_t* out_height,
                       int32_t* out_frames);
// Frame n (from 0) as width x height words 0x00RRGGBB (FreeImageBuffer), or
// null when it cannot be read or decoded.
uint32_t* DecodeAVIFrame(AVIReader* reader, int32_t n);
void CloseAVIReader(AVIReader* reader);

// A Motion JPEG frame as a complete JPEG stream: the standard Huffman tables
// inserted before the scan when the frame has none, "AVI1" made "JFIF".
// False when the data does not start like a JPEG or a segment runs past it.
bool RebuildMotionJPEG(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

}  // namespace ov
