/*
 * Checks how error codes, a remembered text and number, and source lines become the messages a
 * user sees. The error text, error number, registered messages, applet tables and runtime
 * attributes are process-wide state, so tests set them first, call the function under test, and
 * put them back. Message tests go through GetErrorText or straight to FillMessage. Later tests
 * cover chunk line lookup, the requester and console layouts built from a location, and the
 * progress lines printed to stdout.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/applet_tables.h"
#include "core/errors.h"
#include "core/messages.h"
#include "runtime/error_arguments.h"
#include "runtime/runtime_attrs.h"

namespace ov {
namespace {

// Clears what outlives a test. Registered messages must go too: MessagesOfCodes expects 1575 to be
// unknown, and the registration test expects its first message to get exactly that code.
class ErrorText : public ::testing::Test {
 protected:
  void TearDown() override {
    SetErrorString(nullptr);
    SetErrorNumber(0);
    FreeRegisteredErrorStrings();
  }
  // The text and number are set before the lookup, which reads them as stored state. The returned
  // string is built while `out` still exists, so callers never hold a pointer into this buffer.
  std::string TextOf(int32_t code, const char* text, int32_t number) {
    SetErrorString(text);
    SetErrorNumber(number);
    char out[kErrorTextSize];
    return GetErrorText(code, out, sizeof out);
  }
};

// Most file messages keep just the file part, with "/", "\" and ":" ending a directory, so
// "C:dir\b.iff" gives "b.iff". ERR_FILEEXIST keeps a plain path whole. For a linked file the name
// lies between "*" and "?": "gfx/pic.png" there is shown as "pic.png".
TEST_F(ErrorText, MessagesOfCodes) {
  struct Case {
    int32_t code;
    const char* text;
    int32_t number;
    const char* expected;
  } cases[] = {
      {ERR_MEM, "ignored", 5, "Out of memory!"},
      {ERR_READFILE, "/data/pics/a.png", 0, "Cannot read file a.png !"},
      {ERR_READFILE, "C:dir\\b.iff", 0, "Cannot read file b.iff !"},
      {ERR_FILEEXIST, "/data/pics/a.png", 0, "File /data/pics/a.png does not exist!"},
      {ERR_NOALPHA, "x/y/z.png", 0, "Image \"z.png\" does not have an alpha channel!"},
      {ERR_NOTRANSPARENCY, "x/y/z.png", 0, "Image \"z.png\" does not have a transparent pen!"},
      {ERR_LOADVIDEO, "movies/clip.avi", 0, "File \"clip.avi\" not recognized as a video stream!"},
      // A linked file is named by its own name whatever the code.
      {ERR_FILEEXIST, ":::chunk1000:20*gfx/pic.png?/apps/game.ova", 0, "File pic.png does not exist!"},
      {ERR_NOAPPLET, ":::chunkS7:5*text.txt?1a2b3c", 0, "text.txt is no Orvella applet!"},
      {ERR_FINDBRUSH, "", 7, "Could not find brush 7!"},
      {ERR_FINDDISPLAY, "", -3, "Could not find display -3!"},
      {ERR_NUMEXPECTED, "", 3, "Number expected in argument 3!"},
      {ERR_NUMTABLEARG, "polygon", 0, "Number expected in table argument \"polygon\"!"},
      {ERR_OLDAPPLET, "6.0", 0,
       "This functionality is only available to applets compiled by Orvella 6.0 or higher!"},
      {ERR_ALSAPCM, "", -32, "Error configuring ALSA PCM output stream! (#-32)"},
      // The doubled "%" of a message with nothing to fill prints as one.
      {ERR_MALFORMPAT1, "x", 0, "Malformed pattern! (ends with \"%\")"},
      {ERR_MISSINGOPBRACK, "x", 0, "Missing \"[\" after \"%f\" in pattern!"},
      {ERR_ERRORCALLED, "50%% off", 0, "50%% off"},
      // Messages taken from the script: the text itself, never a printf format.
      {ERR_OPENFONT, "Cannot open font Arial with size 12!", 0, "Cannot open font Arial with size 12!"},
      {ERR_ERRORCALLED, "100% sure %n %x %p", 9, "100% sure %n %x %p"},
      {ERR_ERRORCALLED, "count %d of %s", 9, "count %d of count %d of %s"},
      {ERR_ERRORCALLED, "rate %ld %ld 50%%", 9, "rate 9 %ld 50%"},
      {ERR_ERRORCALLED, "", 0, ""},
      // No message of its own.
      {ERR_CONFIG2, "x", 1, "Unknown error code!"},
      {ERR_NONE, "x", 1, "Unknown error code!"},
      {999, "x", 1, "Unknown error code!"},
      {-5, "x", 1, "Unknown error code!"},
      {1575, "x", 1, "Unknown error code!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TextOf(c.code, c.text, c.number), c.expected);
  }
}

// Registered codes count up from 1575, and a code past the last registered one stays unknown,
// right up to INT32_MAX. In the second message "%s" takes the text, while "%d" and "%n" are left
// as written.
TEST_F(ErrorText, RegisteredCodesFollowRegistrationOrder) {
  ASSERT_EQ(RegisterErrorString("Plugin failed on %s!"), 1575);
  EXPECT_EQ(TextOf(1575, "disk", 0), "Plugin failed on disk!");
  EXPECT_EQ(TextOf(1576, "disk", 0), "Unknown error code!");
  ASSERT_EQ(RegisterErrorString("Bad value %d, %s% and %n"), 1576);
  EXPECT_EQ(TextOf(1576, "t", 2), "Bad value %d, t% and %n");
  EXPECT_EQ(TextOf(INT32_MAX, "t", 2), "Unknown error code!");
}

// A result that does not fit is cut to the buffer size less one, leaving room for the terminator.
// With 8 bytes, "Out of memory!" keeps its first 7 characters, "Out of ".
TEST_F(ErrorText, LongResultsAreCutToTheBuffer) {
  std::string path(1500, 'a');
  char out[kErrorTextSize];
  SetErrorString(path.c_str());
  GetErrorText(ERR_FILEEXIST, out, sizeof out);
  EXPECT_EQ(std::string(out).size(), kErrorTextSize - 1);
  EXPECT_EQ(std::string(out).substr(0, 5), "File ");

  char small[8];
  GetErrorText(ERR_MEM, small, sizeof small);
  EXPECT_STREQ(small, "Out of ");
  // Preset to a non-zero character so that the check proves the terminator was written even when
  // no text fits.
  char one[1] = {'x'};
  GetErrorText(ERR_MEM, one, sizeof one);
  EXPECT_EQ(one[0], '\0');
}

// One placeholder is filled at most. "%s" is preferred to a number placeholder, even one standing
// earlier; without "%s" the first "%d" or "%ld" gets the number. A doubled "%" becomes single only
// when something was filled, and hides the letter after it: "%%s is %s" gives "%s is X". Forms
// such as "%5s" are no placeholders.
TEST(FillMessageTest, Placeholders) {
  struct Case {
    const char* format;
    const char* text;
    int32_t number;
    const char* expected;
  } cases[] = {
      {"a %s b %s c", "X", 1, "a X b %s c"},
      {"a %d b %s", "X", 1, "a %d b X"},
      {"a %d b %ld", "X", 12, "a 12 b %ld"},
      {"%%s is %s", "X", 0, "%s is X"},
      {"50%% of %d", "X", -2147483647 - 1, "50% of -2147483648"},
      {"50%% off", "X", 0, "50%% off"},
      {"trailing %", "X", 0, "trailing %"},
      {"%s%", "X", 0, "X%"},
      {"% s and %5s", "X", 0, "% s and %5s"},
  };
  for (const Case& c : cases) {
    char out[64];
    FillMessage(c.format, c.text, c.number, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.format;
  }
}

TEST(ErrorLocation, SourceTableMapsChunkLines) {
  SourceFileEntry second{nullptr, 51, 80, 0, "lib/extra.ovs", ""};
  SourceFileEntry first{&second, 1, 50, 9, "main.ovs", ""};
  SourceFileEntry other{&first, 1, 100, 0, "other.ovs", "plugin.ova"};
  LoadedApplet().source_files = &other;
  struct Case {
    const char* source;
    int32_t chunk_line;
    const char* file;
    int32_t line;
  } cases[] = {
      {"?", 1, "main.ovs", 10},
      {nullptr, 50, "main.ovs", 59},
      {"", 51, "lib/extra.ovs", 1},
      {"?x", 80, "lib/extra.ovs", 30},
      {"?", 81, "---", -1},
      {"?", -1, "---", -1},
      {"plugin.ova", 60, "other.ovs", 60},
      {"unknown.ova", 60, "---", -1},
  };
  for (const Case& c : cases) {
    SourceLocation where = FindSourceLocation(c.source, c.chunk_line);
    EXPECT_STREQ(where.file, c.file) << c.chunk_line;
    EXPECT_EQ(where.line, c.line) << c.chunk_line;
  }
  // The entries live on this stack frame and no fixture resets the tables, so the pointer must be
  // dropped before returning.
  LoadedApplet().source_files = nullptr;
  EXPECT_STREQ(FindSourceLocation("?", 1).file, "---");
}

// After a reset the name is "----" and the source "?", the markers other code takes as unknown.
TEST(ErrorLocation, FunctionNameAndSourceAreCut) {
  SetCurrentFunctionName(std::string(300, 'f').c_str());
  EXPECT_EQ(std::string(CurrentFunctionName()).size(), kFunctionNameSize - 1);
  SetCurrentSourceFile("scripts/main.ovs");
  EXPECT_STREQ(CurrentSourceFile(), "scripts/main.ovs");
  ResetErrorLocation();
  EXPECT_STREQ(CurrentFunctionName(), "----");
  EXPECT_STREQ(CurrentSourceFile(), "?");
}

// The directory is dropped from the file name, and the function part is left out when the name is
// "----".
TEST(ErrorRequesterText, AddsFileLineAndFunction) {
  EXPECT_EQ(ComposeRequesterText("Out of memory!", {"dir/main.ovs", 12}, "----"),
            "Out of memory!\nFile: main.ovs (current line: 12)");
  EXPECT_EQ(ComposeRequesterText("Out of memory!", {"main.ovs", 3}, "loadlevel"),
            "Out of memory!\nFile: main.ovs (current line: 3 - In function: loadlevel)");
}

// Unlike the requester, the console keeps the whole path. Without a location the report starts
// with "Error: " and leaves out the function, even when its name is given.
TEST(ErrorConsoleReport, AddsFunctionLineWhenKnown) {
  const SourceLocation where{"dir/main.ovs", 12};
  EXPECT_EQ(ComposeConsoleReport("Could not find brush 2!", &where, "DisplayBrush"),
            "dir/main.ovs:12: Could not find brush 2!\nIn function: DisplayBrush\n");
  EXPECT_EQ(ComposeConsoleReport("Two\nlines!", &where, "----"), "dir/main.ovs:12: Two\nlines!\n");
  EXPECT_EQ(ComposeConsoleReport("Out of memory!", nullptr, "DisplayBrush"), "Error: Out of memory!\n");
}

// The argument is reduced to its file part before it is filled in, and a "%" inside it is copied
// as it is. A null argument leaves the format unfilled.
TEST(WarningLine, FillsFilePartAndContinues) {
  struct Case {
    const char* format;
    const char* argument;
    bool continued;
    const char* expected;
  } cases[] = {
      {"Loading applet %s", "/apps/games/game.ova", true, "Loading applet game.ova..."},
      {"Loading applet %s", "/apps/games/game.ova", false, "Loading applet game.ova"},
      {"Opening file %s", ":::chunk10:20*data/level1.dat?/a/b.ova", true, "Opening file level1.dat..."},
      {"Compiling script", nullptr, true, "Compiling script..."},
      {"100% done\n", nullptr, false, "100% done\n"},
      {"Opening %s at 100%%", "x/50%.png", false, "Opening 50%.png at 100%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatWarningLine(c.format, c.argument, c.continued), c.expected) << c.format;

  // An overlong name is cut early enough for the dots to fit, so a continued line still ends in
  // "...".
  std::string long_name(3000, 'n');
  std::string line = FormatWarningLine("Loading %s", long_name.c_str(), true);
  EXPECT_EQ(line.size(), kWarningLineSize - 1);
  EXPECT_EQ(line.substr(line.size() - 3), "...");
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// A continued warning leaves its line open, and PrintDone or PrintFailed ends it with the outcome
// and a newline.
TEST(ConsoleLines, PrintedUnlessQuiet) {
  testing::internal::CaptureStdout();
  PrintWarning("Loading applet %s", "/apps/games/game.ova", true);
  PrintDone();
  PrintWarning("Opening file %s", "a/b.txt", true);
  PrintFailed();
  PrintWarning("plain 100%\n", nullptr, false);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Loading applet game.ova...done\nOpening file b.txt...failed\nplain 100%\n");

  SetRuntimeAttrs(nullptr, RTATTR_QUIET, 1, RTATTR_END);
  testing::internal::CaptureStdout();
  PrintWarning("Loading applet %s", "/apps/games/game.ova", true);
  PrintDone();
  PrintFailed();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The attribute outlasts this test, so quiet mode is switched off again for tests that run later
  // in the process.
  SetRuntimeAttrs(nullptr, RTATTR_QUIET, 0, RTATTR_END);
}

}  // namespace
}  // namespace ov
