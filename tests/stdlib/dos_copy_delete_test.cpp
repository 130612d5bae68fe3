// Copying and deleting files and trees: callbacks, patterns, protection,
// self-copies and symbolic links that point out of the tree.
#include "dos_test_support.h"

namespace ov::test {
namespace {

namespace fs = std::filesystem;

// What the callbacks saw, and what they answer.
std::vector<std::string> g_seen;
// The tests answer 2 to go on, 1 to abort and 0 to decline an overwrite.
double g_answer = 2;

// Turns the table passed at index 1 into one line of text: the action number, then the fields that
// are present, in the fixed order of the key list. Tests can so compare a whole run of calls as a
// list of strings.
int32_t RecordingCallback(VMState* L) {
  VMPushString(L, "action");
  VMRawGet(L, 1);
  std::string line = std::to_string(static_cast<int>(VMToNumber(L, -1)));
  // The raw get put the value in place of the key, so a single pop restores the stack.
  VMPop(L, 1);
  for (const char* key : {"source", "destination", "file", "copied", "filesize", "userdata"}) {
    VMPushString(L, key);
    VMRawGet(L, 1);
    // Absent fields are left out of the line, which is why a deletion shows no source.
    if (VMGetType(L, -1) != VT_NIL) {
      const char* text = VMToString(L, -1);
      // Only the last path component is kept, so the lines do not depend on the scratch directory.
      // Numbers hold no slash and pass through whole.
      line += std::string(" ") + key + "=" + (text != nullptr ? fs::path(text).filename().string() : "?");
    }
    VMPop(L, 1);
  }
  g_seen.push_back(line);
  VMPushNumber(L, g_answer);
  return 1;
}

Pusher Callback() {
  return [](VMState* s) { VMPushCFunction(s, RecordingCallback); };
}

class DosCopyDelete : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    // These globals outlive a test, so leftovers would show up in the next one.
    g_seen.clear();
    g_answer = 2;
  }
};

TEST_F(DosCopyDelete, CopyKeepsDatesAndProtection) {
  WriteFile(Path("a.txt"), "contents");
  chmod(Path("a.txt").c_str(), 0640);
  // A fixed date in the past: a copy that merely got the current time would fail the check below.
  const int64_t times[2] = {1299305049, 1299305049};
  ASSERT_EQ(OSSetFileDate(Path("a.txt").c_str(), times), 1);
  // The third argument names the copy. The folder "out" does not exist yet and is made on the way.
  ASSERT_EQ(Call("CopyFile", {Path("a.txt"), Path("out"), std::string("b.txt")}), 0);
  EXPECT_EQ(ReadWhole(Path("out/b.txt")), "contents");
  struct stat status {};
  ASSERT_EQ(stat(Path("out/b.txt").c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(status.st_mtime, 1299305049);
}

TEST_F(DosCopyDelete, CopyOntoItselfLeavesTheSource) {
  fs::create_directory(Path("d"));
  WriteFile(Path("d/a.txt"), "precious");
  fs::create_directory_symlink(Path("d"), Path("alias"));
  // Four spellings of the same file, through the folder, through a link to it, with an explicit
  // name and with the link on the source side. Comparing path texts would miss some of them, and
  // opening the destination for writing would empty the source.
  const std::vector<std::vector<Arg>> attempts = {
      {Path("d/a.txt"), Path("d")},
      {Path("d/a.txt"), Path("alias")},
      {Path("d/a.txt"), Path("d"), std::string("a.txt")},
      {Path("alias/a.txt"), Path("d/")},
  };
  for (const auto& args : attempts) {
    EXPECT_EQ(Call("CopyFile", args), ERR_WRONGUSAGE);
    EXPECT_EQ(ReadWhole(Path("d/a.txt")), "precious");
  }
  // A tree copied into itself is refused too.
  EXPECT_EQ(Call("CopyFile", {Path("d"), Path("d/inner")}), ERR_WRONGUSAGE);
  // A nested "inner" would show that the copy had walked into its own output.
  EXPECT_FALSE(fs::exists(Path("d/inner/inner")));
}

TEST_F(DosCopyDelete, TreeCopyKeepsLinksAsLinks) {
  fs::create_directories(Path("outside"));
  WriteFile(Path("outside/secret"), "secret");
  fs::create_directories(Path("tree/sub"));
  WriteFile(Path("tree/one.txt"), "1");
  WriteFile(Path("tree/sub/two.txt"), "22");
  // Both links lead out of the tree, one to a file and one to a directory, so following either
  // would reach the outside folder.
  fs::create_symlink(Path("outside/secret"), Path("tree/link"));
  fs::create_directory_symlink(Path("outside"), Path("tree/dirlink"));
  ASSERT_EQ(Call("CopyFile", {Path("tree"), Path("copy")}), 0);
  EXPECT_EQ(ReadWhole(Path("copy/one.txt")), "1");
  EXPECT_EQ(ReadWhole(Path("copy/sub/two.txt")), "22");
  EXPECT_TRUE(fs::is_symlink(Path("copy/link")));
  // The link's target is kept word for word, so the copy still points at the outside file.
  EXPECT_EQ(fs::read_symlink(Path("copy/link")), Path("outside/secret"));
  EXPECT_TRUE(fs::is_symlink(Path("copy/dirlink")));

  // Deleting the tree removes the links, never what they point to.
  ASSERT_EQ(Call("DeleteFile", {Path("tree")}), 0);
  EXPECT_FALSE(fs::exists(Path("tree")));
  EXPECT_EQ(ReadWhole(Path("outside/secret")), "secret");
  // A link named itself goes, its target stays.
  ASSERT_EQ(Call("DeleteFile", {Path("copy/dirlink")}), 0);
  EXPECT_FALSE(fs::is_symlink(Path("copy/dirlink")));
  EXPECT_TRUE(fs::exists(Path("outside/secret")));
}

// A link at the destination stays; the file it names gets the copy.
TEST_F(DosCopyDelete, DestinationLinkIsKeptAndTheFileItNamesReplaced) {
  WriteFile(Path("named"), "old");
  WriteFile(Path("a.txt"), "new");
  fs::create_directory(Path("out"));
  fs::create_symlink(Path("named"), Path("out/a.txt"));
  // Without a callback nobody is asked, and the existing file is overwritten.
  ASSERT_EQ(Call("CopyFile", {Path("a.txt"), Path("out")}), 0);
  EXPECT_EQ(ReadWhole(Path("named")), "new");
  EXPECT_TRUE(fs::is_symlink(Path("out/a.txt")));
  EXPECT_EQ(fs::read_symlink(Path("out/a.txt")), Path("named"));
}

TEST_F(DosCopyDelete, DeleteForms) {
  // A missing file counts as success, while an empty name is a usage error.
  EXPECT_EQ(Call("DeleteFile", {Path("missing")}), 0);
  EXPECT_EQ(Call("DeleteFile", {std::string("")}), ERR_WRONGUSAGE);
  fs::create_directories(Path("dir/sub"));
  WriteFile(Path("dir/a.txt"), "a");
  WriteFile(Path("dir/sub/b.txt"), "b");
  // With the trailing slash the directory is emptied but stays; without it, as below, the
  // directory goes too.
  ASSERT_EQ(Call("DeleteFile", {Path("dir/")}), 0);
  EXPECT_TRUE(fs::is_directory(Path("dir")));
  EXPECT_TRUE(fs::is_empty(Path("dir")));
  ASSERT_EQ(Call("DeleteFile", {Path("dir")}), 0);
  EXPECT_FALSE(fs::exists(Path("dir")));
  WriteFile(Path("f"), "f");
  // A pattern needs a directory. The two Nil values skip the callback and its user data, and the
  // refused call leaves the file for the next deletion.
  EXPECT_EQ(Call("DeleteFile", {Path("f"), Nil{}, Nil{}, std::string("*")}), ERR_NODIRPATTERN);
  ASSERT_EQ(Call("DeleteFile", {Path("f")}), 0);
  EXPECT_FALSE(fs::exists(Path("f")));
}

TEST_F(DosCopyDelete, PatternsSelectFilesAndDirectories) {
  fs::create_directories(Path("src/keep"));
  fs::create_directories(Path("src/x.txt.d"));
  WriteFile(Path("src/a.txt"), "a");
  WriteFile(Path("src/b.jpg"), "b");
  WriteFile(Path("src/keep/c.txt"), "c");
  // The three Nil values skip the new name, the callback and the user data to reach the pattern.
  ASSERT_EQ(Call("CopyFile", {Path("src/"), Path("dst"), Nil{}, Nil{}, Nil{}, std::string("*.txt")}), 0);
  EXPECT_TRUE(fs::exists(Path("dst/a.txt")));
  EXPECT_FALSE(fs::exists(Path("dst/b.jpg")));
  EXPECT_FALSE(fs::exists(Path("dst/keep")));  // the directory name must match too
  // The final 0 stops the pattern from being applied to directory names, so "keep" is entered
  // although it does not match, and c.txt inside it is copied.
  ASSERT_EQ(Call("CopyFile", {Path("src"), Path("dst2"), Nil{}, Nil{}, Nil{}, std::string("*.txt"), 0.0}), 0);
  EXPECT_TRUE(fs::exists(Path("dst2/keep/c.txt")));
  EXPECT_EQ(Call("CopyFile", {Path("src/a.txt"), Path("dst3"), Nil{}, Nil{}, Nil{}, std::string("*")}),
            ERR_NODIRPATTERN);
  // A new name is accepted for a single file, not for a directory.
  EXPECT_EQ(Call("CopyFile", {Path("src"), Path("dst3"), std::string("new")}), ERR_WRONGUSAGE);

  // With the final 0 the deletion also enters "keep" and removes c.txt there, while b.jpg does not
  // match and stays.
  ASSERT_EQ(Call("DeleteFile", {Path("src"), Nil{}, Nil{}, std::string("*.txt"), 0.0}), 0);
  EXPECT_TRUE(fs::exists(Path("src/b.jpg")));
  EXPECT_FALSE(fs::exists(Path("src/a.txt")));
  EXPECT_FALSE(fs::exists(Path("src/keep/c.txt")));
}

TEST_F(DosCopyDelete, CallbacksSeeEveryStepAndCanAbort) {
  // 20000 bytes are more than one step of 16384, so the copy reports twice: at 16384 and at 20000.
  WriteFile(Path("a.txt"), std::string(20000, 'a'));
  ASSERT_EQ(Call("CopyFile", {Path("a.txt"), Path("out"), Nil{}, Callback(), std::string("u")}), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{
                        "0 source=a.txt destination=a.txt copied=16384 filesize=20000 userdata=u",
                        "0 source=a.txt destination=a.txt copied=20000 filesize=20000 userdata=u"}));
  // Overwriting asks first; 0 skips the file.
  g_seen.clear();
  g_answer = 0;
  ASSERT_EQ(Call("CopyFile", {Path("a.txt"), Path("out"), Nil{}, Callback()}), 0);
  // Action 1 is the question about the existing file. No line with action 0 follows, so nothing
  // was copied.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"1 source=a.txt destination=a.txt"}));
  // 1 during the copy aborts quietly and the partial copy goes.
  g_seen.clear();
  g_answer = 1;
  ASSERT_EQ(Call("CopyFile", {Path("a.txt"), Path("out2"), Nil{}, Callback()}), 0);
  EXPECT_FALSE(fs::exists(Path("out2/a.txt")));
  // A callback answering no number is an error.
  auto text_answer = [](VMState* s) {
    // The inner lambda captures nothing, so it converts to the plain function pointer the VM
    // takes. Its answer "go" cannot be read as a number.
    VMPushCFunction(s, [](VMState* l) {
      VMPushString(l, "go");
      return 1;
    });
  };
  EXPECT_EQ(Call("CopyFile", {Path("a.txt"), Path("out3"), Nil{}, Pusher(text_answer)}), ERR_NUMCALLBACK);
  EXPECT_FALSE(fs::exists(Path("out3/a.txt")));

  g_seen.clear();
  g_answer = 2;
  ASSERT_EQ(Call("DeleteFile", {Path("out"), Callback(), 7.0}), 0);
  // The file is reported before its folder, since a directory can be removed only once it is
  // empty.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"0 file=a.txt userdata=7", "0 file=out userdata=7"}));
  EXPECT_FALSE(fs::exists(Path("out")));
}

TEST_F(DosCopyDelete, ProtectedFilesAreSkippedWithoutCallback) {
  fs::create_directory(Path("d"));
  WriteFile(Path("d/ro.txt"), "ro");
  chmod(Path("d/ro.txt").c_str(), 0444);
  // Without write permission the file is passed over, yet the call still returns 0.
  ASSERT_EQ(Call("DeleteFile", {Path("d/ro.txt")}), 0);
  EXPECT_TRUE(fs::exists(Path("d/ro.txt")));
  ASSERT_EQ(Call("DeleteFile", {Path("d/ro.txt"), Callback()}), 0);
  // With a callback, action 1 first asks about the protection. The answer 2 agrees, and action 0
  // then reports the deletion itself.
  EXPECT_EQ(g_seen, (std::vector<std::string>{"1 file=ro.txt", "0 file=ro.txt"}));
  EXPECT_FALSE(fs::exists(Path("d/ro.txt")));

  WriteFile(Path("new.txt"), "new");
  WriteFile(Path("d/new.txt"), "old");
  chmod(Path("d/new.txt").c_str(), 0444);
  // Copying follows the same rule: the write-protected destination keeps its old contents and the
  // call reports no error.
  ASSERT_EQ(Call("CopyFile", {Path("new.txt"), Path("d")}), 0);
  EXPECT_EQ(ReadWhole(Path("d/new.txt")), "old");
}

}  // namespace
}  // namespace ov::test
