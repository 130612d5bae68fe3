/*
 * Turns textual settings into the records the player runs with. The command line and the
 * configuration text are parsed into one slot array through the same name table, and names the
 * table lacks become user arguments. ApplyOptions then converts the slots into flags, numbers and
 * texts, step by step, and stops at the first error, so the records can be partly filled when it
 * fails. The REQUIRETAGS text is stored as it is, and RequireTagsFor parses it for one plugin at a
 * time.
 */
#include "core/options.h"

#include <cstring>

#include "core/number_literal.h"
#include "os/os_host.h"
#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The third field decides how the parsers treat a word: with true they store a text for it, with
// false they only set the switch. SLOT_APPLET has no row because a bare value fills it, not a
// name.
constexpr OptionDef kOptions[] = {
    {"WINDOW", SLOT_WINDOW, false},
    {"BORDERLESS", SLOT_BORDERLESS, false},
    {"SIZEABLE", SLOT_SIZEABLE, false},
    {"FIXED", SLOT_FIXED, false},
    {"NOHIDE", SLOT_NOHIDE, false},
    {"DISABLEBLANKER", SLOT_DISABLEBLANKER, false},
    {"ALLDISPLAYS", SLOT_ALLDISPLAYS, false},
    {"FULLSCREEN", SLOT_FULLSCREEN, false},
    {"FAKEFULLSCREEN", SLOT_FAKEFULLSCREEN, false},
    {"MODEREQUESTER", SLOT_MODEREQUESTER, false},
    {"ASKDISPLAYMODE", SLOT_ASKDISPLAYMODE, false},
    {"SCRWIDTH", SLOT_SCRWIDTH, true},
    {"SCRHEIGHT", SLOT_SCRHEIGHT, true},
    {"SCRDEPTH", SLOT_SCRDEPTH, true},
    {"MONITOR", SLOT_MONITOR, true},
    {"HIDEPOINTER", SLOT_HIDEPOINTER, false},
    {"NOMODESWITCH", SLOT_NOMODESWITCH, false},
    {"BACKFILL", SLOT_BACKFILL, true},
    {"STARTCOLOR", SLOT_STARTCOLOR, true},
    {"ENDCOLOR", SLOT_ENDCOLOR, true},
    {"BRUSHFILE", SLOT_BRUSHFILE, true},
    {"BRUSH", SLOT_BRUSH, true},
    {"SCALEPICTURE", SLOT_SCALEPICTURE, false},
    {"PICXPOS", SLOT_PICXPOS, true},
    {"PICYPOS", SLOT_PICYPOS, true},
    {"PICTRANS", SLOT_PICTRANS, true},
    {"HIDETITLEBAR", SLOT_HIDETITLEBAR, false},
    {"AUTOSCALE", SLOT_AUTOSCALE, false},
    {"LAYERSCALE", SLOT_LAYERSCALE, false},
    {"SCALEWIDTH", SLOT_SCALEWIDTH, true},
    {"SCALEHEIGHT", SLOT_SCALEHEIGHT, true},
    {"SMOOTHSCALE", SLOT_SMOOTHSCALE, false},
    {"KEEPPROPORTIONS", SLOT_KEEPPROPORTIONS, false},
    {"FITSCALE", SLOT_FITSCALE, false},
    {"NOSOUND", SLOT_NOSOUND, false},
    {"NUMCHANNELS", SLOT_NUMCHANNELS, true},
    {"AUDIODEVICE", SLOT_AUDIODEVICE, true},
    {"REQUIREPLUGINS", SLOT_REQUIREPLUGINS, true},
    {"REQUIRETAGS", SLOT_REQUIRETAGS, true},
    {"SKIPPLUGINS", SLOT_SKIPPLUGINS, true},
    {"DEBUGDEVICE", SLOT_DEBUGDEVICE, true},
    {"DEBUGOUTPUT", SLOT_DEBUGOUTPUT, false},
    {"QUIET", SLOT_QUIET, false},
    {"TEMPDIR", SLOT_TEMPDIR, true},
    {"XSERVER", SLOT_XSERVER, true},
    {"NOMOUSEHOOK", SLOT_NOMOUSEHOOK, false},
    {"SOFTTIMER", SLOT_SOFTTIMER, false},
};
// A new option needs a row above, a slot number below kOptionSlotCount and a new count here; a row
// added or lost by accident stops the build.
static_assert(std::size(kOptions) == 47);

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A decimal integer other than 0 ("1", "-3", "007").
bool IsNonZeroInteger(std::string_view v) {
  // One sign is stripped, then each remaining character must be a digit and at least one must not
  // be 0: "-3" gives true, while "-", "000" and "1.5" give false.
  if (!v.empty() && v[0] == '-') v.remove_prefix(1);
  if (v.empty()) return false;
  bool non_zero = false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    if (c != '0') non_zero = true;
  }
  return non_zero;
}

// "-10", "-.5", "-$FF": an argument that is a value although it starts
// with a dash.
bool IsNegativeNumber(const char* arg) {
  // Returning here also keeps the next read inside the string, since after a dash there is at
  // least the terminator.
  if (arg[0] != '-') return false;
  const char c = arg[1];
  return (c >= '0' && c <= '9') || c == '.' || c == '$' || c == '%';
}

// Who takes the next plain value.
struct PendingValue {
  // The slot counts only for kOption. kUser refers to the last entry of the user argument vector.
  enum Kind { kNone, kOption, kUser } kind = kNone;
  int slot = 0;
};

// Call this only while something is pending: any kind but kOption writes to users->back(), which
// must exist. ParseCommandLine ensures that by pushing the user argument before it sets kUser. The
// wait ends here, so each name takes one value at most.
void StoreValue(PendingValue* pending, std::string value, OptionSlots* slots,
                std::vector<UserArgument>* users) {
  if (pending->kind == PendingValue::kOption) {
    slots->given[pending->slot] = true;
    slots->on[pending->slot] = 1;
    slots->text[pending->slot] = std::move(value);
  } else {
    users->back().has_value = true;
    users->back().value = std::move(value);
  }
  pending->kind = PendingValue::kNone;
}

// A number option's value. Errors of the number syntax end ApplyOptions.
int32_t NumberOf(const OptionSlots& slots, int slot, double* out, size_t* consumed = nullptr) {
  size_t used = 0;
  int32_t error = 0;
  *out = ParseNumberLiteral(slots.text[slot], &used, &error);
  // Text after the number is no error at this level; a caller that cares, as ApplyScreen does for
  // a "%", asks for the count.
  if (consumed) *consumed = used;
  return error;
}
int32_t IntOf(const OptionSlots& slots, int slot, int32_t* out) {
  double v = 0;
  const int32_t error = NumberOf(slots, slot, &v);
  *out = NumberToArgInt(v);
  return error;
}

int32_t ApplyDisplayFlags(const OptionSlots& s, PlayerConfig* config, AppletInfo* info) {
  static constexpr struct {
    int slot;
    uint32_t flag;
  } kFlags[] = {
      {SLOT_BORDERLESS, DISPF_BORDERLESS},       {SLOT_SIZEABLE, DISPF_SIZEABLE},
      {SLOT_FIXED, DISPF_FIXED},                 {SLOT_NOMODESWITCH, DISPF_NOMODESWITCH},
      {SLOT_HIDEPOINTER, DISPF_HIDEPOINTER},     {SLOT_NOHIDE, DISPF_NOHIDE},
      {SLOT_AUTOSCALE, DISPF_AUTOSCALE},         {SLOT_SMOOTHSCALE, DISPF_SMOOTHSCALE},
      {SLOT_LAYERSCALE, DISPF_LAYERSCALE},       {SLOT_KEEPPROPORTIONS, DISPF_KEEPPROPORTIONS},
      {SLOT_FITSCALE, DISPF_FITSCALE},           {SLOT_DISABLEBLANKER, DISPF_DISABLEBLANKER},
  };
  for (const auto& f : kFlags) {
    // Flags are only added, so those already in the record survive an option that is absent or
    // switched off.
    if (s.On(f.slot)) info->display_flags |= f.flag;
  }
  if (s.On(SLOT_AUTOSCALE) && s.On(SLOT_LAYERSCALE)) return ERR_CONSOLEARG;
  if (s.On(SLOT_HIDETITLEBAR)) info->backfill.hide_title_bar = 1;
  config->all_displays = s.On(SLOT_ALLDISPLAYS);
  return 0;
}

int32_t ApplyScreen(const OptionSlots& s, AppletInfo* info) {
  if (s.On(SLOT_AUTOSCALE) || s.On(SLOT_LAYERSCALE)) {
    for (int slot : {SLOT_SCALEWIDTH, SLOT_SCALEHEIGHT}) {
      if (!s.Has(slot)) continue;
      double v = 0;
      size_t used = 0;
      if (int32_t e = NumberOf(s, slot, &v, &used)) return e;
      int32_t n = NumberToArgInt(v);
      // A percent sign right after the number marks a relative size, which is stored negative:
      // "50%" uses 2 characters, the next one is "%", and the field becomes -50, while "50" stays
      // 50.
      if (used < s.text[slot].size() && s.text[slot][used] == '%') n = -n;
      (slot == SLOT_SCALEWIDTH ? info->scale_width : info->scale_height) = n;
    }
  }
  const struct {
    int slot;
    int32_t* field;
  } kNumbers[] = {{SLOT_SCRDEPTH, &info->screen_depth},
                  {SLOT_SCRWIDTH, &info->screen_width},
                  {SLOT_SCRHEIGHT, &info->screen_height}};
  for (const auto& n : kNumbers) {
    if (s.Has(n.slot)) {
      if (int32_t e = IntOf(s, n.slot, n.field)) return e;
    }
  }
  if (s.Has(SLOT_MONITOR)) {
    int32_t monitor = 0;
    if (int32_t e = IntOf(s, SLOT_MONITOR, &monitor)) return e;
    if (monitor < 1) return ERR_MONITORRANGE;
    // The option counts monitors from 1 and the record from 0, so "2" is stored as 1; 0 and
    // negative numbers were refused above.
    info->monitor = monitor - 1;
  }
  return 0;
}

int32_t ApplyBackfill(const OptionSlots& s, AppletInfo* info) {
  // Without BACKFILL the colour, brush and picture options are not applied.
  if (!s.Has(SLOT_BACKFILL)) return 0;
  const std::string& word = s.text[SLOT_BACKFILL];
  int32_t type;
  if (StrCaseEqual(word, "COLOR")) {
    type = 1;
  } else if (StrCaseEqual(word, "GRADIENT") || StrCaseEqual(word, "RAINBOW")) {
    type = 2;
  } else if (StrCaseEqual(word, "TEXTURE")) {
    type = 3;
  } else if (StrCaseEqual(word, "PICTURE")) {
    type = 4;
  } else {
    return ERR_BACKFILL;
  }
  const bool brush = s.Has(SLOT_BRUSH), file = s.Has(SLOT_BRUSHFILE);
  if (brush && file) return ERR_BACKFILL;
  const bool start = s.Has(SLOT_STARTCOLOR), end = s.Has(SLOT_ENDCOLOR);
  // Each type must bring its sources: 1 needs STARTCOLOR, 2 needs both colours, 3 and 4 need BRUSH
  // or BRUSHFILE. These checks come before the first write, so a refused combination leaves the
  // backfill type and sources as they were.
  if ((type == 1 && !start) || (type == 2 && !(start && end)) || (type >= 3 && !brush && !file)) {
    return ERR_BACKFILL;
  }
  DisplaySettings& b = info->backfill;
  b.type = type;
  if (brush) {
    if (int32_t e = IntOf(s, SLOT_BRUSH, &b.brush)) return e;
  }
  if (file) {
    // The longest path accepted has kPathBufferSize - 1 characters, which leaves room for a
    // terminator in a buffer of that size.
    if (s.text[SLOT_BRUSHFILE].size() >= kPathBufferSize) return ERR_CONSOLEARG;
    b.brush_file = s.text[SLOT_BRUSHFILE];
  }
  const struct {
    int slot;
    int32_t* field;
  } kNumbers[] = {{SLOT_STARTCOLOR, &b.start_colour},
                  {SLOT_ENDCOLOR, &b.end_colour},
                  {SLOT_PICXPOS, &b.picture_x},
                  {SLOT_PICYPOS, &b.picture_y},
                  {SLOT_PICTRANS, &b.transparent_colour}};
  for (const auto& n : kNumbers) {
    if (s.Has(n.slot)) {
      if (int32_t e = IntOf(s, n.slot, n.field)) return e;
    }
  }
  b.scale_picture = s.On(SLOT_SCALEPICTURE) ? 1 : 0;
  return 0;
}

}  // namespace

std::span<const OptionDef> OptionTable() { return kOptions; }

// A linear search over the constant table; the result points into that table, so it stays valid
// for the whole run.
const OptionDef* FindOption(std::string_view name) {
  for (const OptionDef& o : kOptions) {
    if (StrCaseEqual(name, o.name)) return &o;
  }
  return nullptr;
}

int32_t ParseCommandLine(std::span<const char* const> arguments, OptionSlots* slots,
                         std::vector<UserArgument>* users) {
  PendingValue pending;
  for (const char* arg : arguments) {
    if (arg == nullptr) continue;
    const bool value_wanted = pending.kind != PendingValue::kNone;
    // A dash starts a name unless something waits for a value and the text looks like a negative
    // number. After "-PICXPOS" the argument "-10" is therefore the value, but with nothing pending
    // it becomes a user argument named "10".
    if (arg[0] == '-' && !(value_wanted && IsNegativeNumber(arg))) {
      if (pending.kind == PendingValue::kOption) return ERR_ARGS;  // the value is missing
      // A user argument may do without a value, so the next name simply ends its wait. Only an
      // option that still waits is an error, here and at the end of the arguments.
      pending.kind = PendingValue::kNone;
      size_t n = 1;
      while (IsNameChar(arg[n])) n++;
      const std::string_view name(arg + 1, n - 1);
      // One character ends the name and is dropped; spaces after it too.
      const char* rest = arg + n;
      if (*rest != '\0') rest++;
      while (*rest == ' ') rest++;
      if (const OptionDef* o = FindOption(name)) {
        if (o->takes_value) {
          pending = {PendingValue::kOption, o->slot};
        } else {
          slots->given[o->slot] = true;
          slots->on[o->slot] = 1;
        }
      } else {
        users->push_back(UserArgument{std::string(name), false, {}});
        pending = {PendingValue::kUser, 0};
      }
      // With nothing left, as in "-SCRWIDTH" or "-SCRWIDTH=", the pending state stays and the next
      // argument supplies the value.
      if (*rest != '\0') {
        if (pending.kind == PendingValue::kNone) {
          // A switch written with a value ("-QUIET=1"): the value stands alone.
          if (slots->given[SLOT_APPLET]) return ERR_ARGS;
          slots->given[SLOT_APPLET] = true;
          slots->text[SLOT_APPLET] = rest;
        } else {
          StoreValue(&pending, rest, slots, users);
        }
      }
      continue;
    }
    if (pending.kind != PendingValue::kNone) {
      StoreValue(&pending, arg, slots, users);
    } else if (slots->given[SLOT_APPLET]) {
      return ERR_ARGS;
    } else {
      slots->given[SLOT_APPLET] = true;
      slots->text[SLOT_APPLET] = arg;
    }
  }
  if (pending.kind == PendingValue::kOption) return ERR_ARGS;
  return 0;
}

std::string ConfigFilePath(std::string_view applet_path) {
  size_t file_start = applet_path.find_last_of("/\\");
  file_start = (file_start == std::string_view::npos) ? 0 : file_start + 1;
  // A dot counts only inside the file part. In "games.v1/demo" the last dot is at 5 and the file
  // part starts at 9, so the result is "games.v1/demo.ini"; "games/demo.x" gives "games/demo.ini".
  const size_t dot = applet_path.rfind('.');
  std::string path(applet_path);
  if (dot != std::string_view::npos && dot >= file_start) path.resize(dot);
  return path + ".ini";
}

int32_t ParseConfigText(std::string_view text, OptionSlots* slots, std::vector<UserArgument>* users) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      i++;
      continue;
    }
    // Lines in brackets are skipped like remarks, so sections do not group or qualify the keys
    // below them.
    if (c == '#' || c == '[') {
      while (i < n && text[i] != '\n') i++;
      continue;
    }
    if (!IsLetter(c)) return ERR_INISYNTAX;
    const size_t key_start = i;
    while (i < n && IsNameChar(text[i])) i++;
    // A key may have up to 127 characters; 128 is an error.
    if (i - key_start > 127) return ERR_INISYNTAX;
    const std::string_view key = text.substr(key_start, i - key_start);
    while (i < n && IsBlank(text[i])) i++;
    if (i >= n || text[i] != '=') return ERR_INISYNTAX;
    i++;
    while (i < n && IsBlank(text[i])) i++;
    std::string value;
    if (i < n && text[i] == '"') {
      const size_t start = ++i;
      while (i < n && text[i] != '"' && text[i] != '\r' && text[i] != '\n') i++;
      // The closing quote must be on the same line, because the scan above also stops at a line
      // end.
      if (i >= n || text[i] != '"') return ERR_INISYNTAX;
      value.assign(text.substr(start, i - start));
      // The main loop goes on right behind the quote, so blanks and a "#" remark may follow on the
      // same line.
      i++;
    } else {
      // An unquoted value runs to the line end, with inner blanks and any "#" included; only
      // trailing blanks are cut. "KEY =" gives an empty value, since the blank skipping before it
      // does not cross the line end.
      const size_t start = i;
      while (i < n && text[i] != '\r' && text[i] != '\n') i++;
      size_t end = i;
      while (end > start && IsBlank(text[end - 1])) end--;
      value.assign(text.substr(start, end - start));
    }
    if (const OptionDef* o = FindOption(key)) {
      // The slot counts as given even when the switch is turned off: "QUIET = no" stores 0, so Has
      // is true and On is false. A setting already in the slot is replaced.
      slots->given[o->slot] = true;
      if (o->takes_value) {
        slots->on[o->slot] = 1;
        slots->text[o->slot] = std::move(value);
      } else {
        int32_t on = StrCaseEqual(value, "true") || StrCaseEqual(value, "yes") || StrCaseEqual(value, "on");
        if (!on) on = IsNonZeroInteger(value) ? 1 : 0;
        slots->on[o->slot] = on;
      }
    } else {
      users->push_back(UserArgument{std::string(key), true, std::move(value)});
    }
  }
  return 0;
}

std::string MakeNameList(std::string_view text) {
  std::string list(text);
  for (char& c : list) {
    if (c == '|') c = '\0';
  }
  // The first terminator ends the last name and the second ends the list: "a|b" grows from 3 to 5
  // characters. An empty text becomes two terminators, which NamesOfList reads as no names.
  list.push_back('\0');
  list.push_back('\0');
  return list;
}

std::vector<std::string> NamesOfList(const std::string& list) {
  std::vector<std::string> names;
  size_t i = 0;
  // For "a\0b\0\0" the position goes 0, 2, 4 and stops at the second terminator. The text must end
  // the way MakeNameList ends it, because the position only moves on past a terminator that find
  // has located.
  while (i < list.size() && list[i] != '\0') {
    const size_t end = list.find('\0', i);
    names.emplace_back(list.substr(i, end - i));
    i = end + 1;
  }
  return names;
}

int32_t ApplyOptions(const OptionSlots& s, PlayerConfig* config, AppletInfo* info) {
  if (int32_t e = ApplyDisplayFlags(s, config, info)) return e;
  if (int32_t e = ApplyScreen(s, info)) return e;
  if (int32_t e = ApplyBackfill(s, info)) return e;

  config->quiet = s.On(SLOT_QUIET);
  config->nosound = s.On(SLOT_NOSOUND);
  if (s.Has(SLOT_NUMCHANNELS)) {
    if (int32_t e = IntOf(s, SLOT_NUMCHANNELS, &config->channels)) return e;
    if (config->channels < 1) return ERR_CONSOLEARG;
  }

  if (s.Has(SLOT_TEMPDIR) && !OSSetTempDir(s.text[SLOT_TEMPDIR].c_str())) return ERR_CONSOLEARG;
  if (s.Has(SLOT_SKIPPLUGINS)) config->skip_plugins = MakeNameList(s.text[SLOT_SKIPPLUGINS]);
  if (s.Has(SLOT_REQUIREPLUGINS)) config->require_plugins = MakeNameList(s.text[SLOT_REQUIREPLUGINS]);
  if (s.Has(SLOT_REQUIRETAGS)) {
    // The format is not checked here; RequireTagsFor does that. The flag tells an empty text from
    // an option that was not given.
    config->require_tags = s.text[SLOT_REQUIRETAGS];
    config->has_require_tags = true;
  }

  // Presence alone counts here; the option's text is not copied to the record.
  config->debug_device = s.Has(SLOT_DEBUGDEVICE);
  config->debug_output = s.On(SLOT_DEBUGOUTPUT);
  // The trace word is set but not cleared, so without DEBUGOUTPUT it keeps the value it had.
  if (config->debug_output) TraceCalls = 1;
  if (s.Has(SLOT_AUDIODEVICE)) {
    if (s.text[SLOT_AUDIODEVICE].size() > 255) return ERR_CONSOLEARG;
    config->audio_device = s.text[SLOT_AUDIODEVICE];
  }
  if (s.Has(SLOT_XSERVER)) {
    if (s.text[SLOT_XSERVER].size() >= kInfoTextSize) return ERR_CONSOLEARG;
    info->x_server = s.text[SLOT_XSERVER];
  }
  config->no_mouse_hook = s.On(SLOT_NOMOUSEHOOK);
  if (s.On(SLOT_SOFTTIMER)) info->timer_settings[0] |= 1;

  static constexpr struct {
    int slot;
    int32_t mode;
  } kModes[] = {{SLOT_WINDOW, 1}, {SLOT_FULLSCREEN, 2}, {SLOT_FAKEFULLSCREEN, 6},
                {SLOT_MODEREQUESTER, 4}, {SLOT_ASKDISPLAYMODE, 3}};
  // With no mode switch on, display_mode keeps its earlier value. With two on, such as WINDOW and
  // FULLSCREEN, the count reaches 2 and the call fails, although the later row's mode is already
  // in the record.
  int modes = 0;
  for (const auto& m : kModes) {
    if (s.On(m.slot)) {
      info->display_mode = m.mode;
      modes++;
    }
  }
  if (modes > 1) return ERR_CONSOLEARG;
  return 0;
}

// ---------------------------------------------------------------------------
// REQUIRETAGS: NAME[TAG=VALUE, TAG=VALUE] NAME[...]

namespace {

// Walks the groups from left to right, with pos as the only state between calls. After a 0 it
// stands just behind the "]", ready for the next call; after an error it stays where parsing
// stopped, so the caller has to give up.
struct TagGroupParser {
  std::string_view text;
  size_t pos = 0;

  void SkipSpaces() {
    while (pos < text.size() && text[pos] == ' ') pos++;
  }

  // One group from pos: its name and entries. 0, ERR_REQUIRETAGFMT, or 1
  // when no further group exists.
  int32_t Next(std::string* name, TagList* tags) {
    const size_t open = text.find('[', pos);
    // Whatever follows the last group without a "[" ends the walk and is not an error.
    if (open == std::string_view::npos) return 1;
    if (open == pos) return ERR_REQUIRETAGFMT;
    std::string_view raw = text.substr(pos, open - pos);
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    // Spaces around a name are dropped, but one inside it, as in "a b[", is an error.
    if (raw.empty() || raw.find(' ') != std::string_view::npos) return ERR_REQUIRETAGFMT;
    name->assign(raw);
    pos = open + 1;
    tags->clear();
    for (;;) {
      SkipSpaces();
      // A tag has to start here, after "[" as well as after a comma, so "[]" and "[A=1,]" fail and
      // a group that parses holds at least one tag.
      if (pos >= text.size() || !IsLetter(text[pos])) return ERR_REQUIRETAGFMT;
      const size_t eq = text.find('=', pos);
      if (eq == std::string_view::npos) return ERR_REQUIRETAGFMT;
      TagNode tag;
      tag.name.assign(text.substr(pos, eq - pos));
      pos = eq + 1;
      SkipSpaces();
      std::string value;
      bool empty = false;
      // Quotes let a value contain spaces, commas and "]", which would end a bare value.
      if (pos < text.size() && text[pos] == '\'') {
        const size_t close = text.find('\'', pos + 1);
        if (close == std::string_view::npos) return ERR_REQUIRETAGFMT;
        value.assign(text.substr(pos + 1, close - pos - 1));
        pos = close + 1;
      } else if (pos < text.size() && (text[pos] == ',' || text[pos] == ']')) {
        empty = true;
      } else {
        const size_t end = text.find_first_of(" ,]", pos);
        if (end == std::string_view::npos) return ERR_REQUIRETAGFMT;
        value.assign(text.substr(pos, end - pos));
        pos = end;
      }
      while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\'')) pos++;
      if (empty) {
        tag.has_text = true;
      } else if (StrCaseEqual(value, "true") || StrCaseEqual(value, "false")) {
        tag.number = StrCaseEqual(value, "true") ? 1 : 0;
      } else {
        size_t used = 0;
        int32_t error = 0;
        tag.number = ParseNumberLiteral(value, &used, &error);
        if (error != 0) tag.number = 0;
        // Only a value that is a number to its last character counts as one. "12" gives the number
        // 12; "12px" uses 2 of its 4 characters, so it is kept as text, with 12 still in the
        // number field.
        if (error != 0 || used != value.size()) {
          tag.has_text = true;
          tag.text = std::move(value);
        }
      }
      tags->push_back(std::move(tag));
      if (pos >= text.size()) return ERR_REQUIRETAGFMT;
      if (text[pos] == ']') {
        pos++;
        return 0;
      }
      // Only a comma may join two tags: in "A=1 B=2" the space is skipped and the "B" is an error.
      if (text[pos] != ',') return ERR_REQUIRETAGFMT;
      pos++;
    }
  }
};

}  // namespace

int32_t RequireTagsFor(std::string_view tags_text, std::string_view plugin, TagList* out) {
  // Clearing first means that the caller gets an empty list both when no group matches and on an
  // error.
  out->clear();
  TagGroupParser parser{tags_text};
  std::string name;
  TagList tags;
  for (;;) {
    const int32_t r = parser.Next(&name, &tags);
    if (r == 1) return 0;
    if (r != 0) return r;
    // The group name has to match only the start of the plugin name, in any case: "demo" fits
    // "Demo.plug". The first match wins, so a longer name must stand before its own prefix, and
    // groups behind the match are not parsed at all.
    if (name.size() <= plugin.size() && StrCaseEqual(plugin.substr(0, name.size()), name) && !tags.empty()) {
      *out = std::move(tags);
      return 0;
    }
  }
}

}  // namespace ov
