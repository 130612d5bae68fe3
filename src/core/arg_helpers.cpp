/*
 * Converts the arguments and option-table fields of commands into C++ values, writes result
 * tables, and builds the names under which linked files are opened. A field reader pushes the
 * field with PushField, converts the value at index -1 and leaves through Present, which takes it
 * off again. Texts that may be percentages go through ReadPercentText, and the
 * number-or-percentage readers share NumberOrPercent. The layer lookup and the allocator are
 * replaceable function pointers kept here. FindLinkedFile searches the record of LoadedApplet, so
 * its answers depend on the applet having been read first.
 */
#include "core/arg_helpers.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/applet_tables.h"
#include "core/number_literal.h"
#include "os/os_memory.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {
namespace {

FindLayerByNameFn g_find_layer = nullptr;
ArgAllocFn g_alloc = &OSAlloc;

// Pushes table[key]; answers false, with the stack as it was, for nil.
bool PushField(VMState* L, int table, const char* key) {
  VMPushString(L, key);
  VMGetTable(L, table);
  if (VMGetType(L, -1) == VT_NIL) {
    VMPop(L, 1);
    return false;
  }
  return true;
}

// Pops the converted field and reports it present.
int Present(VMState* L, int* found) {
  // This pop balances PushField, so a reader must have removed whatever else it pushed before
  // coming here.
  VMPop(L, 1);
  if (found != nullptr) *found = 1;
  return 1;
}

// A size text: a decimal number, optionally followed at once by "%", read
// whole; blanks may surround it as they may surround a number the script
// converts. Not the C library's conversion: that would follow the locale's
// decimal point and take hexadecimal and "inf". A number beyond a double's
// range is infinity, which the integer conversions saturate.
struct PercentText {
  // The other two members count only when this is set: "5%x" leaves percent true although the text
  // is refused.
  bool ok = false;
  bool percent = false;
  double value = 0;
};

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads in order blanks, sign, number, "%", blanks, and must then stand at the end. " -12.5% "
// gives -12.5 with percent set; "50 %" is refused, because the blank ends the number and the "%"
// is left over.
PercentText ReadPercentText(std::string_view text) {
  PercentText r;
  size_t p = 0;
  const auto skip_blanks = [&] {
    while (p < text.size() && IsBlank(text[p])) ++p;
  };
  skip_blanks();
  // The sign is kept apart and applied last, so "-0%" comes out as a negative zero that
  // PercentInRange can tell from 0.
  const bool negative = p < text.size() && text[p] == '-';
  if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
  size_t used = 0;
  const double value = ParseDecimalNumber(text.substr(p), &used);
  if (used == 0) return r;
  p += used;
  r.percent = p < text.size() && text[p] == '%';
  if (r.percent) ++p;
  skip_blanks();
  if (p != text.size()) return r;
  r.ok = true;
  r.value = negative ? -value : value;
  return r;
}

PercentText ReadPercentText(VMState* L, int index) {
  return ReadPercentText(std::string_view(VMToString(L, index), VMStrLen(L, index)));
}

// A percentage written with a minus is refused, "-0%" too.
bool PercentInRange(double v, bool allow_over_100) {
  // The sign bit is tested because -0.0 < 0 is false. A value too large for a double is infinity
  // and passes when allow_over_100 is set.
  return !std::signbit(v) && (allow_over_100 || v <= 100);
}

// The number-or-percentage rule shared by arguments and fields, for the
// string or number at `index`. `bad_text` is raised for an unreadable text
// or a percentage out of range, `bad_type` for any other type; `mark` stores
// what the message names before either is raised.
template <typename Mark>
double NumberOrPercent(VMState* L, int index, double base, bool allow_over_100, int* fraction,
                       int32_t bad_text, int32_t bad_type, Mark mark) {
  if (fraction != nullptr) *fraction = 0;
  switch (VMGetType(L, index)) {
    case VT_NUMBER:
      return VMToNumber(L, index);
    case VT_STRING: {
      mark();
      PercentText t = ReadPercentText(L, index);
      if (!t.ok) VMError(L, bad_text);
      if (!t.percent) return t.value;
      if (!PercentInRange(t.value, allow_over_100)) VMError(L, bad_text);
      // With base 200, "50%" gives 50 * 200 / 100 = 100. With base 0 it gives 0.5 and sets the
      // flag, leaving the scaling to the caller.
      if (base != 0) return t.value * base / 100;
      if (fraction != nullptr) *fraction = 1;
      return t.value / 100;
    }
    default:
      mark();
      VMError(L, bad_type);
  }
}

void PushIdentifier(VMState* L, ObjectID id) {
  if (id.pointer != nullptr)
    VMPushLightUserdata(L, id.pointer);
  else
    VMPushNumber(L, id.number);
}

// `number` is used only when the value is no light userdata; callers obtain it beforehand because
// arguments and fields go through different checks.
ObjectID IdentifierAt(VMState* L, int index, double number) {
  if (VMGetType(L, index) == VT_LIGHTUSERDATA) return ObjectID{0, VMToUserdata(L, index)};
  return ObjectID{NumberToInt32(number), nullptr};
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  // The length test comes first, or the subtraction would wrap for a text shorter than the suffix.
  return s.size() >= suffix.size() && StrCaseEqual(s.substr(s.size() - suffix.size()), suffix);
}

std::string Slashed(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

constexpr std::string_view kFontPrefix = "::font:";
constexpr int kMaxConstantName = 64;

}  // namespace

int GetTableNumberField(VMState* L, int table, const char* key, double* out, int* found) {
  if (!PushField(L, table, key)) return 0;
  *out = CheckTableFieldNumber(L, -1, key);
  return Present(L, found);
}

int GetTableIntField(VMState* L, int table, const char* key, int32_t* out, int* found) {
  if (!PushField(L, table, key)) return 0;
  *out = NumberToInt32(CheckTableFieldNumber(L, -1, key));
  return Present(L, found);
}

// Uses the integer check because NumberToInt32 would saturate a number from 2^31 up.
int GetTableUIntField(VMState* L, int table, const char* key, uint32_t* out, int* found) {
  if (!PushField(L, table, key)) return 0;
  *out = static_cast<uint32_t>(CheckTableFieldInteger(L, -1, key));
  return Present(L, found);
}

int GetTableStringField(VMState* L, int table, const char* key, char* out, size_t size, int* found) {
  if (!PushField(L, table, key)) return 0;
  size_t length = 0;
  const char* text = CheckTableFieldString(L, -1, &length, key);
  // A size of 0 writes nothing, as size - 1 would wrap. With 8 bytes, a text of 10 keeps 7 and the
  // terminator goes to out[7].
  if (size > 0) {
    size_t n = std::min(length, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
  }
  return Present(L, found);
}

int GetTableIDField(VMState* L, int table, const char* key, ObjectID* out, int* found) {
  if (!PushField(L, table, key)) return 0;
  double number = VMGetType(L, -1) == VT_LIGHTUSERDATA ? 0 : CheckTableFieldNumber(L, -1, key);
  *out = IdentifierAt(L, -1, number);
  return Present(L, found);
}

int GetTableSizeField(VMState* L, int table, const char* key, bool allow_over_100, int32_t* out,
                      int* found) {
  if (!PushField(L, table, key)) return 0;
  if (VMGetType(L, -1) == VT_STRING) {
    SetErrorString(key);
    PercentText t = ReadPercentText(L, -1);
    if (!t.ok || (t.percent && !PercentInRange(t.value, allow_over_100)))
      VMError(L, ERR_PERCENTFORMATSTR);
    // Percentages are kept whole: one that is cut to none is refused.
    if (!IsValidSize(t.percent ? std::trunc(t.value) : t.value, !t.percent)) VMError(L, ERR_BADDIMENSIONS);
    // The text "50%" is stored as -50 and "50" as 50, while the text "-50" was refused above. A
    // valid n is at least 0, so the negation cannot overflow.
    int32_t n = NumberToInt32(t.value);
    *out = t.percent ? -n : n;
  } else {
    const double v = CheckTableFieldNumber(L, -1, key);
    // A negative number is already a percentage, so its magnitude is tested: -50 passes, 0.5 and
    // -0.5 do not.
    if (!IsValidSize(std::fabs(v), true)) {
      SetErrorString(key);
      VMError(L, ERR_BADDIMENSIONS);
    }
    *out = NumberToInt32(v);
  }
  return Present(L, found);
}

int GetTableWholeSizeField(VMState* L, int table, const char* key, int32_t base, int32_t* out, int* found) {
  if (!PushField(L, table, key)) return 0;
  int fraction = 0;
  // Base 0 is passed to learn whether the value was a percentage. With base 640, "50%" comes back
  // as 0.5 and makes 320; "0%" makes 0 and is refused, while a plain 0 is accepted.
  const double v = TableNumberOrPercent(L, -1, key, 0, true, &fraction);
  const double size = fraction ? v * base : v;
  if (!IsValidSize(size, !fraction)) {
    SetErrorString(key);
    VMError(L, ERR_BADDIMENSIONS);
  }
  *out = NumberToInt32(size);
  return Present(L, found);
}

int GetTableNumberOrPercentField(VMState* L, int table, const char* key, double base,
                                 bool allow_over_100, double* out, int* fraction, int* found) {
  if (!PushField(L, table, key)) return 0;
  *out = TableNumberOrPercent(L, -1, key, base, allow_over_100, fraction);
  return Present(L, found);
}

double TableNumberOrPercent(VMState* L, int index, const char* key, double base, bool allow_over_100,
                            int* fraction) {
  return NumberOrPercent(L, index, base, allow_over_100, fraction, ERR_PERCENTFORMATSTR, ERR_NUMTABLEARG,
                         [key] { SetErrorString(key); });
}

int GetTableFourNumbersField(VMState* L, int table, const char* key, double out[4], int* found) {
  if (!PushField(L, table, key)) return 0;
  CheckArgTable(L, -1);
  SetErrorString(key);
  // Collected here first, so an error in a later element leaves the caller's array untouched.
  double values[4];
  for (int i = 0; i < 4; ++i) {
    // The element lands above the table; popping it each round puts the table back at -1 for the
    // next read.
    VMRawGetI(L, -1, i);
    if (VMGetType(L, -1) == VT_NIL) VMError(L, ERR_MISSINGPARAMTR);
    values[i] = CheckTableFieldNumber(L, -1, key);
    VMPop(L, 1);
  }
  std::copy(values, values + 4, out);
  return Present(L, found);
}

int GetTableLayerField(VMState* L, int table, const char* key, int32_t* out, int* found) {
  if (!PushField(L, table, key)) return 0;
  switch (VMGetType(L, -1)) {
    case VT_NUMBER:
      *out = NumberToInt32(VMToNumber(L, -1));
      break;
    case VT_STRING: {
      const char* name = VMToString(L, -1);
      int32_t position = g_find_layer != nullptr ? g_find_layer(L, name) : 0;
      if (position <= 0) {
        SetErrorString(name);
        VMError(L, ERR_FINDLAYER);
      }
      *out = position;
      break;
    }
    default:
      VMError(L, ERR_WRONGUSAGE);
  }
  return Present(L, found);
}

int GetTableFileNameField(VMState* L, int table, const char* key, bool font_mode, int* font_flag,
                          char** out, size_t* length, int* found) {
  if (!PushField(L, table, key)) return 0;
  size_t n = 0;
  const char* text = CheckTableFieldString(L, -1, &n, key);
  if (font_mode) {
    // The result can be shorter or longer than the field and may lie in the shared buffer of
    // FindLinkedFile, so its length is measured again and it is copied at once. Outside font mode
    // font_flag is not written.
    text = FindLinkedFile(L, text, true, font_flag);
    n = std::strlen(text);
  }
  // A failed allocation is an error of its own: reporting the field absent
  // would make the command go on with its default as if nothing was given.
  auto* copy = static_cast<char*>(g_alloc(n + 1, 0));
  if (copy == nullptr) VMError(L, ERR_MEM);
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  *out = copy;
  if (length != nullptr) *length = n;
  return Present(L, found);
}

void SetTableIntField(VMState* L, const char* key, int32_t value) { SetTableNumberField(L, key, value); }
void SetTableUIntField(VMState* L, const char* key, uint32_t value) { SetTableNumberField(L, key, value); }

void SetTableNumberField(VMState* L, const char* key, double value) {
  VMPushString(L, key);
  VMPushNumber(L, value);
  VMSetTable(L, -3);
}

void SetTableStringField(VMState* L, const char* key, const char* text) {
  VMPushString(L, key);
  VMPushString(L, text);  // none pushes nil
  VMSetTable(L, -3);
}

void SetTableIDField(VMState* L, const char* key, ObjectID id) {
  VMPushString(L, key);
  PushIdentifier(L, id);
  VMSetTable(L, -3);
}

int32_t PushObjectIDsOfType(VMState* L, int32_t type) {
  int32_t count = 0;
  for (const ObjectTypeNode* node = FirstObjectTypeNode(); node != nullptr; node = node->next) {
    if (node->list_head == nullptr) continue;
    for (const ObjectHeader* h = *node->list_head; h != nullptr; h = h->next) {
      if (h->type != type) continue;
      PushIdentifier(L, h->Identifier());
      // The identifier is on top and the table below it. The key is the old count, so three
      // matches take 0, 1 and 2 and the answer is 3.
      VMRawSetI(L, -2, count++);
    }
  }
  return count;
}

ObjectID* GetObjectIDArg(ObjectID* out, VMState* L, int n) {
  double number = VMGetType(L, n) == VT_LIGHTUSERDATA ? 0 : CheckArgNumber(L, n);
  *out = IdentifierAt(L, n, number);
  return out;
}

NewObjectID* GetNewObjectIDArg(NewObjectID* out, VMState* L, int n) {
  out->automatic = VMGetType(L, n) == VT_NIL;
  out->number = NumberToInt32(CheckArgNumber(L, n));
  return out;
}

int32_t IntegerArg(VMState* L, int n) { return NumberToInt32(CheckArgNumber(L, n)); }

int32_t OptionalIntegerArg(VMState* L, int n, int32_t fallback) {
  return n <= VMGetTop(L) && VMGetType(L, n) != VT_NIL ? IntegerArg(L, n) : fallback;
}

uint32_t ColourArg(VMState* L, int n) { return static_cast<uint32_t>(CheckArgInteger(L, n)); }

uint32_t OptionalColourArg(VMState* L, int n, uint32_t fallback) {
  return n <= VMGetTop(L) && VMGetType(L, n) != VT_NIL ? ColourArg(L, n) : fallback;
}

double GetNumberOrPercentArg(VMState* L, int n, double base, bool allow_over_100, int* fraction) {
  // Nil is left to CheckArgNumber as for a plain number argument; NumberOrPercent would raise
  // ERR_STRORNUM for it.
  if (VMGetType(L, n) == VT_NIL) {
    if (fraction != nullptr) *fraction = 0;
    return CheckArgNumber(L, n);
  }
  return NumberOrPercent(L, n, base, allow_over_100, fraction, ERR_PERCENTFORMAT, ERR_STRORNUM,
                         [n] { SetErrorNumber(n); });
}

// A percentage needs a non-zero base: with 255, "50%" is 127.5 and is cut to 127, but with 0 it is
// the fraction 0.5 and is cut to 0.
int32_t IntegerOrPercentArg(VMState* L, int n, double base) {
  return NumberToInt32(GetNumberOrPercentArg(L, n, base, true, nullptr));
}

// A size of 0.5 is refused since it would be cut to no pixel, and NaN fails both comparisons.
bool IsValidSize(double size, bool zero_allowed) { return size >= 1 || (zero_allowed && size == 0); }

const char* GetFileNameArg(VMState* L, int n, bool font_mode, int* font_flag) {
  return FindLinkedFile(L, CheckArgString(L, n, nullptr), font_mode, font_flag);
}

int32_t ParseConstantName(VMState* L, const char* text, int* consumed, const char** out_text,
                          double* out_number) {
  if (text == nullptr || text[0] != '#') return ERR_WRONGUSAGE;
  auto first = static_cast<uint8_t>(text[1]);
  if (!IsAlphaChar(first) && first != '_') return ERR_SYNTAXERROR;
  char name[kMaxConstantName + 1];
  int length = 0;
  // In "#RED+1" the loop stops at "+" with length 3, so 4 characters are consumed. A name longer
  // than 64 is cut there and the rest counts as the text that follows.
  for (const char* p = text + 1; length < kMaxConstantName; ++p) {
    auto c = static_cast<uint8_t>(*p);
    if (!IsAlnumChar(c) && c != '_' && c != '$' && c != '!') break;
    name[length++] = static_cast<char>(c);
  }
  name[length] = '\0';
  if (!LookupConstant(L, name, out_text, out_number)) return ERR_FINDCST;
  if (consumed != nullptr) *consumed = length + 1;
  return ERR_NONE;
}

const char* FindLinkedFile(VMState* L, const char* name, bool font_mode, int* font_flag) {
  static std::string scratch;
  if (font_flag != nullptr) *font_flag = 0;
  if (name == nullptr) return name;
  std::string_view wanted = name;
  // A ".ttf" or ".otf" name turns to the ordinary files, where full names are compared. ".font" is
  // 5 characters and is dropped from the view only, so `name` is still returned whole when nothing
  // matches.
  if (font_mode) {
    if (EndsWithNoCase(wanted, ".ttf") || EndsWithNoCase(wanted, ".otf"))
      font_mode = false;
    else if (EndsWithNoCase(wanted, ".font"))
      wanted.remove_suffix(5);
  }
  const AppletTables& applet = LoadedApplet();
  std::string wanted_slashed = Slashed(wanted);
  for (const LinkedFile* f = applet.linked_files; f != nullptr; f = f->next) {
    std::string_view entry = f->name;
    bool is_font = entry.starts_with(kFontPrefix);
    if (is_font != font_mode) continue;
    bool match = font_mode ? StrCaseEqual(entry.substr(kFontPrefix.size()), wanted)
                           : StrCaseEqual(Slashed(entry), wanted_slashed);
    if (!match) continue;
    const std::string& holder = f->holder.empty() ? applet.applet_path : f->holder;
    // The entry's own spelling goes into the chunk name, not the caller's, and the first match
    // ends the search.
    scratch = MakeChunkName(f->name.c_str(), f->offset, static_cast<uint64_t>(f->size),
                            applet.base_offset, holder.c_str());
    if (font_flag != nullptr) *font_flag = font_mode ? 1 : 0;
    return scratch.c_str();
  }
  return name;
}

std::string MakeChunkName(const char* name, int64_t offset, uint64_t size, int64_t base,
                          const char* holder) {
  char numbers[64];
  // Offset 100, size 50, base 1000, name a.png and holder app.exe give
  // ":::chunk1100:50*a.png?app.exe". Two 20-digit numbers and the fixed characters come to 50,
  // which fits the buffer.
  std::snprintf(numbers, sizeof numbers, ":::chunk%" PRIu64 ":%" PRIu64 "*",
                static_cast<uint64_t>(base + offset), size);
  return std::string(numbers) + (name != nullptr ? name : "") + "?" + (holder != nullptr ? holder : "");
}

std::string MakeBlockChunkName(const char* name, int32_t reference, uint64_t size, uint64_t block_id) {
  char head[64];
  char tail[32];
  std::snprintf(head, sizeof head, ":::chunkS%" PRId32 ":%" PRIu64 "*", reference, size);
  std::snprintf(tail, sizeof tail, "?%" PRIx64, block_id);
  return std::string(head) + (name != nullptr ? name : "") + tail;
}

void SetFindLayerByName(FindLayerByNameFn fn) { g_find_layer = fn; }

// A replacement has to hand out blocks that OSFree can release, since callers free the copied
// names with it.
void SetArgHelperAllocator(ArgAllocFn fn) { g_alloc = fn != nullptr ? fn : &OSAlloc; }

}  // namespace ov
