#include "media/video/video_playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "display/display_record.h"
#include "media/audio/alsa_mixer.h"
#include "media/audio/audio_engine.h"
#include "media/audio/audio_events.h"
#include "media/video/video_engine.h"
#include "media/video/video_frames.h"
#include "os/os_memory.h"
#include "os/os_mutex.h"
#include "runtime/error_codes.h"

namespace ov {
namespace {

constexpr double kNoSyncThreshold = 10.0;
constexpr double kInitialLastPts = -10000.0;
constexpr int32_t kRefreshSettleTicks = 10;
constexpr uint32_t kFramesPerFeed = 1024;
// The refresh thread's look while the video is paused or its sound device
// plays nothing yet.
constexpr int32_t kHeldLookMs = 2;
// How long a picture shows at least while the pictures catch up with their
// sound, and how late a picture may be before it is dropped.
constexpr double kCatchUpShowSeconds = 0.02;
constexpr double kDropSlackSeconds = 0.5;

void SleepMs(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Stacks of the playback threads: the decoder, the video server and the
// audio server call into decoders, the refresh thread only hands frames on.
constexpr size_t kPlaybackStack = 200000;
constexpr size_t kRefreshStack = 16384;
// The audio server keeps the sound fed ahead of the others.
constexpr int kAudioServerPriority = 100;
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVELLA_INSTRUMENTED_STACKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ORVELLA_INSTRUMENTED_STACKS)
// Instrumented frames are several times larger.
constexpr size_t kStackScale = 4;
#else
constexpr size_t kStackScale = 1;
#endif

void* RunVideoThread(void* argument) {
  auto* t = static_cast<VideoThread*>(argument);
  t->entry(t->video);
  return nullptr;
}

// Round-robin scheduling at the priority, as far as the real-time limit
// the user was given reaches; without such a limit (the usual case) the
// thread keeps the default scheduling.
void RaiseThreadPriority(pthread_t thread, int priority) {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return;
  int wanted = std::min(priority, sched_get_priority_max(SCHED_RR));
  if (limit.rlim_cur != RLIM_INFINITY) wanted = std::min<int>(wanted, static_cast<int>(limit.rlim_cur));
  sched_param parameters{};
  parameters.sched_priority = wanted;
  pthread_setschedparam(thread, SCHED_RR, &parameters);
}

// False when no thread can be made. A stack the system refuses (smaller
// than this process's thread-local data needs) becomes the default one.
bool StartVideoThread(VideoThread* t, const char* name, void (*entry)(VideoObject*), VideoObject* v,
                      size_t stack, int priority) {
  t->entry = entry;
  t->video = v;
  const long minimum = sysconf(_SC_THREAD_STACK_MIN);
  stack = std::max(stack * kStackScale, static_cast<size_t>(minimum > 0 ? minimum : 16384));
  pthread_attr_t attributes;
  bool created = false;
  if (pthread_attr_init(&attributes) == 0) {
    created = pthread_attr_setstacksize(&attributes, stack) == 0 &&
              pthread_create(&t->thread, &attributes, RunVideoThread, t) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!created && pthread_create(&t->thread, nullptr, RunVideoThread, t) != 0) return false;
  t->started = true;
  // Thread names hold 15 characters.
  char short_name[16] = {};
  std::strncpy(short_name, name, sizeof(short_name) - 1);
  pthread_setname_np(t->thread, short_name);
  if (priority > 0) RaiseThreadPriority(t->thread, priority);
  return true;
}

// Waits on the refresh signal: 1 stop requested, 2 the signal was set (it
// is cleared), 0 the time ran out or the thread was woken to look again.
int32_t TimedCondWait(VideoObject* v, int32_t timeout_ms) {
  std::unique_lock hold(v->refreshLock);
  v->refreshSignal.wait_for(hold, std::chrono::milliseconds(timeout_ms), [v] {
    return v->refreshSignalled || v->refreshWake || v->refreshTask.stop.load();
  });
  v->refreshWake = false;
  if (v->refreshTask.stop.load()) return 1;
  if (v->refreshSignalled) {
    v->refreshSignalled = false;
    return 2;
  }
  return 0;
}

void WakeRefresh(VideoObject* v) {
  {
    std::lock_guard hold(v->refreshLock);
    v->refreshWake = true;
  }
  v->refreshSignal.notify_all();
}

void SignalRefresh(VideoObject* v) {
  {
    std::lock_guard hold(v->refreshLock);
    v->refreshSignalled = true;
  }
  v->refreshSignal.notify_all();
}

// --- demultiplexer ----------------------------------------------------------------

void DemuxThread(VideoObject* v) {
  const bool audio = PlaysAudio(v);
  while (!v->decoderTask.stop.load()) {
    if (!v->paused.load() && v->seekRequest.load()) {
      uint32_t target = 0, generation = 0;
      {
        std::lock_guard hold(v->seekLock);
        target = static_cast<uint32_t>(v->seekTarget.load());
        generation = v->seekGeneration;
      }
      {
        std::lock_guard demux(v->demuxLock);
        DecoderSeek(v->decoder, target, v->seekByBytes);
      }
      if (audio) {
        FlushPacketQueue(v, &v->audioQueue);
        PacketQueuePut(&v->audioQueue, nullptr, 0, generation);
      }
      FlushPacketQueue(v, &v->videoQueue);
      PacketQueuePut(&v->videoQueue, nullptr, 0, generation);
      v->decoderEof.store(0);
      // Asked for until its markers are queued (the stream has not ended
      // meanwhile), and still when a later seek came in between.
      std::lock_guard hold(v->seekLock);
      if (v->seekGeneration == generation) v->seekRequest.store(0);
    }
    if ((!audio || PacketQueueBytes(&v->audioQueue) <= kVideoAudioQueueLimit) &&
        PacketQueueBytes(&v->videoQueue) <= kVideoVideoQueueLimit && !v->decoderEof.load()) {
      void* packet = nullptr;
      int32_t stream = 0, size = 0;
      double pts = -1.0;
      int32_t r = 0;
      {
        std::lock_guard demux(v->demuxLock);
        r = DecoderNextPacket(v->decoder, &packet, &stream, &size, &pts);
      }
      if (r == -1) {
        v->decoderEof.store(1);
      } else if (r == 0) {
        PacketQueue* q = stream == 0 ? &v->videoQueue : (audio ? &v->audioQueue : nullptr);
        // Sound nobody plays would fill its queue for ever.
        if (q == nullptr || PacketQueuePut(q, packet, size, pts) != 0) DecoderFreePacket(v->decoder, packet);
      }
      continue;
    }
    const bool eof = v->decoderEof.load() != 0;
    SignalPacketQueue(&v->videoQueue, eof);
    // While the pictures fill their queue no more sound can be read: the
    // sound feed plays on in silence until they have been shown.
    if (audio) SignalPacketQueue(&v->audioQueue, eof, PacketQueueBytes(&v->videoQueue) > kVideoVideoQueueLimit);
    SleepMs(10);
  }
}

// --- video server -------------------------------------------------------------------

// The picture's time in seconds, -1.0 when it has none.
double ChooseStamp(VideoObject* v, double first, double second) {
  if (first != -1.0) {
    if (first <= v->lastFirst) v->faultyFirst++;
    v->lastFirst = first;
  }
  if (second != -1.0) {
    if (second <= v->lastSecond) v->faultySecond++;
    v->lastSecond = second;
  }
  double stamp = (v->faultyFirst < v->faultySecond || second == -1.0) ? first : second;
  if (stamp == -1.0) stamp = stamp == first ? second : first;
  return stamp;
}

void ResetVideoTiming(VideoObject* v) {
  v->lastFirst = v->lastSecond = -1.0;
  v->frameLastDelay.store(0.0);
  v->frameLastPts.store(kInitialLastPts);
  v->frameTimer.store(GetTimeSeconds());
  v->skipCount = 0;
  v->skipFactor.store(1.0f);
}

// Whether a flush marker (its time the generation of its seek) answers
// the latest seek; `latest` runs under seekLock when it does.
template <typename Latest>
void IfLatestSeek(VideoObject* v, double marker, Latest latest) {
  std::lock_guard hold(v->seekLock);
  if (static_cast<uint32_t>(marker) == v->seekGeneration) latest();
}

// Waits until a picture entry is free and the video is not paused, and
// takes frameLock for the conversion into it: the wait holds no lock that a
// control operation needs. False once the thread must stop.
bool WaitForPictureRoom(VideoObject* v, std::unique_lock<std::mutex>& frame) {
  std::atomic<bool>& stop = v->videoServerTask.stop;
  {
    std::lock_guard hold(v->pictureLock);
    if (v->pictureCount > 1 && !v->showing.load()) v->skipFactor.store(std::max(0.95f, v->skipFactor.load() * 0.95f));
  }
  for (;;) {
    {
      std::unique_lock hold(v->pictureLock);
      v->pictureSignal.wait(hold, [v, &stop] { return (v->pictureCount <= 1 && !v->paused.load()) || stop.load(); });
    }
    if (stop.load()) return false;
    frame.lock();
    {
      std::lock_guard hold(v->pictureLock);
      if (v->pictureCount <= 1 && !v->paused.load()) return true;
    }
    frame.unlock();
  }
}

void VideoServerThread(VideoObject* v) {
  std::atomic<bool>& stop = v->videoServerTask.stop;
  while (!stop.load()) {
    if (v->paused.load()) {
      SleepMs(10);
      continue;
    }
    void* packet = nullptr;
    double marker = 0;
    if (PacketQueueGet(stop, &v->videoQueue, &packet, &marker, true, false) < 0) break;
    if (packet == nullptr) {
      DecoderFlushVideo(v->decoder);
      // The pictures from before the seek go at once, whatever the clock
      // says: the refresh thread drops them.
      {
        std::lock_guard hold(v->pictureLock);
        v->pictures[0].targetClock = v->pictures[1].targetClock = 0;
      }
      WakeRefresh(v);
      {
        std::unique_lock hold(v->pictureLock);
        v->pictureSignal.wait(hold, [v, &stop] { return v->pictureCount == 0 || stop.load(); });
      }
      v->shownBytePos.store(-1);
      ResetVideoTiming(v);
      // The marker of a seek that a later one overtook: the packets up to
      // the later seek's marker are stale as well. A picture without a
      // stamp after the seek is at the place sought, not where the video
      // was before it.
      IfLatestSeek(v, marker, [v] {
        v->videoClock.store(v->seekPositionMs.load() / 1000.0);
        v->showNext.store(true);
        v->videoFlushState.store(2);
      });
      continue;
    }
    // Packets read before a requested seek are stale: the flush marker
    // that the seek puts in the queue has not come yet.
    if (v->videoFlushState.load() == 1) {
      DecoderFreePacket(v->decoder, packet);
      continue;
    }
    double first = -1.0, second = -1.0;
    int32_t byte_pos = 0, repeat = 0;
    int32_t decoded = 0;
    {
      // The planes are shared with a seek made while paused, which decodes
      // its own picture under frameLock.
      std::lock_guard frame(v->frameLock);
      if (v->argbOutput) v->planes[0] = reinterpret_cast<uint8_t*>(v->argbTarget);
      decoded = DecoderDecodeVideo(v->decoder, packet, v->planes, v->pitches, &first, &second, &byte_pos, &repeat);
    }
    if (decoded != 0) {
      DecoderFreePacket(v->decoder, packet);
      continue;
    }
    double stamp = ChooseStamp(v, first, second);
    v->skipCount += 1;
    if (v->skipCount < v->skipFactor.load()) {
      DecoderFreePacket(v->decoder, packet);
      continue;
    }
    v->skipCount -= std::max(v->skipFactor.load(), 1.0f);
    std::unique_lock frame(v->frameLock, std::defer_lock);
    if (!WaitForPictureRoom(v, frame)) {
      DecoderFreePacket(v->decoder, packet);
      break;
    }
    // A seek asked for while this picture waited (and, paused, decoded
    // its own picture over this one's planes): it is stale.
    if (v->videoFlushState.load() == 1) {
      frame.unlock();
      DecoderFreePacket(v->decoder, packet);
      continue;
    }
    // A picture without a stamp follows the one before; a stamp of 0 is
    // the start of the stream.
    if (stamp == -1.0) {
      stamp = v->videoClock.load();
    } else {
      v->videoClock.store(stamp);
    }
    const double duration = v->frameDuration.load();
    v->videoClock.store(stamp + duration + repeat * duration * 0.5);
    PictureEntry* entry = &v->pictures[v->pictureWriteIndex];
    if (v->pictureWriteIndex == v->lastShownIndex.load()) {
      // The picture shown last is kept aside: a pause may show it again.
      std::swap(*entry, v->pictures[kKeptPicture]);
      v->lastShownIndex.store(kKeptPicture);
    }
    ConvertDecodedFrame(entry, v, true);
    v->pictureWriteIndex = (v->pictureWriteIndex + 1) % 2;
    {
      std::lock_guard hold(v->pictureLock);
      entry->bytePos = byte_pos;
      entry->pts = stamp;
      double delay = stamp - v->frameLastPts.load();
      if (delay <= 0 || delay >= kNoSyncThreshold) {
        delay = v->frameLastDelay.load();
      } else {
        v->frameLastDelay.store(delay);
      }
      v->frameLastPts.store(stamp);
      // With sound the refresh thread shows the picture when its sound is
      // heard; this time only stands for that.
      v->frameTimer.store(v->frameTimer.load() + delay);
      entry->targetClock = v->frameTimer.load();
      v->pictureCount += 1;
    }
    int32_t flushed = 2;
    v->videoFlushState.compare_exchange_strong(flushed, 3);
    frame.unlock();
    std::this_thread::yield();
    DecoderFreePacket(v->decoder, packet);
  }
}

// --- refresh ----------------------------------------------------------------------------

bool QueuesEmpty(VideoObject* v) {
  return PacketQueueBytes(&v->videoQueue) == 0 && (!PlaysAudio(v) || PacketQueueBytes(&v->audioQueue) == 0);
}

// Under pictureLock: whether the picture at `read` (queued) is from before
// a seek. Every picture queued while a seek is asked for is, and so are
// those a flush marker found queued.
bool Stale(VideoObject* v, int32_t read) {
  return v->videoFlushState.load() == 1 || v->pictures[read].targetClock == 0;
}

// Takes the picture at `read` out of the queue, unless a pause took it
// meanwhile.
void TakeOut(VideoObject* v, int32_t read) {
  {
    std::lock_guard hold(v->pictureLock);
    if (v->pictureCount == 0 || v->pictureReadIndex != read) return;
    v->pictureReadIndex = (read + 1) % 2;
    v->pictureCount -= 1;
  }
  v->pictureSignal.notify_all();
}

// One wait of the refresh thread; false once it must end.
bool RefreshWait(VideoObject* v, int32_t ms) {
  const int32_t r = TimedCondWait(v, ms);
  if (v->refreshTicks.load() < kRefreshSettleTicks) v->refreshTicks.fetch_add(1);
  if (r == 1) return false;
  if (r == 2) {
    {
      std::lock_guard hold(v->pictureLock);
      v->pictureCount = v->pictureReadIndex = v->pictureWriteIndex = 0;
    }
    v->pictureSignal.notify_all();
    {
      std::lock_guard hold(v->flushLock);
      v->flushDone = true;
    }
    v->flushDoneSignal.notify_all();
  }
  return true;
}

void RefreshThread(VideoObject* v) {
  v->refreshRunning.store(1);
  v->lastShownTime.store(GetTimeSeconds());
  double catch_up_since = 0;
  for (;;) {
    int32_t count = 0;
    double target = 0, pts = 0, other_target = 0, other_pts = 0;
    int32_t read = 0, byte_pos = 0;
    bool paused = false, stale = false;
    {
      // The fields of a slot belong to the video server until it is queued.
      std::lock_guard hold(v->pictureLock);
      count = v->pictureCount;
      read = v->pictureReadIndex;
      paused = v->paused.load() != 0;
      if (count > 0) {
        stale = Stale(v, read);
        target = v->pictures[read].targetClock;
        pts = v->pictures[read].pts;
        byte_pos = v->pictures[read].bytePos;
      }
      if (count > 1) {
        other_target = v->pictures[(read + 1) % 2].targetClock;
        other_pts = v->pictures[(read + 1) % 2].pts;
      }
    }
    if (count > 0 && stale) {
      // From before a seek: gone at once, paused or not, whatever the
      // clock says.
      TakeOut(v, read);
      continue;
    }
    if (paused) {
      if (!RefreshWait(v, 10)) break;
      continue;
    }
    if (count == 0) {
      // The end of the stream counts only when it was read after the last
      // seek: the demultiplexer clears it for a seek before the seek counts
      // as done, and a seek that came since (even one done meanwhile)
      // raised the generation.
      uint32_t generation = 0;
      {
        std::lock_guard seek(v->seekLock);
        generation = v->seekGeneration;
      }
      if (!v->seekRequest.load() && v->decoderEof.load() && !v->ended.load() && QueuesEmpty(v)) {
        bool ends = false;
        // Not while a control changes the video's state: the end is looked
        // for again once it is done (a pause that came meanwhile holds it
        // off until the resume).
        std::unique_lock state(v->stateLock, std::try_to_lock);
        if (state.owns_lock() && !v->paused.load()) {
          const int32_t clock = static_cast<int32_t>(GetMasterClock(v) * 1000.0);
          // Not while a seek is asked for (it sets its place under the
          // lock first). A video that ends before its clock ran from the
          // place it started or was sought to (inside its last picture)
          // ends there; that place's picture, when it has not been shown
          // yet, still is. The clock runs on in the silence after the
          // stream: an end found late is still the end of the video.
          std::lock_guard seek(v->seekLock);
          std::lock_guard hold(v->pictureLock);
          if (v->seekGeneration == generation && v->videoFlushState.load() != 1) {
            int32_t at = std::max(v->pendingPositionMs.load(), clock);
            if (v->durationMs > 0) at = std::min(at, v->durationMs);
            v->endPositionMs.store(at);
            v->ended.store(1);
            if (v->recordState != nullptr) v->recordState->store(4);
            ends = true;
          }
        }
        if (state.owns_lock()) state.unlock();
        // After the state: a handler of the event finds the video ended.
        if (ends) PostAudioEvent(AUDIOEVENT_VIDEOEND, v->scriptId, 0, 0, 0, 1);
      }
      if (!RefreshWait(v, 1)) break;
      continue;
    }
    double now = GetTimeSeconds();
    // Whether the pictures' clock runs: a picture painted before the sound
    // starts leaves the position where it was asked to be.
    bool clock_runs = true;
    if (PlaysAudio(v)) {
      // A picture is due when its sound is heard: not before the device
      // plays the sound, and then at the time of the sound it plays.
      bool running = false;
      const double heard = HeardAudioClock(v, &running);
      // The picture of the place where the video starts or was sought to
      // is painted at once, however late the device starts: only the
      // pictures after it wait for their sound. A device that played on
      // through a seek plays the sound of the place once it has played
      // what it held of the place before (a buffer at most): the picture
      // comes with it, or a little before it is due, and not before that
      // sound reached the device (one that ran dry meanwhile tells when
      // it plays).
      const int32_t place = v->pendingPositionMs.load();
      const bool holds_place = place >= 0 && v->videoFlushState.load() != 1 && pts * 1000.0 <= place + 1e-6 &&
                               now >= SoughtVideoPictureDue(&v->sound);
      if (!running && !holds_place) {
        catch_up_since = now;
        if (!RefreshWait(v, kHeldLookMs)) break;
        continue;
      }
      clock_runs = running;
      const double clock = running ? heard : pts;
      target = now + (pts - clock);
      other_target = now + (other_pts - clock);
    }
    // After a start, a seek or a resume the pictures catch up with a sound
    // device that told of its start late: none is passed over, each shows
    // for a moment at least, and none is dropped until one is on time (or
    // for longer than a late picture is ever kept).
    const bool catching_up = v->showNext.load();
    if (!catching_up || !clock_runs) catch_up_since = now;
    if (target > now) {
      // Never before its time, not even by a part of a millisecond: the
      // position read meanwhile would name the picture before.
      if (!RefreshWait(v, static_cast<int32_t>(std::ceil((target - now) * 1000.0)))) break;
      continue;
    }
    if (catching_up && clock_runs) {
      const double shown_for = now - v->lastShownTime.load();
      if (shown_for < kCatchUpShowSeconds) {
        if (!RefreshWait(v, static_cast<int32_t>(std::ceil((kCatchUpShowSeconds - shown_for) * 1000.0)))) break;
        continue;
      }
    }
    const double next = count == 2 ? other_target : target + v->videoClock.load() - pts;
    const bool late = next < now;
    const bool drop = late && (count == 2 || now - next > kDropSlackSeconds) && now - v->lastShownTime.load() < 1.0 &&
                      !catching_up;
    // A pause takes the next picture under displayLock: this one is shown
    // only while it is still the next, and the video plays. A seek does
    // not wait for it: the picture reaches the display only while no seek
    // came since it was taken here.
    std::unique_lock shown(v->displayLock, std::defer_lock);
    if (!drop) shown.lock();
    uint32_t generation = 0;
    {
      std::lock_guard hold(v->pictureLock);
      if (v->pictureCount == 0 || v->pictureReadIndex != read || v->paused.load() || Stale(v, read)) continue;
      generation = v->frameGeneration.load();
      v->showing.store(1);
      v->shownBytePos.store(byte_pos);
      v->currentPts.store(pts);
      v->currentPtsDrift.store(pts - now);
      // The first picture after the start, or after a seek, is where the
      // video is from now on: at the place it started or was sought to
      // once its pictures reach it (a seek lands on the picture that holds
      // the place, which may begin a little before).
      int32_t state3 = 3;
      v->videoFlushState.compare_exchange_strong(state3, 0);
      const int32_t pending = v->pendingPositionMs.load();
      if (clock_runs && v->videoFlushState.load() == 0 && pending >= 0 &&
          std::floor(pts * 1000.0 + 1e-6) >= pending) {
        v->pendingPositionMs.store(-1);
      }
      // The catching up ends with a picture in its own time, once the
      // video is past its place (the picture painted again after a seek
      // made while paused does not end it).
      const bool in_its_time = now < target + v->frameDuration.load();
      if (clock_runs && v->pendingPositionMs.load() < 0 &&
          (in_its_time || now - catch_up_since > kDropSlackSeconds)) {
        v->showNext.store(false);
      }
    }
    if (late && !catching_up) v->skipFactor.store(v->skipFactor.load() * 1.05f);
    if (!drop) {
      v->lastShownTime.store(now);
      QueueVideoFrame(v->display.load(), &v->pictures[read], v, true, generation);
      v->lastShownIndex.store(read);
      v->pictureShown.store(true);
    }
    TakeOut(v, read);
    v->showing.store(0);
  }
  v->refreshRunning.store(0);
}

// --- audio server -------------------------------------------------------------------------

int32_t FeedVideoAudioCallback(void* user, uint8_t* out, uint32_t bytes) {
  return FeedVideoAudio(static_cast<VideoObject*>(user), out, bytes) < 0 ? -1 : 0;
}

void AudioServerThread(VideoObject* v) {
  // The end comes when the last sound left the queue, not the ring: the
  // channel stops once a whole ring of what follows has been fed, so the
  // tail is played rather than cut.
  int64_t end_mark = -1;
  while (!v->audioServerTask.stop.load()) {
    if (FeedVideoAudioRing(nullptr, v->audioRing, &v->sound) < 0) break;
    if (v->ended.load() && !v->audioStopped.load()) {
      if (end_mark < 0) end_mark = v->audioFedBytes.load();
      if (v->audioFedBytes.load() - end_mark >= static_cast<int64_t>(v->audioRing->capacity)) {
        StopVideoAudioChannel(&v->sound);
        v->audioStopped.store(1);
      }
    }
  }
  if (v->audioPacket != nullptr) {
    DecoderFreePacket(v->decoder, v->audioPacket);
    v->audioPacket = nullptr;
  }
  FreeVideoAudioRing(v->audioRing);
  v->audioRing = nullptr;
}

// The pixels of every picture entry at a new output size, made before the
// old ones go: false (nothing made) when memory is short.
bool MakePictures(int32_t width, int32_t height, uint32_t* (&pixels)[kPictureEntries]) {
  for (int32_t i = 0; i < kPictureEntries; ++i) {
    pixels[i] = AllocPicturePixels(width, height);
    if (pixels[i] != nullptr) continue;
    while (i > 0) OSFree(pixels[--i]);
    return false;
  }
  return true;
}

// The new place and output size with the pictures made for it.
void UsePictures(VideoObject* v, uint32_t* (&pixels)[kPictureEntries], int32_t x, int32_t y, int32_t width,
                 int32_t height) {
  FreePictureBuffers(v, kPictureEntries);
  for (int32_t i = 0; i < kPictureEntries; ++i) {
    v->pictures[i].pixels = pixels[i];
    v->pictures[i].pitch = width + 64;
  }
  v->x = x;
  v->y = y;
  v->outputWidth = width;
  v->outputHeight = height;
}

// `start_ms`: where the video starts; it is there until its first picture.
void ResetPlaybackState(VideoObject* v, int32_t start_ms) {
  v->faultyFirst = v->faultySecond = 0;
  v->pictureCount = v->pictureReadIndex = v->pictureWriteIndex = 0;
  v->shownBytePos.store(-1);
  v->currentPts.store(start_ms / 1000.0);
  v->currentPtsDrift.store(start_ms / 1000.0 - GetTimeSeconds());
  v->pendingPositionMs.store(start_ms);
  v->seekPositionMs.store(start_ms);
  v->videoClock.store(start_ms / 1000.0);
  v->showNext.store(true);
  v->pictureShown.store(false);
  ResetVideoTiming(v);
  v->audioStopped.store(0);
  v->audioFedBytes.store(0);
  v->audioPacket = nullptr;
  v->paused.store(0);
  v->pauseSnapshotValid = false;
  v->seekTarget.store(0);
  v->seekRequest.store(0);
  v->videoFlushState.store(0);
  v->audioFlushState.store(0);
  v->decoderEof.store(0);
  v->ended.store(0);
  v->endPositionMs.store(0);
  v->lastShownIndex.store(0);
  v->pausedSeek = 0;
  v->storedPositionMs = 0;
  v->refreshTicks.store(0);
  v->refreshSignalled = false;
  v->refreshWake = false;
  v->flushDone = false;
  v->audioPacketDone = 1;
}

void ClearAudioBuffer(VideoObject* v) {
  v->audioBufIndex.store(0);
  v->audioBufSize.store(0);
}

void JoinThread(VideoThread* t) {
  if (t->started) pthread_join(t->thread, nullptr);
  t->started = false;
  t->stop.store(false);
}

// Shows the next decoded picture of a video whose threads do not run (or
// are paused) in pictures[lastShownIndex]; false when none came.
bool DecodeOnePicture(VideoObject* v, Display* display) {
  PictureEntry* entry = &v->pictures[v->lastShownIndex.load()];
  const bool same = v->sourceWidth == v->outputWidth && v->sourceHeight == v->outputHeight;
  for (;;) {
    void* packet = nullptr;
    int32_t stream = 0;
    double pts = 0;
    const int32_t r = DecoderNextPacket(v->decoder, &packet, &stream, nullptr, &pts);
    if (r == -1) return false;
    if (r != 0) continue;
    if (stream != 0) {
      DecoderFreePacket(v->decoder, packet);
      continue;
    }
    if (v->argbOutput) {
      v->planes[0] = reinterpret_cast<uint8_t*>(same ? entry->pixels : v->argbTarget);
    }
    double first = -1.0;
    const bool got = DecoderDecodeVideo(v->decoder, packet, v->planes, v->pitches, &first, nullptr, nullptr,
                                        nullptr) == 0;
    if (got) {
      ConvertDecodedFrame(entry, v, false);
      entry->pts = first;
      QueueVideoFrame(display, entry, v, false);
      v->pictureShown.store(true);
    }
    DecoderFreePacket(v->decoder, packet);
    if (got) return true;
  }
}

}  // namespace

int32_t FeedVideoAudio(VideoObject* v, uint8_t* buffer, uint32_t count) {
  std::atomic<bool>& stop = v->audioServerTask.stop;
  v->audioFedBytes.fetch_add(count);
  const double bytes_per_second = static_cast<double>(v->audioRate) * v->audioChannels * 2;
  while (count > 0) {
    // A seek was asked for: what is decoded still is from before it.
    if (v->audioFlushState.load() == 1) {
      v->audioBufIndex.store(v->audioBufSize.load());
      if (v->audioPacket != nullptr) {
        DecoderFreePacket(v->decoder, v->audioPacket);
        v->audioPacket = nullptr;
        v->audioPacketDone = 1;
      }
    }
    if (v->audioBufIndex.load() >= v->audioBufSize.load()) {
      int32_t n = 0;
      if (!v->audioPacketDone && v->audioPacket != nullptr) {
        DecoderDecodeAudio(v->decoder, v->audioPacket, v->audioBuf, kAudioBufBytes, &n, &v->audioPacketDone);
        if (v->audioPacketDone) {
          DecoderFreePacket(v->decoder, v->audioPacket);
          v->audioPacket = nullptr;
        }
      }
      bool silence = false;
      while (n == 0) {
        void* packet = nullptr;
        double pts = -1.0;
        const int32_t r = PacketQueueGet(stop, &v->audioQueue, &packet, &pts, true, true);
        if (r == -1) return -1;
        if (r == -2) {
          silence = true;
          break;
        }
        if (packet == nullptr) {
          DecoderFlushAudio(v->decoder);
          // The sound from here on restarts at the place sought, unless a
          // later seek overtook this one: its marker is still to come.
          IfLatestSeek(v, pts, [v] {
            v->audioRestart = v->sound.flushGeneration.load();
            v->audioClock.store(v->seekPositionMs.load() / 1000.0);
            v->audioFlushState.store(2);
          });
          continue;
        }
        if (v->audioFlushState.load() == 1) {
          DecoderFreePacket(v->decoder, packet);
          continue;
        }
        v->audioPacket = packet;
        v->audioPacketDone = 0;
        if (pts != -1.0) v->audioClock.store(pts);
        DecoderDecodeAudio(v->decoder, packet, v->audioBuf, kAudioBufBytes, &n, &v->audioPacketDone);
        if (v->audioPacketDone) {
          DecoderFreePacket(v->decoder, packet);
          v->audioPacket = nullptr;
        }
      }
      if (silence) {
        // No sound to come for now (the stream ended, or it waits for the
        // pictures): silence, and the clock runs on through it.
        n = static_cast<int32_t>(std::min<uint32_t>(count, kAudioBufBytes));
        std::memset(v->audioBuf, 0, static_cast<size_t>(n));
      }
      v->audioClock.store(v->audioClock.load() + n / bytes_per_second);
      v->audioBufSize.store(n);
      v->audioBufIndex.store(0);
    }
    const int32_t index = v->audioBufIndex.load();
    const int32_t size = v->audioBufSize.load();
    const uint32_t take = std::min<uint32_t>(count, static_cast<uint32_t>(size - index));
    NoteVideoSoundHandedOver(&v->sound, take, v->audioClock.load() - (size - index) / bytes_per_second,
                             v->audioRestart);
    v->audioRestart = 0;
    std::memcpy(buffer, v->audioBuf + index, take);
    buffer += take;
    count -= take;
    v->audioBufIndex.store(index + static_cast<int32_t>(take));
    int32_t flushed = 2;
    v->audioFlushState.compare_exchange_strong(flushed, 0);
  }
  return 0;
}

int32_t StartVideoThreads(VideoHandle* handle, const VideoStart& s) {
  VideoObject* v = handle->object;
  v->x = s.x;
  v->y = s.y;
  v->outputWidth = std::max(1, s.width);
  v->outputHeight = std::max(1, s.height);
  v->smoothScale = s.smooth;
  SetVideoLayer(handle, s.layer);
  v->audioOff = s.withSound ? 0 : 1;
  const int32_t start_ms = v->startPositionMs;
  if (v->startPositionMs != 0) {
    RewindDecoder(v);
    ClearAudioBuffer(v);
    v->shownBytePos.store(0);
    v->currentPts.store(0);
    v->currentPtsDrift.store(0);
    v->audioClock.store(0);
    if (DecoderSeek(v->decoder, ToDecoderSeekPosition(v, v->startPositionMs), v->seekByBytes) != 0) {
      RewindDecoder(v);
      return ERR_SEEKRANGE;
    }
    // The sound starts where the seek landed.
    v->audioClock.store(v->startPositionMs / 1000.0);
    v->startPositionMs = 0;
  } else if (v->rewindNeeded) {
    RewindDecoder(v);
    v->rewindNeeded = 0;
    v->audioClock.store(0);
  } else {
    v->audioClock.store(0);
  }
  v->scriptId = s.scriptId;
  v->decoderMoved = 1;
  v->display.store(s.display);
  ResetPlaybackState(v, start_ms);
  auto fail = [handle](int32_t error) {
    StopVideoEngine(handle, true);
    return error;
  };
  if (PlaysAudio(v)) {
    ClearAudioBuffer(v);
    if (v->audioBuf == nullptr) v->audioBuf = static_cast<uint8_t*>(OSAlloc(kAudioBufBytes, 0));
    if (v->audioBuf == nullptr) return fail(ERR_MEM);
    v->sound.channels = static_cast<uint32_t>(v->audioChannels);
    v->sound.rate = static_cast<uint32_t>(v->audioRate);
    v->sound.framesPerFeed = kFramesPerFeed;
    v->sound.volume = s.volume;
    v->sound.owner = s.scriptId;
    v->sound.decode = FeedVideoAudioCallback;
    v->sound.user = v;
    v->sound.channelIndex = -1;
    v->sound.ring = nullptr;
    // Nothing is heard yet: the clock holds where the sound starts.
    ResetVideoSoundClock(&v->sound, v->audioClock.load());
    v->sound.held.store(false);
    v->audioRestart = 0;
    v->volume = s.volume;
    v->bytesPerFrame = v->audioChannels == 2 ? 4 : 2;
    if (int32_t e = AllocVideoAudioChannel(&v->sound)) return fail(e);
    v->audioRing = NewVideoAudioRing(&v->sound, nullptr);
    if (v->audioRing == nullptr) return fail(ERR_MEM);
  }
  InitPacketQueue(&v->videoQueue);
  InitPacketQueue(&v->audioQueue);
  if (AllocPictureBuffers(v, kPictureEntries) != 0) return fail(ERR_MEM);
  v->pictures[0].targetClock = v->pictures[1].targetClock = 0;
  const bool started =
      StartVideoThread(&v->videoServerTask, "Orvella video server", VideoServerThread, v, kPlaybackStack, 0) &&
      (!PlaysAudio(v) || StartVideoThread(&v->audioServerTask, "Orvella audio server", AudioServerThread, v,
                                          kPlaybackStack, kAudioServerPriority)) &&
      StartVideoThread(&v->decoderTask, "Orvella video decoder", DemuxThread, v, kPlaybackStack, 0) &&
      StartVideoThread(&v->refreshTask, "Orvella video refresh", RefreshThread, v, kRefreshStack, 0);
  if (!started) return fail(ERR_THREAD);
  return 0;
}

void StopVideoEngine(VideoHandle* handle, bool clear_layer) {
  VideoObject* v = handle->object;
  if (v->display.load() != nullptr) v->storedPositionMs = GetVideoPosition(handle);
  {
    std::lock_guard hold(v->refreshLock);
    v->refreshTask.stop.store(true);
  }
  v->refreshSignal.notify_all();
  JoinThread(&v->refreshTask);
  v->decoderTask.stop.store(true);
  JoinThread(&v->decoderTask);
  {
    std::lock_guard hold(v->pictureLock);
    v->videoServerTask.stop.store(true);
  }
  v->pictureSignal.notify_all();
  {
    std::lock_guard hold(v->videoQueue.lock);
    v->videoQueue.signalled = true;
  }
  v->videoQueue.signal.notify_all();
  JoinThread(&v->videoServerTask);
  {
    std::lock_guard hold(v->audioQueue.lock);
    v->audioServerTask.stop.store(true);
    v->audioQueue.signalled = true;
  }
  v->audioQueue.signal.notify_all();
  JoinThread(&v->audioServerTask);
  if (v->audioRing != nullptr) {
    // The thread never ran: the ring and channel are still ours.
    FreeVideoAudioRing(v->audioRing);
    v->audioRing = nullptr;
  } else if (v->sound.channelIndex >= 0) {
    StopVideoAudioChannel(&v->sound);
    OSMutexGuard lock(ChannelLock());
    if (v->sound.channelIndex < AudioChannelCount()) ClearAudioChannel(&AudioChannels()[v->sound.channelIndex]);
  }
  v->sound.channelIndex = -1;
  if (v->audioPacket != nullptr) {
    DecoderFreePacket(v->decoder, v->audioPacket);
    v->audioPacket = nullptr;
  }
  FreePictureBuffers(v, kPictureEntries);
  OSFree(v->resizeSnapshot);
  v->resizeSnapshot = nullptr;
  RemoveQueuedVideoFrames(v, v->display.load(), true);
  FreeSpareVideoFrames(v);
  FlushPacketQueue(v, &v->videoQueue);
  FlushPacketQueue(v, &v->audioQueue);
  RewindDecoder(v);
  // Stopped is not paused: a seek before the next start goes to the start.
  v->paused.store(0);
  v->pauseSnapshotValid = false;
  if (clear_layer) SetVideoLayer(handle, nullptr);
  v->display.store(nullptr);
}

namespace {

// The snapshot a new size scales while paused or ended is taken anew from
// the picture shown then.
void ForgetResizeSnapshot(VideoObject* v) {
  OSFree(v->resizeSnapshot);
  v->resizeSnapshot = nullptr;
  v->pauseSnapshotValid = false;
}

}  // namespace

void PauseVideoEngine(VideoHandle* handle) {
  VideoObject* v = handle->object;
  v->pausedSeek = 0;
  // A seek whose first picture has not been shown yet is where the video
  // pauses: it is carried out paused (below).
  int32_t sought = -1;
  // The sound stops where it was heard, and the video holds there: its
  // position is the sound heard (without sound, the pictures' own clock).
  double held = 0;
  // Whether the clock runs on the sound of the video's place: after a seek
  // the sound heard is that of the place before until the place's sound is.
  bool clock_runs = true;
  if (PlaysAudio(v)) {
    HeardAudioClock(v, &clock_runs);
    HoldVideoSound(&v->sound);
    held = HeardAudioClock(v);
  } else {
    held = GetMasterClock(v);
  }
  {
    // The video pauses at once on the picture that holds that place,
    // without waiting for one: the refresh thread shows no picture
    // meanwhile (it holds displayLock while it shows one), and the video
    // server converts none while paused (once it is done with one it may
    // have begun). A queued picture whose time has come (the refresh
    // thread had not shown it yet) is that picture and leaves the queue;
    // otherwise it is the one shown last. The pictures still queued are
    // shown when their sound is heard: however many pauses follow, no
    // picture runs ahead of its sound and the position agrees with it.
    std::lock_guard frame(v->frameLock);
    std::lock_guard shown(v->displayLock);
    std::lock_guard hold(v->pictureLock);
    const int32_t pending = v->pendingPositionMs.load();
    if (v->videoFlushState.load() != 0) sought = pending;
    // Shown at the place it started at or was sought to, and its clock has
    // not run past that place: the video pauses there, whatever the sound
    // of the place before said, and the place stays its position until the
    // clock runs past it.
    const bool at_place = sought < 0 && pending >= 0 && !(clock_runs && held * 1000.0 > pending);
    if (at_place) held = pending / 1000.0;
    while (sought < 0 && v->pictureCount > 0 && !Stale(v, v->pictureReadIndex) &&
           v->pictures[v->pictureReadIndex].pts <= held) {
      const int32_t read = v->pictureReadIndex;
      v->lastShownIndex.store(read);
      v->shownBytePos.store(v->pictures[read].bytePos);
      v->pictureReadIndex = (read + 1) % 2;
      v->pictureCount -= 1;
      v->pictureShown.store(true);
    }
    // Paused before its first picture came (a busy machine kept the threads
    // from decoding it): the picture of the place it starts at is decoded
    // here, as for a seek made while paused.
    if (sought < 0 && !v->pictureShown.load()) {
      sought = pending >= 0 ? pending : static_cast<int32_t>(std::max(0.0, held) * 1000.0);
    }
    if (sought < 0 && !at_place) v->pendingPositionMs.store(-1);
    v->currentPts.store(held);
    v->paused.store(1);
  }
  v->pictureSignal.notify_all();
  WakeRefresh(v);
  ForgetResizeSnapshot(v);
  RemoveQueuedVideoFrames(v, v->display.load(), true);
  if (sought >= 0) SeekVideoEngine(handle, sought);
}

void ResumeVideoEngine(VideoHandle* handle) {
  VideoObject* v = handle->object;
  const double now = GetTimeSeconds();
  // The timer goes on without a jump: the pictures still queued keep their
  // distance from it.
  const double shift = now + v->currentPtsDrift.load() - v->currentPts.load();
  {
    std::lock_guard hold(v->pictureLock);
    v->frameTimer.store(v->frameTimer.load() + shift);
    for (int32_t i = 0; i < v->pictureCount; ++i) {
      PictureEntry& queued = v->pictures[(v->pictureReadIndex + i) % 2];
      if (queued.targetClock != 0) queued.targetClock += shift;
    }
  }
  // A seek made while paused is where the video goes on from.
  if (v->pausedSeek) v->currentPts.store(v->pausedSeekTarget / 1000.0);
  v->pausedSeek = 0;
  v->currentPtsDrift.store(v->currentPts.load() - now);
  ForgetResizeSnapshot(v);
  v->showNext.store(true);
  if (PlaysAudio(v)) ReleaseVideoSound(&v->sound);
  {
    std::lock_guard hold(v->pictureLock);
    v->paused.store(0);
  }
  v->pictureSignal.notify_all();
  WakeRefresh(v);
}

int32_t SeekVideoEngine(VideoHandle* handle, int32_t ms, Display* layer_display) {
  VideoObject* v = handle->object;
  Display* display = v->display.load();
  const bool playing = display != nullptr;
  bool layer_case = false;
  // A start position of 0 is none (the next start does not seek): a
  // stopped video sought to its start rewinds there instead, wherever a
  // grab or a shown picture left its decoder.
  // A layer whose picture is not on a display shown keeps the seek for
  // the next start as well; the caller shows the picture in the layer.
  if (!playing && (v->layerWord == 0 || layer_display == nullptr)) {
    v->storedPositionMs = v->startPositionMs = ms;
    v->rewindNeeded = ms == 0 ? 1 : 0;
    return 0;
  }
  if (!playing) {
    if (AllocPictureBuffers(v, 1) != 0) return ERR_MEM;
    v->lastShownIndex.store(0);
    display = layer_display;
    layer_case = true;
  }
  const int32_t target = static_cast<int32_t>(ToDecoderSeekPosition(v, ms));
  if (playing && !v->ended.load()) {
    // The threads carry the seek out (a later seek overtakes one they have
    // not finished): nothing here waits for them or for the sound device.
    std::lock_guard seek(v->seekLock);
    ++v->seekGeneration;
    v->seekTarget.store(target);
    v->seekPositionMs.store(ms);
    // The sound of before the seek is not heard any more, and the video is
    // at the new place from now on.
    if (PlaysAudio(v)) FlushVideoSound(&v->sound);
    {
      std::lock_guard hold(v->pictureLock);
      v->videoFlushState.store(1);
      v->pendingPositionMs.store(ms);
    }
    // The pictures queued before go at once, and a picture of the old place
    // that the refresh thread is showing never reaches the display: the
    // seek waits for none.
    if (!v->paused.load()) EndVideoFrameGeneration(v, display);
    v->audioFlushState.store(PlaysAudio(v) ? 1 : 0);
    v->seekRequest.store(1);
  } else {
    v->seekTarget.store(target);
  }
  if (playing && !v->ended.load() && !v->paused.load()) {
    WakeRefresh(v);
    v->rewindNeeded = 0;
    return 0;
  }
  if (playing && v->ended.load()) {
    // The threads go on from the new place once it plays again.
    v->seekRequest.store(0);
  }
  // No picture of the threads is converted meanwhile: the one here shares
  // the decoder's planes with them.
  std::unique_lock frame(v->frameLock, std::defer_lock);
  if (playing) frame.lock();
  std::unique_lock demux(v->demuxLock);
  if (DecoderSeek(v->decoder, static_cast<uint32_t>(target), v->seekByBytes) != 0) {
    if (layer_case) FreePictureBuffers(v, 1);
    return ERR_SEEKRANGE;
  }
  DecoderFlushVideo(v->decoder);
  if (PlaysAudio(v)) DecoderFlushAudio(v->decoder);
  const bool got = DecodeOnePicture(v, display);
  demux.unlock();
  if (got && v->paused.load()) {
    ForgetResizeSnapshot(v);
    if (v->pauseSnapshot == nullptr) v->pauseSnapshot = AllocSourceBuffer(v);
    if (v->pauseSnapshot != nullptr) {
      SnapshotDecodedFrame(v, v->pauseSnapshot, &v->pauseSnapshotPitch);
      v->pauseSnapshotValid = true;
    }
  } else if (got && playing && v->ended.load()) {
    uint32_t* snapshot = AllocSourceBuffer(v);
    if (snapshot != nullptr) {
      OSFree(v->resizeSnapshot);
      v->resizeSnapshot = snapshot;
      SnapshotDecodedFrame(v, snapshot, &v->resizePitch);
      v->resizeWidth = v->sourceWidth;
      v->resizeHeight = v->sourceHeight;
    }
  }
  if (layer_case) FreePictureBuffers(v, 1);
  if (v->paused.load()) {
    v->pausedSeekTarget = ms;
    v->pausedSeek = 1;
  } else if (layer_case) {
    v->storedPositionMs = v->startPositionMs = ms;
  } else {
    v->endPositionMs.store(ms);
    v->startPositionMs = ms;
  }
  if (v->layerWord == 0) RemoveQueuedVideoFrames(v, display, true);
  v->rewindNeeded = !playing && ms == 0 ? 1 : 0;
  return 0;
}

int32_t SetVideoGeometry(VideoHandle* handle, Display* display, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t smooth) {
  VideoObject* v = handle->object;
  width = std::max(1, width);
  height = std::max(1, height);
  if (width == v->outputWidth && height == v->outputHeight) {
    {
      std::lock_guard frame(v->frameLock);
      v->smoothScale = smooth;
    }
    {
      std::lock_guard hold(v->displayLock);
      v->x = x;
      v->y = y;
    }
    RemoveQueuedVideoFrames(v, display, true);
    return 0;
  }
  // A size whose pictures cannot be held leaves the video playing as it was.
  uint32_t* pixels[kPictureEntries];
  if (!MakePictures(width, height, pixels)) return ERR_MEM;
  if (!v->ended.load() && !v->paused.load()) {
    std::lock_guard frame(v->frameLock);
    v->smoothScale = smooth;
    {
      std::lock_guard hold(v->flushLock);
      v->flushDone = false;
    }
    SignalRefresh(v);
    {
      std::unique_lock hold(v->flushLock);
      v->flushDoneSignal.wait(hold, [v] { return v->flushDone || v->refreshRunning.load() == 0; });
    }
    std::lock_guard shown(v->displayLock);
    UsePictures(v, pixels, x, y, width, height);
  } else {
    const bool ended = v->ended.load() != 0;
    // No picture is converted meanwhile.
    std::lock_guard frame(v->frameLock);
    v->smoothScale = smooth;
    // The picture of a seek made while paused is kept at source size;
    // otherwise the picture shown is kept as it is.
    const bool sought = !ended && v->pauseSnapshotValid && v->pauseSnapshot != nullptr;
    if (!sought && v->resizeSnapshot == nullptr) {
      const PictureEntry& last = v->pictures[v->lastShownIndex.load()];
      const size_t bytes = static_cast<size_t>(last.pitch) * v->outputHeight * 4;
      v->resizeSnapshot = static_cast<uint32_t*>(OSAlloc(bytes, 0));
      if (v->resizeSnapshot == nullptr) {
        for (uint32_t* unused : pixels) OSFree(unused);
        return ERR_MEM;
      }
      if (last.pixels != nullptr) std::memcpy(v->resizeSnapshot, last.pixels, bytes);
      v->resizeWidth = v->outputWidth;
      v->resizeHeight = v->outputHeight;
      v->resizePitch = last.pitch;
    }
    std::lock_guard shown(v->displayLock);
    UsePictures(v, pixels, x, y, width, height);
    {
      // Pictures queued at the old size are gone with it.
      std::lock_guard hold(v->pictureLock);
      v->pictureCount = v->pictureReadIndex = v->pictureWriteIndex = 0;
    }
    const uint32_t* snapshot = sought ? v->pauseSnapshot : v->resizeSnapshot;
    const int32_t sw = sought ? v->sourceWidth : v->resizeWidth;
    const int32_t sh = sought ? v->sourceHeight : v->resizeHeight;
    const int32_t pitch = sought ? v->pauseSnapshotPitch : v->resizePitch;
    PictureEntry* entry = &v->pictures[v->lastShownIndex.load()];
    if (snapshot != nullptr && sw == width && sh == height) {
      for (int32_t row = 0; row < height; ++row) {
        std::memcpy(entry->pixels + static_cast<size_t>(row) * width, snapshot + static_cast<size_t>(row) * pitch,
                    static_cast<size_t>(width) * 4);
      }
      entry->pitch = width;
    } else if (snapshot != nullptr) {
      ScaleARGBPixels(v, snapshot, sw, sh, pitch, entry->pixels, width, height, width, smooth);
      entry->pitch = width;
    }
  }
  RemoveQueuedVideoFrames(v, display, true);
  return 0;
}

}  // namespace ov
