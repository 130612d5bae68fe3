// Whole runs of the orvella program: what it prints on standard output and
// its exit status, for scripts that run, for every way the start-up fails,
// and for packed and appended applets and configuration files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "applet/applet_writer.h"
#include "applet/file_bytes.h"
#include "ovc/compiler.h"
#include "ovc/output.h"
#include "ovcdxl/cdxl_writer.h"
#include "support/x_environment.h"
#include "xserver/xvfb_server.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

struct Started {
  pid_t pid = -1;
  int out = -1, err = -1;
};

// Starts `program` with the arguments in `dir`, standard input empty, its
// standard output and error in pipes. `argv0` is what the program is told
// its name is (its path when empty); `display` replaces DISPLAY when given
// ("" removes it).
Started StartProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                     const std::string& argv0 = "", const char* display = nullptr) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  std::vector<char*> argv{const_cast<char*>(argv0.empty() ? program.c_str() : argv0.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child's environment is made before the fork.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (display != nullptr && std::string(*entry).rfind("DISPLAY=", 0) == 0) continue;
    environment.emplace_back(*entry);
  }
  if (display != nullptr && *display) environment.push_back(std::string("DISPLAY=") + display);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  return {pid, out[0], err[0]};
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
                     const std::string& argv0 = "", const char* display = nullptr) {
  const Started started = StartProgram(program, args, dir, argv0, display);
  if (started.pid < 0) return {};
  RunResult r;
  // Standard error stays small; read it after standard output.
  r.out = ReadAll(started.out);
  r.err = ReadAll(started.err);
  close(started.out);
  close(started.err);
  int wstatus = 0;
  waitpid(started.pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

class PlayerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/player_run.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiles the script into `name` (an applet) beside "t.ovs".
  std::string Applet(const std::string& source, const std::string& name = "t.ova") {
    const ovc::CompileResult compiled = ovc::CompileScript(source, "t.ovs");
    EXPECT_TRUE(compiled.script) << compiled.error;
    std::string error;
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(ovc::WriteAppletForScript(*compiled.script, "t.ovs", path, &error)) << error;
    return path;
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  RunResult Player(const std::vector<std::string>& args) { return RunProgram(ORVELLA_PLAYER_PATH, args, dir_); }
  // A run whose requesters (the applet requester, the error requester) are
  // the console ones: without DISPLAY GTK finds no desktop.
  RunResult PlayerWithoutDesktop(const std::vector<std::string>& args) {
    return RunProgram(ORVELLA_PLAYER_PATH, args, dir_, "", "");
  }

  fs::path dir_;
};

TEST_F(PlayerRun, ANormalEndPrintsTheStartupLinesAndExitsWithZero) {
  Applet("local a = 1 + 2\n");
  RunResult r = Player({"t.ova"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Orvella Player 6.0\n"
            "Opening script t.ova...done\n"
            "Compiling script...done\n"
            "Loading applet t.ova...done\n"
            "Preparing display...done\n"
            "And Action!\n");
  EXPECT_EQ(r.err, "");

  r = Player({"-QUIET", "t.ova"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(PlayerRun, ScriptsPrintAndSeeTheirArgumentsAndApplet) {
  Applet(
      "DebugPrint(\"sum\", 1 + 2)\n"
      "local args, count = GetCommandLine()\n"
      "DebugPrint(count)\n"
      "for i = 0, count - 1 do DebugPrint(args[i].arg, \"[\" .. args[i].param .. \"]\") end\n"
      "DebugPrint(GetFileArgument())\n");
  WriteFile("t.ini", "FromFile = yes please\n");
  RunResult r = Player({"-QUIET", "-Name", "two words", "-Flag", "-Neg", "-10", "t.ova", "-Last"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "sum 3\n"
            "5\n"
            "Name [two words]\n"
            "Flag []\n"
            "Neg [-10]\n"
            "Last []\n"
            "FromFile [yes please]\n"
            "t.ova\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PlayerRun, ExitStatusOfEndAndOfRaisedErrors) {
  struct Case {
    const char* script;
    int status;
    const char* out;
  } cases[] = {
      {"DebugPrint(\"before\")\n_g[\"end\"]()\nDebugPrint(\"after\")\n", 0, "before\n"},
      {"DisableLineHook()\nDebugPrint(\"ok\")\nEnableLineHook()\n", 0, "ok\n"},
      {"Error(\"my own message\")\n", 1, "t.ovs:1: my own message\nIn function: Error\n"},
  };
  for (const Case& c : cases) {
    Applet(c.script);
    RunResult r = Player({"-QUIET", "-DEBUGDEVICE", "x", "t.ova"});
    EXPECT_EQ(r.status, c.status) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, "") << c.script;
  }
}

TEST_F(PlayerRun, AScriptErrorIsReportedWithFileAndLine) {
  Applet("local a = 1\nlocal b = nil .. {}\n");
  RunResult debug = Player({"-QUIET", "-DEBUGDEVICE", "x", "t.ova"});
  EXPECT_EQ(debug.status, 1);
  EXPECT_EQ(debug.out.rfind("t.ovs:2: ", 0), 0u) << debug.out;
  EXPECT_EQ(debug.err, "");

  // Without the debug device the error requester shows the message and the
  // location below it: on the console, since GTK finds no desktop (the
  // player reaches its X server through -XSERVER).
  RunResult plain =
      RunProgram(ORVELLA_PLAYER_PATH, {"-quiet", "-XSERVER", test::SharedXDisplayName(), "t.ova"}, dir_, "", "");
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.out.find("t.ovs"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("2"), std::string::npos) << plain.out;
}

// Both forms of the report name the command that failed, even among
// several on one line or inside a script function; an error of the script
// itself names none.
TEST_F(PlayerRun, TheReportNamesTheFailedCommandInBothForms) {
  struct Case {
    const char* script;
    const char* console;
    const char* requester;
  } cases[] = {
      {"DebugPrint(\"a\") DisplayBrush(2, 0, 0) CreateBrush(3, 4, 4)\n",
       "a\nt.ovs:1: Could not find brush 2!\nIn function: DisplayBrush\n",
       "a\nCould not find brush 2!\nFile: t.ovs (current line: 1 - In function: DisplayBrush)\n"},
      {"CreateBrush(5, 4, 4)\nfunction f()\n  ScaleBrush(5, \"1,5%\", 1)\nend\nf()\n",
       "t.ovs:3: Invalid percent specification in argument 2!\nIn function: ScaleBrush\n",
       "Invalid percent specification in argument 2!\nFile: t.ovs (current line: 3 - In function: ScaleBrush)\n"},
      {"local a = 1\nlocal b = nil .. {}\n", "t.ovs:2: Values cannot be concatenated!\n",
       "Values cannot be concatenated!\nFile: t.ovs (current line: 2)\n"},
  };
  for (const Case& c : cases) {
    Applet(c.script);
    RunResult debug = Player({"-QUIET", "-DEBUGDEVICE", "x", "t.ova"});
    EXPECT_EQ(debug.status, 1) << c.script;
    EXPECT_EQ(debug.out, c.console) << c.script;
    EXPECT_EQ(debug.err, "") << c.script;
    // The requester is on the console: GTK finds no desktop.
    RunResult plain =
        RunProgram(ORVELLA_PLAYER_PATH, {"-quiet", "-XSERVER", test::SharedXDisplayName(), "t.ova"}, dir_, "", "");
    EXPECT_EQ(plain.status, 1) << c.script;
    EXPECT_EQ(plain.out, c.requester) << c.script;
  }
  // A message as long as messages get keeps its function line.
  Applet("Error(\"" + std::string(2000, 'x') + "\")\n");
  RunResult debug = Player({"-QUIET", "-DEBUGDEVICE", "x", "t.ova"});
  EXPECT_EQ(debug.out, "t.ovs:1: " + std::string(1023, 'x') + "\nIn function: Error\n");
}

TEST_F(PlayerRun, StartupFailuresReportTheirMessageAndExitWithOne) {
  Applet("local a = 1\n", "good.ova");
  WriteFile("magic.ova", std::string("OVB\0rest of it", 15));
  WriteFile("zero.ova", std::string("OVA\1rest of it", 15));
  WriteFile("short.ova", "OV");
  {
    ov::Applet a;
    a.versionMinor = 1;
    a.script = {0};
    std::string error;
    ASSERT_TRUE(WriteAppletFile(a, (dir_ / "new.ova").string(), &error)) << error;
  }
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-QUIET", "-DEBUGDEVICE", "x", "missing.ova"}, "Error: File missing.ova does not exist!\n"},
      {{"-QUIET", "-DEBUGDEVICE", "x", "magic.ova"}, "Error: magic.ova is no Orvella applet!\n"},
      {{"-QUIET", "-DEBUGDEVICE", "x", "zero.ova"}, "Error: zero.ova is no Orvella applet!\n"},
      {{"-QUIET", "-DEBUGDEVICE", "x", "short.ova"}, "Error: Could not read all characters from file!\nCheck if it is read protected!\n"},
      {{"-QUIET", "-DEBUGDEVICE", "x", "new.ova"}, "Error: This applet requires at least Orvella 6.1!\n"},
      {{"-QUIET", "-DEBUGDEVICE", "x", "-WINDOW", "-FULLSCREEN", "good.ova"}, ""},
      {{"-QUIET", "-DEBUGDEVICE", "x", "-MONITOR", "0", "good.ova"}, ""},
      {{"-QUIET", "-DEBUGDEVICE", "x", "-BACKFILL", "picture", "good.ova"}, ""},
      {{"-QUIET", "-DEBUGDEVICE", "x", "good.ova", "-SCRWIDTH"}, ""},
      {{"-QUIET", "-DEBUGDEVICE", "x", "good.ova", "other.ova"}, ""},
  };
  for (const Case& c : cases) {
    // Errors found before the debug device is known go to the error
    // requester.
    RunResult r = PlayerWithoutDesktop(c.args);
    const std::string what = c.args.back();
    EXPECT_EQ(r.status, 1) << what;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << what;
    } else {
      EXPECT_NE(r.out, "") << what;  // some message, worded by the option's error
    }
    EXPECT_EQ(r.err, "") << what;
  }
}

TEST_F(PlayerRun, OptionErrorsBeforeTheConsoleStillEndCleanly) {
  // The argument error comes before the event queue or any group exists.
  RunResult r = PlayerWithoutDesktop({"-SCRWIDTH"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Wrong arguments specified!\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PlayerRun, NoAppletAndNoInputCancelsTheRequester) {
  RunResult r = PlayerWithoutDesktop({});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Select applet"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST_F(PlayerRun, PackedAndAppendedApplets) {
  const std::string plain_path = Applet("local a = 1\n");
  auto plain = ReadWholeFile(plain_path);
  ASSERT_TRUE(plain);
  std::string error;
  auto packed = PackApplet(*plain, &error);
  ASSERT_TRUE(packed) << error;
  ASSERT_TRUE(WriteBytesToFile(*packed, (dir_ / "packed.ova").string(), false, &error)) << error;
  RunResult r = Player({"packed.ova"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Orvella Player 6.0\n"
            "Opening script packed.ova...done\n"
            "Compiling script...done\n"
            "Loading applet packed.ova...done\n"
            "Preparing display...done\n"
            "And Action!\n");
  // The unpacked copy is gone again.
  EXPECT_EQ(r.err, "");

  auto player = ReadWholeFile(ORVELLA_PLAYER_PATH);
  ASSERT_TRUE(player);
  for (const auto& [name, applet] : {std::pair{"appended", *plain}, std::pair{"appended_packed", *packed}}) {
    auto joined = AppendAppletToPlayer(*player, applet, &error);
    ASSERT_TRUE(joined) << error;
    const std::string program = (dir_ / name).string();
    ASSERT_TRUE(WriteBytesToFile(*joined, program, true, &error)) << error;
    // An appended applet runs quietly, whatever the command line names.
    RunResult a = RunProgram(program, {}, dir_);
    EXPECT_EQ(a.status, 0) << name;
    EXPECT_EQ(a.out, "") << name;
    EXPECT_EQ(a.err, "") << name;
    // The player finds itself through the system, not through its name.
    RunResult renamed = RunProgram(program, {}, "/", "no-such-program");
    EXPECT_EQ(renamed.status, 0) << name;
    EXPECT_EQ(renamed.out, "") << name;
  }

  Applet("local b = nil .. {}\n", "failing.ova");
  auto failing = ReadWholeFile((dir_ / "failing.ova").string());
  auto joined = AppendAppletToPlayer(*player, *failing, &error);
  ASSERT_TRUE(joined);
  const std::string program = (dir_ / "failing_program").string();
  ASSERT_TRUE(WriteBytesToFile(*joined, program, true, &error));
  RunResult f = RunProgram(program, {"-DEBUGDEVICE", "x"}, dir_);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.out.rfind("t.ovs:1: ", 0), 0u) << f.out;
}

TEST_F(PlayerRun, WithoutAnXServerThePlayerEndsWithItsError) {
  Applet("DebugPrint(\"never\")\n");
  for (const char* display : {"", ":4093"}) {
    RunResult r = RunProgram(ORVELLA_PLAYER_PATH, {"-QUIET", "-DEBUGDEVICE", "x", "t.ova"}, dir_, "", display);
    EXPECT_EQ(r.status, 1) << display;
    EXPECT_EQ(r.out, "Error: Error opening connection to X server!\n") << display;
    EXPECT_EQ(r.err, "") << display;
  }
}

// Whether the program's main thread sleeps in the player's wait for
// events: a poll without a time-out of its wake-up pipe and its one X
// connection (system call 7 on x86-64, as /proc tells it).
bool WaitsForEvents(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  std::string number, descriptors, count, timeout;
  if (!(call >> number >> descriptors >> count >> timeout)) return false;
  return number == "7" && count == "0x2" && timeout == "0xffffffff";
}

// Whether it waits or runs without ever waiting, a script whose X server
// goes away ends with the error, never hangs. Parameters: the script line
// and the function the report names (none when the line hook finds it).
class LostServer : public PlayerRun, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(LostServer, EndsTheScriptWithAnError) {
  std::string error;
  auto server = ov::test::XvfbServer::Start({}, &error);
  ASSERT_TRUE(server) << error;
  Applet(std::string("DebugPrint(\"waiting\")\n") + GetParam().first + "\nDebugPrint(\"never\")\n");
  const std::string display = server->DisplayName();
  Started player = StartProgram(ORVELLA_PLAYER_PATH, {"-QUIET", "-DEBUGDEVICE", "x", "t.ova"}, dir_, "",
                                display.c_str());
  ASSERT_GT(player.pid, 0);
  std::string out;
  char c;
  while (out.find('\n') == std::string::npos && read(player.out, &c, 1) == 1) out.push_back(c);
  EXPECT_EQ(out, "waiting\n");
  // The command that finds the loss must be waiting by then: a busy machine
  // may still hold the player between the lines, where the line hook
  // finds it.
  if (*GetParam().second != '\0') {
    const auto waiting = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!WaitsForEvents(player.pid) && std::chrono::steady_clock::now() < waiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(WaitsForEvents(player.pid)) << "the player never waited";
  }
  server->Stop();
  // The player must notice and end by itself, well within the limit.
  int status = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  pid_t ended = 0;
  while ((ended = waitpid(player.pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(player.pid, SIGKILL);
    waitpid(player.pid, &status, 0);
  }
  out += ReadAll(player.out);
  const std::string err = ReadAll(player.err);
  close(player.out);
  close(player.err);
  EXPECT_NE(ended, 0) << "the player hung";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Found in the command or by the line hook, the error carries its line.
  EXPECT_EQ(out, std::string("waiting\nt.ovs:2: Error opening connection to X server!\n") + GetParam().second);
  EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(PlayerRun, LostServer,
                         ::testing::Values(std::pair{"Wait(60, #SECONDS)", "In function: Wait\n"},
                                           std::pair{"while true do local busy = 1 end", ""}));

TEST_F(PlayerRun, ConfigurationFileBesideTheApplet) {
  Applet("local a = 1\n");
  WriteFile("t.ini", "# settings\nQUIET = yes\n");
  RunResult quiet = Player({"t.ova"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");

  WriteFile("t.ini", "[player]\nquiet = no\n");
  RunResult loud = Player({"-QUIET", "t.ova"});
  EXPECT_EQ(loud.status, 0);
  EXPECT_EQ(loud.out.rfind("Orvella Player 6.0\n", 0), 0u) << loud.out;

  WriteFile("t.ini", "QUIET = yes\nDEBUGDEVICE = x\nNOT A LINE\n");
  RunResult bad = PlayerWithoutDesktop({"-QUIET", "-DEBUGDEVICE", "x", "t.ova"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out, "");
  EXPECT_EQ(bad.err, "");
}

// A RIFF WAVE file of 8-bit mono samples.
std::vector<uint8_t> EightBitWave(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> b;
  auto text = [&](const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
  };
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  text("RIFF");
  le(36 + static_cast<uint32_t>(samples.size()), 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(8000, 4);
  le(8000, 4);
  le(1, 2);
  le(8, 2);
  text("data");
  le(static_cast<uint32_t>(samples.size()), 4);
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

TEST_F(PlayerRun, PreloadedVideosExistWhenTheScriptStarts) {
  ovt::CdxlSpec spec;
  spec.frames = 6;
  ASSERT_TRUE(ovt::WriteCdxl((dir_ / "v.cdxl").string(), spec));
  const ovc::CompileResult compiled = ovc::CompileScript(
      "DebugPrint(GetAttribute(#VIDEO, 4, #ATTRWIDTH), GetAttribute(#VIDEO, 4, #ATTRNUMFRAMES),\n"
      "           GetAttribute(#VIDEO, 4, #ATTRDURATION), IsVideoPlaying(4))\n",
      "t.ovs");
  ASSERT_TRUE(compiled.script) << compiled.error;
  std::string error;
  ov::Applet applet;
  applet.script = *ovc::ChunkBytes(*compiled.script, &error);
  AppletPreloadItem video;
  video.type = 11;
  video.id = 4;
  video.name = "v.cdxl";
  video.line = 1;
  applet.preloadItems = {video};
  ASSERT_TRUE(WriteAppletFile(applet, (dir_ / "p.ova").string(), &error)) << error;
  RunResult r = Player({"-QUIET", "-DEBUGDEVICE", "x", "p.ova"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "64 6 300 0\n");

  // A file that is no video ends the start-up with the video group's error.
  applet.preloadItems[0].name = "p.ova";
  ASSERT_TRUE(WriteAppletFile(applet, (dir_ / "q.ova").string(), &error)) << error;
  r = Player({"-QUIET", "-DEBUGDEVICE", "x", "q.ova"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("File \"p.ova\" not recognized as a video stream!"), std::string::npos) << r.out;
}

TEST_F(PlayerRun, PreloadedSamplesAndMusicExistWhenTheScriptStarts) {
  const std::vector<uint8_t> wave = EightBitWave({128, 138, 118, 228});
  ASSERT_TRUE(WriteBytesToFile(wave, (dir_ / "s.wav").string(), false, nullptr));
  const ovc::CompileResult compiled = ovc::CompileScript(
      "local t, n = GetSampleData(1)\n"
      "DebugPrint(n, t[0], t[1], t[2], t[3])\n"
      "DebugPrint(GetSampleData(3)[3], IsMusicPlaying(2))\n"
      "PlayMusic(2)\n",
      "t.ovs");
  ASSERT_TRUE(compiled.script) << compiled.error;
  std::string error;
  ov::Applet applet;
  applet.script = *ovc::ChunkBytes(*compiled.script, &error);
  AppletPreloadItem sample;
  sample.type = 4;
  sample.id = 1;
  sample.name = "s.wav";
  sample.line = 1;
  AppletPreloadItem music = sample;
  music.type = 3;
  music.id = 2;
  music.loader = "inbuilt";
  AppletPreloadItem linked = sample;
  linked.id = 3;
  linked.name = "inside.wav";
  linked.linkedData = EightBitWave({1, 2, 3, 4});
  applet.preloadItems = {sample, music, linked};
  ASSERT_TRUE(WriteAppletFile(applet, (dir_ / "p.ova").string(), &error)) << error;
  // The play goes to a file sink so that no sound device is needed.
  WriteFile(".asoundrc", "pcm.!default { type file; slave.pcm \"null\"; file \"/dev/null\" }\n");
  const char* home = std::getenv("HOME");
  const std::string saved_home = home != nullptr ? home : "";
  setenv("HOME", dir_.c_str(), 1);
  RunResult r = Player({"-QUIET", "-DEBUGDEVICE", "x", "p.ova"});
  setenv("HOME", saved_home.c_str(), 1);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "4 0 10 -10 100\n-124 0\n");
  EXPECT_EQ(r.err, "");

  // A sound that cannot be loaded ends the start-up with its error.
  applet.preloadItems = {sample};
  applet.preloadItems[0].name = "missing.wav";
  applet.preloadItems[0].line = 7;
  ASSERT_TRUE(WriteAppletFile(applet, (dir_ / "p.ova").string(), &error)) << error;
  r = Player({"-QUIET", "-DEBUGDEVICE", "x", "p.ova"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Cannot read file missing.wav !"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// A 24-bit BMP file of one row of pixels (0x00RRGGBB).
std::vector<uint8_t> OneRowBitmapFile(const std::vector<uint32_t>& pixels) {
  const uint32_t row = (static_cast<uint32_t>(pixels.size()) * 3 + 3) & ~3u;
  std::vector<uint8_t> b;
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  b.push_back('B');
  b.push_back('M');
  le(54 + row, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(static_cast<uint32_t>(pixels.size()), 4);
  le(1, 4);
  le(1, 2);
  le(24, 2);
  le(0, 4);
  le(row, 4);
  le(2835, 4);
  le(2835, 4);
  le(0, 4);
  le(0, 4);
  for (uint32_t p : pixels) le(p, 3);
  while (b.size() < 54 + row) b.push_back(0);
  return b;
}

// Preloaded brushes and background pictures exist when the script starts;
// their pixels wait for the first display.
TEST_F(PlayerRun, PreloadedBrushesAndPicturesExistWhenTheScriptStarts) {
  ASSERT_TRUE(WriteBytesToFile(OneRowBitmapFile({0xFF0000, 0x00FF00}), (dir_ / "p.bmp").string(), false, nullptr));
  const ovc::CompileResult compiled = ovc::CompileScript(
      "ExitOnError(False)\n"
      "FreeBrush(1)\n"
      "DebugPrint(GetLastError())\n"
      "FreeBGPic(2)\n"
      "DebugPrint(GetLastError())\n"
      "FreeBGPic(2)\n"
      "DebugPrint(GetLastError() ~= 0)\n",
      "t.ovs");
  ASSERT_TRUE(compiled.script) << compiled.error;
  std::string error;
  ov::Applet applet;
  applet.script = *ovc::ChunkBytes(*compiled.script, &error);
  AppletPreloadItem brush;
  brush.type = 1;
  brush.id = 1;
  brush.name = "p.bmp";
  brush.line = 1;
  // Width, height, x, y, global alpha (-1), hardware, scale width, height and
  // smoothing, display.
  brush.typeData = {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  AppletPreloadItem picture = brush;
  picture.type = 0;
  picture.id = 2;
  // Fill style 1 with its colour, the gradient and texture fields, a
  // gradient without stops, no scaling.
  picture.typeData = {1, 0, 0, 0xFF, 0};
  picture.typeData.resize(5 + 4 + 2 + 12 + 1 + 16 + 1 + 12, 0);
  applet.preloadItems = {brush, picture};
  ASSERT_TRUE(WriteAppletFile(applet, (dir_ / "p.ova").string(), &error)) << error;
  RunResult r = Player({"-QUIET", "-DEBUGDEVICE", "x", "p.ova"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "0\n0\n1\n");
  EXPECT_EQ(r.err, "");

  // A picture that cannot be loaded ends the start-up with its error.
  applet.preloadItems = {picture};
  applet.preloadItems[0].name = "missing.png";
  ASSERT_TRUE(WriteAppletFile(applet, (dir_ / "p.ova").string(), &error)) << error;
  r = Player({"-QUIET", "-DEBUGDEVICE", "x", "p.ova"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("missing.png"), std::string::npos) << r.out;
}

// A colour font preloaded before any display exists gets its glyph bitmap
// when the first display opens: its glyphs draw in their own colours.
TEST_F(PlayerRun, PreloadedColourFontsDrawOnceTheDisplayOpens) {
  // "paint" size 2: glyph 'a' is an 8x2 block of palette colour 1 (red).
  std::vector<uint8_t> size(240, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    size[at] = static_cast<uint8_t>(v >> 8);
    size[at + 1] = static_cast<uint8_t>(v);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v >> 16);
    put16(at + 2, v & 0xFFFF);
  };
  put16(50, 0x0F80);
  put16(110, 2);       // rows
  size[112] = 0x40;    // colour
  put16(114, 8);       // fixed width
  put16(116, 1);       // baseline
  size[122] = size[123] = 'a';
  put16(128, 2);       // modulo
  put32(130, 200 - 32);  // locations: 'a' and the fallback glyph
  put32(200, 0x00000008);
  put32(204, 0x00080008);
  size[144] = 1;       // depth
  size[148] = 1;       // plane 0 picked
  put32(150, 210 - 32);  // colour header: two colours
  put16(212, 2);
  put32(214, 220 - 32);
  put16(220, 0x000);
  put16(222, 0xF00);
  put32(154, 230 - 32);  // plane 0: the first 8 columns set in both rows
  size[230] = size[232] = 0xFF;
  std::vector<uint8_t> contents = {0x0F, 0x00, 0, 1};
  contents.resize(4 + 260, 0);
  const std::string entry = "paint/2";
  std::copy(entry.begin(), entry.end(), contents.begin() + 4);
  contents[4 + 257] = 2;
  fs::create_directories(dir_ / "fonts/paint");
  std::string error;
  ASSERT_TRUE(WriteBytesToFile(contents, (dir_ / "fonts/paint.font").string(), false, &error)) << error;
  ASSERT_TRUE(WriteBytesToFile(size, (dir_ / "fonts/paint/2").string(), false, &error)) << error;

  const ovc::CompileResult compiled = ovc::CompileScript(
      "UseFont(1)\n"
      "TextOut(0, 0, \"a\")\n"
      "DebugPrint(ReadPixel(3, 1) == $FF0000, ReadPixel(9, 1) == 0)\n",
      "t.ovs");
  ASSERT_TRUE(compiled.script) << compiled.error;
  ov::Applet applet;
  applet.script = *ovc::ChunkBytes(*compiled.script, &error);
  AppletPreloadItem font;
  font.type = 9;
  font.id = 1;
  font.name = "paint";
  font.parameter = 2;
  font.flags = 0;
  font.line = 1;
  applet.preloadItems = {font};
  ASSERT_TRUE(WriteAppletFile(applet, (dir_ / "p.ova").string(), &error)) << error;
  RunResult r = Player({"-QUIET", "-DEBUGDEVICE", "x", "p.ova"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "1 1\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace ov
