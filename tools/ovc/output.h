// Writes a compiled script out: the chunk through the VM's own prototype
// record and chunk writer, or a whole applet around it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ovc/codegen.h"

namespace ov::ovc {

// The chunk bytes; fails when the VM's code check refuses a function.
std::optional<std::vector<uint8_t>> ChunkBytes(const CompiledScript& script, std::string* error);

bool WriteChunkFile(const CompiledScript& script, const std::string& path, std::string* error);

// The texts of an applet's header.
struct AppletTexts {
  std::string title, version, copyright, author, description;
};

// An applet with the chunk, its labels, the header texts and a source-file
// table naming `scriptPath` for every line.
bool WriteAppletForScript(const CompiledScript& script, const std::string& scriptPath,
                          const std::string& path, std::string* error, const AppletTexts& texts = {});

}  // namespace ov::ovc
