/*
 * Runs patterns against subjects and compares captures or error codes. FirstMatch does the
 * searching, since the matcher itself only tries one starting point: it moves the start forward
 * until something matches and turns the outcome, a thrown PatternError included, into a list of
 * texts. The remaining tests cover the limits on captures and recursion, the user abort and the
 * single character classes.
 */
#include "stdlib/pattern_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Captures of the first match at or after position 0, as texts (position
// captures as their number), the whole match when there are none; {"<none>"}
// without a match; {"<error N>"} for a malformed pattern.
std::vector<std::string> FirstMatch(std::string_view s, std::string_view pat) {
  try {
    // The end of the subject is a starting point too, since a pattern may match the empty text
    // there.
    for (size_t start = 0; start <= s.size(); start++) {
      // A new matcher for each start keeps captures of a failed attempt out of the next one.
      PatternMatcher m(s, pat);
      const char* e = m.Match(s.data() + start, pat.data());
      if (!e) continue;
      std::vector<std::string> out;
      // Passing true makes a match without captures count as one, the whole match.
      for (int i = 0; i < m.CaptureCount(true); i++) {
        std::string_view text;
        double pos = 0;
        // True means a position capture, whose number counts from 1: an empty capture at the start
        // of abc gives 1.
        if (m.GetCapture(i, s.data() + start, e, &text, &pos)) {
          out.push_back(std::to_string(static_cast<int>(pos)));
        } else {
          out.emplace_back(text);
        }
      }
      return out;
    }
    return {"<none>"};
  } catch (const PatternError& err) {
    return {"<error " + std::to_string(err.code) + ">"};
  }
}

struct Case {
  std::string subject;
  std::string pattern;
  std::vector<std::string> expected;
};

TEST(PatternMatch, TableOfSubjectsAndPatterns) {
  const std::string e9 = "\xE9";
  // In the row with f(a(b)c the outer bracket never closes, so the search moves on and finds the
  // inner pair. In the row with ab$ the dollar is part of the subject, so b is not at its end.
  const Case cases[] = {
      {"key=val", "(%w+)=(%w+)", {"key", "val"}},
      {"key=val", "%w+=%w+", {"key=val"}},
      {"hello world", "o%s", {"o "}},
      {"abc", "x*", {""}},
      {"abc", "()", {"1"}},
      {"abc", "b()", {"3"}},
      {"f(a(b)c)d", "%b()", {"(a(b)c)"}},
      {"f(a(b)c", "%b()", {"(b)"}},
      {"f(a(bc", "%b()", {"<none>"}},
      {"THE (quick) fox", "%f[%a]%a+", {"THE"}},
      {"the fox", "%f[%a]%a+$", {"fox"}},
      {"aaab", "a-b", {"aaab"}},
      {"aaa", "a-", {""}},
      {"aaa", "a?a?", {"aa"}},
      {"x" + e9 + "_y", "[%a_]+", {"x" + e9 + "_y"}},
      {e9, "%l", {"<none>"}},
      {e9, "%a", {e9}},
      {"abcabc", "(abc)%1", {"abc"}},
      {"a]b", "[]]", {"]"}},
      {"a-b", "[a%-]+", {"a-"}},
      {"z9", "[^%d]", {"z"}},
      {"x.y", "%.", {"."}},
      {"100%", "%d+%%", {"100%"}},
      {"ab$", "b$", {"<none>"}},
      {"ab", "b$", {"b"}},
      {std::string("a\0b", 3), "%z", {std::string("\0", 1)}},
      // Malformed patterns.
      {"abc", "a%", {"<error 1463>"}},
      {"abc", "[abc", {"<error 1464>"}},
      {"abc", "%b(", {"<error 1465>"}},
      {"abc", "%fa", {"<error 1467>"}},
      {"abc", "%1", {"<error 1461>"}},
      {"abc", "(a%1)", {"<error 1461>"}},
      {"abc", "a)", {"<error 1462>"}},
      {"abc", "(a", {"<error 1468>"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstMatch(c.subject, c.pattern), c.expected) << c.subject << " ~ " << c.pattern;
  }
}

TEST(PatternMatch, TooManyCapturesIsAnError) {
  std::string pat;
  // One more than the 32 captures allowed. Cutting the pattern to 64 characters below leaves 32
  // pairs, which still match.
  for (int i = 0; i < 33; i++) pat += "()";
  EXPECT_EQ(FirstMatch("x", pat), std::vector<std::string>{"<error 1466>"});
  pat.resize(64);
  EXPECT_EQ(FirstMatch("x", pat).size(), 32u);
}

TEST(PatternMatch, DeepRecursionFailsCleanly) {
  // Every optional item recurses once; a long chain must end in an error,
  // not a stack overflow.
  std::string pat;
  for (int i = 0; i < 5000; i++) pat += "a?";
  EXPECT_EQ(FirstMatch(std::string(5000, 'a'), pat), std::vector<std::string>{"<error " + std::to_string(ERR_COMPLEXEXPR) + ">"});
}

TEST(PatternMatch, UserAbortEndsARunawayMatch) {
  // Minutes of backtracking without the abort flag; with it the first step
  // ends the search.
  std::string pat;
  // Twelve lazy items can share out forty letters in a vast number of ways, and all of them fail
  // because the subject has no b.
  for (int i = 0; i < 12; i++) pat += "a-";
  pat += "b";
  VMSetAbortFlag(1);
  EXPECT_EQ(FirstMatch(std::string(40, 'a'), pat), std::vector<std::string>{"<error " + std::to_string(ERR_USERABORT) + ">"});
  // The flag lives outside the matcher, so it must be cleared or the following matches would end
  // the same way.
  VMSetAbortFlag(0);
  EXPECT_EQ(FirstMatch("aab", "a-b"), std::vector<std::string>{"aab"});
}

TEST(PatternMatch, ClassLetters) {
  EXPECT_TRUE(PatternClassMatch('5', 'd'));
  // A capital letter stands for the opposite of its class.
  EXPECT_FALSE(PatternClassMatch('5', 'D'));
  EXPECT_TRUE(PatternClassMatch('\t', 's'));
  EXPECT_TRUE(PatternClassMatch(0x7F, 'c'));
  EXPECT_TRUE(PatternClassMatch('!', 'p'));
  EXPECT_FALSE(PatternClassMatch(0xE9, 'p'));
  EXPECT_TRUE(PatternClassMatch('f', 'x'));
  EXPECT_TRUE(PatternClassMatch(0xC9, 'a'));
  // The byte 0xC9 counts as a letter but not as upper case, just as 0xE9 matches %a but not %l in
  // the table above.
  EXPECT_FALSE(PatternClassMatch(0xC9, 'u'));
  // Not every high byte is a letter: 0xD7 is outside the class.
  EXPECT_TRUE(PatternClassMatch(0xD7, 'A'));
  // A letter that names no class matches only itself, as does a punctuation mark.
  EXPECT_TRUE(PatternClassMatch('q', 'q'));
  EXPECT_TRUE(PatternClassMatch('%', '%'));
}

}  // namespace
}  // namespace ov
