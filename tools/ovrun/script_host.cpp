/*
 * Reads an applet or a bare chunk into memory, sets up a VM with the player's command groups,
 * loads the chunk into it and words the error a run ended with. The calls go in that order:
 * ReadScriptImage, OpenScriptVM, LoadScriptImage, then RunMainFunction on the function that
 * loading pushed. ErrorReport follows a failure and needs the same image, because its source
 * ranges turn the error line into a file and line.
 */
#include "ovrun/script_host.h"

#include <cstdio>
#include <cstring>

#include "applet/file_bytes.h"
#include "core/errors.h"
#include "player/group_table.h"
#include "runtime/error_codes.h"
#include "stdlib/stdlib_groups.h"
#include "runtime/vm_services.h"
#include "vm/chunk.h"
#include "vm/vm.h"

namespace ov {
namespace {

// Reads the sections the toolchain writes; anything else is refused.
class SectionCursor {
 public:
  explicit SectionCursor(const std::vector<uint8_t>& b) : b_(b) {}
  bool Has(size_t n) const { return pos_ + n <= b_.size(); }
  // U8 and BE32 do not test for the end of the data, so a caller must ask Has first.
  uint8_t U8() { return b_[pos_++]; }
  uint32_t BE32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | b_[pos_++];
    return v;
  }
  bool ZText(std::string* out) {
    out->clear();
    while (pos_ < b_.size() && b_[pos_] != 0) out->push_back(static_cast<char>(b_[pos_++]));
    if (pos_ >= b_.size()) return false;
    ++pos_;
    return true;
  }
  // The text is stored with each byte inverted, so 0xBE reads as 'A' (0x41) and the closing zero
  // appears as 0xFF.
  bool HiddenText(std::string* out) {
    out->clear();
    while (pos_ < b_.size() && b_[pos_] != 0xFF) out->push_back(static_cast<char>(~b_[pos_++]));
    if (pos_ >= b_.size()) return false;
    ++pos_;
    return true;
  }
  bool Skip(size_t n) {
    if (!Has(n)) return false;
    pos_ += n;
    return true;
  }
  size_t Pos() const { return pos_; }

 private:
  const std::vector<uint8_t>& b_;
  // Reading starts behind the three signature letters and the byte that follows them.
  size_t pos_ = 4;
};

// Succeeds only on reaching section 1, the script. Labels and source files therefore have to come
// before it, and whatever follows it is not read.
bool ReadSections(const std::vector<uint8_t>& bytes, ScriptImage* image, std::string* error) {
  SectionCursor c(bytes);
  std::string text;
  for (;;) {
    if (!c.Has(1)) break;
    const uint8_t tag = c.U8();
    bool ok = true;
    switch (tag) {
      case 0:
        ok = c.Has(4) && c.Skip(c.BE32());
        break;
      case 1: {
        if (!c.Has(4)) break;
        const uint32_t n = c.BE32();
        if (!c.Has(n)) break;
        image->chunk.assign(bytes.begin() + c.Pos(), bytes.begin() + c.Pos() + n);
        return true;
      }
      case 9: {
        ok = c.Has(4);
        for (uint32_t n = ok ? c.BE32() : 0; ok && n > 0; --n) {
          AppletLabel label;
          // The comma expression takes the index before the name, the order in which they are
          // stored.
          ok = c.Has(4) && (label.index = static_cast<int32_t>(c.BE32()), c.ZText(&label.name));
          image->labels.push_back(label);
        }
        break;
      }
      case 10:
        ok = c.Skip(2);
        break;
      case 11: case 12: case 13: case 14: case 15:
        ok = c.ZText(&text);
        break;
      case 27:
      case 33: {
        ok = c.Has(4);
        for (uint32_t n = ok ? c.BE32() : 0; ok && n > 0; --n) {
          AppletSourceFile s;
          ok = c.Has(12);
          if (!ok) break;
          s.firstLine = static_cast<int32_t>(c.BE32());
          s.lastLine = static_cast<int32_t>(c.BE32());
          s.lineOffset = static_cast<int32_t>(c.BE32());
          ok = tag == 27 ? c.ZText(&s.file) && c.ZText(&s.owner)
                         : c.HiddenText(&s.file) && c.HiddenText(&s.owner);
          image->sourceFiles.push_back(s);
        }
        break;
      }
      case 31:
        // An empty name ends the list. An empty value does not, since the next name overwrites it
        // before the test.
        for (;;) {
          ok = c.ZText(&text);
          if (!ok || text.empty()) break;
          ok = c.Has(1);
          if (!ok) break;
          ok = c.U8() == 0 ? c.Skip(8) : c.ZText(&text);
          if (!ok) break;
        }
        break;
      default:
        // Without knowing the layout of a section there is no telling where the next one starts,
        // so reading cannot go on.
        if (error) *error = "Section " + std::to_string(tag) + " is not read by the test runner";
        return false;
    }
    if (!ok) break;
  }
  if (error) *error = "The applet ends before its script";
  return false;
}

int32_t NextCommand(VMState* L) {
  CheckArgTable(L, 1);
  // Leaves just the table and the key on the stack, whatever else the caller passed.
  VMSetTop(L, 2);
  if (VMNext(L, 1)) return 2;
  VMPushNil(L);
  return 1;
}

constexpr CommandEntry kTestCommands[] = {
    {"next", NextCommand},
    {nullptr, nullptr},
};

}  // namespace

std::optional<ScriptImage> ReadScriptImage(const std::string& path, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) {
    if (error) *error = "Cannot read " + path;
    return std::nullopt;
  }
  ScriptImage image;
  // A file without the signature, or of four bytes or fewer, is taken whole as a bare chunk with
  // no labels or source files.
  if (bytes->size() > 4 && std::memcmp(bytes->data(), "OVA", 4) == 0) {
    if (!ReadSections(*bytes, &image, error)) return std::nullopt;
  } else {
    image.chunk = std::move(*bytes);
  }
  return image;
}

VMState* OpenScriptVM() {
  ConnectRuntimeToVM();
  InstallErrorHooks();
  VMState* L = VMOpen();
  if (!L) return nullptr;
  VMPushValue(L, PSEUDO_GLOBALS);
  RegisterCommands(L, nullptr, kTestCommands, 0);
  VMSetTop(L, 0);
  OpenPlayerGroups(L);
  return L;
}

// Every group of the player's own table, so compiled scripts see exactly the
// names the player registers.
void OpenPlayerGroups(VMState* L) {
  for (const CommandGroupEntry& group : CommandGroupTable()) {
    VMPushValue(L, PSEUDO_GLOBALS);
    group.open(L);
    VMSetTop(L, 0);
  }
}

int32_t LoadScriptImage(VMState* L, const ScriptImage& image, const char* name) {
  PushRegistryField(L, "labels");
  const bool haveLabels = VMGetType(L, -1) == VT_TABLE;
  VMPop(L, 1);
  // A label table already in the registry is kept, and an image without labels makes none.
  if (!haveLabels && !image.labels.empty()) {
    VMPushString(L, "labels");
    VMNewTable(L);
    for (const AppletLabel& label : image.labels) {
      VMPushLString(L, label.name.data(), label.name.size());
      VMPushNumber(L, label.index);
      // The name and the index lie on top of the table, which puts it at -3.
      VMSetTable(L, -3);
    }
    VMSetTable(L, PSEUDO_REGISTRY);
  }
  ChunkReader reader{reinterpret_cast<const char*>(image.chunk.data()), image.chunk.size(), 0};
  return VMLoad(L, ChunkMemoryReader, &reader, name);
}

int32_t RunMainFunction(VMState* L) { return VMPCall(L, 0, 0, 0); }

std::string ErrorReport(int32_t code, const ScriptImage& image) {
  char message[kErrorTextSize];
  GetErrorText(code, message, sizeof message);
  std::string report;
  for (const AppletSourceFile& s : image.sourceFiles) {
    if (ErrorLine >= s.firstLine && ErrorLine <= s.lastLine) {
      const SourceLocation where{s.file.c_str(), ErrorLine - s.firstLine + s.lineOffset + 1};
      report = ComposeConsoleReport(message, &where, CurrentFunctionName());
      break;
    }
  }
  if (report.empty()) report = ComposeConsoleReport(message, nullptr, nullptr);
  report.pop_back();  // the caller ends the report's last line
  return report;
}

}  // namespace ov
