// The event group's commands for clickable regions and input state: the
// legacy event areas (CreateButton, CreateKeyDown and their siblings), the
// buttons of background pictures (MakeButton and its siblings), and the
// queries of the current display's pointer, mouse buttons and keys.
#pragma once

#include <cstdint>

namespace ov {

struct VMState;

int32_t EvtCreateButton(VMState* L);
int32_t EvtModifyButton(VMState* L);
int32_t EvtRemoveButton(VMState* L);
int32_t EvtCreateKeyDown(VMState* L);
int32_t EvtModifyKeyDown(VMState* L);
int32_t EvtRemoveKeyDown(VMState* L);
int32_t EvtClearEvents(VMState* L);
int32_t EvtDisableEvent(VMState* L);
int32_t EvtEnableEvent(VMState* L);
int32_t EvtGetEventCode(VMState* L);
int32_t EvtBreakWhileMouseOn(VMState* L);

int32_t EvtMakeButton(VMState* L);
int32_t EvtDeleteButton(VMState* L);
int32_t EvtEnableButton(VMState* L);
int32_t EvtDisableButton(VMState* L);
int32_t EvtDumpButtons(VMState* L);

int32_t EvtMouseX(VMState* L);
int32_t EvtMouseY(VMState* L);
int32_t EvtIsLeftMouse(VMState* L);
int32_t EvtIsRightMouse(VMState* L);
int32_t EvtIsMidMouse(VMState* L);
int32_t EvtIsKeyDown(VMState* L);
int32_t EvtResetKeyStates(VMState* L);
int32_t EvtFreeEventCache(VMState* L);

// The record size DumpButtons reports: the size of a button record in the
// layout scripts and their tools know, whatever this host's record takes.
inline constexpr int32_t kDumpedButtonRecordSize = 100;

}  // namespace ov
