// The player's option table, shared by the command line and the
// configuration file: reading both into one slot array, applying the slots
// to the run's records, and the tag texts handed to required plugins.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/player_records.h"

namespace ov {

inline constexpr int kOptionSlotCount = 89;

enum OptionSlot : int {
  SLOT_APPLET = 0,
  SLOT_WINDOW = 1,
  SLOT_BORDERLESS = 2,
  SLOT_SIZEABLE = 3,
  SLOT_BACKFILL = 4,
  SLOT_HIDETITLEBAR = 5,
  SLOT_BRUSH = 6,
  SLOT_STARTCOLOR = 7,
  SLOT_ENDCOLOR = 8,
  SLOT_SCRDEPTH = 9,
  SLOT_QUIET = 11,
  SLOT_BRUSHFILE = 13,
  SLOT_FIXED = 15,
  SLOT_NOSOUND = 16,
  SLOT_SCALEPICTURE = 18,
  SLOT_PICXPOS = 19,
  SLOT_PICYPOS = 20,
  SLOT_PICTRANS = 21,
  SLOT_FULLSCREEN = 22,
  SLOT_NOHIDE = 26,
  SLOT_SCRWIDTH = 27,
  SLOT_SCRHEIGHT = 28,
  SLOT_FAKEFULLSCREEN = 29,
  SLOT_HIDEPOINTER = 30,
  SLOT_NOMODESWITCH = 31,
  SLOT_DEBUGDEVICE = 33,
  SLOT_AUTOSCALE = 36,
  SLOT_SCALEWIDTH = 37,
  SLOT_SCALEHEIGHT = 38,
  SLOT_SMOOTHSCALE = 39,
  SLOT_LAYERSCALE = 40,
  SLOT_KEEPPROPORTIONS = 61,
  SLOT_FITSCALE = 62,
  SLOT_XSERVER = 64,
  SLOT_AUDIODEVICE = 65,
  SLOT_SKIPPLUGINS = 67,
  SLOT_SOFTTIMER = 70,
  SLOT_REQUIREPLUGINS = 74,
  SLOT_DISABLEBLANKER = 75,
  SLOT_TEMPDIR = 78,
  SLOT_MODEREQUESTER = 79,
  SLOT_ASKDISPLAYMODE = 80,
  SLOT_MONITOR = 81,
  SLOT_ALLDISPLAYS = 82,
  SLOT_NOMOUSEHOOK = 83,
  SLOT_REQUIRETAGS = 86,
  SLOT_DEBUGOUTPUT = 87,
  SLOT_NUMCHANNELS = 88,
};

struct OptionDef {
  const char* name;
  int slot;
  bool takes_value;
};

std::span<const OptionDef> OptionTable();
// Case-insensitive; null for a name that is no option.
const OptionDef* FindOption(std::string_view name);

// What the command line and the configuration file set. A switch is on
// when its word is non-zero; a value option holds its text once given.
struct OptionSlots {
  int32_t on[kOptionSlotCount] = {};
  bool given[kOptionSlotCount] = {};
  std::string text[kOptionSlotCount];

  bool Has(int slot) const { return given[slot]; }
  bool On(int slot) const { return given[slot] && on[slot] != 0; }
};

// Reads the program's arguments after the first. Each argument stays one
// token: one that begins with "-" names an option (the name runs over
// letters, digits and "_"; one character after it is dropped and the rest
// of the argument is the option's value, as in "-SCRWIDTH=640"); any other
// argument is a value, whatever it holds. A value-taking option or a user
// argument also takes a following argument that is a negative number. The
// first value nothing waits for is the applet path. 0 or ERR_ARGS.
int32_t ParseCommandLine(std::span<const char* const> arguments, OptionSlots* slots,
                         std::vector<UserArgument>* user_arguments);

// The configuration file of an applet: the extension of the path's file
// part replaced by ".ini" (appended when the file part has no ".").
std::string ConfigFilePath(std::string_view applet_path);

// Lines KEY = VALUE into the same slots, after the command line. 0 or
// ERR_INISYNTAX.
int32_t ParseConfigText(std::string_view text, OptionSlots* slots,
                        std::vector<UserArgument>* user_arguments);

// Turns the slots into settings of the two records and of the process
// (quiet, the temporary folder, the call trace). 0 or an ERR_ code.
int32_t ApplyOptions(const OptionSlots& slots, PlayerConfig* config, AppletInfo* info);

// "a|b|c" as "a\0b\0c\0\0"; the names of such a list in order.
std::string MakeNameList(std::string_view text);
std::vector<std::string> NamesOfList(const std::string& list);

// The tags REQUIRETAGS gives the named plugin (none when no group
// matches). 0 or ERR_REQUIRETAGFMT.
int32_t RequireTagsFor(std::string_view tags_text, std::string_view plugin, TagList* out);

}  // namespace ov
