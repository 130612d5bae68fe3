/*
 * Copies a compiled script into the VM's own prototype objects, has the VM check them, and dumps
 * them to bytes for a chunk file or an applet. Both writers go through ChunkBytes, which opens a
 * temporary VM for each call, so only the byte vector survives it. Failures come back as an empty
 * result or false.
 */
#include "ovc/output.h"

#include <algorithm>
#include <memory>

#include "applet/applet_writer.h"
#include "vm/chunk.h"
#include "vm/objects.h"
#include "vm/vm.h"

namespace ov::ovc {
namespace {

VMString* NewString(VMState* L, const std::string& s) { return VMNewString(L, s.data(), s.size()); }

void FillProto(VMState* L, Proto* p, const BuiltFunction& f) {
  const auto count = [](const auto& v) { return static_cast<int32_t>(v.size()); };
  // The copies below write straight into the prototype's arrays, so they must first be reserved
  // with the sizes of the same vectors.
  ProtoReserve(L, p, count(f.constants), count(f.code), count(f.protos), count(f.lines),
               count(f.locals), count(f.upvalueNames));
  p->source = NewString(L, f.source);
  p->lineDefined = f.lineDefined;
  p->nups = f.upvalueCount;
  p->numParams = f.paramCount;
  p->isVararg = f.isVararg;
  p->maxStackSize = f.maxStackSize;
  std::copy(f.code.begin(), f.code.end(), p->code);
  std::copy(f.lines.begin(), f.lines.end(), p->lineInfo);
  for (size_t i = 0; i < f.constants.size(); ++i) {
    const BuiltConstant& c = f.constants[i];
    VMValue& v = p->k[i];
    if (c.type == CONST_NUMBER) {
      v.tt = VT_NUMBER;
      v.n = c.number;
    } else if (c.type == CONST_STRING) {
      v.tt = VT_STRING;
      v.gc = reinterpret_cast<GCObject*>(NewString(L, c.text));
    } else {
      // Any constant type other than number or string is stored as nil.
      v.tt = VT_NIL;
    }
  }
  for (size_t i = 0; i < f.locals.size(); ++i) {
    p->locVars[i].name = NewString(L, f.locals[i].name);
    p->locVars[i].startPc = f.locals[i].startPc;
    p->locVars[i].endPc = f.locals[i].endPc;
  }
  for (size_t i = 0; i < f.upvalueNames.size(); ++i) {
    p->upvalueNames[i] = NewString(L, f.upvalueNames[i]);
  }
  for (size_t i = 0; i < f.protos.size(); ++i) {
    // The child is attached to its parent before being filled, so it is already reachable from the
    // root while its own strings are allocated.
    p->p[i] = NewProto(L);
    FillProto(L, p->p[i], *f.protos[i]);
  }
}

// Checks a prototype and then its nested ones, depth first; one failure rejects the whole tree.
bool CheckAll(const Proto* p) {
  if (!VMCheckCode(p)) return false;
  for (int32_t i = 0; i < p->sizeP; ++i) {
    if (!CheckAll(p->p[i])) return false;
  }
  return true;
}

// Callback for DumpChunk: data is the output vector, and successive pieces are appended in call
// order.
int32_t AppendBytes(VMState*, const void* bytes, size_t size, void* data) {
  auto* out = static_cast<std::vector<uint8_t>*>(data);
  const auto* b = static_cast<const uint8_t*>(bytes);
  out->insert(out->end(), b, b + size);
  return 0;
}

}  // namespace

std::optional<std::vector<uint8_t>> ChunkBytes(const CompiledScript& script, std::string* error) {
  // The deleter closes the VM on each return path, including the early failures below.
  std::unique_ptr<VMState, void (*)(VMState*)> vm(VMOpen(), &VMClose);
  if (!vm) {
    if (error) *error = "Not enough memory";
    return std::nullopt;
  }
  VMState* L = vm.get();
  Proto* main = NewProto(L);
  VMPushProtoClosure(L, main);  // keeps the prototype tree reachable
  FillProto(L, main, *script.main);
  if (!CheckAll(main)) {
    if (error) *error = "The generated code fails the VM's code check";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  if (DumpChunk(L, main, AppendBytes, &bytes) != 0) {
    if (error) *error = "Cannot write the chunk";
    return std::nullopt;
  }
  return bytes;
}

bool WriteChunkFile(const CompiledScript& script, const std::string& path, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes = ChunkBytes(script, error);
  // When no chunk could be built, && skips the write, so the path is not touched.
  return bytes && WriteBytesToFile(*bytes, path, false, error);
}

bool WriteAppletForScript(const CompiledScript& script, const std::string& scriptPath,
                          const std::string& path, std::string* error, const AppletTexts& texts) {
  std::optional<std::vector<uint8_t>> bytes = ChunkBytes(script, error);
  if (!bytes) return false;
  Applet applet;
  applet.title = texts.title;
  applet.versionText = texts.version;
  applet.copyright = texts.copyright;
  applet.author = texts.author;
  applet.description = texts.description;
  applet.script = std::move(*bytes);
  for (const auto& [name, index] : script.labels) applet.labels.push_back({name, index});
  int32_t lastLine = 1;
  for (int32_t line : script.main->lines) lastLine = std::max(lastLine, line);
  applet.sourceFiles.push_back({1, std::max(lastLine, script.lastLine), 0, scriptPath,
                                script.main->source});
  return WriteAppletFile(applet, path, error);
}

}  // namespace ov::ovc
