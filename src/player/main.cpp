// The program entry of the player.
#include "player/break_signals.h"
#include "player/startup.h"

int main(int argc, char** argv) {
  ov::InstallBreakSignals();
  return ov::ExitStatusOf(ov::PlayerMain(argc, argv));
}
