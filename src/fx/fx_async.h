// The callbacks through which an asynchronous draw object drives a
// transition the script steps frame by frame, and the seek they share.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

// Draws one frame; 0 or an ERR_ code.
int32_t FxAsyncDrawFrame(TransitionFxState* state, int32_t* done);
// Answers the draw object's control operations (AsyncDrawControl).
intptr_t FxLayerNotify(int32_t operation, void* argument, TransitionFxState* state);
// Brings the transition to `frame` frames drawn: directly for the effects
// that can seek, else by replaying from the first frame. `relayout` rebuilds
// even when the frame is the current one.
int32_t FxSeekFrame(TransitionFxState* state, int32_t frame, int32_t relayout);

// The same with the draw object's untyped user data.
int32_t FxAsyncDrawFrameEntry(void* state, int32_t* done);
void FxFinishEntry(void* state, int32_t done);
void FxFreeEntry(void* state, int32_t finished);
intptr_t FxLayerNotifyEntry(int32_t operation, void* argument, void* state);

}  // namespace ov
