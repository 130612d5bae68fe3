// The requester front end: one function per requester, asked by the system
// group's commands, the start-up (applet requester, error report), the
// display modes and plugins. Each lets the requester-adapter plugin answer
// when one is set and supplies that requester, else the inbuilt requester
// (GTK or console). `script_word` is 1 for script commands, 0 for the
// player's own requesters and plugins. Results go into memory the caller
// owns. Each returns 0 or an error code (the adapter's answer when it
// served).
#pragma once

#include <cstdint>

#include "core/requester_records.h"
#include "orvella/plugin.h"

namespace ov {

struct VMState;
struct Display;

// Requester bits of the adapter's flag word.
enum RequesterAdapterFlag : uint32_t {
  REQADAPTER_FIXED = 1,  // cannot be replaced
  REQADAPTER_SYSTEM = 2,
  REQADAPTER_FILE = 4,
  REQADAPTER_PATH = 8,
  REQADAPTER_STRING = 16,
  REQADAPTER_LIST = 32,
  REQADAPTER_FONT = 64,
  REQADAPTER_COLOR = 128,
};

int32_t SystemRequestInternal(VMState* L, Display* display, const char* title, const char* body,
                              const char* buttons, int32_t icon, int32_t script_word, int32_t* choice);
int32_t FileRequestInternal(VMState* L, Display* display, const char* title, const char* pattern, int32_t mode,
                            const char* path, const char* file, int32_t hide_icons, int32_t script_word,
                            FileRequestResult* result);
// *path: an OSAlloc text, or null when cancelled.
int32_t PathRequestInternal(VMState* L, Display* display, const char* title, int32_t mode, const char* path,
                            int32_t script_word, char** result);
// `text` is the caller's zero-filled buffer of 1025 bytes.
int32_t StringRequestInternal(VMState* L, Display* display, const char* title, const char* body,
                              const char* default_text, int32_t type, int32_t max_length, int32_t hidden,
                              int32_t script_word, char* text);
int32_t ListRequestInternal(VMState* L, Display* display, const char* title, const char* body, const char* entries,
                            int32_t default_index, int32_t script_word, int32_t* index);
int32_t FontRequestInternal(VMState* L, Display* display, const char* title, const char* font_name, int32_t size,
                            int32_t script_word, FontRequestResult* result);
int32_t ColorRequestInternal(VMState* L, Display* display, const char* title, int32_t color, int32_t script_word,
                             int32_t* out);

// Hands a result text of the adapter back to it: kinds 0 file, 1 path,
// 2 string, 3 font.
void FreeRequestResult(int32_t kind, char* text);

// The plugin interface's SetRequesterAdapter: ERR_OLDAPPLET, ERR_WRONGUSAGE
// without the capability, ERR_SETADAPTER outside the start-up's plugin phase
// or when the current adapter cannot be replaced.
int32_t SetRequesterAdapter(PluginInfo* plugin, uint32_t flags);
// The current requester adapter, or null.
PluginInfo* RequesterAdapter();
// Forgets the adapter (its plugin is going away).
void ClearRequesterAdapter();

}  // namespace ov
