// Requesters on the console (the player's requesters without a desktop),
// their argument checks, the clipboard without a
// desktop, plugins through the plugin service and object data.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "player/requester_services.h"
#include "stdlib/system_commands.h"
#include "system_test_support.h"

namespace ov::test {
namespace {

// Plays the user at console requesters. Answer puts the typed lines into a temporary file that
// serves as console input, and Dialogue runs the command while collecting what it prints, so a
// test can check both the result and the prompts. Answer has to come before the Dialogue that
// reads it, and lines left over are dropped by the next Answer.
class SystemRequestersTest : public SystemGroupTest {
 protected:
  // The player's requesters: without a desktop they are the console ones.
  void SetUp() override {
    SystemGroupTest::SetUp();
    InstallRequesterServices();
  }
  void TearDown() override {
    if (input_) std::fclose(input_);
    SystemGroupTest::TearDown();
  }
  // Answers for the console requesters.
  void Answer(const std::string& text) {
    // Closes the stream of the previous answers, so only the latest one is left for TearDown.
    if (input_) std::fclose(input_);
    input_ = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), input_);
    std::rewind(input_);
    SetSystemConsoleInput(input_);
  }
  // Runs a command with its console dialogue captured.
  int32_t Dialogue(const char* command, const std::function<int()>& push, std::string* shown) {
    // Earlier buffered output has to go out before the capture starts, or it would count as part
    // of the dialogue.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const int32_t code = Call(command, push);
    std::fflush(stdout);
    *shown = testing::internal::GetCapturedStdout();
    return code;
  }
  std::FILE* input_ = nullptr;
};

TEST_F(SystemRequestersTest, ColorDialogue) {
  struct Case {
    const char* answers;
    double color;
    const char* shown_part;
  } cases[] = {
      {"#ff8000\n", 0xFF8000, "hexadecimal notation: "},
      {"ff8000\n#000010\n", 0x10, "prefixed with a '#' character."},
      {"#fff\n\n", -1, "Color must use be 6 characters"},
      {"\n", -1, ""},
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    Answer(c.answers);
    std::string shown;
    ASSERT_EQ(Dialogue("ColorRequest", [&] { VMPushString(L, "t"); return 1; }, &shown), 0);
    EXPECT_EQ(NumberAt(-1), c.color) << c.answers;
    EXPECT_NE(shown.find(c.shown_part), std::string::npos) << shown;
  }
}

TEST_F(SystemRequestersTest, ListDialogueAndChecks) {
  auto list = [&](std::vector<std::string> choices, double def) {
    // The choices and the default are copied, because the outer lambda's parameters are gone when
    // Call runs this one; the 4 is the number of arguments pushed.
    return [=, this] {
      VMPushString(L, "title");
      VMPushString(L, "Pick one");
      PushStrings(choices);
      VMPushNumber(L, def);
      return 4;
    };
  };
  // The list on the screen counts from 1 but the result from 0, so 0 and 4 are refused for three
  // choices and 3 answers 2. The default of 99 lies outside the list and is no error, and the
  // empty choice is shown as a single blank.
  Answer("0\n4\n3\n");
  std::string shown;
  ASSERT_EQ(Dialogue("ListRequest", list({"a", "", "c"}, 99), &shown), 0);
  EXPECT_EQ(NumberAt(-1), 2);
  EXPECT_EQ(shown,
            "Pick one\n(1) a\n(2)  \n(3) c\nYour choice: "
            "Invalid choice. Valid choices between 1 and 3, try again.\nYour choice: "
            "Invalid choice. Valid choices between 1 and 3, try again.\nYour choice: ");
  // An empty line cancels with -1, even though choice 0 was given as the default.
  Answer("\n");
  ASSERT_EQ(Dialogue("ListRequest", list({"a"}, 0), &shown), 0);
  EXPECT_EQ(NumberAt(-1), -1);
  EXPECT_EQ(Call("ListRequest", list({}, -1)), ERR_WRONGUSAGE);
}

TEST_F(SystemRequestersTest, SystemDialogue) {
  // Buttons count from 1, except that the last one answers 0: "Cancel" is typed as 3 and gives 0.
  // An empty line and the 9 are asked again before that.
  struct Case {
    const char* buttons;
    const char* answers;
    double choice;
  } cases[] = {
      {"Yes|No|Cancel", "1\n", 1}, {"Yes|No|Cancel", "2\n", 2}, {"Yes|No|Cancel", "\n9\n3\n", 0},
      {"OK", "", 0},               {"", "", 0},                 {"|A", "", 0},
      {"A|B", "", 0},  // the input ends: counts as a cancel
  };
  for (const Case& c : cases) {
    Answer(c.answers);
    std::string shown;
    ASSERT_EQ(Dialogue("SystemRequest", [&] {
                VMPushString(L, "t");
                VMPushString(L, "Body");
                VMPushString(L, c.buttons);
                return 3;
              }, &shown),
              0)
        << c.buttons;
    EXPECT_EQ(NumberAt(-1), c.choice) << c.buttons << " " << c.answers;
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the body comes first.
    EXPECT_EQ(shown.rfind("Body\n", 0), 0u);
  }
}

TEST_F(SystemRequestersTest, StringDialogueAndChecks) {
  auto request = [&](const char* def, double type, double max) {
    return [=, this] {
      VMPushString(L, "t");
      VMPushString(L, "Name");
      VMPushString(L, def);
      VMPushNumber(L, type);
      VMPushNumber(L, max);
      return 5;
    };
  };
  // With type 3 and a maximum of 4, "12345" is too long and "12a" is not a number. The empty line
  // is then accepted: an empty text with 1 as second result, unlike the 0 for an ended input.
  Answer("12345\n12a\n\n");
  std::string shown;
  ASSERT_EQ(Dialogue("StringRequest", request("", 3, 4), &shown), 0);
  EXPECT_EQ(StringAt(1), "");
  EXPECT_EQ(NumberAt(2), 1);
  EXPECT_EQ(shown,
            "Name: String too long, 4 characters max. Try again.\nName: "
            "Only numbers accepted, try again.\nName: ");
  Answer("hello\n");
  // The maximum of 0 does not limit the answer to nothing: all five characters come back, in place
  // of the default "x".
  ASSERT_EQ(Dialogue("StringRequest", request("x", 0, 0), &shown), 0);
  EXPECT_EQ(StringAt(1), "hello");
  Answer("");
  ASSERT_EQ(Dialogue("StringRequest", request("", 0, 0), &shown), 0);
  EXPECT_EQ(NumberAt(2), 0);  // the input ended: cancelled
  // The default text has to obey the type as well, and "abc" is not numeric. These three calls
  // need no answers because the arguments are refused before any dialogue.
  EXPECT_EQ(Call("StringRequest", request("abc", 3, 0)), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("StringRequest", request("", 0, 1025)), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("StringRequest", request("", 2, 0)), ERR_WRONGUSAGE);
}

TEST_F(SystemRequestersTest, FileAndPathDialogues) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "orvella_requester_test";
  // Creating a directory that already exists is no error, so a leftover from an aborted run does
  // no harm.
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "a.txt").string();
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // dialogues look for it.
  std::ofstream(file) << "x";
  auto file_request = [&](double mode) {
    return [=, this] {
      VMPushString(L, "Open");
      VMPushString(L, "");
      VMPushNumber(L, mode);
      return 3;
    };
  };
  std::string shown;
  Answer(dir.string() + "\n" + file + "\n");
  ASSERT_EQ(Dialogue("FileRequest", file_request(0), &shown), 0);
  EXPECT_EQ(StringAt(-1), file);
  EXPECT_NE(shown.find("is a directory, try again."), std::string::npos);
  // In mode 2 an existing file needs a confirmation. "n" leads back to the question for the name,
  // and the capital "Y" is taken as a yes.
  Answer(file + "\nn\n" + file + "\nY\n");
  ASSERT_EQ(Dialogue("FileRequest", file_request(2), &shown), 0);
  EXPECT_EQ(StringAt(-1), file);
  EXPECT_NE(shown.find("does already exist. Overwrite? (y/n) "), std::string::npos);
  Answer(file + "\n");
  // Mode 1 answers a list that ends in an empty text, so a cancel below gives just that end mark.
  // The added 65536 must not make the mode invalid.
  ASSERT_EQ(Dialogue("FileRequest", file_request(1 + 65536), &shown), 0);
  EXPECT_EQ(Items(-1, 2), (std::vector<std::string>{file, ""}));
  Answer("\n");
  ASSERT_EQ(Dialogue("FileRequest", file_request(1), &shown), 0);
  EXPECT_EQ(Items(-1, 1), (std::vector<std::string>{""}));
  EXPECT_EQ(Call("FileRequest", file_request(3)), ERR_WRONGUSAGE);

  auto path_request = [&](double mode) {
    return [=, this] {
      VMPushString(L, "Folder");
      VMPushNumber(L, mode);
      return 2;
    };
  };
  Answer(file + "\n" + dir.string() + "\n");
  ASSERT_EQ(Dialogue("PathRequest", path_request(0), &shown), 0);
  EXPECT_EQ(StringAt(-1), dir.string());
  EXPECT_NE(shown.find("is not a directory, try again."), std::string::npos);
  // A missing directory is asked for again, and the empty line then cancels with an empty path.
  Answer((dir / "missing").string() + "\n\n");
  ASSERT_EQ(Dialogue("PathRequest", path_request(0), &shown), 0);
  EXPECT_EQ(StringAt(-1), "");
  EXPECT_NE(shown.find("does not exist, try again."), std::string::npos);
  EXPECT_EQ(Call("PathRequest", path_request(1)), ERR_WRONGUSAGE);
  std::filesystem::remove_all(dir);
}

TEST_F(SystemRequestersTest, FontDialogueAndStyleNames) {
  // "big" is refused as a size, and only the size is asked again; the name stays.
  Answer("Sans\nbig\n12\n");
  std::string shown;
  ASSERT_EQ(Dialogue("FontRequest", [&] { VMPushString(L, "Font"); return 1; }, &shown), 0);
  auto field = [&](const char* key) { return Field(1, key); };
  EXPECT_EQ(field("name"), "Sans");
  EXPECT_EQ(field("size"), "12");
  EXPECT_EQ(field("weight"), "80");
  EXPECT_NE(shown.find("Error. Invalid size specified."), std::string::npos);

  FontRequestRecord record{};
  std::snprintf(record.family, sizeof record.family, "Serif");
  record.weight = 180;
  record.slant = 100;
  // Weight 180 appends the whole run of semibold spellings and slant 100 adds "Italic". Weight 80
  // with slant 0 adds nothing; 80 is also the weight that the dialogue above answers.
  EXPECT_EQ(FontDisplayName(record), "Serif Semibold Semi-bold Semi Demibold Demi-bold Demi Italic");
  record.weight = 80;
  record.slant = 0;
  EXPECT_EQ(FontDisplayName(record), "Serif");
}

TEST_F(SystemRequestersTest, ClipboardWithoutADesktop) {
  // The kind of data is checked before the clipboard is opened, so 3 gives wrong usage even
  // without a desktop.
  EXPECT_EQ(Call("SetClipboard", [&] { VMPushNumber(L, 3); VMPushString(L, "x"); return 2; }), ERR_WRONGUSAGE);
  EXPECT_EQ(Call("SetClipboard", [&] { VMPushNumber(L, 1); VMPushString(L, "x"); return 2; }), ERR_CLIPOPEN);
  EXPECT_EQ(Call("GetClipboard"), ERR_CLIPOPEN);
  EXPECT_EQ(Call("PeekClipboard"), ERR_CLIPOPEN);
  EXPECT_EQ(Call("ClearClipboard"), ERR_CLIPOPEN);
}

// Plugins as the plugin service reports them.
PluginFileTypeInfo g_types[] = {{0, "JPEG", "jpg|jpeg", nullptr, 0x4A504547u, 3}};
// Both descriptions are locals, so a visitor must copy what it wants to keep beyond this function.
// The second sets only a path, so it can be found by its file name alone.
void TwoPlugins(void (*visit)(const PluginDescription&, void*), void* data) {
  PluginDescription jpeg{};
  jpeg.version = 2;
  jpeg.revision = 3;
  jpeg.capabilities = 4;
  jpeg.name = "JPEG loader";
  jpeg.modulename = "jpeg";
  jpeg.path = "/usr/lib/orvella/Jpeg.ovp";
  jpeg.filetypes = g_types;
  jpeg.filetype_count = 1;
  jpeg.loaded = true;
  visit(jpeg, data);
  PluginDescription lazy{};
  lazy.path = "/usr/lib/orvella/_lazy.ovp";
  lazy.loaded = false;
  visit(lazy, data);
}

TEST_F(SystemRequestersTest, PluginsThroughThePluginService) {
  // Answers both results as one text, "found,loaded": "1,0" is a plugin that is there but not
  // loaded.
  auto have = [&](const char* name, double version, double revision) {
    EXPECT_EQ(Call("HavePlugin", [&] {
                VMPushString(L, name);
                VMPushNumber(L, version);
                VMPushNumber(L, revision);
                return 3;
              }),
              0);
    return std::to_string(static_cast<int>(NumberAt(1))) + "," + std::to_string(static_cast<int>(NumberAt(2)));
  };
  EXPECT_EQ(have("jpeg", 0, 0), "0,0");  // no plugin service: nothing is there
  EXPECT_EQ(Call("LoadPlugin", [&] { VMPushString(L, "jpeg"); return 1; }), ERR_FINDPLUGIN);

  SystemServices s{};
  s.each_plugin = TwoPlugins;
  InstallSystemServices(s);
  EXPECT_EQ(have("jpeg", 2, 3), "1,1");
  // Case and the file suffix do not matter for the name. The revision counts only when the
  // versions are equal: 2.3 satisfies a wish for 1.9 but not one for 2.4.
  EXPECT_EQ(have("JPEG.ovp", 1, 9), "1,1");
  EXPECT_EQ(have("jpeg", 2, 4), "0,0");
  EXPECT_EQ(have("jpeg", 3, 0), "0,0");
  EXPECT_EQ(have("_lazy", 0, 0), "1,0");
  EXPECT_EQ(have("other", 0, 0), "0,0");
  ASSERT_EQ(Call("GetPlugins"), 0);
  // Plugins and their file types both count from 0. The null text in g_types has to arrive as an
  // empty string.
  VMRawGetI(L, 1, 0);
  VMPushString(L, "filetypes");
  VMRawGet(L, -2);
  VMRawGetI(L, -1, 0);
  VMPushString(L, "mimetype");
  VMRawGet(L, -2);
  EXPECT_EQ(StringAt(-1), "");
  VMRawGetI(L, 1, 1);
  EXPECT_EQ(VMGetType(L, -1), VT_NIL);  // registered-only plugins are left out
  EXPECT_EQ(Call("LoadPlugin", [&] {
              VMPushString(L, "jpeg");
              VMNewTable(L);
              VMPushString(L, "bad");
              VMNewTable(L);
              VMRawSet(L, -3);
              return 2;
            }),
            ERR_WRONGUSAGE);
}

TEST_F(SystemRequestersTest, ObjectDataAcrossObjects) {
  // The data needs existing objects to hang on. Only 1 and 2 are started, so setting data on 5
  // fails with ERR_FINDARRAY.
  for (int id : {1, 2}) ASSERT_EQ(Call("StartTimer", [&] { VMPushNumber(L, id); return 1; }), 0);
  auto set = [&](int id, const char* key, double value) {
    return Call("SetObjectData", [&] {
      VMPushNumber(L, 53);
      VMPushNumber(L, id);
      VMPushString(L, key);
      VMPushNumber(L, value);
      return 4;
    });
  };
  auto get = [&](int id, const char* key) -> double {
    const int32_t code = Call("GetObjectData", [&] {
      VMPushNumber(L, 53);
      VMPushNumber(L, id);
      VMPushString(L, key);
      return 3;
    });
    // An error comes back as the negative code, so one comparison covers value and failure; this
    // works because the values stored here are positive.
    return code ? -code : NumberAt(-1);
  };
  ASSERT_EQ(set(1, "a", 1), 0);
  ASSERT_EQ(set(1, "b", 2), 0);
  // The capital key is the same entry as "a", as the copy and the lookups below show.
  ASSERT_EQ(set(2, "A", 10), 0);
  EXPECT_EQ(set(1, "", 2), ERR_WRONGUSAGE);
  EXPECT_EQ(set(5, "a", 2), ERR_FINDARRAY);
  ASSERT_EQ(Call("CopyObjectData", [&] {
              VMPushNumber(L, 53);
              VMPushNumber(L, 1);
              VMPushNumber(L, 53);
              VMPushNumber(L, 2);
              VMPushNumber(L, 0);
              return 5;
            }),
            0);
  EXPECT_EQ(get(2, "a"), 10);  // kept without the overwrite flag
  EXPECT_EQ(get(2, "b"), 2);   // added
  // Leaving the fifth argument out means overwriting: the 10 of object 2 becomes the 1 of object
  // 1.
  ASSERT_EQ(Call("CopyObjectData", [&] {
              VMPushNumber(L, 53);
              VMPushNumber(L, 1);
              VMPushNumber(L, 53);
              VMPushNumber(L, 2);
              return 4;
            }),
            0);
  EXPECT_EQ(get(2, "a"), 1);
  EXPECT_EQ(Call("ClearObjectData", [&] { VMPushNumber(L, 53); VMPushNumber(L, 2); VMPushString(L, "zz"); return 3; }),
            ERR_FINDOBJECTDATA);
  ASSERT_EQ(Call("ClearObjectData", [&] { VMPushNumber(L, 53); VMPushNumber(L, 2); VMPushString(L, "B"); return 3; }), 0);
  EXPECT_EQ(get(2, "b"), -ERR_FINDOBJECTDATA);
  // Without a key, all data of the object is cleared.
  ASSERT_EQ(Call("ClearObjectData", [&] { VMPushNumber(L, 53); VMPushNumber(L, 1); return 2; }), 0);
  EXPECT_EQ(get(1, "a"), -ERR_FINDOBJECTDATA);
  EXPECT_EQ(Call("GetObjectData", [&] { VMPushNumber(L, 22); VMPushNumber(L, 1); VMPushString(L, "a"); return 3; }),
            ERR_NOLAYERS);
  // Object 2 is still there after its data was changed and partly removed. The same id under
  // another type answers 0 and is no error.
  ASSERT_EQ(Call("HaveObject", [&] { VMPushNumber(L, 53); VMPushNumber(L, 2); return 2; }), 0);
  EXPECT_EQ(NumberAt(-1), 1);
  ASSERT_EQ(Call("HaveObject", [&] { VMPushNumber(L, 39); VMPushNumber(L, 2); return 2; }), 0);
  EXPECT_EQ(NumberAt(-1), 0);
}

}  // namespace
}  // namespace ov::test
