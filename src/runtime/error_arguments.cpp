/*
 * Holds the arguments of the next error message in two static slots and the run-time error texts
 * in a linked list. A text's code is its list position added to ERR_FIRST_REGISTERED, so
 * registration appends at the tail and single entries are never removed.
 */
#include "os/os_memory.h"
#include "runtime/error_arguments.h"

#include <cstring>

#include "runtime/error_codes.h"

namespace ov {
namespace {

char error_text[ERROR_ARGUMENT_TEXT_SIZE];
int32_t error_number = 0;

// Node and text in one block.
struct ErrorStringNode {
  ErrorStringNode* next;
  const char* text;
};

ErrorStringNode* error_strings = nullptr;
ErrorStringNode* last_error_string = nullptr;
int32_t error_string_count = 0;

}  // namespace

char* SetErrorString(const char* text) {
  if (!text) text = "";
  // strnlen stops at the limit, so a longer text is cut and the zero still fits.
  size_t length = strnlen(text, ERROR_ARGUMENT_TEXT_SIZE - 1);
  // The text may already live in the buffer (a caller re-setting what it read).
  std::memmove(error_text, text, length);
  error_text[length] = '\0';
  return error_text;
}

void SetErrorNumber(int32_t number) { error_number = number; }
const char* GetErrorArgumentText() { return error_text; }
int32_t GetErrorArgumentNumber() { return error_number; }

int32_t RegisterErrorString(const char* text) {
  if (!text) text = "";
  size_t size = std::strlen(text) + 1;
  // The text sits right behind the node, so one OSFree releases both.
  auto* node = static_cast<ErrorStringNode*>(OSAlloc(sizeof(ErrorStringNode) + size, 0));
  if (!node) return ERR_MEM;
  char* copy = reinterpret_cast<char*>(node + 1);
  std::memcpy(copy, text, size);
  node->next = nullptr;
  node->text = copy;
  (last_error_string ? last_error_string->next : error_strings) = node;
  last_error_string = node;
  return ERR_FIRST_REGISTERED + error_string_count++;
}

const char* GetRegisteredErrorString(int32_t code) {
  if (code < ERR_FIRST_REGISTERED) return nullptr;
  // Code 1577 gives index 2, and the walk counts down to the third node.
  int32_t index = code - ERR_FIRST_REGISTERED;
  for (ErrorStringNode* node = error_strings; node; node = node->next, --index)
    if (index == 0) return node->text;
  return nullptr;
}

void FreeRegisteredErrorStrings() {
  while (error_strings) {
    ErrorStringNode* next = error_strings->next;
    OSFree(error_strings);
    error_strings = next;
  }
  // Without this reset the next registration would link its node into freed memory.
  last_error_string = nullptr;
  error_string_count = 0;
}

}  // namespace ov
