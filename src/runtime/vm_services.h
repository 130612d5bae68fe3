// Connects the script VM to the runtime services it reaches through its host
// hooks: the error-argument text and number, the character table for
// case-insensitive names, and the console. The start-up calls it once after
// creating the VM; without it the VM folds only ASCII letters.
#pragma once

namespace ov {

void ConnectRuntimeToVM();

}  // namespace ov
