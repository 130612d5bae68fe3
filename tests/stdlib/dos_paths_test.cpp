// Wildcards, path texts, date texts, directories and the environment.
#include "dos_test_support.h"

namespace ov::test {
namespace {

// The rows fix the pattern rules one by one. Matching is case-sensitive, so "*.txt" refuses
// "a.TXT", and "#" stands for one digit. A list is read up to its first empty item: "*.jpg;*.txt"
// reaches the second pattern, while ";*.txt" and "*.jpg;;*.txt" stop before it.
TEST(DosWildcards, PatternLists) {
  struct Case {
    const char* name;
    const char* patterns;
    int match;
  };
  // A reversed range is not a range: "[z-a]" accepts "-" and refuses "b". An unclosed "[" matches
  // itself when it stands alone, but "[ab" does not match "ab". The last row has many stars and
  // can't match, because the name ends in b and the pattern in c, so a matcher that retries every
  // split of the a's would take exponential time.
  const Case cases[] = {
      {"file1.txt", "*.txt", 1}, {"file1.txt", "file#.*", 1}, {"fileA.txt", "file#.*", 0},
      {"b", "[a-c]", 1},         {"-", "[a-]", 1},            {"]", "[]a]", 1},
      {"x", "[!a-c]", 1},        {"b", "[!a-c]", 0},          {"a.TXT", "*.txt", 0},
      {"a1", "*#", 1},           {"x.txt", "*.jpg;*.txt", 1}, {"x.txt", ";*.txt", 0},
      {"x.txt", "*.jpg;;*.txt", 0}, {"", "", 0},              {"abc", "a?c", 1},
      {"abc", "a*?c", 1},        {"ac", "a*?c", 0},           {"-", "[z-a]", 1},
      {"b", "[z-a]", 0},         {"abc", "abc*", 1},          {"[", "[", 1},
      {"ab", "[ab", 0},          {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*c", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchPatternList(c.patterns, c.name), c.match) << c.name << " " << c.patterns;
  // An empty pattern matches an empty name here, yet the empty list in the table above matches
  // nothing, since it holds no item to try.
  EXPECT_EQ(MatchWildcard("", ""), 1);
  EXPECT_EQ(MatchWildcard("", "a"), 0);
}

TEST(DosDates, ParseDateText) {
  struct Case {
    const char* text;
    int ok;
    // The order is seconds, minutes, hours, day, month, year, and months count from 0: {9, 4, 7,
    // 5, 2, 2011} is 5 March 2011, 07:04:09, and December is 11.
    DateRecord date;
  };
  const Case cases[] = {
      {"05-Mar-2011 07:04:09", 1, {9, 4, 7, 5, 2, 2011}},
      {"05-mar-2011 07:04:09", 1, {9, 4, 7, 5, 2, 2011}},
      {"31-DEC-1999 23:59:59", 1, {59, 59, 23, 31, 11, 1999}},
      {"32-Jan-2011 00:00:00", 0, {}},
      {"00-Jan-2011 00:00:00", 0, {}},
      {"05-Mar-2011 24:00:00", 0, {}},
      {"05-Mar-2011 23:60:00", 0, {}},
      {"05-Mar-2011 23:00:60", 0, {}},
      {"05-Mrz-2011 07:04:09", 0, {}},
      {"05/Mar/2011 07:04:09", 0, {}},
      {"05-Mar-2011", 0, {}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    DateRecord date{};
    ASSERT_EQ(ParseDateText(c.text, &date), c.ok) << c.text;
    // A refused text is checked for its return code only; what the parser left in the record is
    // not compared.
    if (!c.ok) continue;
    EXPECT_EQ(date.seconds, c.date.seconds);
    EXPECT_EQ(date.minutes, c.date.minutes);
    EXPECT_EQ(date.hours, c.date.hours);
    EXPECT_EQ(date.day, c.date.day);
    EXPECT_EQ(date.month, c.date.month);
    EXPECT_EQ(date.year, c.date.year);
  }
}

TEST(DosDates, FormatRoundTrip) {
  const DateRecord date{9, 4, 7, 5, 2, 2011};
  int64_t times[1] = {0};
  // The time number depends on how the two functions treat the time zone, so the test compares
  // only the text that comes back, which needs both to use the same one.
  ASSERT_EQ(OSDateToTime(&date, times, 0), 1);
  char text[kDateBufferSize];
  FormatDateText(times[0], text, sizeof text);
  EXPECT_STREQ(text, "05-Mar-2011 07:04:09");
}

class DosPaths : public DosTest {
 protected:
  // A new table, kept as the global `name` so it can be read after the call.
  static Pusher GlobalTable(const char* name) {
    // The lambda keeps only the pointer, so the name must outlive the Pusher; string literals do.
    // The copy at -2 is stored under the name, and the original table stays on top as the argument
    // of the call.
    return [name](VMState* s) {
      VMNewTable(s);
      VMPushString(s, name);
      VMPushValue(s, -2);
      VMRawSet(s, PSEUDO_GLOBALS);
    };
  }
  // Both the table and the item are popped again, so results that the last command left on the
  // stack can still be read with -1 and -2 afterwards. The text is copied before the pop, as the
  // stack may hold the last reference to it.
  std::string Item(const char* table, int index) {
    VMPushString(L, table);
    VMRawGet(L, PSEUDO_GLOBALS);
    VMRawGetI(L, -1, index);
    std::string text = Text(-1);
    VMPop(L, 2);
    return text;
  }
};

// {time = date, lastaccesstime = date, flags = flags}; no date for null and
// no flags for a negative number.
Pusher AttributeTable(const char* date, double flags) {
  return [=](VMState* s) {
    VMNewTable(s);
    if (date != nullptr) {
      for (const char* key : {"time", "lastaccesstime"}) {
        VMPushString(s, key);
        VMPushString(s, date);
        VMRawSet(s, -3);
      }
    }
    if (flags >= 0) {
      VMPushString(s, "flags");
      VMPushNumber(s, flags);
      VMRawSet(s, -3);
    }
  };
}

TEST_F(DosPaths, PathTexts) {
  struct Case {
    const char* command;
    std::vector<Arg> args;
    const char* result;
  };
  // PathPart cuts after the last slash or colon and keeps that character: "dev:x" gives "dev:",
  // "/c" gives "/" and "c" gives an empty text. FullPath adds a slash only where one is needed, so
  // an empty folder gives plain "b" and "a/" gives no double slash.
  const std::vector<Case> cases = {
      {"PathPart", {std::string("a/b/c.txt")}, "a/b/"}, {"PathPart", {std::string("a/b/")}, "a/b/"},
      {"PathPart", {std::string("dev:x")}, "dev:"},     {"PathPart", {std::string("/c")}, "/"},
      {"PathPart", {std::string("c")}, ""},             {"FullPath", {std::string("a"), std::string("b")}, "a/b"},
      {"FullPath", {std::string(""), std::string("b")}, "b"},
      {"FullPath", {std::string("a/"), std::string("b")}, "a/b"},
      {"FilePart", {std::string("a/b/c.txt")}, "c.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call(c.command, c.args), 0) << c.command;
    EXPECT_EQ(Text(1), c.result) << c.command;
  }
  EXPECT_EQ(Call("PathPart", {std::string(":::chunk0:1*a?b")}), ERR_WRONGUSAGE);
  // The joined text would have 900 + 1 + 200 = 1101 characters; it is refused with an error and
  // not cut short.
  EXPECT_EQ(Call("FullPath", {std::string(900, 'd'), std::string(200, 'n')}), ERR_WRONGUSAGE);
}

TEST_F(DosPaths, RenameStaysInTheOldDirectory) {
  std::filesystem::create_directory(Path("dir"));
  WriteFile(Path("dir/old.txt"), "x");
  // Only the last part of the new name counts. The file goes from dir/old.txt to dir/new.txt, and
  // the "other" folder is neither needed nor created.
  ASSERT_EQ(Call("Rename", {Path("dir/old.txt"), std::string("other/new.txt")}), 0);
  EXPECT_EQ(ReadWhole(Path("dir/new.txt")), "x");
  EXPECT_EQ(Call("Rename", {Path("dir/new.txt"), std::string(600, 'n')}), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("Rename", {Path("dir/missing"), std::string("x")}), ERR_RENAME);
  EXPECT_EQ(Call("Rename", {std::string(""), std::string("x")}), ERR_WRONGUSAGE);
  // The refused call with the 600-character name must have left the file under its old name.
  EXPECT_TRUE(std::filesystem::exists(Path("dir/new.txt")));
}

TEST_F(DosPaths, ExistenceSizesAndDirectories) {
  WriteFile(Path("f"), "12345");
  // Neither a nor a/b exists yet, so the command has to create the parents too. Below, the plain
  // file f can't serve as a parent.
  ASSERT_EQ(Call("MakeDirectory", {Path("a/b/c")}), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
  EXPECT_EQ(Call("MakeDirectory", {Path("f/sub")}), ERR_CREATEDIR);
  EXPECT_EQ(Call("MakeDirectory", {std::string("")}), ERR_WRONGUSAGE);
  struct Case {
    const char* command;
    std::string path;
    double result;
  };
  // These commands answer odd paths with a value and not an error: FileSize gives -1 for a
  // directory or a missing path, and Exists gives 0 for an empty one. IsDirectory differs, as a
  // missing path makes it fail with ERR_STAT.
  const std::vector<Case> cases = {
      {"Exists", Path("f"), 1}, {"Exists", Path("a/b"), 1}, {"Exists", Path("nope"), 0}, {"Exists", "", 0},
      {"FileSize", Path("f"), 5}, {"FileSize", Path("a"), -1}, {"FileSize", Path("nope"), -1},
      {"IsDirectory", Path("a"), 1}, {"IsDirectory", Path("f"), 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Call(c.command, {c.path}), 0) << c.command << " " << c.path;
    EXPECT_EQ(Number(1), c.result) << c.command << " " << c.path;
  }
  EXPECT_EQ(Call("IsDirectory", {Path("nope")}), ERR_STAT);
}

TEST_F(DosPaths, ChangeDirectoryReportsFailure) {
  // The current directory belongs to the whole process. It is put back at the end, since TearDown
  // removes dir_ and later tests would otherwise start in a deleted directory.
  char before[kPathBufferSize];
  GetCurrentDirPath(before, sizeof before);
  EXPECT_EQ(Call("ChangeDirectory", {Path("nope")}), ERR_DIRLOCK);
  ASSERT_EQ(Call("ChangeDirectory", {dir_}), 0);
  ASSERT_EQ(Call("GetCurrentDirectory", {}), 0);
  // The system reports the directory with symbolic links resolved, so the expected path is made
  // canonical as well.
  EXPECT_EQ(Text(1), std::filesystem::canonical(dir_).string());
  ASSERT_EQ(SetCurrentDirPath(before), 0);
}

TEST_F(DosPaths, DirectoryListings) {
  std::filesystem::create_directory(Path("list"));
  // The command fills the two tables from index 0 and returns the number of files, then of
  // directories. An empty text follows the last name, so for an empty folder it sits at index 0.
  ASSERT_EQ(Call("ReadDirectory", {Path("list"), GlobalTable("files"), GlobalTable("dirs")}), 0);
  EXPECT_EQ(Number(-2), 0);
  EXPECT_EQ(Number(-1), 0);
  EXPECT_EQ(Item("files", 0), "");
  EXPECT_EQ(Item("dirs", 0), "");

  for (const char* f : {"b.txt", "a.txt", "c.txt"}) WriteFile(Path(std::string("list/") + f), f);
  std::filesystem::create_directory(Path("list/sub"));
  ASSERT_EQ(Call("ReadDirectory", {Path("list"), GlobalTable("files"), GlobalTable("dirs")}), 0);
  EXPECT_EQ(Number(-2), 3);
  EXPECT_EQ(Number(-1), 1);
  std::vector<std::string> names;
  // The files were written in the order b, a, c but come back sorted. Reading four items for three
  // names includes the empty text that ends the list.
  for (int i = 0; i < 4; ++i) names.push_back(Item("files", i));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", ""}));
  EXPECT_EQ(Call("ReadDirectory", {Path("nope"), GlobalTable("files"), GlobalTable("dirs")}), ERR_LOCK2);
  EXPECT_EQ(Call("ReadDirectory", {Path("list/a.txt"), GlobalTable("files"), GlobalTable("dirs")}), ERR_NOTADIR);

  ASSERT_EQ(Call("OpenDirectory", {3.0, Path("list")}), 0);
  int entries = 0;
  // The end of the listing is no error: the call succeeds but leaves no table, so the top is 0.
  // Call clears the stack first, which is why the values pushed in the loop need no pop.
  while (Call("NextDirectoryEntry", {3.0}) == 0 && VMGetTop(L) == 1) {
    ++entries;
    VMPushString(L, "name");
    VMRawGet(L, 1);
    const std::string name = Text(-1);
    VMPushString(L, "type");
    VMRawGet(L, 1);
    EXPECT_EQ(Number(-1), name == "sub" ? 1 : 0) << name;
  }
  // Three files and one folder make 4, so the entries "." and ".." are not handed out.
  EXPECT_EQ(entries, 4);
  EXPECT_EQ(Call("CloseDirectory", {3.0}), 0);
  // The first close released the id, so a second one no longer finds it.
  EXPECT_EQ(Call("CloseDirectory", {3.0}), ERR_FINDDIR);
  EXPECT_EQ(Call("OpenDirectory", {3.0, Path("list/a.txt")}), ERR_NOTADIR);
}

TEST_F(DosPaths, AttributesAndDates) {
  WriteFile(Path("f"), "abc");
  ASSERT_EQ(Call("SetFileAttributes", {Path("f"), AttributeTable("05-Mar-2011 07:04:09", FILEATTR_READ_USR | FILEATTR_WRITE_USR)}), 0);
  ASSERT_EQ(Call("GetFileAttributes", {Path("f")}), 0);
  // Reads a field of the table at index 1 and pops it, leaving the table for the next key. Numbers
  // arrive as text, hence "3" for a size of three bytes.
  auto field = [&](const char* key) {
    VMPushString(L, key);
    VMRawGet(L, 1);
    std::string v = Text(-1);
    VMPop(L, 1);
    return v;
  };
  EXPECT_EQ(field("time"), "05-Mar-2011 07:04:09");
  EXPECT_EQ(field("lastaccesstime"), "05-Mar-2011 07:04:09");
  EXPECT_EQ(field("size"), "3");
  EXPECT_EQ(field("type"), "0");
  EXPECT_EQ(field("flags"), std::to_string(FILEATTR_READ_USR | FILEATTR_WRITE_USR));
  EXPECT_EQ(field("virtual"), "0");
  EXPECT_EQ(field("path"), std::filesystem::canonical(Path("f")).string());
  EXPECT_EQ(Call("SetFileAttributes", {Path("f"), AttributeTable("05-Xyz-2011 00:00:00", -1)}), ERR_INVALIDDATE);
  // The table is empty, yet the missing file is still reported: the path is checked even when
  // there is nothing to set.
  EXPECT_EQ(Call("SetFileAttributes", {Path("nope"), AttributeTable(nullptr, -1)}), ERR_LOCK2);

  ASSERT_EQ(Call("OpenFile", {1.0, Path("f")}), 0);
  ASSERT_EQ(Call("FileAttributes", {1.0}), 0);
  EXPECT_EQ(field("size"), "3");
  EXPECT_EQ(field("noseek"), "0");
}

TEST_F(DosPaths, Environment) {
  // The variable could be inherited from the shell that started the test, so it is removed first.
  // GetEnv returns the text and a found flag; the flag tells an unset variable (0) from one set to
  // an empty text.
  ASSERT_EQ(Call("UnsetEnv", {std::string("OV_DOS_TEST_VAR")}), 0);
  ASSERT_EQ(Call("GetEnv", {std::string("OV_DOS_TEST_VAR")}), 0);
  EXPECT_EQ(Text(1), "");
  EXPECT_EQ(Number(2), 0);
  ASSERT_EQ(Call("SetEnv", {std::string("OV_DOS_TEST_VAR"), std::string("v 1")}), 0);
  ASSERT_EQ(Call("GetEnv", {std::string("OV_DOS_TEST_VAR")}), 0);
  EXPECT_EQ(Text(1), "v 1");
  EXPECT_EQ(Number(2), 1);
  // An equals sign can't be part of a name, because the environment stores its entries as
  // NAME=value.
  EXPECT_EQ(Call("SetEnv", {std::string("A=B"), std::string("x")}), ERR_SETENV);
  ASSERT_EQ(Call("UnsetEnv", {std::string("OV_DOS_TEST_VAR")}), 0);
}

}  // namespace
}  // namespace ov::test
