/*
 * Keeps the opened videos in one linked list and turns script commands, display callbacks and
 * layer requests into calls on the playback engine. A VideoRecord holds the script's view of a
 * video (place, size, volume, state, display), while the object behind its handle holds what the
 * engine draws. Commands look a record up with GetVideo, check it and go through Core functions,
 * most of which the layer operations share. Playback can end a video by itself, so play, pause,
 * resume, seek and stop take the video's state lock before they act on its state. OpenVideoLib has
 * to run first: it registers the list and installs the callbacks for displays and layers.
 */
#include "media/video/video_group.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "core/messages.h"
#include "core/object_data.h"
#include "display/display_group.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "graphics/argb_arrays.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/mask_alpha_ops.h"
#include "graphics/pixel_ops.h"
#include "media/audio/sound_group.h"
#include "media/media_groups.h"
#include "media/video/video_engine.h"
#include "media/video/video_frames.h"
#include "media/video/video_grab.h"
#include "media/video/video_playback.h"
#include "os/os_memory.h"
#include "pictures/brush_record.h"
#include "pictures/draw_tags.h"
#include "pictures/image_saving.h"
#include "pictures/layer_engine.h"
#include "pictures/layer_objects.h"
#include "pictures/output_target.h"
#include "pictures/video_access.h"
#include "plugins/loader_selection.h"
#include "plugins/player_links.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Linked through ObjectHeader::next in the order of opening, since OpenVideoRecord appends at the
// tail. It also holds videos the script has closed but a layer still shows, marked pendingFree.
ObjectHeader* g_videos = nullptr;
// Held while records are linked into or out of g_videos. It is not recursive, so code that holds
// it must not call UnlinkAndFree or OpenVideoRecord.
std::mutex g_list_lock;
// The loader string of OpenVideo without a "loader" field.
char g_forced_loader[32] = "";

// The cast holds only while the header is the very first member of VideoRecord.
VideoRecord* RecordOf(ObjectHeader* h) { return reinterpret_cast<VideoRecord*>(h); }

// The state is loaded once, so the three comparisons judge the same value even if playback changes
// it in between. An ended video counts as active: it keeps its display until StopVideoCore has
// run.
bool IsActive(const VideoRecord* r) {
  const int32_t s = r->state.load();
  return s == VIDEO_PLAYING || s == VIDEO_PAUSED || s == VIDEO_ENDED;
}

// Looks up without flags, so a video that was closed by the script but lives on in a layer is not
// found.
int32_t VideoArg(VMState* L, int n, VideoRecord** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return GetVideo(id, out);
}

// The display scaling rule: the script's place and size at display scale.
void ApplyDisplayScaling(VideoRecord* r, Display* d) {
  // A missing display or a factor of zero or less falls back to the script's own numbers, so a
  // video never gets a scaled size from an unset factor.
  const bool scales = d != nullptr && (d->auto_scale || d->auto_scale_mode) && d->scale_x > 0 && d->scale_y > 0;
  if (scales) {
    // The casts cut off fractions: at a factor of 1.5 an x of 100 becomes 150 and a width of 101
    // becomes 151. The script's x, y, width and height stay untouched, so scaling again starts
    // from them and errors do not add up.
    r->currentX = static_cast<int32_t>(r->x * d->scale_x);
    r->currentY = static_cast<int32_t>(r->y * d->scale_y);
    r->currentWidth = static_cast<int32_t>(r->width * d->scale_x);
    r->currentHeight = static_cast<int32_t>(r->height * d->scale_y);
    // Smoothing is only switched on here; a display without it leaves the record's setting as it
    // is.
    if (d->smooth_scale) r->smoothScale = 1;
  } else {
    r->currentX = r->x;
    r->currentY = r->y;
    r->currentWidth = r->width;
    r->currentHeight = r->height;
  }
}

// Without a display or an installed refresh service nothing happens, so callers need not test for
// either.
void RefreshVideoDisplay(VMState* L, Display* d, uint32_t flags) {
  if (d == nullptr) return;
  if (auto refresh = GetDisplayServices().refresh_display) refresh(L, d, flags);
}

// Pictures go to the display or its background picture, never into a
// selected brush, anim, mask or alpha channel or a double buffer.
int32_t OutputSelectionRefusal(const Display* d) {
  // No display is no refusal here: the callers go on to RequireCurrentDisplay, which reports that
  // case itself.
  if (d == nullptr || d->output_kind == OUTPUT_BGPIC) return 0;
  return OutputRefusal(d);
}

// The video's state held for a control; an ended video is stopped first
// (redrawn unless a layer shows it): nothing but a stop ends an end.
std::unique_lock<std::recursive_mutex> HoldStoppingEnded(VMState* L, VideoRecord* r) {
  // The mutex is recursive because StopVideoCore takes it again inside. Its own unlock gives back
  // just its own hold, so the caller still owns the state when this returns and can check and
  // change it in one go.
  std::unique_lock state = HoldVideoState(r->handle);
  if (r->state.load() == VIDEO_ENDED) StopVideoCore(L, r, !r->asLayer);
  return state;
}

// The handle is closed before the record goes, because the engine holds a pointer to the record's
// state (recordState). The record was constructed in OSAlloc memory, hence the explicit destructor
// call and OSFree instead of delete. The record must already be off the list.
void FreeVideoRecord(VMState* L, VideoRecord* r) {
  CloseVideoHandle(r->handle);
  FreeObjectDataItems(L, r->header.data_items);
  r->~VideoRecord();
  OSFree(r);
}

// After this call r is gone. Stopping comes first, with the layer link cleared, while the record
// is still complete and on the list.
void UnlinkAndFree(VMState* L, VideoRecord* r) {
  if (IsActive(r)) StopVideoCore(L, r, true, true);
  {
    std::lock_guard hold(g_list_lock);
    // Walks the address of each link rather than the records, so removing the first video needs no
    // special case.
    for (ObjectHeader** link = &g_videos; *link != nullptr; link = &(*link)->next) {
      if (*link == &r->header) {
        *link = r->header.next;
        break;
      }
    }
  }
  FreeVideoRecord(L, r);
}

// A locked video is refused. When HandObjectToLayers takes the video over, the record stays on the
// list, and FreePendingVideos frees it later.
int32_t CloseVideoByID(VMState* L, const ObjectID& id) {
  VideoRecord* r = nullptr;
  if (int32_t e = GetVideo(id, &r, VIDEOLOOKUP_WRITE)) return e;
  if (HandObjectToLayers(OBJ_VIDEO, id, r, r->pendingFree)) return 0;
  UnlinkAndFree(L, r);
  return 0;
}

// Frees closed videos and the copies made by OpenLayerCopy once no layer uses them. It is handed
// to the layer code as purgePending.
void FreePendingVideos(VMState* L) {
  for (ObjectHeader* h = g_videos; h != nullptr;) {
    VideoRecord* r = RecordOf(h);
    // The next link is read before UnlinkAndFree can release the record it is stored in.
    h = h->next;
    if (r->pendingFree && !IsObjectUsedByLayer(OBJ_VIDEO, r->header.Identifier(), nullptr, nullptr, nullptr)) {
      UnlinkAndFree(L, r);
    }
  }
}

// Opens the file and appends a new record for it. On an error `out` is left untouched and no
// record is linked, so callers have nothing to clean up.
int32_t OpenVideoRecord(VMState* L, const NewObjectID& id, const char* file, const char* loader,
                        const char* adapter, bool pending_free, VideoRecord** out) {
  // An earlier video of this number is closed before the file is even tried, so a failed open does
  // not bring it back. A number not in use gives a lookup error, which is dropped.
  if (!id.automatic) CloseVideoByID(L, ObjectID{id.number, nullptr});
  PrintWarning(GetMessageText(MSG_LOADING_VIDEO), file, true);
  VideoOpenResult opened{};
  if (int32_t e = OpenVideoFile(file, loader, adapter, &opened)) {
    PrintFailed();
    return e;
  }
  auto* r = static_cast<VideoRecord*>(OSAlloc(sizeof(VideoRecord), 1));
  // The handle has no owner yet, so it has to be closed here when there is no record to take it.
  if (r == nullptr) {
    CloseVideoHandle(opened.handle);
    return ERR_MEM;
  }
  // Constructs the record in place, since its atomic state needs a constructor. Fields not set
  // below keep their initial values.
  new (r) VideoRecord{};
  r->header.type = OBJ_VIDEO;
  r->header.id_number = id.automatic ? 0 : id.number;
  // An automatic video is identified by its own address, the value VidOpenVideo hands to the
  // script. The record can therefore never be moved.
  r->header.id_pointer = id.automatic ? r : nullptr;
  r->handle = opened.handle;
  // Three sizes start out equal: the native one of the file, the one the script asks for, and the
  // current one after display scaling. Percent sizes and layers refer back to the native one.
  r->nativeWidth = r->width = r->currentWidth = opened.width;
  r->nativeHeight = r->height = r->currentHeight = opened.height;
  r->durationMs = opened.durationMs;
  // Full volume; the range is 0 to 64.
  r->volume = 64;
  r->seekable = opened.seekable;
  // File, adapter and loader names are kept so that OpenLayerCopy can open the same file in the
  // same way.
  std::snprintf(r->fileName, sizeof r->fileName, "%s", file);
  std::snprintf(r->adapterName, sizeof r->adapterName, "%s", adapter != nullptr ? adapter : "");
  std::snprintf(r->loader, sizeof r->loader, "%s", loader != nullptr ? loader : "");
  r->pendingFree = pending_free ? 1 : 0;
  r->driver = opened.driver;
  // Gives the engine access to the state in the record, so the record has to outlive the handle;
  // FreeVideoRecord closes in that order.
  opened.handle->object->recordState = &r->state;
  {
    std::lock_guard hold(g_list_lock);
    // Linked in last, when every field is set, so a walk of the list never meets a half-filled
    // record.
    ObjectHeader** link = &g_videos;
    while (*link != nullptr) link = &(*link)->next;
    *link = &r->header;
  }
  PrintDone();
  *out = r;
  return 0;
}

// A video of the same file for a layer while the script's own plays or is
// shown elsewhere; freed once no layer shows it.
int32_t OpenLayerCopy(VMState* L, VideoRecord** r) {
  // On success `*r` is either the same record or a fresh stopped copy. Callers compare it with the
  // old pointer, because a copy has its own state lock to take.
  const VideoRecord* original = *r;
  // An ended video needs no test here: both callers have already stopped it through
  // HoldStoppingEnded.
  const bool in_use = original->state.load() == VIDEO_PLAYING || original->state.load() == VIDEO_PAUSED ||
                      IsObjectUsedByLayer(OBJ_VIDEO, original->header.Identifier(), nullptr, nullptr, nullptr);
  if (!in_use) return 0;
  NewObjectID automatic{};
  automatic.automatic = true;
  const std::string file = original->fileName, loader = original->loader, adapter = original->adapterName;
  // The record stores a missing adapter as an empty string, so it is turned back into null. The
  // copy is marked pendingFree from birth: the script cannot find it, and if a later step fails
  // before a layer uses it, FreePendingVideos removes it.
  return OpenVideoRecord(L, automatic, file.c_str(), loader.c_str(), adapter.empty() ? nullptr : adapter.c_str(),
                         true, r);
}

// Layer flags of a video layer: not drawn by the insertion itself.
constexpr int32_t kLayerNoRepaint = 4;

// Places `bitmap` (the layer's own from then on, deleted on failure) at x, y
// as a new layer showing the video, with the draw tags at `tag_index`, at
// the list position (0: on top) with the layer flags, and shows it unless
// the flags leave that to the caller.
int32_t InsertVideoLayer(VMState* L, Display* d, const VideoRecord* r, int32_t tag_index, int32_t x, int32_t y,
                         BitmapHandle* bitmap, int32_t position, int32_t flags, void** layer) {
  const LayerEngine& engine = GetLayerEngine();
  DrawTagsTransform tags;
  DrawTagsStyle style;
  // The tags are parsed before the layer engine has seen the bitmap, so on a parse error it still
  // has to be deleted here.
  if (int32_t e = ParseDrawTags(L, tag_index, bitmap->width, bitmap->height, bitmap->width, bitmap->height, 0, &tags,
                                &style, DRAWTAGS_INIT)) {
    DeleteBitmap(bitmap);
    return e;
  }
  x = ResolveXPosition(x, bitmap->width, 0, tags.anchor_x);
  y = ResolveYPosition(y, bitmap->height, 0, tags.anchor_y);
  // A position from the caller wins over one in the draw tags; 0 leaves the tags' choice in place.
  if (position > 0) style.insert_position = position;
  const ObjectID id = r->header.Identifier();
  // From this call on the bitmap is in the layer engine's hands, also when it reports an error, so
  // it is not deleted below.
  if (int32_t e2 = engine.insertImageLayer(L, OBJ_VIDEO, &id, 0, 0, x, y, bitmap->width, bitmap->height, &tags,
                                           &style, bitmap, nullptr, nullptr, flags, layer)) {
    return e2;
  }
  if (flags & kLayerNoRepaint) return 0;
  return engine.setVideoLayerFrame(L, d, *layer, nullptr);
}

// Arguments x_arg, x_arg + 1: the position (or none). `layer` non-null:
// the video plays again into this layer; `as_layer`: into a new layer made
// from the draw tags at `tag_index`.
int32_t PlayVideoCore(VMState* L, VideoRecord* r, int32_t x_arg, bool as_layer, int32_t tag_index, void* layer) {
  // Serves three cases: drawing straight into the display, playing into an existing layer, and
  // making a new layer first. All checks of the display come before the video is touched.
  Display* d = nullptr;
  if (int32_t e = RequireCurrentDisplay(&d)) return e;
  const auto& services = GetDisplayServices();
  // Without layers a video can only be drawn straight into the display, which a transparent
  // background picture rules out.
  if (!d->layers_on) {
    if (d->bgpic != nullptr && services.bgpic_is_transparent != nullptr && services.bgpic_is_transparent(d->bgpic)) {
      return ERR_VIDEOTRANS;
    }
    if (as_layer || layer != nullptr) return ERR_NOLAYERS;
  }
  if (services.recording_active != nullptr && services.recording_active()) return ERR_WRONGCMDRECVIDEO;
  // Held until the threads run: a video that ends meanwhile is not started
  // again beside its own threads.
  std::unique_lock state = HoldStoppingEnded(L, r);
  int32_t x = 0, y = 0;
  // x_arg 0: no position arguments (a layer's media command).
  const bool has_x = x_arg > 0 && VMGetType(L, x_arg) != VT_NONE && VMGetType(L, x_arg) != VT_NIL;
  const bool has_y = x_arg > 0 && VMGetType(L, x_arg + 1) != VT_NONE && VMGetType(L, x_arg + 1) != VT_NIL;
  if (has_x) x = CheckArgInteger(L, x_arg);
  if (has_y) y = CheckArgInteger(L, x_arg + 1);
  VideoStart start{};
  if (as_layer && layer == nullptr) {
    const VideoRecord* original = r;
    // May replace r by a copy, so everything below works on r and not on the caller's video. The
    // original then goes on playing undisturbed.
    if (int32_t e = OpenLayerCopy(L, &r)) return e;
    // The copy's lock is taken first, then the assignment releases the original's.
    if (r != original) state = HoldVideoState(r->handle);
    // Black until the first frame arrives.
    BitmapHandle* black = nullptr;
    {
      // One opaque black word for each pixel, so 320 x 240 needs 76,800 words. The width is
      // widened before multiplying, so large sizes do not overflow 32 bits.
      const std::vector<uint32_t> pixels(static_cast<size_t>(r->nativeWidth) * r->nativeHeight, 0xFF000000u);
      if (int32_t e = BitmapFromARGB(pixels.data(), -1, r->nativeWidth, r->nativeHeight, r->nativeWidth, false, 0,
                                     nullptr, &black, nullptr, nullptr)) {
        return e;
      }
    }
    // Fills in `layer`, so from here on a new layer is treated just like one handed in by the
    // caller.
    if (int32_t e = InsertVideoLayer(L, d, r, tag_index, x, y, black, 0, 0, &layer)) return e;
  } else {
    // An ended video does not get here as such, because HoldStoppingEnded has made it a stopped
    // one. A paused video has to be resumed or stopped instead of played.
    if (r->state.load() == VIDEO_PLAYING) return ERR_VIDPLAYING;
    if (r->state.load() == VIDEO_PAUSED) return ERR_VIDPAUSED;
  }
  if (layer != nullptr) {
    // A layer shows the video at its own size; the layer places it.
    r->x = r->y = r->currentX = r->currentY = 0;
    // Display scaling is not applied for a layer, so the current size is the native one, whatever
    // VidSetVideoSize stored before.
    r->width = r->currentWidth = r->nativeWidth;
    r->height = r->currentHeight = r->nativeHeight;
  } else {
    // A video is shown either by layers or directly, not both at once. Without position arguments
    // the stored place from an earlier play or VidSetVideoPosition is used.
    if (IsObjectUsedByLayer(OBJ_VIDEO, r->header.Identifier(), nullptr, nullptr, nullptr)) return ERR_DBVIDEOLAYER;
    if (has_x) r->x = ResolveXPosition(x, r->width, d->width, 0);
    if (has_y) r->y = ResolveYPosition(y, r->height, d->height, 0);
    ApplyDisplayScaling(r, d);
  }
  r->display = d;
  // The record is complete and says playing before the threads start, so they do not begin on a
  // video marked as stopped. A failed start takes state, layer mark and display back.
  r->state.store(VIDEO_PLAYING);
  r->asLayer = layer != nullptr ? 1 : 0;
  start.scriptId = r->header.Identifier();
  start.display = d;
  // The engine gets the scaled place and size, not the script's numbers.
  start.x = r->currentX;
  start.y = r->currentY;
  start.width = r->currentWidth;
  start.height = r->currentHeight;
  start.volume = r->volume;
  start.smooth = r->smoothScale;
  start.layer = layer;
  // A missing sound output is no error: the video then plays silently. Audio is started only when
  // sound is not switched off.
  start.withSound = !SoundIsOff() && LazyStartAudio(L);
  if (int32_t e = StartVideoThreads(r->handle, start)) {
    r->state.store(VIDEO_STOPPED);
    r->asLayer = 0;
    r->display = nullptr;
    return e;
  }
  return 0;
}

// An end that came first wins over a pause or a resume: the video is
// ended, neither playing nor paused.
int32_t PauseVideoCore(VideoRecord* r) {
  const auto state = HoldVideoState(r->handle);
  if (r->state.load() != VIDEO_PLAYING) return ERR_VIDNOTPLAYING;
  PauseVideoEngine(r->handle);
  // The state has to be stored before the redraw, because RedrawPausedVideo ignores a video that
  // is still marked as playing.
  r->state.store(VIDEO_PAUSED);
  RedrawPausedVideo(r);
  return 0;
}

// Works only from the paused state; a video that ended in the meantime gives ERR_VIDNOTPAUSED and
// needs a new play.
int32_t ResumeVideoCore(VideoRecord* r) {
  const auto state = HoldVideoState(r->handle);
  if (r->state.load() != VIDEO_PAUSED) return ERR_VIDNOTPAUSED;
  ResumeVideoEngine(r->handle);
  r->state.store(VIDEO_PLAYING);
  return 0;
}

// The picture at `ms` of a video that does not play, as a bitmap of its
// own size: 0 or the error of the grab or the bitmap.
int32_t PictureBitmapAt(VideoRecord* r, int32_t ms, BitmapHandle** bitmap) {
  // Grabs by time with at most 15 pictures decoded after the seek, fewer when one stamped past
  // `ms` comes earlier, and just one picture at 0 ms. The start is kept, so showing a still
  // picture does not make the next playback start over.
  GrabbedFrame grabbed{};
  if (int32_t e = GrabVideoFrame(r->handle, ms, 1, 15, true, &grabbed)) return e;
  return BitmapFromARGB(grabbed.pixels, -1, grabbed.width, grabbed.height, grabbed.rowLength, false, 0, nullptr,
                        bitmap, nullptr, nullptr);
}

int32_t SeekVideoCore(VMState* L, VideoRecord* r, int32_t ms) {
  if (!r->seekable) return ERR_SEEKFORMAT;
  // The unsigned comparison also catches negative times: -1 becomes 4294967295. With a duration of
  // 10000 the accepted range is 0 to 9999; a duration below 1 is refused first, as the subtraction
  // would otherwise wrap.
  if (r->durationMs < 1 || static_cast<uint32_t>(ms) > static_cast<uint32_t>(r->durationMs - 1)) return ERR_SEEKRANGE;
  std::unique_lock state = HoldVideoState(r->handle);
  // A stopped video a layer shows gets the new picture on that layer's display.
  const bool layer_only = !IsActive(r) && r->asLayer;
  // Stays null for a playing or direct video, and also when the layer is not on a display being
  // shown; the two cases are told apart below.
  Display* layer_display = layer_only ? FindVideoLayerDisplay(r->header.Identifier()) : nullptr;
  if (int32_t e = SeekVideoEngine(r->handle, ms, layer_display)) return e;
  if (!layer_only || layer_display != nullptr) return 0;
  // The layer's picture is not on a display shown: the layer takes the new
  // picture now and shows it with its picture.
  void* layer = nullptr;
  // The mark can outlast the lookup of a layer; with no layer to update, the engine's seek was all
  // there is to do.
  if (!IsObjectUsedByLayer(OBJ_VIDEO, r->header.Identifier(), nullptr, nullptr, &layer)) return 0;
  BitmapHandle* bitmap = nullptr;
  // The grab uses the video's decoder, so it runs while the state is still held and no playback
  // can begin beside it.
  if (int32_t e = PictureBitmapAt(r, ms, &bitmap)) return e;
  // Decoding is finished, so the state is released before the layer engine goes to work on the
  // layer.
  state.unlock();
  return GetLayerEngine().setVideoLayerFrame(L, nullptr, layer, bitmap);
}

void SetVideoVolumeCore(VideoRecord* r, int32_t volume) {
  // Values outside the range are clamped, so 80 becomes 64 and -5 becomes 0. The volume is stored
  // for a stopped video too, and PlayVideoCore passes it on at the next start.
  r->volume = std::clamp(volume, 0, 64);
  if (IsActive(r)) SetVideoEngineVolume(r->handle, r->volume);
}

// Hands the playing video its place and size on the display by the scaling
// rule, smoothed as the display scales with `display_smooth`; ERR_MEM when
// pictures of that size cannot be held, the video and its record then as
// they were.
int32_t PlaceOnDisplay(VideoRecord* r, Display* d, bool display_smooth) {
  // The road of a new size depends on whether the video plays.
  const auto state = HoldVideoState(r->handle);
  // Everything ApplyDisplayScaling may change is saved, so that a refused size can be undone
  // completely.
  const int32_t x = r->currentX, y = r->currentY, width = r->currentWidth, height = r->currentHeight;
  const int32_t smooth = r->smoothScale;
  ApplyDisplayScaling(r, d);
  // The record takes the new values first and the engine gets them from there. Smoothing comes
  // from the display when its scale changed, and from the record when the script changed the
  // video.
  const int32_t e = SetVideoGeometry(r->handle, d, r->currentX, r->currentY, r->currentWidth, r->currentHeight,
                                     display_smooth ? d->smooth_scale : r->smoothScale);
  if (e != 0) {
    r->currentX = x;
    r->currentY = y;
    r->currentWidth = width;
    r->currentHeight = height;
    r->smoothScale = smooth;
  }
  return e;
}

// Position and size changed while the video shows: 0 or ERR_MEM.
int32_t ApplyGeometry(VMState* L, VideoRecord* r) {
  // For a stopped video the stored numbers are enough: PlayVideoCore applies them at the next
  // start.
  if (!IsActive(r) || r->display == nullptr) return 0;
  if (int32_t e = PlaceOnDisplay(r, r->display, false)) return e;
  // Refreshed only after the engine has the new place, so the repaint already works with it.
  RefreshVideoDisplay(L, r->display, 2);
  return 0;
}

// --- commands ------------------------------------------------------------------

int32_t VidOpenVideo(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const std::string file = GetFileNameArg(L, 2, false, nullptr);
  LoaderOptions o = ReadLoaderOptions(L, 3);
  // The loader in the options table wins over the one set by ForceVideoDriver.
  const char* loader = o.Loader() != nullptr ? o.Loader() : g_forced_loader;
  VideoRecord* r = nullptr;
  if (int32_t e = OpenVideoRecord(L, id, file.c_str(), loader, o.Adapter(), false, &r)) return e;
  // A numbered video returns no value, since the script already knows its number. An automatic one
  // returns its address as the identifier.
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, r);
  return 1;
}

int32_t VidCloseVideo(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return CloseVideoByID(L, id);
}

int32_t VidPlayVideo(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  if (int32_t e = OutputSelectionRefusal(CurrentDisplay)) return e;
  int32_t use_layer = 0;
  // The table at argument 4 is read twice: here for `uselayer`, and in InsertVideoLayer for the
  // draw tags of the new layer.
  if (VMGetType(L, 4) == VT_TABLE) GetTableIntField(L, 4, "uselayer", &use_layer, nullptr);
  if (use_layer != 0 && !PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
  return PlayVideoCore(L, r, 2, use_layer != 0, 4, nullptr);
}

// Stopping a video that has ended by itself succeeds, since it still counts as active. A second
// stop gives ERR_VIDSTOPPED.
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
  return PauseVideoCore(r);
}

int32_t VidResumeVideo(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  return ResumeVideoCore(r);
}

int32_t VidSeekVideo(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  return SeekVideoCore(L, r, CheckArgInteger(L, 2));
}

int32_t VidIsVideo(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const std::string file = GetFileNameArg(L, 1, false, nullptr);
  LoaderOptions o = ReadLoaderOptions(L, 2);
  // Only a loader from the options table is used here; the one set by ForceVideoDriver applies to
  // OpenVideo alone.
  VMPushNumber(L, CanOpenVideo(file.c_str(), o.Loader() != nullptr ? o.Loader() : "", o.Adapter()) ? 1 : 0);
  return 1;
}

int32_t VidSetVideoSize(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  // A layer places and sizes its video itself, so the video's own geometry is closed to the
  // script.
  if (r->asLayer) return ERR_VIDLAYERFUNC;
  // Percentages refer to the file's size, not the current one: 50 percent of a 640 pixel wide
  // video is 320, however often it is asked for.
  int32_t width = IntegerOrPercentArg(L, 2, r->nativeWidth);
  int32_t height = IntegerOrPercentArg(L, 3, r->nativeHeight);
  const int32_t smooth = OptionalIntegerArg(L, 4, 0) != 0 ? 1 : 0;
  if (width == KEEPASPRAT || height == KEEPASPRAT) {
    if (int32_t e = KeepAspectSize(r->nativeWidth, r->nativeHeight, &width, &height)) return e;
  }
  if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
  // Leaves early when nothing changes, which saves new pictures in the engine and a repaint.
  if (width == r->width && height == r->height && smooth == r->smoothScale) return 0;
  const int32_t old_width = r->width, old_height = r->height, old_smooth = r->smoothScale;
  // ApplyGeometry reads the size from the record, so the new values must be stored first and put
  // back if the engine has no memory for them.
  r->width = width;
  r->height = height;
  r->smoothScale = smooth;
  const int32_t e = ApplyGeometry(L, r);
  if (e != 0) {
    r->width = old_width;
    r->height = old_height;
    r->smoothScale = old_smooth;
  }
  return e;
}

int32_t VidSetVideoPosition(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  if (r->asLayer) return ERR_VIDLAYERFUNC;
  // The place is stored even when the video is stopped, and a later play without position
  // arguments uses it.
  r->x = ResolveXPosition(CheckArgInteger(L, 2), r->width, 0, 0);
  r->y = ResolveYPosition(CheckArgInteger(L, 3), r->height, 0, 0);
  // A move keeps the size: nothing to allocate, nothing that can fail.
  return ApplyGeometry(L, r);
}

int32_t VidSetVideoVolume(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  VideoRecord* r = nullptr;
  if (int32_t e = VideoArg(L, 1, &r)) return e;
  // Percentages are taken of 64, so 50 percent gives 32.
  SetVideoVolumeCore(r, IntegerOrPercentArg(L, 2, 64));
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
  // The grab moves the decoder that playback reads from, so the video must be fully stopped;
  // paused and ended ones are refused too.
  if (r->state.load() != VIDEO_STOPPED) return ERR_FGRABVIDSTATE;
  if (r->asLayer) return ERR_WRONGUSAGE;
  int32_t index = position;
  if (mode == 0) {
    if (position < 1) return ERR_VIDEOFRAME;
    // The script counts frames from 1, the grab from 0, so frame 1 is index 0.
    index = position - 1;
  } else if (mode == 1) {
    if (!r->seekable) return ERR_SEEKFORMAT;
    if (position < 0 || position >= r->durationMs) return ERR_SEEKRANGE;
  } else {
    return ERR_WRONGUSAGE;
  }
  if (!brush_arg.automatic) {
    // The old brush of this number goes only after all arguments are checked. A grab that fails
    // after this point leaves the number without a brush.
    if (int32_t e = FreeBrushByID(L, ObjectID{brush_arg.number, nullptr}, false)) return e;
  }
  GrabbedFrame grabbed{};
  // The start is not kept here, so the next playback begins at the beginning instead of where the
  // grab left the decoder.
  if (int32_t e = GrabVideoFrame(r->handle, index, mode, frames, false, &grabbed)) return e;
  BitmapHandle* bitmap = nullptr;
  if (int32_t e = BitmapFromARGB(grabbed.pixels, -1, grabbed.width, grabbed.height, grabbed.rowLength, false, 0,
                                 nullptr, &bitmap, nullptr, nullptr)) {
    return e;
  }
  // The pointer value 1 only marks the id as automatic. AddBrush gets the address of the id, and
  // the pointer found in it afterwards is what the script receives.
  ObjectID id = brush_arg.automatic ? ObjectID{0, reinterpret_cast<void*>(1)} : ObjectID{brush_arg.number, nullptr};
  if (int32_t e = AddBrush(&id, IMAGETYPE_RASTER, grabbed.width, grabbed.height, grabbed.width, 0, nullptr, bitmap,
                           kNoTransparency, nullptr, nullptr, nullptr, nullptr)) {
    // The brush owns the bitmap only once AddBrush has succeeded.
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
  // Paused and ended videos both answer 0.
  VMPushNumber(L, r->state.load() == VIDEO_PLAYING ? 1 : 0);
  return 1;
}

int32_t VidForceVideoDriver(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t driver = CheckArgInteger(L, 1);
  // Numbers other than 0 and 1 leave the present choice alone. Both strings fit the 32-byte
  // buffer; the longer one has 14 characters and a terminator.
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
  // Indexed by the format number, so the order must follow the image formats. The check below
  // limits the number to 0 to 4 before the table is read.
  static const char* const kExtensions[] = {"bmp", "png", "jpg", "gif", "iff"};
  if (r->state.load() != VIDEO_STOPPED || format < 0 || format > 4) return ERR_WRONGUSAGE;
  return DumpVideoEngine(L, r->handle, d, x, y, has_prefix ? prefix.c_str() : nullptr, format, kExtensions[format]);
}

// The picture at `ms` as a new layer at the list position (0: on top) with
// the layer flags.
int32_t DisplayVideoFrameCore(VMState* L, const ObjectID& id, int32_t x, int32_t y, int32_t ms, int32_t position,
                              int32_t tag_index, int32_t flags) {
  if (int32_t e = OutputSelectionRefusal(CurrentDisplay)) return e;
  Display* d = nullptr;
  if (int32_t e = RequireCurrentDisplay(&d)) return e;
  if (!d->layers_on) return ERR_NOLAYERS;
  VideoRecord* r = nullptr;
  if (int32_t e = GetVideo(id, &r)) return e;
  // The picture at 0 ms is offered for every video, so the seek tests apply to later times only.
  // As in SeekVideoCore, the unsigned comparison refuses negative times as well.
  if (ms != 0) {
    if (!r->seekable) return ERR_SEEKFORMAT;
    if (static_cast<uint32_t>(ms) > static_cast<uint32_t>(r->durationMs - 1)) return ERR_SEEKRANGE;
  }
  std::unique_lock state = HoldStoppingEnded(L, r);
  const VideoRecord* original = r;
  if (int32_t e = OpenLayerCopy(L, &r)) return e;
  // When a copy was opened, its state is held from here on instead of the original's.
  if (r != original) state = HoldVideoState(r->handle);
  r->state.store(VIDEO_STOPPED);
  // Marked before the layer exists; from then on the size and position commands refuse the video.
  r->asLayer = 1;
  BitmapHandle* bitmap = nullptr;
  int32_t e = PictureBitmapAt(r, ms, &bitmap);
  void* layer = nullptr;
  // The bitmap passes to InsertVideoLayer, which sees to it on errors too, so nothing is deleted
  // here.
  if (e == 0) e = InsertVideoLayer(L, d, r, tag_index, x, y, bitmap, position, flags, &layer);
  if (layer != nullptr) SetVideoLayer(r->handle, layer);
  // A frame that no layer shows leaves the video what it was.
  if (e != 0 && !IsObjectUsedByLayer(OBJ_VIDEO, r->header.Identifier(), nullptr, nullptr, nullptr)) r->asLayer = 0;
  return e;
}

int32_t VidDisplayVideoFrame(VMState* L) {
  CheckArgs(L, 4, 5, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const int32_t x = CheckArgInteger(L, 2);
  const int32_t y = CheckArgInteger(L, 3);
  const int32_t ms = CheckArgInteger(L, 4);
  // Position 0 puts the layer on top; the draw tags are in argument 5.
  return DisplayVideoFrameCore(L, id, x, y, ms, 0, 5, 0);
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
  // Active videos count unless they are layer videos and the caller skips those. With
  // include_layers a layer video of this display counts in any state, so that flag wins over
  // skip_layer_videos.
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    const VideoRecord* r = RecordOf(h);
    if (r->display != d) continue;
    if (IsActive(r) && !(skip_layer_videos && r->asLayer)) return true;
    if (include_layers && r->asLayer) return true;
  }
  return false;
}

int32_t VideoRectangles(const Display* d, VideoRect* out, int32_t capacity) {
  // Writes at most `capacity` visible parts and returns how many. A 320 x 240 video at x -20 on a
  // 640 x 480 display gives x 0 and width 300; one wholly outside is left out.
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

// A 1-bit mask, at the size of `source`, of the areas the videos that draw
// into the display itself cover: plugins hooked into the display spare them.
BitmapHandle* MakeVideoAreaMask(const BitmapHandle* source, const Display* d) {
  BitmapHandle* mask = nullptr;
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    const VideoRecord* r = RecordOf(h);
    if (r->display != d || !IsActive(r) || r->asLayer) continue;
    // The mask is made for the first video that counts, so a null result usually means there is
    // nothing to spare. It is null as well when the mask cannot be created.
    if (mask == nullptr) {
      mask = CreateMask(source, source->width, source->height, true, nullptr, 0);
      if (mask == nullptr) return nullptr;
    }
    // Uses the place and size the engine draws with, not the numbers in the record.
    const VideoObject* v = r->handle->object;
    const ClippedVideoRect c = ClipVideoRect(v->x, v->y, v->outputWidth, v->outputHeight, source->width,
                                             source->height);
    if (c.width > 0 && c.height > 0) FillMaskRect(mask, c.x, c.y, c.width, c.height, MASKVISIBLE);
  }
  return mask;
}

// After a repaint of the display: the videos that draw into it themselves
// and hold still show their last picture again.
void RedrawDisplayVideos(Display* d) {
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    // Playing and stopped videos are passed in as well; RedrawPausedVideo sorts them out by their
    // state.
    if (r->display == d && !r->asLayer) RedrawPausedVideo(r);
  }
}

void RepositionDisplayVideos(VMState* L, Display* d, uint32_t flags) {
  // Collects the moves, so that one refresh serves all videos of the display and none is made when
  // nothing moved.
  bool moved = false;
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    if (r->display != d || !IsActive(r) || r->asLayer) continue;
    // A scale whose pictures cannot be held leaves the video at its size.
    if (PlaceOnDisplay(r, d, true) == 0) moved = true;
  }
  if (moved) RefreshVideoDisplay(L, d, flags | 4);
}

// --- attributes ----------------------------------------------------------------

int32_t VideoRecordAttribute(VMState* L, VideoRecord* r, int32_t attribute) {
  // Width and height are the file's own, the scale attributes the size the script set. A 640 pixel
  // wide video set to 320 answers 640 and 320; scaling by the display appears in neither.
  switch (attribute) {
    case ATTRWIDTH: return PushOne(L, r->nativeWidth);
    case ATTRHEIGHT: return PushOne(L, r->nativeHeight);
    case ATTRNUMFRAMES: return PushOne(L, GetVideoFrameCount(r->handle));
    case ATTRDURATION: return PushOne(L, r->durationMs);
    case ATTRPOSITION: return PushOne(L, GetVideoPosition(r->handle));
    case ATTRFORMAT: return PushText(L, GetVideoFormatName(r->handle));
    case ATTRSCALEMODE: return PushOne(L, r->smoothScale);
    case ATTRSCALEWIDTH: return PushOne(L, r->width);
    case ATTRSCALEHEIGHT: return PushOne(L, r->height);
    case ATTRCANSEEK: return PushBool(L, r->seekable != 0);
    // Every video is decoded and drawn by the player itself.
    case ATTRDRIVER: return PushOne(L, 1);
    case ATTRPLAYING: return PushBool(L, r->state.load() == VIDEO_PLAYING);
    case ATTRPAUSED: return PushBool(L, r->state.load() == VIDEO_PAUSED);
    case ATTRLOADER: return PushText(L, GetImageLoaderName(r->driver));
    default: return ERR_UNKNOWNATTR;
  }
}

int32_t VideoAttribute(VMState* L, int32_t attribute) {
  ObjectID id;
  GetObjectIDArg(&id, L, kAttributeIDArg);
  VideoRecord* r = nullptr;
  // A closed video that a layer still shows keeps answering, because closed ones are included in
  // the lookup.
  if (int32_t e = GetVideo(id, &r, VIDEOLOOKUP_PENDING)) return e;
  return VideoRecordAttribute(L, r, attribute);
}

// Videos freed while a layer shows them, and the layers' own copies, are
// gone for the script.
int32_t CountScriptVideos() {
  // The predicate names the records to leave out of the count.
  return CountScriptObjects<VideoRecord>(g_videos, [](const VideoRecord& r) { return r.pendingFree != 0; });
}

// --- what the layers ask of their videos ----------------------------------------

// A layer's video: also one the script closed while layers show it.
VideoRecord* LayerVideo(const ObjectID& id) {
  VideoRecord* r = nullptr;
  return GetVideo(id, &r, VIDEOLOOKUP_PENDING) == 0 ? r : nullptr;
}

// Layers use the same Core functions as the script commands, so both follow the same state rules
// and get the same errors. Closed videos are included, since their layers live on.
int32_t LayerOperation(VMState* L, void* layer, const ObjectID& id, int32_t operation, int32_t argument) {
  VideoRecord* r = nullptr;
  if (int32_t e = GetVideo(id, &r, VIDEOLOOKUP_PENDING)) return e;
  switch (operation) {
    // Position argument 0 keeps PlayVideoCore from reading script arguments that belong to the
    // layer's own command.
    case VIDEOLAYER_PLAY: return PlayVideoCore(L, r, 0, false, 0, layer);
    case VIDEOLAYER_STOP: return StopVideoCore(L, r, true);
    case VIDEOLAYER_PAUSE: return PauseVideoCore(r);
    case VIDEOLAYER_RESUME: return ResumeVideoCore(r);
    case VIDEOLAYER_SEEK: return SeekVideoCore(L, r, argument);
    case VIDEOLAYER_VOLUME: SetVideoVolumeCore(r, argument); return 0;
    default: return ERR_WRONGUSAGE;
  }
}

void LastLayerGone(VMState* L, const ObjectID& id) {
  // The layer link is cleared even when the video was already stopped. The error StopVideoCore
  // returns in that case has no meaning here and is dropped.
  if (VideoRecord* r = LayerVideo(id)) StopVideoCore(L, r, false, true);
}

int32_t LayerVideoAttribute(VMState* L, const ObjectID& id, int32_t attribute) {
  VideoRecord* r = nullptr;
  if (int32_t e = GetVideo(id, &r, VIDEOLOOKUP_PENDING)) return e;
  return VideoRecordAttribute(L, r, attribute);
}

int32_t InsertFrameLayer(VMState* L, const ObjectID& id, int32_t x, int32_t y, int32_t position, int32_t flags) {
  // Shows the picture at 0 ms, with tag index 0 because there is no argument with draw tags.
  return DisplayVideoFrameCore(L, id, x, y, 0, position, 0, flags);
}

int32_t LayerVideoFrameSize(const ObjectID& id, int32_t* width, int32_t* height) {
  VideoRecord* r = nullptr;
  if (int32_t e = GetVideo(id, &r, VIDEOLOOKUP_PENDING)) return e;
  *width = r->nativeWidth;
  *height = r->nativeHeight;
  return 0;
}

bool LayerVideoPlaying(const ObjectID& id) {
  const VideoRecord* r = LayerVideo(id);
  return r != nullptr && r->state.load() == VIDEO_PLAYING;
}

// A drawn frame goes back to its video while the video is open.
void ReleaseVideoFrame(void* video, BitmapHandle* frame) {
  // `video` is only compared as an address until it is found on the list, since the video may have
  // been closed while its frame was waiting. Either way the frame is taken over here: recycled or
  // deleted.
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoObject* v = RecordOf(h)->handle->object;
    if (v == video) {
      RecycleVideoFrame(v, frame);
      return;
    }
  }
  DeleteBitmap(frame);
}

// A frame the playback queued for the layer that shows its video. The
// layer is looked up anew: layers are replaced when their style changes.
int32_t ApplyVideoFrameToLayer(VMState* L, Display* d, int32_t* layer_word, BitmapHandle* frame) {
  // The address of the video's layerWord tells which video the frame belongs to. If the video or
  // its layer is gone, or no layer engine function is set, the frame is deleted and no error is
  // reported.
  const auto set_frame = GetLayerEngine().setVideoLayerFrame;
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    VideoObject* v = r->handle->object;
    if (&v->layerWord != layer_word) continue;
    void* layer = nullptr;
    if (set_frame == nullptr || !IsObjectUsedByLayer(OBJ_VIDEO, r->header.Identifier(), nullptr, nullptr, &layer)) {
      break;
    }
    // Keeps the engine's layer pointer up to date before the frame is handed on; the frame then
    // belongs to the layer engine.
    v->layer = layer;
    return set_frame(L, d, layer, frame);
  }
  DeleteBitmap(frame);
  return 0;
}

}  // namespace

void RedrawPausedVideo(VideoRecord* r) {
  if (r->display == nullptr) return;
  VideoObject* v = r->handle->object;
  // Only a video holding still needs this; a playing one brings its next picture itself, and a
  // stopped one shows nothing.
  const int32_t s = r->state.load();
  if (s != VIDEO_PAUSED && s != VIDEO_ENDED) return;
  // Passes the picture shown last, not as a frame from the refresh thread, so on the main thread
  // it is drawn at once.
  QueueVideoFrame(r->display, &v->pictures[v->lastShownIndex.load()], v, false);
}

// Returns the first match in opening order and leaves `out` untouched on failure. Closed videos
// are passed over without VIDEOLOOKUP_PENDING, and a locked one is refused only with
// VIDEOLOOKUP_WRITE.
int32_t GetVideo(const ObjectID& id, VideoRecord** out, uint32_t flags) {
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    if (!h->HasIdentifier(id) || (RecordOf(h)->pendingFree && !(flags & VIDEOLOOKUP_PENDING))) continue;
    if ((flags & VIDEOLOOKUP_WRITE) && RecordOf(h)->locked) return ERR_LOCKEDOBJ;
    *out = RecordOf(h);
    return 0;
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  // The number is kept for the error message; an automatic id has none and gets its own error.
  SetErrorNumber(id.number);
  return ERR_FINDVIDEO;
}

int32_t StopVideoCore(VMState* L, VideoRecord* r, bool redraw, bool clear_layer) {
  std::unique_lock state = HoldVideoState(r->handle);
  if (clear_layer) {
    // A video that is not active will not reach StopVideoEngine below, so its layer link is cut
    // here, before the early return.
    if (!IsActive(r)) SetVideoLayer(r->handle, nullptr);
    r->asLayer = 0;
  }
  if (!IsActive(r)) return ERR_VIDSTOPPED;
  // The second argument is false only while a layer goes on showing the stopped video.
  StopVideoEngine(r->handle, clear_layer || r->asLayer == 0);
  r->state.store(VIDEO_STOPPED);
  // Taken out before the record forgets its display, because the refresh below still needs it.
  Display* d = r->display;
  r->display = nullptr;
  // Gives up this function's hold before the repaint. A caller that came through HoldStoppingEnded
  // still has its own.
  state.unlock();
  if (redraw) RefreshVideoDisplay(L, d, 2);
  return 0;
}

void StopDisplayVideos(VMState* L, Display* d) {
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    // Layer videos are left running, and nothing is repainted.
    if (r->display == d && IsActive(r) && !r->asLayer) StopVideoCore(L, r, false);
  }
}

int32_t OpenVideoLib(VMState* L) {
  // Registered first: if this fails, no callback into this code has been installed yet.
  if (int32_t e = RegisterObjectList(&g_videos)) return e;
  SetAttributeAnswerer(OBJ_VIDEO, VideoAttribute);
  SetObjectCounter(OBJ_VIDEO, CountScriptVideos);
  DisplayServices services{};
  services.video_on_display = VideoOnDisplay;
  services.video_rectangles = VideoRectangles;
  services.stop_display_videos = StopDisplayVideos;
  services.reposition_display_videos = RepositionDisplayVideos;
  services.redraw_display_videos = RedrawDisplayVideos;
  services.apply_video_frame_to_layer = ApplyVideoFrameToLayer;
  services.release_video_frame = ReleaseVideoFrame;
  services.make_video_area_mask = MakeVideoAreaMask;
  InstallDisplayServices(services);
  VideoAccess access{};
  access.layerOperation = LayerOperation;
  access.lastLayerGone = LastLayerGone;
  access.purgePending = FreePendingVideos;
  access.isPlaying = LayerVideoPlaying;
  access.attribute = LayerVideoAttribute;
  access.insertFrameLayer = InsertFrameLayer;
  access.frameSize = LayerVideoFrameSize;
  SetVideoAccess(access);
  return RegisterGroup(L, "video", kVideoCommands);
}

void StopAllVideos(VMState* L) {
  // Includes videos playing in layers, which keep their layer mark. Records stay on the list, so
  // walking on after a stop works.
  for (ObjectHeader* h = g_videos; h != nullptr; h = h->next) {
    VideoRecord* r = RecordOf(h);
    if (IsActive(r)) StopVideoCore(L, r, false);
  }
}

void FreeAllVideos(VMState* L) {
  // Held for the whole loop, so records are unlinked by hand here; UnlinkAndFree would wait for
  // the same lock.
  std::lock_guard hold(g_list_lock);
  while (g_videos != nullptr) {
    VideoRecord* r = RecordOf(g_videos);
    g_videos = r->header.next;
    // Calls the engine directly: records are freed right after, so neither state nor display needs
    // updating and nothing is redrawn. Videos still used by layers go too.
    if (IsActive(r)) StopVideoEngine(r->handle, true);
    FreeVideoRecord(L, r);
  }
}

}  // namespace ov
