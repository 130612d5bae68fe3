// The script compiler front: source text in, compiled main function out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ovc/codegen.h"

namespace ov::ovc {

struct CompileResult {
  std::optional<CompiledScript> script;
  std::string error;  // "FILE:LINE: message" when compiling failed
};

CompileResult CompileScript(std::string_view source, const std::string& sourceName);

}  // namespace ov::ovc
