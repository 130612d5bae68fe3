// ovapplet: wraps a precompiled chunk into an applet file.
//   ovapplet -o OUT [--title T] [--version-text T] [--copyright T] [--author T]
//            [--description T] [--label NAME=INDEX] [--const NAME=NUMBER]
//            [--const-string NAME=TEXT] [--link NAME=FILE] [--icon WxH[s]=FILE]
//            [--display N=RRGGBB] [--preload KIND:ID:FLAGS:FRAMES=FILE] [--packed]
//            [--player PLAYER] CHUNK
// --packed writes the zlib-packed form; --player writes a copy of PLAYER with
// the applet appended behind it. --icon adds a window icon of that size (s:
// the selected variant) to a plain applet. --display describes display N,
// titled "Orvella", filled with the colour. --preload adds a picture the
// player loads before the script runs: KIND brush, anim or sprite, FLAGS the
// item's load flags (1 alpha channel, 2 transparency), FRAMES an anim's or
// sprite's frame count (0: the file's own frames).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "applet/applet_writer.h"
#include "applet/file_bytes.h"

namespace {

// Answers the exit code, so callers can return the call itself. 2 stands for a bad command line,
// while a chunk that cannot be read or an image that cannot be built or written gives 1.
int Usage() {
  std::fprintf(stderr,
               "usage: ovapplet -o OUT [--title T] [--version-text T] [--copyright T]\n"
               "                [--author T] [--description T] [--label NAME=INDEX]\n"
               "                [--const NAME=NUMBER] [--const-string NAME=TEXT]\n"
               "                [--link NAME=FILE] [--icon WxH[s]=FILE] [--display N=RRGGBB]\n"
               "                [--preload KIND:ID:FLAGS:FRAMES=FILE] [--packed]\n"
               "                [--player PLAYER] CHUNK\n");
  return 2;
}

// Cuts at the first '=', so the value may hold more of them: "A=b=c" gives "A" and "b=c". An empty
// name is refused, an empty value is not, and on failure the outputs keep their old contents.
bool SplitPair(const std::string& arg, std::string* name, std::string* value) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *name = arg.substr(0, eq);
  *value = arg.substr(eq + 1);
  return true;
}

// The whole text must be a number, so "12x" fails, though *out is written even then. strtod also
// reads hexadecimal, which --display depends on.
bool ParseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0';
}

}  // namespace

// Options fill in the applet first; the chunk is read and the image built after the loop, so
// options and chunk may come in any order. A repeated single value such as --title replaces the
// earlier one, while labels, constants, links, icons and preload items add up.
int main(int argc, char** argv) {
  ov::Applet applet;
  std::string out, chunkPath, playerPath;
  bool packed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view opt = argv[i];
    // Moves the loop's own index on, so the value is not taken for an option in the next round.
    // Answers null when the option is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (opt == "-o" || opt == "--title" || opt == "--version-text" || opt == "--copyright" ||
        opt == "--author" || opt == "--description" || opt == "--label" || opt == "--const" ||
        opt == "--const-string" || opt == "--link" || opt == "--icon" || opt == "--display" ||
        opt == "--preload" || opt == "--player") {
      const char* v = value();
      if (!v) return Usage();
      // Filled by the SplitPair test in the middle of the chain below. Options tested before it
      // take their value whole, and those after it can rely on a name and a text.
      std::string name, text;
      if (opt == "-o") {
        out = v;
      } else if (opt == "--player") {
        playerPath = v;
      } else if (opt == "--title") {
        applet.title = v;
      } else if (opt == "--version-text") {
        applet.versionText = v;
      } else if (opt == "--copyright") {
        applet.copyright = v;
      } else if (opt == "--author") {
        applet.author = v;
      } else if (opt == "--description") {
        applet.description = v;
      } else if (!SplitPair(v, &name, &text)) {
        // value() has already moved i on to the argument, so the option's own name is one place
        // back.
        std::fprintf(stderr, "ovapplet: %s needs NAME=VALUE, got \"%s\"\n", argv[i - 1], v);
        return 2;
      } else if (opt == "--label") {
        double index = 0;
        // A fraction is accepted and cut off by the cast below: 3.7 becomes 3.
        if (!ParseNumber(text, &index) || index < 0) {
          std::fprintf(stderr, "ovapplet: bad label index \"%s\"\n", text.c_str());
          return 2;
        }
        applet.labels.push_back({name, static_cast<int32_t>(index)});
      } else if (opt == "--const") {
        ov::AppletConstant c{name, std::nullopt, 0};
        if (!ParseNumber(text, &c.number)) {
          std::fprintf(stderr, "ovapplet: bad number \"%s\"\n", text.c_str());
          return 2;
        }
        applet.constants.push_back(c);
      } else if (opt == "--const-string") {
        applet.constants.push_back({name, text, 0});
      } else if (opt == "--icon") {
        ov::AppletIcon icon;
        unsigned width = 0, height = 0;
        char selected = 0;
        // The trailing character is optional: "32x32" reads two fields, "32x32s" three. Reading it
        // as any character lets the check below refuse "32x32q" instead of overlooking the letter.
        const int fields = std::sscanf(name.c_str(), "%ux%u%c", &width, &height, &selected);
        std::optional<std::vector<uint8_t>> data = ov::ReadWholeFile(text);
        // Width and height must fit the 16-bit fields of the icon block, where a zero width would
        // end the list. An unreadable file shares this message and its exit code.
        if (fields < 2 || (fields == 3 && selected != 's') || width == 0 || width > 0xFFFF || height > 0xFFFF ||
            !data) {
          std::fprintf(stderr, "ovapplet: bad icon \"%s\"\n", v);
          return 2;
        }
        icon.width = static_cast<uint16_t>(width);
        icon.height = static_cast<uint16_t>(height);
        icon.flags = fields == 3 ? 1 : 0;
        icon.data = std::move(*data);
        applet.icons.push_back(std::move(icon));
      } else if (opt == "--display") {
        double number = 0, colour = 0;
        // The prefix makes ParseNumber read the colour as hexadecimal: "FF8000" becomes 16744448.
        // More than 24 bits is refused.
        if (!ParseNumber(name, &number) || number < 1 || !ParseNumber("0x" + text, &colour) || colour < 0 ||
            colour > 0xFFFFFF) {
          std::fprintf(stderr, "ovapplet: bad display \"%s\"\n", v);
          return 2;
        }
        ov::AppletDisplay display;
        display.title = "Orvella";
        display.fillStyle = 1;
        display.displayMode = 1;  // a window
        display.colour = static_cast<uint32_t>(colour);
        // The item gets no name and no linked data, so everything about the display travels in its
        // type data.
        ov::AppletPreloadItem item;
        item.type = 10;
        item.id = static_cast<int32_t>(number);
        item.typeData = ov::EncodeAppletDisplay(display);
        applet.preloadItems.push_back(std::move(item));
      } else if (opt == "--preload") {
        char kind[16] = "";
        int id = 0, flags = 0, frames = 0;
        // Type 0 marks a bad argument here: fewer than four fields, or an unknown kind. The width
        // of 15 leaves room for the terminator in `kind`.
        const uint8_t type = std::sscanf(name.c_str(), "%15[a-z]:%d:%d:%d", kind, &id, &flags, &frames) != 4 ? 0
                             : std::string_view(kind) == "brush"                                         ? 1
                             : std::string_view(kind) == "anim"                                          ? 2
                             : std::string_view(kind) == "sprite"                                        ? 7
                                                                                                         : 0;
        // Frame counts are written as 16-bit words, and this limit keeps them positive in signed
        // form too.
        if (type == 0 || id < 1 || frames < 0 || frames > 0x7FFF) {
          std::fprintf(stderr, "ovapplet: bad preload item \"%s\"\n", v);
          return 2;
        }
        ov::AppletPreloadItem item;
        item.type = type;
        item.id = id;
        // Just the path is stored. The picture is neither opened nor checked here, unlike a --link
        // file, whose contents are read now and carried in the applet.
        item.name = text;
        item.flags = flags;
        item.typeData = ov::EncodeAppletPicture(type, frames);
        applet.preloadItems.push_back(std::move(item));
      } else {  // --link
        std::optional<std::vector<uint8_t>> data = ov::ReadWholeFile(text);
        if (!data) {
          std::fprintf(stderr, "ovapplet: cannot read %s\n", text.c_str());
          return 1;
        }
        applet.linkedFiles.push_back({name, std::move(*data)});
      }
    } else if (opt == "--packed") {
      packed = true;
    } else if (!opt.empty() && opt[0] == '-') {
      // A lone "-" ends up here too, so it cannot be used to name standard input as the chunk.
      return Usage();
    } else if (chunkPath.empty()) {
      chunkPath = argv[i];
    } else {
      return Usage();
    }
  }
  if (out.empty() || chunkPath.empty()) return Usage();
  if (packed && !applet.icons.empty()) {
    std::fprintf(stderr, "ovapplet: icons go into plain applets only\n");
    return 2;
  }
  std::optional<std::vector<uint8_t>> chunk = ov::ReadWholeFile(chunkPath);
  if (!chunk) {
    std::fprintf(stderr, "ovapplet: cannot read %s\n", chunkPath.c_str());
    return 1;
  }
  applet.script = std::move(*chunk);
  std::string error;
  std::optional<std::vector<uint8_t>> image = ov::BuildApplet(applet, &error);
  // Packing comes before appending, so with both options the player is followed by the packed
  // form. Each step runs only if the one before gave an image, and a failed step leaves its reason
  // in `error` for the message at the end.
  if (image && packed) image = ov::PackApplet(*image, &error);
  if (image && !playerPath.empty()) {
    std::optional<std::vector<uint8_t>> player = ov::ReadWholeFile(playerPath);
    if (!player) {
      std::fprintf(stderr, "ovapplet: cannot read %s\n", playerPath.c_str());
      return 1;
    }
    image = ov::AppendAppletToPlayer(*player, *image, &error);
  }
  // The output is made executable only when it contains a player. A failed build, pack or append
  // skips the write, so no partial file is left by those steps.
  if (!image || !ov::WriteBytesToFile(*image, out, !playerPath.empty(), &error)) {
    std::fprintf(stderr, "ovapplet: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
