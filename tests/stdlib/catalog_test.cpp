#include "stdlib/catalog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/messages.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

using Bytes = std::vector<uint8_t>;

void PutBE32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}
void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

struct Entry {
  uint32_t id;
  std::string bytes;  // stored as given: include the zero byte to terminate
};

// An IFF CTLG catalog: FORM header, an FVER chunk, a filler chunk that keeps
// the file above 100 bytes, then STRS with the entries (each padded to 4).
Bytes MakeIff(const std::vector<Entry>& entries, bool end_marker = true) {
  Bytes b;
  PutText(b, "FORM");
  PutBE32(b, 0);  // ignored by the reader
  PutText(b, "CTLGFVER");
  PutBE32(b, 12);
  PutText(b, std::string("$VER: x 1.0\0", 12));
  PutText(b, "CSET");
  PutBE32(b, 64);
  b.resize(b.size() + 64, 0);
  PutText(b, "STRS");
  PutBE32(b, 0);
  for (const Entry& e : entries) {
    PutBE32(b, e.id);
    PutBE32(b, static_cast<uint32_t>(e.bytes.size()));
    PutText(b, e.bytes);
    while (b.size() % 4 != 0) b.push_back(0);
  }
  if (end_marker) PutBE32(b, 0xFFFFFFFF);
  return b;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct CatalogDeleter {
  void operator()(Catalog* c) const { FreeCatalog(c); }
};
using CatalogPtr = std::unique_ptr<Catalog, CatalogDeleter>;

CatalogPtr Parse(const Bytes& b) { return CatalogPtr(ParseCatalog(b)); }

TEST(IffCatalog, FindsStringsById) {
  auto c = Parse(MakeIff({{91, std::string("Unbekannter Fehler!\0", 20)},
                          {95, std::string("fertig\0", 7)},
                          {95, std::string("zweites\0", 8)},
                          {1000, std::string("Kein Speicher!\0", 15)}}));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_iff);
  struct Case {
    int64_t id;
    const char* expected;
  } cases[] = {{91, "Unbekannter Fehler!"}, {95, "fertig"}, {1000, "Kein Speicher!"},
               {92, "default"},            {-1, "default"}, {0xFFFFFFFF, "default"}};
  for (const Case& k : cases) EXPECT_STREQ(GetCatalogText(c.get(), k.id, "default"), k.expected) << k.id;
}

TEST(IffCatalog, HostileAndTruncatedFiles) {
  // A text that holds no zero byte inside its length ends at its length.
  auto unterminated = Parse(MakeIff({{1, "abcdef"}, {2, std::string("ok\0", 3)}}));
  ASSERT_NE(unterminated, nullptr);
  EXPECT_STREQ(GetCatalogText(unterminated.get(), 1, "d"), "abcdef");
  EXPECT_STREQ(GetCatalogText(unterminated.get(), 2, "d"), "ok");

  // An entry whose length runs past the end of the file ends the list.
  Bytes b = MakeIff({{1, std::string("one\0", 4)}}, false);
  PutBE32(b, 2);
  PutBE32(b, 0xFFFFFFF0);
  PutText(b, "two");
  auto runaway = Parse(b);
  ASSERT_NE(runaway, nullptr);
  EXPECT_STREQ(GetCatalogText(runaway.get(), 1, "d"), "one");
  EXPECT_STREQ(GetCatalogText(runaway.get(), 2, "d"), "d");

  // Every cut of a valid file parses without reading past its end.
  Bytes full = MakeIff({{7, std::string("seven\0", 6)}, {8, std::string("eight\0", 6)}});
  for (size_t n = 0; n <= full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    auto c = Parse(cut);
    if (n < kSmallestIffCatalog) {
      ASSERT_NE(c, nullptr);
      EXPECT_FALSE(c->is_iff);
    } else if (c != nullptr) {
      std::string eight = GetCatalogText(c.get(), 8, "d");
      EXPECT_TRUE(eight == "d" || eight == "eight") << n;
    }
  }
}

TEST(IffCatalog, RejectsFormsWithoutCatalogChunks) {
  Bytes no_ctlg = MakeIff({{1, std::string("x\0", 2)}});
  std::memcpy(no_ctlg.data() + 8, "ILBMBMHD", 8);
  EXPECT_EQ(Parse(no_ctlg), nullptr);

  Bytes no_strs = MakeIff({{1, std::string("x\0", 2)}});
  for (size_t i = 16; i + 4 <= no_strs.size(); ++i)
    if (std::memcmp(no_strs.data() + i, "STRS", 4) == 0) no_strs[i] = 'X';
  EXPECT_EQ(Parse(no_strs), nullptr);

  // "STRS" is looked for at even offsets only.
  Bytes odd = MakeIff({});
  odd.resize(16);
  odd.push_back(0);
  PutText(odd, "STRS");
  odd.resize(120, 0);
  EXPECT_EQ(Parse(odd), nullptr);
}

TEST(IffCatalog, SmallFilesAreText) {
  // Not longer than 100 bytes: read as a text catalog even with "FORM".
  Bytes small = FromText("FORM line one\nsecond");
  small.resize(60, 'x');
  auto c = Parse(small);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->is_iff);
  EXPECT_STREQ(GetCatalogText(c.get(), 0, "d"), "FORM line one");
}

TEST(TextCatalog, LinesAndEscapes) {
  struct Case {
    const char* file;
    int64_t id;
    const char* expected;
  } cases[] = {
      {"first\nsecond\nthird", 0, "first"},
      {"first\nsecond\nthird", -7, "first"},
      {"first\nsecond\nthird", 1, "second"},
      {"first\nsecond\nthird", 2, "third"},
      {"first\nsecond\nthird", 3, "default"},
      {"first\nsecond\n", 2, ""},  // the text after the last line feed
      {"first\nsecond\n", 3, "default"},
      {"first\r\nsecond\r\n", 2, ""},
      {"a\n\nc", 1, ""},  // an empty line is a string of its own
      {"a\n\nc", 2, "c"},
      {"dos\r\nlines\r\nhere", 1, "lines"},
      {"dos\r\nlines\r\nhere", 2, "here"},
      {"mac\rlines\rhere", 1, "lines"},  // a lone CR ends the line, nothing more
      {"mac\rlines\rhere", 2, "here"},
      {"one\\ntwo\nnext", 0, "one\ntwo"},
      {"tab\\there", 0, "tab\there"},
      {"cr\\rx", 0, "cr\rx"},
      {"back\\\\slash", 0, "back\\slash"},
      {"other \\q", 0, "other q"},
      {"ends in \\", 0, "ends in \\"},
      {"", 0, ""},  // the first line of an empty text is empty
      {"", 1, "default"},
      {"\n", 0, ""},
      {"\n", 1, ""},
      {"\n", 2, "default"},
  };
  for (const Case& k : cases) {
    auto c = Parse(FromText(k.file));
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(GetCatalogText(c.get(), k.id, "default"), k.expected) << k.file << " #" << k.id;
  }
  EXPECT_STREQ(GetCatalogText(nullptr, 1, "default"), "default");
}

TEST(CatalogLanguages, NamesByCode) {
  EXPECT_STREQ(CatalogLanguageName(0, false), "english");
  EXPECT_STREQ(CatalogLanguageName(1, true), "deutsch");
  EXPECT_STREQ(CatalogLanguageName(1, false), "german");
  EXPECT_STREQ(CatalogLanguageName(4, true), "fran\xE7" "ais");
  EXPECT_STREQ(CatalogLanguageName(14, true), "\xC8\x65\xB9\x74\x69\x6E\x61");
  EXPECT_STREQ(CatalogLanguageName(15, true), "t\xFCrk\xE7" "e");
  EXPECT_STREQ(CatalogLanguageName(17, false), "unknown");
  EXPECT_EQ(CatalogLanguageName(18, false), nullptr);
  EXPECT_EQ(CatalogLanguageName(-1, true), nullptr);
}

TEST(PlayerCatalog, MessagesComeFromTheCatalogWhenUsable) {
  std::string lines;
  for (int i = 0; i < 95; ++i) lines += "\n";
  lines += "fertig\n";
  for (int i = 96; i < 108; ++i) lines += "\n";
  lines += "%s fehlgeschlagen\n";
  auto c = Parse(FromText(lines));
  ASSERT_NE(c, nullptr);
  UsePlayerCatalog(c.get());
  EXPECT_STREQ(GetMessageText(MSG_DONE), "fertig");
  EXPECT_STREQ(GetMessageText(MSG_FAILED), "failed");           // conversions differ
  EXPECT_STREQ(GetMessageText(MSG_CURRENT_LINE), "current line");  // empty line
  EXPECT_STREQ(GetMessageText(ERR_FIRST_BUILTIN), "Out of memory!");  // beyond the file
  UsePlayerCatalog(nullptr);
  EXPECT_STREQ(GetMessageText(MSG_DONE), "done");
}

}  // namespace
}  // namespace ov
