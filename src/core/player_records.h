// The two records of a run: what the player was told (PlayerConfig: paths,
// options, user arguments) and what the applet brings (AppletInfo: script,
// information texts, preload items, display descriptions, linked files,
// format version), with the display and backfill descriptions both share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/applet_tables.h"
#include "os/os_paths.h"

namespace ov {

inline constexpr size_t kInfoTextSize = 256;
inline constexpr int kMaxRegions = 64;
inline constexpr int kMaxDescriptionGradientStops = 64;
inline constexpr int32_t kCentred = -100000;

// A tag handed to a required plugin: {name; text or none; number}.
struct TagNode {
  std::string name;
  bool has_text = false;
  std::string text;
  double number = 0;
};
using TagList = std::vector<TagNode>;

struct UserArgument {
  std::string name;
  bool has_value = false;
  std::string value;
};

struct GradientStop {
  uint32_t colour = 0;
  double position = 0;
};

struct GradientSettings {
  int32_t style = 2;
  uint32_t start_colour = 0;
  uint32_t end_colour = 0;
  int32_t stop_count = 0;
  int32_t angle = 0;
  GradientStop stops[kMaxDescriptionGradientStops];
  double centre_x = 0.5, centre_y = 0.5, balance = 0.5, border = 0.0;
};

// A backfill description. Types: 0 none, 1 colour, 2 gradient, 3 texture,
// 4 picture (-1 in the applet's override record: nothing given).
struct DisplaySettings {
  int32_t type = 0;
  int32_t start_colour = -1;
  int32_t end_colour = -1;
  int32_t picture_x = kCentred;
  int32_t picture_y = kCentred;
  int32_t brush = 0;
  int32_t scale_picture = 0;
  int32_t transparent_colour = -1;
  std::string brush_file;
  int32_t hide_title_bar = 0;
  int32_t smooth_scale = 0;
};

struct DisplayOverrides {
  int32_t mode = 1;
  int32_t screen_width = 0;
  int32_t screen_height = 0;
  int32_t screen_depth = 0;
  int32_t desktop = 0;
  DisplaySettings backfill;
};

// The applet's own override record: nothing given yet.
DisplayOverrides NothingOverridden();

struct DisplayRegion {
  int32_t type = 0, x = 0, y = 0, width = 0, height = 0;
};

// Display flag bits of descriptions and of the command line.
enum DisplayFlag : uint32_t {
  DISPF_BORDERLESS = 1,
  DISPF_SIZEABLE = 2,
  DISPF_FIXED = 4,
  DISPF_NOMODESWITCH = 8,
  DISPF_HIDEPOINTER = 16,
  DISPF_NOHIDE = 32,
  DISPF_AUTOSCALE = 64,
  DISPF_SMOOTHSCALE = 128,
  DISPF_LAYERSCALE = 256,
  DISPF_BGPIC_GIVEN = 0x200,
  DISPF_ACTIVE = 0x400,
  DISPF_HIDDEN = 0x800,
  DISPF_LAYERS = 0x1000,
  DISPF_NOCLOSE = 0x4000,
  DISPF_KEEPPROPORTIONS = 0x8000,
  DISPF_FITSCALE = 0x10000,
  DISPF_KEEPSCREENON = 0x40000,
  DISPF_HIDEFROMTASKBAR = 0x80000,
  DISPF_HIDEOPTIONSMENU = 0x100000,
  DISPF_NOHARDWARESCALE = 0x200000,
  DISPF_DISABLEBLANKER = 0x1000000,
};

struct DisplayDesc {
  std::string title = "Orvella";
  uint32_t flags = 0;
  int32_t bgpic = 0;
  int32_t x = kCentred, y = kCentred;
  int32_t width = 640, height = 480;
  uint32_t colour = 0;
  int32_t scale_width = 0, scale_height = 0;
  std::vector<DisplayRegion> drag_regions, size_regions;
  int32_t fill_style = 1;
  GradientSettings gradient;
  int32_t texture_brush = 0, texture_x = 0, texture_y = 0;
  std::string extra_text;
  int32_t orientation = 0;
  int32_t monitor = 0;
  int32_t menu = -1;
  DisplayOverrides overrides;
  std::string x_server;
  std::string extra_text2, extra_text3;
};

// Menu tree of a menu preload item.
struct MenuNode {
  bool has_label = false;
  std::string label;
  bool has_id = false;
  std::string id;
  bool has_hotkey = false;
  std::string hotkey;
  uint32_t flags = 0;
  std::vector<MenuNode> submenu;
  bool has_submenu = false;
};

enum PreloadType : int32_t {
  PRELOAD_BGPIC = 0,
  PRELOAD_BRUSH = 1,
  PRELOAD_ANIM = 2,
  PRELOAD_MUSIC = 3,
  PRELOAD_SAMPLE = 4,
  PRELOAD_BUTTON = 5,
  PRELOAD_KEYDOWN = 6,
  PRELOAD_SPRITE = 7,
  PRELOAD_FILE = 8,
  PRELOAD_FONT = 9,
  PRELOAD_DISPLAY = 10,
  PRELOAD_VIDEO = 11,
  PRELOAD_PLUGIN = 12,
  PRELOAD_MENU = 13,
};

struct BGPicData {
  int32_t fill_style = 0;
  uint32_t fill_colour = 0;
  GradientSettings gradient;
  int32_t texture_brush = 0, texture_x = 0, texture_y = 0;
  int32_t scale_width = 0, scale_height = 0, smooth_scale = 0;
};

// One record shape for brushes, anims and sprites.
struct PictureData {
  int32_t width = 0, height = 0, x = 0, y = 0;
  int32_t frames = 0, frames_per_row = 0;
  int32_t global_alpha = -1;
  bool cache = false, cache_alpha = false, cached_load = false;
  int32_t from_disk = 0, hardware = 0, skip_loop_frames = 0, deinterlace = 0;
  int32_t scale_width = 0, scale_height = 0, smooth_scale = 0;
  int32_t display = 0;
};

struct PreloadItem {
  int32_t type = 0;
  int32_t id = 0;
  std::string name;
  bool has_name = false;
  int64_t name_offset = 0, name_size = 0;
  int64_t linked_offset = 0, linked_size = 0;
  int32_t parameter = -1;
  int32_t flags = 0;
  int32_t line = 0;
  std::string holder;  // the file that holds the item's data (the applet path)
  std::string loader, adapter;
  // Per-type data; only the one of the item's type is used.
  BGPicData bgpic;
  PictureData picture;
  int32_t button[4] = {0, 0, 0, 0};
  TagList tags;
  std::vector<MenuNode> menu;
  std::unique_ptr<DisplayDesc> display;
};

inline constexpr int kWindowIconCount = 18;
struct WindowIcon {
  std::string file;  // a ":::chunk" name, empty when the applet has none
  const char* name;
  int32_t width, height;
  int32_t second_flag;
};

struct AppletInfo {
  std::vector<uint8_t> script;
  std::string title, version, copyright, author, description;
  std::vector<PreloadItem> preload;
  // Chain heads of the tables the error report and file layer read.
  SourceFileEntry* source_files = nullptr;
  LinkedFile* linked_files = nullptr;
  int32_t major = 6, minor = 0;
  // Overrides of the command line.
  int32_t scale_width = 0, scale_height = 0;
  int32_t monitor = 0;
  int32_t display_mode = 0;
  int32_t screen_width = -1, screen_height = -1, screen_depth = -1;
  int32_t desktop = 0;
  DisplaySettings backfill;
  bool loaded = false;
  uint32_t display_flags = 0;
  std::string x_server;
  int32_t timer_settings[4] = {0, 0, 0, 0};
  // Filled by the applet reader.
  DisplayOverrides applet_overrides = NothingOverridden();
  bool no_display_options = false;  // section 29
  WindowIcon icons[kWindowIconCount];

  AppletInfo();
  ~AppletInfo();
  AppletInfo(const AppletInfo&) = delete;
  AppletInfo& operator=(const AppletInfo&) = delete;
  void FreeTables();
};

struct PlayerConfig {
  char applet_path[kPathBufferSize] = {};
  char player_path[kPathBufferSize] = {};
  char given_applet_path[kPathBufferSize] = {};
  bool quiet = false;
  bool nosound = false;
  int32_t audio_start = 30;
  char error_report[1024] = {};
  std::vector<UserArgument> user_arguments;
  bool all_displays = false;
  int32_t channels = 0;
  // Further settings of the option table.
  bool debug_device = false;
  bool debug_output = false;
  bool no_mouse_hook = false;
  std::string audio_device = "default";
  // "|" lists turned into zero-separated lists ending in two zero bytes.
  std::string skip_plugins, require_plugins, require_tags;
  bool has_require_tags = false;
};

// Process-wide words of a run: the line hook skips its event pass while
// set (the system group's DisableLineHook); shutdown has begun; plugins are
// being set up. The line-hook switch is set only with SetLineHookDisabled,
// which raises the attention word so the next line sees the change.
namespace detail {
extern int32_t lineHookDisabledWord;
}
inline const int32_t& LineHookDisabled = detail::lineHookDisabledWord;
void SetLineHookDisabled(int32_t disabled);
extern int32_t ShutdownInProgress;
// 1 only while the start-up loads the required plugins: display and timer
// adapters may be set then and only then.
extern int32_t PluginSetupPhase;

// Appends a display description as a preload item of type 10 with the given
// identifier. Null when memory is short.
DisplayDesc* AddDisplayDesc(AppletInfo* info, int32_t id);
// The default description 1: active, titled unless the title is empty.
DisplayDesc* AddDefaultDisplayDesc(AppletInfo* info, const char* title);
DisplayDesc* FindDisplayDesc(AppletInfo* info, int32_t id);

}  // namespace ov
