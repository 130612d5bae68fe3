// Writes CDXL video files for tests: every frame has the same layout, the
// left half of the picture in palette colour 1 and the right half in
// colour 2, with colours that tell the frames apart, and optional 8-bit
// sound of one value per frame (values that repeat every 15 frames, or
// that do not repeat within 227 frames).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ovt {

struct CdxlSpec {
  int width = 64;
  int height = 48;
  int planes = 2;
  int frames = 10;
  int soundBytes = 0;    // per chunk; 0: no sound
  int soundFrames = -1;  // the frames that carry their sound; -1: all
  int chunkSize = 7680;  // 20 frames per second; grown to what the chunk holds
  bool ham = false;
  int paletteBytes = 8;  // 4 colours
  int hamModifyPlane = -1;  // a plane also set on the right half
  int claimedChunkSize = -1;  // the chunk size the headers claim (damaged files)
  bool distinctSound = false;  // DistinctSoundValue in place of SoundValue
};

// 12-bit colours of a frame's halves.
inline uint16_t LeftColour(int frame) {
  static const uint16_t kColours[] = {0x0F00, 0x00F0, 0x000F, 0x0FF0};
  return kColours[frame % 4];
}
inline uint16_t RightColour(int frame) {
  return static_cast<uint16_t>((frame & 15) << 8 | ((frame >> 4) & 15) << 4 | 8);
}
// The ARGB word a 12-bit colour shows as.
inline uint32_t ArgbOf(uint16_t c) {
  return (c >> 8 & 15) * 0x110000u + (c >> 4 & 15) * 0x1100u + (c & 15) * 0x11u;
}
// The signed 8-bit sample value of a frame's sound.
inline int8_t SoundValue(int frame) { return static_cast<int8_t>((frame % 15 + 1) * 8); }
// A value of its own for each of the first 227 frames, never 0 (silence),
// and one step from the next frame's: -100 for frame 0 up to -1 for frame
// 99, then 1 for frame 100 up to 127.
inline int8_t DistinctSoundValue(int frame) {
  const int value = frame < 100 ? frame - 100 : frame - 99;
  return static_cast<int8_t>(value > 127 ? 127 : value);
}

inline int RowBytes(int width) { return ((width + 15) >> 3) & 0x3FFE; }

inline void PutBE32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 24);
  v[at + 1] = static_cast<uint8_t>(x >> 16);
  v[at + 2] = static_cast<uint8_t>(x >> 8);
  v[at + 3] = static_cast<uint8_t>(x);
}
inline void PutBE16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}

inline std::vector<uint8_t> MakeCdxl(const CdxlSpec& s) {
  const int row_bytes = RowBytes(s.width);
  const size_t video = static_cast<size_t>(s.planes) * s.height * row_bytes;
  std::vector<uint8_t> out;
  const size_t needed = 32 + static_cast<size_t>(s.paletteBytes) + video + static_cast<size_t>(s.soundBytes);
  const size_t chunk_size = std::max(needed, static_cast<size_t>(s.chunkSize));
  const uint32_t claimed = s.claimedChunkSize >= 0 ? static_cast<uint32_t>(s.claimedChunkSize)
                                                   : static_cast<uint32_t>(chunk_size);
  for (int f = 0; f < s.frames; ++f) {
    std::vector<uint8_t> chunk(chunk_size, 0);
    chunk[0] = 1;
    chunk[1] = s.ham ? 1 : 0;
    PutBE32(chunk, 2, claimed);
    PutBE32(chunk, 6, f == 0 ? 0 : claimed);
    PutBE32(chunk, 10, static_cast<uint32_t>(f + 1));
    PutBE16(chunk, 14, static_cast<uint32_t>(s.width));
    PutBE16(chunk, 16, static_cast<uint32_t>(s.height));
    chunk[19] = static_cast<uint8_t>(s.planes);
    PutBE16(chunk, 20, static_cast<uint32_t>(s.paletteBytes));
    // A chunk without sound keeps the room for it: its header says none.
    const bool sounds = s.soundFrames < 0 || f < s.soundFrames;
    PutBE16(chunk, 22, sounds ? static_cast<uint32_t>(s.soundBytes) : 0u);
    size_t at = 32;
    for (int i = 0; i < s.paletteBytes / 2; ++i) {
      const uint16_t c = i == 1 ? LeftColour(f) : (i == 2 ? RightColour(f) : 0);
      PutBE16(chunk, at + 2 * i, c);
    }
    at += static_cast<size_t>(s.paletteBytes);
    // Plane 0 set on the left half, plane 1 on the right: indexes 1 and 2.
    for (int p = 0; p < s.planes && p < 2; ++p) {
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          const bool left = x < s.width / 2;
          if (left != (p == 0)) continue;
          chunk[at + (static_cast<size_t>(p) * s.height + y) * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    if (s.hamModifyPlane >= 0 && s.hamModifyPlane < s.planes) {
      const size_t p = static_cast<size_t>(s.hamModifyPlane);
      for (int y = 0; y < s.height; ++y) {
        for (int x = s.width / 2; x < s.width; ++x) {
          chunk[at + (p * s.height + y) * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
    at += video;
    if (sounds) {
      const int8_t value = s.distinctSound ? DistinctSoundValue(f) : SoundValue(f);
      for (int i = 0; i < s.soundBytes; ++i) chunk[at + i] = static_cast<uint8_t>(value);
    }
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

inline bool WriteCdxl(const std::string& path, const CdxlSpec& s) {
  const std::vector<uint8_t> data = MakeCdxl(s);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace ovt
