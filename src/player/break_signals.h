// Ctrl+C and termination requests for the player program.
#pragma once

namespace ov {

// SIGINT and SIGTERM ask the script to stop as a user abort: the abort flag
// is set, the interpreter and the long-running commands (pattern matching,
// Eval) stop at their next step, and the player shuts down in order (its
// temporary files are deleted, plugins closed). A second signal that comes
// before the first was served ends the program at once, so a player blocked
// outside the script (a console requester waiting for input) can still be
// ended.
void InstallBreakSignals();

}  // namespace ov
