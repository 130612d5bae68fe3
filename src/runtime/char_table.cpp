/*
 * Compares and lower-cases names by mapping each byte through the upper or lower plane of the
 * shared table, independent of the C locale. Bytes are read as unsigned first, because a negative
 * char would index outside a plane. The pointer forms stop at a zero byte, the view forms at their
 * lengths.
 */
#include "runtime/char_table.h"

namespace ov {

int StrCaseCmp(const char* a, const char* b) {
  if (a == b) return 0;
  const auto* pa = reinterpret_cast<const unsigned char*>(a);
  const auto* pb = reinterpret_cast<const unsigned char*>(b);
  for (;; ++pa, ++pb) {
    int ca = ToUpperChar(*pa);
    int cb = ToUpperChar(*pb);
    if (ca != cb) return ca - cb;
    // Both characters are equal here, so one zero means both texts end together.
    if (ca == 0) return 0;
  }
}

int StrNCaseCmp(const char* a, const char* b, size_t n) {
  if (a == b) return 0;
  const auto* pa = reinterpret_cast<const unsigned char*>(a);
  const auto* pb = reinterpret_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    int ca = ToUpperChar(pa[i]);
    int cb = ToUpperChar(pb[i]);
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
  // Reached when n characters match, and also for n = 0, which makes any two texts equal.
  return 0;
}

int StrCaseCmp(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int ca = ToUpperChar(static_cast<uint8_t>(a[i]));
    int cb = ToUpperChar(static_cast<uint8_t>(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  // The longer text wins; an embedded zero byte still orders it after the shorter one.
  if (a.size() > b.size()) {
    // For "abc" against "ab", n is 2 and the result is 'C' - 0 = 67; swapping the arguments gives
    // -67.
    int c = ToUpperChar(static_cast<uint8_t>(a[n]));
    return c ? c : 1;
  }
  int c = ToUpperChar(static_cast<uint8_t>(b[n]));
  return c ? -c : -1;
}

bool StrCaseEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToUpperChar(static_cast<uint8_t>(a[i])) != ToUpperChar(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

char* StrToLower(char* text) {
  for (auto* p = reinterpret_cast<unsigned char*>(text); *p; ++p) *p = ToLowerChar(*p);
  return text;
}

void StrToLower(std::string& text) {
  for (char& c : text) c = static_cast<char>(ToLowerChar(static_cast<uint8_t>(c)));
}

std::string LowerCased(std::string_view text) {
  std::string out(text);
  StrToLower(out);
  return out;
}

}  // namespace ov
