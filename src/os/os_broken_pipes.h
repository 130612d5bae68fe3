// Writes into a pipe, a FIFO or a socket whose reader has gone.
#pragma once

namespace ov {

// Makes such writes fail with EPIPE, reported as the write errors they are,
// instead of ending the program: SIGPIPE gets a handler that does nothing.
// Ignoring the signal would hand the ignoring down through exec to every
// program the player starts, and one that writes into a pipeline would then
// not end when its reader does; a caught signal is back at its default
// there. 1, or 0 when the handler cannot be installed.
int OSCatchBrokenPipes();

}  // namespace ov
