// Starting programs, temporary files of the group, and byte patches.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "os/os_host.h"
#include "os/os_programs.h"
#include "os/os_timers.h"
#include "runtime/error_arguments.h"
#include "stdlib/dos_internal.h"

namespace ov {

namespace {

struct TempFile {
  std::string path;
  std::string linked_name;  // empty when not made from a linked file
  std::string directory;    // a private folder made for the file, or empty
};
std::vector<TempFile> g_temp_files;

// The extension of a linked file's stored name (from the last "." of its
// file part), or "" when it has none.
std::string LinkedExtension(const char* linked_name) {
  if (linked_name == nullptr) return "";
  ChunkName chunk;
  if (!ParseChunkName(linked_name, &chunk)) return "";
  const std::string part = GetFilePart(chunk.stored_name.c_str());
  const size_t dot = part.rfind('.');
  if (dot == std::string::npos || part.find_first_of("/\\") != std::string::npos) return "";
  return part.substr(dot);
}

// A linked program is copied into a private folder made for it, under its
// own file name, so that it runs as the program it is (a temporary name would
// make it look like a document), and made executable for its owner only.
int32_t CopyOutLinkedProgram(const std::string& linked_name, std::string* out) {
  ChunkName chunk;
  ParseChunkName(linked_name, &chunk);
  std::string name = GetFilePart(chunk.stored_name.c_str());
  if (name.empty() || name == "." || name == "..") name = "program";
  std::string directory = std::string(OSGetTempDir()) + "/orvella.XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) return ERR_MEM;
  // From here on what was made goes again when memory runs short.
  std::string path;
  try {
    path = directory + "/" + name;
  } catch (const std::bad_alloc&) {
    rmdir(directory.c_str());
    return ERR_MEM;
  }
  if (path.size() >= kPathBufferSize) {
    rmdir(directory.c_str());
    return ERR_MEM;
  }
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
  if (descriptor == -1) {
    rmdir(directory.c_str());
    SetErrorString(path.c_str());
    return ERR_WRITEFILE;
  }
  close(descriptor);
  int32_t error = CopyFileContents(linked_name.c_str(), nullptr, path.c_str(), nullptr);
  if (error == 0 && chmod(path.c_str(), 0700) != 0) {
    SetErrorString(path.c_str());
    error = ERR_WRITEFILE;
  }
  if (error != 0) {
    unlink(path.c_str());
    rmdir(directory.c_str());
    return error;
  }
  try {
    *out = path;
    g_temp_files.push_back({path, linked_name, directory});
  } catch (const std::bad_alloc&) {
    unlink(path.c_str());
    rmdir(directory.c_str());
    return ERR_MEM;
  }
  return 0;
}

int32_t RunProgram(VMState* L, const char* line, bool wait, bool reset_input) {
  if (line[0] == '\0') return ERR_WRONGUSAGE;
  std::string program;
  const char* rest;
  if (line[0] == '"') {
    const char* close = std::strchr(line + 1, '"');
    if (close == nullptr) return ERR_WRONGUSAGE;
    program.assign(line + 1, close);
    rest = close + 1;
  } else {
    const char* space = std::strchr(line, ' ');
    rest = space != nullptr ? space : line + std::strlen(line);
    program.assign(line, rest);
  }
  while (*rest == ' ') ++rest;
  const std::string arguments = rest;

  const std::string mapped = FindLinkedFile(L, program.c_str(), false, nullptr);
  if (IsChunkName(mapped.c_str())) {
    std::string temp_path;
    for (const TempFile& file : g_temp_files) {
      if (file.linked_name == mapped) temp_path = file.path;
    }
    if (temp_path.empty()) {
      if (int32_t error = CopyOutLinkedProgram(mapped, &temp_path)) return error;
    }
    program = temp_path;
  }
  // A waiting start runs "program arguments" through the shell: a quoted
  // program name stays one word there (documents go to the opener unquoted).
  const bool document = std::strchr(GetFilePart(program.c_str()), '.') != nullptr;
  if (wait && !document && program.find_first_of(" \t'\"$`;&|<>()*?[]#~") != std::string::npos) {
    std::string quoted = "'";
    for (char c : program) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    program = quoted + "'";
  }
  const int32_t result = OSExecute(program.c_str(), arguments.empty() ? nullptr : arguments.c_str(), wait ? 0 : 1);
  // Keys and buttons meant for the other program do not reach the script.
  if (reset_input) OSFlushDisplayInput(nullptr);
  return result;
}

}  // namespace

int32_t AddDosTempFile(const char* linked_name, char* out) {
  const std::string extension = LinkedExtension(linked_name);
  std::string path = std::string(OSGetTempDir()) + "/orvella.XXXXXX" + extension;
  if (path.size() >= kPathBufferSize) return ERR_MEM;
  // Created exclusively under its final name, extension included.
  const int descriptor = mkstemps(path.data(), static_cast<int>(extension.size()));
  if (descriptor == -1) return ERR_MEM;
  close(descriptor);
  try {
    g_temp_files.push_back({path, linked_name != nullptr ? linked_name : "", ""});
  } catch (...) {
    unlink(path.c_str());
    return ERR_MEM;
  }
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 0;
}

void FreeAllTempFiles() {
  for (const TempFile& file : g_temp_files) {
    unlink(file.path.c_str());
    if (!file.directory.empty()) rmdir(file.directory.c_str());
  }
  g_temp_files.clear();
}

int32_t DosGetTempFileName(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  char buffer[kPathBufferSize];
  if (int32_t error = AddDosTempFile(nullptr, buffer)) return error;
  VMPushString(L, buffer);
  return 1;
}

int32_t DosRun(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  return RunProgram(L, CheckArgString(L, 1, nullptr), false, OptIntArg(L, 2, 1) != 0);
}

int32_t DosExecute(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  return RunProgram(L, CheckArgString(L, 1, nullptr), true, OptIntArg(L, 2, 1) != 0);
}

int32_t DosApplyPatch(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  FileObject* files[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (int32_t error = FileArg(L, i + 1, 0, &files[i])) return error;
  }
  const int progress = VMGetTop(L) >= 4 && VMGetType(L, 4) != VT_NIL ? (CheckArgFunction(L, 4), 4) : 0;
  const auto source_size = static_cast<uint32_t>(FileSize64(files[0]->handle));
  const auto patch_size = static_cast<uint32_t>(FileSize64(files[1]->handle));
  const double step = source_size > 0 ? 100.0 / source_size : 0;
  double accumulated = 0;
  int last = 0;
  const OSEventLoopHooks pump = OSGetEventLoopHooks();
  for (uint32_t k = 0; k < source_size; ++k) {
    uint8_t byte = 0;
    if (int32_t error = ReadFileBytes(files[0], files[0]->handle, &byte, 1, 1, 0)) return error;
    if (k < patch_size) {
      uint8_t mask = 0;
      if (int32_t error = ReadFileBytes(files[1], files[1]->handle, &mask, 1, 1, 0)) return error;
      byte ^= mask;
    } else {
      byte = static_cast<uint8_t>(~byte);
    }
    if (int32_t error = WriteFileBytes(files[2], files[2]->handle, &byte, 1, 1, 0)) return error;
    accumulated += step;
    const int percentage = static_cast<int>(accumulated);
    if (percentage != last && progress != 0) {
      VMNewTable(L);
      SetTableIntField(L, "progress", percentage);
      if (int32_t error = CallDosCallback(L, progress)) return error;
      VMPop(L, 1);
    }
    last = percentage;
    // One pass of the event loop per byte; a stop ends the patch with the
    // pass's error (none for a user abort).
    int32_t error = 0;
    if (pump.pump_events(L, 2, &error)) return error;
    if (AbortFlag) return 0;
  }
  return 0;
}

}  // namespace ov
