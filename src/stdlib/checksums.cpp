/*
 * Computes CRC-32 and MD5 sums and converts bytes to and from Base64 text. The CRC carries its
 * running state in the value the caller passes back in. MD5 keeps its state in a context that must
 * go through MD5Init, then MD5Update for the data, then MD5Final; MD5Transform mixes in one
 * 64-byte block at a time, and MD5Of runs the whole sequence for one text.
 */
#include "stdlib/checksums.h"

#include <cstring>

#include "runtime/error_codes.h"

namespace ov {

namespace {

constexpr std::array<uint32_t, 256> MakeCRCTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    // One step per bit, lowest first: a set bit that drops out folds the polynomial into the rest.
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCRCTable = MakeCRCTable();

}  // namespace

const std::array<uint32_t, 256>& CRC32Table() { return kCRCTable; }

uint32_t CRC32Update(uint32_t crc, std::span<const uint8_t> bytes) {
  // This inversion undoes the one made on return, so a sum can go on in pieces: updating the
  // result for "a" with "b" gives the CRC of "ab".
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = kCRCTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// --- MD5 ------------------------------------------------------------------

namespace {

// The count must lie between 1 and 31, as a shift by 32 is undefined; kMD5Shift stays within 4 to
// 23.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr uint32_t kMD5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kMD5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void MD5Init(MD5Context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void MD5Transform(MD5Context* ctx, const uint8_t block[64]) {
  uint32_t x[16];
  // Message words are little-endian whatever the host.
  for (int i = 0; i < 16; i++) {
    x[i] = uint32_t{block[4 * i]} | (uint32_t{block[4 * i + 1]} << 8) | (uint32_t{block[4 * i + 2]} << 16) |
           (uint32_t{block[4 * i + 3]} << 24);
  }
  uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
  for (int i = 0; i < 64; i++) {
    const int round = i / 16;
    uint32_t f;
    int g;
    // Each round reads all sixteen words in an order of its own: in round 1, i = 16 takes word 81
    // % 16 = 1 and i = 17 takes word 6.
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    const uint32_t next = b + Rotl(a + f + kMD5Sine[i] + x[g], kMD5Shift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the old state, rather than replacing it, chains this block to those before it.
  ctx->state[0] += a;
  ctx->state[1] += b;
  ctx->state[2] += c;
  ctx->state[3] += d;
}

void MD5Update(MD5Context* ctx, const uint8_t* bytes, long length) {
  if (length <= 0) return;
  const auto len = static_cast<uint64_t>(length);
  // The count is in bits, so this is the number of bytes waiting in the buffer: after 70 bytes,
  // 560 >> 3 is 70 and 6 remain.
  size_t index = (ctx->count[0] >> 3) & 63;
  // Both words are joined so that a carry out of the low one reaches the high one.
  const uint64_t bits = (uint64_t{ctx->count[1]} << 32 | ctx->count[0]) + (len << 3);
  ctx->count[0] = static_cast<uint32_t>(bits);
  ctx->count[1] = static_cast<uint32_t>(bits >> 32);
  size_t i = 0;
  const size_t part = 64 - index;
  if (len >= part) {
    std::memcpy(ctx->buffer + index, bytes, part);
    MD5Transform(ctx, ctx->buffer);
    // Once the buffer is completed and mixed in, further whole blocks are taken straight from the
    // input without copying.
    for (i = part; i + 63 < len; i += 64) MD5Transform(ctx, bytes + i);
    index = 0;
  }
  // Fewer than 64 bytes are left here, and they wait behind index for the next call.
  std::memcpy(ctx->buffer + index, bytes + i, len - i);
}

void MD5Final(MD5Context* ctx, uint8_t digest[16]) {
  // The length is saved before padding, because MD5Update counts the padding bytes as well.
  uint8_t bits[8];
  for (int i = 0; i < 4; i++) {
    bits[i] = static_cast<uint8_t>(ctx->count[0] >> (8 * i));
    bits[i + 4] = static_cast<uint8_t>(ctx->count[1] >> (8 * i));
  }
  static const uint8_t kPadding[64] = {0x80};
  const size_t index = (ctx->count[0] >> 3) & 63;
  // Padding stops at 56 modulo 64, which leaves room for the eight length bytes. At least one byte
  // is added: index 3 takes 53, index 60 takes 60 and spills into another block.
  const size_t pad = index < 56 ? 56 - index : 120 - index;
  MD5Update(ctx, kPadding, static_cast<long>(pad));
  MD5Update(ctx, bits, 8);
  for (int i = 0; i < 4; i++) {
    for (int k = 0; k < 4; k++) digest[4 * i + k] = static_cast<uint8_t>(ctx->state[i] >> (8 * k));
  }
  // The cleared context must pass through MD5Init before it is used again.
  std::memset(ctx, 0, sizeof(*ctx));
}

std::string MD5DigestText(const uint8_t digest[16]) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; i++) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

std::string MD5Of(std::string_view s) {
  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, reinterpret_cast<const uint8_t*>(s.data()), static_cast<long>(s.size()));
  uint8_t digest[16];
  MD5Final(&ctx, digest);
  return MD5DigestText(digest);
}

// --- Base64 ---------------------------------------------------------------

void Base64EncodeAppend(std::span<const uint8_t> bytes, std::string* out) {
  out->reserve(out->size() + (bytes.size() + 2) / 3 * 4);
  Base64EncodeEach(bytes, [out](char c) { out->push_back(c); });
}

int32_t Base64DecodeAppend(std::string_view text, std::string* out) {
  constexpr uint8_t kInvalid = 0xFF;
  std::array<uint8_t, 256> value;
  value.fill(kInvalid);
  for (int i = 0; i < 64; i++) value[static_cast<uint8_t>(kBase64Alphabet[i])] = static_cast<uint8_t>(i);
  // Padding counts as zero bits, so a padded group is assembled like a full one and the surplus
  // bytes are dropped below.
  value['='] = 0;

  char group[4];
  int filled = 0;
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    // Spaces, line breaks and other control characters are skipped, even inside a group.
    if (c < 33) continue;
    if (value[c] == kInvalid) return ERR_BADBASE64;
    group[filled++] = static_cast<char>(c);
    if (filled < 4) continue;
    filled = 0;
    const uint32_t g = (uint32_t{value[static_cast<uint8_t>(group[0])]} << 18) |
                       (uint32_t{value[static_cast<uint8_t>(group[1])]} << 12) |
                       (uint32_t{value[static_cast<uint8_t>(group[2])]} << 6) | value[static_cast<uint8_t>(group[3])];
    out->push_back(static_cast<char>(g >> 16));
    // Padding ends the decoding, and text behind it is not examined. "TQ==" gives the values 19
    // and 16, hence the single byte 77, "M".
    if (group[2] == '=') return 0;
    out->push_back(static_cast<char>(g >> 8));
    if (group[3] == '=') return 0;
    out->push_back(static_cast<char>(g));
  }
  // Text that stops inside a group is an error: "TWE" without its "=" appends nothing.
  return filled == 0 ? 0 : ERR_BADBASE64;
}

}  // namespace ov
