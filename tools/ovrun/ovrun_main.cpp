// ovrun: runs an applet or a chunk with the test command group, standing in
// for the player in script tests until the player's start-up exists.
//   ovrun [-QUIET] [-DEBUGDEVICE NAME] FILE
// Output and the error report go to standard output as the player writes
// them with a debug device; the exit status is 0 like the player's.
#include <cstdio>
#include <string>
#include <string_view>

#include "ovrun/script_host.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

int main(int argc, char** argv) {
  std::string path;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-DEBUGDEVICE") {
      ++i;  // its value names the console; output goes to standard output
    } else if (arg == "-QUIET") {
      quiet = true;
    } else if (path.empty()) {
      path = argv[i];
    } else {
      std::fprintf(stderr, "usage: ovrun [-QUIET] [-DEBUGDEVICE NAME] FILE\n");
      return 2;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "usage: ovrun [-QUIET] [-DEBUGDEVICE NAME] FILE\n");
    return 2;
  }
  std::string error;
  std::optional<ov::ScriptImage> image = ov::ReadScriptImage(path, &error);
  if (!image) {
    std::printf("Error: %s\n", error.c_str());
    return 0;
  }
  ov::VMState* L = ov::OpenScriptVM();
  if (!L) {
    std::printf("Not enough memory.\n");
    return 0;
  }
  // Quiet silences the console progress lines, as in the player.
  if (quiet) ov::SetRuntimeAttrs(L, ov::RTATTR_QUIET, 1, ov::RTATTR_END);
  int32_t code = ov::LoadScriptImage(L, *image, path.c_str());
  if (code == 0) code = ov::RunMainFunction(L);
  std::fflush(stdout);
  if (code != 0 && code != ov::ERR_USERABORT) std::printf("%s\n", ov::ErrorReport(code, *image).c_str());
  ov::VMClose(L);
  return 0;
}
