// The console form of the seven inbuilt requesters: what each dialogue
// prints and answers for the lines it reads, one table per dialogue. GTK
// is kept out, so every request takes the console form.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/requester_records.h"
#include "os/os_memory.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/inbuilt_requesters.h"
#include "runtime/console.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

namespace fs = std::filesystem;

// Every case runs through Talk, which plays the typed lines from memory and returns what was
// printed. An expected output therefore holds the prompts but not the typed text or its line ends,
// so a prompt and the error after it share a line. The cases preset their results to values no
// dialogue should give, such as 7, to tell a written answer from an untouched one.
class ConsoleRequesters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the assertion below can leave SetUp, because TearDown runs even then and puts
    // this value back.
    saved_gtk_ = GtkAvailable;
    GtkAvailable = 0;
    // mkdtemp writes the folder's name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/console_requesters.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::ofstream(dir_ / "file.txt") << "x";
    fs::create_directory(dir_ / "sub");
  }
  void TearDown() override {
    GtkAvailable = saved_gtk_;
    SetSystemConsoleInput(nullptr);
    fs::remove_all(dir_);
  }
  // Runs the dialogue with `input` as the console's input; what it printed.
  std::string Talk(const std::string& input, const std::function<void()>& dialogue) {
    // The stream reads the string's own bytes without copying them, so it must be closed before
    // `input` goes away. The const_cast is harmless because the mode is read-only.
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    // Some C libraries refuse a buffer of size zero. /dev/null gives the same thing, an end of
    // file at the first read.
    if (input.empty()) in = std::fopen("/dev/null", "r");
    SetSystemConsoleInput(in);
    ::testing::internal::CaptureStdout();
    dialogue();
    std::fflush(stdout);
    std::string printed = ::testing::internal::GetCapturedStdout();
    // The console lets go of the stream before it is closed, so it never holds a dead one.
    SetSystemConsoleInput(nullptr);
    std::fclose(in);
    return printed;
  }
  // The folder's paths in a text: "@" stands for it.
  std::string In(std::string text) const {
    // The search resumes one past the start of the inserted path. It ends because the folder's
    // name contains no "@" itself.
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
      text.replace(at, 1, dir_.string());
    }
    return text;
  }

  int32_t saved_gtk_ = 0;
  fs::path dir_;
};

const char kColorPrompt[] = "Enter RGB color in a hexadecimal notation: ";

// Only the "#" and the length of six are checked: "#fff" and "#1234567" are asked again, while
// "#00gg00" passes and gives 0. An empty line or the end of input gives -1, not the initial colour
// 0x123456, and the return code stays 0, so the colour alone tells that the user gave up.
TEST_F(ConsoleRequesters, Colour) {
  const std::string prefix = std::string(kColorPrompt) + "Error. Color must be prefixed with a '#' character.\n";
  const std::string six = std::string(kColorPrompt) + "Error. Color must use be 6 characters (two per red, green, blue).\n";
  struct Case {
    std::string input, printed;
    int32_t color;
  } cases[] = {
      {"#ff8000\n", kColorPrompt, 0xFF8000},
      {"ff8000\n#FFFFFF\n", prefix + kColorPrompt, 0xFFFFFF},
      {"#fff\n#1234567\n#00gg00\n", six + six + kColorPrompt, 0},
      {"\n", kColorPrompt, -1},
      {"", kColorPrompt, -1},
      {"#fff\n", six + kColorPrompt, -1},
  };
  for (const Case& c : cases) {
    int32_t color = 7;
    int32_t code = -1;
    EXPECT_EQ(Talk(c.input, [&] { code = InbuiltColorRequest(nullptr, nullptr, "T", 0x123456, &color); }), c.printed)
        << c.input;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(color, c.color) << c.input;
  }
}

// Choices are typed from 1 but returned from 0, so "3" gives 2. Zero, a number past the end and a
// letter are each asked again; an empty line or the end of input gives -1.
TEST_F(ConsoleRequesters, List) {
  const std::string listed = "Pick one\n(1) red\n(2) green\n(3) blue\n";
  const std::string invalid = "Your choice: Invalid choice. Valid choices between 1 and 3, try again.\n";
  struct Case {
    std::string input, printed;
    int32_t index;
  } cases[] = {
      {"3\n", listed + "Your choice: ", 2},
      {"0\n4\nx\n1\n", listed + invalid + invalid + invalid + "Your choice: ", 0},
      {"\n", listed + "Your choice: ", -1},
      {"", listed + "Your choice: ", -1},
  };
  for (const Case& c : cases) {
    int32_t index = 7;
    // Each item ends with a zero byte, and the literal's own terminator adds the empty item that
    // closes the list.
    EXPECT_EQ(Talk(c.input, [&] { InbuiltListRequest(nullptr, nullptr, "T", "Pick one", "red\0green\0blue\0", 1, &index); }),
              c.printed)
        << c.input;
    EXPECT_EQ(index, c.index) << c.input;
  }
}

// The size takes leading digits, so "30pt" gives 30, while "big" and an empty line are asked
// again. An empty name ends the dialogue before the size is asked.
TEST_F(ConsoleRequesters, Font) {
  struct Case {
    std::string input, printed, family;
    int32_t size;
  } cases[] = {
      {"DejaVu Sans\n12\n", "Enter font name: Enter font size: ", "DejaVu Sans", 12},
      {"Mono\nbig\n\n30pt\n", "Enter font name: Enter font size: Error. Invalid size specified.\nEnter font size: "
                              "Error. Invalid size specified.\nEnter font size: ",
       "Mono", 30},
      {"\n", "Enter font name: ", "", 9},
      {"Mono\n", "Enter font name: Enter font size: ", "", 9},
  };
  for (const Case& c : cases) {
    FontRequestResult result{};
    // Giving up must leave size and weight as they were and the family empty, even when a name had
    // already been typed, as in the last case.
    result.size = 9;
    result.weight = 80;
    EXPECT_EQ(Talk(c.input, [&] { InbuiltFontRequest(nullptr, nullptr, "T", "Sans", 10, &result); }), c.printed)
        << c.input;
    EXPECT_EQ(std::string(result.family), c.family) << c.input;
    EXPECT_EQ(result.size, c.size) << c.input;
    EXPECT_EQ(result.weight, 80);
  }
}

// Buttons count from 1, but the last one gives 0: Yes, No, Cancel answer 1, 2, 0. The end of input
// also leaves 0, so only ERR_USERABORT tells it from Cancel. Unlike in the list dialogue, an empty
// line is an invalid choice here. With a single button or none, the text is printed and nothing is
// asked.
TEST_F(ConsoleRequesters, System) {
  const std::string listed = "Save it?\n(1) Yes\n(2) No\n(3) Cancel\n";
  const std::string invalid = "Your choice: Invalid choice. Valid choices between 1 and 3, try again.\n";
  struct Case {
    const char* buttons;
    std::string input, printed;
    int32_t code, choice;
  } cases[] = {
      {"Yes|No|Cancel", "1\n", listed + "Your choice: ", 0, 1},
      {"Yes|No|Cancel", "2\n", listed + "Your choice: ", 0, 2},
      {"Yes|No|Cancel", "3\n", listed + "Your choice: ", 0, 0},
      {"Yes|No|Cancel", "\n4\n2\n", listed + invalid + invalid + "Your choice: ", 0, 2},
      {"Yes|No|Cancel", "", listed + "Your choice: ", ERR_USERABORT, 0},
      {"OK", "1\n", "Save it?\n", 0, 0},
      {nullptr, "1\n", "Save it?\n", 0, 0},
      {"|Yes", "1\n", "Save it?\n", ERR_USERABORT, 0},
  };
  for (const Case& c : cases) {
    int32_t choice = 7, code = -1;
    EXPECT_EQ(Talk(c.input, [&] { code = InbuiltSystemRequest(nullptr, nullptr, "T", "Save it?", c.buttons, 0, &choice); }),
              c.printed)
        << c.input;
    EXPECT_EQ(code, c.code) << c.input;
    EXPECT_EQ(choice, c.choice) << c.input;
  }
}

// A maximum of 0 sets no limit. With 4, "12345" fails on length and "12a" on its letter, then the
// empty line is accepted as an empty text, not replaced by "default". Digits stay text, so "0042"
// keeps its zeros.
TEST_F(ConsoleRequesters, String) {
  constexpr int32_t kNumerical = 3;
  struct Case {
    int32_t type, max_length;
    std::string input, printed;
    int32_t code;
    std::string text;
  } cases[] = {
      {0, 0, "hello there\n", "Name: ", 0, "hello there"},
      {kNumerical, 4, "12345\n12a\n\n", "Name: String too long, 4 characters max. Try again.\nName: "
                                        "Only numbers accepted, try again.\nName: ",
       0, ""},
      {kNumerical, 4, "0042\n", "Name: ", 0, "0042"},
      {0, 0, "", "Name: ", ERR_USERABORT, "kept"},
  };
  for (const Case& c : cases) {
    // The end of input must leave the caller's buffer alone, which the last case sees as "kept".
    char text[1025] = "kept";
    int32_t code = -1;
    EXPECT_EQ(Talk(c.input, [&] { code = InbuiltStringRequest(nullptr, nullptr, "T", "Name", "default", c.type,
                                                              c.max_length, 1, text); }),
              c.printed)
        << c.input;
    EXPECT_EQ(code, c.code) << c.input;
    EXPECT_EQ(std::string(text), c.text) << c.input;
  }
}

// Mode 1 insists on an existing file that is no folder. Mode 2 takes a new name at once but asks
// before overwriting; "n" leads back to the path prompt, and a capital "Y" is accepted.
TEST_F(ConsoleRequesters, File) {
  struct Case {
    int32_t mode;
    std::string input, printed;
    int32_t ok;
    std::string directory, name;
  } cases[] = {
      {0, "@/file.txt\n", "Open: ", 1, "@", "file.txt"},
      {1, "@/none\n@/sub\n@/file.txt\n",
       "Open: @/none does not exist, try again.\nOpen: @/sub is a directory, try again.\nOpen: ", 1, "@", "file.txt"},
      {2, "@/file.txt\nn\n@/file.txt\nY\n",
       "Open: @/file.txt does already exist. Overwrite? (y/n) Open: @/file.txt does already exist. Overwrite? (y/n) ",
       1, "@", "file.txt"},
      {2, "@/new.txt\n", "Open: ", 1, "@", "new.txt"},
      {0, "\n", "Open: ", 0, "", ""},
      {0, "", "Open: ", 0, "", ""},
  };
  for (const Case& c : cases) {
    FileRequestResult result{};
    EXPECT_EQ(Talk(In(c.input), [&] { InbuiltFileRequest(nullptr, nullptr, "Open", "txt", c.mode, "/", "x", 0, &result); }),
              In(c.printed))
        << c.input;
    EXPECT_EQ(result.ok, c.ok) << c.input;
    EXPECT_EQ(std::string(result.directory != nullptr ? result.directory : ""), In(c.directory)) << c.input;
    EXPECT_EQ(std::string(result.names != nullptr ? result.names : ""), c.name) << c.input;
    // One file was chosen or none, so the count equals the ok flag.
    EXPECT_EQ(result.count, c.ok);
    // The caller owns both strings of the result.
    OSFree(result.directory);
    OSFree(result.names);
  }
}

// Mode 0 accepts only an existing folder, while mode 2 also takes a path that does not exist yet.
// An empty line still returns 0, so the missing path is the only sign of giving up.
TEST_F(ConsoleRequesters, Path) {
  struct Case {
    int32_t mode;
    std::string input, printed, path;
  } cases[] = {
      {0, "@/sub\n", "Folder: ", "@/sub"},
      {0, "@/file.txt\n@/gone\n@/sub\n",
       "Folder: @/file.txt is not a directory, try again.\nFolder: @/gone does not exist, try again.\nFolder: ", "@/sub"},
      {2, "@/gone\n", "Folder: ", "@/gone"},
      {0, "\n", "Folder: ", ""},
  };
  for (const Case& c : cases) {
    char* path = nullptr;
    int32_t code = -1;
    EXPECT_EQ(Talk(In(c.input), [&] { code = InbuiltPathRequest(nullptr, nullptr, "Folder", c.mode, "/", &path); }),
              In(c.printed))
        << c.input;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::string(path != nullptr ? path : ""), In(c.path)) << c.input;
    OSFree(path);
  }
}

}  // namespace
}  // namespace ov::test
