/*
 * Answers each requester through the exports of one adapter plugin or through the inbuilt
 * requester. A request function first asks AdapterServes; if that says no, its arguments go to the
 * inbuilt function, otherwise they are packed into a flag word and a tag list on the stack and
 * CallAdapter passes them to the export. Text answers remain the plugin's memory, so they are
 * copied into the caller's result and then given back through FreeRequestResult. All of this hangs
 * on one adapter pointer, set by SetRequesterAdapter and dropped by ClearRequesterAdapter.
 */
#include "display/requesters.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/applet_tables.h"
#include "core/messages.h"
#include "core/player_records.h"
#include "display/display_record.h"
#include "os/os_host.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "platform/x11/inbuilt_requesters.h"
#include "runtime/error_codes.h"
#include "runtime/char_table.h"
#include "runtime/text_utils.h"

namespace ov {

namespace {

// While this is null the inbuilt requesters answer everything.
PluginInfo* g_adapter = nullptr;

constexpr size_t kStringLimit = 1024;  // the string requester's buffer, without its zero byte

// Export slots of the requester adapter.
enum RequesterExport : uint32_t {
  // The values lie four apart; PluginSlot turns them into an index of the plugin's export table.
  EXPORT_SYSTEM = 0x290,
  EXPORT_FILE = 0x294,
  EXPORT_PATH = 0x298,
  EXPORT_STRING = 0x29c,
  EXPORT_LIST = 0x2a0,
  EXPORT_FONT = 0x2a4,
  EXPORT_COLOR = 0x2a8,
  EXPORT_FREE = 0x2ac,
};

using SystemRequestFn = int32_t (*)(void*, const char*, const char*, uint32_t, int32_t*, PluginTagItem*);
using FileRequestFn = int32_t (*)(void*, const char*, uint32_t, char**, PluginTagItem*);
using PathRequestFn = int32_t (*)(void*, const char*, uint32_t, char**, PluginTagItem*);
using StringRequestFn = int32_t (*)(void*, const char*, const char*, uint32_t, char**, PluginTagItem*);
using ListRequestFn = int32_t (*)(void*, const char*, const char*, const char*, uint32_t, int32_t*, PluginTagItem*);
using FontRequestFn = int32_t (*)(void*, const char*, uint32_t, char**, uint32_t*, PluginTagItem*);
using ColorRequestFn = int32_t (*)(void*, const char*, uint32_t, int32_t*, PluginTagItem*);
using FreeRequestFn = void (*)(int32_t, char*);

// Reads through g_adapter without a test, so callers make sure first that an adapter is set.
void* Export(uint32_t offset) { return g_adapter->exports[PluginSlot(offset)]; }

// The adapter serves a requester when its flag word names it.
bool AdapterServes(uint32_t bit, uint32_t offset) {
  // The null test has to come first, as the other two read through the pointer. A flag bit whose
  // export is null counts as not served, so the inbuilt requester steps in.
  return g_adapter != nullptr && (g_adapter->requester_flags & bit) != 0 && Export(offset) != nullptr;
}

// Calls an export; a plugin of the foreign call mode is reached through the
// foreign-call gate, which calls nothing and answers 0.
template <typename Fn, typename... Args>
int32_t CallAdapter(uint32_t offset, Args... args) {
  void* fn = Export(offset);
  if (g_adapter->call_mode == PLUGIN_CALLMODE_FOREIGN) {
    return static_cast<int32_t>(CallForeignFunction(fn, static_cast<int>(sizeof...(Args)), args...));
  }
  // The direct call converts the arguments to the parameter types of Fn. The foreign call gets
  // them as deduced, with their count, so a literal such as 0u should already have the right type.
  return reinterpret_cast<Fn>(fn)(args...);
}

// The display's handle for the adapter: its platform-window word.
void* AdapterHandle(Display* display) { return display != nullptr ? display->platform_window : nullptr; }

// A tag list of at most four entries and the end mark.
struct Tags {
  PluginTagItem items[5]{};
  int count = 0;
  // Does not check the bound. FileRequestInternal reaches it with script word, pattern, path and
  // file, which leaves the fifth place for the end mark.
  void Add(uint32_t tag, uint64_t value) { items[count++] = {tag, value}; }
  PluginTagItem* Done() {
    items[count] = {0, 0};
    return items;
  }
};
// Extends the sign first: -1 becomes 64 set bits, so it reads as -1 at either width.
uint64_t Word(int32_t value) { return static_cast<uint64_t>(static_cast<int64_t>(value)); }
uint64_t Address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Takes the length from the caller, so the text may hold zero bytes inside, as the joined file
// names do. Null when memory runs out.
char* AllocCopy(const char* text, size_t length) {
  char* copy = static_cast<char*>(OSAlloc(length + 1, 0));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Each known button set has its own bit, and a missing text counts as OK. The value 16 stands for
// labels of the caller's own, which SystemRequestInternal then sends along as tag 2.
uint32_t ButtonFlags(const char* buttons) {
  if (buttons == nullptr || StrCaseEqual(buttons, "OK")) return 1;
  if (StrCaseEqual(buttons, "OK|Cancel") || StrCaseEqual(buttons, GetMessageText(MSG_OK_CANCEL))) return 2;
  if (StrCaseEqual(buttons, "Yes|No")) return 4;
  if (StrCaseEqual(buttons, "Yes|No|Cancel")) return 8;
  return 16;
}

// Icons 0 to 4 take the bits above those of the buttons, so both share one word: Yes|No with icon
// 1 gives 4 | 64 = 68. Other numbers add no bit.
uint32_t IconFlags(int32_t icon) {
  switch (icon) {
    case 0:
      return 32;
    case 1:
      return 64;
    case 2:
      return 128;
    case 3:
      return 0x100;
    case 4:
      return 0x200;
    default:
      return 0;
  }
}

// The directory part and the file parts of the adapter's answer: one full
// path, or for multi-selection a sequence of full paths each ended by a
// zero byte, the sequence ended by an empty one.
int32_t FillFileResult(const char* answer, bool multiple, FileRequestResult* result) {
  const char* first = answer;
  // FindFilePart points into the answer, so the difference is the length of the directory part. In
  // a multi-selection it is taken from the first path alone; the others give only their names.
  result->directory = AllocCopy(first, static_cast<size_t>(FindFilePart(first) - first));
  if (result->directory == nullptr) return ERR_MEM;
  std::string names;
  int32_t count = 0;
  try {
    if (!multiple) {
      names.append(GetFilePart(answer)).push_back('\0');
      count = 1;
    } else {
      // Each step skips a path and its zero byte. Without the closing empty entry the loop would
      // read past the answer.
      for (const char* entry = answer; *entry; entry += std::strlen(entry) + 1, ++count) {
        names.append(GetFilePart(entry)).push_back('\0');
      }
    }
  } catch (const std::bad_alloc&) {
    // An empty string leads to the null test below, so a failed append and a failed copy share one
    // way out.
    names.clear();
  }
  // Each name already has its zero byte, and the one AllocCopy adds forms the empty entry that
  // ends the list: two names of five characters take 12 bytes, and the thirteenth closes it.
  result->names = names.empty() ? nullptr : AllocCopy(names.data(), names.size());
  if (result->names == nullptr) {
    OSFree(result->directory);
    // Cleared so that a caller who frees the result does not free the directory again.
    result->directory = nullptr;
    return ERR_MEM;
  }
  result->count = count;
  result->ok = 1;
  return 0;
}

// The weight of a font style word: by its lowest set bit among 1 .. 0x400.
bool StyleWeight(uint32_t style, int32_t* weight) {
  // Entry n is the weight for bit n. With 0x24, bits 2 and 5 are set, the lower one wins and the
  // weight is 50. Without any of the eleven bits the weight stays untouched.
  constexpr int32_t kWeights[] = {0, 40, 50, 75, 80, 100, 180, 200, 205, 210, 215};
  for (int bit = 0; bit < 11; ++bit) {
    if (style & (1u << bit)) {
      *weight = kWeights[bit];
      return true;
    }
  }
  return false;
}

}  // namespace

PluginInfo* RequesterAdapter() { return g_adapter; }
void ClearRequesterAdapter() { g_adapter = nullptr; }

void FreeRequestResult(int32_t kind, char* text) {
  // Without an adapter or without this export nothing is called.
  if (g_adapter == nullptr || Export(EXPORT_FREE) == nullptr) return;
  void* fn = Export(EXPORT_FREE);
  if (g_adapter->call_mode == PLUGIN_CALLMODE_FOREIGN) {
    CallForeignFunction(fn, 2, kind, text);
    return;
  }
  // CallAdapter cannot be used here, since it converts the result to int32_t and this export
  // returns nothing.
  reinterpret_cast<FreeRequestFn>(fn)(kind, text);
}

namespace {

// An answer the adapter gave together with an error is its memory as well.
int32_t HandBack(int32_t kind, char* answer, int32_t code) {
  // The code passes through unchanged, so a request that ended with 0 and no answer still returns
  // 0.
  if (answer != nullptr) FreeRequestResult(kind, answer);
  return code;
}

}  // namespace

int32_t SetRequesterAdapter(PluginInfo* plugin, uint32_t flags) {
  const auto at_least = LoadedApplet().version_at_least;
  // An applet that supplies no version test is let through.
  if (at_least != nullptr && !at_least(6, 0)) return ERR_OLDAPPLET;
  if (plugin == nullptr || !(plugin->capabilities & PLUGINCAPS_REQUESTERADAPTER)) return ERR_WRONGUSAGE;
  if (!PluginSetupPhase) return ERR_SETADAPTER;
  // The fixed bit is looked up in the adapter now in place, so a later plugin replaces an earlier
  // one unless that one asked to stay. Nothing is changed before all tests have passed.
  if (g_adapter != nullptr && (g_adapter->requester_flags & REQADAPTER_FIXED)) return ERR_SETADAPTER;
  plugin->requester_flags = flags;
  g_adapter = plugin;
  return 0;
}

int32_t SystemRequestInternal(VMState* L, Display* display, const char* title, const char* body,
                              const char* buttons, int32_t icon, int32_t script_word, int32_t* choice) {
  // Gives the requester somewhere to write when the caller does not want the choice.
  int32_t scratch = 0;
  int32_t* out = choice != nullptr ? choice : &scratch;
  if (!AdapterServes(REQADAPTER_SYSTEM, EXPORT_SYSTEM)) {
    return InbuiltSystemRequest(L, display, title, body, buttons, icon, out);
  }
  const uint32_t button_flags = ButtonFlags(buttons);
  Tags tags;
  tags.Add(1, Word(script_word));
  if (button_flags == 16) tags.Add(2, Address(buttons));
  return CallAdapter<SystemRequestFn>(EXPORT_SYSTEM, AdapterHandle(display), title, body,
                                      button_flags | IconFlags(icon), out, tags.Done());
}

int32_t FileRequestInternal(VMState* L, Display* display, const char* title, const char* pattern, int32_t mode,
                            const char* path, const char* file, int32_t hide_icons, int32_t script_word,
                            FileRequestResult* result) {
  *result = FileRequestResult{};
  if (!AdapterServes(REQADAPTER_FILE, EXPORT_FILE)) {
    return InbuiltFileRequest(L, display, title, pattern, mode, path, file, hide_icons, result);
  }
  const uint32_t mode_word = mode == 1 ? 1 : mode == 2 ? 2 : 0;
  Tags tags;
  tags.Add(1, Word(script_word));
  // A null or empty pattern and the two catch-all patterns send no tag, which leaves the adapter
  // without a filter.
  if (pattern != nullptr && *pattern && std::strcmp(pattern, "*") != 0 && std::strcmp(pattern, "#?") != 0) {
    tags.Add(2, Address(pattern));
  }
  if (path != nullptr) tags.Add(3, Address(path));
  if (file != nullptr) tags.Add(4, Address(file));
  char* answer = nullptr;
  const int32_t code =
      CallAdapter<FileRequestFn>(EXPORT_FILE, AdapterHandle(display), title, mode_word, &answer, tags.Done());
  // Code 0 without an answer returns 0 with the result as cleared above, so callers have to look
  // at the result and not only at the code.
  if (code != 0 || answer == nullptr) return HandBack(0, answer, code);
  const int32_t filled = FillFileResult(answer, mode == 1, result);
  // Given back even when filling failed, as the result holds only copies.
  FreeRequestResult(0, answer);
  return filled;
}

int32_t PathRequestInternal(VMState* L, Display* display, const char* title, int32_t mode, const char* path,
                            int32_t script_word, char** result) {
  *result = nullptr;
  if (!AdapterServes(REQADAPTER_PATH, EXPORT_PATH)) return InbuiltPathRequest(L, display, title, mode, path, result);
  Tags tags;
  tags.Add(1, Word(script_word));
  if (path != nullptr) tags.Add(2, Address(path));
  char* answer = nullptr;
  const int32_t code = CallAdapter<PathRequestFn>(EXPORT_PATH, AdapterHandle(display), title,
                                                  static_cast<uint32_t>(mode == 2 ? 1 : 0), &answer, tags.Done());
  // As with files, code 0 can come with a null result.
  if (code != 0 || answer == nullptr) return HandBack(1, answer, code);
  *result = AllocCopy(answer, std::strlen(answer));
  FreeRequestResult(1, answer);
  return *result != nullptr ? 0 : ERR_MEM;
}

int32_t StringRequestInternal(VMState* L, Display* display, const char* title, const char* body,
                              const char* default_text, int32_t type, int32_t max_length, int32_t hidden,
                              int32_t script_word, char* text) {
  if (!AdapterServes(REQADAPTER_STRING, EXPORT_STRING)) {
    return InbuiltStringRequest(L, display, title, body, default_text, type, max_length, hidden, text);
  }
  // Types 1 to 4 become one bit each and hidden input adds 16, so a hidden type 3 gives 4 | 16 =
  // 20.
  uint32_t flags = type == 1 ? 1 : type == 2 ? 2 : type == 3 ? 4 : type == 4 ? 8 : 0;
  if (hidden) flags |= 16;
  Tags tags;
  tags.Add(1, Word(script_word));
  if (default_text != nullptr) tags.Add(2, Address(default_text));
  if (max_length != 0) tags.Add(3, Word(max_length));
  char* answer = nullptr;
  const int32_t code =
      CallAdapter<StringRequestFn>(EXPORT_STRING, AdapterHandle(display), title, body, flags, &answer, tags.Done());
  if (code != 0) return HandBack(2, answer, code);
  // An empty text is a valid answer, so a missing one needs an error code to be told apart from
  // it.
  if (answer == nullptr) {
    text[0] = '\0';
    return ERR_USERABORT;
  }
  // An answer longer than the caller's buffer is cut to it.
  const size_t n = strnlen(answer, kStringLimit);
  // At most 1024 bytes are copied, so the zero byte lands at index 1024 at the latest, the last
  // byte of the caller's buffer.
  std::memcpy(text, answer, n);
  text[n] = '\0';
  FreeRequestResult(2, answer);
  return 0;
}

int32_t ListRequestInternal(VMState* L, Display* display, const char* title, const char* body, const char* entries,
                            int32_t default_index, int32_t script_word, int32_t* index) {
  if (!AdapterServes(REQADAPTER_LIST, EXPORT_LIST)) {
    return InbuiltListRequest(L, display, title, body, entries, default_index, index);
  }
  Tags tags;
  tags.Add(1, Word(script_word));
  // Index 0 is a real entry, so -1 is the value that means no default.
  if (default_index != -1) tags.Add(2, Word(default_index));
  // The adapter writes the index straight into the caller's variable, so there is no answer to
  // hand back.
  return CallAdapter<ListRequestFn>(EXPORT_LIST, AdapterHandle(display), title, body, entries, 0u, index,
                                    tags.Done());
}

int32_t FontRequestInternal(VMState* L, Display* display, const char* title, const char* font_name, int32_t size,
                            int32_t script_word, FontRequestResult* result) {
  if (!AdapterServes(REQADAPTER_FONT, EXPORT_FONT)) {
    return InbuiltFontRequest(L, display, title, font_name, size, result);
  }
  Tags tags;
  tags.Add(1, Word(script_word));
  if (font_name != nullptr && *font_name) tags.Add(2, Address(font_name));
  if (size != 0) tags.Add(3, Word(size));
  char* answer = nullptr;
  uint32_t style = 0;
  const int32_t code =
      CallAdapter<FontRequestFn>(EXPORT_FONT, AdapterHandle(display), title, 0u, &answer, &style, tags.Done());
  if (code != 0 || answer == nullptr) return HandBack(3, answer, code);
  // "name|size|number"
  const char* bar = std::strchr(answer, '|');
  const size_t name_length = bar != nullptr ? static_cast<size_t>(bar - answer) : std::strlen(answer);
  // A longer name is cut so that its zero byte still fits into the family field.
  const size_t kept = name_length < sizeof result->family - 1 ? name_length : sizeof result->family - 1;
  std::memcpy(result->family, answer, kept);
  result->family[kept] = '\0';
  if (bar != nullptr) {
    // For Sans|12|255 the family is Sans, the size 12 and the color 255, as strtol stops at the
    // next bar. A part that is missing leaves its field as the caller set it.
    result->size = static_cast<int32_t>(std::strtol(bar + 1, nullptr, 10));
    if (const char* second = std::strchr(bar + 1, '|')) {
      result->color = static_cast<int32_t>(std::strtol(second + 1, nullptr, 10));
    }
  }
  StyleWeight(style, &result->weight);
  // The first of these three bits that is set decides; with none the slant keeps the caller's
  // value.
  if (style & 0x800) {
    result->slant = 0;
  } else if (style & 0x1000) {
    result->slant = 100;
  } else if (style & 0x2000) {
    result->slant = 110;
  }
  result->underline = (style & 0x4000) ? 1 : 0;
  result->strikeout = (style & 0x8000) ? 1 : 0;
  result->bold = (style & 0x10000) ? 1 : 0;
  result->italic = (style & 0x20000) ? 1 : 0;
  // Comes last because the bar pointers used above point into the answer.
  FreeRequestResult(3, answer);
  return 0;
}

int32_t ColorRequestInternal(VMState* L, Display* display, const char* title, int32_t color, int32_t script_word,
                             int32_t* out) {
  if (!AdapterServes(REQADAPTER_COLOR, EXPORT_COLOR)) return InbuiltColorRequest(L, display, title, color, out);
  Tags tags;
  tags.Add(1, Word(script_word));
  // Here -1 means no initial color, so color 0 is still sent.
  if (color != -1) tags.Add(2, Word(color));
  return CallAdapter<ColorRequestFn>(EXPORT_COLOR, AdapterHandle(display), title, 0u, out, tags.Done());
}

}  // namespace ov
