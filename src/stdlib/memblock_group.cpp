// Memory blocks: every access is checked against the block's size in 64-bit
// arithmetic before a byte is touched; blocks of open size (0) are trusted.
#include "stdlib/memblock_group.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "os/os_memory.h"
#include "runtime/char_table.h"
#include "runtime/console.h"
#include "runtime/error_arguments.h"
#include "runtime/file_layer.h"
#include "runtime/object_data_item.h"
#include "core/object_data.h"
#include "runtime/object_registry.h"
#include "stdlib/dos_group.h"
#include "stdlib/stdlib_groups.h"
#include "stdlib/system_constants.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Singly linked list threaded through header.next. AddBlock puts records at the tail, FreeBlock
// unlinks them, and GetMemBlock searches from here. Its address is also registered with the object
// registry, so the head must stay in this variable.
ObjectHeader* block_list = nullptr;


constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

// Element size of a value type; 0 for a type that has none.
int32_t ElementSize(int32_t type) {
  switch (type) {
    case DTYPE_INTEGER: return 4;
    case DTYPE_SHORT: return 2;
    case DTYPE_BYTE: return 1;
    case DTYPE_FLOAT: return 4;
    case DTYPE_DOUBLE: return 8;
    default: return 0;
  }
}

// Gathers n bytes from the most significant down, so the result does not depend on the host. The
// bytes 12 34 give 0x1234 as big-endian and 0x3412 as little-endian. Reading single bytes means p
// needs no alignment.
uint64_t LoadBytes(const uint8_t* p, int n, bool big_endian) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int k = big_endian ? i : n - 1 - i;
    v = (v << 8) | p[k];
  }
  return v;
}

// The inverse of LoadBytes: i counts from the least significant byte, and bits above the n stored
// bytes are dropped. Storing 0x12345 with n = 2 as big-endian writes 23 45.
void StoreBytes(uint8_t* p, int n, uint64_t v, bool big_endian) {
  for (int i = 0; i < n; ++i) {
    const int k = big_endian ? n - 1 - i : i;
    p[k] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// n must be 4 or 8; whatever is not 4 is read as a double. The bytes are put in order as an
// integer first and only then reinterpreted as a floating point value.
double LoadFloat(const uint8_t* p, int n, bool big_endian) {
  const uint64_t bits = LoadBytes(p, n, big_endian);
  if (n == 4) return std::bit_cast<float>(static_cast<uint32_t>(bits));
  return std::bit_cast<double>(bits);
}

// With n = 4 the value is narrowed to float before its bits are taken, so precision beyond a float
// is lost.
void StoreFloat(uint8_t* p, int n, double value, bool big_endian) {
  if (n == 4) {
    StoreBytes(p, 4, std::bit_cast<uint32_t>(static_cast<float>(value)), big_endian);
  } else {
    StoreBytes(p, 8, std::bit_cast<uint64_t>(value), big_endian);
  }
}

// The low 32 bits of a number's integer part: negative numbers give their
// two's complement; what is not finite gives 0.
uint32_t Modulo32(double value) {
  // fmod of an infinity is not a number, and converting that to an integer would be undefined, so
  // such values leave here.
  if (!std::isfinite(value)) return 0;
  double m = std::fmod(std::trunc(value), 4294967296.0);
  // fmod keeps the sign of its first operand: -1 stays -1 and becomes 4294967295, which is
  // 0xFFFFFFFF.
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// Reads argument n as an identifier and looks it up in the list. Callers return a nonzero code at
// once, so *out is used only after a 0.
int32_t BlockArg(VMState* L, int n, MemBlock** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return GetMemBlock(id, out);
}

// Unlinks the record before releasing anything, so the list does not point at freed memory. The
// record itself goes last because its header and data pointer are needed until then.
void FreeBlock(VMState* L, MemBlock* block) {
  // link points at the pointer that leads to a record, so removing the head changes block_list by
  // the same assignment that removes a later record.
  for (ObjectHeader** link = &block_list; *link; link = &(*link)->next) {
    if (*link == &block->header) {
      *link = block->header.next;
      break;
    }
  }
  // Memory that came in as a pointer still belongs to whoever supplied it; only the record is
  // dropped.
  if (!block->foreign) OSFree(block->data);
  FreeObjectData(L, &block->header);
  OSFree(block);
}

// Appends a new record for `data` under the identifier; pushes the
// identifier when it is automatic and answers the number of results.
int32_t AddBlock(VMState* L, const NewObjectID& id, uint8_t* data, int32_t size, bool foreign) {
  auto* block = static_cast<MemBlock*>(OSAlloc(sizeof(MemBlock), 1));
  if (!block) {
    // The data passes to this function even when it fails, so MemAllocMem has nothing to release
    // after the call.
    if (!foreign) OSFree(data);
    return ERR_MEM;
  }
  block->header.type = OBJ_MEMORY;
  block->header.id_number = id.automatic ? 0 : id.number;
  // The record's own address serves as the automatic identifier, which keeps it unique among live
  // blocks. It is the same value that is pushed for the script below.
  block->header.id_pointer = id.automatic ? block : nullptr;
  block->size = size;
  block->data = data;
  block->foreign = foreign ? 1 : 0;
  ObjectHeader** link = &block_list;
  while (*link) link = &(*link)->next;
  *link = &block->header;
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, block);
  return 1;
}

// Frees the block that holds a numbered identifier, when there is one.
void FreeNumberedBlock(VMState* L, const NewObjectID& id) {
  // An automatic identifier is made from the new record, so no earlier block can hold it.
  if (id.automatic) return;
  MemBlock* old = nullptr;
  // A failed lookup only means that the number is free, so its error code is dropped.
  if (GetMemBlock(ObjectID{id.number, nullptr}, &old) == 0) FreeBlock(L, old);
}

int32_t MemAllocMem(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t size = CheckArgInteger(L, 2);
  // The old block goes before the size is tested and the new memory requested. AllocMem(1, 0)
  // therefore ends in ERR_MEM with block 1 already gone.
  FreeNumberedBlock(L, id);
  if (size <= 0) return ERR_MEM;
  auto* data = static_cast<uint8_t*>(OSAlloc(static_cast<size_t>(size), 0));
  if (!data) return ERR_MEM;
  return AddBlock(L, id, data, size, false);
}

// Wraps existing memory without copying it: the record keeps the pointer and is marked foreign, so
// the memory must outlive the block.
int32_t MemAllocMemFromPointer(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  auto* data = static_cast<uint8_t*>(CheckArgUserdata(L, 2));
  const int32_t size = CheckArgInteger(L, 3);
  // Tested before the old block is released, so a negative size leaves that block in place. Zero
  // passes and makes a block of open size.
  if (size < 0) return ERR_WRONGUSAGE;
  FreeNumberedBlock(L, id);
  return AddBlock(L, id, data, size, true);
}

int32_t MemFreeMem(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 1, &block)) return code;
  FreeBlock(L, block);
  return 0;
}

int32_t MemGetMemPointer(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  const int32_t offset = OptArgInteger(L, 2, 0);
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 1, &block)) return code;
  // The offset must name a byte of the block: with size 16, 15 is accepted and 16 is refused. For
  // an open size only the sign is tested.
  if (offset < 0 || (block->size != 0 && offset >= block->size)) return ERR_WRONGUSAGE;
  VMPushLightUserdata(L, block->data + offset);
  return 1;
}

// Decides where a Peek of a string without a length stops.
bool IsTextByte(uint8_t c) { return IsGraphChar(c) || c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Argument 4 has two meanings: for DTYPE_STRING it is a length, for numbers it is a flag that
// selects the host's byte order.
int32_t MemPeek(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  const int32_t offset = CheckArgInteger(L, 2);
  const int32_t type = OptArgInteger(L, 3, DTYPE_INTEGER);
  // Comes before the lookup, so that no pointer is formed from a negative offset. MemRangeAllowed
  // would let one through for an open size.
  if (offset < 0) return ERR_MEMRANGE;
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 1, &block)) return code;
  const uint8_t* at = block->data + offset;
  if (type == DTYPE_STRING) {
    // A positive length copies exactly that many bytes, whatever they hold; 0 or no length asks
    // for a scan of text.
    const int32_t length = OptArgInteger(L, 4, 0);
    if (length < 0) return ERR_WRONGUSAGE;
    if (length > 0) {
      if (!MemRangeAllowed(block, offset, length)) return ERR_MEMRANGE;
      VMPushLString(L, reinterpret_cast<const char*>(at), static_cast<size_t>(length));
      return 1;
    }
    // At the very end there is no byte to look at, which is an error here and not an empty string.
    if (block->size != 0 && offset >= block->size) return ERR_MEMRANGE;
    // The scan ends at the first byte that is not text or at the block's end. With an open size
    // only such a byte ends it. If the first byte is not text, the result is an empty string.
    size_t n = 0;
    while ((block->size == 0 || int64_t(offset) + int64_t(n) < block->size) && IsTextByte(at[n])) ++n;
    VMPushLString(L, reinterpret_cast<const char*>(at), n);
    return 1;
  }
  const bool host_order = OptArgInteger(L, 4, 0) != 0;
  const int32_t n = ElementSize(type);
  if (n == 0) return ERR_WRONGUSAGE;
  if (!MemRangeAllowed(block, offset, n)) return ERR_MEMRANGE;
  if (type == DTYPE_FLOAT || type == DTYPE_DOUBLE) {
    // Floats and doubles are read in the host's order whatever the flag says; the flag acts on
    // integers alone.
    VMPushNumber(L, LoadFloat(at, n, kHostBigEndian));
  } else {
    // Integers are big-endian unless the flag is set, and they come back unsigned: FF FF FF FE
    // read as DTYPE_INTEGER gives 4294967294.
    VMPushNumber(L, static_cast<double>(LoadBytes(at, n, host_order ? kHostBigEndian : true)));
  }
  return 1;
}

// The type is argument 4 and the byte order flag argument 5, one place later than in MemPeek,
// because the value takes argument 3.
int32_t MemPoke(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  const int32_t offset = CheckArgInteger(L, 2);
  const int32_t type = OptArgInteger(L, 4, DTYPE_INTEGER);
  const bool host_order = OptArgInteger(L, 5, 0) != 0;
  if (offset < 0) return ERR_MEMRANGE;
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 1, &block)) return code;
  uint8_t* at = block->data + offset;
  if (type == DTYPE_STRING) {
    size_t length = 0;
    const char* text = CheckArgString(L, 3, &length);
    // The extra byte is the closing zero. Three characters at offset 4 need a block of at least 8
    // bytes.
    if (!MemRangeAllowed(block, offset, int64_t(length) + 1)) return ERR_MEMRANGE;
    std::memcpy(at, text, length);
    at[length] = 0;
    return 0;
  }
  const double value = CheckArgNumber(L, 3);
  const int32_t n = ElementSize(type);
  if (n == 0) return ERR_WRONGUSAGE;
  if (!MemRangeAllowed(block, offset, n)) return ERR_MEMRANGE;
  if (type == DTYPE_FLOAT || type == DTYPE_DOUBLE) {
    StoreFloat(at, n, value, kHostBigEndian);
  } else {
    // Values wrap to the element's width: 300 poked as a byte stores 44, and -1 as a short stores
    // FF FF.
    StoreBytes(at, n, Modulo32(value), host_order ? kHostBigEndian : true);
  }
  return 0;
}

// The length counts bytes, not elements, for each element type.
int32_t MemFillMem(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  const int32_t value = CheckArgInteger(L, 2);
  const int32_t length = CheckArgInteger(L, 3);
  const int32_t offset = OptArgInteger(L, 4, 0);
  const int32_t type = OptArgInteger(L, 5, DTYPE_BYTE);
  // Nothing to fill counts as success, and it is decided before the block is looked up, so the
  // identifier is not tested in that case.
  if (length < 1) return 0;
  if (offset < 0) return ERR_MEMRANGE;
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 1, &block)) return code;
  if (!MemRangeAllowed(block, offset, length)) return ERR_MEMRANGE;
  uint8_t* at = block->data + offset;
  int n = 0;
  switch (type) {
    case DTYPE_BYTE: std::memset(at, value & 0xFF, static_cast<size_t>(length)); return 0;
    case DTYPE_SHORT: n = 2; break;
    case DTYPE_INTEGER: n = 4; break;
    default: return ERR_WRONGUSAGE;
  }
  // Only whole elements are written, and the offset must be a multiple of the element size counted
  // from the start of the block. Shorts at offset 3 are refused.
  if (offset % n != 0 || length % n != 0) return ERR_WRONGUSAGE;
  // Elements are big-endian on every host, as Peek and Poke have them by default. 0x0102 as shorts
  // over 6 bytes gives 01 02 01 02 01 02.
  for (int32_t i = 0; i < length; i += n) StoreBytes(at + i, n, static_cast<uint32_t>(value), true);
  return 0;
}

int32_t MemCopyMem(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  ObjectID source_id, destination_id;
  GetObjectIDArg(&source_id, L, 1);
  GetObjectIDArg(&destination_id, L, 2);
  const int32_t length = CheckArgInteger(L, 3);
  const int32_t source_offset = OptArgInteger(L, 4, 0);
  const int32_t destination_offset = OptArgInteger(L, 5, 0);
  if (length < 1) return 0;
  if (source_offset < 0 || destination_offset < 0) return ERR_MEMRANGE;
  // Compares identifiers, not memory: two blocks wrapped around the same pointer pass this test.
  if (source_id == destination_id) return ERR_WRONGUSAGE;
  MemBlock* source = nullptr;
  MemBlock* destination = nullptr;
  if (int32_t code = GetMemBlock(source_id, &source)) return code;
  if (int32_t code = GetMemBlock(destination_id, &destination)) return code;
  // Both ranges are tested before a byte moves, so a refused copy leaves the destination as it
  // was.
  if (!MemRangeAllowed(source, source_offset, length) ||
      !MemRangeAllowed(destination, destination_offset, length)) {
    return ERR_MEMRANGE;
  }
  // Blocks made from pointers may share memory.
  std::memmove(destination->data + destination_offset, source->data + source_offset,
               static_cast<size_t>(length));
  return 0;
}

// Shared body of ReadMem and WriteMem. Both take the file, the block, a length and an offset in
// that order; to_file sets the direction.
int32_t Transfer(VMState* L, bool to_file) {
  CheckArgs(L, 3, 4, 0, 0);
  ObjectID file_id;
  GetObjectIDArg(&file_id, L, 1);
  const int32_t length = CheckArgInteger(L, 3);
  const int32_t offset = OptArgInteger(L, 4, 0);
  if (length < 1) return 0;
  if (offset < 0) return ERR_WRONGUSAGE;
  MemBlock* block = nullptr;
  FileObject* file = nullptr;
  // The branches differ in the order of the lookups, which decides the error reported when both
  // identifiers are bad: the block's for a write, the file's for a read.
  if (to_file) {
    if (int32_t code = BlockArg(L, 2, &block)) return code;
    if (int32_t code = GetFileByID(file_id, &file)) return code;
    if (file->access == FILE_ACCESS_READ) return ERR_READONLY;
  } else {
    if (int32_t code = GetFileByID(file_id, &file)) return code;
    if (int32_t code = BlockArg(L, 2, &block)) return code;
    if (file->access == FILE_ACCESS_WRITE) return ERR_WRITEONLY;
  }
  if (!MemRangeAllowed(block, offset, length)) return ERR_MEMRANGE;
  uint8_t* at = block->data + offset;
  const auto size = static_cast<size_t>(length);
  // Raw transfers through the primitives the dos group's I/O mode selects.
  return to_file ? WriteFileBytes(file, file->handle, at, 1, size, 0)
                 : ReadFileBytes(file, file->handle, at, 1, size, 0);
}

int32_t MemReadMem(VMState* L) { return Transfer(L, false); }
int32_t MemWriteMem(VMState* L) { return Transfer(L, true); }

int32_t MemDumpMem(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  int32_t length = OptArgInteger(L, 2, 0);
  const int32_t offset = OptArgInteger(L, 3, 0);
  if (offset < 0) return ERR_WRONGUSAGE;
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 1, &block)) return code;
  // Without a length the whole block is dumped. An open size has no known end, so there the caller
  // must give a length.
  if (length < 1) {
    if (block->size == 0) return ERR_WRONGUSAGE;
    length = block->size;
  }
  if (!MemRangeAllowed(block, offset, length)) return ERR_MEMRANGE;
  const uint8_t* at = block->data + offset;
  std::string line;
  // The longest piece is the row's address: eight digits, a colon, a blank and the closing zero,
  // 11 bytes.
  char piece[16];
  for (int32_t row = 0; row < length; row += 16) {
    // The last row may be short: a length of 20 gives rows of 16 and 4 bytes.
    const int32_t count = length - row < 16 ? length - row : 16;
    // The number shown is the offset within the block, not an address in memory.
    std::snprintf(piece, sizeof piece, "%.8x: ", static_cast<unsigned>(offset + row));
    line = piece;
    for (int32_t i = 0; i < 16; ++i) {
      if (i < count) {
        std::snprintf(piece, sizeof piece, "%.2x ", at[row + i]);
        line += piece;
      } else {
        // As wide as one printed byte, so the text column of a short last row lines up with the
        // rows above.
        line += "   ";
      }
    }
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t c = at[row + i];
      // Other bytes print as a dot, so that a line feed in the data cannot break the row.
      line += (IsGraphChar(c) || c == ' ') ? static_cast<char>(c) : '.';
    }
    PrintF("%s\n", line.c_str());
  }
  return 0;
}

// Options of MemToTable and TableToMem; the option table is argument `n`.
struct TableOptions {
  // Count of elements for MemToTable: 0 takes as many as the block's size holds, and a negative
  // count gives an empty table.
  int32_t items = 0;
  int32_t offset = 0;
  // Nonzero selects the opposite of the host's byte order, not a fixed one.
  int32_t endian_switch = 0;
  int32_t is_signed = 0;
};

// A missing or nil argument gives the defaults; for another value CheckArgTable decides.
TableOptions ReadTableOptions(VMState* L, int n) {
  TableOptions o;
  if (VMGetType(L, n) == VT_NONE || VMGetType(L, n) == VT_NIL) return o;
  CheckArgTable(L, n);
  GetTableIntField(L, n, "items", &o.items, nullptr);
  GetTableIntField(L, n, "offset", &o.offset, nullptr);
  GetTableIntField(L, n, "endianswitch", &o.endian_switch, nullptr);
  GetTableIntField(L, n, "signed", &o.is_signed, nullptr);
  return o;
}

int32_t MemMemToTable(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  const int32_t type = CheckArgInteger(L, 2);
  const TableOptions o = ReadTableOptions(L, 3);
  if (o.offset < 0) return ERR_WRONGUSAGE;
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 1, &block)) return code;
  const int32_t n = ElementSize(type);
  if (n == 0) return ERR_WRONGUSAGE;
  int64_t items = o.items;
  if (items == 0) {
    // Division rounds down: 10 bytes hold two 4-byte elements. An open size yields 0 here, so such
    // a block needs an explicit count.
    items = block->size / n;
    if (items == 0) return ERR_WRONGUSAGE;
  }
  if (items < 0) items = 0;
  // items is 64 bits wide, so multiplying a count near the 32-bit limit by 8 does not overflow.
  if (!MemRangeAllowed(block, o.offset, items * n)) return ERR_MEMRANGE;
  const bool big_endian = o.endian_switch ? !kHostBigEndian : kHostBigEndian;
  const uint8_t* at = block->data + o.offset;
  // Limits only the room requested in advance; the loop still stores elements beyond 65536.
  VMCreateTable(L, static_cast<int>(items > 65536 ? 65536 : items), 0);
  for (int64_t i = 0; i < items; ++i, at += n) {
    double value;
    if (type == DTYPE_FLOAT || type == DTYPE_DOUBLE) {
      value = LoadFloat(at, n, big_endian);
    } else {
      uint64_t bits = LoadBytes(at, n, big_endian);
      // The cast reads the top bit as a sign: 0xFFFE gives -2 instead of 65534.
      if (o.is_signed && n == 2) value = static_cast<int16_t>(bits);
      else if (o.is_signed && n == 1) value = static_cast<int8_t>(bits);
      else value = static_cast<double>(bits);
    }
    VMPushNumber(L, value);
    // Table indices start at 0, which is also where MemTableToMem begins reading.
    VMRawSetI(L, -2, static_cast<int>(i));
  }
  return 1;
}

int32_t MemTableToMem(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  CheckArgTable(L, 1);
  const int32_t type = CheckArgInteger(L, 3);
  const TableOptions o = ReadTableOptions(L, 4);
  if (o.offset < 0) return ERR_WRONGUSAGE;
  MemBlock* block = nullptr;
  if (int32_t code = BlockArg(L, 2, &block)) return code;
  const int32_t n = ElementSize(type);
  if (n == 0) return ERR_WRONGUSAGE;
  // An offset equal to the size passes, so an empty table can be written at the very end without
  // an error.
  if (block->size != 0 && o.offset > block->size) return ERR_MEMRANGE;
  const bool big_endian = o.endian_switch ? !kHostBigEndian : kHostBigEndian;
  int64_t position = o.offset;
  // Elements are taken from index 0 up to the first nil, so a gap in the table ends the transfer.
  for (int32_t i = 0; i < INT32_MAX; ++i, position += n) {
    VMRawGetI(L, 1, i);
    if (VMGetType(L, -1) == VT_NIL) break;
    const double value = VMToNumber(L, -1);
    // Popped in each round, or the stack would grow with the length of the table.
    VMPop(L, 1);
    // The number of elements is not known beforehand, so each one is tested just before it is
    // written.
    if (!MemRangeAllowed(block, position, n)) return ERR_MEMRANGE;
    uint8_t* at = block->data + position;
    if (type == DTYPE_FLOAT || type == DTYPE_DOUBLE) {
      StoreFloat(at, n, value, big_endian);
    } else {
      StoreBytes(at, n, NumberToUInt32(value), big_endian);
    }
  }
  return 0;
}

// Maps the names scripts call to their handlers. The pair of nulls closes the table, so new
// commands go above it.
constexpr CommandEntry kMemBlockCommands[] = {
    {"AllocMem", MemAllocMem},
    {"AllocMemFromPointer", MemAllocMemFromPointer},
    {"FreeMem", MemFreeMem},
    {"GetMemPointer", MemGetMemPointer},
    {"Peek", MemPeek},
    {"Poke", MemPoke},
    {"FillMem", MemFillMem},
    {"CopyMem", MemCopyMem},
    {"ReadMem", MemReadMem},
    {"WriteMem", MemWriteMem},
    {"DumpMem", MemDumpMem},
    {"MemToTable", MemMemToTable},
    {"TableToMem", MemTableToMem},
    {nullptr, nullptr},
};

}  // namespace

// An open size accepts even a negative offset, so callers test the sign themselves. For size 16,
// offset 12 with 4 bytes passes because 16 <= 16, and 5 bytes fail.
bool MemRangeAllowed(const MemBlock* block, int64_t offset, int64_t n) {
  if (block->size == 0) return true;
  return offset >= 0 && n >= 0 && offset + n <= block->size;
}

int32_t GetMemBlock(ObjectID id, MemBlock** out) {
  *out = nullptr;
  for (ObjectHeader* h = block_list; h; h = h->next) {
    // The header is the first member of MemBlock, so a pointer to it can be cast to the whole
    // record. Moving that member would break the cast.
    if (h->HasIdentifier(id)) {
      *out = reinterpret_cast<MemBlock*>(h);
      return 0;
    }
  }
  // An automatic identifier has no number to put in the message, so it gets its own error.
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDMEMBLK;
}

// Registers the address of the list head, not its current value, because the head changes as
// blocks come and go.
int32_t OpenMemBlockLib(VMState* L) {
  RegisterCommands(L, nullptr, kMemBlockCommands, 0);
  RegisterCommandGroup(kMemBlockCommands, "memblock");
  return RegisterObjectList(&block_list);
}

// FreeBlock moves block_list on to the next record each time, which is what ends the loop.
void FreeAllMemBlocks(VMState* L) {
  while (block_list) FreeBlock(L, reinterpret_cast<MemBlock*>(block_list));
}

}  // namespace ov
