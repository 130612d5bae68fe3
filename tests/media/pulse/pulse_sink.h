// A real PulseAudio server with one null sink, "sink" (48 kHz stereo), in a
// private runtime folder, with ALSA's default PCM routed to it: the inbuilt
// audio device then plays in real time, as on a sound card. parec records
// the sink's monitor into a file.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/audio/alsa_library.h"
#include "media/audio/audio_engine.h"
#include "os/os_test_support.h"

namespace ov::test {

using PulseClock = std::chrono::steady_clock;
inline constexpr uint32_t kSinkRate = 48000;

inline bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Starts `argv` with standard output into `out` (or /dev/null).
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& out) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(10000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

inline long FileBytes(const std::string& path) {
  return static_cast<long>(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
}

// The server runs from SetUp to TearDown with the audio engine initialised
// on it.
class PulseSink : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pulseaudio", "parec", "sox"}) {
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
    }
    socket_ = dir_ / "native";
    std::ofstream(dir_ / ".asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    env_.push_back(std::make_unique<ScopedEnv>("HOME", dir_.path().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", dir_.path().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("PULSE_RUNTIME_PATH", dir_.path().c_str()));
    env_.push_back(std::make_unique<ScopedEnv>("PULSE_SERVER", ("unix:" + socket_).c_str()));
    server_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                     "--disable-shm", "-F", "/dev/null", "--load=module-null-sink sink_name=sink rate=48000 channels=2",
                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                    "");
    const auto limit = PulseClock::now() + std::chrono::seconds(10);
    while (access(socket_.c_str(), F_OK) != 0 && PulseClock::now() < limit) usleep(10000);
    ASSERT_EQ(access(socket_.c_str(), F_OK), 0) << "pulseaudio did not start";
    if (!LoadAlsaLibrary()) GTEST_SKIP() << "libasound.so.2 is not installed";
    ASSERT_EQ(InitAudioLocks(), 0);
    ASSERT_EQ(InitAudio(nullptr, 0), 0);
  }
  void TearDown() override {
    Stop(recorder_);
    if (IsAudioInitialised()) {
      StopSampleChannels(nullptr);
      CloseAudioDevice();
      ShutdownAudio();
    }
    Stop(server_);
  }
  // Records the sink's monitor (48 kHz stereo s16le) into `raw`, handed over
  // in pieces of `latency_ms`; returns once silence arrives. Without a
  // latency (0) the recorder asks for none, and the sink stays as idle as
  // without it: it renders long stretches ahead until a stream asks for
  // less, and takes a new stream's first sound long before it plays it.
  void StartRecording(const std::string& raw, int latency_ms = 20) {
    std::vector<std::string> argv = {"parec", "--device=sink.monitor", "--format=s16le", "--rate=48000",
                                     "--channels=2", "--raw"};
    if (latency_ms > 0) argv.push_back("--latency-msec=" + std::to_string(latency_ms));
    // The file of an earlier recording would pass for this one's silence
    // before the recorder even runs.
    std::remove(raw.c_str());
    recorder_ = Spawn(argv, raw);
    const long silence = latency_ms > 0 ? 4800 * 4 : 4;
    const auto ready = PulseClock::now() + std::chrono::seconds(5);
    while (FileBytes(raw) < silence && PulseClock::now() < ready) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void StopRecording() {
    Stop(recorder_);
    recorder_ = -1;
  }
  // A suspended sink takes a stream's first sound and then plays nothing.
  static bool SuspendSink(bool suspend) {
    return std::system(suspend ? "pactl suspend-sink sink 1" : "pactl suspend-sink sink 0") == 0;
  }

  TempDir dir_;
  std::string socket_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
};

}  // namespace ov::test
