/*
 * Steps through an anim's frames with a delay between them, either in a loop that blocks the
 * script or from the callback of an async draw object. PlayAnimCore reads the arguments, locks the
 * anim and fills one AnimPlayState; ShowFrame then draws the current frame and moves the counters
 * on for both ways of playing. Without layers the background has to be saved before the first
 * frame, so setup runs GrabAnimBackground. FreeAnimPlayState gives back the lock, the bitmaps and
 * the state together.
 */
#include "media/anim/anim_playback.h"

#include <algorithm>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_record.h"
#include "display/event_group.h"
#include "graphics/async_draw.h"
#include "graphics/attribute_query.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/geometry.h"
#include "graphics/safe_blt.h"
#include "layers/layer_model.h"
#include "media/anim/anim_frames.h"
#include "media/anim/anim_loading.h"
#include "media/anim/anim_record.h"
#include "os/os_memory.h"
#include "os/os_time.h"
#include "pictures/bgpic_record.h"
#include "pictures/draw_tags.h"
#include "pictures/layer_engine.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "runtime/int_range.h"
#include "vm/vm.h"

namespace ov {

namespace {

constexpr int32_t kNormalSpeed = -1, kFastSpeed = -2, kSlowSpeed = -3, kDefaultSpeed = -4;

// State of one play. FreeAnimPlayState may run before setup is complete, for example after a
// failed tag parse, and reads the bitmap pointers even then, so fields not yet filled have to
// start as null or zero.
struct AnimPlayState {
  VMState* vm;
  BitmapHandle* work;
  BitmapHandle* background;
  AnimObject* anim;
  ovLayer* layer;
  ObjectID animID;
  int32_t grabX, grabY;
  // Milliseconds, or kDefaultSpeed to ask the anim for the current frame's own delay.
  int32_t delay;
  int32_t times;
  int32_t grabWidth, grabHeight;
  int32_t drawX, drawY;
  int32_t drawWidth, drawHeight;
  // Picture columns and rows cut off at the output's left and top edges; blending starts reading
  // there.
  int32_t cutX, cutY;
  int32_t frame;
  int32_t pass;
  // In an async play the moment the next frame is due; in the blocking loop the moment the current
  // wait is measured from.
  TimeVal nextTime;
  int32_t async;
  int32_t* lockCounter;
  DrawTagsTransform transform;
  int32_t transformed;
};

int64_t Millis(const TimeVal& t) { return int64_t(t.seconds) * 1000 + t.microseconds / 1000; }
TimeVal Now() {
  TimeVal t{};
  OSGetTime(&t);
  return t;
}

void FreeAnimPlayState(void* userdata, int32_t) {
  auto* s = static_cast<AnimPlayState*>(userdata);
  if (!s) return;
  if (s->lockCounter) --*s->lockCounter;
  DeleteBitmap(s->work);
  DeleteBitmap(s->background);
  OSFree(s);
}

// Saves what lies under the picture and how the output's edges cut it. It runs again when the
// output changes size, so the old bitmaps go first, and their pointers are cleared so that an
// early return leaves nothing to be deleted twice. A picture wholly outside the output gives
// ERR_WRONGUSAGE.
int32_t GrabAnimBackground(AnimPlayState* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  DeleteBitmap(s->work);
  DeleteBitmap(s->background);
  s->work = s->background = nullptr;
  s->cutX = s->cutY = 0;
  // With x = -10 and w = 100, cutX becomes 10, w 90 and x 0. The negation is done in 64 bits
  // because the lowest int32_t has no positive counterpart.
  if (x < 0) {
    s->cutX = ClampToInt32(-int64_t{x});
    w = AddClamped(w, x);
    x = 0;
  }
  if (y < 0) {
    s->cutY = ClampToInt32(-int64_t{y});
    h = AddClamped(h, y);
    y = 0;
  }
  const BGPic* target = CurrentOutputTarget();
  const int32_t tw = target ? target->drawing_width : 0, th = target ? target->drawing_height : 0;
  if (int64_t{x} + w > tw) w = tw - x;
  if (int64_t{y} + h > th) h = th - y;
  if (w < 1 || h < 1) return ERR_WRONGUSAGE;
  s->grabX = x;
  s->grabY = y;
  s->grabWidth = w;
  s->grabHeight = h;
  s->work = CreateBitmap(w, h, 0, nullptr);
  s->background = CreateBitmap(w, h, 0, nullptr);
  if (!s->work || !s->background) return ERR_BITMAP;
  const Display* d = CurrentDisplay;
  const BitmapHandle* from = d ? (d->background_buffer ? d->background_buffer : d->back_buffer) : nullptr;
  if (from) BltBitmap(from, x, y, s->background, 0, 0, w, h);
  return 0;
}

void OutputSize(int32_t* w, int32_t* h) {
  const BGPic* t = CurrentOutputTarget();
  *w = t ? t->drawing_width : 0;
  *h = t ? t->drawing_height : 0;
}

// Draws frame s->frame and moves on to the next.
int32_t ShowFrame(AnimPlayState* s, int32_t* done) {
  AnimObject* a = s->anim;
  const int32_t index = s->frame - 1;
  VMState* L = s->vm;
  if (s->layer) {
    // A layer restyled into one that shows no anim keeps what it shows: its
    // object's number may name another anim, or none. The play counts on.
    const LayerEngine& engine = GetLayerEngine();
    if (s->layer->type == OBJ_ANIM)
      if (int32_t e = engine.setAnimLayerFrame(L, s->layer, index)) return e;
  } else {
    // Owns planes that have to be freed. It stays empty for an untransformed memory frame, whose
    // bitmaps belong to the anim.
    FrameTriple frame;
    BitmapHandle *b = nullptr, *m = nullptr, *al = nullptr;
    if (int32_t e = LoadAnimDiskFrame(a, index, false, true, &b, &m, &al)) return e;
    int32_t fw = a->fromDisk ? a->sourceWidth : a->width, fh = a->fromDisk ? a->sourceHeight : a->height;
    if (a->fromDisk) {
      frame.bitmap = b;
      frame.mask = m;
      frame.alpha = al;
    }
    if (s->transformed) {
      TransformedTriple t;
      if (int32_t e = TransformImageTriple(L, TRANSFORM_BITMAPS, nullptr, b, m, al, 0, 0, 0, 0, fw, fh, 0, 0,
                                           s->transform.matrix, int32_t(s->transform.smooth_scale), nullptr, &t))
        return e;
      FrameTriple made;
      made.bitmap = t.bitmap;
      made.mask = t.mask;
      made.alpha = t.alpha;
      // After the swap, made frees the decoded planes at the end of this block, while frame keeps
      // the transformed ones until the blit is over.
      frame.Swap(made);
      b = frame.bitmap;
      m = frame.mask;
      al = frame.alpha;
      fw = t.width;
      fh = t.height;
    }
    Display* d = CurrentDisplay;
    const BGPic* target = CurrentOutputTarget();
    int32_t tw = 0, th = 0;
    OutputSize(&tw, &th);
    if (!m && !al) {
      SafeBlt(L, b, 0, 0, d ? d->target_bitmap : nullptr, s->drawX, s->drawY, fw, fh, fw, fh, tw, th,
              kObjectBltFlags, nullptr, nullptr, target ? target->clip_region : nullptr);
    } else {
      // A see-through frame is put together in work: the saved background wipes the frame before
      // it, then the picture is blended in from its cut offset. A picture 100 wide with cutX = 10
      // gives at most 90 columns. An opaque frame needs none of this and goes straight to the
      // target.
      const int32_t w = std::min(s->grabWidth, fw - s->cutX), h = std::min(s->grabHeight, fh - s->cutY);
      BltBitmap(s->background, 0, 0, s->work, 0, 0, s->grabWidth, s->grabHeight);
      if (w > 0 && h > 0) {
        if (al) BltBitmapAlpha(b, s->cutX, s->cutY, s->work, 0, 0, w, h, al);
        else BltBitmapMasked(b, s->cutX, s->cutY, s->work, 0, 0, w, h, m);
      }
      SafeBlt(L, s->work, 0, 0, d ? d->target_bitmap : nullptr, s->grabX, s->grabY, s->grabWidth, s->grabHeight,
              s->grabWidth, s->grabHeight, tw, th, kObjectBltFlags, nullptr, nullptr,
              target ? target->clip_region : nullptr);
    }
  }
  // With 3 frames and times = 2, the third frame sets frame back to 1 and pass to 2, and the next
  // third frame sets done. A times of 0 is not met by a pass count that starts at 1, so it doesn't
  // end the play.
  if (++s->frame > a->frameCount) {
    s->frame = 1;
    if (s->pass == s->times) *done = 1;
    else ++s->pass;
  }
  return 0;
}

// Has to be called before ShowFrame, which moves s->frame on; afterwards it would give the delay
// of the following frame.
int32_t FrameDelay(const AnimPlayState* s) {
  return s->delay == kDefaultSpeed ? GetAnimFrameDelay(s->anim, s->frame - 1) : s->delay;
}

// The frame callback of an asynchronous play: draws when the frame is due.
int32_t PlayAnimFrame(void* userdata, int32_t* done) {
  auto* s = static_cast<AnimPlayState*>(userdata);
  *done = 0;
  const TimeVal now = Now();
  if (Millis(now) < Millis(s->nextTime)) return 0;
  const int32_t delay = FrameDelay(s);
  if (int32_t e = ShowFrame(s, done)) return e;
  // Counted from now and not from the old due time, so a late frame pushes the later ones back
  // instead of making them hurry.
  s->nextTime = now;
  s->nextTime.microseconds += int64_t(delay) * 1000 % 1000000;
  // The carry is taken before the microseconds are reduced. With 700000 microseconds and a delay
  // of 2500, the sum is 1200000: seconds grow by 2 + 1 and 200000 remain.
  s->nextTime.seconds += delay / 1000 + s->nextTime.microseconds / 1000000;
  s->nextTime.microseconds %= 1000000;
  return 0;
}

intptr_t AnimPlayControl(int32_t operation, void* argument, void* userdata) {
  auto* s = static_cast<AnimPlayState*>(userdata);
  // The play moves on to the old layer's prev, so this call has to come while the old layer can
  // still be read.
  if (operation == ADCTRL_LAYER_REPLACED && argument == s->layer) s->layer = s->layer->prev;
  else if (operation == ADCTRL_GET_LAYER && argument) *static_cast<void**>(argument) = s->layer;
  return 0;
}

// Turns a speed into milliseconds at 20 per unit: normal counts as 3 and gives 60, slow gives 160,
// fast 0. kDefaultSpeed passes through as a marker for FrameDelay, and other negative speeds count
// as 0.
int32_t SpeedToDelay(int32_t speed) {
  if (speed == kDefaultSpeed) return kDefaultSpeed;
  if (speed == kNormalSpeed) speed = 3;
  else if (speed == kFastSpeed) speed = 0;
  else if (speed == kSlowSpeed) speed = 8;
  else if (speed < 0) speed = 0;
  return ClampToInt32(int64_t{speed} * 20);
}

// Plays the anim; *async receives the async draw object when the play runs
// asynchronously. The state is freed here on every error.
int32_t PlayAnimCore(VMState* L, const ObjectID& id, bool positional, int speedArg, int timesArg,
                     AsyncDrawObject** async) {
  *async = nullptr;
  int32_t x = OptionalIntegerArg(L, 2, 0), y = OptionalIntegerArg(L, 3, 0);
  int32_t speed = 0, times = 1, wantAsync = 0, tagIndex = 0;
  if (!positional && VMGetTop(L) >= 4 && VMGetType(L, 4) == VT_TABLE) {
    GetTableIntField(L, 4, "speed", &speed, nullptr);
    GetTableIntField(L, 4, "times", &times, nullptr);
    GetTableIntField(L, 4, "async", &wantAsync, nullptr);
    tagIndex = 4;
  } else {
    speed = OptionalIntegerArg(L, speedArg, 0);
    times = OptionalIntegerArg(L, timesArg, 1);
  }
  Display* d = CurrentDisplay;
  if (!d) return ERR_FINDDISPLAY;
  if (IsSelectedObject(OBJ_ANIM, id))
    if (int32_t e = EndSelectOutput(L, d, false)) return e;
  if (int32_t e = OutputRefusal(d)) return e;
  if (d->refresh_block) return ERR_BEGINREFRESH;
  AnimObject* a = nullptr;
  if (int32_t e = GetAnimByID(L, id, &a, 0)) return e;

  auto* s = static_cast<AnimPlayState*>(OSAlloc(sizeof(AnimPlayState), 1));
  if (!s) return ERR_MEM;
  s->vm = L;
  s->anim = a;
  s->animID = a->header.Identifier();
  s->delay = SpeedToDelay(speed);
  s->times = times;
  s->frame = 1;
  s->pass = 1;
  s->async = wantAsync;
  // From here on the anim is locked, so error returns go through fail, which releases the lock
  // along with the state.
  s->lockCounter = &a->lockCount;
  ++a->lockCount;
  const auto fail = [&](int32_t e) {
    FreeAnimPlayState(s, 0);
    return e;
  };
  // Frames are played at the size they are decoded at.
  const int32_t fw = a->fromDisk ? a->sourceWidth : a->width, fh = a->fromDisk ? a->sourceHeight : a->height;
  DrawTagsStyle style;
  if (int32_t e = ParseDrawTags(L, tagIndex, fw, fh, fw, fh, 0, &s->transform, &style, DRAWTAGS_INIT)) return fail(e);
  s->transformed = !IsIdentityMatrix(s->transform.matrix);
  if (d->layers_on) {
    void* layer = nullptr;
    if (int32_t e = DrawObjectFrameCore(L, OBJ_ANIM, s->animID, 0, 0, 0, x, y, 0, 0, tagIndex, nullptr, nullptr, 0,
                                        &layer))
      return fail(e);
    s->layer = static_cast<ovLayer*>(layer);
  } else {
    x = ResolveXPosition(x, fw, 0, s->transform.anchor_x);
    y = ResolveYPosition(y, fh, 0, s->transform.anchor_y);
    s->drawWidth = fw;
    s->drawHeight = fh;
    // The anchor is taken off once: GetTransformedBounds receives it for a transformed picture,
    // the other branch subtracts it. With fw = 200, anchor_x = 0.5 and x = 300 the picture starts
    // at 200.
    if (s->transformed) {
      GetTransformedBounds(x, y, fw, fh, s->transform.matrix, &x, &y, nullptr, nullptr, s->transform.anchor_x,
                           s->transform.anchor_y);
      GetTransformOutputSize(s->transform.matrix, fw, fh, &s->drawWidth, &s->drawHeight);
    } else {
      x -= static_cast<int32_t>(fw * s->transform.anchor_x);
      y -= static_cast<int32_t>(fh * s->transform.anchor_y);
    }
    s->drawX = x;
    s->drawY = y;
    if (int32_t e = GrabAnimBackground(s, x, y, s->drawWidth, s->drawHeight)) return fail(e);
  }

  if (wantAsync) {
    // On success the draw object holds the state and has the callback to free it; when creation
    // fails, it is freed here.
    if (int32_t e = CreateAsyncDrawObject(ADF_ANIM, PlayAnimFrame, 0, nullptr, FreeAnimPlayState, AnimPlayControl, s,
                                          async))
      return fail(e);
    return 0;
  }

  s->nextTime = Now();
  int32_t lastW = 0, lastH = 0;
  OutputSize(&lastW, &lastH);
  int32_t done = 0;
  while (!done) {
    int32_t error = 0;
    if (PumpEvents(L, 0, nullptr, &error)) return fail(error);
    int32_t tw = 0, th = 0;
    OutputSize(&tw, &th);
    // The saved background and the cut at the edges belong to the old output size, so both are
    // taken anew before the next frame is drawn.
    if (!s->layer && (tw != lastW || th != lastH) && !d->auto_scale) {
      if (int32_t e = GrabAnimBackground(s, s->drawX, s->drawY, s->drawWidth, s->drawHeight)) return fail(e);
    }
    lastW = tw;
    lastH = th;
    const int32_t delay = FrameDelay(s);
    if (int32_t e = ShowFrame(s, &done)) return fail(e);
    // Time already spent on events and drawing is taken off: with a delay of 60 and 15 gone, it
    // sleeps 45. nextTime is reset before DispVWait, so that wait counts towards the next frame's
    // delay.
    if (delay > 0) {
      const int64_t waited = Millis(Now()) - Millis(s->nextTime);
      if (delay > waited)
        if (int32_t e = DispSleep(L, static_cast<int32_t>(delay - waited))) return fail(e);
    }
    s->nextTime = Now();
    DispVWait(L, CurrentDisplay, 0);
  }
  FreeAnimPlayState(s, 1);
  return 0;
}

int32_t PushAsync(VMState* L, AsyncDrawObject* async) {
  if (!async) return 0;
  PushObjectID(L, async->header.Identifier());
  return 1;
}

}  // namespace

int32_t PlayAnimCommand(VMState* L) {
  CheckArgs(L, 1, 5, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  AsyncDrawObject* async = nullptr;
  if (int32_t e = PlayAnimCore(L, id, false, 4, 5, &async)) return e;
  return PushAsync(L, async);
}

int32_t PlayAnimDiskCommand(VMState* L) {
  CheckArgs(L, 1, 7, 0, 0);
  AnimObject* a = nullptr;
  if (int32_t e = LoadAnimCore(L, ANIMTARGET_PLAY, &a)) return e;
  const ObjectID id = a->header.Identifier();
  // Its positional arguments never ask for an asynchronous play: when this
  // returns, the play is over and the anim goes.
  AsyncDrawObject* async = nullptr;
  const int32_t e = PlayAnimCore(L, id, true, 5, 7, &async);
  // PlayAnimCore has given back its lock by now, on errors too, so the anim is freed whatever e
  // says.
  FreeAnimChecked(L, id, false);
  return e;
}

}  // namespace ov
