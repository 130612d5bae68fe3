// Whole-file reading for the command-line tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov {

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

}  // namespace ov
