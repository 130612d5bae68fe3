// Paths: script objects that record drawing commands in one packed,
// growable byte buffer, the path command buffer. The buffer is the one
// representation of a path: the vectorgraphics commands append to it, the
// vector engines interpret it, and vector-path layers keep copies of it.
//
// Buffer layout (native byte order, packed: an operand follows the previous
// one directly, so 8-byte values start on any 4-byte boundary and readers
// copy them out): a u32 code, then its operands.
//   0 end                 -
//   1 move to             u32 relative; f64 x, y                      24 bytes
//   2 line to             u32 relative; f64 x, y                      24 bytes
//   3 cubic curve to      u32 relative; f64 x1, y1, x2, y2, x3, y3    56 bytes
//   5 new sub-path        -                                            4 bytes
//   6 close sub-path      -                                            4 bytes
//   7 arc                 f64 cx, cy, rx, ry, start, end; u32 dir     56 bytes
//   8 box                 f64 x, y, w, h; u32 corners a, b, c, d      52 bytes
//   9 text                u32 font handle; u32 size; UTF-8 text with its
//                         0, in (length + 5) rounded down to 4 bytes  12 + text
// Code 4 is never written. The buffer always holds a u32 0 (the end
// marker) at the write position, not counted in the used length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "runtime/object_header.h"

namespace ov {

struct VMState;

enum PathCommandCode : uint32_t {
  PATHCMD_END = 0,
  PATHCMD_MOVE = 1,
  PATHCMD_LINE = 2,
  PATHCMD_CURVE = 3,
  PATHCMD_NEWSUBPATH = 5,
  PATHCMD_CLOSE = 6,
  PATHCMD_ARC = 7,
  PATHCMD_BOX = 8,
  PATHCMD_TEXT = 9,
};

struct PathObject {
  ObjectHeader header;  // type OBJ_VECTORPATH
  uint8_t* buffer;      // null while the path is empty
  int32_t capacity;     // bytes
  uint8_t* writePos;    // end of the last command: the end marker is here

  int32_t UsedLength() const { return buffer ? static_cast<int32_t>(writePos - buffer) : 0; }
};

// Operands of an appended command: kinds 0 and 3 a u32 word, 1 an f64, 2 a
// text (copied with its padding); any other kind writes nothing.
enum PathOperandKind : int32_t {
  PATHOP_WORD = 0,
  PATHOP_NUMBER = 1,
  PATHOP_TEXT = 2,
  PATHOP_WORD2 = 3,
};
struct PathOperand {
  int32_t kind;
  uint32_t word = 0;
  double number = 0;
  std::string_view text = {};

  static PathOperand Word(uint32_t w) { return {PATHOP_WORD, w}; }
  static PathOperand Number(double n) { return {PATHOP_NUMBER, 0, n}; }
  static PathOperand Text(std::string_view t) { return {PATHOP_TEXT, 0, 0, t}; }
};

// Bytes a text occupies in a text command, its terminating 0 included.
constexpr size_t PaddedTextSize(size_t length) { return (length + 5) & ~static_cast<size_t>(3); }

// Unaligned reads and writes of buffer words.
inline uint32_t ReadPathWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline double ReadPathNumber(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void WritePathNumber(uint8_t* p, double v) { std::memcpy(p, &v, 8); }

// Length of the command at p, code included; 0 for the end marker or an
// unknown code (a reader stops there).
size_t PathCommandLength(const uint8_t* p);

// The path list (registered with the object registry by the group opener).
ObjectHeader** PathListHead();
// ERR_FINDPATH with the number, or ERR_FINDARRAY for an automatic identifier.
int32_t GetPathByID(const ObjectID& id, PathObject** out);
int32_t FreePathByID(VMState* L, const ObjectID& id);
// A new empty path at the tail of the list: 0 or ERR_MEM.
int32_t CreatePath(bool automatic, int32_t number, PathObject** out);
void FreePath(VMState* L, PathObject* path);
// Guarantees `need` free bytes after the write position; ERR_MEM when the
// allocation fails (the path keeps its commands).
int32_t EnsurePathBufferSpace(PathObject* path, size_t need);
int32_t AppendPathCommand(PathObject* path, uint32_t code, std::initializer_list<PathOperand> operands);
int32_t AddPathCommand(const ObjectID& id, uint32_t code, std::initializer_list<PathOperand> operands);
// Frees the buffer: the path is empty again.
void ClearPathBuffer(PathObject* path);

// Every path; with the VM also their data items.
void FreeAllPathObjects(VMState* L);

}  // namespace ov
