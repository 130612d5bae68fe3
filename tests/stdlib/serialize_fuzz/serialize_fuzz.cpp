// Stored tables and functions come from files a script did not necessarily
// write: every input must be read or refused without reading outside it,
// recursing without end or allocating what the file does not hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/arg_helpers.h"
#include "os/os_files.h"
#include "stdlib/dos_group.h"
#include "stdlib/serialize.h"
#include "vm/vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ov::VMState* L = ov::VMOpen();
  if (size < 1) return 0;
  // The first byte picks the reader; the rest is the stored item's body.
  const int form = data[0] % 3;
  ++data;
  --size;
  if (size == 0) return 0;
  ov::OSRegisterMemoryFile(data, size);
  const std::string name = ov::MakeBlockChunkName("item", -1, size, reinterpret_cast<uint64_t>(data));
  ov::FileObject file{};
  file.access = ov::FILE_ACCESS_READ;
  file.handle = ov::FileOpen(name.c_str(), ov::FILEMODE_READ, nullptr);
  if (file.handle != nullptr) {
    if (form == 0) ov::ReadTableData(L, &file);
    else ov::ReadFunctionData(L, &file, form == 2);
    ov::FileClose(file.handle);
  }
  ov::OSUnregisterMemoryFile(data);
  ov::VMSetTop(L, 0);
  return 0;
}
