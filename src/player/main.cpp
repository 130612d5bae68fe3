// The program entry of the player.
#include "player/startup.h"

int main(int argc, char** argv) { return ov::ExitStatusOf(ov::PlayerMain(argc, argv)); }
