/*
 * Turns option tables into display records and carries a changed record over to a live display.
 * Window keys are read first, then picture, size and fill, then title and server; scaled sizes
 * given as percentages are worked out last because they need the final width and height.
 * SetDisplayAttributes parses into a copy, so a table refused at the first reading leaves the live
 * attributes alone. The copy then replaces the record, and the picture, the size and the window
 * follow in that order. Optional work goes through the service table, whose entries may be null.
 */
#include "display/display_attributes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "display/dirty_rects.h"
#include "display/display_group.h"
#include "display/display_hooks.h"
#include "display/display_lifecycle.h"
#include "display/display_list.h"
#include "display/display_primitives.h"
#include "display/display_services.h"
#include "display/display_size.h"
#include "display/gradient_options.h"
#include "display/menus.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "plugins/player_links.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

const DisplayServices& Services() { return GetDisplayServices(); }

struct FlagKey {
  const char* key;
  uint32_t flag;
};
// Each key holds a number: nonzero sets the flag, zero clears it, and an absent key leaves it as
// it was. Five of the flags (nomodeswitch, smoothscale, active, hidepointer, disableblanker) are
// not in kWindowFlags, so changing them alone does not remake the window.
constexpr FlagKey kFlagKeys[] = {
    {"borderless", DISPF_BORDERLESS},         {"sizeable", DISPF_SIZEABLE},
    {"fixed", DISPF_FIXED},                   {"nohide", DISPF_NOHIDE},
    {"nomodeswitch", DISPF_NOMODESWITCH},     {"smoothscale", DISPF_SMOOTHSCALE},
    {"active", DISPF_ACTIVE},                 {"hidepointer", DISPF_HIDEPOINTER},
    {"usequartz", DISPF_USEQUARTZ},           {"noclose", DISPF_NOCLOSE},
    {"keepproportions", DISPF_KEEPPROPORTIONS}, {"fitscale", DISPF_FITSCALE},
    {"keepscreenon", DISPF_KEEPSCREENON},     {"hidefromtaskbar", DISPF_HIDEFROMTASKBAR},
    {"hideoptionsmenu", DISPF_HIDEOPTIONSMENU}, {"nohardwarescale", DISPF_NOHARDWARESCALE},
    {"disableblanker", DISPF_DISABLEBLANKER},
};

// Flags whose change makes the window anew.
constexpr uint32_t kWindowFlags = DISPF_BORDERLESS | DISPF_SIZEABLE | DISPF_FIXED | DISPF_NOHIDE | DISPF_USEQUARTZ |
                                  DISPF_NOCLOSE | DISPF_KEEPPROPORTIONS | DISPF_FITSCALE | DISPF_KEEPSCREENON |
                                  DISPF_HIDEFROMTASKBAR | DISPF_HIDEOPTIONSMENU | DISPF_NOHARDWARESCALE;

// Pushes the field `key` of the table at `index`; the caller pops it.
int PushField(VMState* L, int index, const char* key) {
  VMPushString(L, key);
  // The key just pushed shifts a relative index by one: a table at -1 is now at -2. Absolute
  // indexes stay as they are.
  VMGetTable(L, index < 0 ? index - 1 : index);
  return VMGetType(L, -1);
}

// A text of at most capacity - 1 characters: 0 (absent or stored), or
// ERR_WRONGUSAGE when longer; other values raise the reader's type error.
int32_t ReadBoundedText(VMState* L, int index, const char* key, char* out, size_t capacity, bool* found) {
  const int type = PushField(L, index, key);
  if (type == VT_NIL) {
    VMPop(L, 1);
    return 0;
  }
  VMPop(L, 1);
  // The spare byte lets a text of exactly `capacity` characters arrive whole. For a 64-byte field,
  // 64 characters then measure 64 and are refused, instead of being cut to 63 unnoticed.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity + 1]);
  if (!buffer) return ERR_MEM;
  GetTableStringField(L, index, key, buffer.get(), capacity + 1, nullptr);
  if (std::strlen(buffer.get()) >= capacity) return ERR_WRONGUSAGE;
  // Written after the length check, so an absent or overlong text leaves the old one in place.
  std::memcpy(out, buffer.get(), std::strlen(buffer.get()) + 1);
  if (found != nullptr) *found = true;
  return 0;
}

// Expects the region's table on top of the stack, where ParseDisplayRegions has just pushed it. A
// missing type counts as a box, but x, y, width and height must each be there. The record is
// filled after the last check, so a bad region leaves its slot unchanged.
int32_t ReadRegion(VMState* L, DisplayRegionRecord* region) {
  const int table = VMGetTop(L);
  int32_t type = OBJ_BOX;
  GetTableIntField(L, table, "type", &type, nullptr);
  if (type != OBJ_BOX) return ERR_WRONGUSAGE;
  int32_t values[4] = {0, 0, 0, 0};
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    int found = 0;
    GetTableIntField(L, table, keys[i], &values[i], &found);
    if (!found) return ERR_MISSINGPARAMTR;
  }
  // A region may start at 0,0 but must be at least one pixel each way. Its far edge is not
  // compared with the display here; ApplyDisplayAttributes clamps the regions later.
  if (values[0] < 0 || values[1] < 0 || values[2] < 1 || values[3] < 1) return ERR_WRONGUSAGE;
  *region = {OBJ_BOX, values[0], values[1], values[2], values[3]};
  return 0;
}

// Starts from the style the record already has, so a table without fillstyle changes the values of
// the current style. On a display with a gradient, a table with just `color` goes to the gradient
// reader and fill_colour keeps its value.
int32_t ParseFillOptions(VMState* L, int index, Display* d) {
  int found = 0;
  int32_t style = d->fill_style;
  GetTableIntField(L, index, "fillstyle", &style, &found);
  if (found && (style < FILLSTYLE_COLOR || style > FILLSTYLE_TEXTURE)) return ERR_WRONGUSAGE;
  d->fill_style = style;
  switch (style) {
    case FILLSTYLE_GRADIENT: return ParseGradientOptions(L, index, &d->gradient);
    case FILLSTYLE_TEXTURE:
      GetTableIDField(L, index, "texturebrush", &d->texture_brush, nullptr);
      GetTableIntField(L, index, "texturex", &d->texture_x, nullptr);
      GetTableIntField(L, index, "texturey", &d->texture_y, nullptr);
      return 0;
    default: GetTableUIntField(L, index, "color", &d->fill_colour, nullptr); return 0;
  }
}

// Tells whether the fill keys may apply to the picture. Without the service to ask, the owner's
// owns_bgpic decides, and with no owner either the answer is false. A null picture gives true
// unless the owner has a picture that it does not own.
bool MadeByDisplay(const BGPic* picture, const Display* owner) {
  if (picture == nullptr) return owner == nullptr || owner->bgpic == nullptr || owner->owns_bgpic;
  auto made = Services().bgpic_made_by_display;
  return made != nullptr ? made(picture) : owner != nullptr && owner->owns_bgpic;
}

// The picture part: `bgpic`, the size and the fill.
int32_t ParsePicturePart(VMState* L, int index, Display* d, bool creating) {
  ObjectID picture_id{};
  int found = 0;
  GetTableIDField(L, index, "bgpic", &picture_id, &found);
  if (found) {
    BGPic* picture = nullptr;
    // Without the service no picture can be looked up. Automatic ids are sorted out first, because
    // the second error is reported with the id's number.
    if (Services().get_bgpic == nullptr) {
      if (picture_id.IsAutomatic()) return ERR_FINDARRAY;
      SetErrorNumber(picture_id.number);
      return ERR_FINDBGPIC;
    }
    if (int32_t error = Services().get_bgpic(L, picture_id, &picture)) return error;
    // Two displays cannot share a picture. When creating, a match with any display is refused;
    // otherwise the current display may name the picture it already shows.
    for (const Display* other = DisplayListHead(); other != nullptr; other = NextDisplay(other)) {
      if (other->bgpic == picture && (creating || other != CurrentDisplay)) return ERR_MULTIBGPIC;
    }
    d->bgpic = picture;
    d->owns_bgpic = 0;
    DisplayPictureSize(d, &d->width, &d->height);
    // The picture brings its fill along: the service gets the record's fill to write into, and the
    // result is stored back.
    if (Services().get_bgpic_fill != nullptr) {
      DisplayFill fill = DisplayFillOf(d);
      Services().get_bgpic_fill(picture, &fill);
      StoreDisplayFill(d, fill);
    }
    // A new display takes its picture's size, and width, height and the fill keys beside `bgpic`
    // are not read. A live display lets the table override the size, and the fill too if the
    // picture was made by a display.
    if (!creating) {
      GetTableIntField(L, index, "width", &d->width, nullptr);
      GetTableIntField(L, index, "height", &d->height, nullptr);
      if (MadeByDisplay(picture, nullptr)) {
        if (int32_t error = ParseFillOptions(L, index, d)) return error;
      }
    }
  } else {
    GetTableIntField(L, index, "width", &d->width, nullptr);
    GetTableIntField(L, index, "height", &d->height, nullptr);
    if (creating) {
      d->fill_style = FILLSTYLE_COLOR;
      if (int32_t error = ParseFillOptions(L, index, d)) return error;
    } else if (CurrentDisplay == nullptr || MadeByDisplay(CurrentDisplay->bgpic, CurrentDisplay)) {
      if (int32_t error = ParseFillOptions(L, index, d)) return error;
    }
  }
  if (d->width < 1 || d->height < 1) return ERR_WRONGUSAGE;
  return 0;
}

// Reads the window keys into the record and notes in `parsed` those whose mere presence matters
// later. An error can leave the record half filled, which is why a live display is parsed through
// a copy.
int32_t ParseWindowPart(VMState* L, int index, Display* d, bool creating, ParsedAttributes* parsed) {
  uint32_t given = 0;
  const uint32_t drag_before = d->drag_region_count, size_before = d->size_region_count;
  if (int32_t e = ParseDisplayRegions(L, index, "dragregion", d->drag_regions_given, &d->drag_region_count, &given))
    return e;
  // Two sets are kept: the regions as the table gave them, and a working set that is clamped
  // later. An empty table counts as given; it brings the count to 0 and clears the set flag.
  if (given) {
    d->drag_regions_set = d->drag_region_count > 0;
    std::memcpy(d->drag_regions, d->drag_regions_given, sizeof d->drag_regions);
    parsed->regions_changed = true;
  }
  given = 0;
  if (int32_t e = ParseDisplayRegions(L, index, "sizeregion", d->size_regions_given, &d->size_region_count, &given))
    return e;
  if (given) {
    d->size_regions_set = d->size_region_count > 0;
    std::memcpy(d->size_regions, d->size_regions_given, sizeof d->size_regions);
    parsed->regions_changed = true;
  }
  (void)drag_before;
  (void)size_before;

  for (const FlagKey& f : kFlagKeys) {
    double value = 0;
    int found = 0;
    GetTableNumberField(L, index, f.key, &value, &found);
    if (!found) continue;
    if (value != 0) d->flags |= f.flag;
    else d->flags &= ~f.flag;
  }
  int found = 0;
  GetTableIntField(L, index, "x", &d->x, &found);
  parsed->x_given = found != 0;
  found = 0;
  GetTableIntField(L, index, "y", &d->y, &found);
  parsed->y_given = found != 0;

  // The sixth letter of the key, w or h, picks the field. A negative size is a percentage and
  // stays negative until ParseDisplayAttributes knows the display's size.
  for (const char* key : {"scalewidth", "scaleheight"}) {
    int32_t size = 0;
    found = 0;
    GetTableSizeField(L, index, key, true, &size, &found);
    if (!found) continue;
    // A display shows its picture at some size: 0 means none here.
    if (size == 0) return ERR_BADDIMENSIONS;
    (key[5] == 'w' ? d->scaled_width : d->scaled_height) = size;
    parsed->scale_given = true;
  }
  int32_t mode = 0;
  found = 0;
  GetTableIntField(L, index, "scalemode", &mode, &found);
  if (found) {
    if (mode < 0 || mode > 2) return ERR_WRONGUSAGE;
    // The two scale modes exclude each other, so both bits are cleared before one is set.
    d->flags &= ~(DISPF_AUTOSCALE | DISPF_LAYERSCALE);
    if (mode == 1) d->flags |= DISPF_AUTOSCALE;
    if (mode == 2) d->flags |= DISPF_LAYERSCALE;
    if (mode == 0) {
      // auto_scale still tells the mode from before this table, since it is derived from the flags
      // after this function returns. A double buffer that was shown scaled must be drawn again in
      // full.
      if (d->auto_scale && d->scaled_width && d->scaled_height && (d->double_buffer || d->double_buffer_saved)) {
        SetAllDirty(&d->dirty_rects);
      }
      // This also wipes a scalewidth or scaleheight given in the same table as scalemode 0.
      d->scaled_width = d->scaled_height = 0;
      d->letterbox_left = d->letterbox_top = d->letterbox_right = d->letterbox_bottom = 0;
    }
  }
  found = 0;
  GetTableUIntField(L, index, "orientation", &d->orientation, &found);
  parsed->orientation_given = found != 0;

  ObjectID menu_id{};
  found = 0;
  GetTableIDField(L, index, "menu", &menu_id, &found);
  if (found) {
    if (IsDisplayAdapterActive()) return ERR_DISPLAYADAPTERSUPPORT;
    // The id -1 without a pointer takes the menu off the display.
    if (menu_id.number == -1 && menu_id.pointer == nullptr) {
      d->menu = nullptr;
    } else {
      Menu* menu = nullptr;
      if (int32_t error = GetMenuByID(menu_id, &menu)) return error;
      d->menu = menu;
    }
  }
  int32_t monitor = 0;
  found = 0;
  GetTableIntField(L, index, "monitor", &monitor, &found);
  if (found) {
    if (monitor > 1 && !PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
    if (monitor < 1) return ERR_MONITORRANGE;
    // Scripts count monitors from 1 and the record from 0, so monitor 2 is stored as 1. The upper
    // end is checked in ParseDisplayAttributes, once the xserver text is in the record too.
    d->monitor = static_cast<uint32_t>(monitor - 1);
    // A new display sent to a monitor without a position is centred there. Each axis is decided on
    // its own, so a table with just `x` still centres vertically.
    if (creating && !parsed->x_given) {
      d->x = kCentred;
      d->x_pending = 1;
    }
    if (creating && !parsed->y_given) {
      d->y = kCentred;
      d->y_pending = 1;
    }
  }
  return 0;
}

}  // namespace

// Reads entries 0, 1, 2 and so on up to the first nil, so a gap ends the list. An absent key
// returns 0 with `given` untouched, which sets it apart from an empty table. After an error
// `count` and `given` are unchanged, but the regions before the bad entry have already been
// written.
int32_t ParseDisplayRegions(VMState* L, int index, const char* key, DisplayRegionRecord* regions, uint32_t* count,
                            uint32_t* given) {
  const int type = PushField(L, index, key);
  if (type == VT_NIL) {
    VMPop(L, 1);
    return 0;
  }
  if (type != VT_TABLE) {
    VMPop(L, 1);
    SetErrorString(key);
    return ERR_TABEXPECTED2;
  }
  uint32_t n = 0;
  int32_t error = 0;
  for (;; ++n) {
    // Entry 64 is still fetched: nil there means a full list, anything else means one region too
    // many.
    VMRawGetI(L, -1, static_cast<int>(n));
    const int entry = VMGetType(L, -1);
    if (entry == VT_NIL) {
      VMPop(L, 1);
      break;
    }
    // The record holds 64 regions of each kind.
    if (n == static_cast<uint32_t>(kMaxRegions)) error = ERR_WRONGUSAGE;
    else if (entry != VT_TABLE) error = ERR_TABEXPECTED2;
    else error = ReadRegion(L, &regions[n]);
    VMPop(L, 1);
    if (error != 0) break;
  }
  // A list entry that is no table is reported under the key of the whole list.
  if (error == ERR_TABEXPECTED2) SetErrorString(key);
  VMPop(L, 1);
  if (error != 0) return error;
  *count = n;
  *given = 1;
  return 0;
}

int32_t ParseXServerOption(VMState* L, int index, Display* display) {
  bool found = false;
  char server[sizeof display->x_server] = "";
  if (int32_t error = ReadBoundedText(L, index, "xserver", server, sizeof server, &found)) return error;
  if (!found) return 0;
  if (!PluginAppletVersionAtLeast(6, 0)) return ERR_OLDAPPLET;
  std::memcpy(display->x_server, server, sizeof server);
  return 0;
}

int32_t ParseBackfillOptions(VMState* L, int index, DisplayOverrides* mode) {
  const int type = PushField(L, index, "backfill");
  if (type == VT_NIL) {
    VMPop(L, 1);
    return 0;
  }
  if (type != VT_TABLE) {
    VMPop(L, 1);
    SetErrorString("backfill");
    return ERR_TABEXPECTED2;
  }
  // An absolute index stays right while the field readers push and pop above it.
  const int table = VMGetTop(L);
  DisplaySettings& b = mode->backfill;
  // The table starts from default settings, so keys it leaves out do not keep earlier values.
  b = DisplaySettings{};
  int32_t error = 0;
  char name[64] = "";
  int found = 0;
  GetTableStringField(L, table, "type", name, sizeof name, &found);
  if (found) {
    const int32_t value = ParseBackfillName(name);
    if (value < 0) error = ERR_WRONGUSAGE;
    else b.type = value;
  }
  // After a bad type name the other keys are skipped, but the table is still popped below.
  if (error == 0) {
    // Colours keep their bits: $FF000000 is not the largest integer.
    uint32_t colour = 0;
    if (GetTableUIntField(L, table, "color", &colour, nullptr)) b.start_colour = static_cast<int32_t>(colour);
    // `startcolor` shares its field with `color` and is read later, so it wins when a table gives
    // both.
    if (GetTableUIntField(L, table, "startcolor", &colour, nullptr)) b.start_colour = static_cast<int32_t>(colour);
    if (GetTableUIntField(L, table, "endcolor", &colour, nullptr)) b.end_colour = static_cast<int32_t>(colour);
    GetTableIntField(L, table, "x", &b.picture_x, nullptr);
    GetTableIntField(L, table, "y", &b.picture_y, nullptr);
    GetTableIntField(L, table, "brush", &b.brush, nullptr);
    GetTableIntField(L, table, "scalepicture", &b.scale_picture, nullptr);
    GetTableIntField(L, table, "hidetitlebar", &b.hide_title_bar, nullptr);
    GetTableIntField(L, table, "smoothscale", &b.smooth_scale, nullptr);
  }
  VMPop(L, 1);
  return error;
}

int32_t ParseDisplayModeOptions(VMState* L, int index, DisplayOverrides* mode) {
  char name[64] = "";
  int found = 0;
  GetTableStringField(L, index, "mode", name, sizeof name, &found);
  // An unknown mode name is an error, while a missing one keeps the mode the caller put in.
  if (found) {
    const int32_t value = ParseDisplayModeName(name);
    if (value < 0) return ERR_WRONGUSAGE;
    mode->mode = value;
  }
  GetTableIntField(L, index, "scrwidth", &mode->screen_width, nullptr);
  GetTableIntField(L, index, "scrheight", &mode->screen_height, nullptr);
  GetTableIntField(L, index, "scrdepth", &mode->screen_depth, nullptr);
  GetTableIntField(L, index, "desktop", &mode->desktop, nullptr);
  // Cleared here because ParseBackfillOptions returns early when the key is absent, and the
  // caller's earlier settings would otherwise stay.
  mode->backfill = DisplaySettings{};
  return ParseBackfillOptions(L, index, mode);
}

int32_t ParseDisplayAttributes(VMState* L, int index, Display* d, bool creating, ParsedAttributes* parsed) {
  ParsedAttributes scratch{};
  if (parsed == nullptr) parsed = &scratch;
  *parsed = ParsedAttributes{};
  const bool recording = DisplayRecordingActive();
  if (creating || !recording) {
    if (int32_t error = ParseWindowPart(L, index, d, creating, parsed)) return error;
  }
  if (int32_t error = ParsePicturePart(L, index, d, creating)) return error;
  // During a recording a live display takes its picture, size and fill from the table and nothing
  // else. The steps below deal with keys that were not read, so they are left out as well.
  if (!creating && recording) return 0;
  if (int32_t error = ReadBoundedText(L, index, "title", d->title, sizeof d->title, nullptr)) return error;
  if (int32_t error = ParseXServerOption(L, index, d)) return error;
  // A negative scaled size is a percentage of the display's size.
  if (d->scaled_width < 0) {
    // The minus makes the percentage positive: -50 on a display 640 wide gives 320. This has to
    // follow ParsePicturePart, which settles the width.
    d->scaled_width = NumberToInt32(static_cast<double>(d->width) * -static_cast<double>(d->scaled_width) / 100.0);
  }
  if (d->scaled_height < 0) {
    d->scaled_height =
        NumberToInt32(static_cast<double>(d->height) * -static_cast<double>(d->scaled_height) / 100.0);
  }
  // The size a scale mode shows the display at is a picture's size too.
  if (!BitmapSizeFits(std::max(d->scaled_width, 1), std::max(d->scaled_height, 1))) return ERR_BITMAP;
  // These words mirror the flag bits. They are updated this late because ParseWindowPart needs the
  // old auto_scale.
  d->auto_scale = (d->flags & DISPF_AUTOSCALE) ? 1 : 0;
  d->smooth_scale = (d->flags & DISPF_SMOOTHSCALE) ? 1 : 0;
  d->layer_scale = (d->flags & DISPF_LAYERSCALE) ? 1 : 0;
  // The first monitor passes even when none can be listed, so an unreachable server is not
  // mistaken for a bad monitor number.
  if (static_cast<int32_t>(d->monitor) >= CountMonitors(d) && d->monitor != 0) return ERR_MONITORRANGE;
  return 0;
}

// Works in stages: parse into a copy, undo scaling that ends, put the copy into the live record,
// switch or refill the picture, resize, then remake, move or refresh the window. `old` keeps the
// starting state for the comparisons on the way. An error in a later stage returns without undoing
// the earlier ones.
int32_t ApplyDisplayAttributes(VMState* L, int index, Display* d, bool no_refresh) {
  std::unique_ptr<Display> old(new (std::nothrow) Display(*d));
  if (!old) return ERR_MEM;
  int32_t picture_width = 0, picture_height = 0;
  DisplayPictureSize(d, &picture_width, &picture_height);
  auto fresh_copy = [&]() -> std::unique_ptr<Display> {
    std::unique_ptr<Display> copy(new (std::nothrow) Display(*d));
    if (copy) {
      // With bgpic null, a picture named by the table stands out after parsing. The picture's size
      // replaces the window's, which may be a scaled one, so that width and height are compared
      // with the picture.
      copy->bgpic = nullptr;
      copy->width = picture_width;
      copy->height = picture_height;
    }
    return copy;
  };
  std::unique_ptr<Display> next = fresh_copy();
  if (!next) return ERR_MEM;
  ParsedAttributes parsed{};
  if (int32_t error = ParseDisplayAttributes(L, index, next.get(), false, &parsed)) return error;

  const bool scaled_before = Scaling(d) && ScaledSizeSet(d);
  bool rescale = false;
  // A scale mode that ends (also when the other one takes over) first takes
  // the display back to its picture's size, then the table is read again:
  // left in place, a picture scaled for layers was scaled once more.
  const bool mode_ends = (d->auto_scale && !next->auto_scale) || (d->layer_scale && !next->layer_scale);
  if (scaled_before && mode_ends) {
    if (int32_t error = ResizeDisplay(L, d, 0, 0, picture_width, picture_height, false,
                                      static_cast<int32_t>(d->smooth_scale), true, false)) {
      return error;
    }
    // The resize has changed the live record, so the picture size and the copy taken earlier are
    // out of date.
    DisplayPictureSize(d, &picture_width, &picture_height);
    next = fresh_copy();
    if (!next) return ERR_MEM;
    if (int32_t error = ParseDisplayAttributes(L, index, next.get(), false, &parsed)) return error;
    // A change from auto to layer scaling without a new size keeps the size shown before: a
    // display scaled to 800 by 600 goes back to its picture's size and is then scaled to 800 by
    // 600 again.
    if (!parsed.scale_given) {
      next->scaled_width = old->scaled_width;
      next->scaled_height = old->scaled_height;
    }
    // The old scaled size is not compared here: the display has just been unscaled, so any scaled
    // size must be applied again.
    rescale = Scaling(next.get()) && ScaledSizeSet(next.get());
  } else {
    rescale = Scaling(next.get()) && ScaledSizeSet(next.get()) &&
              (next->scaled_width != old->scaled_width || next->scaled_height != old->scaled_height);
  }
  // The size the window is to have now: after un-scaling, the picture's.
  const int32_t window_width = d->width, window_height = d->height;
  // Sizes left without a scale mode are dropped, so they do not come back when a later table
  // switches scaling on.
  if (!Scaling(next.get())) {
    next->scaled_width = next->scaled_height = 0;
    next->letterbox_left = next->letterbox_top = next->letterbox_right = next->letterbox_bottom = 0;
  }

  BGPic* const old_picture = d->bgpic;
  // Naming the picture the display already shows is no switch; its size and fill are then handled
  // like those of a picture that stays.
  const bool switched = next->bgpic != nullptr && next->bgpic != old_picture;
  if (!switched) next->bgpic = old_picture;
  const bool resize = !switched && (next->width != picture_width || next->height != picture_height);
  const int32_t new_width = next->width, new_height = next->height;

  // The new state goes into the record; the window's size stays until the
  // resize below gives it its new one.
  const bool flags_changed = ((old->flags ^ next->flags) & kWindowFlags) != 0 ||
                             std::strcmp(old->x_server, next->x_server) != 0;
  const bool borderless_changed = ((old->flags ^ next->flags) & DISPF_BORDERLESS) != 0;
  *d = *next;
  d->width = window_width;
  d->height = window_height;
  if (switched) {
    d->width = new_width;
    d->height = new_height;
  }
  // Has to come after the copy into the record, whose flags now hold the new borderless state.
  if (borderless_changed) DispDetermineBorderSizes(d);
  if (d->layer_scale) {
    if (auto enable = Services().enable_layers) {
      if (int32_t error = enable(L, d)) return error;
    }
  }

  if (switched) {
    // Videos, the double buffer, an output selection and asynchronous drawing are ended before the
    // new picture becomes the background.
    if (auto stop = Services().stop_display_videos) stop(L, d);
    if (auto end = Services().end_double_buffer; end != nullptr && (d->double_buffer || d->double_buffer_saved)) {
      end(L, d);
    }
    if (auto end = Services().end_output_selection; end != nullptr && d->output_kind != OUTPUT_DISPLAY) end(L, d);
    if (auto free_async = Services().free_async_draw_objects) free_async(L);
    // Cursor and margins start over for the new picture: a width of 640 gives margins 0 and 639.
    d->cursor_x = d->cursor_y = 0;
    d->left_margin = 0;
    d->right_margin = new_width - 1;
    // The shape does not carry over to the new picture, and the record must not go on pointing at
    // deleted bitmaps.
    DeleteMaskBitmap(d->shape_mask);
    DeleteAlphaBitmap(d->shape_alpha);
    d->shape_mask = d->shape_alpha = nullptr;
    if (auto background = Services().set_display_background) {
      if (int32_t error = background(L, d)) return error;
    }
    if (auto select = Services().select_display_output) select(d);
  } else if (d->bgpic == nullptr || MadeByDisplay(d->bgpic, nullptr)) {
    // A table that repeats the present fill causes no refill of the picture.
    const DisplayFill before = DisplayFillOf(old.get()), after = DisplayFillOf(d);
    if (!SameDisplayFill(before, after) && d->bgpic != nullptr) {
      if (auto refill = Services().set_bgpic_fill) {
        if (int32_t error = refill(L, d, d->bgpic, after)) return error;
      }
    }
  }

  const bool shaped_before = old_picture != nullptr && DisplayPictureIsShaped(old.get());
  const bool shaped_after = DisplayPictureIsShaped(d);
  const bool position_changed = parsed.x_given || parsed.y_given;
  if (!switched && resize) {
    // With neither x nor y in the table the resized window is centred. If one of them is given,
    // the other axis keeps the record's value.
    const int32_t x = position_changed ? d->x : kCentred, y = position_changed ? d->y : kCentred;
    if (int32_t error = ResizeDisplay(L, d, x, y, new_width, new_height, true, static_cast<int32_t>(d->smooth_scale),
                                      d->state == DISPSTATE_CLOSED, false)) {
      return error;
    }
  } else if (!switched && rescale) {
    if (int32_t error = ResizeDisplay(L, d, 0, 0, d->scaled_width, d->scaled_height, false,
                                      static_cast<int32_t>(d->smooth_scale), true, false)) {
      return error;
    }
  }
  const bool size_changed = d->width != old->width || d->height != old->height;
  // A position of 99999 turns into the old place if the size stayed the same, and into the centre
  // otherwise.
  if (d->x == 99999) d->x = size_changed ? kCentred : old->x;
  if (d->y == 99999) d->y = size_changed ? kCentred : old->y;

  if (d->state != DISPSTATE_CLOSED) {
    // A changed window flag or server needs a new window, and so does a new picture or size where
    // the old or the new picture is shaped. Other changes are made in place.
    const bool remake = flags_changed || ((shaped_before || shaped_after) && (switched || size_changed));
    if (remake) {
      if (borderless_changed && !position_changed) {
        if (!(d->flags & DISPF_BORDERLESS)) {
          // The returning frame is put around the picture's present place: with a left border of
          // 4, an x of 100 becomes 96.
          DispDetermineBorderSizes(d);
          d->x -= d->border_left;
          d->y -= d->border_top;
        } else {
          d->x += d->border_left;
          d->y += d->border_top;
        }
      }
      if (d->monitor != 0) {
        if (d->x != old->x) d->x_pending = 1;
        if (d->y != old->y) d->y_pending = 1;
      }
      // The closing gets `old` as well, because the record already holds the new attributes.
      if (int32_t error = CloseDisplayCore(L, d, old.get(), CLOSEDISP_KEEP_HARDWARE)) return error;
      if (int32_t error = OpenPlatformWindow(L, d, static_cast<int32_t>(d->activate_on_open), true)) return error;
    } else {
      if (!resize) {
        // A new scaled size, scaling switched on or off, or a picture of
        // another size (unless the window shows a scaled size) takes the
        // window with it. Left at the old size, the window's next configure
        // event was read as the user's resize and scaled the picture to the
        // old size.
        const bool window_follows = size_changed && !(switched && Scaling(d) && ScaledSizeSet(d));
        if (position_changed || window_follows) {
          // The window stays where it is unless the table moves it.
          if (position_changed) {
            int32_t mx = 0, my = 0, mw = 0, mh = 0;
            if (int32_t error = GetMonitorGeometry(d, &mx, &my, &mw, &mh)) return error;
            // Positions count from the chosen monitor: a resolved x of 100 on a monitor that
            // begins at 1920 becomes 2020. The frame is part of the width, so the whole window is
            // placed.
            d->x = ResolveXPosition(d->x, d->frame_width + d->width, mw, 0.0) + mx;
            d->y = ResolveYPosition(d->y, d->frame_height + d->height, mh, 0.0) + my;
          }
          if (window_follows) {
            if (int32_t error = ApplyWindowGeometry(d, false)) return error;
          } else {
            DispMoveWindow(d);
          }
        }
        if (parsed.regions_changed) {
          // The defaults are set before the clamping so that they are fitted to the display too.
          SetDefaultDisplayRegions(d);
          ClampDisplayRegions(d, d->drag_regions, d->drag_region_count);
          ClampDisplayRegions(d, d->size_regions, d->size_region_count);
        }
      }
      if (std::strcmp(old->title, d->title) != 0) DispSetWindowTitle(d);
      if (!no_refresh) {
        if (auto refresh = Services().refresh_display) refresh(L, d, 0);
      }
    }
    // The window has its place now, so nothing stays pending. A closed display keeps its marks,
    // set in the branch below.
    d->x_pending = d->y_pending = 0;
  } else {
    if (d->monitor != 0) {
      if (d->x != old->x) d->x_pending = 1;
      if (d->y != old->y) d->y_pending = 1;
    }
    if (d->hooks != nullptr && size_changed) NotifyHooksOfSize(d);
    if (!no_refresh) {
      if (auto refresh = Services().refresh_display) refresh(L, d, 0);
    }
  }

  if (switched) {
    // Comes last, when the record and the window already have the new picture, and receives the
    // old one.
    if (auto switched_hook = Services().picture_switched) switched_hook(L, d, old_picture);
    d->owns_bgpic = 0;
  }
  return 0;
}

int32_t SetDisplayAttributesCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  CheckArgTable(L, 1);
  Display* d = nullptr;
  if (int32_t error = RequireCurrentDisplay(&d)) return error;
  // Cleared before the table is read, so it is off even if the table is refused.
  d->saved_window_valid = 0;
  return ApplyDisplayAttributes(L, 1, d, false);
}

}  // namespace ov
