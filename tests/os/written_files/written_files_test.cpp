// Downloads, picture saves and the other commands that write a whole file,
// of the real player, into files that cannot simply be replaced: files with
// a second name or a long name on a full disk, files of another owner with
// the player run as nobody, two players on one new name, a small temporary
// folder, the player's own standard output, files with an access list, a
// FIFO whose reader stopped reading, went away or never came, append-only
// and bind-mounted files.
// Each run compiles its script with ovc and runs the orvella program beside
// test servers of this process. Root only: the tests mount small file
// systems and switch users. The player shows no window, but starts on the
// binary's X server.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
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
#ifndef ORVELLA_CDXL_PATH
#define ORVELLA_CDXL_PATH ""
#endif
#ifndef ORVELLA_WATCHER_PATH
#define ORVELLA_WATCHER_PATH ""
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

// Bytes that no packer makes smaller.
std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (char& c : bytes) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(state >> 56);
  }
  return bytes;
}

// A WAVE file of `frames` frames of silence, 16-bit mono at 8000 Hz.
std::string WaveBytes(uint32_t frames) {
  std::string bytes;
  const auto le = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(value >> (8 * i));
  };
  bytes += "RIFF";
  le(36 + frames * 2, 4);
  bytes += "WAVEfmt ";
  le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(16000, 4), le(2, 2), le(16, 2);
  bytes += "data";
  le(frames * 2, 4);
  return bytes + std::string(frames * 2, '\0');
}

// What the shell command printed.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}

struct Options {
  bool as_nobody = false;
  std::vector<std::string> player_options = {};  // before the applet
  // Standard output a pipe whose reader is gone, instead of NAME.out.
  bool output_unread = false;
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
    int unread[2] = {-1, -1};
    if (options.output_unread && pipe(unread) != 0) ADD_FAILURE() << "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = options.output_unread ? unread[1] : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (options.output_unread) close(unread[0]);
      dup2(out, 1);
      close(out);
      // As a shell starts it: the tests' own process ignores SIGPIPE.
      signal(SIGPIPE, SIG_DFL);
      if (chdir(dir_.c_str()) != 0) _exit(127);
      if (options.as_nobody && (setgroups(0, nullptr) != 0 || setgid(nobody_gid_) != 0 || setuid(nobody_uid_) != 0)) {
        _exit(126);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (options.output_unread) {
      close(unread[0]);
      close(unread[1]);
    }
    return pid;
  }
  // Waits up to `seconds` for the player to end: its status, or -1 when it
  // had to be killed.
  int WaitOrKill(pid_t pid, int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 20; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  // Waits until the player of NAME printed "ready" and its main thread then
  // sleeps between two looks for a FIFO's reader, as it does nearly all the
  // time while it waits for one (seen twice in a row); false when it does
  // not within 30 s.
  bool WaitsForAFifosReader(pid_t pid, const std::string& name) {
    const std::string call = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall";
    int asleep = 0;
    for (int i = 0; i < 600 && asleep < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::string now = ReadAll(call);  // the call's number first: clock_nanosleep or nanosleep
      const bool sleeping = now.starts_with(std::to_string(SYS_clock_nanosleep) + " ") ||
                            now.starts_with(std::to_string(SYS_nanosleep) + " ");
      asleep = ReadAll(dir_ / (name + ".out")) == "ready\n" && sleeping ? asleep + 1 : 0;
    }
    return asleep == 2;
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

  // Starts the watcher of the player's temporary files in `folder` (see
  // temporaries_watcher.cpp), which runs as nobody and prints to
  // watcher.out, and waits until it watches.
  pid_t Watch(const std::string& mode, const fs::path& folder, const fs::path& other) {
    std::vector<std::string> args{ORVELLA_WATCHER_PATH, mode, folder.string(), other.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string output = (dir_ / "watcher.out").string();
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      close(out);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 600 && !Watched().starts_with("watching\n"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(Watched().starts_with("watching\n")) << "the watcher did not start: " << Watched();
    return pid;
  }
  std::string Watched() { return ReadAll(dir_ / "watcher.out"); }
  // Waits up to `seconds` until the watcher printed `line`.
  bool WatcherSaid(const std::string& line, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      if (Watched().find(line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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

// Each command that writes a whole file, over a file with a second name on
// a file system of 1 MiB, with more than fits there: it fails with the
// write error, both names keep what the file held, and nothing is left
// beside it or in the temporary folder.
TEST_F(WrittenFiles, EveryWholeFileCommandKeepsTheFileWhenItsContentsDoNotFit) {
  WriteAll(dir_ / "big.txt", std::string(1200000, 'b'));
  WriteAll(dir_ / "random.bin", RandomBytes(1200000));
  WriteAll(dir_ / "big.wav", WaveBytes(600000));
  // 2.4 MB of sound, as DumpVideo writes it.
  ASSERT_EQ(std::system(("'" + std::string(ORVELLA_CDXL_PATH) + "' '" + (dir_ / "long.cdxl").string() +
                         "' --size 16x16 --frames 300 --sound 4000").c_str()),
            0);
  // 200 frames of an AVI take 1.4 MB of sound alone.
  const std::string avi_stream = [](const std::string& file) {
    return "CreateBrush(1, 64, 48, $00FF00)\nBeginAnimStream(3, \"" + file + "\", 64, 48, #ANMFMT_MJPEG)\n"
           "for i = 1, 200 do WriteAnimFrame(3, 1) end\nFinishAnimStream(3)\n";
  }("full/data.avi");
  struct Case {
    const char* what;
    const char* name;  // in the small file system
    std::string script;
  } cases[] = {
      {"SaveSample", "data.wav", "LoadSample(1, \"big.wav\")\nSaveSample(1, \"full/data.wav\")\n"},
      {"StringToFile", "data.txt", "StringToFile(RepeatStr(\"s\", 1200000), \"full/data.txt\")\n"},
      {"CopyFile", "data.txt", "CopyFile(\"big.txt\", \"full\", \"data.txt\")\n"},
      {"CompressFile", "data.pak", "CompressFile(\"random.bin\", \"full/data.pak\")\n"},
      {"DecompressFile", "data.txt",
       "CompressFile(\"big.txt\", \"big.pak\")\nDecompressFile(\"big.pak\", \"full/data.txt\")\n"},
      {"SaveAnim", "data.avi",
       "CreateBrush(1, 64, 48, $00FF00)\nBeginAnimStream(3, \"src.avi\", 64, 48, #ANMFMT_MJPEG)\n"
       "for i = 1, 200 do WriteAnimFrame(3, 1) end\nFinishAnimStream(3)\nLoadAnim(1, \"src.avi\")\n"
       "SaveAnim(1, \"full/data.avi\", #ANMFMT_MJPEG)\n"},
      {"an anim stream", "data.avi", avi_stream},
      // Its pictures go beside the sound while there is room for them.
      {"the sound of DumpVideo", "data.wav",
       "OpenVideo(1, \"long.cdxl\")\nDumpVideo(1, 0, 0, \"full/data\", #IMGFMT_BMP)\n"},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path full = SmallFileSystem("full");
    const fs::path temporary = Folder("tmp" + std::to_string(run++), 01777);
    WriteAll(full / c.name, kPrevious);
    fs::create_hard_link(full / c.name, full / "hard");
    EXPECT_EQ(Run("ExitOnError(False)\n" + c.script + "DebugPrint(GetLastError())\n",
                  {.player_options = {"-TEMPDIR", temporary.string()}}),
              "1005\n");
    EXPECT_EQ(Held(full / c.name), kPrevious);
    EXPECT_EQ(Held(full / "hard"), kPrevious);
    EXPECT_EQ(std::regex_replace(Names(full), std::regex("data[0-9]+\\.bmp "), ""), std::string(c.name) + " hard");
    EXPECT_EQ(Names(temporary), "");
    umount2(full.c_str(), MNT_DETACH);
    mounts_.pop_back();
    fs::remove(full);
  }
}

// Files with an access list (nobody may read and write them, so the mask is
// rw- over the group's r--) and an extended attribute, replaced as root by a
// download, a picture save and StringToFile: each keeps its list, its
// attribute and its mode. A file whose attribute the player cannot read
// (run as nobody, its owner, on a file it may only write) is written in
// place by a download and keeps it.
TEST_F(WrittenFiles, AReplacedFileKeepsItsAccessListAndAttributes) {
  if (system("command -v setfacl getfacl >/dev/null") != 0) GTEST_FAIL() << "setfacl and getfacl are missing (acl)";
  const fs::path folder = Folder("acl", 0755);
  const std::vector<std::string> names = {"data.txt", "pic.bmp", "text.txt"};
  std::vector<std::string> lists;
  for (const std::string& name : names) {
    const fs::path file = folder / name;
    WriteAll(file, kPrevious);
    chmod(file.c_str(), 0640);
    ASSERT_EQ(system(("setfacl -m u:nobody:rw '" + file.string() + "'").c_str()), 0);
    ASSERT_EQ(setxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
    lists.push_back(Output("getfacl -cp '" + file.string() + "'"));
    ASSERT_NE(lists.back().find("user:nobody:rw-"), std::string::npos) << lists.back();
  }
  EXPECT_EQ(Run(DownloadScript(Http("/cut/20/20"), "acl/data.txt") +
                "CreateBrush(1, 5, 4, $00FF00)\nSaveBrush(1, \"acl/pic.bmp\")\nDebugPrint(GetLastError())\n"
                "StringToFile(\"NEW CONTENT\", \"acl/text.txt\")\nDebugPrint(GetLastError())\n"),
            "0 20\n0\n0\n");
  EXPECT_EQ(Held(folder / "data.txt"), "20 bytes of the body");
  EXPECT_EQ(Held(folder / "text.txt"), "NEW CONTENT");
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const fs::path file = folder / names[i];
    EXPECT_EQ(Output("getfacl -cp '" + file.string() + "'"), lists[i]);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);  // the mask shows as the group's
    char value[16] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  EXPECT_EQ(Names(folder), "data.txt pic.bmp text.txt");

  const fs::path open = Folder("open", 0777);
  const fs::path file = open / "secret.txt";
  WriteAll(file, kPrevious);
  ASSERT_EQ(chown(file.c_str(), nobody_uid_, nobody_gid_), 0);
  chmod(file.c_str(), 0200);
  ASSERT_EQ(setxattr(file.c_str(), "user.note", "kept", 4, 0), 0);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  EXPECT_EQ(Run(DownloadScript(Http("/cut/20/20"), "open/secret.txt"), {.as_nobody = true}), "0 20\n");
  EXPECT_EQ(Held(file), "20 bytes of the body");
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  char value[16] = {};
  EXPECT_EQ(getxattr(file.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_EQ(Names(open), "secret.txt");
}

// A FIFO whose reader opened it and then never reads: the player copying a
// download or a string into it is full of bytes the reader does not take,
// and SIGTERM still ends it as a user abort.
TEST_F(WrittenFiles, AStalledReaderOfAFifoLetsTheStopEndThePlayer) {
  const std::string scripts[] = {
      DownloadScript(Http("/cut/1048576/1048576"), "fifo"),
      "StringToFile(RepeatStr(\"s\", 1048576), \"fifo\")\nDebugPrint(GetLastError())\n",
  };
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
    Compile("run", script);
    const pid_t player = Start("run");
    const int reader = open((dir_ / "fifo").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // The pipe is full once the player waits on its reader.
    int queued = 0;
    const int pipe_size = fcntl(reader, F_GETPIPE_SZ);
    for (int i = 0; i < 1200 && queued < pipe_size; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ioctl(reader, FIONREAD, &queued);
    }
    EXPECT_EQ(queued, pipe_size) << "the player did not fill the FIFO";
    const auto stopped = std::chrono::steady_clock::now();
    kill(player, SIGTERM);
    // Before the player saw the stop, it waited for ever.
    const int status = WaitOrKill(player, 30);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the player ended with " << status << " after " << took << " s";
    close(reader);
    EXPECT_EQ(ReadAll(dir_ / "run.out"), "");
    fs::remove(dir_ / "fifo");
  }
}

// Destinations a rename cannot replace are seen before anything is sent: an
// append-only file is refused (nothing listens on the port of a closed
// server), a file bind-mounted over a name (as containers mount /etc/hosts)
// is written in place.
TEST_F(WrittenFiles, DestinationsARenameCannotReplaceAreChosenBeforeTheBody) {
  const fs::path appended = dir_ / "append.txt";
  WriteAll(appended, kPrevious);
  const int fd = open(appended.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = FS_APPEND_FL;
  ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << "the file system keeps no append-only flag";
  const int closed = testnet::FreePort();
  EXPECT_EQ(Run(DownloadScript("http://127.0.0.1:" + std::to_string(closed) + "/x", "append.txt")), "1052\n");
  flags = 0;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);
  EXPECT_EQ(Held(appended), kPrevious);

  WriteAll(dir_ / "host.txt", kPrevious);
  WriteAll(dir_ / "hosts", "");
  ASSERT_EQ(mount((dir_ / "host.txt").c_str(), (dir_ / "hosts").c_str(), nullptr, MS_BIND, nullptr), 0);
  mounts_.push_back(dir_ / "hosts");
  EXPECT_EQ(Run(DownloadScript(Http("/cut/20/20"), "hosts")), "0 20\n");
  EXPECT_EQ(Held(dir_ / "host.txt"), "20 bytes of the body");
  EXPECT_EQ(Run("StringToFile(\"NEW CONTENT\", \"hosts\")\nDebugPrint(GetLastError())\n"), "0\n");
  EXPECT_EQ(Held(dir_ / "host.txt"), "NEW CONTENT");
  EXPECT_EQ(Names(dir_), "append.txt host.txt hosts run.out run.ova run.ovs");
}

// A reader of a FIFO that reads a little and goes away while each command
// that writes a whole file, and a download, copy more into it than a pipe
// holds: the command fails with the write error and the player goes on, as
// it does when its own standard output is a pipe nobody reads any more.
TEST_F(WrittenFiles, AReaderThatGoesAwayEndsTheWriteWithTheWriteError) {
  WriteAll(dir_ / "big.txt", std::string(1200000, 'b'));
  WriteAll(dir_ / "big.wav", WaveBytes(600000));
  const std::string go_on = "ExitOnError(False)\n";
  const std::string cases[] = {
      go_on + "StringToFile(RepeatStr(\"s\", 1048576), \"fifo\")\nDebugPrint(GetLastError())\n",
      go_on + "CreateBrush(1, 480, 480, $00FF00)\nSaveBrush(1, \"fifo\")\nDebugPrint(GetLastError())\n",
      go_on + "CopyFile(\"big.txt\", \".\", \"fifo\")\nDebugPrint(GetLastError())\n",
      go_on + "LoadSample(1, \"big.wav\")\nSaveSample(1, \"fifo\")\nDebugPrint(GetLastError())\n",
      DownloadScript(Http("/cut/1048576/1048576"), "fifo"),
  };
  for (const std::string& script : cases) {
    SCOPED_TRACE(script);
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
    Compile("run", script);
    const pid_t player = Start("run");
    const int reader = open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    char taken[1000];
    size_t got = 0;
    for (int i = 0; i < 600 && got < sizeof taken; ++i) {
      pollfd readable{reader, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      const ssize_t n = read(reader, taken + got, sizeof taken - got);
      if (n > 0) got += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, sizeof taken) << "the player wrote nothing into the FIFO";
    close(reader);
    // Before the player saw the error, SIGPIPE ended it.
    EXPECT_EQ(Finish(player, "run"), "1005\n");
    fs::remove(dir_ / "fifo");
  }

  Compile("run", "ExitOnError(False)\nStringToFile(RepeatStr(\"s\", 1048576), \"/dev/stdout\")\n"
                 "StringToFile(\"\" .. GetLastError(), \"code.txt\")\n");
  const pid_t player = Start("run", {.output_unread = true});
  int status = 0;
  EXPECT_EQ(waitpid(player, &status, 0), player);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player ended with " << status;
  EXPECT_EQ(ReadAll(dir_ / "code.txt"), "1005");
}

// The user's stop (SIGTERM) while a command that writes a whole file waits
// for a FIFO's reader to open it ends the run as the other stops do: status
// 0 and nothing printed, the FIFO left as it was and nothing beside it. The
// same for each such command and for a download, which opens its file
// before it connects.
TEST_F(WrittenFiles, TheStopWhileAFifoWaitsForItsReaderEndsTheRunAsAStop) {
  WriteAll(dir_ / "small.txt", kPrevious);
  WriteAll(dir_ / "small.wav", WaveBytes(100));
  ASSERT_EQ(std::system(("'" + std::string(ORVELLA_CDXL_PATH) + "' '" + (dir_ / "short.cdxl").string() +
                         "' --size 16x16 --frames 10 --sound 4000").c_str()),
            0);
  const std::string anim = "CreateBrush(1, 16, 8, $00FF00)\nCreateAnim(1, 1, 8, 8, 2, 2)\n";
  const int closed = testnet::FreePort();
  struct Case {
    const char* what;
    const char* fifo;
    std::string before;   // the script before it prints "ready"
    std::string command;  // which waits
  } cases[] = {
      {"StringToFile", "fifo", "", "StringToFile(\"NEW\", \"fifo\")"},
      {"SaveSample", "fifo", "LoadSample(1, \"small.wav\")\n", "SaveSample(1, \"fifo\")"},
      {"CopyFile", "fifo", "", "CopyFile(\"small.txt\", \".\", \"fifo\")"},
      {"CompressFile", "fifo", "", "CompressFile(\"small.txt\", \"fifo\")"},
      {"DecompressFile", "fifo", "CompressFile(\"small.txt\", \"small.pak\")\n",
       "DecompressFile(\"small.pak\", \"fifo\")"},
      {"SaveBrush", "fifo", "CreateBrush(1, 5, 4, $00FF00)\n", "SaveBrush(1, \"fifo\")"},
      {"SaveAnim as AVI", "fifo", anim, "SaveAnim(1, \"fifo\", #ANMFMT_MJPEG)"},
      {"SaveAnim as GIF", "fifo", anim, "SaveAnim(1, \"fifo\", #ANMFMT_GIF)"},
      {"an anim stream", "fifo", "CreateBrush(1, 16, 8, $00FF00)\n",
       "BeginAnimStream(3, \"fifo\", 16, 8, #ANMFMT_MJPEG)"},
      {"the sound of DumpVideo", "fifo.wav", "OpenVideo(1, \"short.cdxl\")\n",
       "DumpVideo(1, 0, 0, \"fifo\", #IMGFMT_BMP)"},
      {"DownloadFile", "fifo", "",
       "DownloadFile(\"http://127.0.0.1:" + std::to_string(closed) + "/x\", {file = \"fifo\"})"},
  };
  const fs::path temporary = Folder("tmp", 01777);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(mkfifo((dir_ / c.fifo).c_str(), 0666), 0);
    Compile("run", c.before + "DebugPrint(\"ready\")\n" + c.command + "\nDebugPrint(\"on\", GetLastError())\n");
    const pid_t player = Start("run", {.player_options = {"-TEMPDIR", temporary.string()}});
    EXPECT_TRUE(WaitsForAFifosReader(player, "run")) << "the player did not wait for the FIFO's reader";
    kill(player, SIGTERM);
    const int status = WaitOrKill(player, 30);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the player ended with " << status;
    EXPECT_EQ(ReadAll(dir_ / "run.out"), "ready\n");
    EXPECT_TRUE(fs::is_fifo(dir_ / c.fifo));
    EXPECT_EQ(Names(dir_).find(".~"), std::string::npos) << Names(dir_);
    EXPECT_EQ(Names(temporary), "");
    fs::remove(dir_ / c.fifo);
  }
}


// A folder of nobody holds nobody's data.txt (644) with a second name, which
// the player (root) writes in place through a temporary file beside it.
// Nobody renames that file as it appears and puts a link to root's secret
// (600) under its name: neither name of data.txt may then hold the secret.
// StringToFile of 200 MB is stopped as its temporary file appears until the
// link is there; a download's body waits for it.
TEST_F(WrittenFiles, ATemporaryFileSwappedForALinkGivesTheTargetOnlyItsContents) {
  ASSERT_NE(*ORVELLA_WATCHER_PATH, '\0');
  const fs::path pub = Folder("pub", 0755);
  ASSERT_EQ(chown(pub.c_str(), nobody_uid_, nobody_gid_), 0);
  WriteAll(dir_ / "secret.txt", "ROOT SECRET");
  chmod((dir_ / "secret.txt").c_str(), 0600);
  const auto prepare = [&] {
    for (const char* name : {"data.txt", "other.txt"}) fs::remove(pub / name);
    WriteAll(pub / "data.txt", kPrevious);
    ASSERT_EQ(chown((pub / "data.txt").c_str(), nobody_uid_, nobody_gid_), 0);
    chmod((pub / "data.txt").c_str(), 0644);
    fs::create_hard_link(pub / "data.txt", pub / "other.txt");
  };

  prepare();
  Compile("run", "ExitOnError(False)\nlocal body = RepeatStr(\"s\", 200000000)\nDebugPrint(\"ready\")\n"
                 "StringToFile(body, \"pub/data.txt\")\nDebugPrint(GetLastError())\n");
  const int events = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(events, 0);
  ASSERT_GE(inotify_add_watch(events, pub.c_str(), IN_CREATE), 0);
  pid_t watcher = Watch("swap", pub, dir_ / "secret.txt");
  const pid_t player = Start("run");
  pollfd created{events, POLLIN, 0};
  ASSERT_EQ(poll(&created, 1, 120000), 1) << "no temporary file appeared";
  kill(player, SIGSTOP);
  EXPECT_TRUE(WatcherSaid("swapped", 30)) << Watched();
  EXPECT_EQ(ReadAll(dir_ / "run.out"), "ready\n") << "the player was past its write";
  kill(player, SIGCONT);
  close(events);
  EXPECT_EQ(Finish(player, "run"), "ready\n0\n");
  waitpid(watcher, nullptr, 0);
  for (const char* name : {"data.txt", "other.txt"}) EXPECT_EQ(Held(pub / name), "200000000 bytes") << name;
  EXPECT_EQ(Held(dir_ / "secret.txt"), "ROOT SECRET");

  prepare();
  testnet::ScriptedServer slow([&](testnet::PeerConnection& peer) {
    std::string line;
    while (peer.ReadLine(&line) && !line.empty()) {
    }
    const std::string body = PatternBytes(5242880, 3);
    peer.Send("HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\n\r\n" + body.substr(0, 1048576));
    WatcherSaid("swapped", 60);
    peer.Send(body.substr(1048576));
  });
  watcher = Watch("swap", pub, dir_ / "secret.txt");
  EXPECT_EQ(Run(DownloadScript("http://127.0.0.1:" + std::to_string(slow.port()) + "/data", "pub/data.txt")),
            "0 5242880\n");
  EXPECT_EQ(Watched(), "watching\nswapped\n");
  waitpid(watcher, nullptr, 0);
  for (const char* name : {"data.txt", "other.txt"}) EXPECT_EQ(Held(pub / name), "5242880 bytes of the body") << name;
}

// data.txt, root:nogroup and 640 with write rights for daemon in its access
// list (group::r--, mask::rw-), saved a hundred times with StringToFile while
// nobody (of nogroup) opens each temporary file for writing as soon as its
// rights let it: no save's file ever lets nobody write data.txt, which keeps
// its list.
TEST_F(WrittenFiles, TheNewFileGrantsNoMoreThanTheFileItReplacesAtAnyMoment) {
  ASSERT_NE(*ORVELLA_WATCHER_PATH, '\0');
  if (system("command -v setfacl getfacl >/dev/null") != 0) GTEST_FAIL() << "setfacl and getfacl are missing (acl)";
  const group* nogroup = getgrnam("nogroup");
  const gid_t group_id = nogroup != nullptr ? nogroup->gr_gid : nobody_gid_;
  ASSERT_EQ(group_id, nobody_gid_) << "nobody is not of nogroup";
  const fs::path folder = Folder("acl", 0755);
  const fs::path file = folder / "data.txt";
  WriteAll(file, kPrevious);
  ASSERT_EQ(chown(file.c_str(), 0, group_id), 0);
  chmod(file.c_str(), 0640);
  ASSERT_EQ(system(("setfacl -m u:daemon:rw- '" + file.string() + "'").c_str()), 0);
  const std::string list = Output("getfacl -cp '" + file.string() + "'");
  ASSERT_NE(list.find("group::r--"), std::string::npos) << list;
  ASSERT_NE(list.find("mask::rw-"), std::string::npos) << list;
  const pid_t watcher = Watch("open", folder, file);
  EXPECT_EQ(Run("ExitOnError(False)\nfor i = 1, 100 do\n"
                "  StringToFile(\"SAVE \" .. i, \"acl/data.txt\")\n"
                "  if GetLastError() ~= 0 then DebugPrint(i, GetLastError()) end\nend\nDebugPrint(\"saved\")\n"),
            "saved\n");
  // What nobody holds open of the last file it opened is written now.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(watcher, SIGKILL);
  waitpid(watcher, nullptr, 0);
  EXPECT_EQ(Watched().find("wrote"), std::string::npos) << Watched().substr(0, 400);
  EXPECT_EQ(Held(file), "SAVE 100");
  EXPECT_EQ(Output("getfacl -cp '" + file.string() + "'"), list);
  EXPECT_EQ(Names(folder), "data.txt");
}

// A plain file on a file system of 1 MiB that holds no room for the new
// contents beside it, rewritten by the commands that write a whole file and
// a download: 200,000 bytes over 900,000 and 800,000 over 700,000 are
// written in place in the room the file holds. 1,100,000 bytes fit nowhere: the command fails
// with the write error and the file is kept. Nothing is left beside it or in
// the temporary folder.
TEST_F(WrittenFiles, ContentsWithNoRoomBesideTheFileAreWrittenInItsRoom) {
  struct Case {
    const char* what;
    const char* name;  // in the small file system
    size_t old_size;
    size_t new_size;   // about: a packer's and a picture's
    std::function<std::string(size_t size, const std::string& to)> script;
  } cases[] = {
      {"StringToFile", "data.txt", 900000, 200000,
       [](size_t size, const std::string& to) {
         return "StringToFile(RepeatStr(\"n\", " + std::to_string(size) + "), \"" + to + "\")\n";
       }},
      {"CopyFile", "data.txt", 900000, 200000,
       [](size_t, const std::string& to) {
         const size_t slash = to.rfind('/');
         return "CopyFile(\"new.bin\", \"" + (slash == std::string::npos ? "." : to.substr(0, slash)) + "\", \"" +
                to.substr(slash + 1) + "\")\n";
       }},
      {"CompressFile", "data.pak", 700000, 800000,
       [](size_t, const std::string& to) { return "CompressFile(\"new.bin\", \"" + to + "\")\n"; }},
      {"DecompressFile", "data.txt", 700000, 800000,
       [](size_t, const std::string& to) { return "DecompressFile(\"new.pak\", \"" + to + "\")\n"; }},
      {"SaveSample", "data.wav", 700000, 800000,
       [](size_t, const std::string& to) { return "SaveSample(1, \"" + to + "\")\n"; }},
      {"SaveSnapshot", "data.bmp", 700000, 800000,
       [](size_t, const std::string& to) { return "SaveSnapshot(\"" + to + "\", #SNAPDISPLAY, #IMGFMT_BMP)\n"; }},
      {"SaveBrush", "data.bmp", 700000, 800000,
       [](size_t, const std::string& to) { return "SaveBrush(2, \"" + to + "\")\n"; }},
      {"DownloadFile", "data.txt", 700000, 800000,
       [&](size_t size, const std::string& to) {
         return "DownloadFile(\"" + Http("/cut/" + std::to_string(size) + "/" + std::to_string(size)) +
                "\", {file = \"" + to + "\"})\n";
       }},
  };
  int run = 0;
  for (const Case& c : cases) {
    for (const size_t size : {c.new_size, size_t{1100000}}) {
      SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(size) + " bytes");
      const bool fits = size == c.new_size;
      WriteAll(dir_ / "new.bin", std::string(c.what) == "CompressFile" ? RandomBytes(size) : std::string(size, 'n'));
      WriteAll(dir_ / "new.wav", WaveBytes(static_cast<uint32_t>((size - 44) / 2)));
      // 24-bit rows of 480 pixels.
      const std::string rows = std::to_string(size / 1440);
      const std::string prepare = "CompressFile(\"new.bin\", \"new.pak\")\nLoadSample(1, \"new.wav\")\n"
                                  "SelectDisplay(CreateDisplay(nil, {width = 480, height = " + rows + "}))\n"
                                  "CreateBrush(2, 480, " + rows + ", $00FF00)\n";
      const fs::path full = SmallFileSystem("full" + std::to_string(run));
      const fs::path temporary = Folder("tmp" + std::to_string(run++), 01777);
      const std::string old(c.old_size, 'o');
      WriteAll(full / c.name, old);
      const std::string to = full.filename().string() + "/" + c.name;
      EXPECT_EQ(Run("ExitOnError(False)\n" + prepare + c.script(size, std::string("expected") + c.name) +
                        c.script(size, to) + "DebugPrint(GetLastError())\n",
                    {.player_options = {"-TEMPDIR", temporary.string()}}),
                fits ? "0\n" : "1005\n");
      const std::string expected = fits ? ReadAll(dir_ / (std::string("expected") + c.name)) : old;
      if (fits) {
        EXPECT_GT(expected.size(), size * 99 / 100);
        EXPECT_LT(expected.size(), size * 101 / 100);
      }
      const std::string held = ReadAll(full / c.name);
      EXPECT_TRUE(held == expected) << c.name << " holds " << Told(held) << ", not " << Told(expected);
      EXPECT_EQ(Names(full), c.name);
      EXPECT_EQ(Names(temporary), "");
    }
  }
}

}  // namespace
}  // namespace ov
