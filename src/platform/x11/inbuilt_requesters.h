// The seven requesters the player shows itself when no requester-adapter
// plugin supplies one: a GTK dialog on the GTK requester thread when GTK is
// usable, otherwise a dialogue on standard output and the console input.
// Both forms fill the same results. Each returns 0 or an error code; the
// display is the one the requester belongs to (or null).
#pragma once

#include <cstdint>

#include "core/requester_records.h"

namespace ov {

struct VMState;
struct Display;

// 0xRRGGBB, -1 when cancelled. `initial` is 0xRRGGBB or -1.
int32_t InbuiltColorRequest(VMState* L, Display* display, const char* title, int32_t initial, int32_t* color);
// The 0-based choice, -1 when cancelled. `choices`: strings each ended by a
// zero byte, the list ended by an empty one.
int32_t InbuiltListRequest(VMState* L, Display* display, const char* title, const char* body, const char* choices,
                           int32_t default_index, int32_t* index);
// The caller fills the record's defaults; an empty family: nothing chosen.
int32_t InbuiltFontRequest(VMState* L, Display* display, const char* title, const char* font_name, int32_t size,
                           FontRequestResult* result);
// Buttons count from 1 at the left, the rightmost is 0; 0 also with a
// single button. A null button text means one OK button.
int32_t InbuiltSystemRequest(VMState* L, Display* display, const char* title, const char* body, const char* buttons,
                             int32_t icon, int32_t* choice);
// The text into the caller's zero-filled 1025-byte buffer; ERR_USERABORT
// when the dialog was cancelled. Type 3 accepts only numbers.
int32_t InbuiltStringRequest(VMState* L, Display* display, const char* title, const char* body,
                             const char* default_text, int32_t type, int32_t max_length, int32_t password,
                             char* destination);
// Mode 0 normal, 1 multi-select, 2 save.
int32_t InbuiltFileRequest(VMState* L, Display* display, const char* title, const char* pattern, int32_t mode,
                           const char* directory, const char* file, int32_t hide_icons, FileRequestResult* result);
// An OSAlloc copy of the chosen directory, null when cancelled; ERR_MEM when
// it cannot be copied. Mode 2 asks for a directory to create or save into.
int32_t InbuiltPathRequest(VMState* L, Display* display, const char* title, int32_t mode, const char* path,
                           char** result);

}  // namespace ov
