// ovc: compiles a script of the test language.
//   ovc [-o OUT] [--chunk] [--list] [--title T] [--version V] [--copyright C]
//       [--author A] [--description D] FILE.ovs
// Writes an applet (FILE.ova unless -o is given), or a bare chunk with
// --chunk; --list prints the instructions of every function instead. The
// texts go into the applet's header, where GetApplicationInfo finds them.
#include <cstdio>
#include <string>
#include <string_view>

#include "applet/file_bytes.h"
#include "ovc/compiler.h"
#include "ovc/output.h"

namespace {

// The exit status 2 marks a wrong command line; failures to read, compile or write exit with 1.
int Usage() {
  std::fprintf(stderr,
               "usage: ovc [-o OUT] [--chunk] [--list] [--title T] [--version V] [--copyright C] [--author A] "
               "[--description D] FILE.ovs\n");
  return 2;
}

// Works depth first: a function is printed before the ones nested in it. Names come from
// positions, so the second function inside the first one of the main chunk is listed as
// "main.0.1".
void List(const ov::ovc::BuiltFunction& f, const std::string& name) {
  std::printf("function %s (line %d, %d params%s, %d registers, %d upvalues)\n", name.c_str(),
              f.lineDefined, f.paramCount, f.isVararg ? " + arg" : "", f.maxStackSize,
              f.upvalueCount);
  std::fputs(ov::ovc::Disassemble(f).c_str(), stdout);
  for (size_t i = 0; i < f.protos.size(); ++i) List(*f.protos[i], name + "." + std::to_string(i));
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, in;
  bool chunkOnly = false, list = false;
  ov::ovc::AppletTexts texts;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Options with a value only select the string to fill here, so one branch below consumes the
    // value for all six of them.
    std::string* text = arg == "-o"              ? &out
                        : arg == "--title"       ? &texts.title
                        : arg == "--version"     ? &texts.version
                        : arg == "--copyright"   ? &texts.copyright
                        : arg == "--author"      ? &texts.author
                        : arg == "--description" ? &texts.description
                                                 : nullptr;
    if (text != nullptr) {
      // The next argument is taken as it stands, even when it starts with a dash; only its absence
      // is an error.
      if (++i >= argc) return Usage();
      *text = argv[i];
    } else if (arg == "--chunk") {
      chunkOnly = true;
    } else if (arg == "--list") {
      list = true;
    } else if (!arg.empty() && arg[0] == '-') {
      // A lone "-" ends here too, so it cannot name an input file.
      return Usage();
    } else if (in.empty()) {
      in = argv[i];
    } else {
      return Usage();
    }
  }
  if (in.empty()) return Usage();
  std::optional<std::vector<uint8_t>> source = ov::ReadWholeFile(in);
  if (!source) {
    std::fprintf(stderr, "ovc: cannot read %s\n", in.c_str());
    return 1;
  }
  ov::ovc::CompileResult result = ov::ovc::CompileScript(
      std::string_view(reinterpret_cast<const char*>(source->data()), source->size()), in);
  if (!result.script) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  // The listing needs a finished compile, so errors are reported first; no file is written and -o
  // has no effect.
  if (list) {
    List(*result.script->main, "main");
    return 0;
  }
  if (out.empty()) {
    // A dot counts as the start of an extension only after the last slash: "a/b.ovs" gives
    // "a/b.ova", while "a.x/b" gives "a.x/b.ova".
    const size_t dot = in.rfind('.');
    const size_t slash = in.rfind('/');
    out = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? in.substr(0, dot) : in) +
          (chunkOnly ? ".ovb" : ".ova");
  }
  std::string error;
  const bool ok = chunkOnly ? ov::ovc::WriteChunkFile(*result.script, out, &error)
                            : ov::ovc::WriteAppletForScript(*result.script, in, out, &error, texts);
  if (!ok) {
    std::fprintf(stderr, "ovc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
