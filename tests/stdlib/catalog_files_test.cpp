/*
 * Tests where a catalog is looked for on disk and how it is read from there. The fixture builds a
 * scratch tree, makes one folder of it the current directory and names another as the program's
 * place. Each test then sets LANG, writes catalogs into language folders and checks which text
 * comes back. The current directory and LANG belong to the whole process, so they are saved first
 * and put back afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/messages.h"
#include "os/os_files.h"
#include "stdlib/catalog.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

// A scratch tree: "cwd" is the current directory during the test, "prog"
// holds the player's executable. LANG is set per test and restored.
class CatalogSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes that run side by side out of each other's
    // trees.
    root_ = fs::temp_directory_path() / ("orvella-catalogs-" + std::to_string(getpid()) + "-" +
                                         testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "cwd");
    fs::create_directories(root_ / "prog");
    old_cwd_ = fs::current_path();
    fs::current_path(root_ / "cwd");
    const char* lang = std::getenv("LANG");
    had_lang_ = lang != nullptr;
    // The text is copied because a later setenv may invalidate the pointer from getenv. The flag
    // tells an unset LANG from an empty one.
    if (had_lang_) old_lang_ = lang;
    SetProgramPath((root_ / "prog" / "orvella").c_str());
  }
  void TearDown() override {
    // Leaves the scratch tree before it is deleted.
    fs::current_path(old_cwd_);
    if (had_lang_)
      setenv("LANG", old_lang_.c_str(), 1);
    else
      unsetenv("LANG");
    fs::remove_all(root_);
  }
  // Writes a text catalog whose first line names where it lies.
  void Put(const fs::path& dir, const std::string& first_line) {
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test loads it.
    std::ofstream(dir / "Test.catalog") << first_line << "\nsecond\n";
  }
  std::string FirstLine() {
    Catalog* c = LoadCatalogFile("Test.catalog");
    if (c == nullptr) return "none";
    // Copied into a string before the catalog is freed, so the result does not depend on the
    // catalog's memory.
    std::string s = GetCatalogText(c, 0, "?");
    FreeCatalog(c);
    return s;
  }

  fs::path root_;
  fs::path old_cwd_;
  bool had_lang_ = false;
  std::string old_lang_;
};

TEST_F(CatalogSearch, EnglishAndUnknownLanguagesOpenNoCatalog) {
  // Both folders really exist, so "none" shows that they were passed over, not that they were
  // missing.
  Put(root_ / "cwd" / "Catalogs" / "english", "english");
  Put(root_ / "cwd" / "Catalogs" / "unknown", "unknown");
  for (const char* lang : {"en_GB.UTF-8", "C", "xx_YY"}) {
    setenv("LANG", lang, 1);
    EXPECT_EQ(FirstLine(), "none") << lang;
  }
}

// Folders are added from the last place searched to the first, and the earlier ones stay, so each
// step shows the new folder winning over those before it. The names differ in case, which needs a
// case-sensitive file system.
TEST_F(CatalogSearch, SearchOrder) {
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(FirstLine(), "none");
  Put(root_ / "prog" / "catalogs" / "deutsch", "prog catalogs deutsch");
  EXPECT_EQ(FirstLine(), "prog catalogs deutsch");
  Put(root_ / "prog" / "Catalogs" / "german", "prog Catalogs german");
  EXPECT_EQ(FirstLine(), "prog Catalogs german");
  Put(root_ / "cwd" / "catalogs" / "deutsch", "catalogs deutsch");
  EXPECT_EQ(FirstLine(), "catalogs deutsch");
  Put(root_ / "cwd" / "catalogs" / "german", "catalogs german");
  EXPECT_EQ(FirstLine(), "catalogs german");
  Put(root_ / "cwd" / "Catalogs" / "deutsch", "Catalogs deutsch");
  EXPECT_EQ(FirstLine(), "Catalogs deutsch");
  Put(root_ / "cwd" / "Catalogs" / "german", "Catalogs german");
  EXPECT_EQ(FirstLine(), "Catalogs german");
}

TEST_F(CatalogSearch, PlayerCatalogThroughTheOsCalls) {
  setenv("LANG", "sv_SE.UTF-8", 1);
  std::string lines(95, '\n');
  lines += "klar\n";
  fs::create_directories(root_ / "cwd" / "Catalogs" / "swedish");
  std::ofstream(root_ / "cwd" / "Catalogs" / "swedish" / "Orvella.catalog") << lines;
  Catalog* c = OSOpenCatalog("Orvella.catalog", 0);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(OSGetCatalogString(c, 95, "done"), "klar");
  EXPECT_STREQ(OSGetCatalogString(c, 5000, "builtin"), "builtin");
  UsePlayerCatalog(c);
  EXPECT_STREQ(GetMessageText(MSG_DONE), "klar");
  EXPECT_STREQ(GetMessageText(MSG_FAILED), "failed");
  // Messages stop using the catalog before it is closed.
  UsePlayerCatalog(nullptr);
  OSCloseCatalog(c);
  EXPECT_EQ(OSOpenCatalog("Missing.catalog", 0), nullptr);
}

TEST_F(CatalogSearch, IffCatalogFromDisk) {
  setenv("LANG", "fr_FR", 1);
  // The explicit length of 24 is needed because the literal holds zero bytes.
  std::string iff("FORM\0\0\0\0CTLGFVER\0\0\0\4v1.0", 24);
  // Filler brings the whole file to 124 bytes; one of 100 or fewer would be read as text.
  iff.resize(96, '\0');
  iff += "STRS";
  iff += std::string("\0\0\0\0", 4);
  iff += std::string("\0\0\0\x5f\0\0\0\x07termin\xE9", 15);  // id 95, "terminé" without its zero
  // The entry has 4 bytes of id, 4 of length and 7 of text. This byte pads the 15 to 16, so the
  // next id starts at a multiple of four.
  iff += std::string("\0", 1);
  iff += std::string("\xFF\xFF\xFF\xFF", 4);
  fs::create_directories(root_ / "cwd" / "Catalogs" / "french");
  std::ofstream(root_ / "cwd" / "Catalogs" / "french" / "Test.catalog", std::ios::binary) << iff;
  Catalog* c = LoadCatalogFile("Test.catalog");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_iff);
  EXPECT_STREQ(GetCatalogText(c, 95, "done"), "termin\xE9");
  EXPECT_STREQ(GetCatalogText(c, 96, "default"), "default");
  FreeCatalog(c);
}

}  // namespace
}  // namespace ov
