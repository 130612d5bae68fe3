// Feeds arbitrary bytes to the applet reader behind the plain magic; when
// the first byte is odd, the same applet also goes in packed with zlib.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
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

// A fresh file under the temporary folder ($TMPDIR or /tmp) for each input,
// removed again after the run.
std::string NewTempFile() {
  std::string name = (std::filesystem::temp_directory_path() / "applet_fuzz.XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  close(fd);
  return name;
}

void Run(const std::vector<uint8_t>& bytes) {
  const std::string path = NewTempFile();
  if (path.empty()) return;
  std::string error;
  if (!ov::WriteBytesToFile(bytes, path, false, &error)) {
    unlink(path.c_str());
    return;
  }
  // One VM for every input: labels and constants of earlier inputs stay.
  static ov::VMState* L = [] {
    ov::VMState* state = ov::VMOpen();
    ov::ConnectRuntimeToVM();
    ov::SetRuntimeAttrs(state, ov::RTATTR_QUIET, 1, ov::RTATTR_END);
    return state;
  }();
  auto info = std::make_unique<ov::AppletInfo>();
  auto config = std::make_unique<ov::PlayerConfig>();
  std::snprintf(config->applet_path, sizeof config->applet_path, "%s", path.c_str());
  ov::PublishAppletInfo(info.get());
  ov::LoadApplet(L, config.get(), info.get());
  ov::PublishAppletInfo(nullptr);
  ov::VMSetTop(L, 0);
  ov::DeleteTempFiles();
  unlink(path.c_str());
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
