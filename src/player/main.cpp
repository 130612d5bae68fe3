// The program entry of the player.
#include <malloc.h>

#include "os/os_broken_pipes.h"
#include "player/break_signals.h"
#include "player/startup.h"

int main(int argc, char** argv) {
  // Scripts build and drop large tables, strings and pictures over and over.
  // With the allocator's default padding each round gave the top of the heap
  // back to the system and faulted it in again, page by page, which cost
  // more than the script's own work; sixteen megabytes stay mapped instead.
  mallopt(M_TOP_PAD, 16 << 20);
  ov::InstallBreakSignals();
  // A reader of a FIFO or a pipe the script writes into may go away: the
  // write fails, the player goes on.
  ov::OSCatchBrokenPipes();
  return ov::ExitStatusOf(ov::PlayerMain(argc, argv));
}
