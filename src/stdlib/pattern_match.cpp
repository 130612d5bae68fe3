/*
 * Backtracking matcher for patterns with classes, sets, captures, balanced pairs and frontier
 * tests. Match walks the pattern in a loop and recurses, directly or through the expand and
 * capture methods, wherever a choice may have to be undone. The capture array and its level are
 * shared by the whole recursion, so a branch that fails restores what it changed before it returns
 * null. Null means no match; a malformed pattern, too deep a recursion or the user's stop throws
 * PatternError instead, which skips that restoring.
 */
#include "stdlib/pattern_match.h"

#include "runtime/char_table.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

[[noreturn]] void Fail(int32_t code) { throw PatternError{code}; }

// The class letters other than "a" and "w" follow the "C" locale: ASCII only.
bool AsciiClass(unsigned char c, unsigned char lower_cl) {
  switch (lower_cl) {
    case 'c': return c < 32 || c == 127;
    case 'd': return c >= '0' && c <= '9';
    case 'l': return c >= 'a' && c <= 'z';
    case 'p': return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
    case 's': return c == ' ' || (c >= 9 && c <= 13);
    case 'u': return c >= 'A' && c <= 'Z';
    case 'x': return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    default: return false;
  }
}

}  // namespace

bool PatternClassMatch(unsigned char c, unsigned char cl) {
  // Upper and lower case are 32 apart in ASCII: "D" (68) becomes "d" (100). The original letter is
  // kept to decide on the negation at the end.
  const unsigned char lower = (cl >= 'A' && cl <= 'Z') ? static_cast<unsigned char>(cl + 32) : cl;
  bool res;
  switch (lower) {
    case 'a': res = IsAlphaChar(c); break;
    case 'w': res = IsAlphaChar(c) || (c >= '0' && c <= '9'); break;
    case 'z': res = c == 0; break;
    case 'c': case 'd': case 'l': case 'p': case 's': case 'u': case 'x': res = AsciiClass(c, lower); break;
    // A character that is no class letter stands for itself, so "%." matches a dot. It returns at
    // once, so an upper-case letter without a class is not negated.
    default: return cl == c;
  }
  return (cl >= 'A' && cl <= 'Z') ? !res : res;
}

// Only pointers are kept, so the subject and the pattern must outlive the matcher. The pattern's
// start is not stored; Match receives it as an argument.
PatternMatcher::PatternMatcher(std::string_view subject, std::string_view pattern)
    : src_init(subject.data()),
      src_end(subject.data() + subject.size()),
      pat_end(pattern.data() + pattern.size()) {}

// Returns the position just after one single-character item, where a quantifier may stand. It also
// proves that the item is complete, so SingleMatch can read it without testing for the pattern's
// end.
const char* PatternMatcher::ClassEnd(const char* p) const {
  const char c = *p++;
  if (c == '%') {
    if (p >= pat_end) Fail(ERR_MALFORMPAT1);
    return p + 1;
  }
  if (c == '[') {
    if (p < pat_end && *p == '^') p++;
    // The first character of a set belongs to it even when it is "]".
    for (bool first = true;; first = false) {
      if (p >= pat_end) Fail(ERR_MALFORMPAT2);
      if (!first && *p == ']') return p + 1;
      // An escaped character is skipped together with its "%", so "%]" does not close the set.
      if (*p == '%' && ++p >= pat_end) Fail(ERR_MALFORMPAT2);
      p++;
    }
  }
  return p;
}

namespace {

// p is at the "[" and ec at the closing "]". sig is the answer for a hit: true normally, false
// after "^"; running out of items gives the opposite.
bool MatchBracketClass(unsigned char c, const char* p, const char* ec) {
  bool sig = true;
  p++;
  if (*p == '^') {
    sig = false;
    p++;
  }
  while (p < ec) {
    if (*p == '%') {
      p++;
      if (PatternClassMatch(c, static_cast<unsigned char>(*p))) return sig;
      p++;
    } else if (p + 2 < ec && p[1] == '-') {
      // Compared as unsigned, so that bytes above 127 sort after ASCII. Both ends of the range
      // belong to it.
      if (static_cast<unsigned char>(p[0]) <= c && c <= static_cast<unsigned char>(p[2])) return sig;
      p += 3;
    } else {
      // A "-" right before the closing bracket ends up here as a plain character: "[a-]" matches
      // "a" or "-".
      if (static_cast<unsigned char>(*p) == c) return sig;
      p++;
    }
  }
  return !sig;
}

}  // namespace

// Tests one byte against one item; ep must be what ClassEnd returned for p, since ep - 1 is taken
// as the closing bracket of a set.
bool PatternMatcher::SingleMatch(unsigned char c, const char* p, const char* ep) const {
  switch (*p) {
    case '.': return true;
    case '%': return PatternClassMatch(c, static_cast<unsigned char>(p[1]));
    case '[': return MatchBracketClass(c, p, ep - 1);
    default: return static_cast<unsigned char>(*p) == c;
  }
}

// p points at the two delimiters. With "(" and ")" on "(a(b)c)d" the count runs 1, 2, 1, 0 and the
// result points at "d".
const char* PatternMatcher::MatchBalance(const char* s, const char* p) const {
  if (p + 1 >= pat_end) Fail(ERR_UNBALANCEDPAT);
  if (s >= src_end || *s != *p) return nullptr;
  const char open = p[0], close = p[1];
  int cont = 1;
  while (++s < src_end) {
    // The closing character is tested first, so with two equal delimiters the next occurrence ends
    // the match.
    if (*s == close) {
      if (--cont == 0) return s + 1;
    } else if (*s == open) {
      cont++;
    }
  }
  return nullptr;
}

// Takes as many bytes as the item allows, then tries the rest from the longest run down to none.
// For "a*ab" on "aaab" it takes three, fails, and succeeds with two.
const char* PatternMatcher::MaxExpand(const char* s, const char* p, const char* ep) {
  ptrdiff_t i = 0;
  while (s + i < src_end && SingleMatch(static_cast<unsigned char>(s[i]), p, ep)) i++;
  // Give back one byte at a time until the rest of the pattern matches.
  for (; i >= 0; i--) {
    if (const char* res = Match(s + i, ep + 1)) return res;
  }
  return nullptr;
}

// Tries the rest of the pattern first and takes one more byte only when that fails, so the
// shortest run wins.
const char* PatternMatcher::MinExpand(const char* s, const char* p, const char* ep) {
  for (;;) {
    if (const char* res = Match(s, ep + 1)) return res;
    if (s < src_end && SingleMatch(static_cast<unsigned char>(*s), p, ep)) {
      s++;
    } else {
      return nullptr;
    }
  }
}

const char* PatternMatcher::StartCapture(const char* s, const char* p, ptrdiff_t what) {
  if (level >= kMaxPatternCaptures) Fail(ERR_TOOMANYCAPTURES);
  capture[level].init = s;
  capture[level].len = what;
  level++;
  const char* res = Match(s, p);
  // The slot is given back only on failure; after a match the captures stay for GetCapture.
  if (!res) level--;
  return res;
}

// Searches from the newest capture down, so a ")" closes the innermost one still open.
int PatternMatcher::CaptureToClose() const {
  for (int l = level - 1; l >= 0; l--) {
    if (capture[l].len == kCaptureOpen) return l;
  }
  Fail(ERR_INVPATCAP);
}

const char* PatternMatcher::EndCapture(const char* s, const char* p) {
  const int l = CaptureToClose();
  capture[l].len = s - capture[l].init;
  const char* res = Match(s, p);
  // Opened again, so that another attempt can close the capture at a different place.
  if (!res) capture[l].len = kCaptureOpen;
  return res;
}

// "%1" names index 0. "%0", a capture not yet begun and one still open are all rejected.
int PatternMatcher::CheckCapture(int digit) const {
  const int l = digit - '1';
  if (l < 0 || l >= level || capture[l].len == kCaptureOpen) Fail(ERR_INVCAPIDX);
  return l;
}

const char* PatternMatcher::MatchCapture(const char* s, int digit) const {
  const int l = CheckCapture(digit);
  // A position capture holds no text, so a reference to it matches without consuming anything.
  const ptrdiff_t len = capture[l].len == kCapturePosition ? 0 : capture[l].len;
  if (src_end - s >= len && std::string_view(capture[l].init, len) == std::string_view(s, len)) return s + len;
  return nullptr;
}

const char* PatternMatcher::Match(const char* s, const char* p) {
  // Every backtracking step comes through here: a runaway pattern ends as
  // soon as the user asks the script to stop.
  if (AbortFlag) Fail(ERR_USERABORT);
  // Counts nested calls, and each return below lowers it by hand. A new way out must do the same,
  // or later matches would reach the limit too early.
  if (++depth > kMaxPatternDepth) Fail(ERR_COMPLEXEXPR);
  const char* result = nullptr;
  for (;;) {
    if (p == pat_end) {
      result = s;
      break;
    }
    const char* ep = nullptr;
    switch (*p) {
      case '(':
        if (p + 1 < pat_end && p[1] == ')') {
          result = StartCapture(s, p + 2, kCapturePosition);
        } else {
          result = StartCapture(s, p + 1, kCaptureOpen);
        }
        depth--;
        return result;
      case ')':
        result = EndCapture(s, p + 1);
        depth--;
        return result;
      case '$':
        // "$" is an anchor only as the last character; elsewhere it is matched as a plain
        // character.
        if (p + 1 == pat_end) {
          result = (s == src_end) ? s : nullptr;
          depth--;
          return result;
        }
        break;
      case '%':
        if (p + 1 >= pat_end) break;  // ClassEnd reports the dangling "%"
        if (p[1] == 'b') {
          s = MatchBalance(s, p + 2);
          if (!s) {
            depth--;
            return nullptr;
          }
          // Skips "%b" and its two delimiters. Continuing the loop instead of recursing costs no
          // depth.
          p += 4;
          continue;
        }
        if (p[1] == 'f') {
          p += 2;
          if (p >= pat_end || *p != '[') Fail(ERR_MISSINGOPBRACK);
          ep = ClassEnd(p);
          // Both edges of the subject count as a zero byte, so "%f[%w]" also matches at the start
          // of a first word. The test consumes nothing.
          const unsigned char prev = (s == src_init) ? 0 : static_cast<unsigned char>(s[-1]);
          const unsigned char cur = (s < src_end) ? static_cast<unsigned char>(*s) : 0;
          if (!SingleMatch(prev, p, ep) && SingleMatch(cur, p, ep)) {
            p = ep;
            continue;
          }
          depth--;
          return nullptr;
        }
        if (p[1] >= '0' && p[1] <= '9') {
          s = MatchCapture(s, p[1]);
          if (!s) {
            depth--;
            return nullptr;
          }
          p += 2;
          continue;
        }
        break;
      default:
        break;
    }
    // A single-character class with its quantifier.
    ep = ClassEnd(p);
    const bool m = s < src_end && SingleMatch(static_cast<unsigned char>(*s), p, ep);
    if (ep < pat_end) {
      switch (*ep) {
        case '?':
          if (m) {
            // Tries with the optional byte first; if the rest fails, the item is skipped and
            // matching goes on from the same s.
            if (const char* res = Match(s + 1, ep + 1)) {
              depth--;
              return res;
            }
          }
          p = ep + 1;
          continue;
        case '+':
          // One byte is required, so the expansion begins after it and may then add none.
          result = m ? MaxExpand(s + 1, p, ep) : nullptr;
          depth--;
          return result;
        case '*':
          result = MaxExpand(s, p, ep);
          depth--;
          return result;
        case '-':
          result = MinExpand(s, p, ep);
          depth--;
          return result;
        default:
          break;
      }
    }
    // result is still null here, so leaving the loop reports a mismatch.
    if (!m) break;
    s++;
    p = ep;
  }
  depth--;
  return result;
}

// Returns true when the capture is a position, given in *position and counted from 1; otherwise
// the text is in *text. Both point into the matched subject or its range, so nothing is copied.
bool PatternMatcher::GetCapture(int i, const char* s, const char* e, std::string_view* text, double* position) const {
  if (i >= level) {
    // No captures: the whole match.
    *text = std::string_view(s, static_cast<size_t>(e - s));
    return false;
  }
  if (capture[i].len == kCaptureOpen) Fail(ERR_UNFINISHEDCAPTURE);
  if (capture[i].len == kCapturePosition) {
    *position = static_cast<double>(capture[i].init - src_init + 1);
    return true;
  }
  *text = std::string_view(capture[i].init, static_cast<size_t>(capture[i].len));
  return false;
}

}  // namespace ov
