// A display record with a video frame queue that a test drains as the main
// thread would, and the frames of the test videos (tools/ovcdxl) told apart
// by the colour of their right half.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "display/display_hooks.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "media/video/video_playback.h"
#include "os/os_mutex.h"
#include "ovcdxl/cdxl_writer.h"
#include "support/run_delays.h"

namespace ov::test {

inline uint32_t Right(int frame) { return ovt::ArgbOf(ovt::RightColour(frame)); }

// The frame a right-half colour belongs to (the first 256 frames), or -1.
inline int FrameOf(uint32_t colour) {
  for (int f = 0; f < 256; ++f) {
    if (Right(f) == colour) return f;
  }
  return -1;
}

// A display record with a frame queue, drained by the test.
struct TestDisplay {
  std::unique_ptr<Display> d = std::make_unique<Display>();
  TestDisplay() {
    d->width = 320;
    d->height = 240;
    d->frame_queue_mutex = OSCreateMutex();
  }
  ~TestDisplay() {
    FreeVideoFrameQueue(d.get());
    OSDeleteMutex(d->frame_queue_mutex);
  }
  // How the sound tests start a video here: 64 x 48, its sound at full
  // volume.
  VideoStart StartWithSound() const {
    VideoStart start{};
    start.display = d.get();
    start.width = 64;
    start.height = 48;
    start.volume = 64;
    start.withSound = true;
    return start;
  }
  // The right-half colour of each queued frame, oldest first.
  std::vector<uint32_t> Drain() {
    VideoFrameRequest* queue;
    {
      OSMutexGuard hold(d->frame_queue_mutex);
      queue = d->frame_queue;
      d->frame_queue = nullptr;
    }
    std::vector<uint32_t> colours;
    while (queue != nullptr) {
      VideoFrameRequest* next = queue->next;
      BitmapLock lock{};
      if (LockBitmapPixels(queue->frame, LOCKBITMAP_READ, &lock) != 0) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, static_cast<uint8_t*>(lock.pixels) + 40 * lock.bytesPerPixel, lock.bytesPerPixel);
        colours.push_back(PixelToARGB(pixel, lock.format, false) & 0xFFFFFF);
        UnlockBitmapPixels(&lock);
      }
      DeleteBitmap(queue->frame);
      delete queue;
      queue = next;
    }
    return colours;
  }
  // Drains until `until` holds for a colour (or the time runs out); the
  // colours seen.
  template <typename Pred>
  std::vector<uint32_t> DrainUntil(Pred until, int ms = 3000) {
    using Clock = std::chrono::steady_clock;
    std::vector<uint32_t> seen;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      for (uint32_t c : Drain()) {
        seen.push_back(c);
        if (until(c)) return seen;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return seen;
  }
};

// Calls controls one after another and times each from its call to its
// return, saying how long each took. A control that does not come back at
// all ends the test run, with its name on standard error.
class TimedControls {
 public:
  TimedControls() {
    watchdog_ = std::thread([this] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done_.load() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!done_.load()) {
        std::fprintf(stderr, "%s did not return\n", running_.load());
        std::_Exit(1);
      }
    });
  }
  ~TimedControls() {
    done_.store(true);
    watchdog_.join();
  }
  double operator()(const char* what, const std::function<void()>& call) {
    running_.store(what);
    const double called = MonotonicNow();
    call();
    const double returned = MonotonicNow();
    const Call done{what, returned - called, waits_.Stalled(called, returned)};
    took_.push_back(done);
    std::printf("%s took %.3f s (the threads were kept from running for %.3f s)\n", what, done.seconds,
                done.stalled);
    std::fflush(stdout);
    return done.seconds;
  }
  // A call, how long it took and how long meanwhile this process's threads
  // were kept from running by a busy machine.
  struct Call {
    const char* what;
    double seconds;
    double stalled;
  };
  const std::vector<Call>& Took() const { return took_; }

 private:
  std::atomic<const char*> running_{"nothing"};
  std::atomic<bool> done_{false};
  std::vector<Call> took_;
  WaitWatch waits_{getpid()};
  std::thread watchdog_;
};

}  // namespace ov::test
