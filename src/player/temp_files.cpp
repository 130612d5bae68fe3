#include "player/temp_files.h"

#include <list>
#include <new>
#include <string>

#include "os/os_files.h"
#include "os/os_host.h"
#include "os/os_paths.h"

namespace ov {

namespace {
// A list keeps each name at one address while others are added.
std::list<std::string>& TempFileList() {
  static std::list<std::string> names;
  return names;
}
}  // namespace

const char* MakeTempFile() {
  char name[kPathBufferSize];
  if (OSTempFileName(name) != 0) return nullptr;
  try {
    return TempFileList().emplace_back(name).c_str();
  } catch (const std::bad_alloc&) {
    OSDeleteFile(name);
    return nullptr;
  }
}

void DeleteTempFiles() {
  for (const std::string& name : TempFileList()) OSDeleteFile(name.c_str());
  TempFileList().clear();
}

}  // namespace ov
