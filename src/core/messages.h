// The numbered texts of the player: the built-in English message table, the
// table that gives each built-in error code its message, and the lookup that
// prefers the player's open catalog over the built-in text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ov {

// The message id that stands for "no message".
inline constexpr uint32_t kNoMessageId = 0xFFFFFFFF;

// Ids of the texts the player prints besides its error messages. These ids
// number the player's catalog; the message of a built-in error code has the
// code itself as its id (1000 to 1574).
enum MessageId : uint32_t {
  MSG_UNKNOWN_ERROR_CODE = 91,  // "Unknown error code!"
  MSG_CURRENT_LINE = 92,        // "current line"
  MSG_DONE = 95,                // "done"
  MSG_OPENING_SCRIPT = 97,      // "Opening script %s"
  MSG_LOADING_ANIM = 98,
  MSG_LOADING_BGPIC = 100,
  MSG_LOADING_BRUSH = 101,
  MSG_COMPILING_SCRIPT = 106,
  MSG_FAILED = 108,             // "failed"
  MSG_LOADING_SAMPLE = 109,
  MSG_FILE = 194,               // "File"
  MSG_OK_CANCEL = 217,
  MSG_LOADING_SPRITE = 262,
  MSG_LOADING_MUSIC = 278,
  MSG_IN_FUNCTION = 280,        // "In function"
  MSG_OPENING_FILE = 286,
  MSG_LOADING_APPLET = 287,
  MSG_SELECT_APPLET = 309,
  MSG_ERROR = 402,              // "Error"
  MSG_FILTER_ALL = 517,
  MSG_FILTER = 518,
  MSG_LOADING_VIDEO = 604,
  MSG_OPENING_FONT = 605,
  MSG_OPEN_FONT_FAILED = 606,   // "Cannot open font %s with size %ld!"
};

// One entry of the built-in message table.
struct BuiltinMessage {
  uint32_t id;
  const char* text;
};

// The built-in message table, in ascending id order.
std::span<const BuiltinMessage> BuiltinMessageTable();

// The built-in text of a message id, or nullptr when the table has none.
const char* BuiltinMessageText(uint32_t id);

// The code-to-message table: the message id of a built-in code (1000 to
// 1574). kNoMessageId for ERR_OPENFONT and ERR_ERRORCALLED, whose message is
// the error-argument text, for ERR_CONFIG2, which nothing raises, and for
// every code outside the built-in range. Codes inside the range that have no
// name give the neutral "Unknown error code!".
uint32_t ErrorMessageId(int32_t code);

// The text of a message: the open catalog's string for the id when it has a
// usable one, else the built-in text; nullptr when neither exists. A catalog
// string is usable only when it is not empty and its printf conversions are
// exactly those of the built-in text (none for an id without built-in text),
// because callers fill message texts as formats.
const char* GetMessageText(uint32_t id);

// The player's open catalog as a lookup: answers the catalog's string of an
// id or the fallback. Installed by the catalog reader when the player's
// catalog opens; nullptr removes it.
using MessageCatalogLookup = const char* (*)(const void* catalog, uint32_t id, const char* fallback);
void SetMessageCatalog(MessageCatalogLookup lookup, const void* catalog);

// True when both texts hold the same printf conversions in the same order
// ("%%" is no conversion; flags and widths do not count) and none of them
// could consume an argument of its own (a "*" width, "%n", unknown letters).
bool SameConversions(std::string_view a, std::string_view b);

}  // namespace ov
