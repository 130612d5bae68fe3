// A display's appearance as an option table: the second argument of
// CreateDisplay, the argument of SetDisplayAttributes and the applet's
// display descriptions. Reading such a table into a display record, the
// mode and backdrop options, and applying a changed set of attributes to a
// live display: in place, or by making its window anew.
#pragma once

#include <cstdint>

#include "display/display_record.h"

namespace ov {

struct VMState;

// What parsing noticed beside the record.
struct ParsedAttributes {
  bool scale_given;        // scalewidth or scaleheight
  bool orientation_given;
  bool x_given, y_given;
  bool regions_changed;
};

// Reads the table at `index` into the record. When creating, every key is
// read; otherwise the window part only while no display recording runs.
int32_t ParseDisplayAttributes(VMState* L, int index, Display* display, bool creating, ParsedAttributes* parsed);
// A table of region tables under `key` (at most 64, each a BOX with x, y,
// width and height). The regions go to `regions`, their count and whether
// the key was there to the out words.
int32_t ParseDisplayRegions(VMState* L, int index, const char* key, DisplayRegionRecord* regions, uint32_t* count,
                            uint32_t* given);
int32_t ParseXServerOption(VMState* L, int index, Display* display);
// `mode`, `scrwidth`, `scrheight`, `scrdepth`, `desktop`, then `backfill`.
int32_t ParseDisplayModeOptions(VMState* L, int index, DisplayOverrides* mode);
// `backfill` = {type, color, startcolor, endcolor, x, y, brush,
// scalepicture, hidetitlebar, smoothscale}.
int32_t ParseBackfillOptions(VMState* L, int index, DisplayOverrides* mode);

// Applies the table to a live display (no_refresh: leave the window's
// contents alone).
int32_t ApplyDisplayAttributes(VMState* L, int index, Display* display, bool no_refresh);

// SetDisplayAttributes(table) on the current display.
int32_t SetDisplayAttributesCommand(VMState* L);

}  // namespace ov
