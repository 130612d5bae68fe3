#include "media/video/video_group.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "core/messages.h"
#include "core/object_data.h"
#include "display/display_group.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "graphics/argb_arrays.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "media/audio/sound_group.h"
#include "media/media_groups.h"
#include "media/video/video_engine.h"
#include "media/video/video_frames.h"
#include "media/video/video_grab.h"
#include "media/video/video_playback.h"
#include "os/os_memory.h"
#include "pictures/brush_record.h"
#include "pictures/image_saving.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {
namespace {

ObjectHeader* g_videos = nullptr;
std::mutex g_list_lock;
// The loader string of OpenVideo without a "loader" field.
char g_forced_loader[32] = "";

VideoRecord* RecordOf(ObjectHeader* h) { return reinterpret_cast<VideoRecord*>(h); }

bool IsActive(const VideoRecord* r) {
  const int32_t s = r->state.load();
  return s == VIDEO_PLAYING || s == VIDEO_PAUSED || s == VIDEO_ENDED;
}

int32_t VideoArg(VMState* L, int n, VideoRecord** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return GetVideo(id, out);
}

// The display scaling rule: the script's place and size at display scale.
void ApplyDisplayScaling(VideoRecord* r, Display* d) {
  const bool scales = d != nullptr && (d->auto_scale || d->auto_scale_mode) && d->scale_x > 0 && d->scale_y > 0;
  if (scales) {
    r->currentX = static_cast<int32_t>(r->x * d->scale_x);
    r->currentY = static_cast<int32_t>(r->y * d->scale_y);
    r->currentWidth = static_cast<int32_t>(r->width * d->scale_x);
    r->currentHeight = static_cast<int32_t>(r->height * d->scale_y);
    if (d->smooth_scale) r->smoothScale = 1;
  } else {
    r->currentX = r->x;
    r->currentY = r->y;
    r->currentWidth = r->width;
    r->currentHeight = r->height;
  }
}

void RefreshVideoDisplay(VMState* L, Display* d, uint32_t flags) {
  if (d == nullptr) return;
  if (auto refresh = GetDisplayServices().refresh_display) refresh(L, d, flags);
}

int32_t OutputSelectionRefusal(const Display* d) {
  if (d == nullptr) return 0;
  switch (d->output_kind) {
    case OUTPUT_SELECTION: return ERR_SELECTBRUSH;
    case OUTPUT_MASK: return ERR_SELECTMASK;
    case OUTPUT_ALPHA: return ERR_SELECTALPHACHANNEL;
    default: return 0;
  }
}

void FreeVideoRecord(VMState* L, VideoRecord* r) {
  CloseVideoHandle(r->handle);
  FreeObjectDataItems(L, r->header.data_items);
  r->~VideoRecord();
  OSFree(r);
}

int32_t FreeVideoByID(VMState* L, const ObjectID& id) {
  VideoRecord* r = nullptr;
  if (int32_t e = GetVideo(id, &r)) return e;
  if (IsActive(r)) StopVideoCore(L, r, true);
  {
    std::lock_guard hold(g_list_lock);
    for (ObjectHeader** link = &g_videos; *link != nullptr; link = &(*link)->next) {
      if (*link == &r->header) {
        *link = r->header.next;
        break;
      }
    }
  }
  FreeVideoRecord(L, r);
  return 0;
}

int32_t OpenVideoCore(VMState* L, const NewObjectID& id, const char* file, const char* loader, const char* adapter,
                      int32_t* results) {
  if (!id.automatic) FreeVideoByID(L, ObjectID{id.number, nullptr});
  PrintWarning(GetMessageText(MSG_LOADING_VIDEO), file, true);
  VideoOpenResult opened{};
  if (int32_t e = OpenVideoFile(file, loader, adapter, &opened)) {
    PrintFailed();
    return e;
  }
  auto* r = static_cast<VideoRecord*>(OSAlloc(sizeof(VideoRecord), 1));
  if (r == nullptr) {
    CloseVideoHandle(opened.handle);
    return ERR_MEM;
  }
  new (r) VideoRecord{};
  r->header.type = OBJ_VIDEO;
  r->header.id_number = id.automatic ? 0 : id.number;
  r->header.id_pointer = id.automatic ? r : nullptr;
  r->handle = opened.handle;
  r->nativeWidth = r->width = r->currentWidth = opened.width;
  r->nativeHeight = r->height = r->currentHeight = opened.height;
  r->durationMs = opened.durationMs;
  r->volume = 64;
  r->seekable = opened.seekable;
  std::snprintf(r->fileName, sizeof r->fileName, "%s", file);
  std::snprintf(r->adapterName, sizeof r->adapterName, "%s", adapter != nullptr ? adapter : "");
  r->driver = opened.driver;
  opened.handle->object->recordState = &r->state;
  {
    std::lock_guard hold(g_list_lock);
    ObjectHeader** link = &g_videos;
    while (*link != nullptr) link = &(*link)->next;
    *link = &r->header;
  }
  PrintDone();
  *results = 0;
  if (id.automatic) {
    VMPushLightUserdata(L, r);
    *results = 1;
  }
  return 0;
}

int32_t PlayVideoCore(VMState* L, VideoRecord* r, int32_t x_arg) {
  Display* d = nullptr;
  if (int32_t e = RequireCurrentDisplay(&d)) return e;
  const auto& services = GetDisplayServices();
  if (services.recording_active != nullptr && services.recording_active()) return ERR_WRONGCMDRECVIDEO;
  if (d->bgpic != nullptr && services.bgpic_is_transparent != nullptr && services.bgpic_is_transparent(d->bgpic)) {
    return ERR_VIDEOTRANS;
  }
  if (r->state.load() == VIDEO_ENDED) StopVideoCore(L, r, true);
  if (r->state.load() == VIDEO_PLAYING) return ERR_VIDPLAYING;
  if (r->state.load() == VIDEO_PAUSED) return ERR_VIDPAUSED;
  if (VMGetType(L, x_arg) != VT_NONE && VMGetType(L, x_arg) != VT_NIL) {
    r->x = ResolveXPosition(CheckArgInteger(L, x_arg), r->width, d->width, 0);
  }
  if (VMGetType(L, x_arg + 1) != VT_NONE && VMGetType(L, x_arg + 1) != VT_NIL) {
    r->y = ResolveYPosition(CheckArgInteger(L, x_arg + 1), r->height, d->height, 0);
  }
  ApplyDisplayScaling(r, d);
  r->display = d;
  r->state.store(VIDEO_PLAYING);
  r->asLayer = 0;
  VideoStart start{};
  start.scriptId = r->header.Identifier();
  start.display = d;
  start.x = r->currentX;
  start.y = r->currentY;
  start.width = r->currentWidth;
  start.height = r->currentHeight;
  start.volume = r->volume;
  start.smooth = r->smoothScale;
  start.withSound = !SoundIsOff() && LazyStartAudio(L);
  if (int32_t e = StartVideoThreads(r->handle, start)) {
    r->state.store(VIDEO_STOPPED);
    r->display = nullptr;
    return e;
  }
  return 0;
}

// Position and size changed while the video shows.
void ApplyGeometry(VMState* L, VideoRecord* r) {
  if (!IsActive(r) || r->display == nullptr) return;
  ApplyDisplayScaling(r, r->display);
  SetVideoGeometry(r->handle, r->display, r->currentX, r->currentY, r->currentWidth, r->currentHeight,
                   r->smoothScale);
  RefreshVideoDisplay(L, r->display, 2);
  RedrawPausedVideo(r);
}

// --- commands ------------------------------------------------------------------

int32_t VidOpenVideo(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  LoaderOptions o = ReadLoaderOptions(L, 3);
  const char* loader = o.Loader() != nullptr ? o.Loader() : g_forced_loader;
  int32_t results = 0;
  if (int32_t e = OpenVideoCore(L, id, file.c_str(), loader, o.Adapter(), &results)) return e;
  return results;
}

int32_t VidCloseVideo(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FreeVideoByID(L, id);
}

int32_t VidPlayVideo(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  if (int32_t e = OutputSelectionRefusal(CurrentDisplay)) return e;
  if (VMGetType(L, 4) == VT_TABLE) {
    int32_t use_layer = 0;
    GetTableIntField(L, 4, "uselayer", &use_layer, nullptr);
    // Video layers need the layer engine's video support.
    if (use_layer != 0) return CurrentDisplay != nullptr && !CurrentDisplay->layers_on ? ERR_NOLAYERS : ERR_VIDEOLAYER;
  }
  return PlayVideoCore(L, r, 2);
}

int32_t VidStopVideo(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  return StopVideoCore(L, r, true);
}

int32_t VidPauseVideo(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  if (r->state.load() != VIDEO_PLAYING) return ERR_VIDNOTPLAYING;
  PauseVideoEngine(r->handle);
  r->state.store(VIDEO_PAUSED);
  RedrawPausedVideo(r);
  return 0;
}

int32_t VidResumeVideo(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  if (r->state.load() != VIDEO_PAUSED) return ERR_VIDNOTPAUSED;
  ResumeVideoEngine(r->handle);
  r->state.store(VIDEO_PLAYING);
  return 0;
}

int32_t VidSeekVideo(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  const int32_t ms = CheckArgInteger(L, 2);
  if (!r->seekable) return ERR_SEEKFORMAT;
  if (r->durationMs < 1 || static_cast<uint32_t>(ms) > static_cast<uint32_t>(r->durationMs - 1)) return ERR_SEEKRANGE;
  return SeekVideoEngine(r->handle, ms);
}

int32_t VidIsVideo(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const std::string file = GetFileNameArg(L, 1, false, nullptr);
  LoaderOptions o = ReadLoaderOptions(L, 2);
  VMPushNumber(L, CanOpenVideo(file.c_str(), o.Loader() != nullptr ? o.Loader() : "", o.Adapter()) ? 1 : 0);
  return 1;
}

int32_t VidSetVideoSize(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  if (r->asLayer) return ERR_VIDLAYERFUNC;
  int32_t width = static_cast<int32_t>(GetNumberOrPercentArg(L, 2, r->nativeWidth, true, nullptr));
  int32_t height = static_cast<int32_t>(GetNumberOrPercentArg(L, 3, r->nativeHeight, true, nullptr));
  const int32_t smooth = OptionalIntegerArg(L, 4, 0) != 0 ? 1 : 0;
  if (width == KEEPASPRAT || height == KEEPASPRAT) {
    if (int32_t e = KeepAspectSize(r->nativeWidth, r->nativeHeight, &width, &height)) return e;
  }
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  if (width == r->width && height == r->height && smooth == r->smoothScale) return 0;
  r->width = width;
  r->height = height;
  r->smoothScale = smooth;
  ApplyGeometry(L, r);
  return 0;
}

int32_t VidSetVideoPosition(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  if (r->asLayer) return ERR_VIDLAYERFUNC;
  r->x = ResolveXPosition(CheckArgInteger(L, 2), r->width, 0, 0);
  r->y = ResolveYPosition(CheckArgInteger(L, 3), r->height, 0, 0);
  ApplyGeometry(L, r);
  return 0;
}

int32_t VidSetVideoVolume(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  const double volume = GetNumberOrPercentArg(L, 2, 64, true, nullptr);
  r->volume = std::clamp(static_cast<int32_t>(volume), 0, 64);
  if (IsActive(r)) SetVideoEngineVolume(r->handle, r->volume);
  return 0;
}

int32_t VidGetVideoFrame(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  NewObjectID brush_arg;
  GetNewObjectIDArg(&brush_arg, L, 1);
  const int32_t position = CheckArgInteger(L, 2);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 3, &r)) return e;
  const int32_t mode = OptionalIntegerArg(L, 4, 0);
  const int32_t frames = OptionalIntegerArg(L, 5, 15);
  if (r->state.load() != VIDEO_STOPPED) return ERR_FGRABVIDSTATE;
  if (r->asLayer) return ERR_WRONGUSAGE;
  int32_t index = position;
  if (mode == 0) {
    if (position < 1) return ERR_VIDEOFRAME;
    index = position - 1;
  } else if (mode == 1) {
    if (!r->seekable) return ERR_SEEKFORMAT;
    if (position < 0 || position >= r->durationMs) return ERR_SEEKRANGE;
  } else {
    return ERR_WRONGUSAGE;
  }
  if (!brush_arg.automatic) {
    if (int32_t e = FreeBrushByID(L, ObjectID{brush_arg.number, nullptr}, false)) return e;
  }
  GrabbedFrame grabbed{};
  if (int32_t e = GrabVideoFrame(r->handle, index, mode, frames, false, &grabbed)) return e;
  BitmapHandle* bitmap = nullptr;
  if (int32_t e = BitmapFromARGB(grabbed.pixels, -1, grabbed.width, grabbed.height, grabbed.rowLength, false, 0,
                                 nullptr, &bitmap, nullptr, nullptr)) {
    return e;
  }
  ObjectID id = brush_arg.automatic ? ObjectID{0, reinterpret_cast<void*>(1)} : ObjectID{brush_arg.number, nullptr};
  if (int32_t e = AddBrush(&id, IMAGETYPE_RASTER, grabbed.width, grabbed.height, grabbed.width, 0, nullptr, bitmap,
                           kNoTransparency, nullptr, nullptr, nullptr, nullptr)) {
    DeleteBitmap(bitmap);
    return e;
  }
  if (!brush_arg.automatic) return 0;
  VMPushLightUserdata(L, id.pointer);
  return 1;
}

int32_t VidIsVideoPlaying(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  VMPushNumber(L, r->state.load() == VIDEO_PLAYING ? 1 : 0);
  return 1;
}

int32_t VidForceVideoDriver(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t driver = CheckArgInteger(L, 1);
  if (driver == 0) std::strcpy(g_forced_loader, "native");
  if (driver == 1) std::strcpy(g_forced_loader, "inbuilt|plugin");
  return 0;
}

int32_t VidDumpVideo(VMState* L) {
  CheckArgs(L, 1, 5, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  Display* d = nullptr;
  if (int32_t e = RequireCurrentDisplay(&d)) return e;
  const int32_t x = ResolveXPosition(OptionalIntegerArg(L, 2, 0), r->width, d->width, 0);
  const int32_t y = ResolveYPosition(OptionalIntegerArg(L, 3, 0), r->height, d->height, 0);
  std::string prefix;
  const bool has_prefix = VMGetType(L, 4) != VT_NONE && VMGetType(L, 4) != VT_NIL;
  if (has_prefix) prefix = GetFileNameArg(L, 4, false, nullptr);
  const int32_t format = OptionalIntegerArg(L, 5, IMGFMT_BMP);
  static const char* const kExtensions[] = {"bmp", "png", "jpg", "gif", "iff"};
  if (r->state.load() != VIDEO_STOPPED || format < 0 || format > 4) return ERR_WRONGUSAGE;
  return DumpVideoEngine(L, r->handle, d, x, y, has_prefix ? prefix.c_str() : nullptr, format, kExtensions[format]);
}

int32_t VidDisplayVideoFrame(VMState* L) {
  CheckArgs(L, 4, 5, 0, 0);
  if (int32_t e = OutputSelectionRefusal(CurrentDisplay)) return e;
  if (CurrentDisplay != nullptr && !CurrentDisplay->layers_on) return ERR_NOLAYERS;
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  // Single frames as layers need the layer engine's video support.
  return ERR_VIDEOLAYER;
}

const CommandEntry kVideoCommands[] = {
    {"OpenVideo", VidOpenVideo},
    {"CloseVideo", VidCloseVideo},
    {"PlayVideo", VidPlayVideo},
    {"StopVideo", VidStopVideo},
    {"PauseVideo", VidPauseVideo},
    {"ResumeVideo", VidResumeVideo},
    {"SeekVideo", VidSeekVideo},
    {"IsVideo", VidIsVideo},
    {"SetVideoSize", VidSetVideoSize},
    {"SetVideoPosition", VidSetVideoPosition},
    {"SetVideoVolume", VidSetVideoVolume},
    {"GetVideoFrame", VidGetVideoFrame},
    {"IsVideoPlaying", VidIsVideoPlaying},
    {"ForceVideoDriver", VidForceVideoDriver},
    {"DumpVideo", VidDumpVideo},
    {"DisplayVideoFrame", VidDisplayVideoFrame},
    {nullptr, nullptr},
};

// --- what the display code asks ------------------------------------------------

bool VideoOnDisplay(const Display* d, bool skip_layer_videos, bool include_layers) {
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    const VideoRecord* r = RecordOf(h);
    if (r->display != d) continue;
    if (IsActive(r) && !(skip_layer_videos && r->asLayer)) return true;
    if (include_layers && r->asLayer) return true;
  }
  return false;
}

int32_t VideoRectangles(const Display* d, VideoRect* out, int32_t capacity) {
  int32_t n = 0;
  for (ObjectHeader* h = g_videos; h != nullptr && n < capacity; h = h->next) {
    const VideoRecord* r = RecordOf(h);
    if (r->display != d || !IsActive(r) || r->asLayer) continue;
    const ClippedVideoRect c = ClipVideoRect(r->currentX, r->currentY, r->currentWidth, r->currentHeight, d->width,
                                             d->height);
    if (c.width < 1 || c.height < 1) continue;
    out[n++] = VideoRect{c.x, c.y, c.width, c.height};
  }
  return n;
}

void RepositionDisplayVideos(VMState* L, Display* d, uint32_t flags) {
  bool moved = false;
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    if (r->display != d || !IsActive(r) || r->asLayer) continue;
    ApplyDisplayScaling(r, d);
    SetVideoGeometry(r->handle, d, r->currentX, r->currentY, r->currentWidth, r->currentHeight, d->smooth_scale);
    moved = true;
  }
  if (moved) RefreshVideoDisplay(L, d, flags | 4);
}

}  // namespace

void RedrawPausedVideo(VideoRecord* r) {
  if (r->display == nullptr || r->asLayer) return;
  VideoObject* v = r->handle->object;
  const int32_t s = r->state.load();
  if (s != VIDEO_PAUSED && s != VIDEO_ENDED) return;
  QueueVideoFrame(r->display, &v->pictures[v->lastShownIndex.load()], v, false);
}

int32_t GetVideo(const ObjectID& id, VideoRecord** out) {
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = RecordOf(h);
      return 0;
    }
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDVIDEO;
}

int32_t StopVideoCore(VMState* L, VideoRecord* r, bool redraw) {
  if (!IsActive(r)) return ERR_VIDSTOPPED;
  StopVideoEngine(r->handle, true);
  r->state.store(VIDEO_STOPPED);
  Display* d = r->display;
  r->display = nullptr;
  if (redraw) RefreshVideoDisplay(L, d, 2);
  return 0;
}

void StopDisplayVideos(VMState* L, Display* d) {
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    if (r->display == d && IsActive(r) && !r->asLayer) StopVideoCore(L, r, false);
  }
}

int32_t OpenVideoLib(VMState* L) {
  if (int32_t e = RegisterObjectList(&g_videos)) return e;
  DisplayServices services{};
  services.video_on_display = VideoOnDisplay;
  services.video_rectangles = VideoRectangles;
  services.stop_display_videos = StopDisplayVideos;
  services.reposition_display_videos = RepositionDisplayVideos;
  InstallDisplayServices(services);
  return RegisterGroup(L, "video", kVideoCommands);
}

void StopAllVideos(VMState* L) {
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    if (IsActive(r)) StopVideoCore(L, r, false);
  }
}

void FreeAllVideos(VMState* L) {
  std::lock_guard hold(g_list_lock);
  while (g_videos != nullptr) {
    VideoRecord* r = RecordOf(g_videos);
    g_videos = r->header.next;
    if (IsActive(r)) StopVideoEngine(r->handle, true);
    FreeVideoRecord(L, r);
  }
}

}  // namespace ov
