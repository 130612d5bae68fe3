// Using a video's decoder while it does not play: one picture by frame
// number or time as ARGB words, and a dump of every picture (shown on a
// display and optionally saved as numbered pictures) with its sound as a
// RIFF WAVE file.
#pragma once

#include <cstdint>

namespace ov {

struct Display;
struct VMState;
struct VideoHandle;

struct GrabbedFrame {
  int32_t width, height, rowLength;
  const uint32_t* pixels;  // the video's grab buffer, valid until the next grab or close
};

// mode 0: `position` is a frame index from 0; mode 1: a time in ms, after
// which `frames` pictures are decoded (at least 1 at the start). Without
// `keep_start` the next playback starts from the beginning. 0, ERR_MEM,
// ERR_SEEKRANGE or ERR_VIDEOFRAME.
int32_t GrabVideoFrame(VideoHandle* handle, int32_t position, int32_t mode, int32_t frames, bool keep_start,
                       GrabbedFrame* out);
// `prefix` null: the pictures are only shown. 0, ERR_BITMAP, ERR_MEM,
// ERR_WRITEFILE or the error of the event pump.
int32_t DumpVideoEngine(VMState* L, VideoHandle* handle, Display* display, int32_t x, int32_t y, const char* prefix,
                        int32_t format, const char* extension);

}  // namespace ov
