// Arbitrary bytes through the UTF-8 decoder (both the terminated and the
// length-aware form) and Latin-1 round trips.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);

  // Terminated form: an exactly sized copy, so any read past the zero is caught.
  size_t length = strnlen(bytes.c_str(), size);
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), bytes.data(), length);
  text[length] = '\0';
  std::unique_ptr<char[]> out(new char[length + 1]);
  if (ov::Utf8ToLatin1(text.get(), out.get()) != length) std::abort();
  if (std::strlen(out.get()) > length) std::abort();

  std::string decoded = ov::Utf8ToLatin1(std::string_view(bytes));
  if (decoded.size() > size) std::abort();
  // Latin-1 text always survives a trip through UTF-8.
  if (ov::Utf8ToLatin1(ov::Latin1ToUtf8(std::string_view(bytes))) != bytes) std::abort();
  char* utf8 = ov::ConvertCharset(text.get(), ov::CHARSET_LATIN1, ov::CHARSET_UTF8);
  if (!utf8) std::abort();
  char* back = ov::ConvertCharset(utf8, ov::CHARSET_UTF8, ov::CHARSET_LATIN1);
  if (!back || std::strcmp(back, text.get()) != 0) std::abort();
  ov::FreeConvertedText(utf8);
  ov::FreeConvertedText(back);
  return 0;
}
