// Downloads and picture saves of the real player into files that cannot
// simply be replaced: files with a second name or a long name on a full
// disk, files of another owner with the player run as nobody, two players on
// one new name, a small temporary folder, the player's own standard output.
// Each run compiles its script with ovc and runs the orvella program beside
// test servers of this process. Root only: the tests mount small file
// systems and switch users. The player shows no window, but starts on the
// binary's X server.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "netfixture/net_servers.h"
#include "netfixture/scripted_server.h"

#ifndef ORVELLA_PLAYER_PATH
#define ORVELLA_PLAYER_PATH ""
#define ORVELLA_OVC_PATH ""
#define ORVELLA_PIXELS_PLUGIN ""
#endif

namespace ov {
namespace {

namespace fs = std::filesystem;
using testnet::PatternBytes;

const std::string kPrevious = "PREVIOUS CONTENT";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Bytes told briefly: their text, or their count and whether they are the
// start of the bodies the test servers send.
std::string Told(const std::string& bytes) {
  if (bytes.size() <= 64 && std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= ' ' && c <= '~'; })) {
    return bytes;
  }
  return std::to_string(bytes.size()) + " bytes" + (bytes == PatternBytes(bytes.size(), 3) ? " of the body" : "");
}

// What a file holds, told briefly.
std::string Held(const fs::path& path) { return Told(ReadAll(path)); }

void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : " ") + (name.size() > 40 ? "(long)" : name);
  return list;
}

// A download into a file: prints the error code, and the size on success.
std::string DownloadScript(const std::string& url, const std::string& file, int network_timeout = 10000) {
  return "ExitOnError(False)\nSetNetworkTimeout(" + std::to_string(network_timeout) + ")\n"
         "local body, size = DownloadFile(\"" + url + "\", {file = \"" + file + "\"})\n"
         "local code = GetLastError()\n"
         "if code == 0 then DebugPrint(code, size) else DebugPrint(code) end\n";
}

struct Options {
  bool as_nobody = false;
  std::vector<std::string> player_options = {};  // before the applet
};

class WrittenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (*ORVELLA_PLAYER_PATH == '\0') GTEST_SKIP() << "the player is not built in this tree";
    if (geteuid() != 0) GTEST_SKIP() << "mounts file systems and runs the player as nobody: root only";
    char name[] = "/tmp/written_files.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    chmod(name, 0755);
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    nobody_uid_ = nobody->pw_uid;
    nobody_gid_ = nobody->pw_gid;
  }
  void TearDown() override {
    for (auto at = mounts_.rbegin(); at != mounts_.rend(); ++at) umount2(at->c_str(), MNT_DETACH);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A folder of the work folder holding a file system of `size` (as mount
  // takes it).
  fs::path SmallFileSystem(const std::string& name, const std::string& size = "1M") {
    const fs::path at = dir_ / name;
    fs::create_directory(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0) {
      mounts_.push_back(at);
    } else {
      ADD_FAILURE() << "cannot mount a file system on " << at;
    }
    return at;
  }
  // Fills the file system of `folder` with the file "fill" up to `room`
  // free bytes.
  void FillUpTo(const fs::path& folder, off_t room) {
    const int fd = open((folder / "fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    static const char kBlock[65536] = {};
    off_t size = 0;
    for (ssize_t n; (n = write(fd, kBlock, sizeof kBlock)) > 0;) size += n;
    EXPECT_EQ(ftruncate(fd, size - room), 0);
    close(fd);
  }
  // A folder of the work folder with the mode, root's.
  fs::path Folder(const std::string& name, mode_t mode) {
    const fs::path at = dir_ / name;
    fs::create_directories(at);
    chmod(at.c_str(), mode);
    return at;
  }

  // Compiles `source` into NAME.ova.
  void Compile(const std::string& name, const std::string& source) {
    WriteAll(dir_ / (name + ".ovs"), source);
    const std::string compile =
        "cd '" + dir_.string() + "' && '" + ORVELLA_OVC_PATH + "' -o " + name + ".ova " + name + ".ovs";
    EXPECT_EQ(std::system(compile.c_str()), 0) << "the script does not compile:\n" << source;
  }
  // Starts the player on NAME.ova, its standard output going to NAME.out.
  pid_t Start(const std::string& name, const Options& options = {}) {
    std::vector<std::string> args{ORVELLA_PLAYER_PATH, "-QUIET", "-DEBUGDEVICE", "x"};
    args.insert(args.end(), options.player_options.begin(), options.player_options.end());
    args.push_back(name + ".ova");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string output = (dir_ / (name + ".out")).string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      close(out);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      if (options.as_nobody && (setgroups(0, nullptr) != 0 || setgid(nobody_gid_) != 0 || setuid(nobody_uid_) != 0)) {
        _exit(126);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // Waits for the player of NAME and answers what it printed.
  std::string Finish(pid_t pid, const std::string& name) {
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player ended with " << status;
    return ReadAll(dir_ / (name + ".out"));
  }
  std::string Run(const std::string& source, const Options& options = {}) {
    Compile("run", source);
    return Finish(Start("run", options), "run");
  }

  std::string Http(const std::string& path) { return "http://127.0.0.1:" + std::to_string(http_.port()) + path; }
  std::string Ftp(const std::string& path) { return "ftp://127.0.0.1:" + std::to_string(ftp_.port()) + path; }

  fs::path dir_;
  std::vector<fs::path> mounts_;
  uid_t nobody_uid_ = 0;
  gid_t nobody_gid_ = 0;
  testnet::LineServer http_;
  testnet::ScriptedFtpServer ftp_;
};

// A complete body written in place on a file system of 1 MiB: where it
// fits, counting the room the file already holds, every name of the file
// gets it; where it does not, the download fails with the write error and
// every name keeps what it held. Nothing is left beside the file or in the
// temporary folder.
TEST_F(WrittenFiles, AFileWrittenInPlaceOnASmallDiskChangesWholeOrNotAtAll) {
  const std::string long_name = std::string(250, 'n') + ".txt";
  struct Case {
    const char* what;
    std::string url;
    std::string name;        // in the small file system
    bool second_name;        // "hard.txt" linked to it
    bool as_nobody;          // in a folder that takes no new files
    size_t old_size;         // what the file held; 0: kPrevious
    const char* temporary;   // the size of the temporary folder's file system; null: roomy
    std::string printed;
  } cases[] = {
      {"a second name", Http("/cut/5242880/5242880"), "data.txt", true, false, 0, nullptr, "1005\n"},
      {"a 254-byte name", Http("/cut/5242880/5242880"), long_name, false, false, 0, nullptr, "1005\n"},
      {"a second name over FTP with a correct size", Ftp("/announce/5242880/send/5242880"), "data.txt", true, false,
       0, nullptr, "1005\n"},
      // The body fits beside the file, but not a second time in it: it
      // moves to the temporary folder to make room.
      {"a body that fits once", Http("/cut/700000/700000"), "data.txt", true, false, 0, nullptr, "0 700000\n"},
      {"a body that fits once, the temporary folder too small for it", Http("/cut/700000/700000"), "data.txt", true,
       false, 0, "512k", "1005\n"},
      // The body waits in the temporary folder, which has room for it.
      {"a folder that takes no new files", Http("/cut/5242880/5242880"), "data.txt", false, true, 0, nullptr,
       "1005\n"},
      // The body does not fit beside the file, but in the room the file
      // holds with the free room.
      {"a body that fits the file's room with the free room", Http("/cut/900000/900000"), "data.txt", true, false,
       600000, nullptr, "0 900000\n"},
      {"a body that fits the file's room with the free room, the temporary folder too small for it",
       Http("/cut/900000/900000"), "data.txt", true, false, 600000, "512k", "1005\n"},
      {"a body that fits neither", Http("/cut/1100000/1100000"), "data.txt", true, false, 600000, nullptr, "1005\n"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path full = SmallFileSystem("full" + std::to_string(run));
    const std::string tmp = "tmp" + std::to_string(run++);
    const fs::path temporary = c.temporary != nullptr ? SmallFileSystem(tmp, c.temporary) : Folder(tmp, 01777);
    chmod(temporary.c_str(), 01777);
    const std::string old = c.old_size == 0 ? kPrevious : std::string(c.old_size, 'p');
    WriteAll(full / c.name, old);
    chmod((full / c.name).c_str(), 0666);
    if (c.second_name) fs::create_hard_link(full / c.name, full / "hard.txt");
    const std::string before = Names(full);
    EXPECT_EQ(Run(DownloadScript(c.url, (full / c.name).string()),
                  {.as_nobody = c.as_nobody, .player_options = {"-TEMPDIR", temporary.string()}}),
              c.printed);
    const bool failed = c.printed == "1005\n";
    const std::string expected = failed ? old : PatternBytes(std::stoul(c.printed.substr(2)), 3);
    for (const std::string& name : {c.name, c.second_name ? std::string("hard.txt") : c.name}) {
      const std::string held = ReadAll(full / name);
      EXPECT_TRUE(held == expected) << name.substr(0, 40) << " holds " << Told(held) << ", not " << Told(expected);
    }
    EXPECT_EQ(Names(full), before);
    EXPECT_EQ(Names(temporary), "");
  }
}

// Player A downloads into a new file with a long name, its body breaking
// off after 2.5 MiB; player B, started while A waits for the rest,
// completes a download into the same name before the break. A fails and
// leaves B's file alone. The break comes when B is done, not at a time: a
// busy machine may take seconds to start B.
TEST_F(WrittenFiles, AFailedDownloadLeavesTheFileAnotherCompleted) {
  const std::string name = std::string(246, 'l') + ".txt";
  std::atomic<bool> sent{false}, break_off{false};
  testnet::ScriptedServer a_server([&](testnet::PeerConnection& peer) {
    std::string line;
    while (peer.ReadLine(&line) && !line.empty()) {
    }
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\n\r\n" + PatternBytes(2621440, 3));
    sent = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (!break_off && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // A waits for the rest of its body far longer than B can take.
  Compile("a", DownloadScript("http://127.0.0.1:" + std::to_string(a_server.port()) + "/a", name, 300000));
  Compile("b", DownloadScript(Http("/cut/10/10"), name));
  const pid_t a = Start("a");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!sent && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(sent) << "A never asked for its body";
  const pid_t b = Start("b");
  EXPECT_EQ(Finish(b, "b"), "0 10\n");
  int status = 0;
  EXPECT_EQ(waitpid(a, &status, WNOHANG), 0) << "A ended before B completed";
  break_off = true;
  EXPECT_EQ(Finish(a, "a"), "1423\n");
  EXPECT_EQ(Held(dir_ / name), "10 bytes of the body");
  EXPECT_EQ(Names(dir_), "a.out a.ova a.ovs b.out b.ova b.ovs (long)");
}

// The player run as nobody writes files of root that anyone may write, in a
// folder that anyone may write, with and without the sticky bit: the file
// gets the new contents and stays root's, with its mode; downloads and
// picture saves (inbuilt and through a saver plugin) alike.
TEST_F(WrittenFiles, AFileOfAnotherOwnerIsWrittenInPlaceAndKeepsItsOwner) {
  ASSERT_NE(*ORVELLA_PIXELS_PLUGIN, '\0');
  fs::copy_file(ORVELLA_PIXELS_PLUGIN, dir_ / "ovt_pixels.ovp");
  const std::string save = "ExitOnError(False)\nLoadPlugin(\"./ovt_pixels\")\nCreateBrush(1, 5, 4, $00FF00)\n";
  for (const mode_t mode : {01777, 0777}) {
    SCOPED_TRACE(mode == 01777 ? "sticky folder" : "folder without the sticky bit");
    const fs::path folder = Folder(mode == 01777 ? "st" : "open", mode);
    const std::string in = folder.filename().string() + "/";
    for (const char* name : {"data.txt", "pic.bmp", "pic.ovt"}) {
      WriteAll(folder / name, kPrevious);
      chmod((folder / name).c_str(), 0666);
    }
    EXPECT_EQ(Run(DownloadScript(Http("/cut/20/20"), in + "data.txt"), {.as_nobody = true}), "0 20\n");
    EXPECT_EQ(Held(folder / "data.txt"), "20 bytes of the body");
    EXPECT_EQ(Run(save + "SaveBrush(1, \"" + in + "pic.bmp\")\nDebugPrint(GetLastError())\n"
                         "LoadBrush(2, \"" + in + "pic.bmp\")\nDebugPrint(GetAttribute(#BRUSH, 2, #ATTRWIDTH))\n"
                         "SaveBrush(1, \"" + in + "pic.ovt\", 0, 9001)\nDebugPrint(GetLastError())\n",
                  {.as_nobody = true}),
              "0\n5\n0\n");
    // The saver plugin writes the name it was handed: a temporary file with
    // the target's extension.
    const std::string handed = ReadAll(folder / "pic.ovt");
    EXPECT_TRUE(handed.ends_with(".ovt") && handed.find("/.~") != std::string::npos) << handed;
    for (const char* name : {"data.txt", "pic.bmp", "pic.ovt"}) {
      struct stat st {};
      ASSERT_EQ(stat((folder / name).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u) << name;
      EXPECT_EQ(st.st_mode & 07777, 0666u) << name;
    }
    EXPECT_EQ(Names(folder), "data.txt pic.bmp pic.ovt");
  }
  // One it may not write is refused before anything is sent (nothing
  // listens on the port of a closed server).
  const fs::path folder = dir_ / "st";
  WriteAll(folder / "mine.txt", kPrevious);
  chmod((folder / "mine.txt").c_str(), 0644);
  const int closed = testnet::FreePort();
  EXPECT_EQ(Run(DownloadScript("http://127.0.0.1:" + std::to_string(closed) + "/x", "st/mine.txt"),
                {.as_nobody = true}),
            "1052\n");
  EXPECT_EQ(Held(folder / "mine.txt"), kPrevious);
}

// Pictures saved over files with a second name on a disk with room for them
// once, not twice: both names get the picture and nothing is left beside
// them or in the temporary folder. The inbuilt writer holds the picture in
// memory; a saver plugin's file moves to the temporary folder to make room.
TEST_F(WrittenFiles, APictureThatFitsTheDiskOnceIsSavedInPlace) {
  ASSERT_NE(*ORVELLA_PIXELS_PLUGIN, '\0');
  fs::copy_file(ORVELLA_PIXELS_PLUGIN, dir_ / "ovt_pixels.ovp");
  const fs::path full = SmallFileSystem("full");
  const fs::path temporary = Folder("tmp", 01777);
  const Options options{.player_options = {"-TEMPDIR", temporary.string()}};
  const std::string save = "ExitOnError(False)\nLoadPlugin(\"./ovt_pixels\")\nCreateBrush(1, 480, 480, $00FF00)\n";

  // 691,254 bytes in a file system of 1 MiB.
  WriteAll(full / "pic.bmp", kPrevious);
  fs::create_hard_link(full / "pic.bmp", full / "hard.bmp");
  EXPECT_EQ(Run(save + "SaveBrush(1, \"full/pic.bmp\")\nDebugPrint(GetLastError())\n"
                       "LoadBrush(2, \"full/hard.bmp\")\nDebugPrint(GetAttribute(#BRUSH, 2, #ATTRWIDTH))\n",
                options),
            "0\n480\n");
  EXPECT_EQ(fs::file_size(full / "hard.bmp"), 691254u);

  // The plugin's few bytes in the last free block.
  WriteAll(full / "pic.ovt", "");
  fs::create_hard_link(full / "pic.ovt", full / "hard.ovt");
  FillUpTo(full, 4096);
  EXPECT_EQ(Run(save + "SaveBrush(1, \"full/pic.ovt\", 0, 9001)\nDebugPrint(GetLastError())\n", options), "0\n");
  const std::string handed = ReadAll(full / "hard.ovt");
  EXPECT_TRUE(handed.ends_with(".ovt") && handed.find("/.~") != std::string::npos) << handed;
  EXPECT_EQ(Names(full), "fill hard.bmp hard.ovt pic.bmp pic.ovt");
  EXPECT_EQ(Names(temporary), "");
}

// With the temporary folder on a file system of 1 MiB, 5 MiB go into a
// file with a second name and into one with a long name: the body waits
// beside the file. Only in a folder that takes no new files does it wait in
// the temporary folder, where it does not fit: the file is kept.
TEST_F(WrittenFiles, TheBodyWaitsBesideTheFileNotInTheTemporaryFolder) {
  const fs::path temporary = SmallFileSystem("tmp");
  chmod(temporary.c_str(), 01777);
  const Options small_temporary{.player_options = {"-TEMPDIR", temporary.string()}};

  WriteAll(dir_ / "data.txt", kPrevious);
  fs::create_hard_link(dir_ / "data.txt", dir_ / "hard.txt");
  EXPECT_EQ(Run(DownloadScript(Http("/cut/5242880/5242880"), "data.txt"), small_temporary), "0 5242880\n");
  EXPECT_EQ(Held(dir_ / "hard.txt"), "5242880 bytes of the body");
  EXPECT_EQ(fs::hard_link_count(dir_ / "data.txt"), 2u);

  const std::string long_name = std::string(250, 'n') + ".txt";
  WriteAll(dir_ / long_name, kPrevious);
  EXPECT_EQ(Run(DownloadScript(Http("/cut/5242880/5242880"), long_name), small_temporary), "0 5242880\n");
  EXPECT_EQ(Held(dir_ / long_name), "5242880 bytes of the body");

  const fs::path closed = Folder("closed", 0755);
  WriteAll(closed / "data.txt", kPrevious);
  chmod((closed / "data.txt").c_str(), 0666);
  EXPECT_EQ(Run(DownloadScript(Http("/cut/5242880/5242880"), "closed/data.txt"),
                {.as_nobody = true, .player_options = small_temporary.player_options}),
            "1005\n");
  EXPECT_EQ(Held(closed / "data.txt"), kPrevious);
  EXPECT_EQ(Names(temporary), "");
  EXPECT_EQ(Names(dir_), "closed data.txt hard.txt (long) run.out run.ova run.ovs tmp");
}

// The player's standard output sent to a file, named as the destination:
// the body goes between what the script printed before and after it.
TEST_F(WrittenFiles, TheOwnStandardOutputIsWrittenAtItsPlace) {
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Run("ExitOnError(False)\nDebugPrint(\"before\")\n"
                  "DownloadFile(\"" + Http("/cut/20/20") + "\", {file = \"" + name + "\"})\n"
                  "DebugPrint(\"after\", GetLastError())\n"),
              "before\n" + PatternBytes(20, 3) + "after 0\n");
  }
  // Devices and FIFOs are written as they are.
  EXPECT_EQ(Run(DownloadScript(Http("/cut/20/20"), "/dev/null")), "0 20\n");
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
  std::string read;
  std::thread reader([&] { read = ReadAll(dir_ / "fifo"); });
  EXPECT_EQ(Run(DownloadScript(Http("/cut/20/20"), "fifo")), "0 20\n");
  // A reader still waiting for a writer is let go.
  const int writer = open((dir_ / "fifo").c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  reader.join();
  EXPECT_EQ(read, PatternBytes(20, 3));
}

}  // namespace
}  // namespace ov
