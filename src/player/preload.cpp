/*
 * Turns the records of an applet's preload list into calls of the script's own commands. Two
 * passes first merge display settings into the display records, and another pairs pictures that
 * can share one load; they only edit the AppletInfo, so they must run before the items and
 * displays they affect. The items and displays are then run by pushing a command, its id and an
 * options table on the VM stack and making a protected call. The push helpers each leave one value
 * or fill the table on top, so the stack height and argument count must agree at every call.
 */
#include "player/preload.h"

#include <cstring>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/script_commands.h"
#include "player/applet_reader.h"
#include "display/display_group.h"
#include "display/display_list.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Fields of the table on top of the stack.
void SetNumber(VMState* L, const char* key, double value) { SetTableNumberField(L, key, value); }
void SetText(VMState* L, const char* key, const std::string& value) { SetTableStringField(L, key, value.c_str()); }

// The error of a protected call of a command, with the stack restored.
int32_t CallPushed(VMState* L, int top, int nargs) {
  const int32_t code = VMPCall(L, nargs, 0, 0);
  // `top` must be taken before the command is pushed; going back to it drops whatever the call
  // left, an error value included.
  VMSetTop(L, top);
  return code;
}

void SetPictureFlags(VMState* L, const PreloadItem& item) {
  // -1 means that no transparent colour was given, so 0 is still passed on as a colour.
  if (item.parameter != -1) SetNumber(L, "transparency", item.parameter);
  // Bit 1 wins over bit 2: flags of 3 set only "loadalpha".
  if (item.flags & 1) {
    SetNumber(L, "loadalpha", 1);
  } else if (item.flags & 2) {
    SetNumber(L, "loadtransparency", 1);
  }
}

void SetLoaderAdapter(VMState* L, const PreloadItem& item) {
  if (!item.loader.empty()) SetText(L, "loader", item.loader);
  if (!item.adapter.empty()) SetText(L, "adapter", item.adapter);
}

// The fill of a background picture or display: "fillstyle" and, by style,
// the gradient fields (2), the texture (3) or the colour under `colour_key`
// (1 for pictures; every other style for displays).
struct Fill {
  int32_t style;
  // A reference into the preload record, not a copy. A Fill is meant to live only for the one call
  // it is built for.
  const GradientSettings& gradient;
  int32_t brush, x, y;
  uint32_t colour;
  const char* colour_key;
  bool colour_only_for_style_1;
};
// Expects the options table on top of the stack. Style 4, for example, writes only "fillstyle" for
// a background picture, but "fillstyle" and "color" for a display, because a display passes false
// for colour_only_for_style_1.
void SetFillFields(VMState* L, const Fill& f) {
  SetNumber(L, "fillstyle", f.style);
  if (f.style == 2) {
    PushGradientFields(L, f.gradient);
  } else if (f.style == 3) {
    SetNumber(L, "texturebrush", f.brush);
    SetNumber(L, "texturex", f.x);
    SetNumber(L, "texturey", f.y);
  } else if (f.style == 1 || !f.colour_only_for_style_1) {
    SetNumber(L, f.colour_key, f.colour);
  }
}

void PushBGPicOptions(VMState* L, const PreloadItem& item) {
  const BGPicData& b = item.bgpic;
  VMNewTable(L);
  SetPictureFlags(L, item);
  // Style 0 means no fill here, and then not even "fillstyle" is written.
  if (b.fill_style != 0) {
    SetFillFields(L, {b.fill_style, b.gradient, b.texture_brush, b.texture_x, b.texture_y, b.fill_colour,
                      "fillcolor", true});
  }
  SetNumber(L, "scalewidth", b.scale_width);
  SetNumber(L, "scaleheight", b.scale_height);
  SetNumber(L, "smoothscale", b.smooth_scale);
  SetLoaderAdapter(L, item);
}

// Leaves one new table on the stack for a brush, sprite or anim. Scaling, hardware and display
// fields go to brushes only, frame fields to the other two, and the disk, loop and deinterlace
// fields to anims alone.
void PushPictureOptions(VMState* L, const PreloadItem& item) {
  const PictureData& p = item.picture;
  VMNewTable(L);
  SetPictureFlags(L, item);
  SetNumber(L, "width", p.width);
  SetNumber(L, "height", p.height);
  SetNumber(L, "x", p.x);
  SetNumber(L, "y", p.y);
  if (item.type == PRELOAD_BRUSH) {
    if (p.global_alpha != -1) SetNumber(L, "globalalpha", p.global_alpha);
    SetNumber(L, "hardware", p.hardware);
    SetNumber(L, "scalewidth", p.scale_width);
    SetNumber(L, "scaleheight", p.scale_height);
    SetNumber(L, "smoothscale", p.smooth_scale);
    if (p.display != 0) SetNumber(L, "display", p.display);
  } else {
    SetNumber(L, "frames", p.frames);
    SetNumber(L, "fpr", p.frames_per_row);
    if (item.type == PRELOAD_ANIM) {
      SetNumber(L, "fromdisk", p.from_disk);
      SetNumber(L, "skiploopframes", p.skip_loop_frames);
      SetNumber(L, "deinterlace", p.deinterlace);
    }
  }
  // The flags come from MarkCachedPictures, so that pass has to run before this one. The first
  // picture of a shared name gets "cache", the later ones "cachedload"; the pass never gives both
  // to one item.
  if (p.cache) {
    SetText(L, "cache", item.name);
    if (p.cache_alpha) SetNumber(L, "cachealpha", 1);
  }
  if (p.cached_load) SetText(L, "cachedload", item.name);
  SetLoaderAdapter(L, item);
}

// Null stands for a type that has no loading command here, displays and plugins among them.
// RunItem takes it as nothing to do and reports success.
const char* CommandOf(int32_t type) {
  switch (type) {
    case PRELOAD_BGPIC:
      return "LoadBGPic";
    case PRELOAD_BRUSH:
      return "LoadBrush";
    case PRELOAD_ANIM:
      return "LoadAnim";
    case PRELOAD_MUSIC:
      return "OpenMusic";
    case PRELOAD_SAMPLE:
      return "LoadSample";
    case PRELOAD_BUTTON:
      return "CreateButton";
    case PRELOAD_KEYDOWN:
      return "CreateKeyDown";
    case PRELOAD_SPRITE:
      return "LoadSprite";
    case PRELOAD_FILE:
      return "OpenFile";
    case PRELOAD_FONT:
      return "OpenFont";
    case PRELOAD_VIDEO:
      return "OpenVideo";
    case PRELOAD_MENU:
      return "CreateMenu";
    default:
      return nullptr;
  }
}

// Buttons and key handlers take plain values and go through CallScriptFunction. Everything else is
// built by hand: the command, the id, the file unless it is a menu, then what the type adds.
// `nargs` has to grow with each value pushed, since the call finds the command by counting down
// from the top.
int32_t RunItem(VMState* L, const PreloadItem& item) {
  const char* command = CommandOf(item.type);
  if (command == nullptr) return 0;
  if (item.type == PRELOAD_BUTTON) {
    return CallScriptFunction(L, command, 0,
                              {{ScriptArg::kInt, item.id}, {ScriptArg::kInt, item.button[0]},
                               {ScriptArg::kInt, item.button[1]}, {ScriptArg::kInt, item.button[2]},
                               {ScriptArg::kInt, item.button[3]}});
  }
  if (item.type == PRELOAD_KEYDOWN) {
    return CallScriptFunction(L, command, 0,
                              {{ScriptArg::kInt, item.id}, {ScriptArg::kText, 0, item.name.c_str()}});
  }
  // A non-zero linked_size means the data lies inside a holder file, so the command is given a
  // chunk name made from offset, size and holder. Otherwise the item's name is passed as it
  // stands.
  const std::string file =
      item.linked_size != 0
          ? MakeChunkName(item.name.c_str(), item.linked_offset, static_cast<uint64_t>(item.linked_size),
                          AppendedAppletOffset, item.holder.c_str())
          : item.name;
  const int top = VMGetTop(L);
  if (!PushCommand(L, command)) return ERR_UNIMPLCMD;
  VMPushNumber(L, item.id);
  int nargs = 1;
  if (item.type != PRELOAD_MENU) {
    VMPushLString(L, file.data(), file.size());
    nargs++;
  }
  switch (item.type) {
    case PRELOAD_BGPIC:
      PushBGPicOptions(L, item);
      nargs++;
      break;
    case PRELOAD_BRUSH:
    case PRELOAD_ANIM:
    case PRELOAD_SPRITE:
      PushPictureOptions(L, item);
      nargs++;
      break;
    case PRELOAD_MUSIC:
    case PRELOAD_SAMPLE:
    case PRELOAD_VIDEO:
      // Without a loader or adapter no table is pushed, and the command is called with just the id
      // and the file.
      if (!item.loader.empty() || !item.adapter.empty()) {
        VMNewTable(L);
        SetLoaderAdapter(L, item);
        nargs++;
      }
      break;
    case PRELOAD_FILE:
      VMPushNumber(L, 1005);  // read mode
      nargs++;
      if (!item.adapter.empty()) {
        VMNewTable(L);
        SetText(L, "adapter", item.adapter);
        nargs++;
      }
      break;
    case PRELOAD_FONT:
      // The cast keeps a value with the top bit set positive: -1 arrives as 4294967295.
      VMPushNumber(L, static_cast<uint32_t>(item.parameter));
      VMNewTable(L);
      // The low 16 bits hold the engine and bit 16 turns the cache off. Flags of 0x10002 give
      // "engine" 2 and "cache" 0; a zero engine is left out.
      if (item.flags & 0xFFFF) SetNumber(L, "engine", item.flags & 0xFFFF);
      if (item.flags & 0x10000) SetNumber(L, "cache", 0);
      nargs += 2;
      break;
    case PRELOAD_MENU:
      PushMenuTree(L, item.menu);
      nargs++;
      break;
    default:
      break;
  }
  // For a brush this is three arguments: id, file and options table.
  return CallPushed(L, top, nargs);
}

bool HasPreloadedBGPic(const AppletInfo* info, int32_t id) {
  for (const PreloadItem& item : info->preload) {
    if (item.type == PRELOAD_BGPIC && item.id == id) return true;
  }
  return false;
}

// The caller must have checked that item.display is set, as it is dereferenced at once. Leaves one
// table on the stack.
void PushDisplayOptions(VMState* L, const AppletInfo* info, const PreloadItem& item, bool hidden) {
  const DisplayDesc& d = *item.display;
  VMNewTable(L);
  SetText(L, "title", d.title);
  SetNumber(L, "x", d.x);
  SetNumber(L, "y", d.y);
  if (d.scale_width != 0) SetNumber(L, "scalewidth", d.scale_width);
  if (d.scale_height != 0) SetNumber(L, "scaleheight", d.scale_height);
  if (d.flags & DISPF_ACTIVE) SetNumber(L, "active", 1);
  // A background picture named by the display comes first. Failing that, display 1 takes
  // background picture 1 if the list loads one. Only without either are size and fill written, so
  // the two ways never mix in one table.
  if (d.flags & DISPF_BGPIC_GIVEN) {
    SetNumber(L, "bgpic", d.bgpic);
  } else if (item.id == 1 && HasPreloadedBGPic(info, 1)) {
    SetNumber(L, "bgpic", 1);
  } else {
    SetNumber(L, "width", d.width);
    SetNumber(L, "height", d.height);
    SetFillFields(L, {d.fill_style, d.gradient, d.texture_brush, d.texture_x, d.texture_y, d.colour, "color",
                      false});
  }
  if ((d.flags & DISPF_HIDDEN) || hidden) SetNumber(L, "hidden", 1);
  // A null key marks the two scaling flags, which share the field "scalemode" instead of having
  // one each.
  static constexpr struct {
    uint32_t flag;
    const char* key;
  } kFlagKeys[] = {
      {DISPF_BORDERLESS, "borderless"},       {DISPF_SIZEABLE, "sizeable"},
      {DISPF_FIXED, "fixed"},                 {DISPF_NOHIDE, "nohide"},
      {DISPF_NOMODESWITCH, "nomodeswitch"},   {DISPF_AUTOSCALE, nullptr},
      {DISPF_LAYERSCALE, nullptr},            {DISPF_SMOOTHSCALE, "smoothscale"},
      {DISPF_HIDEPOINTER, "hidepointer"},     {DISPF_LAYERS, "layers"},
      {DISPF_NOCLOSE, "noclose"},             {DISPF_KEEPPROPORTIONS, "keepproportions"},
      {DISPF_FITSCALE, "fitscale"},           {DISPF_KEEPSCREENON, "keepscreenon"},
      {DISPF_HIDEFROMTASKBAR, "hidefromtaskbar"}, {DISPF_HIDEOPTIONSMENU, "hideoptionsmenu"},
      {DISPF_NOHARDWARESCALE, "nohardwarescale"}, {DISPF_DISABLEBLANKER, "disableblanker"},
  };
  for (const auto& f : kFlagKeys) {
    if (!(d.flags & f.flag)) continue;
    if (f.key != nullptr) {
      SetNumber(L, f.key, 1);
    } else {
      // Autoscale gives 1 and layer scale 2. With both flags set, the later row writes last and 2
      // remains.
      SetNumber(L, "scalemode", f.flag == DISPF_AUTOSCALE ? 1 : 2);
    }
  }
  if (!d.x_server.empty()) SetText(L, "xserver", d.x_server);
  if (!d.drag_regions.empty()) PushRegionTable(L, "dragregion", d.drag_regions);
  if (!d.size_regions.empty()) PushRegionTable(L, "sizeregion", d.size_regions);
  SetNumber(L, "orientation", d.orientation);
  // The record counts monitors from 0 and the command from 1, so monitor 0 is passed as 1.
  SetNumber(L, "monitor", d.monitor + 1);
  if (d.menu != -1) SetNumber(L, "menu", d.menu);
  SetText(L, "mode", GetDisplayModeName(d.overrides.mode));
  SetNumber(L, "scrwidth", d.overrides.screen_width);
  SetNumber(L, "scrheight", d.overrides.screen_height);
  SetNumber(L, "scrdepth", d.overrides.screen_depth);
  SetNumber(L, "desktop", d.overrides.desktop);
  const DisplaySettings& b = d.overrides.backfill;
  // The key is pushed before its table, so the fields below go into the inner table until VMRawSet
  // closes it.
  VMPushString(L, "backfill");
  VMNewTable(L);
  SetNumber(L, "hidetitlebar", b.hide_title_bar);
  // Type 0 means no backfill; the table then holds only the title bar setting.
  if (b.type != 0) {
    SetText(L, "type", GetBackfillName(b.type));
    SetNumber(L, "color", b.start_colour);
    SetNumber(L, "startcolor", b.start_colour);
    SetNumber(L, "endcolor", b.end_colour);
    SetNumber(L, "x", b.picture_x);
    SetNumber(L, "y", b.picture_y);
    SetNumber(L, "brush", b.brush);
    SetNumber(L, "scalepicture", b.scale_picture);
    SetNumber(L, "smoothscale", b.smooth_scale);
  }
  // The stack now ends in options table, key, inner table. Index -3 is therefore the options
  // table, and the store pops the other two.
  VMRawSet(L, -3);
}

}  // namespace

// Copies the applet's own overrides onto display 1. Not given is 0 for the mode and the title bar,
// and -1 for the rest. When nothing is given it returns early, so that no default display is added
// for nothing.
int32_t ApplyAppletOverrides(AppletInfo* info) {
  const DisplayOverrides& o = info->applet_overrides;
  const bool given = o.mode != 0 || o.screen_width != -1 || o.screen_height != -1 || o.screen_depth != -1 ||
                     o.desktop != -1 || o.backfill.type != -1 || o.backfill.hide_title_bar != 0;
  if (!given) return 0;
  DisplayDesc* d = FindDisplayDesc(info, 1);
  // An applet without a description of display 1 gets a default one to carry the overrides.
  if (d == nullptr) d = AddDefaultDisplayDesc(info, nullptr);
  if (d == nullptr) return ERR_MEM;
  if (o.mode != 0) d->overrides.mode = o.mode;
  if (o.screen_width != -1) d->overrides.screen_width = o.screen_width;
  if (o.screen_height != -1) d->overrides.screen_height = o.screen_height;
  if (o.screen_depth != -1) d->overrides.screen_depth = o.screen_depth;
  if (o.desktop != -1) d->overrides.desktop = o.desktop;
  if (o.backfill.type != -1) {
    // A given type replaces the whole backfill record, title bar setting included. Without one,
    // only the title bar setting is changed and the display keeps its other backfill values.
    d->overrides.backfill = o.backfill;
  } else if (o.backfill.hide_title_bar != 0) {
    d->overrides.backfill.hide_title_bar = o.backfill.hide_title_bar;
  }
  return 0;
}

// Writes the run's options over the display records, so values already there, such as those from
// ApplyAppletOverrides, lose to them. Not given is 0 here for desktop and backfill type, where
// ApplyAppletOverrides uses -1.
void ApplyCommandLineDisplayOptions(AppletInfo* info, const PlayerConfig* config) {
  for (PreloadItem& item : info->preload) {
    if (item.type != PRELOAD_DISPLAY || !item.display) continue;
    // Displays other than 1 are touched only when the configuration asks for all displays.
    if (item.id != 1 && !config->all_displays) continue;
    DisplayDesc& d = *item.display;
    if (info->display_mode != 0) d.overrides.mode = info->display_mode;
    if (info->screen_width != -1) d.overrides.screen_width = info->screen_width;
    if (info->screen_height != -1) d.overrides.screen_height = info->screen_height;
    if (info->screen_depth != -1) d.overrides.screen_depth = info->screen_depth;
    if (info->desktop != 0) d.overrides.desktop = info->desktop;
    if (info->scale_width != 0) d.scale_width = info->scale_width;
    if (info->scale_height != 0) d.scale_height = info->scale_height;
    if (info->monitor != 0) d.monitor = info->monitor;
    if (info->backfill.type != 0) {
      d.overrides.backfill = info->backfill;
    } else if (info->backfill.hide_title_bar != 0) {
      d.overrides.backfill.hide_title_bar = 1;
    }
    // Flags are only added: an option can switch a display flag on but cannot clear one the applet
    // has set.
    d.flags |= info->display_flags;
    if (!info->x_server.empty()) d.x_server = info->x_server;
  }
}

// Finds pictures that are loaded more than once and lets the first load serve the later ones. With
// three matching items, the first gets `cache` and the other two `cached_load`. Those two are then
// skipped as starting points, so each group has a single source.
void MarkCachedPictures(AppletInfo* info) {
  // Pictures with flag 2, which are loaded with "loadtransparency", take no part on either side.
  auto picture = [](const PreloadItem& i) {
    return (i.type == PRELOAD_BRUSH || i.type == PRELOAD_SPRITE || i.type == PRELOAD_ANIM) && !(i.flags & 2);
  };
  std::vector<PreloadItem>& items = info->preload;
  for (size_t a = 0; a < items.size(); a++) {
    PreloadItem& first = items[a];
    if (!picture(first) || first.picture.cached_load) continue;
    // An anim or sprite with a frame count of 0 cannot be the source, though it may still be a
    // later match.
    if (first.type != PRELOAD_BRUSH && first.picture.frames == 0) continue;
    for (size_t b = a + 1; b < items.size(); b++) {
      PreloadItem& later = items[b];
      if (!picture(later) || !StrCaseEqual(later.name, first.name)) continue;
      // Different scaling gives different pixels, so such items are loaded separately even under
      // the same name.
      if (later.picture.scale_width != first.picture.scale_width ||
          later.picture.scale_height != first.picture.scale_height ||
          later.picture.smooth_scale != first.picture.smooth_scale) {
        continue;
      }
      later.picture.cached_load = true;
      first.picture.cache = true;
      // The first item does not ask for alpha but a later one does, for example flags 0 and then
      // 1, so the source is told to keep alpha in the cache as well.
      if ((later.flags & 1) && !(first.flags & 1)) first.picture.cache_alpha = true;
    }
  }
}

// Runs the items in list order and stops at the first non-zero code, from a command or from
// `progress`. Displays are left to CreateDisplays.
int32_t RunPreloadItems(VMState* L, AppletInfo* info, ProgressStep progress) {
  for (const PreloadItem& item : info->preload) {
    if (item.type == PRELOAD_DISPLAY || item.type == PRELOAD_PLUGIN) continue;
    SetRuntimeAttrs(L, RTATTR_QUIET, 1, RTATTR_END);
    // Line and command name are set before the call so that an error can be reported against the
    // item. On failure the function returns without resetting the name, which leaves the failing
    // command in place.
    ErrorLine = item.line;
    SetCurrentFunctionName(CommandOf(item.type));
    if (int32_t e = RunItem(L, item)) return e;
    SetCurrentFunctionName("----");
    if (int32_t e = progress()) return e;
  }
  return 0;
}

// Needs the display passes to be finished, as the records are read here. `hidden` forces every
// display to be created hidden, whatever its own flag says.
int32_t CreateDisplays(VMState* L, AppletInfo* info, bool hidden) {
  for (const PreloadItem& item : info->preload) {
    if (item.type != PRELOAD_DISPLAY || !item.display) continue;
    SetRuntimeAttrs(L, RTATTR_QUIET, 1, RTATTR_END);
    SetCurrentFunctionName("CreateDisplay");
    ErrorLine = item.line;
    // Taken before the command is pushed, so that CallPushed can clear the stack for the next
    // display.
    const int top = VMGetTop(L);
    if (!PushCommand(L, "CreateDisplay")) return ERR_UNIMPLCMD;
    VMPushNumber(L, item.id);
    PushDisplayOptions(L, info, item, hidden);
    if (int32_t e = CallPushed(L, top, 2)) return e;
    SetCurrentFunctionName("----");
  }
  return 0;
}

// Calls a command by name with typed arguments. A null state counts as success and calls nothing;
// an unknown command gives ERR_UNIMPLCMD.
int32_t CallScriptFunction(VMState* L, const char* name, int results, const std::vector<ScriptArg>& args) {
  if (L == nullptr) return 0;
  const int top = VMGetTop(L);
  if (!PushCommand(L, name)) return ERR_UNIMPLCMD;
  for (const ScriptArg& a : args) {
    switch (a.kind) {
      case ScriptArg::kInt:
        // The cast decides the sign: the bits 0xFFFFFFFF become -1 as kInt and 4294967295 as
        // kUInt.
        VMPushNumber(L, static_cast<double>(static_cast<int32_t>(a.number)));
        break;
      case ScriptArg::kUInt:
        VMPushNumber(L, static_cast<double>(static_cast<uint32_t>(a.number)));
        break;
      case ScriptArg::kText:
        VMPushString(L, a.text != nullptr ? a.text : "");
        break;
      case ScriptArg::kNil:
        VMPushNil(L);
        break;
      case ScriptArg::kPointer:
        VMPushLightUserdata(L, a.pointer);
        break;
    }
  }
  const int32_t code = VMPCall(L, static_cast<int>(args.size()), results, 0);
  // On success the requested results stay on the stack, and the caller must pop them. After an
  // error, or when none were requested, the old height is restored.
  if (code != 0 || results == 0) VMSetTop(L, top);
  return code;
}

// Writes into the table on top of the stack, and leaves that table there.
void PushGradientFields(VMState* L, const GradientSettings& g) {
  SetNumber(L, "gradientstyle", g.style);
  SetNumber(L, "gradientstartcolor", g.start_colour);
  SetNumber(L, "gradientendcolor", g.end_colour);
  SetNumber(L, "gradientangle", g.angle);
  SetNumber(L, "gradientcenterx", g.centre_x);
  SetNumber(L, "gradientcentery", g.centre_y);
  SetNumber(L, "gradientbalance", g.balance);
  SetNumber(L, "gradientborder", g.border);
  if (g.stop_count != 0) {
    VMPushString(L, "gradientcolors");
    VMNewTable(L);
    // Stops are flattened into pairs counted from 0: stop 0 fills indices 0 and 1, stop 1 fills 2
    // and 3, colour first and position second.
    for (int i = 0; i < g.stop_count; i++) {
      VMPushNumber(L, g.stops[i].colour);
      VMRawSetI(L, -2, 2 * i);
      VMPushNumber(L, g.stops[i].position);
      VMRawSetI(L, -2, 2 * i + 1);
    }
    VMRawSet(L, -3);
  }
}

// Stores a list of region tables, indexed from 0, under `key` in the table that was on top. The
// stack height is the same afterwards.
void PushRegionTable(VMState* L, const char* key, const std::vector<DisplayRegion>& regions) {
  VMPushString(L, key);
  VMNewTable(L);
  for (size_t i = 0; i < regions.size(); i++) {
    VMNewTable(L);
    SetNumber(L, "type", regions[i].type);
    SetNumber(L, "x", regions[i].x);
    SetNumber(L, "y", regions[i].y);
    SetNumber(L, "width", regions[i].width);
    SetNumber(L, "height", regions[i].height);
    VMRawSetI(L, -2, static_cast<int>(i));
  }
  VMRawSet(L, -3);
}

// Leaves one table for the level, its entries indexed from 0. In each entry, index 0 holds the
// label and index 1 the submenu, built by the same function.
void PushMenuTree(VMState* L, const std::vector<MenuNode>& level) {
  // Each nested level leaves its level table and entry table on the stack while the submenu is
  // built, so room is asked for at every depth, not once.
  VMCheckStack(L, 4);
  VMNewTable(L);
  for (size_t i = 0; i < level.size(); i++) {
    const MenuNode& m = level[i];
    VMNewTable(L);
    if (m.has_label) {
      VMPushLString(L, m.label.data(), m.label.size());
      VMRawSetI(L, -2, 0);
    }
    SetNumber(L, "flags", m.flags);
    if (m.has_id) SetText(L, "id", m.id);
    if (m.has_hotkey) SetText(L, "hotkey", m.hotkey);
    if (m.has_submenu) {
      PushMenuTree(L, m.submenu);
      // The submenu's table is on top and its entry just below, hence -2; the store pops the
      // submenu and leaves the entry on top.
      VMRawSetI(L, -2, 1);
    }
    VMRawSetI(L, -2, static_cast<int>(i));
  }
}

}  // namespace ov
