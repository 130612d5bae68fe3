/*
 * Fills the service tables through which script commands, the start-up and shutdown error report
 * and plugins reach the requesters and the X11 clipboard. InstallRequesterServices hands out the
 * functions above it, and control later arrives through those pointers rather than by direct
 * calls. The script-facing functions add CurrentDisplay and kScriptWord to the caller's arguments
 * and pass the call on, so they keep no state of their own. File answers and clipboard reads also
 * pass through a temporary record, whose buffers are released here before the function returns.
 */
#include "player/requester_services.h"

#include <cstring>

#include "core/errors.h"
#include "display/clipboard_brushes.h"
#include "display/display_list.h"
#include "display/requesters.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "platform/x11/desktop_libraries.h"
#include "platform/x11/platform_hooks.h"
#include "platform/x11/x_clipboard.h"
#include "plugins/requester_services.h"
#include "runtime/error_codes.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Script commands ask for the current display's requesters.
constexpr int32_t kScriptWord = 1;

// CurrentDisplay is read at the moment of the call, here and in the wrappers below, so a requester
// belongs to whichever display is current then, not to the one current at installation.
int32_t SystemRequestCommand(VMState* L, const char* title, const char* body, const char* buttons, int32_t icon,
                             int32_t* choice) {
  return SystemRequestInternal(L, CurrentDisplay, title, body, buttons, icon, kScriptWord, choice);
}

int32_t StringRequestCommand(VMState* L, const char* title, const char* body, const char* def, int32_t type,
                             int32_t max_length, int32_t password, char* out1025) {
  return StringRequestInternal(L, CurrentDisplay, title, body, def, type, max_length, password, kScriptWord,
                               out1025);
}

int32_t ListRequestCommand(VMState* L, const char* title, const char* body, const char* choices, int32_t def,
                           int32_t* index) {
  return ListRequestInternal(L, CurrentDisplay, title, body, choices, def, kScriptWord, index);
}

int32_t FileRequestCommand(VMState* L, const char* title, const char* pattern, int32_t mode, const char* path,
                           const char* file, int32_t hide_icons, FileRequestAnswer* out) {
  *out = FileRequestAnswer{};
  FileRequestResult result{};
  const int32_t code =
      FileRequestInternal(L, CurrentDisplay, title, pattern, mode, path, file, hide_icons, kScriptWord, &result);
  // A zero code alone is not an answer: ok must be set too. Otherwise the caller gets code 0 with
  // the emptied answer, whose count the start-up's applet question tests.
  if (code == 0 && result.ok) {
    out->directory = result.directory != nullptr ? result.directory : "";
    size_t size = 0;
    // The names lie end to end, each with its own zero byte, so the running size is also the
    // offset of the next name. For "a" and "bc" it goes 0, 2, 5, and all 5 bytes are copied, inner
    // zeros included.
    for (int32_t i = 0; i < result.count; ++i) size += std::strlen(result.names + size) + 1;
    out->names.assign(result.names != nullptr ? result.names : "", result.names != nullptr ? size : 0);
    out->count = result.count;
    out->ok = true;
  }
  // Runs on every outcome. The answer holds its own copies by now, so the requester's buffers can
  // go.
  OSFree(result.directory);
  OSFree(result.names);
  return code;
}

int32_t PathRequestCommand(VMState* L, const char* title, int32_t mode, const char* path, char** out) {
  return PathRequestInternal(L, CurrentDisplay, title, mode, path, kScriptWord, out);
}

int32_t FontRequestCommand(VMState* L, const char* title, const char* font, int32_t size, FontRequestRecord* out) {
  return FontRequestInternal(L, CurrentDisplay, title, font, size, kScriptWord, out);
}

int32_t ColorRequestCommand(VMState* L, const char* title, int32_t color, int32_t* out) {
  return ColorRequestInternal(L, CurrentDisplay, title, color, kScriptWord, out);
}

// A system, file or path requester leaves no key or button of the display
// pressed behind it.
void MarkRequesterOpen(VMState*, bool active, bool clear_input) {
  if (CurrentDisplay == nullptr) return;
  CurrentDisplay->requester_open = active ? 1 : 0;
  // Input state is dropped only when the requester closes and the caller asked for it; opening one
  // just sets the flag.
  if (!active && clear_input) ClearDisplayInputState(CurrentDisplay);
}

// Serves the error report, which can come when no display exists, hence the null display and a
// word of 0 instead of kScriptWord. The button chosen is discarded; only the requester's own code
// is returned.
int32_t ErrorRequester(VMState* L, const char* title, const char* body, const char* buttons, int icon) {
  int32_t choice = 0;
  return SystemRequestInternal(L, nullptr, title, body, buttons, icon, 0, &choice);
}

int32_t SetClipboardText(VMState*, const char* text) {
  ClipboardOffer offer{};
  offer.text = text;
  return SetXClipboard(CLIPBOARD_TEXT, &offer);
}

int32_t SetClipboardBrush(VMState* L, ObjectID brush) {
  ClipboardOffer picture{};
  // The brush is turned into a picture offer by the installed hooks. If that fails, its code is
  // returned and the clipboard is not touched.
  if (int32_t code = GetClipboardBrushHooks().get_brush(L, brush, &picture)) return code;
  return SetXClipboard(CLIPBOARD_IMAGE, &picture);
}

// Releases whatever the record still owns and empties it. A caller that has given the bitmap or
// alpha away must null those fields first, or the new owner is left with freed pictures.
void FreeReadRecord(ClipboardReadRecord* record) {
  OSFree(record->text);
  if (record->bitmap != nullptr) DeleteBitmap(record->bitmap);
  if (record->alpha != nullptr) DeleteAlphaBitmap(record->alpha);
  *record = ClipboardReadRecord{};
}

// Text ends up as a string on the VM stack, with "" standing in for a null text, while a picture
// goes to the add_brush hook. Any other type pushes nothing here and returns the read's code, so
// the caller must look at *type before using the stack.
int32_t ReadClipboard(VMState* L, int32_t* type) {
  ClipboardReadRecord record{};
  int32_t code = ReadXClipboard(L, &record, type);
  if (code == 0 && *type == CLIPBOARD_TEXT) {
    VMPushString(L, record.text != nullptr ? record.text : "");
  } else if (code == 0 && *type == CLIPBOARD_IMAGE) {
    if (record.bitmap == nullptr) {
      code = ERR_CLIPREAD;
    } else if ((code = GetClipboardBrushHooks().add_brush(L, &record)) == 0) {
      // After a successful add_brush the brush owns both pictures, so they are taken out of the
      // record before FreeReadRecord below. On failure they stay in it and are freed there.
      record.bitmap = nullptr;
      record.alpha = nullptr;
    }
  }
  FreeReadRecord(&record);
  return code;
}

int32_t PeekClipboard(VMState* L, int32_t* type) { return PeekXClipboard(L, type); }

int32_t ClearClipboard(VMState*) { return ClearXClipboard(); }

int32_t OpenURL(VMState*, const char* url) { return OpenURLExternal(url); }

}  // namespace

// Starts from the services already installed and writes the whole table back, so it must run after
// whoever sets the other fields. InstallPlayerServices relies on this: its applet and argument
// entries survive the call.
void InstallRequesterServices() {
  SystemServices services = GetSystemServices();
  services.system_request = SystemRequestCommand;
  services.string_request = StringRequestCommand;
  services.list_request = ListRequestCommand;
  services.file_request = FileRequestCommand;
  services.path_request = PathRequestCommand;
  services.font_request = FontRequestCommand;
  services.color_request = ColorRequestCommand;
  services.requester_active = MarkRequesterOpen;
  services.set_clipboard_text = SetClipboardText;
  services.set_clipboard_brush = SetClipboardBrush;
  services.read_clipboard = ReadClipboard;
  services.peek_clipboard = PeekClipboard;
  services.clear_clipboard = ClearClipboard;
  services.open_url = OpenURL;
  services.free_memory = GetFreeMemory;
  InstallSystemServices(services);
  SetErrorRequester(ErrorRequester);
  SetPluginRequesterServices(
      {SystemRequestInternal, FileRequestInternal, PathRequestInternal, SetRequesterAdapter, DialogLibrariesLoaded});
}

}  // namespace ov
