// The requester entries of the plugin interface record: the display
// subsystem's requester front ends, installed by the player at start-up.
#pragma once

#include <cstdint>

#include "core/requester_records.h"
#include "orvella/plugin.h"

namespace ov {

struct VMState;
struct Display;

struct PluginRequesterServices {
  int32_t (*system_request)(VMState* L, Display* display, const char* title, const char* body, const char* buttons,
                            int32_t icon, int32_t script_word, int32_t* choice);
  int32_t (*file_request)(VMState* L, Display* display, const char* title, const char* pattern, int32_t mode,
                          const char* path, const char* file, int32_t hide_icons, int32_t script_word,
                          FileRequestResult* result);
  int32_t (*path_request)(VMState* L, Display* display, const char* title, int32_t mode, const char* path,
                          int32_t script_word, char** result);
  int32_t (*set_requester_adapter)(PluginInfo* plugin, uint32_t flags);
  // Whether the desktop's dialog libraries are loaded (the first dialog
  // loads them).
  bool (*dialog_libraries_loaded)();
};
void SetPluginRequesterServices(const PluginRequesterServices& services);

}  // namespace ov
