// Requesters, the clipboard and the desktop's URL handler, as the system
// group offers them to scripts.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/number_literal.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "runtime/text_utils.h"
#include "stdlib/system_commands.h"
#include "stdlib/system_constants.h"
#include "stdlib/system_group.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Validates script arguments, hands each request to the matching GetSystemServices function and
// turns the answer into script values. The requester commands wrap that call in a RequesterScope
// block, which ends before the answer is examined, so the display is no longer marked when results
// are pushed or an error is returned. Missing input has fallbacks, such as the applet's title or
// the last path or file chosen; those last two are kept in strings shared by all VM states. System
// and string requests treat ERR_USERABORT as an ordinary answer, while the other commands pass a
// nonzero code straight back.
constexpr size_t kPathSize = 1024;
// In bytes and without the terminator, which is why the buffer in SysStringRequest is one byte
// larger.
constexpr int32_t kMaxStringLength = 1024;

// Changes only when SysPathRequest gets a path back; a call that yields none keeps the earlier
// one.
std::string last_path_request;
// Full name of the first file of the last successful request. SysFileRequest splits it again to
// preset the next one.
std::string last_file_request;

// The kind must be compared along with the value, since the two scales overlap: 100 is "Medium" as
// a weight and "Italic" as a slant.
struct StyleName {
  const char* name;
  int32_t kind;  // 0 weight, 1 slant
  int32_t value;
};
constexpr StyleName kFontStyleNames[] = {
    {"Thin", 0, 0},          {"Extralight", 0, 40},  {"Extra-light", 0, 40},
    {"Ultralight", 0, 40},   {"Ultra-light", 0, 40}, {"Light", 0, 50},
    {"Book", 0, 75},         {"Normal", 0, 80},      {"Regular", 0, 80},
    {"Medium", 0, 100},      {"Semibold", 0, 180},   {"Semi-bold", 0, 180},
    {"Semi", 0, 180},        {"Demibold", 0, 180},   {"Demi-bold", 0, 180},
    {"Demi", 0, 180},        {"Bold", 0, 200},       {"Extrabold", 0, 205},
    {"Extra-bold", 0, 205},  {"Ultrabold", 0, 205},  {"Ultra-bold", 0, 205},
    {"Heavy", 0, 210},       {"Black", 0, 210},      {"Extrablack", 0, 215},
    {"Extra-black", 0, 215}, {"Ultrablack", 0, 215}, {"Ultra-black", 0, 215},
    {"Roman", 1, 0},         {"Italic", 1, 100},     {"Oblique", 1, 110},
};

// Marks the current display's requester as open for the life of a call.
class RequesterScope {
 public:
  // The opening report always passes false for clearing; the caller's choice is held back for the
  // closing one.
  RequesterScope(VMState* L, bool clear_input) : L_(L), clear_input_(clear_input) {
    GetSystemServices().requester_active(L_, true, false);
  }
  // Runs when the enclosing block ends, also on an early exit, so an opening report is always
  // followed by its closing one.
  ~RequesterScope() { GetSystemServices().requester_active(L_, false, clear_input_); }
  // A copy would report the requester as closed a second time.
  RequesterScope(const RequesterScope&) = delete;
  RequesterScope& operator=(const RequesterScope&) = delete;

 private:
  VMState* L_;
  bool clear_input_;
};

// The title, or the applet's title when it is empty.
std::string TitleArg(VMState* L, int n) {
  std::string title = CheckArgString(L, n, nullptr);
  if (title.empty()) {
    // Without an applet title the result stays empty; the null test matters because a std::string
    // cannot be assigned from null.
    if (const char* applet_title = GetSystemServices().applet_info(L, "title")) title = applet_title;
  }
  return title;
}

// A text argument that may be left out or empty: none then.
const char* OptionalText(VMState* L, int n) {
  if (VMGetType(L, n) == VT_NONE || VMGetType(L, n) == VT_NIL) return nullptr;
  const char* text = CheckArgString(L, n, nullptr);
  return *text ? text : nullptr;
}

// Whether the whole text is one number in the script's number syntax.
bool IsWholeNumber(std::string_view text) {
  // Text with something after the number, such as "12px", fails because consumed falls short of
  // the size.
  size_t consumed = 0;
  int32_t error = 0;
  ParseNumberLiteral(text, &consumed, &error);
  return error == 0 && consumed == text.size();
}

}  // namespace

// Weight 80 and slant 0 count as plain and add nothing, and neither does a value the table lacks.
// Family "Sans" with weight 200 and slant 100 becomes "Sans Bold Italic".
std::string FontDisplayName(const FontRequestRecord& font) {
  std::string name = font.family;
  if (font.weight != 80) {
    for (const StyleName& s : kFontStyleNames) {
      if (s.kind == 0 && s.value == font.weight) name.append(" ").append(s.name);
    }
  }
  if (font.slant != 0) {
    for (const StyleName& s : kFontStyleNames) {
      if (s.kind == 1 && s.value == font.slant) name.append(" ").append(s.name);
    }
  }
  return name;
}

int32_t SysSystemRequest(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const std::string title = TitleArg(L, 1);
  const char* body = CheckArgString(L, 2, nullptr);
  const char* buttons = CheckArgString(L, 3, nullptr);
  const int32_t icon = OptArgInteger(L, 4, 0);
  int32_t choice = 0;
  int32_t code;
  {
    RequesterScope scope(L, true);
    code = GetSystemServices().system_request(L, title.c_str(), body, buttons, icon, &choice);
  }
  // An abort by the user is not an error for the script: it gets choice, which is 0 unless the
  // service stored something else.
  if (code && code != ERR_USERABORT) return code;
  VMPushNumber(L, choice);
  return 1;
}

int32_t SysStringRequest(VMState* L) {
  CheckArgs(L, 2, 6, 0, 0);
  const std::string title = TitleArg(L, 1);
  const char* body = CheckArgString(L, 2, nullptr);
  std::string def = OptArgString(L, 3, "", nullptr);
  const int32_t type = OptArgInteger(L, 4, 0);
  const int32_t max_length = OptArgInteger(L, 5, 0);
  const int32_t password = OptArgInteger(L, 6, 0);
  if (type != 0 && type != 3) return ERR_WRONGUSAGE;
  // An empty default is exempt, so a number request can start blank. The check comes before the
  // cut below and therefore sees the full text.
  if (type == 3 && !def.empty() && !IsWholeNumber(def)) return ERR_WRONGUSAGE;
  if (max_length < 0 || max_length > kMaxStringLength) return ERR_WRONGUSAGE;
  // The cut counts bytes: with max_length 5, "abcdefg" becomes "abcde". A max_length of 0 leaves
  // the default whole.
  if (max_length > 0 && def.size() > static_cast<size_t>(max_length)) def.resize(max_length);
  char text[kMaxStringLength + 1] = {};
  int32_t code;
  {
    RequesterScope scope(L, false);
    code = GetSystemServices().string_request(L, title.c_str(), body, def.empty() ? nullptr : def.c_str(),
                                              type, max_length, password, text);
  }
  if (code && code != ERR_USERABORT) return code;
  // Guarantees a terminator for VMPushString even if the service filled the whole buffer.
  text[kMaxStringLength] = '\0';
  VMPushString(L, text);
  // The second result tells an aborted request, 0, from a confirmed empty text, 1.
  VMPushNumber(L, code == ERR_USERABORT ? 0 : 1);
  return 2;
}

int32_t SysListRequest(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const std::string title = TitleArg(L, 1);
  const char* body = CheckArgString(L, 2, nullptr);
  CheckArgTable(L, 3);
  int32_t def = OptArgInteger(L, 4, -1);
  std::string choices;
  int32_t count = 0;
  // Items are read from index 0 up to the first nil, so count is also the number of choices once
  // the loop ends.
  for (;; ++count) {
    VMRawGetI(L, 3, count);
    if (VMGetType(L, -1) == VT_NIL) {
      VMPop(L, 1);
      break;
    }
    const char* choice = VMToString(L, -1);
    // The choices are packed as zero-terminated strings, with an empty string marking the end. An
    // empty choice would look like that end, so it becomes a space: "A" and "" are stored as A,
    // zero, space, zero, zero.
    choices.append(choice && *choice ? choice : " ");
    choices.push_back('\0');
    VMPop(L, 1);
  }
  if (count == 0) return ERR_WRONGUSAGE;
  choices.push_back('\0');
  // A preselection outside the list falls back to -1; with three choices, 0 to 2 are kept and 3 is
  // not.
  if (def < -1 || def >= count) def = -1;
  int32_t index = -1;
  int32_t code;
  {
    RequesterScope scope(L, false);
    code = GetSystemServices().list_request(L, title.c_str(), body, choices.data(), def, &index);
  }
  if (code) return code;
  VMPushNumber(L, index);
  return 1;
}

int32_t SysFileRequest(VMState* L) {
  CheckArgs(L, 1, 5, 0, 0);
  const char* title = CheckArgString(L, 1, nullptr);
  const char* filter = OptArgString(L, 2, "", nullptr);
  const int32_t mode_arg = OptArgInteger(L, 3, 0);
  // The icon flag is split off first, so that the remaining bits can be compared with the three
  // modes exactly.
  const int32_t mode = mode_arg & ~REQMODE_HIDEICONS;
  const int32_t hide_icons = (mode_arg & REQMODE_HIDEICONS) ? 1 : 0;
  if (mode != REQMODE_NORMAL && mode != REQMODE_MULTISELECT && mode != REQMODE_SAVE) {
    return ERR_WRONGUSAGE;
  }
  std::string path = OptionalText(L, 4) ? OptionalText(L, 4) : "";
  std::string file = OptionalText(L, 5) ? OptionalText(L, 5) : "";
  // The remembered file is used only when the script gives neither path nor file. One of them
  // alone is taken as it stands.
  if (path.empty() && file.empty() && !last_file_request.empty()) {
    const char* whole = last_file_request.c_str();
    path.assign(whole, FindFilePart(whole) - whole);
    file = GetFilePart(whole);
  }
  FileRequestAnswer answer;
  int32_t code;
  {
    RequesterScope scope(L, true);
    code = GetSystemServices().file_request(L, title, filter, mode, path.empty() ? nullptr : path.c_str(),
                                            file.empty() ? nullptr : file.c_str(), hide_icons, &answer);
  }
  if (code) return code;
  // An answer without a file is not an error; the script gets an empty string, or in multiselect
  // mode a list holding just that.
  const bool chosen = answer.ok && answer.count > 0;
  std::string first;
  if (mode == REQMODE_MULTISELECT) VMNewTable(L);
  const char* name = answer.names.c_str();
  // The names lie one after another, each ended by a zero byte. The walk is bounded by the
  // buffer's size as well as by count, so a count that is too high cannot lead past the end.
  for (int32_t i = 0; chosen && i < answer.count && name < answer.names.c_str() + answer.names.size(); ++i) {
    char full[kPathSize] = {};
    // The copy stops one byte short of the zeroed buffer, so even a cut directory is terminated
    // before AddPart extends it.
    std::strncpy(full, answer.directory.c_str(), kPathSize - 1);
    AddPart(full, name, sizeof full);
    if (i == 0) first = full;
    if (mode != REQMODE_MULTISELECT) break;
    VMPushString(L, full);
    VMRawSetI(L, -2, i);
    name += std::strlen(name) + 1;
  }
  if (chosen) last_file_request = first;
  if (mode == REQMODE_MULTISELECT) {
    // The list is closed by an empty string: two files sit at 0 and 1 and the end mark at 2.
    VMPushString(L, "");
    VMRawSetI(L, -2, chosen ? answer.count : 0);
  } else {
    VMPushString(L, chosen ? first.c_str() : "");
  }
  return 1;
}

int32_t SysPathRequest(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  const char* title = CheckArgString(L, 1, nullptr);
  const int32_t mode = OptArgInteger(L, 2, 0);
  if (mode != 0 && mode != 2) return ERR_WRONGUSAGE;
  std::string path = OptionalText(L, 3) ? OptionalText(L, 3) : last_path_request;
  char* chosen = nullptr;
  int32_t code;
  {
    RequesterScope scope(L, true);
    code = GetSystemServices().path_request(L, title, mode, path.empty() ? nullptr : path.c_str(), &chosen);
  }
  if (code) {
    // The service may have allocated a string even when it reports an error, and this function
    // owns it.
    OSFree(chosen);
    return code;
  }
  if (chosen) {
    // Takes at most kPathSize - 1 bytes and must come before OSFree, as it reads from chosen.
    last_path_request.assign(chosen, strnlen(chosen, kPathSize - 1));
    VMPushString(L, last_path_request.c_str());
    OSFree(chosen);
  } else {
    VMPushString(L, "");
  }
  return 1;
}

int32_t SysFontRequest(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  const char* title = CheckArgString(L, 1, nullptr);
  const char* font = OptArgString(L, 2, "", nullptr);
  const int32_t size = OptArgInteger(L, 3, 0);
  FontRequestRecord record{};
  // Preset to the plain weight, so that FontDisplayName adds no weight name if the service leaves
  // the field alone.
  record.weight = 80;
  int32_t code;
  {
    RequesterScope scope(L, false);
    code = GetSystemServices().font_request(L, title, font, size, &record);
  }
  if (code) return code;
  // Must come before the family is read as a string, in FontDisplayName and for the table.
  record.family[sizeof record.family - 1] = '\0';
  VMNewTable(L);
  SetTableStringField(L, "name", FontDisplayName(record).c_str());
  SetTableStringField(L, "family", record.family);
  SetTableIntField(L, "size", record.size);
  SetTableIntField(L, "weight", record.weight);
  SetTableIntField(L, "slant", record.slant);
  SetTableIntField(L, "underline", record.underline);
  SetTableIntField(L, "strikeout", record.strikeout);
  SetTableIntField(L, "bold", record.bold);
  SetTableIntField(L, "italic", record.italic);
  SetTableIntField(L, "color", record.color);
  return 1;
}

int32_t SysColorRequest(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const std::string title = TitleArg(L, 1);
  const int32_t initial = OptArgInteger(L, 2, -1);
  int32_t color = -1;
  int32_t code;
  {
    RequesterScope scope(L, false);
    code = GetSystemServices().color_request(L, title.c_str(), initial, &color);
  }
  if (code) return code;
  VMPushNumber(L, color);
  return 1;
}

int32_t SysSetClipboard(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t type = CheckArgInteger(L, 1);
  // The second argument is read only after the type is known, as text here and as an object
  // identifier for an image.
  if (type == CLIP_TEXT) return GetSystemServices().set_clipboard_text(L, CheckArgString(L, 2, nullptr));
  if (type == CLIP_IMAGE) {
    ObjectID brush;
    GetObjectIDArg(&brush, L, 2);
    return GetSystemServices().set_clipboard_brush(L, brush);
  }
  return ERR_WRONGUSAGE;
}

int32_t SysGetClipboard(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  const int top = VMGetTop(L);
  int32_t type = CLIP_EMPTY;
  if (int32_t code = GetSystemServices().read_clipboard(L, &type)) return code;
  // The service pushes the contents itself, so they are counted before the type goes on top.
  // VMInsert then moves the type below them: one pushed value gives type, value and a return of 2,
  // and none gives the type alone.
  const int pushed = VMGetTop(L) - top;
  VMPushNumber(L, type);
  VMInsert(L, top + 1);
  return pushed + 1;
}

int32_t SysPeekClipboard(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  int32_t type = CLIP_EMPTY;
  if (int32_t code = GetSystemServices().peek_clipboard(L, &type)) return code;
  VMPushNumber(L, type);
  return 1;
}

int32_t SysClearClipboard(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  return GetSystemServices().clear_clipboard(L);
}

int32_t SysOpenURL(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return GetSystemServices().open_url(L, CheckArgString(L, 1, nullptr));
}

}  // namespace ov
