// Turns the syntax tree into VM code: register allocation, scopes and
// upvalues, jumps, and the main chunk's labels.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovc/ast.h"
#include "ovc/built_function.h"

namespace ov::ovc {

struct CompiledScript {
  std::unique_ptr<BuiltFunction> main;
  std::map<std::string, int32_t> labels;  // label name -> instruction index
  int32_t lastLine = 1;                   // last line of the script
};

// Raises CompileError.
CompiledScript GenerateCode(const FunctionBody& main, const std::string& sourceName);

}  // namespace ov::ovc
