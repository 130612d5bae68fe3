/*
 * Keeps the list of running asynchronous draws and a second list of synchronous runs, and lets
 * scripts advance, finish or cancel the former. A creator hands its callbacks to
 * CreateAsyncDrawObject; the commands then look the record up by identifier and reach the effect
 * through those callbacks. The queries and the broadcast let other code ask which displays and
 * layers are in use, with the synchronous runs answering through the same control operations.
 * Ending a draw unlinks and frees its record, so a record pointer is dead after FreeAsyncDraw or a
 * finishing DrawAsyncFrame.
 */
#include "graphics/async_draw.h"

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/object_data.h"
#include "graphics/object_lists.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

ObjectHeader* g_async = nullptr;
SyncDrawUse* g_sync = nullptr;
AsyncDrawServices g_services{};

// The cast works because header is the first member of AsyncDrawObject; it must stay there.
AsyncDrawObject* AsAsync(ObjectHeader* h) { return reinterpret_cast<AsyncDrawObject*>(h); }

void* CurrentDisplayOf() { return g_services.current_display ? g_services.current_display() : nullptr; }
bool OutputIsBGPic() { return g_services.output_is_bgpic && g_services.output_is_bgpic(); }

intptr_t Control(AsyncDrawObject* a, int32_t operation, void* argument) {
  return a->control != nullptr ? a->control(operation, argument, a->userdata) : 0;
}
intptr_t Control(SyncDrawUse* u, int32_t operation, void* argument) {
  return u->control != nullptr ? u->control(operation, argument, u->userdata) : 0;
}

// Whether the draw object or run `a` draws in the layer.
template <typename Draw>
bool DrawsIn(Draw* a, const void* layer) {
  // The answer starts as null, so a callback that ignores the operation counts as drawing in no
  // layer, and a null layer matches nothing.
  void* answer = nullptr;
  Control(a, ADCTRL_GET_LAYER, &answer);
  return answer != nullptr && answer == layer;
}

void MarkLayerOfDirty(VMState* L, AsyncDrawObject* a) {
  void* layer = nullptr;
  Control(a, ADCTRL_GET_LAYER, &layer);
  if (layer != nullptr && g_services.mark_layer_dirty) g_services.mark_layer_dirty(L, layer);
}

void ReleaseRecord(VMState* L, AsyncDrawObject* a, int32_t finished) {
  // The creator's callback runs first, while the record and its userdata pointer still exist.
  // Object data is released only when there is a VM state, and the record's own memory goes last.
  if (a->free != nullptr) a->free(a->userdata, finished);
  if (L != nullptr) FreeObjectData(L, &a->header);
  OSFree(a);
}

int32_t ArgRecord(VMState* L, AsyncDrawObject** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FindAsyncDraw(id, out);
}

}  // namespace

void SetAsyncDrawServices(const AsyncDrawServices& services) { g_services = services; }

ObjectHeader** AsyncDrawListHead() { return &g_async; }

int32_t CreateAsyncDrawObject(int32_t kind, AsyncFrameFn frame, int32_t, AsyncFinishFn finish, AsyncFreeFn free,
                              AsyncControlFn control, void* userdata, AsyncDrawObject** out) {
  auto* a = static_cast<AsyncDrawObject*>(OSAlloc(sizeof(AsyncDrawObject), 1));
  if (a == nullptr) return ERR_MEM;
  a->header.type = OBJ_ASYNCDRAW;
  // The record's own address becomes its identifier, so scripts hold it as an automatic
  // identifier. The done field is not set here and relies on the allocation being zeroed.
  a->header.id_pointer = a;
  a->display = CurrentDisplayOf();
  a->kind = kind;
  a->frame = frame;
  a->finish = finish;
  a->free = free;
  a->control = control;
  a->userdata = userdata;
  AppendToList(&g_async, &a->header);
  *out = a;
  return 0;
}

int32_t FindAsyncDraw(const ObjectID& id, AsyncDrawObject** out) {
  for (ObjectHeader* h = g_async; h != nullptr; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = AsAsync(h);
      return 0;
    }
  }
  *out = nullptr;
  // The error depends on the kind of identifier: an automatic one has no number to report, while a
  // numeric one is stored for the message.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDASYNCDRAW;
}

int32_t FreeAsyncDraw(VMState* L, const ObjectID& id, int32_t finished) {
  AsyncDrawObject* a = nullptr;
  if (int32_t e = FindAsyncDraw(id, &a)) return e;
  // Unlinking comes before the callbacks, so a free callback that queries the list no longer meets
  // the record being destroyed.
  UnlinkFromList(&g_async, &a->header);
  ReleaseRecord(L, a, finished);
  return 0;
}

int32_t DrawAsyncFrame(VMState* L, AsyncDrawObject* a, int32_t finish) {
  // With finish set no frame is drawn: the finish callback runs with 1 and the record is freed, so
  // the caller must not touch it afterwards.
  if (finish) {
    if (a->finish != nullptr) a->finish(a->userdata, 1);
    return FreeAsyncDraw(L, a->header.Identifier(), 1);
  }
  // Read once, so that the begin and end notices around the frame stay paired even if the frame
  // callback changes the output.
  const bool bgpic = OutputIsBGPic();
  if (bgpic) Control(a, ADCTRL_BGPIC_UPDATE, reinterpret_cast<void*>(intptr_t{1}));
  if (a->frame != nullptr) {
    if (int32_t e = a->frame(a->userdata, &a->done)) return e;
  }
  if (bgpic) {
    Control(a, ADCTRL_BGPIC_UPDATE, nullptr);
    MarkLayerOfDirty(L, a);
  }
  return 0;
}

void FreeAllAsyncDraws(VMState* L) {
  while (g_async != nullptr) {
    AsyncDrawObject* a = AsAsync(g_async);
    // The head moves on before the release, so each record is already out of the list when its
    // free callback runs with finished 0.
    g_async = a->header.next;
    ReleaseRecord(L, a, 0);
  }
}

void BeginSyncDrawUse(SyncDrawUse* use) {
  // The caller owns the node and must keep it alive until EndSyncDrawUse; nothing is copied or
  // allocated.
  use->next = g_sync;
  g_sync = use;
}

void EndSyncDrawUse(SyncDrawUse* use) {
  // Walking the links rather than the nodes lets the head and inner nodes be removed alike, so
  // nested runs may end in any order. A node that is not listed is ignored.
  for (SyncDrawUse** p = &g_sync; *p != nullptr; p = &(*p)->next) {
    if (*p == use) {
      *p = use->next;
      return;
    }
  }
}

bool HasAsyncDrawForDisplay(const void* display) {
  for (ObjectHeader* h = g_async; h != nullptr; h = h->next) {
    if (AsAsync(h)->display == display) return true;
  }
  for (const SyncDrawUse* u = g_sync; u != nullptr; u = u->next) {
    if (u->display == display) return true;
  }
  return false;
}

bool IsUsedByAsyncDraw(const void* layer) {
  for (ObjectHeader* h = g_async; h != nullptr; h = h->next) {
    if (DrawsIn(AsAsync(h), layer)) return true;
  }
  for (SyncDrawUse* u = g_sync; u != nullptr; u = u->next) {
    if (DrawsIn(u, layer)) return true;
  }
  return false;
}

void* GetAsyncTransitionTarget() {
  for (ObjectHeader* h = g_async; h != nullptr; h = h->next) {
    AsyncDrawObject* a = AsAsync(h);
    // The first transition with a non-null target wins; synchronous runs are not asked.
    if (a->kind != ADF_FX) continue;
    void* target = nullptr;
    Control(a, ADCTRL_GET_TARGET, &target);
    if (target != nullptr) return target;
  }
  return nullptr;
}

int32_t BroadcastAsyncDraw(int32_t operation, void* argument) {
  // The next link is read after the callback returns, so a control callback must not free its own
  // record.
  for (ObjectHeader* h = g_async; h != nullptr; h = h->next) Control(AsAsync(h), operation, argument);
  for (SyncDrawUse* u = g_sync; u != nullptr; u = u->next) Control(u, operation, argument);
  return 0;
}

int32_t AsyncDrawFrameCmd(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  if (g_services.output_refusal) {
    if (int32_t e = g_services.output_refusal()) return e;
  }
  AsyncDrawObject* a = nullptr;
  if (int32_t e = ArgRecord(L, &a)) return e;
  if (a->display != CurrentDisplayOf()) return ERR_ADFWRONGDISP;
  if (VMGetTop(L) < 2 || VMGetType(L, 2) == VT_NIL) {
    // Copied before the call because DrawAsyncFrame frees the record when it finishes. A draw
    // therefore reports 1 on the call after the one that set done, not on the last frame itself.
    const int32_t finish = a->done;
    if (int32_t e = DrawAsyncFrame(L, a, finish)) return e;
    VMPushNumber(L, finish ? 1 : 0);
    return 1;
  }
  if (!g_services.layers_on()) return ERR_NOLAYERS;
  int32_t frame = CheckArgInteger(L, 2);
  if (frame < 1) frame = 0;
  const auto count = static_cast<int32_t>(Control(a, ADCTRL_FRAME_COUNT, nullptr));
  const auto current = static_cast<int32_t>(Control(a, ADCTRL_CURRENT_FRAME, nullptr));
  // Asking for frame 0 or a frame past the end finishes a draw that is done. With 10 frames,
  // asking for 11 before that is an error, while 0 goes on below.
  if (count < frame || frame == 0) {
    if (a->done) {
      if (int32_t e = DrawAsyncFrame(L, a, 1)) return e;
      VMPushNumber(L, 1);
      return 1;
    }
    if (frame != 0) return ERR_ANIMFRAME;
  }
  if (frame == current) {
    VMPushNumber(L, 0);
    return 1;
  }
  // Only a jump needs a seek: with current 3, frame 7 seeks while frame 4 falls through to a
  // normal step.
  if (frame != current + 1 && frame != 0) {
    int32_t wanted = frame;
    if (auto e = static_cast<int32_t>(Control(a, ADCTRL_SEEK, &wanted))) return e;
    if (OutputIsBGPic()) MarkLayerOfDirty(L, a);
    else Control(a, ADCTRL_REDRAW, nullptr);
    // A jump bypasses the frame callback that otherwise sets done, so it is derived here: frame 10
    // of 10 gives 1, and seeking back clears it.
    a->done = frame == count ? 1 : 0;
    VMPushNumber(L, a->done);
    return 1;
  }
  if (int32_t e = DrawAsyncFrame(L, a, 0)) return e;
  VMPushNumber(L, 0);
  return 1;
}

int32_t FinishAsyncDrawCmd(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  AsyncDrawObject* a = nullptr;
  if (int32_t e = ArgRecord(L, &a)) return e;
  // An early finish is allowed: both callbacks receive the done state, which is 0 when frames were
  // still left.
  const int32_t done = a->done;
  if (a->finish != nullptr) a->finish(a->userdata, done);
  return FreeAsyncDraw(L, a->header.Identifier(), done);
}

int32_t CancelAsyncDrawCmd(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  AsyncDrawObject* a = nullptr;
  if (int32_t e = ArgRecord(L, &a)) return e;
  // Unlike finishing, this skips the finish callback and frees the record with finished 0.
  return FreeAsyncDraw(L, a->header.Identifier(), 0);
}

}  // namespace ov
