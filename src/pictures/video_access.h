// What the layer and picture code asks of the video group, which lives in a
// higher subsystem and installs these entries when it opens, before any
// script runs.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

// The video operations a layer's media commands run on its video.
enum VideoLayerOperation : int32_t {
  VIDEOLAYER_PLAY,
  VIDEOLAYER_STOP,
  VIDEOLAYER_PAUSE,
  VIDEOLAYER_RESUME,
  VIDEOLAYER_SEEK,
  VIDEOLAYER_VOLUME,
};

struct VideoAccess {
  // Runs the operation on the video that `layer` shows; `argument` is the
  // position in ms or the volume. 0 or the video group's error.
  int32_t (*layerOperation)(VMState* L, void* layer, const ObjectID& video, int32_t operation, int32_t argument);
  // The last layer showing the video went: it stops.
  void (*lastLayerGone)(VMState* L, const ObjectID& video);
  // Frees the videos closed by the script that no layer shows any more.
  void (*purgePending)(VMState* L);
  // Whether the video a layer shows is playing.
  bool (*isPlaying)(const ObjectID& video);
  // GetAttribute of a video layer: the answer of its video.
  int32_t (*attribute)(VMState* L, const ObjectID& video, int32_t attribute);
  // Shows the video's first picture as a new layer of the output target at
  // the 1-based list position, with the layer flags; x and y may be special
  // coordinates. 0 or the video group's error.
  int32_t (*insertFrameLayer)(VMState* L, const ObjectID& video, int32_t x, int32_t y, int32_t position,
                              int32_t flags);
  // The size of the frames the video hands to its layer. 0 or the video
  // group's error.
  int32_t (*frameSize)(const ObjectID& video, int32_t* width, int32_t* height);
};

void SetVideoAccess(const VideoAccess& access);
const VideoAccess& GetVideoAccess();

}  // namespace ov
