// The start-up's line hook as the player runs it: a script runs through the
// real start-up steps with the hook installed as the player installs it. The
// hook is called at the line after work becomes pending (an event posted
// from another thread, a timer that fired, an abort), and at no line while
// nothing is pending. A few test commands make the work and read the hook's
// calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "applet/applet_writer.h"
#include "core/errors.h"
#include "core/event_queue.h"
#include "os/os_timers.h"
#include "os/os_wakeup_pipe.h"
#include "ovc/compiler.h"
#include "ovc/output.h"
#include "player/applet_reader.h"
#include "player/startup.h"
#include "runtime/vm_services.h"
#include "vm/vm.h"

namespace ov {
namespace {

namespace fs = std::filesystem;

std::vector<double> g_recorded;
std::thread g_aborter;

int32_t Record(VMState* L) {
  g_recorded.push_back(VMToNumber(L, 1));
  return 0;
}
int32_t Passes(VMState* L) {
  VMPushNumber(L, static_cast<double>(LineHookPassesSoFar().count));
  return 1;
}
int32_t PassLine(VMState* L) {
  VMPushNumber(L, LineHookPassesSoFar().last_line);
  return 1;
}
// The event is queued before the command returns.
int32_t PostFromThread(VMState*) {
  std::thread poster([] { PostEvent(nullptr, 26, 1, 2, 3, nullptr); });
  poster.join();
  return 0;
}
int32_t FlushQueue(VMState* L) { return FlushEvents(L, -1, 1); }
// A one-millisecond timer, waited for on the wake-up pipe its signal writes
// to, so it has fired before the command returns.
int32_t FireTimer(VMState*) {
  int read_end = -1;
  if (!CreateWakeupPipe(&read_end, nullptr)) return ERR_TIMER;
  static int marker;
  const ObjectID id{0, &marker};
  if (int32_t e = OSTimerControl(TIMEROP_ADD_TIMEOUT, id, 1)) return e;
  bool fired = false;
  while (!fired) {
    WaitForPipe(read_end);
    PipeMessage message;
    while (ReadPipeMessage(read_end, &message)) fired = fired || message.type == PIPE_TIMER_FIRED;
  }
  return OSTimerControl(TIMEROP_REMOVE_TIMEOUT, id, 0);
}
// The abort comes from another thread while the script runs on.
int32_t StartAborter(VMState*) {
  g_aborter = std::thread([] { VMSetAbortFlag(1); });
  return 0;
}

const CommandEntry kTestCommands[] = {{"Record", Record},         {"Passes", Passes},
                                      {"PassLine", PassLine},     {"PostFromThread", PostFromThread},
                                      {"FlushQueue", FlushQueue}, {"FireTimer", FireTimer},
                                      {"StartAborter", StartAborter}, {nullptr, nullptr}};

class LineHookRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/line_hook_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    cwd_ = fs::current_path();
    g_recorded.clear();
  }
  void TearDown() override {
    if (g_aborter.joinable()) g_aborter.join();
    VMSetAbortFlag(0);
    // The start-up moves into the applet's folder.
    fs::current_path(cwd_);
    fs::remove_all(dir_);
  }

  // Runs the script through the start-up's steps; answers the run's code.
  int32_t RunScript(const std::string& source) {
    const ovc::CompileResult compiled = ovc::CompileScript(source, "t.ovs");
    EXPECT_TRUE(compiled.script) << compiled.error;
    if (!compiled.script) return -1;
    const std::string applet = (dir_ / "t.ova").string();
    std::string error;
    EXPECT_TRUE(ovc::WriteAppletForScript(*compiled.script, "t.ovs", applet, &error)) << error;

    auto* config = new PlayerConfig;
    auto* info = new AppletInfo;
    PublishAppletInfo(info);
    VMState* L = VMOpen();
    ConnectRuntimeToVM();
    InstallErrorHooks();
    std::vector<std::string> args = {"orvella", "-QUIET", applet};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int32_t code = ParseArguments(L, config, info, static_cast<int>(argv.size()), argv.data());
    if (code == 0) {
      VMPushValue(L, PSEUDO_GLOBALS);
      RegisterCommands(L, nullptr, kTestCommands, 0);
      VMPop(L, 1);
      code = LoadApplet(L, config, info);
    }
    if (code == 0) code = LoadMainChunk(L, info);
    if (code == 0) {
      InstallLineHook(L);
      code = RunMainChunk(L);
    }
    ShutdownPlayer(code, L, config, info);
    return code;
  }

  fs::path dir_, cwd_;
};

TEST_F(LineHookRun, AnEventPostedFromAnotherThreadIsSeenAtTheNextLine) {
  ASSERT_EQ(RunScript("Record(Passes())\n"
                      "Record(Passes())\n"
                      "PostFromThread()\n"
                      "Record(PassLine())\n"
                      "Record(Passes())\n"
                      "FlushQueue()\n"
                      "Record(Passes())\n"
                      "Record(Passes())\n"),
            0);
  ASSERT_EQ(g_recorded.size(), 6u);
  // Nothing pending: line 2 costs no call.
  EXPECT_EQ(g_recorded[1], g_recorded[0]);
  // Posted on line 3, served as line 4 begins.
  EXPECT_EQ(g_recorded[2], 4);
  // Served once: an event left waiting in the queue is no work for the
  // lines after it (the pass never dispatches it), so lines 5 to 8 cost no
  // call, whether it is still queued or flushed.
  EXPECT_EQ(g_recorded[3], g_recorded[1] + 1);
  EXPECT_EQ(g_recorded[4], g_recorded[3]);
  EXPECT_EQ(g_recorded[5], g_recorded[4]);
}

TEST_F(LineHookRun, ATimerThatFiredIsSeenAtTheNextLine) {
  ASSERT_EQ(RunScript("Record(Passes())\n"
                      "Record(Passes())\n"
                      "FireTimer()\n"
                      "Record(PassLine())\n"
                      "Record(Passes())\n"
                      "Record(Passes())\n"),
            0);
  ASSERT_EQ(g_recorded.size(), 5u);
  EXPECT_EQ(g_recorded[1], g_recorded[0]);
  EXPECT_EQ(g_recorded[2], 4);
  EXPECT_EQ(g_recorded[3], g_recorded[1] + 1);
  EXPECT_EQ(g_recorded[4], g_recorded[3]);
}

TEST_F(LineHookRun, AnAbortFromAnotherThreadStopsARunningLoop) {
  ASSERT_EQ(RunScript("Record(1)\n"
                      "StartAborter()\n"
                      "local n = 0\n"
                      "while 1 do n = n + 1 end\n"
                      "Record(n)\n"),
            0);
  EXPECT_EQ(g_recorded, std::vector<double>{1});
}

}  // namespace
}  // namespace ov
