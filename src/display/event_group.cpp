/*
 * Registers the event commands and constants for the script and ties the event loop to the OS
 * layer's waits, the X pump and the event queue. OpenEventLib sets all this up step by step and
 * stops at the first error; FreeAllEventObjects undoes it in an order where each step still finds
 * the data it reads. The joystick, message port and quit option commands have their bodies here
 * and mostly check arguments around platform calls. They answer the number of results pushed or an
 * error code. The remaining table entries point to functions defined in other sources of the
 * display layer.
 */
#include "display/event_group.h"

#include <cstring>
#include <iterator>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/event_queue.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/button_commands.h"
#include "display/event_buttons.h"
#include "display/event_dispatcher.h"
#include "display/event_handlers.h"
#include "display/event_waits.h"
#include "display/plugin_events.h"
#include "display/script_timers.h"
#include "os/os_timers.h"
#include "platform/x11/joysticks.h"
#include "platform/x11/platform.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/attention.h"
#include "runtime/hooks.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Common body of the three quit commands, which differ only in the option they name. The number is
// converted to 32 bits and passed on as it is, not reduced to 0 or 1 here.
int32_t QuitOption(VMState* L, int32_t option) {
  CheckArgs(L, 1, 1, 0, 0);
  SetPlatformOption(nullptr, option, NumberToInt32(CheckArgNumber(L, 1)));
  return 0;
}
int32_t EvtLeftMouseQuit(VMState* L) { return QuitOption(L, PLATFORMOPT_LEFTMOUSE_QUIT); }
int32_t EvtEscapeQuit(VMState* L) { return QuitOption(L, PLATFORMOPT_ESCAPE_QUIT); }
int32_t EvtCtrlCQuit(VMState* L) { return QuitOption(L, PLATFORMOPT_CTRLC_QUIT); }

// Asking for the count opens the joysticks, since OpenJoysticks delivers the number. Its error is
// returned before anything is pushed.
int32_t EvtCountJoysticks(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  int32_t count = 0;
  if (int32_t error = OpenJoysticks(&count)) return error;
  VMPushNumber(L, count);
  return 1;
}

// The null last argument leaves the buttons out of the query. The direction starts at
// JOYDIR_NODIR, so that is what the script gets should a successful call store nothing.
int32_t EvtJoyDir(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  int32_t direction = JOYDIR_NODIR;
  if (int32_t error = GetJoystickState(CheckArgInteger(L, 1), &direction, nullptr)) return error;
  VMPushNumber(L, direction);
  return 1;
}

// Button 0 answers the whole bit mask, 1 to 32 a single button as 0 or 1, and button 1 is the
// default. With a mask of 5 (binary 101), button 3 gives (5 >> 2) & 1 = 1 and button 2 gives 0.
int32_t EvtJoyFire(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const int32_t index = CheckArgInteger(L, 1);
  const int32_t button = OptArgInteger(L, 2, 1);
  // This range keeps the shift below between 0 and 31; shifting a 32-bit value by 32 or by a
  // negative count is undefined.
  if (button < 0 || button > 32) return ERR_WRONGUSAGE;
  uint32_t buttons = 0;
  if (int32_t error = GetJoystickState(index, nullptr, &buttons)) return error;
  VMPushNumber(L, button == 0 ? buttons : (buttons >> (button - 1)) & 1);
  return 1;
}

// Counted in bytes without the closing NUL: a name of 127 bytes is accepted, one of 128 answers
// ERR_WRONGUSAGE.
constexpr size_t kMaxPortName = 127;

int32_t EvtCreatePort(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  size_t length = 0;
  const char* name = CheckArgString(L, 1, &length);
  if (length > kMaxPortName) return ERR_WRONGUSAGE;
  return CreateXPort(name);
}

// Joins the message and the further arguments into one line, each argument in quotes. The message
// Load with the arguments a b and c is sent as Load "a b" "c"; the quotes let
// SplitMessageArguments keep the space inside the first argument.
int32_t EvtSendMessage(VMState* L) {
  CheckArgs(L, 2, 0, 0, 0);
  const char* port = CheckArgString(L, 1, nullptr);
  const char* message = CheckArgString(L, 2, nullptr);
  // The receiving side takes everything up to the first space as the command, so a message that is
  // empty or contains a space could not be told from its arguments.
  if (message[0] == '\0' || std::strchr(message, ' ') != nullptr) return ERR_WRONGUSAGE;
  std::string text = message;
  for (int n = 3; n <= VMGetTop(L); ++n) {
    text += " \"";
    text += CheckArgString(L, n, nullptr);
    text += '"';
  }
  return SendPortMessage(port, text.c_str());
}

// In the order of the group's table.
const CommandEntry kEventCommands[] = {
    {"WaitLeftMouse", EvtWaitLeftMouse},
    {"WaitRightMouse", EvtWaitRightMouse},
    {"WaitKeyDown", EvtWaitKeyDown},
    {"IsKeyDown", EvtIsKeyDown},
    {"WhileRightMouseDown", EvtWhileRightMouseDown},
    {"WhileMouseDown", EvtWhileMouseDown},
    {"WhileKeyDown", EvtWhileKeyDown},
    {"IsLeftMouse", EvtIsLeftMouse},
    {"IsRightMouse", EvtIsRightMouse},
    {"BreakWhileMouseOn", EvtBreakWhileMouseOn},
    {"SetEventTimeout", EvtSetEventTimeout},
    {"GetEventCode", EvtGetEventCode},
    {"LeftMouseQuit", EvtLeftMouseQuit},
    {"EscapeQuit", EvtEscapeQuit},
    {"CtrlCQuit", EvtCtrlCQuit},
    {"EnableEvent", EvtEnableEvent},
    {"DisableEvent", EvtDisableEvent},
    {"RemoveButton", EvtRemoveButton},
    {"RemoveKeyDown", EvtRemoveKeyDown},
    {"ModifyButton", EvtModifyButton},
    {"ModifyKeyDown", EvtModifyKeyDown},
    {"WhileMouseOn", EvtWhileMouseOn},
    {"CreateButton", EvtCreateButton},
    {"CreateKeyDown", EvtCreateKeyDown},
    {"FreeEventCache", EvtFreeEventCache},
    {"ClearEvents", EvtClearEvents},
    {"CheckEvent", EvtCheckEvent},
    {"WaitEvent", EvtWaitEvent},
    {"MouseX", EvtMouseX},
    {"MouseY", EvtMouseY},
    {"MakeButton", EvtMakeButton},
    {"DeleteButton", EvtDeleteButton},
    {"DisableButton", EvtDisableButton},
    {"EnableButton", EvtEnableButton},
    {"InstallEventHandler", InstallEventHandler},
    {"SetInterval", EvtSetInterval},
    {"SetTimeout", EvtSetTimeout},
    {"ClearInterval", EvtClearInterval},
    {"ClearTimeout", EvtClearTimeout},
    {"ChangeInterval", EvtChangeInterval},
    {"DumpButtons", EvtDumpButtons},
    {"WaitMidMouse", EvtWaitMidMouse},
    {"IsMidMouse", EvtIsMidMouse},
    {"ResetKeyStates", EvtResetKeyStates},
    {"JoyDir", EvtJoyDir},
    {"JoyFire", EvtJoyFire},
    {"CountJoysticks", EvtCountJoysticks},
    {"BreakEventHandler", BreakEventHandler},
    {"CreatePort", EvtCreatePort},
    {"SendMessage", EvtSendMessage},
    {nullptr, nullptr},
};
// Fifty commands and the closing null row; the build stops here when a row is added or lost
// without adjusting the number.
static_assert(std::size(kEventCommands) == 51);

const ConstantEntry kEventConstants[] = {
    {"MOVEWINDOW", nullptr, 6},
    {"SIZEWINDOW", nullptr, 7},
    {"INACTIVEWINDOW", nullptr, 8},
    {"ACTIVEWINDOW", nullptr, 9},
    {"CLOSEWINDOW", nullptr, 10},
    {"ONBUTTONCLICKALL", nullptr, 11},
    {"ONBUTTONRIGHTCLICKALL", nullptr, 12},
    {"ONBUTTONOVERALL", nullptr, 13},
    {"ONKEYDOWNALL", nullptr, 14},
    {"ONBUTTONCLICK", nullptr, 2},
    {"ONBUTTONOVER", nullptr, 1},
    {"ONKEYDOWN", nullptr, 3},
    {"ONBUTTONRIGHTCLICK", nullptr, 5},
    {"JOYUP", nullptr, JOYDIR_UP},
    {"JOYUPRIGHT", nullptr, JOYDIR_UPRIGHT},
    {"JOYRIGHT", nullptr, JOYDIR_RIGHT},
    {"JOYDOWNRIGHT", nullptr, JOYDIR_DOWNRIGHT},
    {"JOYDOWN", nullptr, JOYDIR_DOWN},
    {"JOYDOWNLEFT", nullptr, JOYDIR_DOWNLEFT},
    {"JOYLEFT", nullptr, JOYDIR_LEFT},
    {"JOYUPLEFT", nullptr, JOYDIR_UPLEFT},
    {"JOYNODIR", nullptr, JOYDIR_NODIR},
    {"SIMPLEBUTTON", nullptr, SIMPLEBUTTON},
    {"LAYERBUTTON", nullptr, LAYERBUTTON},
    {nullptr, nullptr, 0},
};
static_assert(std::size(kEventConstants) == 25);

// Fits WaitForEvents to the hook's signature. Its result is dropped because it is always 0.
void WaitForEventsHook(VMState* L) { WaitForEvents(L, 0, nullptr, nullptr); }

// The caller's error pointer is passed through, so the hook's user gets both the stop answer and
// the error behind it.
int PumpEventsHook(VMState* L, int flags, int32_t* error) { return PumpEvents(L, flags, nullptr, error); }

// The timed waits of the OS layer (Wait, WaitTimer, the network waits)
// block and pump through the event loop.
void InstallEventLoopHooks() {
  // Starting from the defaults means that a hook not replaced below keeps its default function
  // instead of becoming null.
  OSEventLoopHooks hooks = OSDefaultEventLoopHooks();
  hooks.wait_for_events = WaitForEventsHook;
  hooks.pump_events = PumpEventsHook;
  hooks.wake_event_loop = WakeEventLoop;
  hooks.display_adapter_active = IsDisplayAdapterActive;
  hooks.add_interval = AddInterval;
  hooks.remove_interval = RemoveInterval;
  OSSetEventLoopHooks(hooks);
}

// What the X event pump calls of the display layer that is built; the
// display lifecycle, refresh and full-screen switching add theirs.
void InstallPumpServices() {
  // Reads the services already installed and replaces a single entry, so that entries set by other
  // parts of the display layer survive whatever the order of installation.
  XEventPumpServices services = GetXEventPumpServices();
  services.draw_queued_video_frames = DrawQueuedVideoFrames;
  SetXEventPumpServices(&services);
}

}  // namespace

// A failing step returns at once and leaves the earlier ones in place. The dispatcher state exists
// before the commands that work on it can be reached by a script.
int32_t OpenEventLib(VMState* L) {
  ResetGlobalHandlers();
  InstallPumpServices();
  if (int32_t e = CreateDispatcherState()) return e;
  SetEventPayloadFreer(FreeEventData);
  if (int32_t e = RegisterGroup(L, "event", kEventCommands)) return e;
  RegisterConstants(L, kEventConstants, 0);
  if (int32_t e = OpenScriptTimers()) return e;
  ResetLastExpiry();
  // Comes after the last step that can fail, so an unsuccessful opening leaves the OS layer with
  // the hooks it had.
  InstallEventLoopHooks();
  InstallPluginEventLinks(L);
  return 0;
}

void FreeAllEventObjects(VMState* L) {
  FreeEventAreas();
  FreeAllScriptTimers(L);
  // A custom event's payload is freed through its type.
  DropEventAwaitingSecondStage(L);
  // The event awaiting its second stage is held in the dispatcher state, and its payload is
  // released through its type, so the drop comes first, then the types, then the state.
  FreeCustomEventTypes();
  FreeDispatcherState();
}

// Filter hooks run on every line. Events merely waiting in the queue are
// not such work: the pass never dispatches them, and their expiry is by
// age, so the next pass (or the next wait) drops the same ones. Keeping
// the word up for them would pump the X connection on every line of a
// script that never waits.
void KeepAttentionForLastingWork() {
  if (HasActiveHooks(HOOK_FILTER)) RaiseAttention(ATTENTION_HOOKS);
}

}  // namespace ov
