/*
 * Keeps the list of paths and writes their command buffers. A new path has no buffer; the first
 * append allocates one through EnsurePathBufferSpace, which later replaces it with a larger block
 * when room runs out. Pointers into a buffer are therefore valid only until the next append. Each
 * append ends with a zero word that readers stop at and the next command overwrites.
 */
#include "draw/path_object.h"

#include <algorithm>
#include <limits>

#include "core/object_data.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"

namespace ov {

namespace {

// Head of a singly linked list in order of creation, linked through the header of each path.
ObjectHeader* g_pathList = nullptr;

// Text is padded to a multiple of 4 with at least one 0: 3 bytes take 8, and so do 4.
size_t OperandSize(const PathOperand& op) {
  switch (op.kind) {
    case PATHOP_WORD:
    case PATHOP_WORD2: return 4;
    case PATHOP_NUMBER: return 8;
    case PATHOP_TEXT: return PaddedTextSize(op.text.size());
    default: return 0;
  }
}

void WriteWord(uint8_t*& p, uint32_t v) {
  std::memcpy(p, &v, 4);
  p += 4;
}

}  // namespace

size_t PathCommandLength(const uint8_t* p) {
  switch (ReadPathWord(p)) {
    case PATHCMD_MOVE:
    case PATHCMD_LINE: return 24;
    case PATHCMD_CURVE: return 56;
    case PATHCMD_NEWSUBPATH:
    case PATHCMD_CLOSE: return 4;
    case PATHCMD_ARC: return 56;
    case PATHCMD_BOX: return 52;
    // The text starts after the code, font handle and size, 12 bytes in all; with 4 bytes of text
    // the command is 20 long.
    case PATHCMD_TEXT: return 12 + PaddedTextSize(std::strlen(reinterpret_cast<const char*>(p + 12)));
    default: return 0;
  }
}

ObjectHeader** PathListHead() { return &g_pathList; }

// Searches from the oldest path. The cast back to PathObject relies on the header being its first
// member.
int32_t GetPathByID(const ObjectID& id, PathObject** out) {
  for (ObjectHeader* h = g_pathList; h; h = h->next) {
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<PathObject*>(h);
      return 0;
    }
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDPATH;
}

// An automatic path is identified by its own address. Only type and identity are set here, so the
// next link and buffer fields depend on OSAlloc returning zeroed memory.
int32_t CreatePath(bool automatic, int32_t number, PathObject** out) {
  auto* path = static_cast<PathObject*>(OSAlloc(sizeof(PathObject), 1));
  if (!path) return ERR_MEM;
  path->header.type = OBJ_VECTORPATH;
  path->header.id_number = automatic ? 0 : number;
  path->header.id_pointer = automatic ? path : nullptr;
  ObjectHeader** link = &g_pathList;
  while (*link) link = &(*link)->next;
  *link = &path->header;
  *out = path;
  return 0;
}

// A path that is not in the list is freed just the same. The data items go before the block,
// because their header lies inside it.
void FreePath(VMState* L, PathObject* path) {
  for (ObjectHeader** link = &g_pathList; *link; link = &(*link)->next) {
    if (*link == &path->header) {
      *link = path->header.next;
      break;
    }
  }
  OSFree(path->buffer);
  if (L) FreeObjectData(L, &path->header);
  OSFree(path);
}

int32_t FreePathByID(VMState* L, const ObjectID& id) {
  PathObject* path = nullptr;
  if (int32_t code = GetPathByID(id, &path)) return code;
  FreePath(L, path);
  return 0;
}

void ClearPathBuffer(PathObject* path) {
  OSFree(path->buffer);
  path->buffer = nullptr;
  path->writePos = nullptr;
  path->capacity = 0;
}

// Grows by at least 1024 bytes: with 1000 of 1024 used, a need of 128 gives a capacity of 2048.
int32_t EnsurePathBufferSpace(PathObject* path, size_t need) {
  const size_t used = static_cast<size_t>(path->UsedLength());
  if (path->buffer && static_cast<size_t>(path->capacity) - used >= need) return 0;
  const size_t grown = static_cast<size_t>(path->capacity) + std::max<size_t>(need, 1024);
  // The need is tested on its own too, as a huge one could make the sum wrap to a small value.
  if (need > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
      grown > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return ERR_MEM;
  // The old block is released only after the new one exists, so a failure leaves the path
  // unchanged.
  auto* block = static_cast<uint8_t*>(OSAlloc(grown, 0));
  if (!block) return ERR_MEM;
  if (path->buffer) std::memcpy(block, path->buffer, used);
  OSFree(path->buffer);
  path->buffer = block;
  path->capacity = static_cast<int32_t>(grown);
  path->writePos = block + used;
  return 0;
}

int32_t AppendPathCommand(PathObject* path, uint32_t code, std::initializer_list<PathOperand> operands) {
  // The 128 bytes cover the code, the fixed operands and the end marker; the longest fixed command
  // takes 56 + 4. Text has no fixed length and is added.
  size_t need = 128;
  for (const PathOperand& op : operands)
    if (op.kind == PATHOP_TEXT) need += OperandSize(op);
  if (int32_t err = EnsurePathBufferSpace(path, need)) return err;
  uint8_t* p = path->writePos;
  WriteWord(p, code);
  for (const PathOperand& op : operands) {
    switch (op.kind) {
      case PATHOP_WORD:
      case PATHOP_WORD2: WriteWord(p, op.word); break;
      case PATHOP_NUMBER:
        WritePathNumber(p, op.number);
        p += 8;
        break;
      case PATHOP_TEXT: {
        const size_t size = OperandSize(op);
        std::memset(p, 0, size);
        std::memcpy(p, op.text.data(), op.text.size());
        p += size;
        break;
      }
      default: break;
    }
  }
  path->writePos = p;
  // The marker lies past the write position and does not count as used, but its room must have
  // been reserved.
  std::memset(p, 0, 4);
  return 0;
}

int32_t AddPathCommand(const ObjectID& id, uint32_t code, std::initializer_list<PathOperand> operands) {
  PathObject* path = nullptr;
  if (int32_t err = GetPathByID(id, &path)) return err;
  return AppendPathCommand(path, code, operands);
}

void FreeAllPathObjects(VMState* L) {
  while (g_pathList) FreePath(L, reinterpret_cast<PathObject*>(g_pathList));
}

}  // namespace ov
