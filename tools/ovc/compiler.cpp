/*
 * Parses the source, generates code from the tree, and turns a CompileError from either step into
 * the result's error text, leaving script empty.
 */
#include "ovc/compiler.h"

#include "ovc/compile_error.h"
#include "ovc/parser.h"

namespace ov::ovc {

CompileResult CompileScript(std::string_view source, const std::string& sourceName) {
  CompileResult result;
  try {
    std::unique_ptr<FunctionBody> main = ParseScript(source);
    result.script = GenerateCode(*main, sourceName);
  } catch (const CompileError& e) {
    result.error = sourceName + ":" + std::to_string(e.line()) + ": " + e.what();
  }
  return result;
}

}  // namespace ov::ovc
