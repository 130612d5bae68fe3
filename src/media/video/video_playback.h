// The four threads of a playing video and the control operations that must
// coordinate with them: start, stop, pause, resume, seek and geometry.
// The demultiplexer ("Orvella video decoder") fills an audio and a video
// packet queue; the video server decodes and converts pictures and times
// them against the master clock (the audio clock when the video has
// sound); the refresh thread shows each picture at its time; the audio
// server feeds the video's audio channel.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct Display;
struct VMState;
struct VideoHandle;
struct VideoObject;

// Queue limits and the thread names.
inline constexpr int32_t kVideoAudioQueueLimit = 81920;
inline constexpr int32_t kVideoVideoQueueLimit = 1310720;

struct VideoStart {
  ObjectID scriptId;
  Display* display;
  int32_t x, y, width, height;
  int32_t volume;
  int32_t smooth;
  void* layer;  // or null
  bool withSound;
};

// 0, or ERR_SEEKRANGE, ERR_THREAD, ERR_MEM and the audio engine's errors;
// the video is then left stopped.
int32_t StartVideoThreads(VideoHandle* handle, const VideoStart& start);
void StopVideoEngine(VideoHandle* handle, bool clear_layer);
void PauseVideoEngine(VideoHandle* handle);
void ResumeVideoEngine(VideoHandle* handle);
// A video that does not play but is shown by a layer shows the picture of
// the new place there at once: `layer_display` is the display whose
// picture holds that layer; without one the seek is kept for the next
// start, as for a video no layer shows.
int32_t SeekVideoEngine(VideoHandle* handle, int32_t ms, Display* layer_display = nullptr);
// 0, or ERR_MEM when pictures of the new size cannot be held: the video then
// keeps its place, size and scaling.
int32_t SetVideoGeometry(VideoHandle* handle, Display* display, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t smooth);
// The audio server's decode: `count` bytes of PCM into `buffer`; -1 once
// the thread must stop.
int32_t FeedVideoAudio(VideoObject* v, uint8_t* buffer, uint32_t count);

}  // namespace ov
