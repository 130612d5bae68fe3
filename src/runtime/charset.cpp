/*
 * Translates between one-byte Latin-1 and UTF-8 with two private loops, which the pointer and
 * string forms share. The loops write no terminator and answer the bytes written, so each caller
 * sizes the buffer for the worst case and then ends or shrinks it. ConvertCharset picks the
 * direction and allocates with OSAlloc, which is why its results go back through
 * FreeConvertedText.
 */
#include "os/os_memory.h"
#include "runtime/charset.h"

#include <cstring>

#include "runtime/char_table.h"

namespace ov {
namespace {

constexpr char kUnmappable = '?';

// Converts `length` Latin-1 bytes into `out` (room for 2 x length bytes);
// returns the bytes written.
size_t EncodeLatin1(const unsigned char* in, size_t length, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned c = in[i];
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else {
      // For 0xE9 the index is 2 x 0x69 = 210, where the plane holds the pair 0xC3 0xA9.
      out[n++] = static_cast<char>(CharTable[CHARPLANE_UTF8][2 * (c - 0x80)]);
      out[n++] = static_cast<char>(CharTable[CHARPLANE_UTF8][2 * (c - 0x80) + 1]);
    }
  }
  return n;
}

// Converts `length` UTF-8 bytes into `out` (room for `length` bytes); returns
// the bytes written. Never reads past `length`.
size_t DecodeUtf8(const unsigned char* in, size_t length, char* out) {
  size_t n = 0;
  size_t i = 0;
  while (i < length) {
    unsigned lead = in[i++];
    if (lead < 0x80) {
      out[n++] = static_cast<char>(lead);
      continue;
    }
    int continuations;
    unsigned code;
    if (lead >= 0xC0 && lead <= 0xDF) {
      // The lead byte's low bits start the code; each continuation byte then adds six more.
      continuations = 1, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuations = 2, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      continuations = 3, code = lead & 0x07;
    } else {
      out[n++] = kUnmappable;  // a stray continuation byte or an impossible lead
      continue;
    }
    int taken = 0;
    // Stops at the first byte that is no continuation, leaving it to be decoded as a character of
    // its own.
    while (taken < continuations && i < length && (in[i] & 0xC0) == 0x80) {
      // For 0xC3 0xA9 the code starts as 3 and becomes 3 x 64 + 0x29 = 0xE9.
      code = (code << 6) | (in[i++] & 0x3F);
      ++taken;
    }
    // Overlong two-byte forms of ASCII (0xC0, 0xC1) are malformed too.
    bool valid = taken == continuations && code >= 0x80 && code <= 0xFF;
    // 0xE2 0x82 0xAC gives 0x20AC, above 0xFF, so its three bytes become a single "?".
    out[n++] = valid ? static_cast<char>(code) : kUnmappable;
  }
  return n;
}

}  // namespace

char* Latin1ToUtf8(const char* text) {
  if (!text) return nullptr;
  size_t length = std::strlen(text);
  // Each character from 0x80 up doubles, so 2 x length is the worst case, plus the zero.
  auto* out = static_cast<char*>(OSAlloc(2 * length + 1, 0));
  if (!out) return nullptr;
  out[EncodeLatin1(reinterpret_cast<const unsigned char*>(text), length, out)] = '\0';
  return out;
}

size_t Utf8ToLatin1(const char* text, char* out) {
  size_t length = std::strlen(text);
  out[DecodeUtf8(reinterpret_cast<const unsigned char*>(text), length, out)] = '\0';
  return length;
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out(2 * text.size(), '\0');
  out.resize(EncodeLatin1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data()));
  return out;
}

std::string Utf8ToLatin1(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data()));
  return out;
}

char* ConvertCharset(const char* text, int from, int to) {
  if (!text) return nullptr;
  if (from == CHARSET_LATIN1 && to == CHARSET_UTF8) return Latin1ToUtf8(text);
  if (from == CHARSET_UTF8 && to == CHARSET_LATIN1) {
    // Decoding never lengthens a text, so the source length plus the zero is enough.
    auto* out = static_cast<char*>(OSAlloc(std::strlen(text) + 1, 0));
    if (out) Utf8ToLatin1(text, out);
    return out;
  }
  return nullptr;
}

void FreeConvertedText(char* text) { OSFree(text); }

}  // namespace ov
