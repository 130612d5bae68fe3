// Runs compiled scripts in the VM for tests, examples and benchmarks, with a
// small test command group, until the player's own start-up can run them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "applet/applet_writer.h"

namespace ov {

struct VMState;

// What the runner takes from an applet file (or a bare chunk file).
struct ScriptImage {
  std::vector<uint8_t> chunk;
  std::vector<AppletLabel> labels;
  std::vector<AppletSourceFile> sourceFiles;
};

// Reads an applet ("OVA" section stream) or a bare chunk.
std::optional<ScriptImage> ReadScriptImage(const std::string& path, std::string* error);

// A VM with the test command group registered: DebugPrint (prints its
// arguments like the system group's command), SetMetaTable, and next (used
// by generic for loops over tables).
VMState* OpenScriptVM();

// Opens the player's command groups that exist so far (their commands and
// constants), in the player's order.
void OpenPlayerGroups(VMState* L);

// Loads the chunk and pushes the main function; makes the label table.
// Answers 0 or the loader's code.
int32_t LoadScriptImage(VMState* L, const ScriptImage& image, const char* name);

// Runs the function on top of the stack in protected mode; 0 or the code.
int32_t RunMainFunction(VMState* L);

// "FILE:LINE: message" and "In function: NAME" for an error that ended the
// script ("Error: message" when no line is known), as the player reports it
// on the debug console, without the last newline.
std::string ErrorReport(int32_t code, const ScriptImage& image);

}  // namespace ov
