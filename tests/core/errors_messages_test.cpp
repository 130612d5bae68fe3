/*
 * Checks the texts behind error codes and message numbers, from the built-in table up to the
 * finished message. Message ids are looked up first in the built-in table, then with a catalog
 * installed whose texts may replace built-in ones only if their printf conversions agree. The
 * catalog and the error arguments are shared state, set before a text is fetched and cleared
 * afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/errors.h"
#include "core/messages.h"
#include "runtime/error_arguments.h"

namespace ov {
namespace {

// GetErrorText works in the caller's buffer, so the result is copied into a string before the
// array goes out of scope.
std::string TextOf(int32_t code) {
  char out[kErrorTextSize];
  return GetErrorText(code, out, sizeof out);
}

// Compares the raw texts before arguments are filled in, which is why placeholders such as "%s"
// and the doubled "%%" appear as stored.
TEST(BuiltinMessages, QuotedTextsHoldExactly) {
  struct Case {
    uint32_t id;
    const char* text;
  } cases[] = {
      {91, "Unknown error code!"},
      {92, "current line"},
      {95, "done"},
      {108, "failed"},
      {194, "File"},
      {280, "In function"},
      {402, "Error"},
      {97, "Opening script %s"},
      {ERR_MEM, "Out of memory!"},
      {ERR_USERABORT, "User abort!"},
      {ERR_READ, "Could not read all characters from file!\nCheck if it is read protected!"},
      {ERR_MISSINGPARAMTR, "Not enough arguments!"},
      {ERR_WRONGUSAGE, "Wrong usage/parameters for this command!\nRead the documentation!"},
      {ERR_ARGS, "Wrong arguments specified!"},
      {ERR_INTERNAL, "Internal limit encountered! Contact the author..."},
      {ERR_TOOMANYARGS, "Too many arguments for this function!"},
      {ERR_UNEXPECTEDEOF, "Unexpected end of file!"},
      {ERR_APPLETVERSION, "This applet requires at least Orvella %s!"},
      {ERR_UNKNOWNSEC, "Unknown section in applet!"},
      {ERR_NOAPPLET, "%s is no Orvella applet!"},
      {ERR_FILEEXIST, "File %s does not exist!"},
      {ERR_BACKFILL, "Wrong backfill configuration!"},
      {ERR_THREAD, "Error setting up thread!"},
      {ERR_SEMAPHORE, "Error allocating semaphore object!"},
      {ERR_LFSYNTAX, "Syntax error in link file database!"},
      {ERR_INISYNTAX, "Syntax error in configuration file!"},
      {ERR_MONITORRANGE, "Specified monitor is out of range!"},
      {ERR_REQUIRETAGFMT, "Syntax error in tag format!"},
      {ERR_OLDAPPLET,
       "This functionality is only available to applets compiled by Orvella %s or higher!"},
      {ERR_CONSOLEARG, "Invalid parameter for console argument!"},
      {ERR_READFILE, "Cannot read file %s !"},
      {ERR_WRITE, "Could not write all characters to file!\nCheck if there is enough free space!"},
      {ERR_NOTADIR, "%s is not a directory!"},
      {ERR_MALFORMPAT1, "Malformed pattern! (ends with \"%%\")"},
      {ERR_MALFORMPAT2, "Malformed pattern! (missing \"]\")"},
      {ERR_UNBALANCEDPAT, "Unbalanced pattern!"},
      {ERR_MISSINGOPBRACK, "Missing \"[\" after \"%%f\" in pattern!"},
      {ERR_INVCAPIDX, "Invalid capture index!"},
      {ERR_INVPATCAP, "Invalid pattern capture!"},
      {ERR_TOOMANYCAPTURES, "Too many captures!"},
      {ERR_UNFINISHEDCAPTURE, "Unfinished capture!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const char* text = GetMessageText(c.id);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
  }
}

// Three codes have no message id; for the others the id equals the code. Comparing a text with
// itself is not idle: SameConversions answers false for conversions it does not accept, such as
// "%n", even when both sides are equal.
TEST(BuiltinMessages, EveryNamedCodeHasOneSafeMessage) {
  for (const ErrorName& e : kErrorNames) {
    if (e.code == ERR_NONE) continue;
    SCOPED_TRACE(e.name);
    uint32_t id = ErrorMessageId(e.code);
    if (e.code == ERR_OPENFONT || e.code == ERR_ERRORCALLED || e.code == ERR_CONFIG2) {
      EXPECT_EQ(id, kNoMessageId);
      continue;
    }
    EXPECT_EQ(id, static_cast<uint32_t>(e.code));
    const char* text = BuiltinMessageText(id);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::strlen(text), 5u);
    // At most one placeholder, and only ones a message can fill.
    EXPECT_TRUE(SameConversions(text, text)) << text;
    int placeholders = 0;
    // The step at the end of each round moves past the "%" just handled. For a doubled one the
    // extra step skips its second half, so "%%f" counts as no placeholder.
    for (const char* p = text; (p = std::strchr(p, '%')) != nullptr; ++p) {
      if (p[1] == '%') ++p;  // a doubled "%" is no placeholder
      else ++placeholders;
    }
    EXPECT_LE(placeholders, 1) << text;
  }
}

// Codes outside the numbering give kNoMessageId, while unused numbers within it give the id of the
// "Unknown error code!" text. The extreme values check that negative and huge codes are not
// mistaken for ids.
TEST(BuiltinMessages, CodesOutsideTheTableHaveNoMessageId) {
  for (int32_t code : {-1, 0, 999, 1575, 2000, INT32_MIN, INT32_MAX})
    EXPECT_EQ(ErrorMessageId(code), kNoMessageId) << code;
  // Gaps in the numbering get the neutral text.
  for (int32_t code : {1249, 1406, 1407, 1408}) {
    EXPECT_EQ(ErrorMessageId(code), MSG_UNKNOWN_ERROR_CODE) << code;
    EXPECT_EQ(TextOf(code), "Unknown error code!");
  }
}

TEST(BuiltinMessages, TableIsSortedAndUnique) {
  auto table = BuiltinMessageTable();
  // A strict comparison of neighbours proves both order and uniqueness, as equal ids would fail
  // too.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].id, table[i].id);
  EXPECT_EQ(BuiltinMessageText(5), nullptr);
  EXPECT_EQ(BuiltinMessageText(kNoMessageId), nullptr);
}

// Only the conversions count, so wording and "%%" may differ, and so may a width as in "%5s". The
// length modifier must match, because "%d" and "%ld" read arguments of different types. "%*s"
// fails as the star takes an argument of its own, and a lone "%" at the end is malformed.
TEST(SameConversionsTest, ComparesConversionSequences) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Datei %s fehlt!", "File %s does not exist!", true},
      {"fertig", "done", true},
      {"100%% fertig", "done", true},
      {"Pinsel %ld fehlt", "Could not find brush %ld!", true},
      {"Pinsel %d fehlt", "Could not find brush %ld!", false},
      {"%s", "done", false},
      {"%s %s", "File %s does not exist!", false},
      {"%d", "File %s does not exist!", false},
      {"%n", "%n", false},
      {"%*s", "%s", false},
      {"%ls", "%s", false},
      {"%lld", "%d", false},
      {"ends in %", "ends in", false},
      {"%5s!", "%s", true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameConversions(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// A catalog stand-in: answers fixed strings for a few ids.
struct FakeCatalog {
  std::map<uint32_t, std::string> texts;
};

// The returned pointer refers to the string in the map, so it holds only while that entry is
// unchanged. An id without an entry gives the caller's fallback.
const char* LookupFake(const void* catalog, uint32_t id, const char* fallback) {
  auto* c = static_cast<const FakeCatalog*>(catalog);
  auto it = c->texts.find(id);
  return it == c->texts.end() ? fallback : it->second.c_str();
}

class CatalogMessages : public ::testing::Test {
 protected:
  // The installed catalog is a member of this fixture, so it must be detached before the fixture
  // is destroyed.
  void TearDown() override { SetMessageCatalog(nullptr, nullptr); }
  FakeCatalog catalog_;
};

// A catalog text that is empty or has other conversions than the built-in one is passed over. Ids
// known only to the catalog have nothing to compare with, so 5000 is used because it takes no
// argument, and 5001 with its "%s" gives null, just like the unknown 5002.
TEST_F(CatalogMessages, CatalogReplacesOnlyMatchingTexts) {
  catalog_.texts = {
      {MSG_DONE, "fertig"},
      {MSG_FAILED, "%s"},                        // would read an argument "failed" never gets
      {ERR_READFILE, "Kann Datei %s nicht lesen!"},
      {ERR_FILEEXIST, "Datei %s %s fehlt!"},     // one conversion too many
      {ERR_FINDBRUSH, "Pinsel %ld fehlt!"},
      {ERR_MEM, ""},                             // an empty line of a text catalog
      {ERR_ARGS, "%n"},
      {5000, "nur im Katalog"},
      {5001, "nur im Katalog %s"},
  };
  SetMessageCatalog(&LookupFake, &catalog_);
  EXPECT_STREQ(GetMessageText(MSG_DONE), "fertig");
  EXPECT_STREQ(GetMessageText(MSG_FAILED), "failed");
  EXPECT_STREQ(GetMessageText(ERR_READFILE), "Kann Datei %s nicht lesen!");
  EXPECT_STREQ(GetMessageText(ERR_FILEEXIST), "File %s does not exist!");
  EXPECT_STREQ(GetMessageText(ERR_MEM), "Out of memory!");
  EXPECT_STREQ(GetMessageText(ERR_ARGS), "Wrong arguments specified!");
  EXPECT_STREQ(GetMessageText(5000), "nur im Katalog");
  EXPECT_EQ(GetMessageText(5001), nullptr);
  EXPECT_EQ(GetMessageText(5002), nullptr);

  // Both arguments are set at once, as each message takes only the one its placeholder needs.
  // ERR_READFILE shows just the last part of the path, "a.png", while ERR_FILEEXIST prints it in
  // full.
  SetErrorString("/pics/a.png");
  SetErrorNumber(4);
  EXPECT_EQ(TextOf(ERR_READFILE), "Kann Datei a.png nicht lesen!");
  EXPECT_EQ(TextOf(ERR_FINDBRUSH), "Pinsel 4 fehlt!");
  EXPECT_EQ(TextOf(ERR_FILEEXIST), "File /pics/a.png does not exist!");
  // TearDown detaches only the catalog, so the error arguments are cleared here.
  SetErrorString(nullptr);
  SetErrorNumber(0);
}

}  // namespace
}  // namespace ov
