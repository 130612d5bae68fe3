// Asynchronous draw objects: a transition, a move or an anim playback that
// the script advances frame by frame. The subsystem that starts such an
// operation packages it with callbacks; this list, the three commands and
// the queries of the layer engine and the display code work on them.
#pragma once

#include <cstdint>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

enum AsyncDrawKind : int32_t {
  ADF_FX = 0,
  ADF_MOVEOBJECT = 1,
  ADF_ANIM = 2,
};

// Control operations of the creator's control callback.
enum AsyncDrawControl : int32_t {
  ADCTRL_LAYER_REPLACED = 0,  // argument: the layer
  ADCTRL_LAYER_RESET = 1,     // argument: the layer
  ADCTRL_FRAME_COUNT = 2,
  ADCTRL_CURRENT_FRAME = 3,
  ADCTRL_SEEK = 4,            // argument: pointer to the 32-bit frame number
  ADCTRL_REDRAW = 5,
  ADCTRL_GET_LAYER = 6,       // argument: pointer to a pointer-sized word
  ADCTRL_GET_TARGET = 7,      // argument: pointer to a pointer-sized word
  ADCTRL_BGPIC_UPDATE = 8,    // argument: 1 begins, 0 ends
};

using AsyncFrameFn = int32_t (*)(void* userdata, int32_t* done);
using AsyncFinishFn = void (*)(void* userdata, int32_t done);
using AsyncFreeFn = void (*)(void* userdata, int32_t finished);
using AsyncControlFn = intptr_t (*)(int32_t operation, void* argument, void* userdata);

struct AsyncDrawObject {
  ObjectHeader header;  // type OBJ_ASYNCDRAW; the identifier is always the address
  void* display;        // current when it was created
  int32_t kind;         // AsyncDrawKind
  int32_t done;
  AsyncFrameFn frame;
  AsyncFinishFn finish;
  AsyncFreeFn free;
  AsyncControlFn control;
  void* userdata;
};

// What the commands need of the display subsystem and the layer engine.
// The graphics group's opener installs them all; unit tests of the graphics
// core install only some (layers_on always): the others then answer no
// display, output to the display itself, nothing marked.
struct AsyncDrawServices {
  void* (*current_display)();
  // The refusal of the current display's output state (0 when it draws into
  // itself or into its background picture).
  int32_t (*output_refusal)();
  // 1 while the current output is a background picture (output kind 1).
  bool (*output_is_bgpic)();
  bool (*layers_on)();
  // Adds the displayed bounds of the layer to the current display's dirty
  // rectangles.
  void (*mark_layer_dirty)(VMState* L, void* layer);
};
void SetAsyncDrawServices(const AsyncDrawServices& services);

ObjectHeader** AsyncDrawListHead();

int32_t CreateAsyncDrawObject(int32_t kind, AsyncFrameFn frame, int32_t unused, AsyncFinishFn finish,
                              AsyncFreeFn free, AsyncControlFn control, void* userdata, AsyncDrawObject** out);
// 0, ERR_FINDARRAY (automatic identifier not listed) or ERR_FINDASYNCDRAW
// with the number as error number.
int32_t FindAsyncDraw(const ObjectID& id, AsyncDrawObject** out);
int32_t FreeAsyncDraw(VMState* L, const ObjectID& id, int32_t finished);
int32_t DrawAsyncFrame(VMState* L, AsyncDrawObject* record, int32_t finish);
void FreeAllAsyncDraws(VMState* L);

// A run that a command drives to its end by itself (a synchronous
// transition), while the script's callbacks may run between its frames: for
// that time the queries and notices below treat it as an asynchronous draw
// object of the display it draws on, answering through its control callback.
struct SyncDrawUse {
  void* display;
  AsyncControlFn control;
  void* userdata;
  SyncDrawUse* next;
};
void BeginSyncDrawUse(SyncDrawUse* use);
void EndSyncDrawUse(SyncDrawUse* use);

bool HasAsyncDrawForDisplay(const void* display);
bool IsUsedByAsyncDraw(const void* layer);
void* GetAsyncTransitionTarget();
int32_t BroadcastAsyncDraw(int32_t operation, void* argument);

// The commands of the graphics group.
int32_t AsyncDrawFrameCmd(VMState* L);
int32_t FinishAsyncDrawCmd(VMState* L);
int32_t CancelAsyncDrawCmd(VMState* L);

}  // namespace ov
