// The video command group: video objects by identifier, played on a
// display, paused, resumed, sought, stopped, moved, resized, grabbed and
// dumped, and what the display code asks of them.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct Display;
struct PluginInfo;
struct VideoHandle;
struct VMState;

enum VideoState : int32_t { VIDEO_STOPPED = 0, VIDEO_PLAYING = 1, VIDEO_PAUSED = 2, VIDEO_ENDED = 4 };

struct VideoRecord {
  ObjectHeader header;  // type OBJ_VIDEO
  VideoHandle* handle;
  int32_t x, y;
  int32_t currentX, currentY;
  int32_t nativeWidth, nativeHeight;
  int32_t width, height;
  int32_t currentWidth, currentHeight;
  int32_t smoothScale;
  int32_t durationMs;
  std::atomic<int32_t> state;  // the refresh thread marks the end
  Display* display;
  int32_t volume;
  int32_t seekable;
  int32_t asLayer;
  int32_t pendingFree;
  int32_t locked;
  char fileName[1024];
  char adapterName[256];
  char loader[64];  // the loaders it was opened with, for copies shown by layers
  PluginInfo* driver;
};

// GetVideo flags.
enum VideoLookupFlag : uint32_t {
  VIDEOLOOKUP_WRITE = 1,    // ERR_LOCKEDOBJ for a locked video
  VIDEOLOOKUP_PENDING = 2,  // also the videos only layers still show
};

// 0, or ERR_FINDARRAY (automatic identifier) / ERR_FINDVIDEO, ERR_LOCKEDOBJ.
int32_t GetVideo(const ObjectID& id, VideoRecord** out, uint32_t flags = 0);
// `clear_layer`: the video no longer plays into its layer.
int32_t StopVideoCore(VMState* L, VideoRecord* record, bool redraw, bool clear_layer = false);
void StopDisplayVideos(VMState* L, Display* display);
// Draws the last picture of a paused or ended video again (a video shown by
// a layer hands it to its layer).
void RedrawPausedVideo(VideoRecord* record);

}  // namespace ov
