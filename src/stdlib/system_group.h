// The system command group: commands that belong to no object kind (lists
// and tables, sorting, error control, debug output, program and host
// information, timers, dates, the script's catalog, plugins, object data,
// requesters and the clipboard), the global switches it owns and the error
// handler call of the virtual machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/requester_records.h"
#include "runtime/console.h"
#include "runtime/object_header.h"

namespace ov {

struct VMState;

// Shutdown (the opener is declared with the others in stdlib_groups.h).
int32_t FreeSystemObjects(VMState* L);

// Calls the script's error handler with the code, its message, the current
// function name and line; answers 0 or the error the handler raised.
int32_t CallErrorHandler(VMState* L, int32_t code);

// Switches owned by the group (the line-hook switch is in core/player_records.h).
extern int32_t LineBasedShapesFlag;  // read by the shape drawing code
extern int32_t SingleMusicFlag;      // read by the music code; 1 once the group is open
extern int32_t DebugOutputFlag;      // errors are reported on the console

// Items 0, 1, ... up to the first nil of the table at `idx`; without `all`
// an empty string also ends the list.
int32_t CountListItems(VMState* L, int idx, bool all);

// The current date as "DD-Mon-YYYY HH:MM:SS" (20 characters) into `buffer`
// (at least 21 bytes); answers the length.
size_t FormatCurrentDate(char* buffer, size_t size);

// 0 with the timer's header in *out, or ERR_FINDARRAY / ERR_FINDTIMER.
int32_t GetTimerByID(ObjectID id, ObjectHeader** out);

// ---------------------------------------------------------------------------
// Services the group uses that other subsystems provide. Until they are
// installed the group answers as on a host without them: the sleep waits on
// the operating-system timer, every requester ends as cancelled, there is no
// clipboard, no plugin is loaded and no layers exist.

using FontRequestRecord = FontRequestResult;

struct FileRequestAnswer {
  std::string directory;
  std::string names;  // the file parts, each ended by a zero byte
  int32_t count = 0;
  bool ok = false;
};

// One loaded or registered plugin as the group reports it.
struct PluginFileTypeInfo {
  int32_t type;
  const char* name;
  const char* extensions;
  const char* mimetype;
  uint32_t formatid;
  uint32_t flags;
};
struct PluginDescription {
  int32_t version, revision;
  uint32_t capabilities;
  const char *name, *modulename, *author, *description, *copyright, *url, *date, *settings,
      *helpfile;
  int32_t disabled;
  const char* path;
  const PluginFileTypeInfo* filetypes;
  int32_t filetype_count;
  bool loaded;  // false: only registered
};

// Extra tags of LoadPlugin, in the order of the option table.
struct PluginTag {
  PluginTag* next;
  char* key;
  char* text;  // or none for a number
  double number;
};

struct SystemServices {
  // Waits while events keep being handled; 0 or the error that ended it.
  int32_t (*sleep)(VMState* L, int32_t milliseconds);

  int32_t (*system_request)(VMState* L, const char* title, const char* body, const char* buttons,
                            int32_t icon, int32_t* choice);
  int32_t (*string_request)(VMState* L, const char* title, const char* body, const char* def,
                            int32_t type, int32_t max_length, int32_t password, char* out1025);
  int32_t (*list_request)(VMState* L, const char* title, const char* body, const char* choices,
                          int32_t def, int32_t* index);
  int32_t (*file_request)(VMState* L, const char* title, const char* pattern, int32_t mode,
                          const char* path, const char* file, int32_t hide_icons,
                          FileRequestAnswer* out);
  // *out receives a new text (release with OSFree) or none when cancelled.
  int32_t (*path_request)(VMState* L, const char* title, int32_t mode, const char* path,
                          char** out);
  int32_t (*font_request)(VMState* L, const char* title, const char* font, int32_t size,
                          FontRequestRecord* out);
  int32_t (*color_request)(VMState* L, const char* title, int32_t color, int32_t* out);
  // Marks the current display's requester as open or closed; after a
  // system, file or path requester also forgets pending input.
  void (*requester_active)(VMState* L, bool active, bool clear_input);

  // Clipboard: type 1 text, 2 image.
  int32_t (*set_clipboard_text)(VMState* L, const char* text);
  int32_t (*set_clipboard_brush)(VMState* L, ObjectID brush);
  // *type 0 empty, 1 text (pushed), 2 image (the new brush's identifier pushed).
  int32_t (*read_clipboard)(VMState* L, int32_t* type);
  int32_t (*peek_clipboard)(VMState* L, int32_t* type);
  int32_t (*clear_clipboard)(VMState* L);
  int32_t (*open_url)(VMState* L, const char* url);
  // Free memory in kilobytes; 0 when unknown.
  int64_t (*free_memory)();

  // Plugins (names as the script gave them).
  int32_t (*load_plugin)(VMState* L, const char* name, int32_t version, int32_t revision,
                         int32_t skip_require, PluginTag* tags);
  // Calls `visit` for every plugin in list order.
  void (*each_plugin)(void (*visit)(const PluginDescription& plugin, void* data), void* data);
  // 0 or ERR_FINDPLUGIN.
  int32_t (*set_plugin_enabled)(const char* module_name, bool enabled);

  // Layers: the data-item list of a layer of the current output target, or
  // ERR_NOLAYERS / ERR_LAYERRANGE (the layer argument at `arg`).
  int32_t (*layer_data_items)(VMState* L, int arg, ObjectDataItem*** list);
  // Frees objects whose freeing waited for a layer.
  void (*purge_pending_frees)(VMState* L, int32_t mask);

  // The applet and the player, from the start-up's records by default:
  // texts may be none.
  const char* (*applet_info)(VMState* L, const char* field);  // "title", "version", ...
  // Program type, applet path, player path, path as given on the command line.
  void (*program_info)(VMState* L, int32_t* type, const char** applet, const char** player,
                       const char** file_argument);
  // The user arguments: answers their number; fills name and value of `index`.
  int32_t (*user_argument)(VMState* L, int32_t index, const char** name, const char** value);
};

// The services in use; install replaces all of them (fields left null keep
// the defaults). The requesters, the clipboard, URLs and enabling plugins
// have no default: the start-up installs them before the groups open, and
// the plugin system when it starts.
const SystemServices& GetSystemServices();
void InstallSystemServices(const SystemServices& services);
SystemServices DefaultSystemServices();


}  // namespace ov
