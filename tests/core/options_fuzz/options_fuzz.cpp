// The command line and the configuration file come from the user: every
// argument list and every file must be read into the option slots and
// applied, or refused with an error, without reading outside the input.
// The first byte picks the source; the REQUIRETAGS text of the options is
// then taken apart for a plugin as the start-up does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "vm/vm.h"

namespace {

// Arguments are the input's pieces between 0 bytes, as the kernel hands
// them to the program.
std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  size_t start = 0;
  while (start <= text.size() && arguments.size() < 64) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    arguments.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool commandLine = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  ov::OptionSlots slots;
  std::vector<ov::UserArgument> user;
  int32_t error;
  if (commandLine) {
    const std::vector<std::string> arguments = SplitArguments(text);
    std::vector<const char*> pointers;
    for (const std::string& a : arguments) pointers.push_back(a.c_str());
    error = ov::ParseCommandLine(pointers, &slots, &user);
    if (!arguments.empty()) ov::ConfigFilePath(arguments.front());
  } else {
    error = ov::ParseConfigText(text, &slots, &user);
  }
  if (error) return 0;
  auto config = std::make_unique<ov::PlayerConfig>();
  ov::AppletInfo info;
  if (ov::ApplyOptions(slots, config.get(), &info) == 0) {
    for (const std::string& name : ov::NamesOfList(config->require_plugins)) {
      ov::TagList tags;
      ov::RequireTagsFor(config->require_tags, name, &tags);
    }
    ov::TagList tags;
    ov::RequireTagsFor(config->require_tags, "zlib", &tags);
  }
  ov::TraceCalls = 0;
  return 0;
}
