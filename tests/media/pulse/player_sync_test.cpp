// Videos with sound played by the real player (orvella, its script compiled
// by ovc, under an X server of its own) on the PulseAudio null sink: the
// test reads the frame the window shows (by the colour of the video's right
// half) every millisecond and records the sink's monitor, so each picture
// is measured against its own sound as a person would see and hear them.
// The script says what it does as it does it: "seek", "pause", "resume"
// and the like just before each call, "pos N" with the position it reads
// between them, "ended" once the video has ended.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#ifndef ORVELLA_PLAYER_PATH
#define ORVELLA_PLAYER_PATH ""
#define ORVELLA_OVC_PATH ""
#endif
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/pulse/slow_connections.h"
#include "media/pulse/sync_session.h"
#include "media/video/video_test_display.h"
#include "ovgrab/window_pixels.h"
#include "support/thread_hold.h"
#include "xserver/xvfb_server.h"

namespace ov {
namespace {

using test::kFrame;
using test::Now;
using test::PulseClock;
using test::Recording;
using test::Session;

// What every script begins with: `look()` reads the position of video 1
// (`kind` #VIDEO or #LAYER); `run(ms)` looks for that long, or until the
// video has ended; `untilEnd()` until it has.
std::string Prelude(const char* kind) {
  return std::string("function look()\n  DebugPrint(\"pos\", GetAttribute(") + kind +
         ", 1, #ATTRPOSITION))\nend\n"
         "paused = false\n"
         "function over()\n"
         "  if paused or IsVideoPlaying(1) == 1 then return false end\n"
         "  DebugPrint(\"ended\")\n"
         "  return true\n"
         "end\n"
         "function run(ms)\n"
         "  StartTimer(9)\n"
         "  while GetTimer(9) < ms do\n"
         "    if over() then return end\n"
         "    look()\n"
         "    Wait(1, #MILLISECONDS)\n"
         "  end\n"
         "end\n"
         "function untilEnd()\n"
         "  while not over() do\n"
         "    look()\n"
         "    Wait(1, #MILLISECONDS)\n"
         "  end\n"
         "end\n";
}

// Whether a picture seen at `seen` may have been painted before a call the
// test heard of at `call`: the test looks at the window every millisecond or
// so, and sees a picture painted just before the call at its next look.
bool MayBeFromBefore(const Session& s, double seen, double call) {
  constexpr double kLook = 0.005;
  return seen < call + kLook + s.LateBefore(call + kLook);
}

// One run of the player: the session measured, and every line the script
// printed but the positions, with when it came.
struct PlayerRun {
  Session s;
  std::vector<std::pair<double, std::string>> marks;
  // For each mark, how many positions were read before it.
  std::vector<size_t> positions_before;
  int status = -1;

  // When the script said `what` for the `n`th time (from 0), 0 for never.
  double Mark(const std::string& what, size_t n = 0) const {
    for (const auto& [time, line] : marks) {
      if (line == what && n-- == 0) return time;
    }
    return 0;
  }
  // The index of the `n`th mark `what` (from 0), or the number of marks.
  size_t MarkIndex(const std::string& what, size_t n = 0) const {
    for (size_t i = 0; i < marks.size(); ++i) {
      if (marks[i].second == what && n-- == 0) return i;
    }
    return marks.size();
  }
  // The positions read after mark `i` until the next mark (the script
  // prints them in order; lines read at once share their time).
  std::vector<std::pair<double, int32_t>> PositionsAfter(size_t i) const {
    const size_t end = i + 1 < marks.size() ? positions_before[i + 1] : s.positions.size();
    return {s.positions.begin() + static_cast<std::ptrdiff_t>(positions_before[i]),
            s.positions.begin() + static_cast<std::ptrdiff_t>(end)};
  }
  // The positions read after the first mark said at `time` (a call) and
  // before `until`: those the script read before the call may have come
  // with it, at its time.
  std::vector<std::pair<double, int32_t>> PositionsFrom(double time, double until) const {
    std::vector<std::pair<double, int32_t>> after;
    for (size_t i = 0; i < marks.size(); ++i) {
      if (marks[i].first != time) continue;
      for (size_t p = positions_before[i]; p < s.positions.size() && s.positions[p].first < until; ++p) {
        after.push_back(s.positions[p]);
      }
      break;
    }
    return after;
  }
  // When the call of mark `i` was made at the earliest: the test reads the
  // script's lines in batches, late by as long as its reader was kept from
  // running, and the call came after the lines of the batch before the
  // mark's were written.
  double CalledAfter(size_t i) const {
    const double heard = marks[i].first;
    double before = 0;
    for (size_t p = 0; p < positions_before[i]; ++p) {
      if (s.positions[p].first < heard) before = std::max(before, s.positions[p].first);
    }
    for (size_t m = 0; m < i; ++m) {
      if (marks[m].first < heard) before = std::max(before, marks[m].first);
    }
    return before;
  }
  // The next call after `time` (the end is none), 0 for none.
  double NextMark(double time) const {
    for (const auto& [at, line] : marks) {
      if (at > time && line != "ended") return at;
    }
    return 0;
  }
};

class PlayerSync : public test::SyncTest {
 protected:
  void SetUp() override {
    if (*ORVELLA_PLAYER_PATH == '\0') GTEST_SKIP() << "the player is not built in this tree";
    SyncTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    server_ = test::XvfbServer::Start({}, &error);
    ASSERT_NE(server_, nullptr) << error;
  }
  void TearDown() override {
    if (server_ != nullptr) server_->Stop();
    SyncTest::TearDown();
  }

  // Plays `script` (after the prelude of `kind`) with the clip of `spec` as
  // "clip.cdxl"; the video's right half shows at `x`, `y` of the window.
  // `on_line` hears each line the script says but the positions as soon as it
  // comes, with the player's process.
  PlayerRun Play(ovt::CdxlSpec spec, const char* kind, const std::string& script, int x, int y,
                 Recording recording = Recording::kShortLatency,
                 const std::function<void(const std::string&, pid_t)>& on_line = nullptr) {
    PlayerRun run;
    Session& s = run.s;
    spec.distinctSound = true;
    EXPECT_TRUE(ovt::WriteCdxl(dir_ / "clip.cdxl", spec));
    std::ofstream(dir_ / "sync.ovs") << Prelude(kind) << script;
    const std::string compile = std::string("cd '") + dir_.path() + "' && '" + ORVELLA_OVC_PATH +
                                "' -o sync.ova sync.ovs";
    EXPECT_EQ(std::system(compile.c_str()), 0) << "the script does not compile";
    const std::string raw = dir_ / "sync.raw";
    if (recording != Recording::kNone) StartRecording(raw, recording == Recording::kShortLatency ? 5 : 0);
    s.follows_arrivals = recording == Recording::kShortLatency;

    int out[2];
    EXPECT_EQ(pipe(out), 0);
    std::atomic<bool> sampling{true};
    std::thread sampler = SampleLatency(sampling, s);
    std::vector<std::pair<double, double>> probed;
    std::thread prober = ProbeLateness(sampling, probed);
    s.started = Now();
    const pid_t player = fork();
    if (player == 0) {
      dup2(out[1], 1);
      close(out[0]);
      if (chdir(dir_.path().c_str()) != 0) _exit(127);
      setenv("DISPLAY", server_->DisplayName().c_str(), 1);
      execl(ORVELLA_PLAYER_PATH, ORVELLA_PLAYER_PATH, "-QUIET", "-DEBUGDEVICE", "x", "sync.ova", nullptr);
      _exit(127);
    }
    close(out[1]);
    std::vector<std::pair<double, std::string>> lines;
    std::thread reader([&lines, &on_line, player, fd = out[0]] {
      std::string pending;
      char buffer[4096];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        const double now = Now();
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
          lines.emplace_back(now, pending.substr(0, end));
          if (on_line && lines.back().second.rfind("pos ", 0) != 0) on_line(lines.back().second, player);
        }
      }
    });

    ::Display* x_display = XOpenDisplay(server_->DisplayName().c_str());
    EXPECT_NE(x_display, nullptr);
    Window window = 0;
    int shown = -1, status = 0;
    double looked = 0;
    const auto limit = PulseClock::now() + std::chrono::seconds(60);
    // The player's threads, the X server that paints, the test's own
    // threads that look and read, the sound server and its recorder may
    // each be kept from running.
    test::RunDelays player_delays(player), x_delays(server_->ServerPid()), own_delays(getpid()),
        sound_delays(PulseSink::server_), recorder_delays(recorder_);
    while (waitpid(player, &status, WNOHANG) == 0 && PulseClock::now() < limit) {
      const double now = Now();
      if (looked != 0) s.lateness.emplace_back(now, std::max(0.0, now - looked - 0.001));
      looked = now;
      player_delays.Look(s.lateness);
      x_delays.Look(s.lateness);
      own_delays.Look(s.lateness);
      sound_delays.Look(s.sound_lateness);
      recorder_delays.Look(s.sound_lateness);
      if (x_display != nullptr && window == 0) window = test::FindWindowByName(x_display, "Orvella");
      if (window != 0) {
        // Painted by the time the pixels came back: this thread may be
        // kept from running between any two steps.
        if (const auto pixels = test::GrabWindowPixels(x_display, window, x, y, 1, 1)) {
          const double seen = Now();
          const int frame = test::FrameOf(pixels->Rgb(0, 0));
          if (frame >= 0 && frame != shown) s.order.emplace_back(seen, frame);
          if (frame >= 0) shown = frame;
        }
      }
      const long recorded = test::FileBytes(raw) / 4;
      s.arrivals.emplace_back(Now(), recorded);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (PulseClock::now() >= limit) {
      ADD_FAILURE() << "the player did not end";
      kill(player, SIGKILL);
      waitpid(player, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    reader.join();
    close(out[0]);
    if (x_display != nullptr) XCloseDisplay(x_display);
    sampling.store(false);
    sampler.join();
    prober.join();
    s.lateness.insert(s.lateness.end(), probed.begin(), probed.end());
    StopRecording();

    // The script looks every millisecond or two from the player's thread
    // that draws the pictures: a longer silence between two looks (with no
    // call between them) is how long that thread was kept from running.
    double looked_before = 0;
    for (const auto& [time, line] : lines) {
      if (line.rfind("pos ", 0) == 0) {
        if (looked_before != 0 && time - looked_before > 0.005) {
          s.lateness.emplace_back(time, time - looked_before - 0.002);
        }
        looked_before = time;
        s.positions.emplace_back(time, std::atoi(line.c_str() + 4));
        continue;
      }
      looked_before = 0;
      run.marks.emplace_back(time, line);
      run.positions_before.push_back(s.positions.size());
      if (line.rfind("seek", 0) == 0) s.seeks.push_back(time);
    }
    // The video's last end (it may be played again after one).
    s.ended = Now();
    for (const auto& [time, line] : run.marks) {
      if (line == "ended") s.ended = time;
    }
    if (recording != Recording::kNone) {
      s.runs = test::SoundRuns(raw);
      s.PlaceRecording();
    }
    if (run.status != 0) {
      std::string said;
      for (size_t i = run.marks.size() > 4 ? run.marks.size() - 4 : 0; i < run.marks.size(); ++i) {
        said += "\n" + run.marks[i].second;
      }
      ADD_FAILURE() << "the player failed (" << run.status << "); it said last:" << said;
    }
    return run;
  }

  // The pictures from `after` to `until` (0: to the end): the first one is
  // `frame`, painted within `within` seconds (more when the threads ran
  // late), and each one that has sound comes with it; the position runs on
  // from `ms` from the first one on.
  // Pictures other than `frame` seen before `call` (when the test heard of
  // the call), or a look after it, belong to what came before it, such as a
  // pause's picture painted late on a busy machine.
  static void ExpectLanding(const PlayerRun& run, const char* what, double after, double call, double until,
                            int32_t ms, int frame, double within, int sound_frames) {
    const Session& s = run.s;
    if (until == 0) until = s.ended + 1;
    double first_at = 0;
    int first = -1;
    for (const auto& [time, painted] : s.order) {
      if (time < after || time >= until) continue;
      if (painted != frame && MayBeFromBefore(s, time, call)) {
        std::printf("%s: frame %d seen %.3f s after the call was heard of, painted before it\n", what, painted,
                    time - call);
        continue;
      }
      first_at = time;
      first = painted;
      break;
    }
    // Excused: as long as the threads, the X server or the sound server (the
    // picture of a place comes with its sound) were kept from running from
    // the call on.
    const double late = s.LateBetween(after - 2 * kFrame, (first < 0 ? until : first_at) + 0.005, true);
    if (first < 0) {
      std::printf("%s: no picture in %.3f s after the call (the threads ran up to %.3f s late)\n", what, until - after,
                  late);
    } else {
      std::printf("%s: frame %d first, %.3f s after the call (the threads ran up to %.3f s late)\n", what, first,
                  first_at - after, late);
    }
    // The test sees only what the window shows when it looks: pictures
    // painted while it could not look are not seen, so the first seen may
    // be a later one of the place, by no more frames than the test was
    // blind for.
    // The player's own thread that draws may be kept from running as well:
    // the newest picture is drawn once it runs again, the ones before it
    // are not.
    const int blind = static_cast<int>(late / kFrame);
    if (first > frame && first <= frame + blind) {
      std::printf("%s: frames %d to %d painted while the test or the player could not look\n", what, frame,
                  first - 1);
    } else {
      EXPECT_EQ(first, frame) << what;
    }
    if (first < 0) return;
    // The pictures after a stall come as soon as they are made, the video
    // server working through those it could not make meanwhile: each may
    // be late by all the time the threads were kept from running since the
    // call, however long before it that was (one run: the server held
    // 0.45 s after a seek, and the pictures it then made one after the
    // other painted 0.14-0.18 s after their sound 0.1 s after it ran again).
    const auto backlog = [&](double painted) { return s.StalledBetween(after - 2 * kFrame, painted + 0.005); };
    EXPECT_LT(first_at - after, within + std::max(late, backlog(first_at))) << what;
    // The picture a pause that follows paints is not measured here. The
    // first picture is with its sound, and nine in ten of those after it.
    size_t measured = 0, off = 0;
    for (const Session::Lag& l : s.Lags(0, sound_frames - 1, after)) {
      const double painted = s.PaintedAfter(after).at(l.frame);
      if (l.frame != first && painted >= until - 0.01) continue;
      Session::Lag measure = l;
      if (l.lag > 0) measure.late = std::max(l.late, backlog(painted));
      const bool with = std::fabs(measure.Excused()) < kFrame;
      EXPECT_TRUE(with || l.frame != first) << what << ": the first picture, frame " << l.frame << ", painted "
                                            << l.lag << " s after its sound; the threads ran up to " << l.late
                                            << " s late";
      ++measured;
      if (!with) {
        ++off;
        std::printf("%s: frame %d painted %.3f s after its sound (the threads ran up to %.3f s late)\n", what,
                    l.frame, l.lag, measure.late);
      }
    }
    EXPECT_LE(off * 10, measured) << what << ": " << off << " of " << measured << " pictures not with their sound";
    // The first picture is that of the place sought, or the next one once
    // the video goes on from there; it may come late by the stalls before
    // it, while the sound, and the position with it, went on.
    const double shown_ms = std::max<double>(ms, first * 50.0);
    for (const auto& [time, position] : run.PositionsFrom(call, until)) {
      if (time < first_at + 0.01) continue;
      const double since = (time - first_at) * 1000.0;
      const double slack = 1000.0 * (kFrame + std::max(s.LateBefore(time), backlog(first_at)));
      EXPECT_GE(position, ms - 1000.0 * kFrame) << what << " at " << since << " ms after the first picture";
      EXPECT_LE(position, shown_ms + since + slack) << what << " at " << since << " ms after the first picture";
    }
  }

  std::unique_ptr<test::XvfbServer> server_;
};

// 200 frames at 20 frames a second (10 s) with sound for the first 160.
ovt::CdxlSpec SeekClip() {
  ovt::CdxlSpec spec;
  spec.frames = 200;
  spec.soundBytes = 400;
  spec.soundFrames = 160;
  return spec;
}
constexpr int kSoundFrames = 160;

struct Road {
  const char* name;
  const char* kind;  // what the position is read of
  const char* play;
  const char* replay;  // after the end
  const char* seek;  // a format with the place
  const char* pause;
  const char* resume;
  int x, y;  // where the right half shows
};

constexpr Road kDisplayRoad{"display video", "#VIDEO", "PlayVideo(1, 0, 0)", "PlayVideo(1, 0, 0)",
                            "SeekVideo(1, %d)", "PauseVideo(1)",
                            "ResumeVideo(1)", 40, 5};
constexpr Road kLayerRoad{"layer video", "#LAYER", "EnableLayers()\nPlayVideo(1, 100, 50, {uselayer = True})",
                          "PlayLayer(1)", "SeekLayer(1, %d)", "PauseLayer(1)", "ResumeLayer(1)", 140, 60};

std::string Call(const char* format, int ms) {
  char call[64];
  std::snprintf(call, sizeof call, format, ms);
  return call;
}

// Seeks to every kind of place: into the first frame (its start and inside
// it), the second frame, the middle and the last frame, each from a place
// before the end of the sound and from one past it, after 6 s of play;
// playing, or paused (the seek made while paused, then resumed), for a
// video on the display and one in a layer. Each seek lands at once: the
// first picture after it is the one of the place sought (painted with its
// sound), the pictures that follow come with their sound, and the position
// runs on from the place sought.
TEST_F(PlayerSync, EverySeekLandsAtOnceWithItsSound) {
  struct Target {
    int32_t ms;
    bool from_past_the_sound;
  };
  // The first is 6 s in (the place of the first seek).
  const Target targets[] = {{0, false},    {40, false},   {60, false},  {4000, false},
                            {0, true},     {40, true},    {60, true},   {4000, true},
                            {9950, false}, {9950, true}};
  for (const Road& road : {kDisplayRoad, kLayerRoad}) {
    for (const bool paused : {false, true}) {
      std::string script = std::string("OpenVideo(1, \"clip.cdxl\")\n") + road.play + "\nDebugPrint(\"start\")\nrun(6000)\n";
      for (const Target& t : targets) {
        if (t.ms == 9950 && t.from_past_the_sound) {
          // The video ended: it plays again from its start.
          script += std::string("Wait(300, #MILLISECONDS)\nDebugPrint(\"seek by playing again\")\n") + road.replay + "\nrun(500)\n";
        }
        if (t.from_past_the_sound) script += "DebugPrint(\"seek past\")\n" + Call(road.seek, 8500) + "\nrun(400)\n";
        if (paused) script += std::string("paused = true\nDebugPrint(\"pause\")\n") + road.pause + "\nrun(100)\n";
        script += "DebugPrint(\"seek\")\n" + Call(road.seek, t.ms) + "\n";
        if (paused) {
          script += std::string("run(300)\nDebugPrint(\"resume\")\n") + road.resume + "\npaused = false\n";
        }
        script += t.ms == 9950 ? "untilEnd()\n" : "run(800)\n";
      }
      // The last picture is painted before the player ends.
      script += "Wait(300, #MILLISECONDS)\n";
      const PlayerRun run = Play(SeekClip(), road.kind, script, road.x, road.y);
      for (size_t i = 0; i < std::size(targets); ++i) {
        const Target& t = targets[i];
        const size_t seek_mark = run.MarkIndex("seek", i);
        const double seek = run.Mark("seek", i);
        char what[160];
        std::snprintf(what, sizeof what, "%s %s: seek %zu to %d ms from %s the end of the sound", road.name,
                      paused ? "paused" : "playing", i, t.ms, t.from_past_the_sound ? "past" : "before");
        ASSERT_GT(seek, 0) << what;
        // Paused, the picture of the place is painted while paused, and the
        // video goes on from it once resumed.
        const double from = paused ? run.Mark("resume", i) : seek;
        // The call may have come before the test heard of it, by as long as
        // its reader was kept from running.
        const double from_called = std::min(from, run.CalledAfter(paused ? run.MarkIndex("resume", i) : seek_mark));
        const double until = run.NextMark(from);
        if (paused) {
          // Painted within the call, which the test may hear of a little
          // after it was made.
          ExpectLanding(run, what, std::min(seek - 0.03, run.CalledAfter(seek_mark)), seek, from, t.ms, t.ms / 50, 0.15,
                        0);
          // The same picture still shows at the resume: the first painted
          // after it is the next frame.
          if (t.ms / 50 + 1 < 200) {
            ExpectLanding(run, what, from_called, from, until, t.ms, t.ms / 50 + 1, 0.15 + kFrame, kSoundFrames);
          }
        } else {
          ExpectLanding(run, what, from_called, from, until, t.ms, t.ms / 50, 0.15, kSoundFrames);
        }
      }
      ExpectNoStepBack(run.s, road.name);
      ExpectWithTheirSound(run.s, 0, kSoundFrames - 1, 0, road.name);
    }
  }
}

// A clip of `frames` frames with sound all through.
ovt::CdxlSpec SoundClip(int frames) {
  ovt::CdxlSpec spec;
  spec.frames = frames;
  spec.soundBytes = 400;
  return spec;
}

// Ten pauses and resumes 0 to 45 ms apart, one second in: each pause
// paints a picture within a frame of the sound heard, and afterwards every
// picture comes with its sound and the position agrees with the sound.
TEST_F(PlayerSync, QuickPausesKeepEveryPictureWithItsSound) {
  const PlayerRun run = Play(SoundClip(60), "#VIDEO",
                             "OpenVideo(1, \"clip.cdxl\")\nPlayVideo(1, 0, 0)\nrun(1000)\n"
                             "for i = 0, 9 do\n"
                             "  paused = true\n  DebugPrint(\"pause\")\n  PauseVideo(1)\n"
                             "  if i > 0 then Wait(i * 5, #MILLISECONDS) end\n"
                             "  DebugPrint(\"resume\")\n  ResumeVideo(1)\n  paused = false\n"
                             "  if i < 9 then Wait((9 - i) * 5, #MILLISECONDS) end\n"
                             "end\n"
                             "DebugPrint(\"after\")\nuntilEnd()\n",
                             kDisplayRoad.x, kDisplayRoad.y);
  const Session& s = run.s;
  const double first_pause = run.Mark("pause"), after = run.Mark("after");
  ASSERT_GT(after, 0);
  for (const auto& [time, frame] : s.order) {
    if (time < first_pause || time >= after) continue;
    // A picture or its sound may be late by as long as the threads or the
    // sound server were kept from running before it.
    const double late = std::max(s.LateBefore(time), s.SoundLateBefore(time));
    const int heard = s.FrameHeardAt(time);
    const int slack = 1 + static_cast<int>(late / kFrame);
    EXPECT_GE(frame, heard - slack) << "frame " << frame << " painted between the pauses, " << heard
                                    << " heard; the threads ran up to " << late << " s late";
    EXPECT_LE(frame, heard + slack) << "frame " << frame << " painted between the pauses, " << heard
                                    << " heard; the threads ran up to " << late << " s late";
  }
  ExpectEachWithItsSound(s, 0, 59, "after the pauses", after);
  ExpectWithTheirSound(s, 0, 59, 30, "after the pauses", after);
  for (const auto& [time, position] : s.positions) {
    const double late = std::max(s.LateBefore(time), s.SoundLateBefore(time));
    const int heard = s.FrameHeardAt(time - late);
    if (time < after + 0.05 || heard < 0 || time > s.ended - 0.1) continue;
    EXPECT_NEAR(position / 50.0, heard, 1.0 + late / kFrame)
        << "position " << position << " at " << time - after << " s after the pauses, frame " << heard << " heard";
  }
  ExpectNoStepBack(s, "around quick pauses");
}

// On an idle sink, which starts to play a new stream some hundred
// milliseconds after its first sound came: the first picture painted is
// frame 0 and none of the first frames is skipped, each with its sound; so
// is the first picture after a resume and after a seek.

TEST_F(PlayerSync, TheFirstPicturesComeWithTheirSoundOnAnIdleSink) {
  const PlayerRun run = Play(SoundClip(80), "#VIDEO",
                             "OpenVideo(1, \"clip.cdxl\")\nPlayVideo(1, 0, 0)\nDebugPrint(\"start\")\nrun(1500)\n"
                             "paused = true\nDebugPrint(\"pause\")\nPauseVideo(1)\nrun(300)\n"
                             "DebugPrint(\"resume\")\nResumeVideo(1)\npaused = false\nrun(500)\n"
                             "DebugPrint(\"seek\")\nSeekVideo(1, 500)\nuntilEnd()\n",
                             kDisplayRoad.x, kDisplayRoad.y, Recording::kIdle);
  const Session& s = run.s;
  ASSERT_FALSE(s.order.empty());
  std::printf("the sink mixed %.3f s ahead\n", s.latency);
  EXPECT_EQ(s.order.front().second, 0) << "the first picture painted";
  // Painted at once, however late the sink starts the stream.
  EXPECT_LT(s.order.front().first - run.Mark("start"), 0.15 + s.LateBefore(s.order.front().first))
      << "the first picture painted";
  ExpectFirstFramesInOrder(s, 10, "the first pictures painted");
  // The device tells of its start a little late: the clock catches up
  // within a few frames.
  ExpectWithTheirSound(s, 5, 29, 22, "from the start", s.started);
  const double resume = run.Mark("resume"), seek = run.Mark("seek");
  ASSERT_GT(resume, 0);
  ASSERT_GT(seek, 0);
  // The picture paused on shows until the next one comes with its sound.
  int paused_on = -1, first_after = -1;
  for (const auto& [time, frame] : s.order) {
    if (time < resume) paused_on = frame;
    if (time >= resume && first_after < 0) first_after = frame;
  }
  EXPECT_EQ(first_after, paused_on + 1) << "the first picture after the resume";
  ExpectWithTheirSound(s, 0, 79, 9, "after the resume", resume);
  // A seek keeps the device's stream: the picture of the place comes with
  // its sound once the device has played what it held of the place before.
  int first_sought = -1;
  double sought_at = 0;
  // The start on an idle sink comes after a wait of its own: the video may
  // show the picture of the place already when it is sought there.
  for (const auto& [time, frame] : s.order) {
    if (time >= seek) break;
    if (frame == 10) {
      first_sought = frame;
      sought_at = seek;
    } else {
      first_sought = -1;
    }
  }
  for (const auto& [time, frame] : s.order) {
    if (time >= seek && first_sought < 0) {
      if (frame != 10 && MayBeFromBefore(s, time, seek)) continue;
      first_sought = frame;
      sought_at = time;
    }
  }
  EXPECT_EQ(first_sought, 10) << "the first picture after the seek";
  // Within a device buffer and a little of the call.
  const double late = s.LateBefore(sought_at);
  EXPECT_LT(sought_at - seek, 0.15 + late) << "the first picture after the seek; the threads ran up to " << late
                                           << " s late";
  ExpectWithTheirSound(s, 0, 79, 20, "after the seek", seek);
  ExpectNoStepBack(s, "on an idle sink");
}

// Resumed, a video goes on from where it paused no faster than time goes
// on: the device plays what it held of that place first, whatever a stream
// just resumed says it played before its server asks for sound again. Five
// pauses of 300 ms a second apart, the first soon after an idle sink has
// started the stream late, on sinks that mix far ahead (recorded or not)
// and on one that mixes just ahead; after each resume the script
// reads the position and then its own timer, started before the call, for
// 150 ms: the position is never ahead of the place paused at by that time
// and half a frame.
TEST_F(PlayerSync, AResumedVideoGoesOnNoFasterThanTime) {
  for (const Recording recording : {Recording::kIdle, Recording::kNone, Recording::kShortLatency}) {
    SCOPED_TRACE(recording == Recording::kIdle ? "idle recorded sink"
                 : recording == Recording::kNone ? "idle sink"
                                                  : "sink mixing just ahead");
    const PlayerRun run = Play(SoundClip(200), "#VIDEO",
                               "OpenVideo(1, \"clip.cdxl\")\nPlayVideo(1, 0, 0)\nWait(1500, #MILLISECONDS)\n"
                               "for i = 1, 5 do\n"
                               "  PauseVideo(1)\n"
                               "  DebugPrint(\"paused\", GetAttribute(#VIDEO, 1, #ATTRPOSITION))\n"
                               "  Wait(300, #MILLISECONDS)\n"
                               "  StartTimer(2)\n  ResumeVideo(1)\n"
                               "  while GetTimer(2) < 150 do\n"
                               "    local at = GetAttribute(#VIDEO, 1, #ATTRPOSITION)\n"
                               "    DebugPrint(\"after\", GetTimer(2), at)\n"
                               "    Wait(1, #MILLISECONDS)\n"
                               "  end\n"
                               "  Wait(800, #MILLISECONDS)\n"
                               "end\n",
                               kDisplayRoad.x, kDisplayRoad.y, recording);
    int paused_at = -1, resumes = 0, ahead = 0, most = 0;
    bool counted = false;
    for (const auto& [time, line] : run.marks) {
      if (line.rfind("paused ", 0) == 0) {
        paused_at = std::atoi(line.c_str() + 7);
        counted = false;
        continue;
      }
      int elapsed = 0, position = 0;
      if (std::sscanf(line.c_str(), "after %d %d", &elapsed, &position) != 2 || paused_at < 0) continue;
      if (!counted) ++resumes;
      counted = true;
      const int over = position - paused_at - elapsed;
      if (over >= 25) {
        if (ahead++ < 5) std::printf("%d ms after the resume from %d: position %d\n", elapsed, paused_at, position);
        most = std::max(most, over);
      }
    }
    EXPECT_EQ(resumes, 5);
    EXPECT_EQ(ahead, 0) << "positions ahead of the time since the resume, by up to " << most << " ms";
  }
}

// Paused right after a start and a seek, or two seeks, a video shows the
// picture of the place sought, and its position is that place's: not the
// place before the seek, which the sound still held, and never past the
// length. Each round prints "paused" and the position read, holds the
// picture 200 ms, and prints "stop" before the next. A layer video started
// and sought to 9.5 s of 10 s, paused 1 to 9 ms later; a video on the
// display playing for 120 ms, sought to 9.55 s and to 9.9 s 1 to 4 ms apart
// and paused 1 to 6 ms after that, 80 rounds of each; and a video paused
// and resumed every 1 to 3 ms from 9.5 s on, through its end, 15 rounds
// (its pauses are not held: only their positions count). On a sink as idle
// as can be.
TEST_F(PlayerSync, APauseRightAfterASeekIsAtThePlaceSought) {
  struct Case {
    const char* name;
    const Road& road;
    std::string round;  // with `i` the round from 0
    bool held;  // each pause holds its picture to be looked at
    int rounds;
  };
  const Case cases[] = {
      {"started and sought", kLayerRoad,
       "PlayLayer(1)\nSeekLayer(1, 9500)\nWait(1 + i % 9, #MILLISECONDS)\nPauseLayer(1)\n"
       "DebugPrint(\"paused\", GetAttribute(#LAYER, 1, #ATTRPOSITION))\n"
       "Wait(200, #MILLISECONDS)\nDebugPrint(\"stop\")\nStopLayer(1)\n",
       true, 80},
      {"sought twice", kDisplayRoad,
       "PlayVideo(1, 0, 0)\nWait(120, #MILLISECONDS)\nSeekVideo(1, 9550)\nWait(1 + i % 4, #MILLISECONDS)\n"
       "SeekVideo(1, 9900)\nWait(1 + i % 6, #MILLISECONDS)\nPauseVideo(1)\n"
       "DebugPrint(\"paused\", GetAttribute(#VIDEO, 1, #ATTRPOSITION))\n"
       "Wait(200, #MILLISECONDS)\nDebugPrint(\"stop\")\nStopVideo(1)\n",
       true, 80},
      {"paused and resumed at the end", kDisplayRoad,
       "PlayVideo(1, 0, 0)\nSeekVideo(1, 9500)\nStartTimer(1)\nj = 0\n"
       "while GetTimer(1) < 1000 do\n"
       "  PauseVideo(1)\n"
       "  if GetLastError() == 0 then DebugPrint(\"paused\", GetAttribute(#VIDEO, 1, #ATTRPOSITION)) end\n"
       "  Wait(1 + j % 3, #MILLISECONDS)\n  ResumeVideo(1)\n  Wait(1 + (j + 1) % 3, #MILLISECONDS)\n  j = j + 1\n"
       "end\nStopVideo(1)\n",
       false, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = std::string("ExitOnError(False)\nOpenVideo(1, \"clip.cdxl\")\n") + c.road.play + "\n" +
                         (c.road.kind == std::string("#LAYER") ? "StopLayer(1)\n" : "StopVideo(1)\n") +
                         "for i = 0, " + std::to_string(c.rounds - 1) + " do\n" + c.round + "end\n";
    const PlayerRun run = Play(SoundClip(200), c.road.kind, script, c.road.x, c.road.y, Recording::kNone);
    int pauses = 0, outside = 0, other = 0;
    for (size_t m = 0; m < run.marks.size(); ++m) {
      const std::string& line = run.marks[m].second;
      if (line.rfind("paused ", 0) != 0) continue;
      ++pauses;
      const int32_t position = std::atoi(line.c_str() + 7);
      if (position < 0 || position > 10000) {
        ++outside;
        std::printf("%s: pause %d read %d\n", c.name, pauses, position);
      }
      if (!c.held) continue;
      // The picture shown a while after the pause, before the stop: the
      // test heard of the pause after it was made, and of the stop 200 ms
      // after that at the earliest. A paint may come later by as long as
      // the player or the X server was kept from running.
      const double heard = run.marks[m].first;
      const double stop = m + 1 < run.marks.size() ? run.marks[m + 1].first : heard + 1;
      const double at = std::min(heard + 0.1 + run.s.LateBetween(heard - 0.05, heard + 0.2), stop - 0.01);
      int shown = -1;
      for (const auto& [time, frame] : run.s.order) {
        if (time <= at) shown = frame;
      }
      const int expected = std::min(position / 50, 199);
      if (shown != expected) {
        ++other;
        std::printf("%s: round %d read %d, frame %d shown (the threads ran up to %.3f s late)\n", c.name, pauses,
                    position, shown, run.s.LateBetween(heard - 0.05, at));
      }
    }
    if (c.held) {
      EXPECT_EQ(pauses, c.rounds);
    }
    EXPECT_EQ(outside, 0) << "positions outside the video";
    EXPECT_EQ(other, 0) << "pictures other than the position's";
  }
}

// The latest moment after `time` that the sound of a frame from `from` to
// `to` was heard, or `time` when none was.
double OldSoundUntil(const Session& s, double time, int from, int to) {
  double until = time;
  for (const test::SoundRun& r : s.runs) {
    const int frame = test::FrameOfLevel(r.level);
    if (r.level == 0 || frame < from || frame > to) continue;
    if (s.Arrived(r.end) > time) until = std::max(until, s.Arrived(r.end));
  }
  return until;
}

// The sound of the place before a seek stops within a device buffer of the
// call: sought back while playing, and sought forwards while paused and
// then resumed.
TEST_F(PlayerSync, NoSoundOfThePlaceBeforeASeekIsHeardAfterIt) {
  const PlayerRun run = Play(SoundClip(120), "#VIDEO",
                             "OpenVideo(1, \"clip.cdxl\")\nPlayVideo(1, 0, 0)\nrun(3000)\n"
                             "DebugPrint(\"seek\")\nSeekVideo(1, 500)\nrun(1000)\n"
                             "paused = true\nDebugPrint(\"pause\")\nPauseVideo(1)\nrun(100)\n"
                             "DebugPrint(\"seek\")\nSeekVideo(1, 4000)\nrun(300)\n"
                             "DebugPrint(\"resume\")\nResumeVideo(1)\npaused = false\nrun(1000)\n",
                             kDisplayRoad.x, kDisplayRoad.y);
  const Session& s = run.s;
  const double seek = run.Mark("seek"), resume = run.Mark("resume");
  ASSERT_GT(resume, 0);
  // Before the seek back the video was about 3 s in (frame 60); paused, it
  // was about 1.5 s in (frame 30).
  const double playing_old = OldSoundUntil(s, seek, 50, 70) - seek;
  const double paused_old = OldSoundUntil(s, resume, 20, 40) - resume;
  std::printf("the old place was heard %.3f s after the seek while playing, %.3f s after the resume\n", playing_old,
              paused_old);
  // The device keeps its stream and plays out what it holds: a buffer at
  // most, which the recording places within a few milliseconds.
  constexpr double kDeviceBuffer = 0.1, kPlacing = 0.005;
  const double late = s.LateBefore(seek + kDeviceBuffer);
  EXPECT_LT(playing_old, kDeviceBuffer + kPlacing + late) << "the threads ran up to " << late << " s late";
  EXPECT_LT(paused_old, kDeviceBuffer + kPlacing) << "after the resume";
  ExpectLanding(run, "after the seek back", seek, seek, run.Mark("pause"), 500, 10, 0.15, 120);
  ExpectLanding(run, "after the seek while paused", resume, resume, 0, 4000, 81, 0.2, 120);
}

// Hears the script's lines for the test: the player's mixer is held stopped
// from the line `from` until `after` seconds after the line `to`.
auto MixerHeldBetween(test::ThreadHold& mixer, std::string from, std::string to, double after) {
  return [&mixer, from = std::move(from), to = std::move(to), after](const std::string& line, pid_t player) {
    if (line == from) mixer.Hold(player, "Orvella mixer");
    if (line == to) mixer.Release(after);
  };
}

// Played from the start, paused at 1.5 s, sought to 4 s 0.1 s later and
// resumed 0.3 s after that, on a machine that keeps the player's mixer from
// running from the seek until 0.1 s after the resume (the test holds it
// stopped): nothing of the place paused at is heard after the resume, and
// once the mixer runs again the picture after the place sought and its
// sound come within a frame and the device's latency, and go on together.
TEST_F(PlayerSync, APausedSeekPlaysNothingOfThePlacePausedAtWhenTheMixerWasKeptFromRunning) {
  test::ThreadHold mixer;
  const PlayerRun run = Play(SoundClip(120), "#VIDEO",
                             "OpenVideo(1, \"clip.cdxl\")\nPlayVideo(1, 0, 0)\nDebugPrint(\"start\")\nrun(1500)\n"
                             "paused = true\nDebugPrint(\"pause\")\nPauseVideo(1)\nrun(100)\n"
                             "DebugPrint(\"seek\")\nSeekVideo(1, 4000)\nrun(300)\n"
                             "DebugPrint(\"resume\")\nResumeVideo(1)\npaused = false\nrun(2000)\n",
                             kDisplayRoad.x, kDisplayRoad.y, Recording::kShortLatency,
                             MixerHeldBetween(mixer, "seek", "resume", 0.1));
  const Session& s = run.s;
  const double resume = run.Mark("resume"), released = mixer.ReleasedAt();
  ASSERT_GT(resume, 0);
  if (mixer.Refused()) GTEST_SKIP() << "this system refuses the test the ptrace calls that hold the mixer";
  ASSERT_TRUE(mixer.WasHeld()) << "the mixer was not held";
  ASSERT_GT(released, resume);
  // Paused about 1.5 s in (frame 30).
  const double paused_old = OldSoundUntil(s, resume, 20, 40) - resume;
  std::printf("the place paused at was heard %.3f s after the resume; the mixer ran again %.3f s after it\n",
              paused_old, released - resume);
  EXPECT_LE(paused_old, 0.0) << "the place paused at was heard after the resume";
  // Frame 80 was painted while paused: the next one comes with its sound.
  ExpectLanding(run, "after the mixer ran again", released, released, 0, 4000, 81, kFrame + 0.15, 120);
}

// After the call the script made when it said mark `mark` (a seek while
// playing, or the resume of a video sought while paused) that left the
// video at `ms`, until the next mark: the video goes on
// from the place at once. The picture after the place's is painted within
// a frame and 0.15 s of the call, and the position moves past the place as
// soon, however idle the sink. Pictures that wait together with a sound
// that comes late would pass every measure of pictures against their sound.
void ExpectMovesOn(const PlayerRun& run, const std::string& what, size_t mark, int32_t ms) {
  const Session& s = run.s;
  ASSERT_LT(mark, run.marks.size()) << what;
  const double call = run.marks[mark].first;
  const double until = mark + 1 < run.marks.size() ? run.marks[mark + 1].first : s.ended + 1;
  constexpr double kWithin = kFrame + 0.15;
  const int next = ms / 50 + 1;
  // The test sees only the newest picture when it looks: the pictures
  // painted while it or the player could not look are not seen, so the
  // first one seen after the place's may be a later one, by no more frames
  // than the threads, the X server or the sound server were kept from
  // running (a thread kept from running is noted when it runs again, before
  // what it then did). The pictures of before the call are none of them.
  const auto blind = [&](double until_time) {
    return 1 + static_cast<int>(s.LateBetween(call - 2 * kFrame, until_time + 0.005, true) / kFrame);
  };
  const int most = blind(until);
  double painted = 0;
  int frame = -1;
  for (const auto& [time, shown] : s.order) {
    if (time >= call && time < until && shown >= next && shown <= next + most) {
      painted = time;
      frame = shown;
      break;
    }
  }
  double moved = 0;
  int32_t position = -1;
  for (const auto& [time, read] : run.PositionsAfter(mark)) {
    if (read > ms) {
      moved = time;
      position = read;
      break;
    }
  }
  // Excused: as long as they were kept from running from the call on.
  const double late = s.LateBetween(call - 2 * kFrame, std::max(painted, moved) + 0.005, true);
  if (frame > next + blind(painted)) {
    std::printf("%s: frame %d is the first after frame %d; the threads ran up to %.3f s late\n", what.c_str(), frame,
                next - 1, late);
    painted = 0;
  }
  std::printf("%s: frame %d painted %.3f s and position %d read %.3f s after the call (the threads ran up to %.3f s "
              "late)\n",
              what.c_str(), frame, painted > 0 ? painted - call : -1.0, position, moved > 0 ? moved - call : -1.0, late);
  EXPECT_GT(painted, 0) << what << ": no picture after the place's (frame " << next << ") before the next call";
  EXPECT_GT(moved, 0) << what << ": the position stood at " << ms << " until the next call";
  if (painted > 0) {
    EXPECT_LT(painted - call, kWithin + late) << what << ": frame " << frame << "; the threads ran up to " << late
                                              << " s late";
  }
  if (moved > 0) {
    EXPECT_LT(moved - call, kWithin + late) << what << ": the position " << position << "; the threads ran up to "
                                            << late << " s late";
  }
}

// After every seek and resume the video moves on from the place at once, on
// a sink nothing records (idle between the video's sounds), on one a
// recorder at its default latency records, and on one that plays another
// sound of the player's (a WAVE music) meanwhile: 3 s of play and a seek to
// 0.5 s; five seeks a second apart; a seek made while paused and the resume
// 0.3 s later; a layer video sought after 3 s of play.
TEST_F(PlayerSync, TheVideoMovesOnAfterEverySeekAndResume) {
  struct Sink {
    const char* name;
    Recording recording;
    bool music;
  };
  const Sink sinks[] = {{"idle sink", Recording::kNone, false},
                        {"recorded sink", Recording::kIdle, false},
                        {"sink with music", Recording::kNone, true}};
  const char* music =
      "local t = {}\nfor i = 0, 7999 do t[i] = (i * 37) % 2000 - 1000 end\n"
      "CreateSample(2, t, 8000, #MONO16)\nSaveSample(2, \"music.wav\")\nFreeSample(2)\n"
      "OpenMusic(2, \"music.wav\")\nPlayMusic(2, 30)\nWait(500, #MILLISECONDS)\n";
  const int32_t five[] = {5000, 1000, 6000, 2000, 7000};
  std::string seeks;
  for (const int32_t ms : five) seeks += "DebugPrint(\"seek\")\nSeekVideo(1, " + std::to_string(ms) + ")\nrun(1000)\n";
  struct Sequence {
    const char* name;
    const Road& road;
    std::string calls;
  };
  const Sequence sequences[] = {
      {"a seek to 500 ms after 3 s", kDisplayRoad, "run(3000)\nDebugPrint(\"seek\")\nSeekVideo(1, 500)\nrun(1000)\n"},
      {"five seeks a second apart", kDisplayRoad, "run(3000)\n" + seeks},
      {"a seek while paused", kDisplayRoad,
       "run(1500)\npaused = true\nDebugPrint(\"pause\")\nPauseVideo(1)\nrun(100)\nDebugPrint(\"seek\")\n"
       "SeekVideo(1, 4000)\nrun(300)\nDebugPrint(\"resume\")\nResumeVideo(1)\npaused = false\nrun(1000)\n"},
      {"a layer sought after 3 s", kLayerRoad, "run(3000)\nDebugPrint(\"seek\")\nSeekLayer(1, 500)\nrun(1000)\n"},
  };
  for (const Sink& sink : sinks) {
    for (const Sequence& sequence : sequences) {
      const std::string script = std::string(sink.music ? music : "") + "OpenVideo(1, \"clip.cdxl\")\n" +
                                 sequence.road.play + "\n" + sequence.calls;
      const PlayerRun run = Play(SoundClip(200), sequence.road.kind, script, sequence.road.x, sequence.road.y,
                                 sink.recording);
      const std::string what = std::string(sink.name) + ", " + sequence.name;
      if (run.Mark("resume") > 0) {
        ExpectMovesOn(run, what + ", resumed", run.MarkIndex("resume"), 4000);
        continue;
      }
      const std::vector<int32_t> places =
          run.Mark("seek", 1) > 0 ? std::vector<int32_t>(std::begin(five), std::end(five)) : std::vector<int32_t>{500};
      for (size_t i = 0; i < places.size(); ++i) {
        ExpectMovesOn(run, what + ": seek to " + std::to_string(places[i]), run.MarkIndex("seek", i), places[i]);
      }
    }
  }
}

// On a sink nothing records, a video played again after its end (and
// sought there), and the next video of a list, go on at once: the picture
// after the first one is painted within a frame and 0.15 s of the call,
// and the position moves past the place as soon. A new stream of the
// player's plays at once while another one of its streams stands.
TEST_F(PlayerSync, AVideoPlayedAgainOrNextGoesOnAtOnceOnAnIdleSink) {
  const char* ending =
      "ends = 0\nfunction Ended() ends = ends + 1 end\nInstallEventHandler({OnVideoEnd = Ended})\n"
      "function toEnd()\n  while ends == 0 do\n    look()\n    CheckEvent()\n    Wait(1, #MILLISECONDS)\n  end\n"
      "  ends = 0\n  DebugPrint(\"ended\")\nend\n";
  struct Sequence {
    const char* name;
    std::string calls;
    int32_t ms;  // where the video goes on from
  };
  const Sequence sequences[] = {
      {"played again after its end and a seek",
       "PlayVideo(1, 0, 0)\ntoEnd()\nSeekVideo(1, 1000)\nrun(300)\nDebugPrint(\"play\")\nPlayVideo(1, 0, 0)\n"
       "run(1000)\n",
       1000},
      {"the next video of a list",
       "PlayVideo(1, 0, 0)\ntoEnd()\nCloseVideo(1)\nOpenVideo(1, \"clip.cdxl\")\nDebugPrint(\"play\")\n"
       "PlayVideo(1, 0, 0)\nrun(1000)\n",
       0},
  };
  for (const Sequence& sequence : sequences) {
    const std::string script = std::string(ending) + "OpenVideo(1, \"clip.cdxl\")\n" + sequence.calls;
    const PlayerRun run = Play(SoundClip(40), "#VIDEO", script, kDisplayRoad.x, kDisplayRoad.y, Recording::kNone);
    ExpectMovesOn(run, std::string("idle sink, ") + sequence.name, run.MarkIndex("play"), sequence.ms);
  }
}

// A sound server that takes each new client only a second after it
// connected, as one on a busy machine does (see SlowConnections): a stream
// of the player's made anew waits that long for it.
class PlayerSyncWithLateNewStreams : public PlayerSync {
 protected:
  void SetUp() override {
    PlayerSync::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    slow_ = std::make_unique<test::SlowConnections>(dir_ / "slow", socket_, 1.0);
    ASSERT_TRUE(slow_->Listening());
    late_server_ = std::make_unique<test::ScopedEnv>("PULSE_SERVER", ("unix:" + (dir_ / "slow")).c_str());
  }
  void TearDown() override {
    late_server_.reset();
    slow_.reset();
    PlayerSync::TearDown();
  }

  std::unique_ptr<test::SlowConnections> slow_;
  std::unique_ptr<test::ScopedEnv> late_server_;
};

// Twelve pauses and resumes, 300 ms of play and 200 ms of pause, on a
// machine that keeps the player's mixer from running in the last 200 ms of
// each play (the test holds it stopped until 50 ms into the pause), so that
// the device's stream runs dry before each pause: after every resume the
// picture after the one paused on is painted within a frame and the
// device's latency, and the position moves on as soon.
TEST_F(PlayerSyncWithLateNewStreams, EveryResumeGoesOnAtOnceAfterTheStreamRanDry) {
  test::ThreadHold mixer;
  const PlayerRun run = Play(SoundClip(200), "#VIDEO",
                             "OpenVideo(1, \"clip.cdxl\")\nPlayVideo(1, 0, 0)\nrun(1000)\n"
                             "for i = 1, 12 do\n"
                             "  DebugPrint(\"starve\")\n  run(200)\n"
                             "  paused = true\n  DebugPrint(\"pause\")\n  PauseVideo(1)\n  run(200)\n"
                             "  DebugPrint(\"resume\")\n  ResumeVideo(1)\n  paused = false\n  run(100)\n"
                             "end\n",
                             kDisplayRoad.x, kDisplayRoad.y, Recording::kShortLatency,
                             MixerHeldBetween(mixer, "starve", "pause", 0.05));
  if (mixer.Refused()) GTEST_SKIP() << "this system refuses the test the ptrace calls that hold the mixer";
  ASSERT_TRUE(mixer.WasHeld()) << "the mixer was not held";
  for (size_t i = 0; i < 12; ++i) {
    const size_t pause = run.MarkIndex("pause", i), resume = run.MarkIndex("resume", i);
    ASSERT_LT(resume, run.marks.size()) << "resume " << i;
    const auto paused = run.PositionsAfter(pause);
    ASSERT_FALSE(paused.empty()) << "no position read in pause " << i;
    ExpectMovesOn(run, "resume " + std::to_string(i), resume, paused.back().second);
  }
}

// Played from the start, paused at 1.5 s, sought to 4 s 0.1 s later and
// resumed 0.3 s after that: the stream that held the place paused at is
// replaced, and the picture after the place sought is painted within a
// frame and the device's latency of the resume, the position moving on as
// soon.
TEST_F(PlayerSyncWithLateNewStreams, APausedSeekGoesOnAtOnceAfterTheResume) {
  const PlayerRun run = Play(SoundClip(120), "#VIDEO",
                             "OpenVideo(1, \"clip.cdxl\")\nPlayVideo(1, 0, 0)\nDebugPrint(\"start\")\nrun(1500)\n"
                             "paused = true\nDebugPrint(\"pause\")\nPauseVideo(1)\nrun(100)\n"
                             "DebugPrint(\"seek\")\nSeekVideo(1, 4000)\nrun(300)\n"
                             "DebugPrint(\"resume\")\nResumeVideo(1)\npaused = false\nrun(2000)\n",
                             kDisplayRoad.x, kDisplayRoad.y);
  ExpectMovesOn(run, "after the paused seek", run.MarkIndex("resume"), 4000);
}

}  // namespace
}  // namespace ov
