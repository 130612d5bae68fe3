/*
 * Turns an AVI file into pictures, one frame at a time. OpenAVIFile walks the header lists into an
 * AVIReader, loads idx1 if it follows the first movi list, and leaves the file at the first movi
 * chunk. DecodeAVIFrame then finds the video chunk of the wanted frame, copies it into frameBuffer
 * and decodes it as raw rows or as a rebuilt JPEG. The field position ties these together: it is
 * the number of the frame whose chunk the next forward scan meets, so whatever moves the file must
 * keep it in step. Without a usable index, frames are found by counting chunks from movi.
 */
#include "media/anim/avi_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/codecs/codec_support.h"
#include "graphics/codecs/jpeg_codec.h"

namespace ov {

namespace {

// The largest frame accepted: width x height x 3 bytes of a raw frame.
constexpr uint64_t kMaxFrameBytes = uint64_t{1} << 28;

uint32_t LE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool Is(const void* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// Looks at the last two characters of a four-character chunk id; the two before them are the
// stream's digits and are checked by the callers.
bool HasStreamSuffix(const uint8_t* id) {
  return std::memcmp(id + 2, "db", 2) == 0 || std::memcmp(id + 2, "dc", 2) == 0 || std::memcmp(id + 2, "wb", 2) == 0;
}

// SeekToFrame uses this to tell whether an index offset landed on a stream chunk when taken from
// the start of the file.
bool IsChunkId(const uint8_t* id) { return std::isdigit(id[0]) && std::isdigit(id[1]) && HasStreamSuffix(id); }

// The standard Huffman tables of the JPEG standard (Annex K.3) as one DHT
// segment: luminance DC, chrominance DC, luminance AC, chrominance AC.
constexpr uint8_t kDCLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDCChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr uint8_t kDCValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr uint8_t kACLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr uint8_t kACLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr uint8_t kACChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr uint8_t kACChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// 2 marker bytes, 2 length bytes, two DC tables of 1 + 16 + 12 bytes and two AC tables of 1 + 16 +
// 162: 4 + 58 + 358 = 420. StandardDHT has to fill exactly this many.
constexpr size_t kStandardDHTSize = 420;

constexpr std::array<uint8_t, kStandardDHTSize> StandardDHT() {
  std::array<uint8_t, kStandardDHTSize> s{};
  size_t at = 0;
  s[at++] = 0xFF;
  s[at++] = 0xC4;
  // The segment length leaves out the two marker bytes but counts itself: 418, stored high byte
  // first as 01 A2.
  s[at++] = (kStandardDHTSize - 2) >> 8;
  s[at++] = (kStandardDHTSize - 2) & 0xFF;
  auto table = [&](uint8_t classAndId, const uint8_t* bits, const uint8_t* values, size_t count) {
    s[at++] = classAndId;
    for (int i = 0; i < 16; ++i) s[at++] = bits[i];
    for (size_t i = 0; i < count; ++i) s[at++] = values[i];
  };
  table(0x00, kDCLumaBits, kDCValues, 12);
  table(0x01, kDCChromaBits, kDCValues, 12);
  table(0x10, kACLumaBits, kACLumaValues, 162);
  table(0x11, kACChromaBits, kACChromaValues, 162);
  return s;
}
constexpr std::array<uint8_t, kStandardDHTSize> kStandardDHT = StandardDHT();

bool ReadLE32(ImageStream& s, uint32_t* out) {
  uint8_t b[4];
  if (!s.ReadExact(b, 4)) return false;
  *out = LE32(b);
  return true;
}

// RIFF chunks are padded to an even length without the pad being counted, so a size of 5 skips 6
// bytes. The sum is made in 64 bits, since a size of 0xFFFFFFFF plus its pad would wrap to 0 in
// 32.
bool SkipChunk(ImageStream& s, uint32_t size) { return s.Skip(int64_t{size} + (size & 1)); }

// Reads `size` bytes in pieces, so that a size the file cannot back never
// becomes one allocation.
bool ReadChunkData(ImageStream& s, uint32_t size, std::vector<uint8_t>* out) {
  out->clear();
  constexpr size_t kPiece = 1 << 20;
  while (out->size() < size) {
    const size_t n = std::min<size_t>(kPiece, size - out->size());
    const size_t at = out->size();
    out->resize(at + n);
    if (!s.ReadExact(out->data() + at, n)) return false;
  }
  return true;
}

// The header lists up to the "movi" list; false for anything this reader
// refuses.
bool ReadHeaders(AVIReader* r, uint32_t* moviSize) {
  // Lists are not tracked as nested: a list's head is consumed and its chunks are read by the same
  // loop, so strh and strf are matched by their order alone. On success the file stands just
  // behind the "movi" type, which OpenAVIFile takes as moviStart.
  ImageStream& s = *r->file;
  int32_t streams = 0;  // strh chunks seen
  for (;;) {
    uint8_t head[8];
    if (!s.ReadExact(head, 8)) return false;  // no "movi" list
    const uint32_t size = LE32(head + 4);
    if (Is(head, "LIST")) {
      uint8_t type[4];
      if (!s.ReadExact(type, 4)) return false;
      if (Is(type, "movi")) {
        *moviSize = size;
        return true;
      }
      continue;  // the list's chunks are read next
    }
    if (Is(head, "avih")) {
      uint8_t b[56];
      if (size != 56 || !s.ReadExact(b, 56)) return false;
      r->flags = LE32(b + 12);
      const uint32_t frames = LE32(b + 16), count = LE32(b + 24);
      // The frame count must fit a positive int32_t, and the stream count is held to the size of
      // the per-stream arrays, which ReadIndex relies on when it picks a table.
      if (frames == 0 || frames > INT32_MAX || count > kAVIMaxStreams) return false;
      r->frameCount = static_cast<int32_t>(frames);
      r->streamCount = static_cast<int32_t>(count);
      r->width = static_cast<int32_t>(LE32(b + 32));
      r->height = static_cast<int32_t>(LE32(b + 36));
    } else if (Is(head, "strh")) {
      uint8_t b[56];
      // The strh chunks are counted apart from avih's stream count, so this bound is what keeps
      // streamType and streamHandler from being overrun.
      if (size != 56 || streams >= kAVIMaxStreams || !s.ReadExact(b, 56)) return false;
      std::memcpy(r->streamType[streams], b, 4);
      std::memcpy(r->streamHandler[streams], b + 4, 4);
      ++streams;
    } else if (Is(head, "strf")) {
      if (streams == 0) return false;
      // A format chunk describes the stream whose strh came last; one before the first strh is
      // refused above.
      const int32_t stream = streams - 1;
      uint8_t b[40];
      if (Is(r->streamType[stream], "auds")) {
        if (size < 16 || !s.ReadExact(b, 16) || LE16(b) != 1) return false;  // PCM only
        r->audioChannels = LE16(b + 2);
        // Clearing the top bit keeps the rate from turning negative in the signed field.
        r->audioRate = static_cast<int32_t>(LE32(b + 4) & INT32_MAX);
        r->audioBlockAlign = LE16(b + 12);
        r->audioBits = LE16(b + 14);
        if (!SkipChunk(s, size - 16)) return false;
      } else if (Is(r->streamType[stream], "vids")) {
        if (size < 40 || !s.ReadExact(b, 40)) return false;
        // The format's picture size has to repeat the one from avih. A negative height, which
        // marks a top-down DIB, therefore fails here or at the height check in OpenAVIFile.
        if (static_cast<int32_t>(LE32(b + 4)) != r->width || static_cast<int32_t>(LE32(b + 8)) != r->height)
          return false;
        r->planes = LE16(b + 12);
        r->bitCount = LE16(b + 14);
        std::memcpy(r->compression, b + 16, 4);
        // With several video streams the last one whose format is read is the one played.
        r->videoStream = stream;
        if (!SkipChunk(s, size - 40)) return false;
      } else if (!SkipChunk(s, size)) {
        return false;
      }
    } else if (!SkipChunk(s, size)) {
      return false;
    }
  }
}

// idx1 behind the movi list: each stream's entries in order, at most
// frameCount of them; any entry this reader cannot place drops the index.
void ReadIndex(AVIReader* r) {
  // The caller has already consumed the "idx1" id, so the chunk's size comes next. Entries are 16
  // bytes: id, flags, offset and size. A file that ends inside the index keeps the entries read so
  // far, and frames beyond them are found by scanning.
  ImageStream& s = *r->file;
  uint32_t size = 0;
  if (!ReadLE32(s, &size)) return;
  bool ok = true;
  for (uint32_t i = 0; ok && i < size / 16; ++i) {
    uint8_t e[16];
    if (!s.ReadExact(e, 16)) break;
    if (Is(e, "rec ")) continue;
    // The stream number is the id's leading digits: "01dc" gives 1. It must be below streamCount
    // before it picks a table.
    int32_t stream = 0, digits = 0;
    while (digits < 2 && std::isdigit(e[digits])) stream = stream * 10 + (e[digits++] - '0');
    if (digits == 0 || !HasStreamSuffix(e) || stream >= r->streamCount) {
      ok = false;
      break;
    }
    std::vector<AVIIndexEntry>& table = r->index[stream];
    // Entries past frameCount are dropped, so a huge index cannot grow the tables beyond the
    // frames the header announced.
    if (table.size() < static_cast<size_t>(r->frameCount)) table.push_back({LE32(e + 8), LE32(e + 12)});
  }
  // A half-trusted index could send SeekToFrame to the wrong frame, so one bad entry empties the
  // tables of all streams and leaves scanning as the way to find frames.
  if (!ok)
    for (auto& table : r->index) table.clear();
}

// Position and file offset change together here; the scan in DecodeAVIFrame counts frames from
// this state.
bool Rewind(AVIReader* r) {
  r->position = 0;
  return r->file->Seek(r->moviStart);
}

// Moves the file to the chunk of frame n: through the index when it has the
// frame, else by scanning from the start of movi.
bool SeekToFrame(AVIReader* r, int32_t n) {
  const std::vector<AVIIndexEntry>& table = r->index[r->videoStream];
  if (static_cast<size_t>(n) < table.size()) {
    const int64_t offset = static_cast<int64_t>(table[n].offset);
    uint8_t id[4];
    // Whether offsets count from the file's start or from movi is decided per seek: if the
    // absolute offset holds a stream chunk's id it is taken as such. The second Seek steps back
    // over the four id bytes, because DecodeAVIFrame reads the whole chunk head.
    if (r->file->Seek(offset) && r->file->ReadExact(id, 4) && IsChunkId(id)) {
      r->position = n;
      return r->file->Seek(offset);
    }
    // Offsets that count from the movi list's type.
    r->position = n;
    // moviStart lies behind the four type bytes, so a relative offset of 4, the first chunk in the
    // list, lands exactly on moviStart.
    return r->file->Seek(r->moviStart - 4 + offset);
  }
  // Scanning cannot go backwards: to reach frame 3 from position 10 the file returns to the start
  // of movi and DecodeAVIFrame skips three video chunks.
  if (n < r->position) return Rewind(r);
  return true;  // forwards: scanning from here finds it
}

// Rows are stored bottom-up as blue, green, red, so output row y comes from stored row height - 1
// - y. With width 2 and height 2, the top row is read from byte 6. DecodeAVIFrame has checked that
// the chunk holds width x height x 3 bytes before this runs.
uint32_t* DecodeRaw(AVIReader* r) {
  ImageBuffer pixels(static_cast<size_t>(r->width) * r->height * 4);
  if (!pixels.get()) return nullptr;
  uint32_t* out = pixels.get<uint32_t>();
  const uint8_t* data = r->frameBuffer.data();
  for (int32_t y = 0; y < r->height; ++y) {
    const uint8_t* row = data + static_cast<size_t>(r->height - 1 - y) * r->width * 3;
    uint32_t* line = out + static_cast<size_t>(y) * r->width;
    for (int32_t x = 0; x < r->width; ++x, row += 3)
      line[x] = uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0];
  }
  return static_cast<uint32_t*>(pixels.release());
}

uint32_t* DecodeMotionJPEG(AVIReader* r) {
  std::vector<uint8_t> jpeg;
  if (!RebuildMotionJPEG(r->frameBuffer.data(), r->frameBuffer.size(), &jpeg)) return nullptr;
  // A frame of another size than the stream's is not decoded at all.
  int32_t w = 0, h = 0;
  uint32_t* pixels = nullptr;
  // The first call passes no place for pixels and serves to learn the size. The size is compared
  // again after the real decode, since callers index the result by the stream's width and height.
  if (LoadJPEG(jpeg.data(), jpeg.size(), true, &w, &h, nullptr) != 0 || w != r->width || h != r->height)
    return nullptr;
  if (LoadJPEG(jpeg.data(), jpeg.size(), false, &w, &h, &pixels) != 0 || !pixels) return nullptr;
  if (w == r->width && h == r->height) return pixels;
  FreeImageBuffer(pixels);
  return nullptr;
}

}  // namespace

bool RebuildMotionJPEG(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return false;
  // At most one table segment is added, so this covers the longest possible output without growing
  // again.
  out->reserve(size + kStandardDHTSize);
  out->insert(out->end(), data, data + 2);
  bool tables = false;
  size_t p = 2;
  while (p < size) {
    if (data[p] != 0xFF) {
      out->push_back(data[p++]);
      continue;
    }
    while (p + 1 < size && data[p + 1] == 0xFF) ++p;  // fill bytes
    // A lone 0xFF at the very end begins no marker and is left out.
    if (p + 1 >= size) break;
    const uint8_t marker = data[p + 1];
    // These codes carry no length field: the stuffed zero, TEM, a repeated SOI and the restart
    // markers. Reading a length behind them would misjudge where the next segment starts.
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      out->insert(out->end(), data + p, data + p + 2);
      p += 2;
      continue;
    }
    if (marker == 0xD9) {
      out->insert(out->end(), data + p, data + p + 2);
      break;
    }
    if (p + 4 > size) return false;
    // The length is big-endian and includes its own two bytes, so values below 2 are invalid and
    // the whole segment takes 2 + length bytes. A length of 00 10 means 18 bytes from the 0xFF on.
    const size_t length = size_t{data[p + 2]} << 8 | data[p + 3];
    if (length < 2 || p + 2 + length > size) return false;
    if (marker == 0xC4) tables = true;
    if (marker == 0xDA) {
      // A scan refers to its Huffman tables, so they have to stand before the SOS marker; a DHT
      // met earlier in the frame suppresses the standard ones.
      if (!tables) out->insert(out->end(), kStandardDHT.begin(), kStandardDHT.end());
      out->insert(out->end(), data + p, data + size);  // the scan to the end of the chunk
      break;
    }
    out->insert(out->end(), data + p, data + p + 2 + length);
    p += 2 + length;
  }
  // Offset 6 is the identifier of a segment directly after SOI: 2 bytes SOI, 2 marker, 2 length.
  if (out->size() >= 10 && std::memcmp(out->data() + 6, "AVI1", 4) == 0) std::memcpy(out->data() + 6, "JFIF", 4);
  return true;
}

AVIReader* OpenAVIFile(std::unique_ptr<ImageStream> file, int32_t* out_width, int32_t* out_height,
                       int32_t* out_frames) {
  // The stream is a by-value unique_ptr, so it is destroyed even when this allocation fails; from
  // then on deleting the reader closes it.
  auto* r = new (std::nothrow) AVIReader;
  if (!r) return nullptr;
  r->file = std::move(file);
  ImageStream& s = *r->file;
  uint8_t head[12];
  uint32_t moviSize = 0;
  bool ok = s.Seek(0) && s.ReadExact(head, 12) && Is(head, "RIFF") && Is(head + 8, "AVI ") &&
            ReadHeaders(r, &moviSize);
  // The signs are tested before the 64-bit product, which would otherwise see negative sizes as
  // huge numbers. 8192 x 8192 x 3 = 201326592 passes the limit of 268435456; 10000 x 10000 x 3 =
  // 300000000 does not.
  ok = ok && r->videoStream >= 0 && r->videoStream < r->streamCount && r->streamCount > 0 && r->width > 0 &&
       r->height > 0 && uint64_t(r->width) * uint64_t(r->height) * 3 <= kMaxFrameBytes;
  if (ok) {
    const char* handler = r->streamHandler[r->videoStream];
    char lower[4];
    // Handler codes are compared in lower case, so "MJPG" and "mjpg" both select Motion JPEG.
    for (int i = 0; i < 4; ++i) lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(handler[i])));
    if (Is(lower, "dib ") || Is(lower, "raw ") || Is(lower, "\0\0\0\0")) {
      r->codec = 0;
      ok = r->bitCount == 24;
    } else {
      r->codec = 1;
      ok = Is(lower, "mjpg");
    }
  }
  if (ok) {
    r->moviStart = s.Tell();
    uint8_t id[4];
    // The movi list's size counts its type too.
    const int64_t rest = int64_t{moviSize} + (moviSize & 1) - 4;
    // A missing or unusable index does not refuse the file. The search moves the file pointer in
    // any case, which is why the Rewind below has to follow it.
    if (rest >= 0 && s.Skip(rest) && s.ReadExact(id, 4) && Is(id, "idx1")) ReadIndex(r);
    ok = Rewind(r);
  }
  if (!ok) {
    delete r;
    return nullptr;
  }
  *out_width = r->width;
  *out_height = r->height;
  *out_frames = r->frameCount;
  return r;
}

// Playing forwards needs no seek: after frame n the file stands at the chunks before n + 1.
// Otherwise SeekToFrame brings the file to the chunk or to a point before it, and the loop counts
// video chunks the rest of the way.
uint32_t* DecodeAVIFrame(AVIReader* r, int32_t n) {
  if (n < 0 || n >= r->frameCount) return nullptr;
  if (n != r->position && !SeekToFrame(r, n)) return nullptr;
  // Both spellings of the video chunk id are accepted; stream 1 gives "01db" and "01dc". At most
  // 16 streams are allowed, so two digits suffice and the fifth char holds the terminator.
  char video[2][5];
  std::snprintf(video[0], sizeof video[0], "%.2ddb", r->videoStream);
  std::snprintf(video[1], sizeof video[1], "%.2ddc", r->videoStream);
  ImageStream& s = *r->file;
  for (;;) {
    uint8_t head[8];
    if (!s.ReadExact(head, 8)) return nullptr;
    const uint32_t size = LE32(head + 4);
    // Lists and the RIFF headers of extension segments are entered.
    if (Is(head, "LIST") || Is(head, "RIFF")) {
      // Skipping just the four type bytes makes the list's own chunks the next ones read, which
      // carries the scan from the first segment into later ones.
      if (!s.Skip(4)) return nullptr;
      continue;
    }
    if (!Is(head, video[0]) && !Is(head, video[1])) {
      if (!SkipChunk(s, size)) return nullptr;
      continue;
    }
    // Earlier frames are counted but not decoded: from position 3 to frame 5, two video chunks
    // pass here.
    if (r->position < n) {
      ++r->position;
      if (!SkipChunk(s, size)) return nullptr;
      continue;
    }
    // Read in pieces: the buffer grows only with bytes the file holds.
    if (r->codec == 0 && size != static_cast<uint64_t>(r->width) * r->height * 3) return nullptr;
    if (!ReadChunkData(s, size, &r->frameBuffer)) return nullptr;
    uint32_t* pixels = r->codec == 0 ? DecodeRaw(r) : DecodeMotionJPEG(r);
    // The result is ignored because the pixels are already decoded and the file may end without
    // the pad byte.
    if (size & 1) s.Skip(1);
    // The position advances even when decoding gave null, since the chunk has been consumed; a
    // damaged frame does not upset the count for the next. After the last frame the reader is back
    // at frame 0, ready to loop.
    if (++r->position >= r->frameCount) Rewind(r);
    return pixels;
  }
}

void CloseAVIReader(AVIReader* r) { delete r; }

}  // namespace ov
