/*
 * Keeps one copy of the video entries, null until SetVideoAccess runs.
 */
#include "pictures/video_access.h"

namespace ov {

namespace {
VideoAccess g_access{};
}  // namespace

void SetVideoAccess(const VideoAccess& access) { g_access = access; }
const VideoAccess& GetVideoAccess() { return g_access; }

}  // namespace ov
