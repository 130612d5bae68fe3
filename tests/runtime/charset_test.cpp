#include "runtime/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace ov {
namespace {

struct FreeText {
  void operator()(char* p) const { FreeConvertedText(p); }
};
using Text = std::unique_ptr<char, FreeText>;

TEST(Charset, Latin1ToUtf8) {
  struct {
    std::string latin1;
    std::string utf8;
  } cases[] = {
      {"", ""},
      {"plain ASCII 123", "plain ASCII 123"},
      {"\xe9", "\xc3\xa9"},
      {"caf\xe9", "caf\xc3\xa9"},
      {"\x80\xa0\xbf\xc0\xff", "\xc2\x80\xc2\xa0\xc2\xbf\xc3\x80\xc3\xbf"},
      {"stra\xdf" "e", "stra\xc3\x9f" "e"},
  };
  for (auto& k : cases) {
    Text out(Latin1ToUtf8(k.latin1.c_str()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out.get()), k.utf8) << k.latin1;
    EXPECT_EQ(Latin1ToUtf8(std::string_view(k.latin1)), k.utf8);
    EXPECT_LE(std::strlen(out.get()), 2 * k.latin1.size());
  }
  // Every Latin-1 character survives the round trip.
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(std::string_view(all))), all);
  EXPECT_EQ(Latin1ToUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Charset, Utf8ToLatin1IncludingInvalidInput) {
  struct {
    std::string utf8;
    std::string latin1;
  } cases[] = {
      {"", ""},
      {"hello", "hello"},
      {"\xc2\xa9", "\xa9"},
      {"\xc3\xa9", "\xe9"},
      {"\xc2\x80\xc3\xbf", "\x80\xff"},
      {"\xe2\x82\xac" "5", "?5"},           // euro sign: beyond Latin-1, one "?"
      {"\xf0\x9f\x98\x80!", "?!"},          // four-byte form
      {"\xc5\x81x", "?x"},                  // two-byte form beyond 0xFF
      {"a\x80" "b", "a?b"},                 // stray continuation byte
      {"\xc3", "?"},                        // lead byte at the very end
      {"\xc3" "A", "?A"},                   // lead byte without continuation
      {"\xe2\x82", "?"},                    // truncated three-byte form
      {"\xc1\x81", "?"},                    // overlong form of "A"
      {"\xff\xfe", "??"},                   // impossible lead bytes
      {"x\xc3\xa9\xc3\xa9y", "x\xe9\xe9y"},
  };
  for (auto& k : cases) {
    std::string buffer(k.utf8.size() + 1, '#');
    EXPECT_EQ(Utf8ToLatin1(k.utf8.c_str(), buffer.data()), k.utf8.size());
    EXPECT_EQ(std::string(buffer.c_str()), k.latin1) << k.utf8;
    EXPECT_EQ(Utf8ToLatin1(std::string_view(k.utf8)), k.latin1) << k.utf8;
  }
}

TEST(Charset, ReadsNothingBehindTheTerminator) {
  // A lead byte right before the end of an exactly sized heap block: the
  // sanitizer build reports any read past it.
  for (const char* tail : {"\xc3", "\xe2\x82", "\xf0\x9f\x98"}) {
    size_t n = std::strlen(tail);
    std::unique_ptr<char[]> src(new char[n + 1]);
    std::memcpy(src.get(), tail, n + 1);
    std::unique_ptr<char[]> out(new char[n + 1]);
    Utf8ToLatin1(src.get(), out.get());
    EXPECT_STREQ(out.get(), "?");
  }
}

TEST(Charset, ConvertCharsetPairs) {
  struct {
    int from;
    int to;
    const char* in;
    const char* out;  // null: no result
  } cases[] = {
      {CHARSET_LATIN1, CHARSET_UTF8, "\xe9t\xe9", "\xc3\xa9t\xc3\xa9"},
      {CHARSET_UTF8, CHARSET_LATIN1, "\xc3\xa9t\xc3\xa9", "\xe9t\xe9"},
      {CHARSET_LATIN1, CHARSET_LATIN1, "abc", nullptr},
      {CHARSET_UTF8, CHARSET_UTF8, "abc", nullptr},
      {2, CHARSET_UTF8, "abc", nullptr},
      {CHARSET_LATIN1, -1, "abc", nullptr},
  };
  for (auto& k : cases) {
    Text out(ConvertCharset(k.in, k.from, k.to));
    if (!k.out) {
      EXPECT_EQ(out, nullptr) << k.from << "->" << k.to;
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_STREQ(out.get(), k.out);
    }
  }
  EXPECT_EQ(ConvertCharset(nullptr, CHARSET_LATIN1, CHARSET_UTF8), nullptr);
}

}  // namespace
}  // namespace ov
