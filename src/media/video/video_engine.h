// The video engine: one open video in a VideoObject, its decoder (a video
// plugin or the inbuilt CDXL decoder), the packet queues and clocks the
// playback threads share, and the operations the video group calls.
// Threads and their control operations live in video_playback.cpp, frame
// conversion and hand-off in video_frames.cpp, grabbing and dumping in
// video_grab.cpp.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "media/audio/video_sound.h"
#include "orvella/plugin.h"
#include "runtime/object_header.h"

namespace ov {

struct BitmapHandle;
struct Display;
struct VMState;
struct CDXLState;

enum VideoDecoderKind : int32_t { VIDEODECODER_PLUGIN = 1, VIDEODECODER_INBUILT = 2 };

struct VideoDecoderRef {
  PluginInfo* plugin;  // null for the inbuilt decoder
  void* codec;         // the plugin's handle or the CDXL state
  int32_t kind;
  // Calls into one codec never overlap: the main thread may seek or grab
  // while the demultiplexer reads.
  std::mutex lock;
};

struct PacketQueueEntry {
  void* packet;  // null: a flush marker
  int32_t size;
  double pts;
};

struct PacketQueue {
  std::mutex lock;
  std::condition_variable signal;
  bool signalled = false;
  std::deque<PacketQueueEntry> entries;
  int32_t bytes = 0;
  bool endOfStream = false;
  // Set while the stream cannot deliver more until the other queue drains:
  // a consumer that stops at the end takes it as an end for now.
  bool dry = false;
};

struct PictureEntry {
  uint32_t* pixels;  // (outputWidth + 64) x outputHeight
  int32_t pitch;     // pixels per row
  double targetClock;
  double pts;
  int32_t bytePos;
};

struct VideoHandle;
struct VideoObject;

// A playback thread with its own stop request.
struct VideoThread {
  pthread_t thread;
  bool started = false;  // on the owner's side: to be joined
  std::atomic<bool> stop{false};
  void (*entry)(VideoObject* video) = nullptr;
  VideoObject* video = nullptr;
};

constexpr int32_t kPictureEntries = 3;
constexpr int32_t kKeptPicture = 2;

struct VideoObject {
  VideoDecoderRef* decoder;
  int32_t x, y;
  int32_t sourceWidth, sourceHeight;
  int32_t outputWidth, outputHeight;
  int32_t durationMs, audioChannels, audioRate;
  uint8_t* planes[3];
  int32_t pitches[3];
  PacketQueue audioQueue, videoQueue;

  // Video timing, seconds.
  std::atomic<double> frameTimer{0}, frameLastPts{0}, frameDuration{0}, frameLastDelay{0};
  std::atomic<double> videoClock{0}, currentPts{0}, currentPtsDrift{0};
  std::atomic<int32_t> shownBytePos{-1};

  // Two queued pictures, and the one shown last once the queue needs its
  // slot: a pause shows the picture that holds its place, which is
  // usually the one shown last.
  PictureEntry pictures[kPictureEntries];
  int32_t pictureCount, pictureReadIndex, pictureWriteIndex;  // under pictureLock
  std::mutex pictureLock;
  std::condition_variable pictureSignal;
  std::mutex refreshLock;
  std::condition_variable refreshSignal;
  bool refreshSignalled;  // under refreshLock
  // Under refreshLock: the refresh thread looks at its pictures again at
  // once (a seek made them stale, a pause or a resume came).
  bool refreshWake;
  std::mutex flushLock;
  std::condition_variable flushDoneSignal;
  bool flushDone;  // under flushLock
  uint32_t* argbTarget;

  VideoThread decoderTask, videoServerTask, refreshTask, audioServerTask;
  std::atomic<int32_t> refreshTicks{0};
  std::atomic<int32_t> refreshRunning{0};
  VideoSound sound;
  VideoAudioRing* audioRing;
  std::atomic<int32_t> audioStopped{0};
  std::atomic<int64_t> audioFedBytes{0};  // bytes handed to the sound ring
  int32_t bytesPerFrame;
  void* audioPacket;
  int32_t audioPacketDone;
  std::atomic<int32_t> audioBufIndex{0}, audioBufSize{0};
  std::atomic<double> audioClock{0};
  uint8_t* audioBuf;
  // The flush generation of a seek whose sound starts with the next bytes
  // handed over (0: none); the audio server's own.
  uint32_t audioRestart;

  uint32_t faultyFirst, faultySecond;
  double lastSecond, lastFirst;
  std::atomic<float> skipFactor{1.0f};
  float skipCount;

  // Frame bitmaps the main thread has drawn, kept for the next frames so
  // that a frame costs no allocation.
  std::mutex spareLock;
  BitmapHandle* spareFrames[2];
  int32_t spareCount;  // under spareLock

  std::atomic<Display*> display{nullptr};
  // The video group's state word of this video (the refresh thread marks the
  // end in it); null when none.
  std::atomic<int32_t>* recordState;
  // Every change of the video's state is made under stateLock, with the
  // state word: the script's play, pause, resume, seek and stop, and the
  // refresh thread's end, so that an end that happened stays an end. The
  // refresh thread never waits for it: a control that holds it may wait
  // for the refresh thread (a stop joins it, a new size waits for its
  // pictures), and the end is looked for again a moment later. Recursive:
  // a layer that goes while a control runs may stop its video.
  std::recursive_mutex stateLock;
  // Set for a play while sound is off: the video is timed by its own clock.
  int32_t audioOff;
  std::mutex frameLock;
  std::atomic<int32_t> paused{0};
  // The picture of a seek made while paused, at source size: what a new
  // size scales while paused (without one, the picture paused on is kept in
  // resizeSnapshot as for an ended video).
  uint32_t* pauseSnapshot;
  int32_t pauseSnapshotPitch;
  bool pauseSnapshotValid;
  uint32_t* resizeSnapshot;
  int32_t resizeWidth, resizeHeight, resizePitch;
  int32_t startPositionMs;
  std::atomic<int32_t> seekTarget{0}, seekRequest{0}, videoFlushState{0}, audioFlushState{0};
  // Under seekLock: each seek while playing gets a generation of its own
  // (seekGeneration, with seekTarget and seekPositionMs); the flush
  // markers of a seek carry its generation as their time, so that the
  // markers of a seek a later one overtook are told apart.
  std::mutex seekLock;
  uint32_t seekGeneration;
  // The demultiplexer reads one place at a time: the demux thread's reads
  // and seeks, and those of a seek made while paused, take turns.
  std::mutex demuxLock;
  // Where the last seek went (ms), and where a start or a seek put the video
  // until the refresh thread shows its first picture there (-1: none); set
  // and cleared under pictureLock together with videoFlushState.
  std::atomic<int32_t> seekPositionMs{0};
  std::atomic<int32_t> pendingPositionMs{-1};
  uint32_t* grabBuffer;
  std::atomic<int32_t> showing{0}, decoderEof{0}, ended{0}, endPositionMs{0};
  // A picture of this run was shown or paused on: a pause before the first
  // one shows the picture of the place the video starts at.
  std::atomic<bool> pictureShown{false};
  // Set by a start, a seek's flush and a resume: the pictures catch up
  // with the sound (a device that starts late makes them late), each shown,
  // none dropped, until one is shown in its own time.
  std::atomic<bool> showNext{false};
  ObjectID scriptId;
  uint64_t streamSize;
  std::atomic<int32_t> lastShownIndex{0};
  std::mutex displayLock;
  // Raised by every seek while playing, under the display's frame queue
  // mutex as it empties the queue of the video's frames: a picture the
  // refresh thread took to show reaches the queue only while no seek came
  // since.
  std::atomic<uint32_t> frameGeneration{0};
  int32_t pausedSeek, pausedSeekTarget, storedPositionMs;
  int32_t volume;
  int32_t decoderMoved, grabNextIndex, rewindNeeded;
  std::atomic<double> lastShownTime{0};
  int32_t seekByBytes, byteRate, argbOutput, noAudio, seekable, smoothScale;
  uint32_t* yuvTemp;
  // Scale tables of the output size.
  int32_t scaleXCapacity, scaleYCapacity;
  int32_t *scaleXAdvance, *scaleXFraction, *scaleYAdvance, *scaleYFraction;
  // Non-zero while the video is shown as a layer (the display queue's
  // layer word) and the layer it is shown in.
  int32_t layerWord;
  void* layer;
  VideoHandle* handle;
};

struct VideoHandle {
  VideoObject* object;
  PluginInfo* driver;  // the plugin, null for the inbuilt decoder
};

struct VideoOpenResult {
  VideoHandle* handle;
  int32_t width, height, durationMs, seekable;
  PluginInfo* driver;
};

// --- opening and closing ---------------------------------------------------

// 0, or ERR_MEM, ERR_LOADVIDEO (the file name is the error text), ERR_SEMAPHORE.
int32_t OpenVideoFile(const char* file_name, const char* loaders, const char* adapter, VideoOpenResult* out);
// The playback threads must have been stopped.
void CloseVideoHandle(VideoHandle* handle);
bool CanOpenVideo(const char* file_name, const char* loaders, const char* adapter);
inline VideoObject* GetVideoObject(VideoHandle* handle) { return handle->object; }
// Held by the video group while it changes the video's state.
[[nodiscard]] inline std::unique_lock<std::recursive_mutex> HoldVideoState(VideoHandle* handle) {
  return std::unique_lock(handle->object->stateLock);
}
// The layer that shows the video, or null: its pictures go to the layer,
// also while the video does not play.
void SetVideoLayer(VideoHandle* handle, void* layer);
int32_t GetVideoPosition(VideoHandle* handle);
int32_t GetVideoFrameCount(VideoHandle* handle);
const char* GetVideoFormatName(VideoHandle* handle);
void SetVideoEngineVolume(VideoHandle* handle, int32_t volume);

// --- decoder calls (each serialised on the codec) ----------------------------

int32_t DecoderNextPacket(VideoDecoderRef* d, void** packet, int32_t* stream, int32_t* size, double* pts);
int32_t DecoderDecodeVideo(VideoDecoderRef* d, void* packet, uint8_t** planes, int32_t* pitches, double* first,
                           double* second, int32_t* byte_pos, int32_t* repeat);
int32_t DecoderDecodeAudio(VideoDecoderRef* d, void* packet, uint8_t* buffer, int32_t capacity, int32_t* bytes,
                           int32_t* done);
void DecoderFreePacket(VideoDecoderRef* d, void* packet);
int32_t DecoderSeek(VideoDecoderRef* d, uint64_t position, int32_t by_bytes);
void DecoderFlushVideo(VideoDecoderRef* d);
void DecoderFlushAudio(VideoDecoderRef* d);
void RewindDecoder(VideoObject* v);

// --- packet queues -------------------------------------------------------------

void InitPacketQueue(PacketQueue* q);
// 0, or -1 when memory is short (nothing queued).
int32_t PacketQueuePut(PacketQueue* q, void* packet, int32_t size, double pts);
// 1 a packet (or flush marker), 0 none without blocking, -1 stop requested,
// -2 the queue ended (with stop_at_end).
int32_t PacketQueueGet(const std::atomic<bool>& stop, PacketQueue* q, void** packet, double* pts, bool block,
                       bool stop_at_end);
void FlushPacketQueue(VideoObject* v, PacketQueue* q);
int32_t PacketQueueBytes(PacketQueue* q);
// Sets the queue's signal (and its end flag with `end`, its dry flag to
// `dry`) under its lock.
void SignalPacketQueue(PacketQueue* q, bool end, bool dry = false);

// --- clocks ------------------------------------------------------------------------

// Seconds on the monotonic clock.
double GetTimeSeconds();
// The stream time of the video now: with sound the time of the sound being
// heard, else of the picture shown; held while paused.
double GetMasterClock(VideoObject* v);
// The time of the sound being heard, paused or not; `running` (may be null)
// tells whether the device plays it, or whether it holds until it does.
double HeardAudioClock(VideoObject* v, bool* running = nullptr);
// The video plays its sound in this run.
inline bool PlaysAudio(const VideoObject* v) { return !v->noAudio && !v->audioOff; }
uint32_t ToDecoderSeekPosition(VideoObject* v, int32_t ms);

// --- picture buffers --------------------------------------------------------------

// The pixels of one picture entry at an output size ((width + 64) x height
// words, not cleared); null when memory is short or no bitmap could be that
// large.
uint32_t* AllocPicturePixels(int32_t width, int32_t height);
int32_t AllocPictureBuffers(VideoObject* v, int32_t n);
void FreePictureBuffers(VideoObject* v, int32_t n);
// sourceHeight x (sourceWidth + 64) words, not cleared; null when short.
uint32_t* AllocSourceBuffer(const VideoObject* v);

inline constexpr int32_t kAudioBufBytes = 262144;

}  // namespace ov
