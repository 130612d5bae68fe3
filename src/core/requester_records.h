// The result records of the file and font requesters, filled alike by a
// requester-adapter plugin (through the front end), the GTK dialogs and the
// console dialogues, and read by their callers.
#pragma once

#include <cstdint>

namespace ov {

// A chosen file or files. Both texts are OSAlloc blocks the caller frees
// with OSFree; they and count are valid only when ok is 1.
struct FileRequestResult {
  char* directory;  // the chosen path without its file part
  char* names;      // the file part of each chosen file, each ended by a zero byte
  int32_t count;
  int32_t ok;  // 1: a file was chosen
};

// A chosen font. The caller fills the defaults (all zero, weight 80)
// before the call; an empty family means nothing was chosen.
struct FontRequestResult {
  char family[256];
  int32_t size;
  int32_t weight;  // 80 normal
  int32_t slant;   // 0 roman, 100 italic, 110 oblique
  int32_t underline, strikeout, bold, italic, color;
};

}  // namespace ov
