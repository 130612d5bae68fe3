// A simulated ALSA device for the mixer's tests and benchmark: every PCM
// keeps what was written to it and takes frames at a real-time pace (its
// rate from the moment it started, but for the time it was paused), with a
// buffer of `buffer_frames`; a drop loses what it had not played and stops
// it until the next write. It can pause when asked to (can_pause), and it
// can stall: take its first buffer and play nothing (stalled). Its first
// PCM may wait to start, its buffer filled, until a test starts it
// (hold_first_start, Start), as a device whose start comes late. Opens
// may wait while a test holds them (hold_opens), as a sound server kept
// from answering does. Just resumed, it may say for a while that it holds
// nothing (stale_after_resume), as PulseAudio's plugin does until its
// server next asks for sound, though it plays on from where it paused.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "media/audio/alsa_library.h"

namespace ov::test {

struct SimPcm {
  unsigned rate = 0;
  unsigned channels = 0;
  int format = -1;
  unsigned frame_bytes = 0;
  long buffer_frames = 4410;
  // Written by the mixer thread, read by the tests: the bytes are complete
  // up to the count a test reads; a test that holds the device's mutex may
  // read the bytes while the mixer writes.
  std::atomic<long> written_frames{0};
  bool keep = true;  // keep the written bytes
  std::vector<uint8_t> bytes;
  std::chrono::steady_clock::time_point start{};
  std::chrono::system_clock::time_point wall_start{};
  bool started = false;
  std::atomic<bool> closed{false};
  int resume_answer = 0;
  bool stalled = false;
  bool held = false;  // written to, not started until Start
  bool paused = false;
  std::chrono::steady_clock::time_point paused_since{};
  std::chrono::microseconds paused_for{0};
  std::chrono::steady_clock::time_point resumed_at{};

  // Before the last drop: how much it played, and where in what was
  // written each stretch it played lies.
  long played_before = 0;
  long since = 0;  // the first frame written after the last drop
  std::vector<std::pair<long, long>> played_stretches;

  long Played() const {
    if (!started || stalled) return played_before;
    auto end = paused ? paused_since : std::chrono::steady_clock::now();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(end - start) - paused_for;
    return played_before + std::min<long>(written_frames - since,
                                          static_cast<long>(us.count() * static_cast<long long>(rate) / 1000000));
  }
  // Written and not played (nor dropped).
  long Waiting() const { return written_frames - since - (Played() - played_before); }
  // What was written is kept (`bytes`), but what waited unplayed never
  // plays, and the PCM stops: it starts again with its next write.
  void Drop() {
    const long played = Played();
    played_stretches.emplace_back(since, since + played - played_before);
    played_before = played;
    since = written_frames;
    started = paused = false;
    paused_for = std::chrono::microseconds{0};
  }
  // The bytes it played, in order (of those kept).
  std::vector<uint8_t> PlayedBytes() const {
    std::vector<std::pair<long, long>> stretches = played_stretches;
    stretches.emplace_back(since, since + Played() - played_before);
    std::vector<uint8_t> out;
    for (const auto& [from, to] : stretches) {
      const size_t begin = std::min(bytes.size(), static_cast<size_t>(from) * frame_bytes);
      const size_t end = std::min(bytes.size(), static_cast<size_t>(to) * frame_bytes);
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(begin),
                 bytes.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
  }
};

struct SimDevice {
  std::mutex mutex;
  std::vector<SimPcm*> pcms;
  int fail_step = 0;  // a hw_params call that fails: 3 set_format, ...
  bool unpaced = false;  // take everything at once
  bool keep_bytes = true;
  bool can_pause = false;
  bool stalled = false;
  bool hold_first_start = false;
  std::chrono::milliseconds stale_after_resume{0};
  std::atomic<bool> hold_opens{false};
  std::atomic<int> opens_held{0};  // opens waiting for hold_opens
  // Calls the tests count.
  std::atomic<int> drops{0}, pauses{0}, unpauses{0};
  SimPcm* configuring = nullptr;
  SimPcm* status_of = nullptr;

  static SimDevice& Get() {
    static SimDevice device;
    return device;
  }
  // PCMs the engine still holds open (the stream that stands after the
  // last one closed) are kept until a reset after the engine closed them.
  std::vector<SimPcm*> open_at_reset;
  void Reset() {
    std::lock_guard lock(mutex);
    std::erase_if(open_at_reset, [](SimPcm* p) {
      if (!p->closed.load()) return false;
      delete p;
      return true;
    });
    for (SimPcm* p : pcms) {
      if (p->closed.load()) {
        delete p;
      } else {
        open_at_reset.push_back(p);
      }
    }
    pcms.clear();
    fail_step = 0;
    unpaced = false;
    keep_bytes = true;
    can_pause = false;
    stalled = false;
    hold_first_start = false;
    stale_after_resume = std::chrono::milliseconds(0);
    hold_opens = false;
    opens_held = 0;
    drops = pauses = unpauses = 0;
  }
};

inline void StartPcm(SimPcm* p) {
  p->started = true;
  p->start = std::chrono::steady_clock::now();
  p->wall_start = std::chrono::system_clock::now();
}

inline SimPcm* P(snd_pcm_t* pcm) { return reinterpret_cast<SimPcm*>(pcm); }
inline unsigned BytesOf(int format) { return format == kPcmFormatS8 || format == kPcmFormatU8 ? 1 : 2; }

inline const AlsaFunctions* SimulatedAlsa() {
  static AlsaFunctions f = [] {
    AlsaFunctions a{};
    a.snd_pcm_open = [](snd_pcm_t** out, const char*, int, int) {
      SimDevice& d = SimDevice::Get();
      if (d.hold_opens.load()) {
        d.opens_held++;
        while (d.hold_opens.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d.opens_held--;
      }
      auto* p = new SimPcm;
      std::lock_guard lock(d.mutex);
      p->keep = d.keep_bytes;
      p->stalled = d.stalled;
      p->held = d.hold_first_start && d.pcms.empty();
      d.pcms.push_back(p);
      *out = reinterpret_cast<snd_pcm_t*>(p);
      return 0;
    };
    a.snd_pcm_close = [](snd_pcm_t* pcm) {
      P(pcm)->closed = true;
      return 0;
    };
    a.snd_pcm_hw_params_malloc = [](snd_pcm_hw_params_t** params) {
      static int token;
      *params = reinterpret_cast<snd_pcm_hw_params_t*>(&token);
      return 0;
    };
    a.snd_pcm_hw_params_free = [](snd_pcm_hw_params_t*) {};
    a.snd_pcm_hw_params_any = [](snd_pcm_t*, snd_pcm_hw_params_t*) { return SimDevice::Get().fail_step == 1 ? -22 : 0; };
    a.snd_pcm_hw_params_set_access = [](snd_pcm_t*, snd_pcm_hw_params_t*, int) { return 0; };
    a.snd_pcm_hw_params_set_format = [](snd_pcm_t* pcm, snd_pcm_hw_params_t*, int format) {
      if (SimDevice::Get().fail_step == 3) return -22;
      P(pcm)->format = format;
      return 0;
    };
    a.snd_pcm_hw_params_set_rate_near = [](snd_pcm_t* pcm, snd_pcm_hw_params_t*, unsigned* rate, int*) {
      P(pcm)->rate = *rate;
      return 0;
    };
    a.snd_pcm_hw_params_set_channels = [](snd_pcm_t* pcm, snd_pcm_hw_params_t*, unsigned channels) {
      P(pcm)->channels = channels;
      P(pcm)->frame_bytes = channels * BytesOf(P(pcm)->format);
      return 0;
    };
    a.snd_pcm_hw_params_set_buffer_time_near = [](snd_pcm_t* pcm, snd_pcm_hw_params_t*, unsigned* us, int*) {
      P(pcm)->buffer_frames = static_cast<long>(*us) * P(pcm)->rate / 1000000;
      SimDevice::Get().configuring = P(pcm);
      return 0;
    };
    a.snd_pcm_hw_params_get_buffer_size = [](const snd_pcm_hw_params_t*, snd_pcm_uframes_t* frames) {
      *frames = static_cast<snd_pcm_uframes_t>(SimDevice::Get().configuring->buffer_frames);
      return 0;
    };
    a.snd_pcm_hw_params = [](snd_pcm_t*, snd_pcm_hw_params_t*) { return 0; };
    a.snd_pcm_prepare = [](snd_pcm_t*) { return 0; };
    a.snd_pcm_writei = [](snd_pcm_t* pcm, const void* data, snd_pcm_uframes_t frames) -> snd_pcm_sframes_t {
      SimPcm* p = P(pcm);
      // A test may read the bytes as they come, or start a PCM held from
      // its start: it holds the device's mutex.
      std::lock_guard lock(SimDevice::Get().mutex);
      if (p->paused) return -77;
      if (!p->started && !p->held) StartPcm(p);
      long room = SimDevice::Get().unpaced ? static_cast<long>(frames) : p->buffer_frames - p->Waiting();
      const long n = std::min<long>(room, static_cast<long>(frames));
      if (n <= 0) return -11;
      if (p->keep) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        p->bytes.insert(p->bytes.end(), bytes, bytes + n * p->frame_bytes);
      }
      p->written_frames += n;
      return n;
    };
    a.snd_pcm_drop = [](snd_pcm_t* pcm) {
      SimDevice& d = SimDevice::Get();
      d.drops++;
      std::lock_guard lock(d.mutex);
      P(pcm)->Drop();
      return 0;
    };
    a.snd_pcm_hw_params_can_pause = [](const snd_pcm_hw_params_t*) { return SimDevice::Get().can_pause ? 1 : 0; };
    a.snd_pcm_pause = [](snd_pcm_t* pcm, int enable) {
      SimPcm* p = P(pcm);
      SimDevice& d = SimDevice::Get();
      if (!d.can_pause || !p->started || p->paused == (enable != 0)) return -77;
      const auto now = std::chrono::steady_clock::now();
      if (enable) {
        p->paused_since = now;
        d.pauses++;
      } else {
        p->paused_for += std::chrono::duration_cast<std::chrono::microseconds>(now - p->paused_since);
        p->resumed_at = now;
        d.unpauses++;
      }
      p->paused = enable != 0;
      return 0;
    };
    // Running once written to, paused, or prepared.
    a.snd_pcm_state = [](snd_pcm_t* pcm) { return P(pcm)->paused ? 6 : (P(pcm)->started ? 3 : 2); };
    a.snd_pcm_status_malloc = [](snd_pcm_status_t** status) {
      static int token;
      *status = reinterpret_cast<snd_pcm_status_t*>(&token);
      return 0;
    };
    a.snd_pcm_status_free = [](snd_pcm_status_t*) {};
    a.snd_pcm_status = [](snd_pcm_t* pcm, snd_pcm_status_t*) {
      SimDevice::Get().status_of = P(pcm);
      return 0;
    };
    a.snd_pcm_status_get_trigger_tstamp = [](const snd_pcm_status_t*, AlsaTimestamp* t) {
      const SimPcm* p = SimDevice::Get().status_of;
      *t = {};
      if (p == nullptr || !p->started) return;
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(p->wall_start.time_since_epoch()).count();
      *t = {static_cast<long>(us / 1000000), static_cast<long>(us % 1000000)};
    };
    a.snd_pcm_avail = [](snd_pcm_t* pcm) -> snd_pcm_sframes_t {
      SimPcm* p = P(pcm);
      std::lock_guard lock(SimDevice::Get().mutex);
      const auto stale = SimDevice::Get().stale_after_resume;
      if (stale.count() > 0 && !p->paused && p->resumed_at != std::chrono::steady_clock::time_point{} &&
          std::chrono::steady_clock::now() - p->resumed_at < stale) {
        return p->buffer_frames;
      }
      return p->buffer_frames - p->Waiting();
    };
    a.snd_pcm_resume = [](snd_pcm_t* pcm) { return P(pcm)->resume_answer; };
    return a;
  }();
  return &f;
}

}  // namespace ov::test
