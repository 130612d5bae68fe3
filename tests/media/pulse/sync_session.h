// What a test of a video with sound played on the PulseAudio null sink
// measures: the recording of the sink's monitor (each frame of the test
// clips sounds a level of its own, so the recording tells when each frame's
// sound was heard), when each picture was painted, the positions read and
// when the controls were called; and how late the scheduler let a thread
// run meanwhile, which a loaded machine makes late without any fault of
// the player's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/pulse/pulse_sink.h"
#include "support/run_delays.h"
#include "ovcdxl/cdxl_writer.h"

namespace ov::test {


inline double Seconds(PulseClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
inline double Now() { return Seconds(PulseClock::now()); }

inline constexpr double kFrame = 0.05;  // the clips play 20 frames a second

// The frame whose sound has `level` (ovt::DistinctSoundValue), -1 for none.
inline int FrameOfLevel(int level) {
  if (level < 0 && level >= -100) return level + 100;
  if (level > 0 && level <= 127) return level + 99;
  return -1;
}

// A stretch of one level in a recording of 48 kHz stereo s16le: a frame's
// sound value v is heard as v x 256, 0 is silence. Stretches shorter than a
// millisecond are the steps between two levels.
struct SoundRun {
  int level;
  long start, end;  // samples
};

inline std::vector<SoundRun> SoundRuns(const std::string& raw) {
  std::ifstream in(raw, std::ios::binary | std::ios::ate);
  std::vector<int16_t> pcm(static_cast<size_t>(in.tellg()) / 2);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  std::vector<SoundRun> runs;
  SoundRun run{0, 0, 0};
  for (size_t i = 0; 2 * i < pcm.size(); ++i) {
    const int level = static_cast<int>(std::lround(pcm[2 * i] / 256.0));
    if (level == run.level) continue;
    run.end = static_cast<long>(i);
    if (run.end - run.start >= 48) runs.push_back(run);
    run = SoundRun{level, static_cast<long>(i), 0};
  }
  run.end = static_cast<long>(pcm.size() / 2);
  if (run.end - run.start >= 48) runs.push_back(run);
  return runs;
}

struct Spread {
  size_t count = 0;
  double median = 0, low = 0, high = 0, first = 0, last = 0;
};

// The median, the nine in ten in the middle, and the extremes.
inline Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t tenth = values.size() / 20;
  s.median = values[values.size() / 2];
  s.low = values[tenth];
  s.high = values[values.size() - 1 - tenth];
  s.first = values.front();
  s.last = values.back();
  return s;
}

// One video played while the sink's monitor is recorded: what the test
// saw, and when.
struct Session {
  std::vector<std::pair<double, int>> order;  // every frame painted, in order
  std::vector<std::pair<double, long>> arrivals;  // time -> samples recorded
  std::vector<std::pair<double, int32_t>> positions;  // time -> GetVideoPosition
  std::vector<double> seeks;  // when each seek was called
  std::vector<SoundRun> runs;
  double started = 0, ended = 0;  // the start, and when the video reported its end
  // When the sink said how far ahead of its sounding it had mixed, and that
  // latency (seconds).
  std::vector<std::pair<double, double>> latencies;
  double latency = 0;  // the sink's latency while the video played
  double begun = 0;  // when the recording's first sample was mixed
  // A recorder that asked for a short latency gets each piece as soon as it
  // is mixed: where the sink fell behind the clock (its server kept from
  // running), its samples are placed by when they arrived.
  bool follows_arrivals = false;
  // When a thread that asked to sleep a millisecond woke, and how much later
  // than asked: how late the scheduler let threads run (the player's, and
  // the one that paints).
  std::vector<std::pair<double, double>> lateness;
  std::vector<std::pair<double, double>> sound_lateness;

  // The latest any thread ran late in the two frames before `time`: a
  // picture painted then may be that late without a fault of the player's.
  double LateBefore(double time) const {
    double late = 0;
    for (const auto& [at, by] : lateness) {
      if (at >= time - 2 * kFrame && at <= time + 0.005) late = std::max(late, by);
    }
    return late;
  }
  // The same of the sound's road: the sink and its recorder, which a busy
  // machine keeps from running as well (see PlaceRecording).
  double SoundLateBefore(double time) const {
    double late = 0;
    for (const auto& [at, by] : sound_lateness) {
      if (at >= time - 2 * kFrame && at <= time + 0.005) late = std::max(late, by);
    }
    return late;
  }
  // The latest any thread ran late from `from` to `to`: the player's, the
  // test's, and with `sound` the sound server's.
  double LateBetween(double from, double to, bool sound = false) const {
    double late = 0;
    for (const auto& [at, by] : lateness) {
      if (at >= from && at <= to) late = std::max(late, by);
    }
    for (const auto& [at, by] : sound_lateness) {
      if (sound && at >= from && at <= to) late = std::max(late, by);
    }
    return late;
  }
  double LatestLateness() const {
    double late = 0;
    for (const auto& [at, by] : lateness) late = std::max(late, by);
    return late;
  }
  // How long, from `from` to `to`, any thread (the sound server's too) was
  // kept from running.
  double StalledBetween(double from, double to) const { return StalledTime({&lateness, &sound_lateness}, from, to); }

  // When a sample of the recording sounded. The monitor's samples follow
  // one another in real time and none arrives before the sink mixed it, so
  // the recording began at the earliest moment every arrival allows; a
  // sample sounds the sink's latency after it was mixed. Only what arrived
  // while the video's sound played counts: before and after it, an idle
  // sink mixes its silence up to seconds ahead, and so it may when the
  // device's stream starts anew (after an underrun).
  void PlaceRecording() {
    long first = -1;
    for (const SoundRun& r : runs) {
      if (r.level != 0) {
        first = r.start;
        break;
      }
    }
    const double placed = seeks.empty() ? ended : std::min(ended, seeks.front());
    begun = arrivals.back().first;
    for (const auto& [time, samples] : arrivals) {
      if (samples > first && time <= placed) begun = std::min(begun, time - samples / 48000.0);
    }
    std::vector<double> playing;
    for (const auto& [at, l] : latencies) {
      if (at >= begun + first / 48000.0 && at <= placed) playing.push_back(l);
    }
    if (playing.empty()) {
      for (const auto& [at, l] : latencies) playing.push_back(l);
    }
    if (!playing.empty()) {
      std::sort(playing.begin(), playing.end());
      latency = playing[playing.size() / 2];
    }
    // A recorder that asked for a short latency hands over a piece every
    // few milliseconds: where none came for longer while the test looked,
    // the sink or the recorder was kept from running for that long, and the
    // sound it then mixed or handed over at once may be placed that much
    // off (the device tells the player of the sink's own progress).
    if (!follows_arrivals) return;
    double since = arrivals.empty() ? 0 : arrivals.front().first;
    for (size_t i = 1; i < arrivals.size(); ++i) {
      if (arrivals[i].second == arrivals[i - 1].second) continue;
      const double waited = arrivals[i].first - since;
      if (waited > 0.02) sound_lateness.emplace_back(arrivals[i].first, waited);
      since = arrivals[i].first;
    }
  }
  double Arrived(long sample) const {
    double at = begun + sample / 48000.0;
    if (follows_arrivals) {
      // The first look that found the sample recorded, and those of the
      // next 0.1 s (a look may come late; none comes early).
      const auto first = std::upper_bound(arrivals.begin(), arrivals.end(), sample,
                                          [](long wanted, const auto& a) { return wanted < a.second; });
      if (first != arrivals.end()) {
        double found = first->first - (first->second - sample) / 48000.0;
        for (auto a = first; a != arrivals.end() && a->first <= first->first + 0.1; ++a) {
          found = std::min(found, a->first - (a->second - sample) / 48000.0);
        }
        // Behind the clock by more than a look's delay: the sink fell behind.
        if (found > at + 0.02) at = found;
      }
    }
    return at + latency;
  }
  // When the sound of `frame` began to be heard nearest to `time`, of the
  // times it began after `after`; false when it never was.
  bool SoundOf(int frame, double time, double* heard, double after = -1e9) const {
    const int level = ovt::DistinctSoundValue(frame);
    bool found = false;
    for (const SoundRun& r : runs) {
      if (r.level != level) continue;
      const double at = Arrived(r.start);
      if (at < after) continue;
      if (!found || std::fabs(at - time) < std::fabs(*heard - time)) *heard = at;
      found = true;
    }
    return found;
  }
  // The frames painted after `after`, each with the first time it was.
  std::map<int, double> PaintedAfter(double after) const {
    std::map<int, double> painted;
    for (const auto& [time, frame] : order) {
      if (time >= after) painted.emplace(frame, time);
    }
    return painted;
  }
  // Picture time less sound time of the frames painted after `after`, from
  // `from` to `to` (frame numbers), each measured against its sound heard
  // after `after` less a frame (a seek's first sound may be heard with its
  // picture, and that is the moment of the call at the earliest).
  // A lag the scheduler could cause (a picture, or the sound it is measured
  // against, late by no more than the threads ran late before the picture
  // was painted) is taken off.
  struct Lag {
    int frame;
    double lag;   // picture less sound, seconds
    double late;  // LateBefore the picture
    double Excused() const { return lag > 0 ? std::max(0.0, lag - late) : std::min(0.0, lag + late); }
  };
  std::vector<Lag> Lags(int from, int to, double after = -1e9) const {
    std::vector<Lag> lags;
    for (const auto& [frame, time] : PaintedAfter(after)) {
      double heard = 0;
      if (frame >= from && frame <= to && SoundOf(frame, time, &heard, after - kFrame)) {
        lags.push_back(Lag{frame, time - heard, std::max(LateBefore(time), SoundLateBefore(time))});
      }
    }
    return lags;
  }
  // The last moment before `until` that any sound arrived in the recording.
  double LastSoundBefore(double until) const {
    double last = 0;
    for (const SoundRun& r : runs) {
      if (r.level == 0) continue;
      const double at = Arrived(r.end - 1);
      if (at < until) last = std::max(last, at);
    }
    return last;
  }
  // The frame whose sound was heard last by `time` (a sound that stops at
  // `time` may end a millisecond before it by the measure), -1 for none.
  int FrameHeardAt(double time) const {
    int frame = -1;
    for (const SoundRun& r : runs) {
      if (r.level != 0 && Arrived(r.start) <= time) frame = FrameOfLevel(r.level);
    }
    return frame;
  }
  int32_t PositionAt(double time) const {
    int32_t p = -1;
    for (const auto& [t, position] : positions) {
      if (t > time) break;
      p = position;
    }
    return p;
  }
  // Where the position went back with no seek called since the look
  // before: the time and by how many milliseconds.
  std::vector<std::pair<double, int32_t>> StepsBack() const {
    std::vector<std::pair<double, int32_t>> back;
    for (size_t i = 1; i < positions.size(); ++i) {
      const double before = positions[i - 1].first, at = positions[i].first;
      const int32_t was = positions[i - 1].second, is = positions[i].second;
      const bool sought =
          std::any_of(seeks.begin(), seeks.end(), [&](double s) { return s >= before && s <= at; });
      if (is < was && !sought) back.emplace_back(at, was - is);
    }
    return back;
  }
};

// How long a control took, from its call to its return.
template <typename Control>
inline double Timed(Control control) {
  const double called = Now();
  control();
  return Now() - called;
}

enum class Recording {
  kShortLatency,  // the recorder asks for pieces of 5 ms: the sink mixes just ahead
  kIdle,          // the recorder asks for nothing: the sink stays idle until the video's sound
  kNone,          // nothing records: the sink is as idle as can be, and no sound is measured
};

class SyncTest : public PulseSink {
 protected:
  // How far ahead of its sounding the sink has mixed now (what a recorder
  // or a stream asked for, and more once a loaded machine made it fall
  // behind), in seconds; negative when pactl does not tell.
  static double SinkLatency() {
    FILE* out = popen("pactl list sinks", "r");
    if (out == nullptr) return -1;
    double latency = -1;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr) {
      if (const char* at = std::strstr(line, "Latency: ")) latency = std::atof(at + 9) / 1e6;
    }
    pclose(out);
    return latency;
  }
  // Asks the sink for its latency every 20 ms while `running` holds.
  static std::thread SampleLatency(const std::atomic<bool>& running, Session& s) {
    return std::thread([&running, &s] {
      while (running.load()) {
        const double latency = SinkLatency();
        if (latency >= 0) s.latencies.emplace_back(Now(), latency);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // The first `count` frames painted are 0, 1, 2 and on: none is passed
  // over, unless the threads were kept from running meanwhile for as long
  // as the pictures passed over show at least (20 ms each while they catch
  // up with their sound), which a picture already due may be, or the
  // test's look miss.
  static void ExpectFirstFramesInOrder(const Session& s, int count, const char* what) {
    ASSERT_FALSE(s.order.empty()) << what;
    EXPECT_EQ(s.order.front().second, 0) << what << ": the first picture";
    int previous = -1;
    for (const auto& [time, frame] : s.order) {
      if (frame == previous) continue;
      if (previous >= count - 1) break;
      const double late = s.LateBefore(time);
      const int passed = frame - previous - 1;
      if (previous >= 0 && passed > 0 && late >= 0.02 * passed) {
        std::printf("%s: frames %d to %d passed over; the threads ran up to %.3f s late\n", what, previous + 1,
                    frame - 1, late);
      } else {
        EXPECT_EQ(frame, previous + 1) << what << ": after frame " << previous << "; the threads ran up to " << late
                                       << " s late";
      }
      previous = frame;
    }
  }
  // Pictures painted after `after` with their sound: the median within a
  // frame of none, nine in ten within a frame, and at least `seen` of them
  // seen (the test sees only the newest picture when it looks, and a loaded
  // machine may keep it from looking for a while). A picture is late by
  // no more than a frame beyond how late the threads ran before it; the
  // spread of those measures is returned.
  static Spread ExpectWithTheirSound(const Session& s, int from, int to, size_t seen, const char* what,
                                     double after = -1e9) {
    const std::vector<Session::Lag> lags = s.Lags(from, to, after);
    std::vector<double> raw, excused;
    double late = 0;
    for (const Session::Lag& l : lags) {
      raw.push_back(l.lag);
      excused.push_back(l.Excused());
      late = std::max(late, l.late);
    }
    int told = 0;
    for (const Session::Lag& l : lags) {
      if (std::fabs(l.Excused()) < kFrame || ++told > 5) continue;
      std::printf("%s: frame %d painted %.3f s after its sound (the threads ran up to %.3f s late)\n", what, l.frame,
                  l.lag, l.late);
    }
    const Spread lag = SpreadOf(raw), measure = SpreadOf(excused);
    const auto within =
        std::count_if(excused.begin(), excused.end(), [](double l) { return std::fabs(l) < kFrame; });
    std::printf("%s: %zu pictures after their sound by %.3f s, %td within a frame, all %.3f to %.3f s; "
                "the threads ran up to %.3f s late\n",
                what, lag.count, lag.median, within, lag.first, lag.last, late);
    // A picture whose successor is already due is rightly passed over: as
    // many may be as frames the threads were once kept from running for.
    double last = after, span_late = late;
    for (const auto& [time, frame] : s.order) {
      if (time >= after && frame >= from && frame <= to) last = std::max(last, time);
    }
    for (const auto& [at, by] : s.lateness) {
      if (at >= after && at <= last) span_late = std::max(span_late, by);
    }
    const size_t passed_over = static_cast<size_t>(span_late / kFrame);
    EXPECT_GE(lag.count + passed_over, seen) << what << " (the threads ran up to " << span_late << " s late)";
    EXPECT_NEAR(measure.median, 0.0, kFrame) << what << " (the threads ran up to " << late << " s late)";
    EXPECT_GE(static_cast<size_t>(within) * 10, lag.count * 9) << what << " (the threads ran up to " << late
                                                                << " s late)";
    return measure;
  }
  // Each lag of a picture painted after `after`, from `from` to `to`, with
  // its own measure: the picture is painted within a frame of its sound, or
  // late by no more than the threads ran late before it.
  static void ExpectEachWithItsSound(const Session& s, int from, int to, const char* what, double after) {
    for (const Session::Lag& l : s.Lags(from, to, after)) {
      EXPECT_LT(std::fabs(l.Excused()), kFrame)
          << what << ": frame " << l.frame << " painted " << l.lag << " s after its sound; the threads ran up to "
          << l.late << " s late";
    }
  }
  // Notes in `out` every millisecond how late a thread that asked to sleep
  // that long woke, while `running` holds.
  static std::thread ProbeLateness(const std::atomic<bool>& running, std::vector<std::pair<double, double>>& out) {
    return std::thread([&running, &out] {
      while (running.load()) {
        const double asked = Now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double woke = Now();
        out.emplace_back(woke, std::max(0.0, woke - asked - 0.001));
      }
    });
  }
  // The position goes back only by a seek.
  static void ExpectNoStepBack(const Session& s, const char* what) {
    const auto back = s.StepsBack();
    for (size_t i = 0; i < back.size() && i < 3; ++i) {
      std::printf("%s: the position went back by %d ms at %.3f s\n", what, back[i].second, back[i].first - s.started);
    }
    EXPECT_TRUE(back.empty()) << what << ": " << back.size() << " steps back";
  }
};

}  // namespace ov::test
