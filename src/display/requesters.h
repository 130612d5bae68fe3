// Requesters. Without a desktop they run on the console: the prompt goes to
// standard output and the answer is one line of standard input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ov {

struct VMState;

enum FileRequestMode : int32_t { FILEREQ_LOAD = 0, FILEREQ_MULTI = 1, FILEREQ_SAVE = 2 };

struct FileRequestResult {
  std::string directory;
  std::string files;  // zero-separated names
  int32_t count = 0;  // 0: cancelled
  bool success = false;
};

// 0 or an ERR_ code; a cancelled requester is 0 with count 0.
int32_t FileRequestInternal(VMState* L, void* display, const char* title, const char* pattern, int32_t mode,
                            const char* initial_path, const char* initial_file, int hide_icons, int reserved,
                            FileRequestResult* result);

// Where console requesters read their answers (standard input unless a
// test points them elsewhere).
void SetConsoleRequesterInput(FILE* input);

}  // namespace ov
