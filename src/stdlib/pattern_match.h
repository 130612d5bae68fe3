// The backtracking matcher behind the pattern commands of the string group.
// Subjects and patterns are byte strings (they may hold zero bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ov {

inline constexpr int kMaxPatternCaptures = 32;
// Each pattern item and each backtracking step recurses once; past this depth
// the match fails with ERR_COMPLEXEXPR instead of overflowing the C stack.
inline constexpr int kMaxPatternDepth = 400;

// A malformed pattern (or a pattern too deep to match) ends the search at once.
struct PatternError {
  int32_t code;
};

struct PatternCapture {
  const char* init;
  ptrdiff_t len;  // >= 0 closed, kCaptureOpen or kCapturePosition
};
inline constexpr ptrdiff_t kCaptureOpen = -1;
inline constexpr ptrdiff_t kCapturePosition = -2;

struct PatternMatcher {
  PatternMatcher(std::string_view subject, std::string_view pattern);

  // Tries one match of the pattern (from pattern position p) at subject
  // position s; answers the end of the match or nullptr. Throws PatternError.
  const char* Match(const char* s, const char* p);

  // The match's captures in order, or the whole match when the pattern has
  // none. A capture still open throws PatternError{ERR_UNFINISHEDCAPTURE}.
  int CaptureCount(bool whole_if_none) const { return (level == 0 && whole_if_none) ? 1 : level; }
  // A capture: position captures yield their 1-based position in *position.
  bool GetCapture(int i, const char* s, const char* e, std::string_view* text, double* position) const;

  const char* src_init;
  const char* src_end;
  const char* pat_end;
  int level = 0;
  int depth = 0;
  PatternCapture capture[kMaxPatternCaptures];

 private:
  const char* ClassEnd(const char* p) const;
  bool SingleMatch(unsigned char c, const char* p, const char* ep) const;
  const char* MaxExpand(const char* s, const char* p, const char* ep);
  const char* MinExpand(const char* s, const char* p, const char* ep);
  const char* StartCapture(const char* s, const char* p, ptrdiff_t what);
  const char* EndCapture(const char* s, const char* p);
  const char* MatchBalance(const char* s, const char* p) const;
  const char* MatchCapture(const char* s, int l) const;
  int CaptureToClose() const;
  int CheckCapture(int l) const;
};

// True when byte c belongs to the class letter cl ("a", "d", ... and their
// upper-case complements); any other letter stands for itself.
bool PatternClassMatch(unsigned char c, unsigned char cl);

}  // namespace ov
