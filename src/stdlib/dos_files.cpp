// File objects of the dos group: opening and closing, the binary primitives
// in either byte order, lines, seeking, whole-file strings and checksums.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/messages.h"
#include "core/object_data.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "stdlib/checksums.h"
#include "stdlib/dos_internal.h"

namespace ov {

namespace {

// Implements file objects and the commands that work on them, plus line iterators, strings served
// as files and whole-file checksums. Commands that read or write an open file resolve it with
// FileArg, which also checks the access mode, and move blocks and numbers through ReadFileBytes
// and WriteFileBytes, where the I/O mode picks the call and the byte order is settled. Iterators
// live outside this list, in userdata tracked by g_live_lines, and served strings are tracked by
// g_virtual_strings. Undefining such a string involves all three lists, because handles that still
// read its bytes must take over a reference to it.
ObjectHeader* g_files = nullptr;  // file objects in opening order

FileObject* AsFile(ObjectHeader* header) { return reinterpret_cast<FileObject*>(header); }
FileObject* NextFile(FileObject* file) { return AsFile(file->header.next); }
// Shared by all file objects rather than kept per file; FreeAllFileObjects puts it back to
// buffered.
int32_t g_io_mode = IO_BUFFERED;

constexpr size_t kWholeFileBlock = 65536;

int64_t ReadPrimitive(FileHandle* handle, void* buffer, int64_t count) {
  return g_io_mode == IO_UNBUFFERED ? FileReadUnbuffered(handle, buffer, count) : FileRead(handle, buffer, count);
}

int64_t WritePrimitive(FileHandle* handle, const void* buffer, int64_t count) {
  return g_io_mode == IO_UNBUFFERED ? FileWriteUnbuffered(handle, buffer, count)
                                    : FileWrite(handle, buffer, count);
}

// One byte through the primitive IOMode selects; -1 when none can be read.
int ReadOneByte(FileHandle* handle) {
  if (g_io_mode == IO_BUFFERED) return FileReadByte(handle);
  unsigned char byte = 0;
  // Anything but exactly one byte counts as none, so an error and the end both give -1;
  // DosReadLine tells them apart with FileEOF.
  return FileReadUnbuffered(handle, &byte, 1) == 1 ? byte : -1;
}

void Unlink(FileObject* file) {
  for (ObjectHeader** link = &g_files; *link != nullptr; link = &(*link)->next) {
    if (*link == &file->header) {
      *link = file->header.next;
      return;
    }
  }
}

// A negative reference means none, and it is set back to -1, so a second call does nothing. With a
// null L the VM is not asked.
void ReleaseKeptString(VMState* L, int32_t* ref) {
  if (*ref >= 0 && L != nullptr) VMUnref(L, PSEUDO_REGISTRY, *ref);
  *ref = -1;
}

// Expects the file to be off the list already. The handle is closed before the string reference
// goes, because the handle may be reading that string's bytes.
void DestroyFileObject(VMState* L, FileObject* file) {
  if (file->handle != nullptr) FileClose(file->handle);
  file->handle = nullptr;
  ReleaseKeptString(L, &file->kept_string_ref);
  if (L != nullptr) FreeObjectData(L, &file->header);
  OSFree(file);
}

// The block in memory a handle reads, or null.
const void* MemoryBehind(FileHandle* handle) {
  // Only a handle without an adapter is taken to wrap an OSFileHandle; for another the cast below
  // would read a foreign structure.
  if (handle == nullptr || handle->adapter != nullptr || handle->handle == nullptr) return nullptr;
  return static_cast<OSFileHandle*>(handle->handle)->memory;
}

// ---------------------------------------------------------------------------
// Line iterators. The userdata holds the state; collecting it closes the file.

struct LinesState {
  FileHandle* handle;
  // Registry reference that keeps an undefined virtual string alive while the handle reads it, or
  // -1.
  int32_t kept_string_ref;
};

constexpr char kLinesTypeName[] = "dos.filelines";
std::vector<LinesState*> g_live_lines;  // iterators whose file is open

// Can run more than once for one state: after the first run the handle is null, the reference -1
// and the list entry gone. So an iterator that reached its end, or was ended by
// FreeAllFileObjects, can still be collected.
void EndLines(VMState* L, LinesState* state) {
  if (state->handle != nullptr) FileClose(state->handle);
  state->handle = nullptr;
  ReleaseKeptString(L, &state->kept_string_ref);
  std::erase(g_live_lines, state);
}

int32_t CollectLines(VMState* L) {
  if (auto* state = static_cast<LinesState*>(VMToUserdata(L, 1))) EndLines(L, state);
  return 0;
}

// One text line: up to byte 10 (not stored) or the end, byte 13 dropped, at
// most 1024 bytes read per call; false at the end before any byte.
bool ReadTextLine(FileHandle* handle, std::string* line) {
  line->clear();
  int read = 0;
  // The count takes in dropped bytes too. A line of 1500 bytes comes back as two, first 1024 and
  // then 476.
  while (read < 1024) {
    int byte = FileReadByte(handle);
    // An unfinished last line still counts as a line; only a call that gets no byte reports the
    // end.
    if (byte < 0) return read > 0;
    ++read;
    if (byte == 10) return true;
    if (byte != 13) line->push_back(static_cast<char>(byte));
  }
  return true;
}

int32_t FileLinesIterator(VMState* L) {
  auto* state = static_cast<LinesState*>(VMToUserdata(L, VMUpvalueIndex(1)));
  if (state == nullptr || state->handle == nullptr) return 0;
  std::string line;
  if (ReadTextLine(state->handle, &line)) {
    // The value ends at its first zero byte: a line of 5 bytes whose third is zero gives 2
    // characters.
    const size_t zero = line.find('\0');
    VMPushLString(L, line.data(), zero == std::string::npos ? line.size() : zero);
    return 1;
  }
  // The second upvalue says whether to close at the end; DosFileLines sets it to 1.
  if (VMToNumber(L, VMUpvalueIndex(2)) != 0) {
    VMSetTop(L, 0);
    EndLines(L, state);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Virtual string files defined by this group: only these are released by
// UndefineVirtualStringFile, so a made-up name cannot drop a foreign reference.

struct VirtualString {
  const void* bytes;
  uint64_t size;
  int32_t reference;
};
std::vector<VirtualString> g_virtual_strings;

// Pushes a new registry reference to the string behind `reference`.
int32_t RefAgain(VMState* L, int32_t reference) {
  // VMRef takes the pushed value off again, so the stack is left as it was, and the new reference
  // can be released independently of the old one.
  VMRawGetI(L, PSEUDO_REGISTRY, reference);
  return VMRef(L, PSEUDO_REGISTRY);
}

}  // namespace

int32_t GetIOMode() { return g_io_mode; }
void SetIOMode(int32_t mode) { g_io_mode = mode; }
FileObject* FirstFileObject() { return AsFile(g_files); }
ObjectHeader** FileListHead() { return &g_files; }

int32_t GetFileByID(ObjectID id, FileObject** out) {
  *out = nullptr;
  for (FileObject* file = AsFile(g_files); file != nullptr; file = NextFile(file)) {
    if (file->header.HasIdentifier(id)) {
      *out = file;
      return 0;
    }
  }
  if (id.IsAutomatic()) return ERR_FINDARRAY;
  SetErrorNumber(id.number);
  return ERR_FINDFILE;
}

int32_t CloseFileObject(VMState* L, ObjectID id) {
  FileObject* file = nullptr;
  if (int32_t error = GetFileByID(id, &file)) return error;
  Unlink(file);
  DestroyFileObject(L, file);
  return 0;
}

// Closes the readers before what they read: file objects, then iterators, and only then the memory
// files behind virtual strings. The first two loops end because each pass removes an entry,
// EndLines taking out its own.
void FreeAllFileObjects(VMState* L) {
  while (FileObject* file = AsFile(g_files)) {
    g_files = file->header.next;
    DestroyFileObject(L, file);
  }
  while (!g_live_lines.empty()) EndLines(L, g_live_lines.back());
  for (const VirtualString& v : g_virtual_strings) OSUnregisterMemoryFile(v.bytes);
  g_virtual_strings.clear();
  g_io_mode = IO_BUFFERED;
}

// Callers pass numbers as big-endian bytes, so only little_endian needs a reversal, done in
// scratch because data is const. The hex bytes 12 34 then go out as 34 12. A raw block, or a size
// other than 2, 4 or 8, is written as it stands, and a short write is ERR_WRITE.
int32_t WriteFileBytes(FileObject* file, FileHandle* handle, const void* data, int raw, size_t size,
                       int little_endian) {
  (void)file;
  unsigned char scratch[8];
  const void* from = data;
  if (!raw && little_endian && (size == 2 || size == 4 || size == 8)) {
    std::memcpy(scratch, data, size);
    std::reverse(scratch, scratch + size);
    from = scratch;
  }
  const auto count = static_cast<int64_t>(size);
  return WritePrimitive(handle, from, count) == count ? 0 : ERR_WRITE;
}

int32_t ReadFileBytes(FileObject* file, FileHandle* handle, void* destination, int raw, size_t size,
                      int little_endian) {
  (void)file;
  const auto count = static_cast<int64_t>(size);
  // More than 8 bytes would not fit scratch, so such a read goes straight to the destination, as
  // raw ones do. A small number passes through scratch, and the destination stays untouched when
  // the read falls short.
  if (raw || size > 8) return ReadPrimitive(handle, destination, count) == count ? 0 : ERR_READ;
  unsigned char scratch[8];
  if (ReadPrimitive(handle, scratch, count) != count) return ERR_READ;
  if (little_endian && (size == 2 || size == 4 || size == 8)) std::reverse(scratch, scratch + size);
  std::memcpy(destination, scratch, size);
  return 0;
}

int32_t Base64EncodeToFile(FileObject* file, std::span<const uint8_t> bytes, uint64_t* count) {
  // The text is built in memory and written in pieces; the line layout is
  // the one a writer of one character at a time would make.
  std::string text;
  // Four characters for each three bytes, a newline for each 54 bytes (72 characters), and room
  // for the rest. 100 bytes reserve 132 + 1 + 8 = 141, and their 136 characters with 1 newline
  // fit.
  text.reserve(bytes.size() / 3 * 4 + bytes.size() / 54 + 8);
  size_t on_line = 0;
  Base64EncodeEach(bytes, [&](char c) {
    // The newline comes before character 73, not after character 72, so the text does not end with
    // one: 54 bytes give 72 characters and no newline, 57 bytes give 76 and one newline.
    if (on_line == 72) {
      text.push_back('\n');
      on_line = 0;
    }
    text.push_back(c);
    ++on_line;
  });
  if (int32_t error = WriteFileBytes(file, file->handle, text.data(), 1, text.size(), 0)) return error;
  *count += text.size();
  return 0;
}

int32_t FileArg(VMState* L, int n, int32_t need, FileObject** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  if (int32_t error = GetFileByID(id, out)) return error;
  // A file opened for update has neither of the refused modes, so it passes for reading and for
  // writing.
  if (need == FILE_ACCESS_READ && (*out)->access == FILE_ACCESS_WRITE) return ERR_WRITEONLY;
  if (need == FILE_ACCESS_WRITE && (*out)->access == FILE_ACCESS_READ) return ERR_READONLY;
  return 0;
}

// ---------------------------------------------------------------------------
// Commands

int32_t DosOpenFile(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  const int32_t mode = OptIntArg(L, 3, MODE_READ);
  std::string name;
  int32_t access;
  switch (mode) {
    case MODE_READ:
      name = GetFileNameArg(L, 2, false, nullptr);
      access = FILE_ACCESS_READ;
      break;
    case MODE_WRITE:
    case MODE_READWRITE:
      name = CheckArgString(L, 2, nullptr);
      access = mode == MODE_WRITE ? FILE_ACCESS_WRITE : FILE_ACCESS_UPDATE;
      break;
    default:
      return ERR_WRONGUSAGE;
  }
  if (name.empty() || CheckArgString(L, 2, nullptr)[0] == '\0') return ERR_WRONGUSAGE;
  char adapter[256] = "";
  bool have_adapter = false;
  if (VMGetTop(L) >= 4) {
    CheckArgTable(L, 4);
    int found = 0;
    GetTableStringField(L, 4, "adapter", adapter, sizeof adapter, &found);
    have_adapter = found != 0;
  }
  // Comes after the argument checks, so a wrong mode leaves the old file open, and before
  // FileOpen, so the same path can be opened anew under its number. The result is dropped, since
  // finding no file with this number is no error.
  if (!id.automatic) CloseFileObject(L, ObjectID{id.number, nullptr});

  PrintWarning(GetMessageText(MSG_OPENING_FILE), name.c_str(), true);
  // A file for reading and writing is measured like one for reading, so its
  // end can be told.
  int open_mode = FILEMODE_ADAPTERS | (access == FILE_ACCESS_WRITE ? FILEMODE_WRITE : FILEMODE_READ);
  if (access == FILE_ACCESS_UPDATE) open_mode |= FILEMODE_READWRITE;
  FileHandle* handle = FileOpen(name.c_str(), open_mode, have_adapter ? adapter : nullptr);
  if (handle == nullptr) {
    PrintFailed();
    SetErrorString(name.c_str());
    return access == FILE_ACCESS_READ ? ERR_READFILE : ERR_WRITEFILE;
  }
  auto* file = static_cast<FileObject*>(OSAlloc(sizeof(FileObject), 1));
  if (file == nullptr) {
    FileClose(handle);
    PrintFailed();
    return ERR_MEM;
  }
  file->open_mode = mode;
  file->access = access;
  file->handle = handle;
  // Has to be set, as 0 would count as a held reference and be released on closing.
  file->kept_string_ref = -1;
  PrintDone();
  return AppendDosObject(L, &g_files, &file->header, OBJ_FILE, id);
}

int32_t DosCloseFile(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return CloseFileObject(L, id);
}

int32_t DosFlushFile(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, 0, &file)) return error;
  FileFlush(file->handle);
  return 0;
}

int32_t DosEof(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, 0, &file)) return error;
  VMPushNumber(L, FileEOF(file->handle));
  return 1;
}

int32_t DosFilePos(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, 0, &file)) return error;
  VMPushNumber(L, static_cast<double>(FileSeek64(file->handle, 0, SEEK_CURRENT)));
  return 1;
}

int32_t DosFileLength(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, 0, &file)) return error;
  VMPushNumber(L, static_cast<double>(FileSize64(file->handle)));
  return 1;
}

int32_t DosSeek(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, 0, &file)) return error;
  const double position = CheckArgNumber(L, 2);
  int32_t mode = OptIntArg(L, 3, SEEK_BEGINNING);
  if (mode != SEEK_BEGINNING && mode != SEEK_CURRENT && mode != SEEK_END) return ERR_WRONGUSAGE;
  int64_t offset = 0;
  if (std::isnan(position)) return ERR_WRONGUSAGE;
  // Casting a double beyond the int64 range is undefined, so such values are clamped; 9.2e18 lies
  // just below 2^63, about 9.22e18. NaN would fail both comparisons and reach the cast, hence the
  // test before.
  if (position >= 9.2e18) offset = INT64_MAX;
  else if (position <= -9.2e18) offset = INT64_MIN;
  else offset = static_cast<int64_t>(position);
  // Position -1 from the beginning stands for the end of the file. With the other two modes -1
  // remains a move back by one byte.
  if (offset == -1 && mode == SEEK_BEGINNING) {
    offset = 0;
    mode = SEEK_END;
  }
  return FileSeek64(file->handle, offset, mode) == -1 ? ERR_SEEKFILE : 0;
}

namespace {

// Reads `size` bytes for a number command: kind check, then the read.
int32_t ReadValue(VMState* L, void* out, size_t size, int little_endian, FileObject** file) {
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_READ, file)) return error;
  return ReadFileBytes(*file, (*file)->handle, out, 0, size, little_endian);
}

int32_t WriteValue(VMState* L, const void* data, size_t size, int little_endian) {
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_WRITE, &file)) return error;
  return WriteFileBytes(file, file->handle, data, 0, size, little_endian);
}

// Integers travel as their big-endian bytes.
template <typename T>
void ToBigEndian(T value, unsigned char* out) {
  // The highest byte goes first on any host: 0x1234 is shifted by 8 for 0x12, then by 0 for 0x34.
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<unsigned char>(value >> (8 * (sizeof(T) - 1 - i)));
}
template <typename T>
T FromBigEndian(const unsigned char* in) {
  T value = 0;
  // The hex bytes 12 34 give 0x12 first, then 0x12 << 8 | 0x34 = 0x1234, whatever the host's byte
  // order.
  for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | in[i]);
  return value;
}

}  // namespace

int32_t DosReadChr(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  unsigned char byte = 0;
  if (int32_t error = ReadValue(L, &byte, 1, 0, &file)) return error;
  VMPushNumber(L, byte);
  return 1;
}

int32_t DosReadShort(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  FileObject* file = nullptr;
  unsigned char bytes[2];
  if (int32_t error = ReadValue(L, bytes, 2, OptIntArg(L, 2, 0), &file)) return error;
  // Stays unsigned, unlike DosReadInt: FF FE reads as 65534.
  VMPushNumber(L, FromBigEndian<uint16_t>(bytes));
  return 1;
}

int32_t DosReadInt(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  FileObject* file = nullptr;
  unsigned char bytes[4];
  if (int32_t error = ReadValue(L, bytes, 4, OptIntArg(L, 2, 0), &file)) return error;
  // Goes through int32_t for the sign: FF FF FF FE is 4294967294 unsigned and becomes -2.
  VMPushNumber(L, static_cast<int32_t>(FromBigEndian<uint32_t>(bytes)));
  return 1;
}

int32_t DosReadFloat(VMState* L) {
  CheckArgs(L, 1, 3, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_READ, &file)) return error;
  const int32_t size = OptIntArg(L, 2, 8);
  if (size != 4 && size != 8) return ERR_WRONGUSAGE;
  unsigned char bytes[8];
  if (int32_t error = ReadFileBytes(file, file->handle, bytes, 0, static_cast<size_t>(size), OptIntArg(L, 3, 0))) {
    return error;
  }
  if (size == 4) {
    float value;
    const uint32_t bits = FromBigEndian<uint32_t>(bytes);
    // The bit pattern is copied, not converted to a number; memcpy does this without breaking the
    // aliasing rules a pointer cast would.
    std::memcpy(&value, &bits, 4);
    VMPushNumber(L, value);
  } else {
    double value;
    const uint64_t bits = FromBigEndian<uint64_t>(bytes);
    std::memcpy(&value, &bits, 8);
    VMPushNumber(L, value);
  }
  return 1;
}

int32_t DosReadString(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_READ, &file)) return error;
  const int32_t length = IntArg(L, 2);
  if (length <= 0) return ERR_MEM;
  auto* block = static_cast<char*>(OSAlloc(static_cast<size_t>(length), 0));
  if (block == nullptr) return ERR_MEM;
  // All or nothing: a file with fewer bytes left yields ERR_READ and no partial string. The block
  // is freed either way.
  const int32_t error = ReadFileBytes(file, file->handle, block, 1, static_cast<size_t>(length), 0);
  if (error == 0) VMPushLString(L, block, static_cast<size_t>(length));
  OSFree(block);
  return error != 0 ? error : 1;
}

int32_t DosReadLine(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_READ, &file)) return error;
  std::string line;
  int64_t consumed = 0;
  try {
    for (;;) {
      const int byte = ReadOneByte(file->handle);
      // Counts dropped bytes too, so that the seek in the handler lands on the start of the line:
      // "ab" followed by bytes 13 and 10 counts 4 and stores 2.
      if (byte != -1) ++consumed;
      if (byte == 10) break;
      if (byte != 13 && byte != -1) line.push_back(static_cast<char>(byte));
      // The end is tested before the failed read, so a last line without byte 10 is returned as it
      // is, and reading at the end gives an empty line. A -1 short of the end is an error.
      if (FileEOF(file->handle)) break;
      if (byte == -1) return ERR_READ;
    }
  } catch (const std::bad_alloc&) {
    // A line that memory cannot hold is not read: the file is put back where
    // the line begins.
    FileSeek64(file->handle, -consumed, SEEK_CURRENT);
    return ERR_MEM;
  }
  VMPushLString(L, line.data(), line.size());
  return 1;
}

int32_t DosWriteChr(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  // Keeps the low 8 bits: 300 writes 44.
  const auto byte = static_cast<unsigned char>(IntArg(L, 2));
  return WriteValue(L, &byte, 1, 0);
}

int32_t DosWriteShort(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  unsigned char bytes[2];
  // Keeps the low 16 bits, so 70000 is written as 4464 and -1 as 65535.
  ToBigEndian(static_cast<uint16_t>(IntArg(L, 2)), bytes);
  return WriteValue(L, bytes, 2, OptIntArg(L, 3, 0));
}

int32_t DosWriteInt(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  unsigned char bytes[4];
  ToBigEndian(static_cast<uint32_t>(IntArg(L, 2)), bytes);
  return WriteValue(L, bytes, 4, OptIntArg(L, 3, 0));
}

int32_t DosWriteFloat(VMState* L) {
  CheckArgs(L, 2, 4, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_WRITE, &file)) return error;
  const double value = CheckArgNumber(L, 2);
  const int32_t size = OptIntArg(L, 3, 8);
  unsigned char bytes[8];
  if (size == 4) {
    const float single = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &single, 4);
    // For 1.0 the bytes are 3F 80 00 00 before any reversal.
    ToBigEndian(bits, bytes);
  } else if (size == 8) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    ToBigEndian(bits, bytes);
  } else {
    return ERR_WRONGUSAGE;
  }
  return WriteFileBytes(file, file->handle, bytes, 0, static_cast<size_t>(size), OptIntArg(L, 4, 0));
}

int32_t DosWriteString(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  size_t length = 0;
  const char* text = CheckArgString(L, 2, &length);
  // A length of 0, or none, means the whole string. With "hello", 3 writes "hel", and 6 is refused
  // rather than padded.
  const int32_t wanted = OptIntArg(L, 3, 0);
  if (wanted < 0) return ERR_WRONGUSAGE;
  if (static_cast<size_t>(wanted) > length) return ERR_STRTOOSHORT;
  if (wanted > 0) length = static_cast<size_t>(wanted);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_WRITE, &file)) return error;
  // Comes after FileArg, so a bad id is reported even when there is nothing to write.
  if (length == 0) return 0;
  return WriteFileBytes(file, file->handle, text, 1, length, 0);
}

int32_t DosWriteLine(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  FileObject* file = nullptr;
  if (int32_t error = FileArg(L, 1, FILE_ACCESS_WRITE, &file)) return error;
  std::string line = CheckArgString(L, 2, nullptr);  // up to its first zero byte
  line.push_back('\n');
  return WriteFileBytes(file, file->handle, line.data(), 1, line.size(), 0);
}

int32_t DosSetIOMode(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t mode = IntArg(L, 1);
  if (mode != IO_BUFFERED && mode != IO_UNBUFFERED) return ERR_WRONGUSAGE;
  g_io_mode = mode;
  return 0;
}

int32_t DosFileLines(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = GetFileNameArg(L, 1, false, nullptr);
  FileHandle* handle = FileOpen(name, FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  if (handle == nullptr) {
    SetErrorString(name);
    return ERR_READFILE;
  }
  auto* state = static_cast<LinesState*>(VMNewUserdata(L, sizeof(LinesState)));
  state->handle = handle;
  // The state is complete before the metatable with __gc goes on, so CollectLines does not meet
  // unset fields.
  state->kept_string_ref = -1;
  g_live_lines.push_back(state);
  // The first iterator makes the metatable; later ones fetch it, since
  // NewMetatable pushes nothing when it already exists.
  if (NewMetatable(L, kLinesTypeName)) {
    VMPushString(L, "__gc");
    VMPushCFunction(L, CollectLines);
    VMRawSet(L, -3);
  } else {
    PushRegistryField(L, kLinesTypeName);
  }
  VMSetMetatable(L, -2);
  VMPushNumber(L, 1);
  // Takes the userdata and the 1 as its two upvalues. The closure keeps the userdata alive, so the
  // file stays open until its end is reached, the iterator is collected or FreeAllFileObjects
  // runs.
  VMPushCClosure(L, FileLinesIterator, 2);
  return 1;
}

int32_t DosFileToString(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = GetFileNameArg(L, 1, false, nullptr);
  void* data = nullptr;
  int64_t size = 0;
  if (int32_t error = ReadFileToMemory(name, nullptr, nullptr, &data, &size, 1, 0)) {
    SetErrorString(name);
    return error;
  }
  VMPushLString(L, static_cast<const char*>(data), static_cast<size_t>(size));
  VMPushNumber(L, static_cast<double>(size));
  OSFree(data);
  return 2;
}

int32_t DosStringToFile(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  size_t length = 0;
  const char* data = CheckArgString(L, 1, &length);
  const char* name = CheckArgString(L, 2, nullptr);
  FileHandle* handle = FileOpenWhole(name, FILEMODE_ADAPTERS);
  if (handle == nullptr) return FileOpenWholeFailure(name);
  const auto count = static_cast<int64_t>(length);
  if (FileWrite(handle, data, count) != count) {
    FileClose(handle);
    return ERR_WRITE;
  }
  // Storing the last bytes may fail too: that is a failed write.
  const int32_t error = FileCommit(handle);
  return error == ERR_CLOSEFILE ? ERR_WRITE : error;
}

int32_t DosDefineVirtualFile(VMState* L) {
  CheckArgs(L, 4, 4, 0, 0);
  const std::string host = GetFileNameArg(L, 1, false, nullptr);
  const int64_t offset = IntArg(L, 2);
  const int64_t size = IntArg(L, 3);
  const char* name = CheckArgString(L, 4, nullptr);
  if (size <= 0 || offset < 0 || name[0] == '\0' || host.empty()) return ERR_WRONGUSAGE;
  ChunkName chunk;
  if (ParseChunkName(host, &chunk)) {
    // A slice must lie inside the chunk it is cut from: of 100 bytes, offset 40 with size 60 fits,
    // and size 61 is refused.
    if (static_cast<uint64_t>(offset + size) > chunk.size) return ERR_WRONGUSAGE;
    // A slice of memory gets the shifted address and -1 for its reference. It holds no string of
    // its own, so DosUndefineVirtualStringFile finds no record for it.
    if (chunk.in_memory) {
      const std::string result =
          MakeBlockChunkName(name, -1, static_cast<uint64_t>(size), chunk.address + static_cast<uint64_t>(offset));
      VMPushLString(L, result.data(), result.size());
      return 1;
    }
    const std::string result = MakeChunkName(name, offset, static_cast<uint64_t>(size),
                                             static_cast<int64_t>(chunk.offset), chunk.applet_path.c_str());
    VMPushLString(L, result.data(), result.size());
    return 1;
  }
  const std::string result = MakeChunkName(name, offset, static_cast<uint64_t>(size), 0, host.c_str());
  VMPushLString(L, result.data(), result.size());
  return 1;
}

int32_t DosDefineVirtualFileFromString(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  size_t length = 0;
  const char* data = CheckArgString(L, 1, &length);
  const char* name = CheckArgString(L, 2, nullptr);
  if (length == 0) return ERR_WRONGUSAGE;
  std::string stored = name;
  // Everything memory may refuse is had before the string is defined: a
  // refusal defines nothing.
  g_virtual_strings.reserve(g_virtual_strings.size() + 1);
  VMPushValue(L, 1);
  // This reference keeps the string from being collected, so that the address written into the
  // name stays valid while the definition lasts.
  const int32_t reference = VMRef(L, PSEUDO_REGISTRY);
  std::string result;
  try {
    result = MakeBlockChunkName(stored.c_str(), reference, length, reinterpret_cast<uint64_t>(data));
  } catch (const std::bad_alloc&) {
    VMUnref(L, PSEUDO_REGISTRY, reference);
    return ERR_MEM;
  }
  if (!OSRegisterMemoryFile(data, length)) {
    VMUnref(L, PSEUDO_REGISTRY, reference);
    return ERR_MEM;
  }
  // Cannot run out of memory, thanks to the reserve above; a failure here would leave a registered
  // file with no record.
  g_virtual_strings.push_back({data, length, reference});
  VMPushLString(L, result.data(), result.size());
  return 1;
}

int32_t DosUndefineVirtualStringFile(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  ChunkName chunk;
  if (!ParseChunkName(name, &chunk)) return ERR_WRONGUSAGE;
  if (!chunk.in_memory) return 0;
  // Address, size and reference must all match; a name that fits no record returns 0 and releases
  // nothing.
  auto it = std::find_if(g_virtual_strings.begin(), g_virtual_strings.end(), [&](const VirtualString& v) {
    return reinterpret_cast<uint64_t>(v.bytes) == chunk.address && v.size == chunk.size &&
           v.reference == chunk.reference;
  });
  if (it == g_virtual_strings.end()) return 0;
  // Copied, as erase invalidates the iterator and the fields are needed below.
  const VirtualString v = *it;
  g_virtual_strings.erase(it);
  // Equal strings share their bytes: another definition of them stays served.
  const bool still_defined = std::any_of(g_virtual_strings.begin(), g_virtual_strings.end(),
                                         [&](const VirtualString& other) { return other.bytes == v.bytes; });
  if (!still_defined) OSUnregisterMemoryFile(v.bytes);
  // Handles still reading the bytes keep the string alive until they close.
  for (FileObject* file = AsFile(g_files); file != nullptr; file = NextFile(file)) {
    // A holder that already has a reference is skipped; a second would overwrite the first, which
    // could then no longer be released.
    if (MemoryBehind(file->handle) == v.bytes && file->kept_string_ref < 0) {
      file->kept_string_ref = RefAgain(L, v.reference);
    }
  }
  for (LinesState* state : g_live_lines) {
    if (MemoryBehind(state->handle) == v.bytes && state->kept_string_ref < 0) {
      state->kept_string_ref = RefAgain(L, v.reference);
    }
  }
  // Comes last, because RefAgain reads the string through this reference.
  VMUnref(L, PSEUDO_REGISTRY, v.reference);
  return 0;
}

namespace {

// Feeds the whole file, read unbuffered in blocks, to `consume`.
template <typename Consume>
int32_t ReadWholeFileInBlocks(VMState* L, Consume&& consume) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = GetFileNameArg(L, 1, false, nullptr);
  if (name[0] == '\0') return ERR_WRONGUSAGE;
  // Allocated before the file is opened, so running out of memory here leaves no handle open.
  std::vector<uint8_t> block(kWholeFileBlock);
  FileHandle* handle = FileOpen(name, FILEMODE_READ | FILEMODE_ADAPTERS, nullptr);
  if (handle == nullptr) {
    SetErrorString(name);
    return ERR_READFILE;
  }
  int32_t error = 0;
  for (;;) {
    const int64_t got = FileReadUnbuffered(handle, block.data(), static_cast<int64_t>(block.size()));
    // Earlier blocks may have reached consume by then, so callers must drop their result when an
    // error is returned.
    if (got < 0) error = ERR_READ;
    if (got <= 0) break;
    consume(std::span<const uint8_t>(block.data(), static_cast<size_t>(got)));
  }
  FileClose(handle);
  return error;
}

}  // namespace

int32_t DosCRC32(VMState* L) {
  // Starts at 0 and carries over from block to block; an empty file pushes 0.
  uint32_t crc = 0;
  if (int32_t error = ReadWholeFileInBlocks(L, [&](std::span<const uint8_t> b) { crc = CRC32Update(crc, b); })) {
    return error;
  }
  VMPushNumber(L, crc);
  return 1;
}

int32_t DosMD5(VMState* L) {
  MD5Context context;
  MD5Init(&context);
  if (int32_t error = ReadWholeFileInBlocks(
          L, [&](std::span<const uint8_t> b) { MD5Update(&context, b.data(), static_cast<long>(b.size())); })) {
    return error;
  }
  uint8_t digest[16];
  MD5Final(&context, digest);
  const std::string text = MD5DigestText(digest);
  VMPushLString(L, text.data(), text.size());
  return 1;
}

}  // namespace ov
