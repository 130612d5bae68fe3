// The waiting commands of the event group. PumpEvents, WaitForEvents and
// WaitEventCore, which other groups use too, are declared in
// display/event_group.h.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t EvtWaitEvent(VMState* L);
int32_t EvtCheckEvent(VMState* L);
int32_t EvtWaitLeftMouse(VMState* L);
int32_t EvtWaitRightMouse(VMState* L);
int32_t EvtWaitMidMouse(VMState* L);
int32_t EvtWaitKeyDown(VMState* L);
int32_t EvtWhileMouseDown(VMState* L);
int32_t EvtWhileRightMouseDown(VMState* L);
int32_t EvtWhileKeyDown(VMState* L);
int32_t EvtWhileMouseOn(VMState* L);
int32_t EvtSetEventTimeout(VMState* L);

// The pump's ten-second expiry counts from now.
void ResetLastExpiry();

}  // namespace ov
