// Feeds arbitrary bytes to the applet reader as a plain applet and, packed
// with zlib, as a packed applet.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "applet/applet_writer.h"
#include "core/player/applet_reader.h"
#include "core/player/temp_files.h"
#include "runtime/runtime_attrs.h"
#include "runtime/vm_services.h"
#include "vm/vm.h"

namespace {

// The name is made once per process, so each run writes over the same file. mkstemp is needed only
// to create a unique name, which is why the descriptor is closed at once.
std::string TempPath() {
  static std::string path = [] {
    char name[] = "/tmp/applet_fuzz.XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

// Takes one applet image through a fresh VM, so no state of the VM carries over to the next input.
void Run(const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!ov::WriteBytesToFile(bytes, TempPath(), false, &error)) return;
  ov::VMState* L = ov::VMOpen();
  ov::SetRuntimeAttrs(L, ov::RTATTR_QUIET, 1, ov::RTATTR_END);
  auto info = std::make_unique<ov::AppletInfo>();
  auto config = std::make_unique<ov::PlayerConfig>();
  std::snprintf(config->applet_path, sizeof config->applet_path, "%s", TempPath().c_str());
  ov::PublishAppletInfo(info.get());
  ov::LoadApplet(L, config.get(), info.get());
  // Withdraws the published pointer before info is destroyed at the end of this function.
  ov::PublishAppletInfo(nullptr);
  ov::VMClose(L);
  ov::DeleteTempFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once, so the runtime is connected before the first VM opens and not
  // again.
  static bool connected = [] {
    ov::ConnectRuntimeToVM();
    return true;
  }();
  (void)connected;
  // Puts the four header bytes in front, so the input varies only what follows them.
  std::vector<uint8_t> plain = {'O', 'V', 'A', 0};
  plain.insert(plain.end(), data, data + size);
  Run(plain);
  std::string error;
  if (auto packed = ov::PackApplet(plain, &error)) Run(*packed);
  return 0;
}
