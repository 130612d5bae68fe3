// CRC-32 (the zlib/PNG variant), MD5 (RFC 1321) and Base64 (RFC 4648), shared
// by the string and dos groups, serialised functions, the HTTP client and the
// plugin interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ov {

// The 256-entry table of the reflected polynomial 0xEDB88320.
const std::array<uint32_t, 256>& CRC32Table();
// Feeds bytes into a running CRC; start with 0, the result is final after any call.
uint32_t CRC32Update(uint32_t crc, std::span<const uint8_t> bytes);
inline uint32_t CRC32Of(std::string_view s) {
  return CRC32Update(0, {reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

struct MD5Context {
  uint32_t count[2];  // bit count, low word first
  uint32_t state[4];
  uint8_t buffer[64];
};
void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const uint8_t* bytes, long length);
void MD5Final(MD5Context* ctx, uint8_t digest[16]);
void MD5Transform(MD5Context* ctx, const uint8_t block[64]);
// The 32 lower-case hexadecimal digits of a digest.
std::string MD5DigestText(const uint8_t digest[16]);
std::string MD5Of(std::string_view s);

// Calls emit(char) for each character of the Base64 text of bytes; no line breaks.
template <typename Emit>
void Base64EncodeEach(std::span<const uint8_t> bytes, Emit&& emit);
void Base64EncodeAppend(std::span<const uint8_t> bytes, std::string* out);
// Appends the decoded bytes to out; answers 0 or ERR_BADBASE64 (bytes already
// decoded stay in out).
int32_t Base64DecodeAppend(std::string_view text, std::string* out);

// ---------------------------------------------------------------------------

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename Emit>
void Base64EncodeEach(std::span<const uint8_t> bytes, Emit&& emit) {
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t g = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    emit(kBase64Alphabet[g >> 18]);
    emit(kBase64Alphabet[(g >> 12) & 63]);
    emit(kBase64Alphabet[(g >> 6) & 63]);
    emit(kBase64Alphabet[g & 63]);
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return;
  const uint32_t g = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
  emit(kBase64Alphabet[g >> 18]);
  emit(kBase64Alphabet[(g >> 12) & 63]);
  emit(rest == 2 ? kBase64Alphabet[(g >> 6) & 63] : '=');
  emit('=');
}

}  // namespace ov
