// The string command group: measuring, cutting, searching, replacing, case
// conversion, number/text conversion, formatting, splitting, byte arrays,
// checksums and encodings, plus the pattern commands and Eval.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/number_literal.h"
#include "os/os_memory.h"
#include "runtime/char_table.h"
#include "runtime/error_arguments.h"
#include "runtime/object_registry.h"
#include "stdlib/checksums.h"
#include "stdlib/eval_expr.h"
#include "stdlib/pattern_match.h"
#include "stdlib/stdlib_groups.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The view borrows the argument's bytes, so it holds only while the argument stays alive in the
// VM. The length comes from the VM as well, so zero bytes inside the text count.
std::string_view Str(VMState* L, int n) {
  size_t len = 0;
  const char* s = CheckArgString(L, n, &len);
  return {s, len};
}

int32_t Int(VMState* L, int n) { return NumberToInt32(CheckArgNumber(L, n)); }
int32_t OptInt(VMState* L, int n, int32_t def) { return NumberToInt32(OptArgNumber(L, n, def)); }

// Answers 1, the number of results, so a command can end with a plain return of this call.
int32_t PushText(VMState* L, std::string_view s) {
  VMPushLString(L, s.data(), s.size());
  return 1;
}
int32_t PushNumber(VMState* L, double v) {
  VMPushNumber(L, v);
  return 1;
}

// Results beyond this size are refused as out of memory rather than
// attempted: built and then copied into the VM, a longer text needs more
// than the address space of the 32-bit machines the language was made for.
constexpr uint64_t kMaxResultText = uint64_t{1} << 30;

// A text result of a size known before it is built, the commands whose
// results the script sizes (a count, a length) or that may grow far beyond
// their arguments. A size beyond kMaxResultText, or memory that cannot be
// had, is the command's ERR_MEM, which the script may handle; the pieces are
// written in steps that see Ctrl+C and SIGTERM (ERR_USERABORT).
class ResultText {
 public:
  ResultText() = default;
  // The destructor frees the buffer, so a copy would free it twice.
  ResultText(const ResultText&) = delete;
  ResultText& operator=(const ResultText&) = delete;
  ~ResultText() { OSFree(text_); }

  // To be called once, before the first Repeat. A size of zero allocates nothing and leaves the
  // pointer null, which Push allows for.
  int32_t Start(uint64_t size) {
    if (size > kMaxResultText) return ERR_MEM;
    size_ = static_cast<size_t>(size);
    if (size_ != 0 && !(text_ = static_cast<char*>(OSAlloc(size_, 0)))) return ERR_MEM;
    return 0;
  }

  // Appends `piece` `times` times, copying what is written already in steps
  // of at most about a mebibyte; never beyond the size started with.
  int32_t Repeat(std::string_view piece, uint64_t times) {
    const uint64_t total = piece.size() * times;
    // Leaving here for an empty piece also avoids the modulo by its size below, and a copy into a
    // buffer that was never allocated.
    if (total == 0) return 0;
    if (total > size_ - used_) return ERR_MEM;
    char* const start = text_ + used_;
    std::memcpy(start, piece.data(), piece.size());
    uint64_t written = piece.size();
    // The source of each copy is the start of the run, so the amount written must stay a multiple
    // of the piece until the last copy. The step is therefore rounded down: for 3 bytes, 1048576
    // becomes 1048575. A piece longer than the step size gives 0 there, and the maximum puts its
    // own length in place.
    const uint64_t step = std::max<uint64_t>(piece.size(), kStep - kStep % piece.size());
    while (written < total) {
      if (AbortFlag) return ERR_USERABORT;
      // Taking no more than is already written doubles the run and keeps source and target from
      // overlapping, as memcpy requires. "ab" five times grows through 2, 4, 8 and 10 bytes.
      const uint64_t n = std::min({written, total - written, step});
      std::memcpy(start + written, start, static_cast<size_t>(n));
      written += n;
    }
    used_ += static_cast<size_t>(total);
    // A piece appended once never enters the loop, so this is where a long series of single pieces
    // notices the abort.
    return AbortFlag ? ERR_USERABORT : 0;
  }

  // The text as the command's one result.
  int32_t Push(VMState* L) const {
    // Pushes what was appended, not the size asked for in Start.
    if (int32_t e = VMTryPushLString(L, text_ ? text_ : "", used_)) return e;
    return 1;
  }

 private:
  static constexpr uint64_t kStep = uint64_t{1} << 20;
  char* text_ = nullptr;
  size_t size_ = 0;
  // Never above size_, so the room left, size_ - used_, cannot wrap.
  size_t used_ = 0;
};

// Text up to its first zero byte, as the commands that work on C text see it.
std::string_view UpToZero(std::string_view s) {
  const size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

// Maps byte by byte, so the length never changes. The cast to unsigned keeps bytes above 127 from
// reaching the map as negative numbers.
int32_t MapBytes(VMState* L, uint8_t (*map)(uint8_t)) {
  CheckArgs(L, 1, 1, 0, 0);
  std::string s(Str(L, 1));
  for (char& c : s) c = static_cast<char>(map(static_cast<uint8_t>(c)));
  return PushText(L, s);
}

int32_t StrLowerStr(VMState* L) { return MapBytes(L, ToLowerChar); }
int32_t StrUpperStr(VMState* L) { return MapBytes(L, ToUpperChar); }

// Two results: the value and how many characters it took up. A parse error makes both 0.
int32_t StrVal(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  size_t consumed = 0;
  int32_t err = 0;
  const double v = ParseNumberLiteral(Str(L, 1), &consumed, &err);
  VMPushNumber(L, err ? 0 : v);
  VMPushNumber(L, err ? 0 : static_cast<double>(consumed));
  return 2;
}

// Fourteen significant digits, without trailing zeros; large values turn to an exponent, as 1e15
// becomes "1e+15".
std::string NumberText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14g", x);
  return buf;
}

// Works on the printed text, so decimals are cut off but never added: 3.14159 with the default of
// 2 gives "3.14", while 2.5 stays "2.5". A number printed without a point is left as it is.
int32_t StrStrStr(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  std::string text = NumberText(CheckArgNumber(L, 1));
  const int32_t decimals = OptInt(L, 2, 2);
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    if (decimals == 0) {
      // The point goes too; an exponent stays.
      size_t digits_end = point + 1;
      while (digits_end < text.size() && text[digits_end] >= '0' && text[digits_end] <= '9') digits_end++;
      // 1.5e20 prints as "1.5e+20" and becomes "1e+20" here.
      text.erase(point, digits_end - point);
    } else {
      // A negative count removes the digits but keeps the point, so 3.14 gives "3.", unlike a
      // count of 0, which gives "3".
      const size_t keep = decimals < 0 ? 0 : static_cast<size_t>(decimals);
      size_t digits_end = point + 1;
      while (digits_end < text.size() && text[digits_end] >= '0' && text[digits_end] <= '9') digits_end++;
      const size_t digits = digits_end - point - 1;
      // Digits are cut, never rounded; an exponent behind them is kept.
      if (digits > keep) text.erase(point + 1 + keep, digits - keep);
    }
  }
  return PushText(L, text);
}

// Drops the first n bytes: "abcde" with 2 gives "cde". What is left ends at its first zero byte,
// which StrUnleftStr does not do.
int32_t StrUnrightStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const std::string_view s = Str(L, 1);
  const int32_t n = Int(L, 2);
  if (n < 0) return ERR_WRONGUSAGE;
  if (static_cast<size_t>(n) >= s.size()) return PushText(L, "");
  return PushText(L, UpToZero(s.substr(static_cast<size_t>(n))));
}

// Drops the last n bytes: "abcde" with 2 gives "abc". The size test before it keeps the
// subtraction from wrapping.
int32_t StrUnleftStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const std::string_view s = Str(L, 1);
  const int32_t n = Int(L, 2);
  if (n < 0) return ERR_WRONGUSAGE;
  if (static_cast<size_t>(n) >= s.size()) return PushText(L, "");
  return PushText(L, s.substr(0, s.size() - static_cast<size_t>(n)));
}

int32_t StrChr(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t n = Int(L, 1);
  if (n < 0 || n > 255) return ERR_WRONGUSAGE;
  // Code 0 gives the empty text, not a text of one zero byte.
  if (n == 0) return PushText(L, "");
  const char c = static_cast<char>(n);
  return PushText(L, std::string_view(&c, 1));
}

// Positions count from 0, and a length past the end is cut: "abcdef" from 2 with 3 gives "cde". A
// negative position is an error even when the length alone would give an empty text.
int32_t StrMidStr(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const std::string_view s = Str(L, 1);
  const int32_t pos = Int(L, 2), len = Int(L, 3);
  if (pos < 0) return ERR_WRONGUSAGE;
  if (len < 1 || static_cast<size_t>(pos) >= s.size()) return PushText(L, "");
  return PushText(L, s.substr(static_cast<size_t>(pos), static_cast<size_t>(len)));
}

int32_t StrRightStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const std::string_view s = Str(L, 1);
  const int32_t n = Int(L, 2);
  if (n < 1) return PushText(L, "");
  // The size is compared first because the subtraction would wrap for an n larger than the text.
  return PushText(L, static_cast<size_t>(n) >= s.size() ? s : s.substr(s.size() - static_cast<size_t>(n)));
}

int32_t StrLeftStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const std::string_view s = Str(L, 1);
  const int32_t n = Int(L, 2);
  if (n < 1) return PushText(L, "");
  return PushText(L, s.substr(0, static_cast<size_t>(n)));
}

// Position of sub in s at or after from, comparing through the lower-case
// plane unless case-sensitive; npos when absent.
size_t Search(std::string_view s, std::string_view sub, size_t from, bool case_sensitive) {
  if (case_sensitive) return s.find(sub, from);
  // Beyond this point the loop bound keeps s[i + k] inside the text. An empty sub would match at
  // once, and callers that step on by its size would never advance, so they sort it out
  // beforehand.
  if (sub.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + sub.size() <= s.size(); i++) {
    size_t k = 0;
    while (k < sub.size() && ToLowerChar(static_cast<uint8_t>(s[i + k])) == ToLowerChar(static_cast<uint8_t>(sub[k]))) k++;
    if (k == sub.size()) return i;
  }
  return std::string_view::npos;
}

// The optional case flag and start position of FindStr, CountStr and ReplaceStr.
struct SearchArgs {
  bool case_sensitive;
  int32_t start;
};
// The flag is read at index first and the start right behind it. Left out, they mean a
// case-sensitive search from 0.
SearchArgs ReadSearchArgs(VMState* L, int first) {
  return {OptInt(L, first, 1) != 0, OptInt(L, first + 1, 0)};
}

// The answer is a position counted from 0 in the whole text, not from the start argument; -1 means
// not found.
int32_t StrFindStr(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  const std::string_view s = Str(L, 1), sub = Str(L, 2);
  const SearchArgs a = ReadSearchArgs(L, 3);
  if (a.start < 0) return ERR_WRONGUSAGE;
  if (s.empty() || sub.empty() || static_cast<size_t>(a.start) >= s.size()) return PushNumber(L, -1);
  const size_t at = Search(s, sub, static_cast<size_t>(a.start), a.case_sensitive);
  return PushNumber(L, at == std::string_view::npos ? -1.0 : static_cast<double>(at));
}

int32_t StrCountStr(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  const std::string_view s = Str(L, 1), sub = Str(L, 2);
  const SearchArgs a = ReadSearchArgs(L, 3);
  if (a.start < 0) return ERR_WRONGUSAGE;
  if (s.empty() || sub.empty() || static_cast<size_t>(a.start) >= s.size()) return PushNumber(L, 0);
  double count = 0;
  // The next search begins behind the occurrence, so overlapping ones are not counted: "aa" occurs
  // twice in "aaaa".
  for (size_t at = Search(s, sub, static_cast<size_t>(a.start), a.case_sensitive); at != std::string_view::npos;
       at = Search(s, sub, at + sub.size(), a.case_sensitive)) {
    count++;
  }
  return PushNumber(L, count);
}

// Counts the occurrences, reserves the exact size, then builds the text in a second search. Both
// passes go on behind each occurrence and so find the same ones. The replacement itself is never
// searched.
int32_t StrReplaceStr(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  const std::string_view s = Str(L, 1), find = Str(L, 2), repl = Str(L, 3);
  const SearchArgs a = ReadSearchArgs(L, 4);
  if (a.start < 0) return ERR_WRONGUSAGE;
  // Clamped so that a start past the end returns the text unchanged instead of an error.
  const size_t start = std::min(static_cast<size_t>(a.start), s.size());
  if (find.empty() || start >= s.size()) return PushText(L, s);
  // Each occurrence may grow the text by the whole replacement: the size is
  // counted before anything is built.
  uint64_t count = 0;
  for (size_t at = Search(s, find, start, a.case_sensitive); at != std::string_view::npos;
       at = Search(s, find, at + find.size(), a.case_sensitive)) {
    count++;
  }
  ResultText out;
  // Occurrences do not overlap, so the subtraction cannot go below zero. Replacing "-" by "::" in
  // "a-b-c" gives 5 - 2 + 4 = 7 bytes.
  if (int32_t e = out.Start(s.size() - count * find.size() + count * repl.size())) return e;
  size_t pos = start;
  // What lies before the start position is taken over untouched.
  int32_t e = out.Repeat(s.substr(0, start), 1);
  for (size_t at = Search(s, find, pos, a.case_sensitive); e == 0 && at != std::string_view::npos;
       at = Search(s, find, pos, a.case_sensitive)) {
    e = out.Repeat(s.substr(pos, at - pos), 1);
    if (e == 0) e = out.Repeat(repl, 1);
    pos = at + find.size();
  }
  if (e == 0) e = out.Repeat(s.substr(pos), 1);
  return e ? e : out.Push(L);
}

int32_t StrAddStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  std::string out(Str(L, 1));
  out.append(Str(L, 2));
  return PushText(L, out);
}

int32_t StrHexStr(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  double x = CheckArgNumber(L, 1);
  // Brings larger numbers back towards the 32-bit range: 4294967297 leaves a remainder of 2 and
  // becomes 1, printed as "$1".
  if (x > 4294967295.0) x = std::fmod(x, 4294967295.0) - 1;
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%X", static_cast<uint32_t>(NumberToArgInt(x)));
  return PushText(L, buf);
}

int32_t StrAsc(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const std::string_view s = Str(L, 1);
  // The unsigned cast gives 0 to 255 rather than negative codes. Empty text gives 0, the same
  // answer as a leading zero byte.
  return PushNumber(L, s.empty() ? 0 : static_cast<uint8_t>(s[0]));
}

int32_t StrStrLen(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  return PushNumber(L, static_cast<double>(Str(L, 1).size()));
}

// The size argument picks how many low bits are shown, and an unknown size gives empty text.
// Leading zeros stay, so 5 with size 7 gives "00000101".
int32_t StrBinStr(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const int32_t size = OptInt(L, 2, 1);
  uint32_t x;
  int bits;
  switch (size) {
    case 1: x = static_cast<uint32_t>(CheckArgInteger(L, 1)); bits = 32; break;
    case 6: x = static_cast<uint32_t>(Int(L, 1)) & 0xFFFF; bits = 16; break;
    case 7: x = static_cast<uint32_t>(Int(L, 1)) & 0xFF; bits = 8; break;
    default: return PushText(L, "");
  }
  std::string out;
  for (int b = bits - 1; b >= 0; b--) out.push_back(((x >> b) & 1) ? '1' : '0');
  return PushText(L, out);
}

// Results are a table indexed from 0 and the number of pieces. Neighbouring separators give empty
// pieces: "a,,b" splits into "a", "" and "b", and text without the separator is one piece.
int32_t StrSplitStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const std::string_view s = Str(L, 1), sep = Str(L, 2);
  if (sep.size() != 1) return ERR_WRONGUSAGE;
  VMNewTable(L);
  int count = 0;
  size_t from = 0;
  for (;;) {
    const size_t at = s.find(sep[0], from);
    if (at == std::string_view::npos) break;
    VMPushLString(L, s.data() + from, at - from);
    VMRawSetI(L, -2, count++);
    from = at + 1;
  }
  // The text behind the last separator is a piece too, even when empty. Only this one is cut at a
  // zero byte.
  const std::string_view last = UpToZero(s.substr(from));
  VMPushLString(L, last.data(), last.size());
  VMRawSetI(L, -2, count++);
  VMPushNumber(L, count);
  return 2;
}

// Fills with zeros on the left: 7 at length 3 gives "007". A number already longer is not cut, so
// 1234 at length 2 stays "1234".
int32_t StrPadNum(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t n = Int(L, 1), len = Int(L, 2);
  if (n < 0 || len < 1) return ERR_WRONGUSAGE;
  const std::string digits = std::to_string(n);
  const uint64_t zeros = static_cast<uint64_t>(len) > digits.size() ? static_cast<uint64_t>(len) - digits.size() : 0;
  ResultText out;
  int32_t e = out.Start(zeros + digits.size());
  if (e == 0) e = out.Repeat("0", zeros);
  if (e == 0) e = out.Repeat(digits, 1);
  return e ? e : out.Push(L);
}

// One element per byte from index 0, and a closing 0: "AB" gives 65, 66, 0. StrArrayToStr takes
// that 0 as its end mark.
int32_t StrStrToArray(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const std::string_view s = Str(L, 1);
  // The reservation is capped at 1048576 slots; a longer text lets the table grow as it is filled.
  VMCreateTable(L, static_cast<int>(std::min<size_t>(s.size() + 1, 1 << 20)), 0);
  for (size_t i = 0; i < s.size(); i++) {
    VMPushNumber(L, static_cast<uint8_t>(s[i]));
    VMRawSetI(L, -2, static_cast<int>(i));
  }
  VMPushNumber(L, 0);
  VMRawSetI(L, -2, static_cast<int>(s.size()));
  return 1;
}

// Side 0 trims the front and another value the back. Text made up of nothing but the trimmed byte
// becomes empty.
int32_t StrTrimStr(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  std::string_view s = Str(L, 1);
  const std::string_view c = Str(L, 2);
  const int32_t side = Int(L, 3);
  if (c.size() != 1) return ERR_WRONGUSAGE;
  if (side == 0) {
    while (!s.empty() && s.front() == c[0]) s.remove_prefix(1);
  } else {
    while (!s.empty() && s.back() == c[0]) s.remove_suffix(1);
  }
  return PushText(L, s);
}

int32_t StrToString(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // A value's own __tostring goes before the built-in forms, and its result is already on the
  // stack.
  if (CallMeta(L, 1, "__tostring")) return 1;
  char buf[64];
  switch (VMGetType(L, 1)) {
    case VT_NIL: return PushText(L, "Nil");
    case VT_BOOLEAN: return PushText(L, VMToBoolean(L, 1) ? "true" : "false");
    case VT_NUMBER:
    case VT_STRING:
      // Converts a copy, so a number passed in is not itself turned into text on the stack.
      VMPushValue(L, 1);
      VMToString(L, -1);
      return 1;
    case VT_TABLE: std::snprintf(buf, sizeof buf, "Table: %p", VMToPointer(L, 1)); break;
    case VT_FUNCTION: std::snprintf(buf, sizeof buf, "Function: %p", VMToPointer(L, 1)); break;
    case VT_USERDATA: std::snprintf(buf, sizeof buf, "UserData: %p", VMToPointer(L, 1)); break;
    case VT_LIGHTUSERDATA: std::snprintf(buf, sizeof buf, "UserData: %p", VMToUserdata(L, 1)); break;
    case VT_THREAD: std::snprintf(buf, sizeof buf, "Thread: %p", VMToPointer(L, 1)); break;
    default: return PushText(L, "Nil");
  }
  return PushText(L, buf);
}

bool IsBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// An unsigned integer in the base (2 to 36), leading blanks skipped, an
// optional "0x" in base 16, only blanks behind the digits; 0 otherwise.
double ParseUnsignedInBase(std::string_view s, int base) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) i++;
  // Only the prefix is skipped here. "0x" with no digits behind it still gives 0, because the
  // digit count stays at zero.
  if (base == 16 && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
  // A double takes long digit strings without integer overflow, at the price of exactness for very
  // large values.
  double value = 0;
  size_t digits = 0;
  for (; i < s.size(); i++, digits++) {
    const auto c = static_cast<unsigned char>(s[i]);
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    // A digit too large for the base stops the scan. It is not a blank, so the final test fails
    // and the result is 0, as for "12" in base 2.
    if (d >= base) break;
    value = value * base + d;
  }
  while (i < s.size() && IsBlank(s[i])) i++;
  // The whole text must have been used up. "ff" in base 16 gives 15, then 15 * 16 + 15 = 255; a
  // sign is no digit, so "-5" gives 0.
  return (digits > 0 && i == s.size()) ? value : 0;
}

int32_t StrToNumber(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  // A light userdata becomes its address as a number, which StrToUserData can turn back; the base
  // is not looked at.
  if (VMGetType(L, 1) == VT_LIGHTUSERDATA) {
    return PushNumber(L, static_cast<double>(reinterpret_cast<uintptr_t>(VMToUserdata(L, 1))));
  }
  const int32_t base = OptInt(L, 2, 10);
  // In base 10 values that are not numeric quietly give 0. Other bases take the argument as text,
  // with the check that Str makes.
  if (base == 10) {
    const int type = VMGetType(L, 1);
    if (type == VT_NUMBER || (type == VT_STRING && VMIsNumber(L, 1))) return PushNumber(L, VMToNumber(L, 1));
    return PushNumber(L, 0);
  }
  if (base < 2 || base > 36) return ERR_WRONGUSAGE;
  return PushNumber(L, ParseUnsignedInBase(Str(L, 1), base));
}

// Removes len bytes from position pos: "abcdef" with 1 and 2 gives "adef".
int32_t StrUnmidStr(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  const std::string_view s = Str(L, 1);
  const int32_t pos = Int(L, 2), len = Int(L, 3);
  if (len < 0 || pos < 0) return ERR_WRONGUSAGE;
  if (len == 0 || static_cast<size_t>(pos) >= s.size()) return PushText(L, s);
  std::string out(s.substr(0, static_cast<size_t>(pos)));
  // Both parts are at most 2147483647, so the sum fits even in a 32-bit size_t.
  const size_t after = static_cast<size_t>(pos) + static_cast<size_t>(len);
  if (after < s.size()) out.append(s.substr(after));
  return PushText(L, out);
}

// A position past the end appends. Putting "XY" at 2 into "abcdef" gives "abXYcdef", or "abXYef"
// when overwriting.
int32_t StrInsertStr(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const std::string_view s = Str(L, 1), ins = Str(L, 2);
  const int32_t pos_arg = Int(L, 3);
  const bool overwrite = OptInt(L, 4, 0) != 0;
  if (pos_arg < 0) return ERR_WRONGUSAGE;
  if (s.empty()) return PushText(L, ins);
  if (ins.empty()) return PushText(L, s);
  const size_t pos = std::min(static_cast<size_t>(pos_arg), s.size());
  std::string out(s.substr(0, pos));
  out.append(ins);
  // Overwriting skips as many old bytes as were put in; the test below covers an insertion that
  // reaches past the old end.
  const size_t rest = overwrite ? pos + ins.size() : pos;
  if (rest < s.size()) out.append(s.substr(rest));
  return PushText(L, out);
}

int32_t StrRepeatStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const std::string_view s = Str(L, 1);
  const int32_t n = Int(L, 2);
  if (n < 0) return ERR_WRONGUSAGE;
  ResultText out;
  // The size is worked out in 64 bits and judged before memory is taken: 1024 bytes 2097152 times
  // is 2147483648, beyond the limit, and ends as ERR_MEM.
  int32_t e = out.Start(uint64_t{s.size()} * static_cast<uint64_t>(n));
  if (e == 0) e = out.Repeat(s, static_cast<uint64_t>(n));
  return e ? e : out.Push(L);
}

int32_t StrMD5Str(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const std::string_view s = Str(L, 1);
  if (s.empty()) return ERR_WRONGUSAGE;
  return PushText(L, MD5Of(s));
}

int32_t StrCRC32Str(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const std::string_view s = Str(L, 1);
  if (s.empty()) return ERR_WRONGUSAGE;
  return PushNumber(L, CRC32Of(s));
}

// One conversion of FormatStr, with the format and the value's position.
int32_t FormatOne(VMState* L, std::string_view spec, char letter, bool has_precision, int arg, std::string* out) {
  const std::string fmt = std::string(spec) + letter;
  // Formats twice: first without a buffer to learn the length, then into the grown output. The
  // extra byte is for the terminator snprintf writes, and the last resize takes it off again.
  auto append = [out](const char* f, auto value) {
    const int n = std::snprintf(nullptr, 0, f, value);
    if (n <= 0) return;
    const size_t old = out->size();
    out->resize(old + static_cast<size_t>(n) + 1);
    std::snprintf(out->data() + old, static_cast<size_t>(n) + 1, f, value);
    out->resize(old + static_cast<size_t>(n));
  };
  switch (letter) {
    case 'd':
    case 'i':
      append(fmt.c_str(), Int(L, arg));
      return 0;
    case 'c':
      // Reduced to one byte, so 321 prints as code 65. Code 0 adds a real zero byte, since the
      // length comes from snprintf's count.
      append(fmt.c_str(), static_cast<int>(static_cast<unsigned char>(Int(L, arg))));
      return 0;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      append(fmt.c_str(), static_cast<unsigned>(CheckArgInteger(L, arg)));
      return 0;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G':
      append(fmt.c_str(), CheckArgNumber(L, arg));
      return 0;
    case 's': {
      const std::string_view text = Str(L, arg);
      // A long text goes in whole, zero bytes included. Its width can be ignored, as a width has
      // at most two digits and the text is already over 99 bytes. Shorter texts pass through
      // snprintf and end at their first zero byte.
      if (!has_precision && text.size() > 99) {
        out->append(text);
      } else {
        append(fmt.c_str(), std::string(UpToZero(text)).c_str());
      }
      return 0;
    }
    // Writes a quoted literal: quotes, backslashes and line feeds get a backslash in front, and a
    // zero byte becomes \000. Flags, width and precision have no effect.
    case 'q': {
      const std::string_view text = Str(L, arg);
      out->push_back('"');
      for (char c : text) {
        if (c == '"' || c == '\\' || c == '\n') {
          out->push_back('\\');
          out->push_back(c);
        } else if (c == '\0') {
          out->append("\\000");
        } else {
          out->push_back(c);
        }
      }
      out->push_back('"');
      return 0;
    }
    default:
      return ERR_WRONGUSAGE;
  }
}

int32_t StrFormatStr(VMState* L) {
  CheckArgs(L, 1, 0, 0, 0);
  const std::string_view fmt = Str(L, 1);
  std::string out;
  // Values start behind the format. Each conversion uses up one, while "%%" uses none.
  int arg = 2;
  for (size_t i = 0; i < fmt.size(); i++) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    if (i + 1 >= fmt.size()) return ERR_WRONGUSAGE;
    if (fmt[i + 1] == '%') {
      out.push_back('%');
      i++;
      continue;
    }
    // begin stays on the percent sign while i runs on over the flags. strchr would also find the
    // terminator of its own list, hence the separate test for a zero byte.
    const size_t begin = i++;
    while (i < fmt.size() && std::strchr("-+ #0", fmt[i]) && fmt[i] != '\0') i++;
    // Moves i over a run of digits and answers how many there were; no digits at all is fine for
    // width and precision alike.
    auto digits = [&]() {
      size_t n = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        i++;
        n++;
      }
      return n;
    };
    if (digits() > 2) return ERR_WRONGUSAGE;
    bool has_precision = false;
    if (i < fmt.size() && fmt[i] == '.') {
      has_precision = true;
      i++;
      if (digits() > 2) return ERR_WRONGUSAGE;
    }
    // Reached with no letter left, or with a specification longer than 18 characters, which
    // repeated flags could otherwise stretch without end.
    if (i >= fmt.size() || i - begin > 18) return ERR_WRONGUSAGE;
    // The letter is passed apart from the rest: "%05.2f" arrives as "%05.2" and 'f'.
    if (int32_t err = FormatOne(L, fmt.substr(begin, i - begin), fmt[i], has_precision, arg++, &out)) return err;
  }
  return PushText(L, out);
}

// --- Pattern commands ------------------------------------------------------

// Pushes the captures of a match (or the whole match); answers their count.
int PushCaptures(VMState* L, const PatternMatcher& m, const char* s, const char* e, bool whole_if_none) {
  const int n = m.CaptureCount(whole_if_none);
  // A pattern can have up to 32 captures, so room is asked for before the first push.
  if (!VMCheckStack(L, n)) VMError(L, ERR_STACK);
  for (int i = 0; i < n; i++) {
    std::string_view text;
    double position = 0;
    if (m.GetCapture(i, s, e, &text, &position)) {
      VMPushNumber(L, position);
    } else {
      VMPushLString(L, text.data(), text.size());
    }
  }
  return n;
}

// The shared search of PatternFindStrShort and PatternFindStrDirect.
int32_t FindPattern(VMState* L, bool direct) {
  CheckArgs(L, 2, 3, 0, 0);
  const std::string_view s = Str(L, 1), pattern = Str(L, 2);
  const int32_t start = OptInt(L, 3, 0);
  // A start equal to the length is allowed, since a pattern may match the empty text at the end.
  if (start < 0 || static_cast<size_t>(start) > s.size()) return ERR_WRONGUSAGE;
  // The caret is taken off here and makes the loop stop after one try. It ties the match to the
  // start position, not to the beginning of the text.
  const bool anchored = !pattern.empty() && pattern[0] == '^';
  const std::string_view pat = anchored ? pattern.substr(1) : pattern;
  try {
    for (size_t at = static_cast<size_t>(start); at <= s.size(); at++) {
      // A fresh matcher for each position, so captures and depth of a failed try do not carry
      // over.
      PatternMatcher m(s, pat);
      const char* begin = s.data() + at;
      if (const char* e = m.Match(begin, pat.data())) {
        if (!direct) return PushCaptures(L, m, begin, e, true);
        VMPushNumber(L, static_cast<double>(at));
        // The match end points behind the last byte, so one is taken off: "ll" in "hello" gives 2
        // and 3. An empty match therefore ends one before it starts.
        VMPushNumber(L, static_cast<double>(e - s.data()) - 1);
        // Only real captures follow the two positions; the whole match is not repeated.
        return 2 + PushCaptures(L, m, begin, e, false);
      }
      if (anchored) break;
    }
  } catch (const PatternError& err) {
    return err.code;
  }
  return PushNumber(L, -1);
}

int32_t StrPatternFindStrShort(VMState* L) { return FindPattern(L, false); }
int32_t StrPatternFindStrDirect(VMState* L) { return FindPattern(L, true); }

// The iterator of PatternFindStr: upvalues subject, pattern, position.
int32_t PatternIterator(VMState* L) {
  size_t slen = 0, plen = 0;
  const char* sp = VMToString(L, VMUpvalueIndex(1));
  slen = VMStrLen(L, VMUpvalueIndex(1));
  const char* pp = VMToString(L, VMUpvalueIndex(2));
  plen = VMStrLen(L, VMUpvalueIndex(2));
  const std::string_view s(sp, slen), pat(pp, plen);
  try {
    // Once the position has passed the end, the loop does not run and no results are returned,
    // which ends the iteration. A leading caret is not taken off here as FindPattern does, but
    // goes to the matcher with the pattern.
    for (auto at = static_cast<size_t>(VMToNumber(L, VMUpvalueIndex(3))); at <= s.size(); at++) {
      PatternMatcher m(s, pat);
      const char* begin = s.data() + at;
      if (const char* e = m.Match(begin, pat.data())) {
        size_t next = static_cast<size_t>(e - s.data());
        // An empty match would be found again at the same place forever. At the end of the text
        // this stores a position past it, so the next call finishes.
        if (e == begin) next++;
        VMPushNumber(L, static_cast<double>(next));
        // The new position leaves the stack for the upvalue before the captures are pushed, so it
        // is not among the results.
        VMReplace(L, VMUpvalueIndex(3));
        return PushCaptures(L, m, begin, e, true);
      }
    }
  } catch (const PatternError& err) {
    return err.code;
  }
  return 0;
}

int32_t StrPatternFindStr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  // Called just for their checks, so a wrong argument is reported by this command and not later by
  // the iterator.
  Str(L, 1);
  Str(L, 2);
  // The closure takes the top three values, which must be exactly the subject, the pattern and the
  // position 0.
  VMSetTop(L, 2);
  VMPushNumber(L, 0);
  VMPushCClosure(L, PatternIterator, 3);
  return 1;
}

// What a replacement pass writes: the result, or with no text only its
// length (the measuring pass of a result that might pass the largest).
struct ReplacedText {
  std::string* text = nullptr;
  uint64_t size = 0;
  void Add(std::string_view piece) {
    // Counted in both modes, so the limit check in ReplaceMatches works the same whether or not
    // text is kept.
    size += piece.size();
    if (text) text->append(piece);
  }
  void Add(char c) { Add(std::string_view(&c, 1)); }
};

// Appends the replacement of one match for a text repl.
void AppendTextReplacement(const PatternMatcher& m, std::string_view repl, const char* s, const char* e,
                           ReplacedText* out) {
  for (size_t i = 0; i < repl.size(); i++) {
    if (repl[i] != '%') {
      // The run of plain characters up to the next escape, at once.
      const size_t end = std::min(repl.find('%', i), repl.size());
      out->Add(repl.substr(i, end - i));
      // The loop's own increment then lands on the escape or the end.
      i = end - 1;
      continue;
    }
    if (++i >= repl.size()) {
      // A percent sign with nothing behind it yields a zero byte.
      out->Add('\0');
      break;
    }
    const char c = repl[i];
    if (c < '0' || c > '9') {
      out->Add(c);
      continue;
    }
    // "%1" is capture 0. "%0" becomes -1 and is an error, as is a number for a capture the pattern
    // does not have, so "%1" fails too when there are none.
    const int index = c - '1';
    if (index < 0 || index >= m.level) throw PatternError{ERR_INVCAPIDX};
    std::string_view text;
    double position = 0;
    if (m.GetCapture(index, s, e, &text, &position)) {
      // A position capture goes in as its number in text form.
      out->Add(NumberText(position));
    } else {
      out->Add(text);
    }
  }
}

// One pass of PatternReplaceStr over s: the replaced text into out, the
// number of matches into count. ERR_MEM once the result passes the largest.
int32_t ReplaceMatches(VMState* L, std::string_view s, std::string_view pat, bool anchored, int repl_type,
                       std::string_view repl, int32_t max, ReplacedText* out, int32_t* count) {
  *count = 0;
  size_t pos = 0;
  while (*count < max) {
    PatternMatcher m(s, pat);
    const char* begin = s.data() + pos;
    const char* e = m.Match(begin, pat.data());
    if (e) {
      ++*count;
      if (repl_type == VT_FUNCTION) {
        // The function is the command's third argument and is still at that index. It gets the
        // captures, or the whole match if there are none.
        VMPushValue(L, 3);
        const int n = PushCaptures(L, m, begin, e, true);
        VMCall(L, n, 1);
        const int t = VMGetType(L, -1);
        // Another type of result adds nothing, so the match disappears from the text.
        if (t == VT_STRING || t == VT_NUMBER) {
          const char* text = VMToString(L, -1);
          out->Add(std::string_view(text, VMStrLen(L, -1)));
        }
        // The result's bytes have to be taken over before this, as the view points into the value
        // being popped.
        VMPop(L, 1);
      } else {
        AppendTextReplacement(m, repl, begin, e, out);
      }
    }
    // Only a match with some length moves past its text. After an empty match or none, one byte is
    // copied and the search moves on by one. An empty pattern with "-" thus turns "abc" into
    // "-a-b-c-", four matches.
    if (e && e > begin) {
      pos = static_cast<size_t>(e - s.data());
    } else if (pos < s.size()) {
      out->Add(s[pos++]);
    } else {
      break;
    }
    // Adds the text not yet processed to what is already written, so the pass gives up early
    // instead of at the final append.
    if (out->size + (s.size() - pos) > kMaxResultText) return ERR_MEM;
    if (anchored) break;
  }
  out->Add(s.substr(pos));
  return 0;
}

int32_t StrPatternReplaceStr(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  const std::string_view s = Str(L, 1), pattern = Str(L, 2);
  const int repl_type = VMGetType(L, 3);
  if (repl_type != VT_NUMBER && repl_type != VT_STRING && repl_type != VT_FUNCTION) return ERR_WRONGUSAGE;
  const std::string_view repl = repl_type == VT_FUNCTION ? std::string_view() : Str(L, 3);
  // The default covers the largest possible number of matches: one at each byte and an empty one
  // at the end.
  const int32_t max = OptInt(L, 4, static_cast<int32_t>(std::min<size_t>(s.size() + 1, INT32_MAX)));
  // With no replacements allowed, the pattern is not even looked at: the first argument comes back
  // with a count of 0.
  if (max < 1) {
    VMPushValue(L, 1);
    VMPushNumber(L, 0);
    return 2;
  }
  const bool anchored = !pattern.empty() && pattern[0] == '^';
  const std::string_view pat = anchored ? pattern.substr(1) : pattern;
  std::string text;
  int32_t count = 0;
  try {
    // Replacements may make the result many times its arguments (each
    // character of the text, each capture up to the whole of s). A text
    // replacement that might pass the largest result is measured first:
    // nothing is built for one too long.
    const double matches = std::min<double>(max, static_cast<double>(s.size()) + 1);
    // An upper bound: each replacement character may bring in a capture as long as s, with 32 to
    // spare for a number. In doubles the product cannot overflow an integer. With 100 bytes, a
    // replacement of 10 and 101 matches it is 100 + 101 * 10 * 132 = 133420, so no measuring is
    // needed.
    const double most = static_cast<double>(s.size()) + matches * static_cast<double>(repl.size()) *
                                                            (static_cast<double>(s.size()) + 32);
    // Functions are left out, as measuring would call them a second time for each match.
    if (repl_type != VT_FUNCTION && most > static_cast<double>(kMaxResultText)) {
      ReplacedText measure;
      if (int32_t e = ReplaceMatches(L, s, pat, anchored, repl_type, repl, max, &measure, &count)) return e;
    }
    ReplacedText out{&text};
    if (int32_t e = ReplaceMatches(L, s, pat, anchored, repl_type, repl, max, &out, &count)) return e;
  } catch (const PatternError& err) {
    return err.code;
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  if (int32_t e = VMTryPushLString(L, text.data(), text.size())) return e;
  VMPushNumber(L, count);
  return 2;
}

// --- Eval ----------------------------------------------------------------

// Pushes t[key] without metamethods or the missing-field error.
void PushRawField(VMState* L, int table, const char* key) {
  VMPushString(L, key);
  // The key pushed above moves a relative index one further down, so -1 must become -2.
  VMRawGet(L, table < 0 ? table - 1 : table);
}

int32_t StrEval(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const std::string expression(Str(L, 1));
  std::vector<EvalVariable> variables;
  // With the second argument missing or nil, the expression is evaluated without variables.
  if (VMGetType(L, 2) > VT_NIL) {
    CheckArgType(L, 2, VT_TABLE);
    PushRawField(L, 2, "variables");
    const int list = VMGetTop(L);
    if (VMGetType(L, list) != VT_NIL) {
      if (VMGetType(L, list) != VT_TABLE) {
        SetErrorString("variables");
        VMError(L, ERR_TABEXPECTED);
      }
      // The list starts at index 0 and ends at the first nil; entries behind a gap are not seen.
      for (int i = 0;; i++) {
        VMRawGetI(L, list, i);
        if (VMGetType(L, -1) == VT_NIL) {
          VMPop(L, 1);
          break;
        }
        if (VMGetType(L, -1) != VT_TABLE) VMError(L, ERR_TABEXPECTED);
        const int entry = VMGetTop(L);
        PushRawField(L, entry, "name");
        if (VMGetType(L, -1) == VT_NIL) return ERR_WRONGUSAGE;
        size_t len = 0;
        const char* name = CheckTableFieldString(L, -1, &len, "name");
        // Copies the name while its string is still on the stack; the value stays 0 if the entry
        // gives none.
        EvalVariable var{std::string(name, len), 0};
        if (!IsValidEvalVariableName(var.name)) return ERR_WRONGUSAGE;
        VMPop(L, 1);
        PushRawField(L, entry, "value");
        if (VMGetType(L, -1) != VT_NIL) var.value = CheckTableFieldNumber(L, -1, "value");
        // Clears the entry and its value in one go, so a long list does not fill the stack.
        VMSetTop(L, entry - 1);
        variables.push_back(std::move(var));
      }
    }
  }
  double value = 0;
  if (int32_t err = EvaluateExpression(expression, variables, &value)) return err;
  return PushNumber(L, value);
}

// Reads from index 0 up to the first 0 or the first element that is not a number, so a table
// without a closing 0 ends at its gap.
int32_t StrArrayToStr(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  CheckArgType(L, 1, VT_TABLE);
  std::string out;
  for (int i = 0;; i++) {
    VMRawGetI(L, 1, i);
    const bool number = VMGetType(L, -1) == VT_NUMBER;
    const int32_t v = number ? NumberToInt32(VMToNumber(L, -1)) : 0;
    VMPop(L, 1);
    if (!number || v == 0) break;
    // Only the low byte is used, while the end test looks at the whole number: 256 does not stop
    // the loop but adds a zero byte.
    out.push_back(static_cast<char>(v & 0xFF));
  }
  return PushText(L, out);
}

int32_t StrBase64Str(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const std::string_view s = Str(L, 1);
  // 0 encodes, and another number decodes. Decoding can fail with a code of its own.
  const bool decode = Int(L, 2) != 0;
  std::string out;
  if (decode) {
    if (int32_t err = Base64DecodeAppend(s, &out)) return err;
  } else {
    Base64EncodeAppend({reinterpret_cast<const uint8_t*>(s.data()), s.size()}, &out);
  }
  return PushText(L, out);
}

int32_t StrToUserData(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  // Pointers on this host are wider than 32 bits: a number beyond the 32-bit
  // range (a pointer read back with ToNumber) is taken whole.
  const double n = CheckArgNumber(L, 1);
  uintptr_t p;
  // The upper bound, 2 to the power of 64, keeps the cast defined. NaN and negative numbers fail
  // the test as well and take the 32-bit path.
  if (n >= 4294967296.0 && n < 18446744073709551616.0) {
    p = static_cast<uintptr_t>(n);
  } else {
    p = static_cast<uint32_t>(CheckArgInteger(L, 1));
  }
  VMPushLightUserdata(L, reinterpret_cast<void*>(p));
  return 1;
}

// Connects the names scripts use with their functions. Both calls in OpenStringLib get it without
// a count, so the pair of null pointers has to remain last.
const CommandEntry kStringCommands[] = {
    {"LowerStr", StrLowerStr},
    {"UpperStr", StrUpperStr},
    {"Val", StrVal},
    {"StrStr", StrStrStr},
    {"UnrightStr", StrUnrightStr},
    {"UnleftStr", StrUnleftStr},
    {"Chr", StrChr},
    {"MidStr", StrMidStr},
    {"RightStr", StrRightStr},
    {"LeftStr", StrLeftStr},
    {"FindStr", StrFindStr},
    {"AddStr", StrAddStr},
    {"HexStr", StrHexStr},
    {"Asc", StrAsc},
    {"StrLen", StrStrLen},
    {"ReplaceStr", StrReplaceStr},
    {"BinStr", StrBinStr},
    {"SplitStr", StrSplitStr},
    {"PadNum", StrPadNum},
    {"StrToArray", StrStrToArray},
    {"TrimStr", StrTrimStr},
    {"ToString", StrToString},
    {"ToNumber", StrToNumber},
    {"UnmidStr", StrUnmidStr},
    {"CountStr", StrCountStr},
    {"InsertStr", StrInsertStr},
    {"RepeatStr", StrRepeatStr},
    {"MD5Str", StrMD5Str},
    {"CRC32Str", StrCRC32Str},
    {"FormatStr", StrFormatStr},
    {"PatternFindStr", StrPatternFindStr},
    {"PatternReplaceStr", StrPatternReplaceStr},
    {"Eval", StrEval},
    {"PatternFindStrDirect", StrPatternFindStrDirect},
    {"PatternFindStrShort", StrPatternFindStrShort},
    {"ArrayToStr", StrArrayToStr},
    {"Base64Str", StrBase64Str},
    {"ToUserData", StrToUserData},
    {nullptr, nullptr},
};

}  // namespace

int32_t OpenStringLib(VMState* L) {
  RegisterCommands(L, nullptr, kStringCommands, 0);
  return RegisterCommandGroup(kStringCommands, "string");
}

}  // namespace ov
