// Calling a script command the way a script would: through the globals
// table, by its name in lower case. The start-up creates the applet's
// objects this way, and the display modes their backdrops.
#pragma once

#include <cstddef>

namespace ov {

struct VMState;

// Command names longer than this are refused.
inline constexpr size_t kCommandNameSize = 52;

// Pushes the global function `name` (lower-cased); false when there is none
// (nothing is pushed then).
bool PushCommand(VMState* L, const char* name);

}  // namespace ov
