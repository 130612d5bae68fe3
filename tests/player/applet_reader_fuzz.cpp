// Feeds arbitrary bytes to the applet reader behind the plain magic; when
// the first byte is odd, the same applet also goes in packed with zlib.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "applet/applet_writer.h"
#include "player/applet_reader.h"
#include "player/temp_files.h"
#include "runtime/runtime_attrs.h"
#include "runtime/vm_services.h"
#include "vm/vm.h"

namespace {

std::string TempPath() {
  static std::string path = [] {
    char name[] = "/tmp/applet_fuzz.XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

void Run(const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!ov::WriteBytesToFile(bytes, TempPath(), false, &error)) return;
  // One VM for every input: labels and constants of earlier inputs stay.
  static ov::VMState* L = [] {
    ov::VMState* state = ov::VMOpen();
    ov::ConnectRuntimeToVM();
    ov::SetRuntimeAttrs(state, ov::RTATTR_QUIET, 1, ov::RTATTR_END);
    return state;
  }();
  auto info = std::make_unique<ov::AppletInfo>();
  auto config = std::make_unique<ov::PlayerConfig>();
  std::snprintf(config->applet_path, sizeof config->applet_path, "%s", TempPath().c_str());
  ov::PublishAppletInfo(info.get());
  ov::LoadApplet(L, config.get(), info.get());
  ov::PublishAppletInfo(nullptr);
  ov::VMSetTop(L, 0);
  ov::DeleteTempFiles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> plain = {'O', 'V', 'A', 0};
  plain.insert(plain.end(), data, data + size);
  Run(plain);
  std::string error;
  if (size > 0 && (data[0] & 1) != 0) {
    if (auto packed = ov::PackApplet(plain, &error)) Run(*packed);
  }
  return 0;
}
