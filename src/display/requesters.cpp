#include "display/requesters.h"

#include "runtime/console.h"

namespace ov {

namespace {

FILE* g_input = nullptr;

// One line of the console input without its line end; false at the end of
// the input (or an error), which cancels the requester instead of waiting.
bool ReadAnswer(std::string* line) {
  FILE* in = g_input != nullptr ? g_input : stdin;
  line->clear();
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  if (c == EOF && line->empty()) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

}  // namespace

void SetConsoleRequesterInput(FILE* input) { g_input = input; }

int32_t FileRequestInternal(VMState*, void*, const char* title, const char* pattern, int32_t, const char*,
                            const char*, int, int, FileRequestResult* result) {
  *result = FileRequestResult{};
  if (pattern != nullptr && pattern[0] != '\0') {
    PrintF("%s (%s): ", title, pattern);
  } else {
    PrintF("%s: ", title);
  }
  std::fflush(stdout);
  std::string answer;
  if (!ReadAnswer(&answer) || answer.empty()) return 0;
  const size_t slash = answer.find_last_of('/');
  if (slash == std::string::npos) {
    result->files = answer;
  } else {
    result->directory = answer.substr(0, slash == 0 ? 1 : slash);
    result->files = answer.substr(slash + 1);
  }
  result->files.push_back('\0');
  result->count = 1;
  result->success = true;
  return 0;
}

}  // namespace ov
