// Temporary files the start-up makes (the unpacked copy of a packed applet),
// deleted at shutdown.
#pragma once

namespace ov {

// A new unique temporary file name, kept on the list; null when none can be
// made. Valid until DeleteTempFiles.
const char* MakeTempFile();
// Deletes every listed file and empties the list.
void DeleteTempFiles();

}  // namespace ov
