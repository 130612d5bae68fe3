// Installed fonts: the style words, the folder scan (user folder with its
// subfolders, added folders first, collections, resource files) and the
// look-up by full name or by family, weight and slant, on fixture faces in a
// HOME of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "os/os_host.h"
#include "ovsfnt/sfnt_fixtures.h"
#include "plugins/plugin_loader.h"
#include "runtime/file_layer.h"
#include "text/available_fonts.h"
#include "text/fonts/bitmap_font.h"
#include "text/fonts/font_layer.h"
#include "text/fonts/installed_fonts.h"
#include "text/fonts/truetype_font.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// Pins the expected weight and slant for each style text. The later of two words decides: "Semi
// Bold" gives 200 but "bold semi" 180, and "Italic Roman" ends upright with slant 0. Case and a
// hyphen do not matter, and a word that says nothing of weight, such as "Condensed", leaves the
// default of 80.
TEST(StyleWords, GiveWeightAndSlant) {
  struct Case {
    const char* style;
    int32_t weight, slant;
  };
  const Case cases[] = {
      {"", 80, 0},           {"Book", 75, 0},          {"Bold Italic", 200, 100}, {"Semi Bold", 200, 0},
      {"bold semi", 180, 0}, {"Extra-Light Oblique", 40, 110}, {"ULTRABLACK", 215, 0}, {"Condensed", 80, 0},
      {"Italic Roman", 80, 0}, {"Thin", 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so an output left unwritten fails the comparison.
    int32_t weight = -1, slant = -1;
    StyleWeightAndSlant(c.style, &weight, &slant);
    EXPECT_EQ(weight, c.weight) << c.style;
    EXPECT_EQ(slant, c.slant) << c.style;
  }
}

// Builds a font tree below a temporary root for each test and points HOME at it. HOME, the font
// list and the added folders belong to the whole process, so whatever a test changes in them has
// to be undone in TearDown.
class InstalledFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's tree;
    // remove_all clears what an earlier run with the same id left.
    root_ = fs::temp_directory_path() / ("ovt_installed_" + std::to_string(getpid()));
    fs::remove_all(root_);
    user_ = root_ / "home/.fonts/truetype/family";
    fs::create_directories(user_ / "deeper");
    fs::create_directories(root_ / "added");
    const char* home = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer from getenv, and before the first
    // ASSERT, since TearDown runs even when SetUp stops early.
    savedHome_ = home ? home : "";
    setenv("HOME", (root_ / "home").c_str(), 1);
    ASSERT_TRUE(ovt::ReadFileBytes(OVT_VERA_DIR "/Vera.ttf", &sans_));
    ASSERT_TRUE(ovt::ReadFileBytes(OVT_VERA_DIR "/VeraMono.ttf", &mono_));
    Write(user_ / "Sans.ttf", ovt::RenameFace(sans_, "Ovtest Sans", "Book"));
    Write(user_ / "deeper/SansBold.otf", ovt::RenameFace(sans_, "Ovtest Sans", "Bold Italic"));
    // The mono face comes first, so "Oblique" is the second member and is reached only through the
    // collection's offset table.
    Write(user_ / "pair.ttc", ovt::MakeCollection({ovt::RenameFace(mono_, "Ovtest Mono", "Regular"),
                                                  ovt::RenameFace(sans_, "Ovtest Sans", "Oblique")}));
    // A resource file: 256 bytes of header, then each face behind its length.
    ovt::Bytes resources(256, 0);
    const ovt::Bytes wide = ovt::RenameFace(sans_, "Ovtest Wide", "Regular");
    // The length is written big-endian in four bytes, so the face itself starts at 256 + 4 = 260,
    // the window offset the tests expect.
    for (int shift = 24; shift >= 0; shift -= 8) resources.push_back(static_cast<uint8_t>(wide.size() >> shift));
    resources.insert(resources.end(), wide.begin(), wide.end());
    Write(user_ / "wide.dfont", resources);
    // The bytes are a valid face, so only the file's ending can keep it off the list.
    Write(user_ / "ignored.ttf.bak", sans_);
    // Has the same full name as the user folder's Sans.ttf, so the path of the found file tells
    // which folder won. The folder counts only once a test adds it.
    Write(root_ / "added/Sans.ttf", ovt::RenameFace(mono_, "Ovtest Sans", "Book"));
    // A bitmap font with sizes 7 and 9: listed, never found.
    ovt::Bytes contents = {0x0F, 0x00, 0, 3};
    // Three entries of 260 bytes, as many as the header's 3, each with its size in byte 257. The
    // second 9 is there to be dropped as a duplicate.
    for (int size : {9, 7, 9}) {
      ovt::Bytes entry(260, 0);
      entry[257] = static_cast<uint8_t>(size);
      contents.insert(contents.end(), entry.begin(), entry.end());
    }
    Write(user_ / "ovtbitmap.font", contents);
    // Some tests look up a face without scanning first, so the list must be built anew from this
    // tree and hold nothing from an earlier test.
    FreeFontList();
    ASSERT_EQ(TrueTypeInit(), 0);
  }
  void TearDown() override {
    TrueTypeShutdown();
    FreeFontList();
    ClearFontFolders();
    // An empty string stands for a HOME that was unset or empty; both end as unset.
    if (savedHome_.empty())
      unsetenv("HOME");
    else
      setenv("HOME", savedHome_.c_str(), 1);
    fs::remove_all(root_);
  }
  // Refuses empty bytes, so a fixture face that could not be built is reported here and not later
  // as a missing list entry. A failed ASSERT leaves only this helper, not its caller.
  static void Write(const fs::path& path, const ovt::Bytes& bytes) {
    ASSERT_FALSE(bytes.empty()) << path;
    ASSERT_TRUE(ovt::WriteFileBytes(path, bytes)) << path;
  }
  // Compares the full name exactly, case included, and gives the first match. The pointer leads
  // into the font list, so use it before the list is scanned again or freed.
  const FontEntry* Entry(const std::string& fullName) {
    for (const FontEntry& e : FontList())
      if (e.fullName == fullName) return &e;
    return nullptr;
  }

  fs::path root_, user_;
  std::string savedHome_;
  // The unrenamed faces, kept so that tests can derive further files from them or rebuild a
  // fixture face to learn its size.
  ovt::Bytes sans_, mono_;
};

TEST_F(InstalledFonts, ScanFindsFacesInSubfoldersCollectionsAndResourceFiles) {
  ScanFontFolders(true);
  const FontEntry* book = Entry("Ovtest Sans Book");
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->path, (user_ / "Sans.ttf").string());
  EXPECT_EQ(book->weight, 75);
  EXPECT_EQ(Entry("Ovtest Sans"), nullptr);  // listed once
  const FontEntry* bold = Entry("Ovtest Sans Bold Italic");
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(bold->weight, 200);
  EXPECT_EQ(bold->slant, 100);
  const FontEntry* member = Entry("Ovtest Sans Oblique");
  ASSERT_NE(member, nullptr);
  // A collection starts with 12 bytes of header before its member offsets, so a real member must
  // lie beyond them.
  EXPECT_GT(member->collectionOffset, 12u);
  EXPECT_EQ(member->slant, 110);
  ASSERT_NE(Entry("Ovtest Mono Regular"), nullptr);
  const FontEntry* wide = Entry("Ovtest Wide Regular");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->windowOffset, 260u);
  EXPECT_EQ(wide->windowLength, ovt::RenameFace(sans_, "Ovtest Wide", "Regular").size());
  const FontEntry* bitmap = Entry("ovtbitmap");
  ASSERT_NE(bitmap, nullptr);
  EXPECT_TRUE(bitmap->bitmap);
  // The sizes went in as 9, 7, 9: the repeat is gone and the file's order is kept, not sorted.
  EXPECT_EQ(bitmap->sizes, (std::vector<uint8_t>{9, 7}));
}

// Covers both ways of asking: weight -1 asks by name alone, any other weight asks for a family
// with that weight and slant.
TEST_F(InstalledFonts, FindsByFullNameOrFamilyWeightAndSlant) {
  struct Case {
    const char* name;
    int32_t weight, slant;
    bool noWindows;
    const char* found;  // the file below the user folder, "" for a temporary file, null for none
  };
  // Weight and slant must both fit: 200 with slant 0 finds nothing, although Bold Italic has
  // weight 200. Weight 80 with slant 110 fits only the Oblique member of pair.ttc, which comes out
  // as a temporary file. With noWindows set, neither that member nor the face inside wide.dfont is
  // given.
  const Case cases[] = {
      {"ovtest sans book", -1, 0, false, "Sans.ttf"},
      {"Ovtest Sans", -1, 0, false, "Sans.ttf"},  // the family of a regular face
      {"Ovtest Sans", 200, 100, false, "deeper/SansBold.otf"},
      {"Ovtest Sans", 200, 0, false, nullptr},
      {"Ovtest Sans", 80, 110, false, ""},
      {"Ovtest Sans", 80, 110, true, nullptr},
      {"Ovtest Wide", -1, 0, false, "wide.dfont"},
      {"Ovtest Wide", -1, 0, true, nullptr},
      {"ovtbitmap", -1, 0, false, nullptr},
      {"Ovtest None", -1, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    FoundFontFile found;
    const bool ok = FindFontFile(c.name, c.weight, c.slant, c.noWindows, &found);
    ASSERT_EQ(ok, c.found != nullptr) << c.name << " " << c.weight;
    if (!ok) continue;
    EXPECT_EQ(found.temporary, *c.found == 0) << c.name;
    if (*c.found) {
      EXPECT_EQ(found.path, (user_ / c.found).string()) << c.name;
      continue;
    }
    // The member comes out as a face of its own.
    FileHandle* file = FileOpen(found.path.c_str(), FILEMODE_READ, nullptr);
    ASSERT_NE(file, nullptr);
    std::string family, style;
    // Offset 0 works only because the extracted member starts with its own table directory.
    EXPECT_TRUE(ReadFontNames(file, 0, 0, &family, &style));
    FileClose(file);
    EXPECT_EQ(family + " " + style, "Ovtest Sans Oblique");
    // The temporary file is the caller's to delete.
    fs::remove(found.path);
  }
}

TEST_F(InstalledFonts, AddedFoldersComeFirstAndTheFaceOpensByName) {
  // Added before the first look-up, so that the scan behind it already covers this folder.
  AddFontFolder("added", (root_ / "added").c_str());
  FoundFontFile found;
  ASSERT_TRUE(FindFontFile("Ovtest Sans Book", -1, 0, false, &found));
  EXPECT_EQ(found.path, (root_ / "added/Sans.ttf").string());

  // A face opened from a collection deletes its extracted file at close;
  // one inside a resource file reads only its window.
  struct Case {
    const char* name;
    const char* face;
  };
  const fs::path temporary = root_ / "tmp";
  fs::create_directories(temporary);
  // Held as a string of its own, to be put back once the temporary folder has been replaced.
  const std::string savedTemp = OSGetTempDir();
  ASSERT_TRUE(OSSetTempDir(temporary.c_str()));
  // The first face comes from pair.ttc and needs an extracted file; the second lies in wide.dfont
  // and must create none.
  for (const Case& c : {Case{"Ovtest Mono Regular", "Ovtest Mono"}, Case{"Ovtest Wide", "Ovtest Wide"}}) {
    FontRecord* font = NewFontRecord();
    ASSERT_EQ(OpenTrueTypeFace(c.name, 20, 1, font), 1) << c.name;
    EXPECT_STREQ(font->faceName, c.face);
    TextExtentInfo e{};
    TrueTypeTextExtent(font, "Hello", 5, 0, 0, &e);
    // Five letters at size 20 measure more than 30 only if real glyphs were loaded from the file.
    EXPECT_GT(e.width, 30) << c.name;
    CloseFontRecord(font);
    EXPECT_TRUE(fs::is_empty(temporary)) << c.name;
  }
  OSSetTempDir(savedTemp.c_str());
}

TEST_F(InstalledFonts, PluginsFindFacesThroughTheFontTable) {
  using Lookup = const char* (*)(const char*, int32_t, int32_t, int32_t, int64_t*, int64_t*, int32_t*);
  // The cast is unchecked, so Lookup must match the table entry's signature. The pointer is taken
  // before the services are installed, so the entry has to reach them when it is called.
  const auto find = reinterpret_cast<Lookup>(GetPluginAPI()->font[FONT_FindFontEntry]);
  InstallPluginFontServices();
  int64_t offset = -1, size = -1;
  int32_t temporary = -1;
  const char* path = find("Ovtest Wide", 80, 0, 0, &offset, &size, &temporary);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), (user_ / "wide.dfont").string());
  EXPECT_EQ(offset, 260);
  EXPECT_EQ(size, static_cast<int64_t>(ovt::RenameFace(sans_, "Ovtest Wide", "Regular").size()));
  EXPECT_EQ(temporary, 0);
  EXPECT_EQ(find("Ovtest Wide", 80, 0, 1, &offset, &size, &temporary), nullptr);
  EXPECT_EQ(find("Ovtest None", -1, 0, 0, &offset, &size, &temporary), nullptr);
}

TEST_F(InstalledFonts, AMemberNamingMoreThanItsFileHoldsIsNotExtracted) {
  // A member whose extra table records each name the whole collection:
  // copied record by record it would come out hundreds of times the file.
  ovt::Bytes file = ovt::MakeCollection({ovt::RenameFace(sans_, "Ovtest Echo", "Regular")});
  ASSERT_FALSE(file.empty());
  // Reads a big-endian 32-bit value, the byte order of every number in these files.
  const auto be32 = [&](size_t at) {
    return uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
  };
  const auto put32 = [](ovt::Bytes* b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) (*b)[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  // The first member offset follows the 12 header bytes; the member's table count is the 16-bit
  // value 4 bytes into its directory.
  const uint32_t member = be32(12);
  const size_t tables = static_cast<size_t>(file[member + 4] << 8 | file[member + 5]);
  constexpr size_t kEchoes = 200;
  const size_t directory = file.size();
  // Worked out before anything is appended, because each extra record has to name the final file
  // size. The new directory goes at the end: 12 bytes, then 16 for each record.
  const size_t total = directory + 12 + 16 * (tables + kEchoes);
  // The copied records stay valid in their new place, since table offsets count from the start of
  // the file and not from the directory.
  ovt::Bytes header(file.begin() + member, file.begin() + member + 12 + 16 * tables);
  header[4] = static_cast<uint8_t>((tables + kEchoes) >> 8);
  header[5] = static_cast<uint8_t>(tables + kEchoes);
  file.insert(file.end(), header.begin(), header.end());
  for (size_t k = 0; k < kEchoes; ++k) {
    ovt::Bytes record = {'e', 'c', 'h', 'o', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Offset 0 and a length of the whole file: each record alone lies within the file, and only
    // the sum of the 200 exceeds it.
    put32(&record, 12, static_cast<uint32_t>(total));
    file.insert(file.end(), record.begin(), record.end());
  }
  ASSERT_EQ(file.size(), total);
  // Points the collection's only member at the new directory; the old one stays in the file
  // unused.
  put32(&file, 12, static_cast<uint32_t>(directory));
  Write(user_ / "echo.ttc", file);

  const fs::path temporary = root_ / "tmp";
  fs::create_directories(temporary);
  const std::string savedTemp = OSGetTempDir();
  ASSERT_TRUE(OSSetTempDir(temporary.c_str()));
  FoundFontFile found;
  const bool ok = FindFontFile("Ovtest Echo Regular", -1, 0, false, &found);
  const uintmax_t size = ok ? fs::file_size(found.path) : 0;
  // Put back before the assertions, so that a failing one cannot leave later tests with this
  // folder.
  OSSetTempDir(savedTemp.c_str());
  ASSERT_NE(Entry("Ovtest Echo Regular"), nullptr);  // listed: its names are fine
  EXPECT_FALSE(ok) << "extracted " << size << " bytes from " << total;
  EXPECT_TRUE(fs::is_empty(temporary));
}

// Three ways to be malformed: a wrong version tag, a family name of 256 characters and a file cut
// off after 100 bytes.
TEST_F(InstalledFonts, NamesOfMalformedFacesAreRefused) {
  ovt::Bytes broken = sans_;
  broken[0] = 'x';  // no sfnt version
  Write(user_ / "broken.ttf", broken);
  Write(user_ / "long.ttf", ovt::RenameFace(sans_, std::string(256, 'L'), "Regular"));
  Write(user_ / "short.ttf", ovt::Bytes(sans_.begin(), sans_.begin() + 100));
  ScanFontFolders(true);
  int listed = 0;
  // Counts only paths below the user folder, so faces from other scanned folders cannot disturb
  // the number. The six are Sans Book, Bold Italic and Oblique, Mono Regular, Wide Regular and
  // ovtbitmap.
  for (const FontEntry& e : FontList()) listed += e.path.find(user_.string()) == 0 ? 1 : 0;
  EXPECT_EQ(listed, 6);  // only the set-up's entries
  for (const char* file : {"broken.ttf", "long.ttf", "short.ttf"}) {
    FileHandle* h = FileOpen((user_ / file).c_str(), FILEMODE_READ, nullptr);
    ASSERT_NE(h, nullptr);
    std::string family, style;
    // Asked directly as well, to show that the name reader itself refuses the file, not just the
    // scan.
    EXPECT_FALSE(ReadFontNames(h, 0, 0, &family, &style)) << file;
    FileClose(h);
  }
}

}  // namespace
}  // namespace ov
