/*
 * Stores script tables and functions in files and reads them back through the file primitives. The
 * table commands write a four-byte magic and then a body of tagged key/value entries, which
 * WriteBody and ReadBody walk recursively, with a matching depth limit on both sides. A function
 * body is a length followed by the dumped chunk, and its magic tells the reader whether it is raw
 * or Base64. Failures travel upward as ERR_ codes, while the VM stack carries the values. The
 * table readers and writers restore its height on failure.
 */
#include "stdlib/serialize.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/errors.h"
#include "stdlib/checksums.h"
#include "stdlib/dos_internal.h"
#include "vm/chunk.h"

namespace ov {

namespace {

// A body is a run of key tag, key, value tag, value, closed by TAG_END. The end tag counts only
// where a key tag is expected; in the place of a value it is ERR_READTABLE.
enum EntryTag : uint8_t { TAG_END = 0, TAG_NUMBER = 2, TAG_STRING = 3, TAG_TABLE = 4, TAG_FUNCTION = 5 };

// Longest string key a reader accepts.
constexpr uint32_t kMaxKeyLength = 256;
// Strings and chunks are read in pieces of this size, so that a damaged
// length ends with a read error instead of one huge allocation.
constexpr size_t kReadPiece = 65536;

// A size of zero succeeds without reaching the file primitive, which is the path an empty string's
// bytes take.
int32_t WriteRaw(FileObject* file, const void* data, size_t size) {
  return size == 0 ? 0 : WriteFileBytes(file, file->handle, data, 1, size, 0);
}

int32_t WriteByte(FileObject* file, uint8_t byte) { return WriteRaw(file, &byte, 1); }

// The highest byte goes first whatever the host's byte order: 258 is written as 0, 0, 1, 2.
int32_t WriteBE32(FileObject* file, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return WriteRaw(file, bytes, 4);
}

// The bit pattern is copied out, not converted, so the value comes back bit for bit. For 1.0 the
// first two bytes are 3F and F0 and the other six are zero.
int32_t WriteDouble(FileObject* file, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  return WriteRaw(file, bytes, 8);
}

// The length is tested before the tag goes out, so a string too long for the 32-bit field leaves
// no partial entry behind.
int32_t WriteTaggedString(FileObject* file, VMState* L, int index) {
  const size_t length = VMStrLen(L, index);
  if (length > UINT32_MAX) return ERR_WRONGUSAGE;
  if (int32_t error = WriteByte(file, TAG_STRING)) return error;
  if (int32_t error = WriteBE32(file, static_cast<uint32_t>(length))) return error;
  return WriteRaw(file, VMToString(L, index), length);
}

int32_t WriteTaggedNumber(FileObject* file, double value) {
  if (int32_t error = WriteByte(file, TAG_NUMBER)) return error;
  return WriteDouble(file, value);
}

int32_t ReadRaw(FileObject* file, void* out, size_t size) {
  return size == 0 ? 0 : ReadFileBytes(file, file->handle, out, 1, size, 0);
}

int32_t ReadBE32(FileObject* file, uint32_t* out) {
  uint8_t b[4];
  if (int32_t error = ReadRaw(file, b, 4)) return error;
  *out = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return 0;
}

// Shifts the eight bytes in from the top, the reverse of WriteDouble, and copies the bits into the
// double.
int32_t ReadDouble(FileObject* file, double* out) {
  uint8_t b[8];
  if (int32_t error = ReadRaw(file, b, 8)) return error;
  uint64_t bits = 0;
  for (uint8_t byte : b) bits = (bits << 8) | byte;
  std::memcpy(out, &bits, 8);
  return 0;
}

// Grows the buffer only as far as the next piece to be read: a length of 150000 takes reads of
// 65536, 65536 and 18928 bytes. The buffer is cleared first, so a caller can reuse one string for
// many entries. After an error its content is not meaningful.
int32_t ReadBytes(FileObject* file, size_t length, std::string* out) {
  out->clear();
  try {
    while (out->size() < length) {
      const size_t piece = std::min(kReadPiece, length - out->size());
      const size_t at = out->size();
      out->resize(at + piece);
      if (int32_t error = ReadRaw(file, out->data() + at, piece)) return error;
    }
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
  return 0;
}

// Writes the entries of one table and recurses for nested ones. The table index must be absolute,
// because the key and value pushed here would shift a relative one. The outermost table has depth
// 0, so depth 200 is still written and 201 is refused.
int32_t WriteBody(VMState* L, int table, FileObject* file, int text, int depth) {
  if (depth > kMaxTableDepth) return ERR_WRONGUSAGE;
  if (!VMCheckStack(L, 4)) return ERR_MEM;
  // A nil key starts the traversal; from then on the key left on the stack tells VMNext where to
  // go on.
  VMPushNil(L);
  while (VMNext(L, table)) {
    const int key = VMGetTop(L) - 1;
    const int value = key + 1;
    const int value_type = VMGetType(L, value);
    int32_t error = 0;
    // Entries with these values are dropped without an error. The test comes before the key is
    // looked at, so a key of an unsupported type does no harm when its value is skipped anyway.
    if (value_type != VT_BOOLEAN && value_type != VT_THREAD && value_type != VT_NIL) {
      switch (VMGetType(L, key)) {
        case VT_NUMBER: error = WriteTaggedNumber(file, VMToNumber(L, key)); break;
        case VT_STRING: error = WriteTaggedString(file, L, key); break;
        default: error = ERR_WRONGUSAGE; break;
      }
      if (error == 0) {
        switch (value_type) {
          case VT_NUMBER: error = WriteTaggedNumber(file, VMToNumber(L, value)); break;
          case VT_STRING: error = WriteTaggedString(file, L, value); break;
          case VT_TABLE:
            error = WriteByte(file, TAG_TABLE);
            if (error == 0) error = WriteBody(L, value, file, text, depth + 1);
            break;
          case VT_FUNCTION:
            error = WriteByte(file, TAG_FUNCTION);
            if (error == 0) error = WriteFunctionData(L, file, value, text);
            break;
          // A pointer would mean nothing in a file, so the entry keeps its key and gets the number
          // 0 as its value.
          default:  // light and full userdata
            error = WriteTaggedNumber(file, 0.0);
            break;
        }
      }
    }
    if (error != 0) {
      // Drops both key and value, which leaves the stack at the height the caller had.
      VMSetTop(L, key - 1);
      return error;
    }
    // Only the value goes; the key must stay for the next VMNext.
    VMPop(L, 1);
  }
  return WriteByte(file, TAG_END);
}

// Builds the table at base + 1 and leaves it on top at the end tag. On an error the stack is cut
// back to base, which also drops the unfinished table and a key still waiting for its value.
int32_t ReadBody(VMState* L, FileObject* file, int depth) {
  if (depth > kMaxTableDepth) return ERR_READTABLE;
  if (!VMCheckStack(L, 4)) return ERR_MEM;
  const int base = VMGetTop(L);
  VMNewTable(L);
  const int table = base + 1;
  std::string bytes;
  for (;;) {
    uint8_t tag = 0;
    int32_t error = ReadRaw(file, &tag, 1);
    if (error == 0) {
      if (tag == TAG_END) return 0;
      if (tag == TAG_NUMBER) {
        double key = 0;
        error = ReadDouble(file, &key);
        if (error == 0 && key != key) error = ERR_READTABLE;  // no table holds a NaN key
        if (error == 0) VMPushNumber(L, key);
      } else if (tag == TAG_STRING) {
        uint32_t length = 0;
        error = ReadBE32(file, &length);
        // The limit is checked before the key's bytes are read.
        if (error == 0 && length > kMaxKeyLength) error = ERR_WRONGUSAGE;
        if (error == 0) error = ReadBytes(file, length, &bytes);
        if (error == 0) VMPushLString(L, bytes.data(), bytes.size());
      } else {
        error = ERR_READTABLE;
      }
    }
    if (error == 0) error = ReadRaw(file, &tag, 1);
    if (error == 0) {
      switch (tag) {
        case TAG_NUMBER: {
          double value = 0;
          error = ReadDouble(file, &value);
          if (error == 0) VMPushNumber(L, value);
          break;
        }
        case TAG_STRING: {
          uint32_t length = 0;
          error = ReadBE32(file, &length);
          if (error == 0) error = ReadBytes(file, length, &bytes);
          if (error == 0) VMPushLString(L, bytes.data(), bytes.size());
          break;
        }
        // The recursion leaves the finished child on top, just where the set below expects the
        // value.
        case TAG_TABLE: error = ReadBody(L, file, depth + 1); break;
        case TAG_FUNCTION: error = ReadFunctionData(L, file, 0); break;
        default: error = ERR_READTABLE; break;
      }
    }
    if (error != 0) {
      VMSetTop(L, base);
      return error;
    }
    // Takes the key and value off the stack, so each round starts with the table on top. If a key
    // occurs twice in the file, the later value stays.
    VMRawSet(L, table);
  }
}

// Where the pieces of one function dump go.
struct ChunkSink {
  FileObject* file;    // binary form: straight into the file
  std::string* text;   // text form: collected, then encoded
  // Chunk bytes accepted so far; in the binary form this becomes the stored length.
  uint64_t count;
  // Kept here as well as returned, so the caller can report the cause itself rather than the
  // dumper's answer.
  int32_t error;
};

// Receives the dump piece by piece. Running out of memory is turned into a code here, so no
// exception passes through the VM's dump code.
int32_t ChunkWriteSink(VMState*, const void* bytes, size_t size, void* data) {
  auto* sink = static_cast<ChunkSink*>(data);
  if (sink->text != nullptr) {
    try {
      sink->text->append(static_cast<const char*>(bytes), size);
    } catch (const std::bad_alloc&) {
      sink->error = ERR_MEM;
      return ERR_MEM;
    }
  } else if (int32_t error = WriteRaw(sink->file, bytes, size)) {
    sink->error = error;
    return error;
  }
  sink->count += size;
  return 0;
}

}  // namespace

int32_t WriteTableData(VMState* L, int table, FileObject* file, int text) {
  return WriteBody(L, table, file, text, 0);
}

int32_t ReadTableData(VMState* L, FileObject* file) { return ReadBody(L, file, 0); }

// The length stands before the chunk but is known only after the dump. So zeros are written first,
// the chunk follows, and the position then goes back to fill the length in. The file must
// therefore allow seeking.
int32_t WriteFunctionData(VMState* L, FileObject* file, int index, int text) {
  std::string collected;
  ChunkSink sink{file, text ? &collected : nullptr, 0, 0};
  const int64_t start = FileSeek64(file->handle, 0, SEEK_CURRENT);
  if (start < 0) return ERR_SEEKFILE;
  static constexpr uint8_t kPlaceholder[8] = {};
  // The reserved space must match what is filled in later: eight hexadecimal digits for text, four
  // bytes for binary.
  if (int32_t error = WriteRaw(file, kPlaceholder, text ? 8 : 4)) return error;
  int32_t error = VMDumpFunction(L, index, ChunkWriteSink, &sink);
  if (sink.error != 0) error = sink.error;
  if (error != 0) return error;
  uint64_t length = sink.count;
  if (text) {
    // In the text form the stored length counts the Base64 characters, since the reader fetches
    // that many before it decodes.
    length = 0;
    error = Base64EncodeToFile(file, {reinterpret_cast<const uint8_t*>(collected.data()), collected.size()}, &length);
    if (error != 0) return error;
  }
  if (length > UINT32_MAX) return ERR_WRITE;
  // The seek back also answers where the body ended, which is needed for the return at the bottom.
  const int64_t end = FileSeek64(file->handle, start, SEEK_BEGINNING);
  if (end == -1) return ERR_SEEKFILE;
  if (text) {
    char digits[9];
    // Padded with zeros to eight digits, so 300 becomes "0000012c". The ninth byte of the buffer
    // holds the terminator, which is not written.
    std::snprintf(digits, sizeof digits, "%.8lx", static_cast<unsigned long>(length));
    error = WriteRaw(file, digits, 8);
  } else {
    error = WriteBE32(file, static_cast<uint32_t>(length));
  }
  if (error != 0) return error;
  // Without this return to the end, the next entry of an enclosing table would overwrite the
  // chunk.
  return FileSeek64(file->handle, end, SEEK_BEGINNING) == -1 ? ERR_SEEKFILE : 0;
}

int32_t ReadFunctionData(VMState* L, FileObject* file, int text) {
  uint32_t length = 0;
  if (text) {
    char digits[8];
    if (int32_t error = ReadRaw(file, digits, 8)) return error;
    for (char c : digits) {
      int value;
      if (c >= '0' && c <= '9') value = c - '0';
      else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
      else return ERR_READFUNC;
      // Each digit moves the value up four bits: "0000012c" ends with 1, 18, 300. Eight digits
      // fill the 32 bits exactly, so nothing is shifted out.
      length = (length << 4) | static_cast<uint32_t>(value);
    }
  } else if (int32_t error = ReadBE32(file, &length)) {
    return error;
  }
  if (length == 0) return ERR_MEM;
  std::string block;
  if (int32_t error = ReadBytes(file, length, &block)) return error;
  if (text) {
    std::string decoded;
    if (int32_t error = Base64DecodeAppend(block, &decoded)) return error;
    block.swap(decoded);
  }
  if (!VMCheckStack(L, 2)) return ERR_MEM;
  // The reader points into block and does not own it, so block has to live until VMLoad returns.
  ChunkReader reader{block.data(), block.size(), 0};
  return VMLoad(L, ChunkMemoryReader, &reader, "=ReadFunction");
}

// ---------------------------------------------------------------------------
// Commands

namespace {

int32_t ReadMagic(FileObject* file, char magic[4]) { return ReadRaw(file, magic, 4); }

}  // namespace

int32_t DosWriteTable(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  CheckArgTable(L, 2);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_WRITE, &file)) return error;
  const int text = OptIntArg(L, 3, 0);
  // The optional argument has to be read before this cut removes it. Afterwards the table is on
  // top at index 2.
  VMSetTop(L, 2);
  if (int32_t error = WriteRaw(file, kTableMagic, 4)) return error;
  return WriteTableData(L, 2, file, text);
}

// Like the other commands, answers the number of results on the stack or an ERR_ code.
int32_t DosReadTable(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_READ, &file)) return error;
  char magic[4];
  if (int32_t error = ReadMagic(file, magic)) return error;
  if (std::memcmp(magic, kTableMagic, 4) != 0) return ERR_READTABLE;
  if (int32_t error = ReadTableData(L, file)) return error;
  return 1;
}

int32_t DosWriteFunction(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  CheckArgFunction(L, 2);
  const int text = OptIntArg(L, 3, 0) != 0;
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_WRITE, &file)) return error;
  // The magic records the chosen form, from which DosReadFunction later picks the way to read the
  // body.
  if (int32_t error = WriteRaw(file, text ? kTextFunctionMagic : kBinaryFunctionMagic, 4)) return error;
  return WriteFunctionData(L, file, 2, text);
}

int32_t DosReadFunction(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_READ, &file)) return error;
  char magic[4];
  if (int32_t error = ReadMagic(file, magic)) return error;
  int text;
  if (std::memcmp(magic, kBinaryFunctionMagic, 4) == 0) text = 0;
  else if (std::memcmp(magic, kTextFunctionMagic, 4) == 0) text = 1;
  else return ERR_READFUNC;
  if (int32_t error = ReadFunctionData(L, file, text)) return error;
  return 1;
}

}  // namespace ov
