/*
 * Builds, at compile time, one flat table that maps constant names to values, and hands out a view
 * of it. The hand-written entries come first, then one numeric entry for each row of the error
 * name table, then an entry with a null name that marks the end. An entry carries either a text
 * or, when its text pointer is null, a number. Values repeat between families and even within one
 * (LONG and INTEGER are both 1, SHORT and WORD both 6), so only the name identifies an entry. The
 * table is never changed at run time, so it can be read at any moment without set-up.
 */
#include "stdlib/system_constants.h"

#include <array>
#include <iterator>

#include "runtime/error_codes.h"

namespace ov {
namespace {

// The group's own constants, in the order scripts and tools expect them.
constexpr ConstantEntry kOwnConstants[] = {
    {"SECONDS", nullptr, 0},
    {"MILLISECONDS", nullptr, 1},
    {"TICKS", nullptr, 2},
    {"DATEYEAR", nullptr, 0},
    {"DATEMONTH", nullptr, 1},
    {"DATEDAY", nullptr, 2},
    {"DATETIME", nullptr, 3},
    {"CHIPMEMORY", nullptr, 0},
    {"FASTMEMORY", nullptr, 1},
    {"NIL", nullptr, 0},
    {"STRING", nullptr, 3},
    {"LONG", nullptr, 1},
    {"FLOAT", nullptr, 11},
    {"DOUBLE", nullptr, 12},
    {"INTEGER", nullptr, 1},
    {"NUMBER", nullptr, 2},
    {"FUNCTION", nullptr, 5},
    {"TABLE", nullptr, 4},
    {"USERDATA", nullptr, 8},
    {"LIGHTUSERDATA", nullptr, 9},
    {"THREAD", nullptr, 10},
    {"BYTE", nullptr, 7},
    {"SHORT", nullptr, 6},
    {"WORD", nullptr, 6},
    {"REQ_NORMAL", nullptr, 0},
    {"REQ_MULTISELECT", nullptr, 1},
    {"REQ_SAVEMODE", nullptr, 2},
    {"REQ_HIDEICONS", nullptr, 65536},
    {"PRGTYPE_SCRIPT", nullptr, 0},
    {"PRGTYPE_APPLET", nullptr, 1},
    {"PRGTYPE_PROGRAM", nullptr, 2},
    {"REQICON_NONE", nullptr, 0},
    {"REQICON_INFORMATION", nullptr, 1},
    {"REQICON_ERROR", nullptr, 2},
    {"REQICON_WARNING", nullptr, 3},
    {"REQICON_QUESTION", nullptr, 4},
    {"CLIPBOARD_EMPTY", nullptr, 0},
    {"CLIPBOARD_TEXT", nullptr, 1},
    {"CLIPBOARD_IMAGE", nullptr, 2},
    {"CLIPBOARD_SOUND", nullptr, 3},
    {"CLIPBOARD_UNKNOWN", nullptr, 4},
    {"AMIGAICON_DISK", nullptr, 1},
    {"AMIGAICON_DRAWER", nullptr, 2},
    {"AMIGAICON_TOOL", nullptr, 3},
    {"AMIGAICON_PROJECT", nullptr, 4},
    {"AMIGAICON_NONE", "::none", 0},
    {"HKEY_CLASSES_ROOT", nullptr, 0},
    {"HKEY_CURRENT_CONFIG", nullptr, 1},
    {"HKEY_LOCAL_MACHINE", nullptr, 2},
    {"HKEY_USERS", nullptr, 3},
    {"HKEY_CURRENT_USER", nullptr, 4},
    {"ORVELLA", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},
    {"LANGUAGE_ENGLISH", nullptr, 0},
    {"LANGUAGE_GERMAN", nullptr, 1},
    {"LANGUAGE_DUTCH", nullptr, 2},
    {"LANGUAGE_ITALIAN", nullptr, 3},
    {"LANGUAGE_FRENCH", nullptr, 4},
    {"LANGUAGE_SPANISH", nullptr, 5},
    {"LANGUAGE_PORTUGUESE", nullptr, 6},
    {"LANGUAGE_SWEDISH", nullptr, 7},
    {"LANGUAGE_DANISH", nullptr, 8},
    {"LANGUAGE_FINNISH", nullptr, 9},
    {"LANGUAGE_NORWEGIAN", nullptr, 10},
    {"LANGUAGE_POLISH", nullptr, 11},
    {"LANGUAGE_HUNGARIAN", nullptr, 12},
    {"LANGUAGE_GREEK", nullptr, 13},
    {"LANGUAGE_CZECH", nullptr, 14},
    {"LANGUAGE_TURKISH", nullptr, 15},
    {"LANGUAGE_CROATIAN", nullptr, 16},
    {"LANGUAGE_RUSSIAN", nullptr, 17},
    {"LANGUAGE_UNKNOWN", nullptr, 18},
    {"COUNTRY_UK", nullptr, 0},
    {"COUNTRY_USA", nullptr, 1},
    {"COUNTRY_AUSTRALIA", nullptr, 2},
    {"COUNTRY_BELGIUM", nullptr, 3},
    {"COUNTRY_BULGARIA", nullptr, 4},
    {"COUNTRY_BRAZIL", nullptr, 5},
    {"COUNTRY_CANADA", nullptr, 6},
    {"COUNTRY_CZECHREPUBLIC", nullptr, 7},
    {"COUNTRY_DENMARK", nullptr, 8},
    {"COUNTRY_GERMANY", nullptr, 9},
    {"COUNTRY_SPAIN", nullptr, 10},
    {"COUNTRY_FRANCE", nullptr, 11},
    {"COUNTRY_GREECE", nullptr, 12},
    {"COUNTRY_ITALY", nullptr, 13},
    {"COUNTRY_LIECHTENSTEIN", nullptr, 14},
    {"COUNTRY_LITHUANIA", nullptr, 15},
    {"COUNTRY_LUXEMBOURG", nullptr, 16},
    {"COUNTRY_HUNGARY", nullptr, 17},
    {"COUNTRY_MALTA", nullptr, 18},
    {"COUNTRY_MONACO", nullptr, 19},
    {"COUNTRY_NETHERLANDS", nullptr, 20},
    {"COUNTRY_NORWAY", nullptr, 21},
    {"COUNTRY_POLAND", nullptr, 22},
    {"COUNTRY_PORTUGAL", nullptr, 23},
    {"COUNTRY_ROMANIA", nullptr, 24},
    {"COUNTRY_RUSSIA", nullptr, 25},
    {"COUNTRY_SANMARINO", nullptr, 26},
    {"COUNTRY_SLOVAKIA", nullptr, 27},
    {"COUNTRY_SLOVENIA", nullptr, 28},
    {"COUNTRY_SWITZERLAND", nullptr, 29},
    {"COUNTRY_FINLAND", nullptr, 30},
    {"COUNTRY_SWEDEN", nullptr, 31},
    {"COUNTRY_TURKEY", nullptr, 32},
    {"COUNTRY_IRELAND", nullptr, 33},
    {"COUNTRY_AUSTRIA", nullptr, 34},
    {"COUNTRY_ICELAND", nullptr, 35},
    {"COUNTRY_ANDORRA", nullptr, 36},
    {"COUNTRY_UKRAINE", nullptr, 37},
    {"COUNTRY_UNKNOWN", nullptr, 38},
    {"PLUGINCAPS_CONVERT", nullptr, 1},
    {"PLUGINCAPS_LIBRARY", nullptr, 2},
    {"PLUGINCAPS_IMAGE", nullptr, 4},
    {"PLUGINCAPS_ANIM", nullptr, 8},
    {"PLUGINCAPS_SOUND", nullptr, 16},
    {"PLUGINCAPS_VECTOR", nullptr, 32},
    {"PLUGINCAPS_VIDEO", nullptr, 64},
    {"PLUGINCAPS_SAVEIMAGE", nullptr, 128},
    {"PLUGINCAPS_SAVEANIM", nullptr, 256},
    {"PLUGINCAPS_SAVESAMPLE", nullptr, 512},
    {"PLUGINCAPS_REQUIRE", nullptr, 1024},
    {"PLUGINCAPS_DISPLAYADAPTER", nullptr, 2048},
    {"PLUGINCAPS_TIMERADAPTER", nullptr, 4096},
    {"PLUGINCAPS_REQUESTERADAPTER", nullptr, 8192},
    {"PLUGINCAPS_FILEADAPTER", nullptr, 16384},
    {"PLUGINCAPS_DIRADAPTER", nullptr, 32768},
    {"PLUGINCAPS_AUDIOADAPTER", nullptr, 65536},
    {"FILETYPE_IMAGE", nullptr, 0},
    {"FILETYPE_ANIM", nullptr, 1},
    {"FILETYPE_SOUND", nullptr, 2},
    {"FILETYPE_VIDEO", nullptr, 3},
    {"FILETYPEFLAGS_SAVE", nullptr, 1},
    {"FILETYPEFLAGS_ALPHA", nullptr, 2},
    {"FILETYPEFLAGS_QUALITY", nullptr, 4},
    {"FILETYPEFLAGS_FPS", nullptr, 8},
};

// Counted by the compiler, so the table grows with the list above. The assertion further down
// holds the expected number and has to be changed together with the list.
constexpr size_t kOwnCount = std::size(kOwnConstants);
// Taken from the error table itself: a new error name enlarges the constants table without an edit
// here.
constexpr size_t kErrorCount = std::size(kErrorNames);

// The own constants, then every error code by its name, then the end mark.
constexpr std::array<ConstantEntry, kOwnCount + kErrorCount + 1> MakeTable() {
  // Value-initialised, so every slot starts with null pointers and zero before the loops fill it.
  // The size is the sum of both sources plus one slot for the end mark.
  std::array<ConstantEntry, kOwnCount + kErrorCount + 1> table{};
  // Next free slot, shared by both loops. With 135 own constants and 572 error names it is 135
  // after the first loop and 707 after the second, which is the last index of the 708 slots.
  size_t n = 0;
  for (const ConstantEntry& c : kOwnConstants) table[n++] = c;
  // The null text makes the entry a number. Only the name's pointer is copied, so the characters
  // stay in the error table, which has to live as long as this one.
  for (const ErrorName& e : kErrorNames) table[n++] = ConstantEntry{e.name, nullptr, double(e.code)};
  // The null name is what a reader looks for when it gets only a pointer to the first entry, so
  // this has to stay the last slot written.
  table[n] = ConstantEntry{nullptr, nullptr, 0};
  return table;
}

// Evaluated by the compiler: a write past the end in MakeTable would stop the build instead of
// corrupting memory. The result has static storage, so pointers into it stay valid for the whole
// run.
constexpr auto kTable = MakeTable();
// The error names are every code the player defines (1249 and 1406 to 1408
// are not codes), so the table holds 135 + 572 entries.
static_assert(kOwnCount == 135);

}  // namespace

// The length leaves out the end mark, so a loop over the span sees 707 entries and never a null
// name. The mark still lies directly behind them in memory, which is why OpenSystemLib can pass on
// data() without a count.
std::span<const ConstantEntry> SystemConstants() { return {kTable.data(), kTable.size() - 1}; }

}  // namespace ov
