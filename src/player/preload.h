// Creating what an applet declares before its main chunk runs: the preload
// items, through the same script commands a script would call, and the
// display descriptions through CreateDisplay; plus the overrides that the
// applet and the command line apply to those descriptions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/player_records.h"

namespace ov {

struct VMState;

// The applet's own override record onto display description 1 (added when
// missing and anything was given). 0 or ERR_MEM.
int32_t ApplyAppletOverrides(AppletInfo* info);

// The command-line display options onto description 1, or onto every
// description with ALLDISPLAYS.
void ApplyCommandLineDisplayOptions(AppletInfo* info, const PlayerConfig* config);

// Marks repeated picture files among brushes, sprites and anims so that the
// later loads are served from the picture cache.
void MarkCachedPictures(AppletInfo* info);

// Called before each item and after each step; an error ends the start-up.
using ProgressStep = int32_t (*)();

// Runs every preload item but displays and plugins, in list order. 0 or
// the first command's error.
int32_t RunPreloadItems(VMState* L, AppletInfo* info, ProgressStep progress);

// Calls CreateDisplay for every display description, in list order;
// `hidden` starts them all hidden. 0 or the first error.
int32_t CreateDisplays(VMState* L, AppletInfo* info, bool hidden);

// Arguments of CallScriptFunction.
struct ScriptArg {
  enum Kind { kInt = 0, kUInt = 1, kText = 2, kNil = 3, kPointer = 4 } kind;
  int64_t number = 0;
  const char* text = nullptr;
  void* pointer = nullptr;
};

// Calls a script command or function by name (case-insensitive) with the
// arguments, in protected mode. 0 without a VM state; ERR_UNIMPLCMD when
// no such function exists; else the call's result.
int32_t CallScriptFunction(VMState* L, const char* name, int results, const std::vector<ScriptArg>& args);

// Table builders for the option tables handed to commands (into the table
// on top of the stack, or pushing a new one).
void PushGradientFields(VMState* L, const GradientSettings& g);
void PushRegionTable(VMState* L, const char* key, const std::vector<DisplayRegion>& regions);
void PushMenuTree(VMState* L, const std::vector<MenuNode>& level);

}  // namespace ov
