// The transition driver: runs one transition request from the checks of
// the output to the final picture, synchronously with events pumped between
// frames, or handed to an asynchronous draw object that the script steps.
#pragma once

#include <cstdint>

namespace ov {

struct TransitionFxState;

// 0 after a synchronous run (or a dropped request), 1 after an asynchronous
// start that pushed the draw object's handle, or an ERR_ code. May set
// `repeat` in the request: the caller then runs it again.
int32_t RunTransitionFx(TransitionFxState* request);

// One call of the run's renderer (`done` null for its preparation): its
// result, or ERR_MEM when memory it keeps in containers of the C++ library
// ran out, so that the run ends through its own error path, which gives
// back what the run holds.
int32_t RenderFxFrame(TransitionFxState* state, int32_t* done);

// Releases a driver record; `final` 1 after a normal end.
void FreeFxState(TransitionFxState* state, int32_t final);

// Completes a layer transition: the hide or the removal at its end.
void FinishLayerFx(TransitionFxState* state, int32_t final);

}  // namespace ov
