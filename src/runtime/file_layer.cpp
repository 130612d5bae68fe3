/*
 * Opens, reads, writes and examines files either through a plugin's file adapter or through the OS
 * layer. FileOpen tries the admitted adapters first and then the inbuilt loader, and the handle's
 * adapter pointer records which one won. The later calls branch on that pointer: null means the
 * handle is an OS file, otherwise it belongs to the adapter's plugin. Which adapters exist and
 * which loader names are admitted comes from a replaceable table of plugin services, copied under
 * a lock for each use.
 */
#include "runtime/file_layer.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "os/os_host.h"
#include "os/os_memory.h"
#include "runtime/error_arguments.h"
#include "runtime/current_date.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer_internal.h"

namespace ov {
namespace file_layer_detail {


// Admission of a keyword ("inbuilt", "native", "plugin") by a loader string:
// an element equal to it, ignoring case.
int KeywordAllowed(const char* loaders, const char* keyword) {
  // A null or empty string and "default" put no limit on the loaders, so every keyword passes.
  if (loaders == nullptr || *loaders == '\0' || strcasecmp(loaders, "default") == 0) return 1;
  std::string_view rest(loaders);
  size_t keyword_length = std::strlen(keyword);
  for (;;) {
    size_t bar = rest.find('|');
    std::string_view element = rest.substr(0, bar);
    // The lengths must match first, so "in" does not admit "inbuilt". The comparison is bounded
    // because an element ends at a bar, not at a zero.
    if (element.size() == keyword_length && strncasecmp(element.data(), keyword, keyword_length) == 0) return 1;
    if (bar == std::string_view::npos) return 0;
    rest.remove_prefix(bar + 1);
  }
}

// These four functions stand in until plugin services are installed: there are no adapters, and
// loader names are judged by the string alone.
FileAdapterNode* NoAdapters(uint32_t) { return nullptr; }
void NoDefaultLoaders(const char*, uint32_t) {}
int InbuiltLoaderAllowed(const char* loaders, const char* name, int) { return KeywordAllowed(loaders, name); }
int InbuiltNamedExplicitly(const char* loaders, const char* name) {
  // A string that admits everything names nobody, so the cases KeywordAllowed accepts wholesale
  // answer 0 here.
  if (loaders == nullptr || *loaders == '\0' || strcasecmp(loaders, "default") == 0) return 0;
  return KeywordAllowed(loaders, name);
}

// Guards the table below, which is read and replaced only as a whole.
std::mutex services_lock;
FileLayerPluginServices services = DefaultFileLayerPluginServices();

// Answers a copy, so the lock is not held while plugin code runs, and a caller that keeps the copy
// works with one consistent set throughout.
FileLayerPluginServices Services() {
  std::lock_guard<std::mutex> hold(services_lock);
  return services;
}


DateRecord LoadDate(const int32_t words[6]) {
  return DateRecord{words[0], words[1], words[2], words[3], words[4], words[5]};
}

// Zero-filled, with the start-up date in all three dates.
void PrepareStat(FileAdapterStat* stat) {
  *stat = FileAdapterStat{};
  const DateRecord& date = GetStartupDate();
  DateToWords(date, stat->modification_date);
  DateToWords(date, stat->access_date);
  DateToWords(date, stat->creation_date);
}

// The result is terminated whenever size is not 0; a longer text is cut to size - 1 bytes and a
// null text becomes empty.
void CopyText(char* buffer, size_t size, const char* text) {
  if (size == 0) return;
  size_t length = text == nullptr ? 0 : std::min(std::strlen(text), size - 1);
  if (length > 0) std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

void StatToFileInfo(const FileAdapterStat& stat, FileInfo* info) {
  *info = FileInfo{};
  info->directory = stat.type == kStatTypeDirectory ? 1 : 0;
  // The high half is widened before the shift, or its bits would be lost: high 1 and low 5 give
  // 4294967301.
  info->size = static_cast<int64_t>(static_cast<uint64_t>(stat.size_high) << 32 | stat.size_low);
  info->protection = stat.protection;
  CopyText(info->comment, sizeof info->comment, stat.comment);
  info->full_path = stat.name;
  DateRecord modification = LoadDate(stat.modification_date);
  DateRecord access = LoadDate(stat.access_date);
  OSDateToTime(&modification, &info->modification_time, 0);
  OSDateToTime(&access, &info->access_time, 0);
}

// Foreign plugins need the call gate, and this layer calls the adapter functions as plain
// pointers, so Admitted leaves such plugins out.
bool CallsDirectly(const FileAdapterPlugin* plugin) { return plugin->call_mode != kPluginCallForeign; }

// The skip rules every adapter walk applies.
bool Admitted(const FileLayerPluginServices& with, const FileAdapterPlugin* plugin, const char* loaders) {
  if (plugin->disabled || !CallsDirectly(plugin)) return false;
  if (!with.is_loader_allowed(loaders, plugin->module_name, 1)) return false;
  // A marked adapter is not used just because the string admits everything; its module name has to
  // appear in it.
  if (plugin->default_list_mark && !with.is_loader_named_explicitly(loaders, plugin->module_name)) return false;
  return true;
}

// The write bit wins when both bits are set, and a mode with neither gives 4.
int AdapterOpenMode(int mode) {
  if (mode & FILEMODE_WRITE) return 1;
  if (mode & FILEMODE_READWRITE) return 2;
  return 4;
}

// Offers the name to each admitted adapter in list order and stops at the first that returns a
// handle. False leaves the file without an adapter, so FileOpen can go on to the inbuilt loader.
bool OpenThroughAdapter(FileHandle* file, const char* name, int mode, const char* loaders, const ChunkName* chunk) {
  FileLayerPluginServices with = Services();
  // Runs before the adapter list is fetched, so the walk below sees whatever it has set up.
  with.apply_default_loaders(loaders, kCapsFileAdapter);
  int adapter_mode = AdapterOpenMode(mode);
  for (const FileAdapterNode* node = with.default_list(kCapsFileAdapter); node != nullptr; node = node->next) {
    FileAdapterPlugin* plugin = node->plugin;
    if (!Admitted(with, plugin, loaders) || plugin->FOpen == nullptr) continue;
    if (chunk != nullptr && !(plugin->file_adapter_flags & kAdapterOpensChunks)) continue;
    // The first tag carries the address of the handle's flags word, which the adapter can fill
    // while opening; AdapterSeek later tests it. At most four of the five tags are used, so a
    // zeroed one always follows the last.
    FileTagItem tags[5] = {{FATAG_FLAGS_WORD, reinterpret_cast<uint64_t>(&file->flags)}};
    const char* passed = name;
    // A linked file inside an applet is described by path, offset and size, a block in memory by
    // address and size. Either way the adapter gets the stored name instead of the full chunk
    // name.
    if (chunk != nullptr && !chunk->in_memory) {
      tags[1] = {FATAG_APPLET_PATH, reinterpret_cast<uint64_t>(chunk->applet_path.c_str())};
      tags[2] = {FATAG_OFFSET, chunk->offset};
      tags[3] = {FATAG_SIZE, chunk->size};
      passed = chunk->stored_name.c_str();
    } else if (chunk != nullptr) {
      tags[1] = {FATAG_ADDRESS, chunk->address};
      tags[2] = {FATAG_SIZE, chunk->size};
      passed = chunk->stored_name.c_str();
    }
    // Cleared for every candidate, so flags written by an adapter that then declined do not stick
    // to the next one.
    file->flags = 0;
    if (void* handle = plugin->FOpen(passed, adapter_mode, tags)) {
      file->adapter = node;
      file->handle = handle;
      // Of the caller's own bits only the seek emulation survives, because AdapterSeek asks for it
      // later.
      file->mode = adapter_mode | (mode & FILEMODE_EMULATE_SEEK);
      return true;
    }
  }
  // The inbuilt loader may take this handle next and must not inherit an adapter's flags.
  file->flags = 0;
  return false;
}

OSFileHandle* Inbuilt(FileHandle* file) { return static_cast<OSFileHandle*>(file->handle); }
FileAdapterPlugin* Plugin(FileHandle* file) { return file->adapter->plugin; }

// Forward seeks on an adapter that cannot seek: read and drop the bytes in
// pieces, so no distance needs a buffer of its own size.
bool SkipBytes(FileHandle* file, int64_t distance) {
  if (distance <= 0) return true;
  auto* piece = static_cast<unsigned char*>(OSAlloc(static_cast<size_t>(std::min(distance, kCopyPiece)), 0));
  if (piece == nullptr) return false;
  bool ok = true;
  while (distance > 0 && ok) {
    auto want = static_cast<int32_t>(std::min(distance, kCopyPiece));
    // A short read means the data ended before the target, and the whole skip fails.
    ok = Plugin(file)->FRead(file->handle, piece, want) == want;
    distance -= want;
  }
  OSFree(piece);
  return ok;
}

// Seeks natively where the adapter can, and otherwise imitates the seek by reading forward. The
// imitation answers the position before the move, or -1.
int64_t AdapterSeek(FileHandle* file, int64_t offset, int mode) {
  FileAdapterPlugin* plugin = Plugin(file);
  // Asking for the position and rewinding go to the plugin even when it is marked as unable to
  // seek; the emulation below is built on these two calls.
  bool trivial = offset == 0 && (mode == SEEK_CURRENT || mode == SEEK_BEGINNING);
  if (!(file->flags & kFileCannotSeek) || trivial) return plugin->FSeek(file->handle, offset, mode);
  // Emulation needs the caller's consent from FileOpen and a read function. A seek from the end is
  // refused, as the target would not be known.
  if (!(file->mode & FILEMODE_EMULATE_SEEK) || mode == SEEK_END || plugin->FRead == nullptr) return -1;
  int64_t position = plugin->FSeek(file->handle, 0, SEEK_CURRENT);
  if (position < 0) return -1;
  int64_t target = mode == SEEK_BEGINNING ? offset : position + offset;
  if (target < 0) return -1;
  int64_t skip = target - position;
  // Going back means rewinding and reading up to the target: from 500 to 200 the skip is 200 bytes
  // from the start, while from 500 to 550 it is just 50.
  if (target < position) {
    if (plugin->FSeek(file->handle, 0, SEEK_BEGINNING) < 0) return -1;
    skip = target;
  }
  return SkipBytes(file, skip) ? position : -1;
}

}  // namespace file_layer_detail

using namespace file_layer_detail;

FileLayerPluginServices DefaultFileLayerPluginServices() {
  return {NoAdapters, NoDefaultLoaders, InbuiltLoaderAllowed, InbuiltNamedExplicitly};
}

// Passes 0 as the last argument, where the open path passes 1.
int LoaderStringAdmits(const char* loaders, const char* name) { return Services().is_loader_allowed(loaders, name, 0); }

// An open already under way keeps the copy it took and finishes with the old services.
void SetFileLayerPluginServices(const FileLayerPluginServices& new_services) {
  std::lock_guard<std::mutex> hold(services_lock);
  services = new_services;
}

FileHandle* FileOpen(const char* name, int mode, const char* loaders) {
  if (name == nullptr) return nullptr;
  ChunkName chunk;
  bool is_chunk = false;
  try {
    is_chunk = ParseChunkName(name, &chunk);
  } catch (const std::bad_alloc&) {
    return nullptr;  // a name whose parts memory cannot hold opens nothing
  }
  if (is_chunk) {
    // Linked files are read-only windows, and a block in memory must be one
    // this process registered; a script-made name never reaches other memory.
    if (mode & (FILEMODE_WRITE | FILEMODE_READWRITE)) return nullptr;
    if (chunk.in_memory && !OSIsRegisteredMemoryFile(chunk.address, chunk.size)) return nullptr;
  }
  auto* file = new (std::nothrow) FileHandle{};
  if (file == nullptr) return nullptr;
  // Adapters are tried only when the mode asks for them. A file opened this way returns here and
  // is not passed to KeepWriter.
  if ((mode & FILEMODE_ADAPTERS) && OpenThroughAdapter(file, name, mode, loaders, is_chunk ? &chunk : nullptr)) {
    return file;
  }
  file->mode = mode;
  // The inbuilt loader obeys the loader string too: "plugin" alone does not admit it under the
  // default services, and the handle then stays null.
  if (Services().is_loader_allowed(loaders, "inbuilt", 1)) {
    file->handle = OSOpenFile(name, mode & (OSOPEN_MEASURE | OSOPEN_WRITE | OSOPEN_READWRITE));
  }
  // Covers both a refused loader and a failed open, since either leaves the handle null.
  if (file->handle == nullptr) {
    delete file;
    return nullptr;
  }
  KeepWriter(file);
  return file;
}

int FileClose(FileHandle* file) {
  if (file == nullptr) return 0;
  // Undoes the KeepWriter of FileOpen, which was done for inbuilt files alone, while the handle is
  // still open.
  if (file->adapter == nullptr) ForgetWriter(file);
  // The result is kept aside because the handle is deleted before returning.
  int result = file->adapter != nullptr ? Plugin(file)->FClose(file->handle) : OSClose(Inbuilt(file));
  DiscardWhole(file);
  delete file;
  return result;
}

namespace {

// Adapters count in 32 bits; larger transfers go in pieces until one comes
// back short.
template <typename Transfer>
int64_t InPieces(int64_t count, Transfer transfer) {
  // Five billion bytes go as two pieces of 2147483647 and one of 705032706.
  int64_t total = 0;
  while (total < count) {
    auto want = static_cast<int32_t>(std::min<int64_t>(count - total, INT32_MAX));
    int32_t moved = transfer(total, want);
    // An error ends the transfer like an end of file: the bytes moved so far are the answer, 0 if
    // there were none.
    if (moved <= 0) break;
    total += moved;
    if (moved < want) break;
  }
  return total;
}

}  // namespace

int64_t FileRead(FileHandle* file, void* buffer, int64_t count) {
  // The OS layer takes the 64-bit count directly, so inbuilt files need no pieces.
  if (file->adapter == nullptr) return OSRead(Inbuilt(file), buffer, count);
  auto* bytes = static_cast<unsigned char*>(buffer);
  return InPieces(count, [&](int64_t done, int32_t want) { return Plugin(file)->FRead(file->handle, bytes + done, want); });
}

int64_t FileReadUnbuffered(FileHandle* file, void* buffer, int64_t count) { return FileRead(file, buffer, count); }

int64_t FileWrite(FileHandle* file, const void* buffer, int64_t count) {
  if (file->adapter == nullptr) return OSWrite(Inbuilt(file), buffer, count);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  return InPieces(count, [&](int64_t done, int32_t want) { return Plugin(file)->FWrite(file->handle, bytes + done, want); });
}

int64_t FileWriteUnbuffered(FileHandle* file, const void* buffer, int64_t count) {
  return FileWrite(file, buffer, count);
}

int64_t FileWriteString(FileHandle* file, const char* text) {
  // The terminating zero is not written.
  return FileWrite(file, text, static_cast<int64_t>(std::strlen(text)));
}

int FileReadByte(FileHandle* file) {
  if (file->adapter == nullptr) return OSGetC(Inbuilt(file));
  int byte = Plugin(file)->FGetC(file->handle);
  // Every negative answer becomes -1 and the rest is cut to one byte, so a 0xFF byte reads as 255
  // and stays distinct from the end.
  return byte < 0 ? -1 : byte & 0xFF;
}

int FileWriteByte(FileHandle* file, int byte) {
  if (file->adapter == nullptr) return OSPutC(Inbuilt(file), byte);
  return Plugin(file)->FPutC(file->handle, byte & 0xFF) ? 1 : 0;
}

namespace {

// Bytes are taken as 32-bit words so that an end of file (-1) sets every bit
// it touches.
uint32_t ReadWord(FileHandle* file) { return static_cast<uint32_t>(FileReadByte(file)); }

}  // namespace

int16_t FileReadLE16(FileHandle* file) {
  // Separate statements fix the order of the two reads, which a single expression would leave
  // open. The bytes 0x34 0x12 give 0x1234; if the file ends after 0x34, the result is 0xFF34, or
  // -204.
  uint32_t low = ReadWord(file);
  uint32_t high = ReadWord(file);
  return static_cast<int16_t>(high << 8 | low);
}

uint16_t FileReadBE16U(FileHandle* file) {
  uint32_t high = ReadWord(file);
  uint32_t low = ReadWord(file);
  return static_cast<uint16_t>(high << 8 | low);
}

// The same two bytes read as signed: 0xFF 0xFE is 65534 above and -2 here.
int16_t FileReadBE16(FileHandle* file) { return static_cast<int16_t>(FileReadBE16U(file)); }

int32_t FileReadLE32(FileHandle* file) {
  uint32_t b0 = ReadWord(file);
  uint32_t b1 = ReadWord(file);
  uint32_t b2 = ReadWord(file);
  uint32_t b3 = ReadWord(file);
  // A file already at its end gives -1, which four 0xFF bytes give as well.
  return static_cast<int32_t>(b3 << 24 | b2 << 16 | b1 << 8 | b0);
}

int32_t FileReadBE32(FileHandle* file) {
  uint32_t b0 = ReadWord(file);
  uint32_t b1 = ReadWord(file);
  uint32_t b2 = ReadWord(file);
  uint32_t b3 = ReadWord(file);
  return static_cast<int32_t>(b0 << 24 | b1 << 16 | b2 << 8 | b3);
}

namespace {

int WriteBytes(FileHandle* file, uint32_t value, int count, bool big_endian) {
  int result = 0;
  for (int i = 0; i < count; ++i) {
    // For four bytes the shifts run 24, 16, 8, 0 in big-endian order and 0, 8, 16, 24 in
    // little-endian order.
    int shift = big_endian ? 8 * (count - 1 - i) : 8 * i;
    result = FileWriteByte(file, static_cast<int>((value >> shift) & 0xFF));
  }
  return result;
}

}  // namespace

int FileWriteLE16(FileHandle* file, uint32_t value) { return WriteBytes(file, value, 2, false); }
int FileWriteBE16(FileHandle* file, uint32_t value) { return WriteBytes(file, value, 2, true); }
int FileWriteLE32(FileHandle* file, uint32_t value) { return WriteBytes(file, value, 4, false); }
int FileWriteBE32(FileHandle* file, uint32_t value) { return WriteBytes(file, value, 4, true); }

int FileFlush(FileHandle* file) {
  if (file->adapter == nullptr) return OSFlush(Inbuilt(file));
  return Plugin(file)->FFlush(file->handle);
}

int64_t FileSeek64(FileHandle* file, int64_t offset, int mode) {
  if (file->adapter == nullptr) return OSSeek(Inbuilt(file), offset, mode);
  return AdapterSeek(file, offset, mode);
}

int64_t FileSize64(FileHandle* file) {
  if (file->adapter == nullptr) {
    // OSSeek answers the position before the move. At 10 in a file of 100 bytes this call gives
    // 10, and the seek back to 10 then gives 100, the size, with the position restored.
    int64_t position = OSSeek(Inbuilt(file), 0, SEEK_END);
    if (position < 0) return -1;
    return OSSeek(Inbuilt(file), position, SEEK_BEGINNING);
  }
  // An adapter that cannot tell the size has none: whole-file reads then
  // read until the end instead of taking the file for empty.
  FileInfo info;
  return ExamineFileHandle(file, &info) ? info.size : -1;
}

int FileEOF(FileHandle* file) {
  if (file->adapter == nullptr) return OSFileEOF(Inbuilt(file));
  return Plugin(file)->FEof(file->handle);
}

int ExamineFileHandle(FileHandle* file, FileInfo* info) {
  if (file->adapter == nullptr) return OSExamineFileHandle(Inbuilt(file), info);
  FileAdapterPlugin* plugin = Plugin(file);
  // The stat function is optional; without it the answer is 0 and the caller's info stays
  // untouched.
  if (plugin->FStat == nullptr) return 0;
  FileAdapterStat stat;
  // Filled in beforehand, so that fields the adapter does not set hold defined values when they
  // are converted.
  PrepareStat(&stat);
  if (!plugin->FStat(file->handle, 0, &stat, nullptr)) return 0;
  StatToFileInfo(stat, info);
  return 1;
}

int FileCannotSeek(FileHandle* file) { return (file->flags & kFileCannotSeek) ? 1 : 0; }

uint32_t GetFileFlags(FileHandle* file) { return file->flags; }

const char* GetFileAdapterName(FileHandle* file) {
  // Null marks an inbuilt file; otherwise the name is borrowed from the plugin's record and must
  // not be freed.
  return file->adapter == nullptr ? nullptr : file->adapter->plugin->module_name;
}

}  // namespace ov
