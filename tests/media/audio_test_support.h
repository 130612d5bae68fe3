// Shared helpers of the audio tests: sound files written byte by byte, a
// simulated ALSA device, and an engine reset between tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "media/audio/alsa_library.h"

namespace ov::test {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
inline void PutBE32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void PutBE16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void PutLE32(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void PutLE16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// An IFF 8SVX or 16SV file: VHDR of `vhdr_size` (20), rate, compression,
// optional CHAN value (0 = none) and a BODY.
inline Bytes IFFSound(const char* form, uint32_t rate, const Bytes& body, uint32_t chan = 0,
                      uint32_t vhdr_size = 20, uint8_t compression = 0, const Bytes& extra_chunk = {}) {
  Bytes b;
  Put(b, "FORM");
  PutBE32(b, 0);
  Put(b, form);
  Put(b, "VHDR");
  PutBE32(b, vhdr_size);
  for (int i = 0; i < 12; ++i) b.push_back(0);
  PutBE16(b, rate);
  b.push_back(1);
  b.push_back(compression);
  PutBE32(b, 0x10000);
  b.insert(b.end(), extra_chunk.begin(), extra_chunk.end());
  if (chan != 0) {
    Put(b, "CHAN");
    PutBE32(b, 4);
    PutBE32(b, chan);
  }
  Put(b, "BODY");
  PutBE32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A RIFF WAVE file with a PCM "fmt " chunk and a data chunk; `before_data`
// is inserted between them.
inline Bytes WaveSound(uint32_t channels, uint32_t rate, uint32_t bits, const Bytes& data,
                       const Bytes& before_data = {}, uint32_t format_size = 16) {
  Bytes b;
  Put(b, "RIFF");
  PutLE32(b, 0);
  Put(b, "WAVE");
  Put(b, "fmt ");
  PutLE32(b, format_size);
  PutLE16(b, 1);
  PutLE16(b, channels);
  PutLE32(b, rate);
  PutLE32(b, rate * channels * bits / 8);
  PutLE16(b, channels * bits / 8);
  PutLE16(b, bits);
  b.insert(b.end(), before_data.begin(), before_data.end());
  Put(b, "data");
  PutLE32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

}  // namespace ov::test
