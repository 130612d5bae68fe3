// ovgrab: reads a window's pixels from the X server in DISPLAY (XGetImage
// on a connection of its own) and saves or checks them.
//
//   ovgrab (--name TITLE | --window ID | --root) [--wait SECONDS]
//          [--rect X,Y,W,H] [--save FILE.ppm|FILE.png] [--expect FILE.ppm]
//          [--tolerance N] [--pixel X,Y=RRGGBB]... [--raw X,Y=HEX]...
//          [--print X,Y]...
//
// --pixel compares a pixel as 0xRRGGBB (channels of 16-bit screens widened
// by copying their top bits), --raw compares the pixel value the server
// keeps (565 values on a 16-bit screen), --print prints both. Coordinates
// are relative to the rectangle. --expect compares the whole rectangle with
// a binary PPM file, each channel within the tolerance (default 0).
// --save writes a binary PPM, or a PNG when the name ends in ".png".
// --wait retries finding the window and the checks until they pass or the
// time is up (default 5 seconds), ORVELLA_TEST_TIME_SCALE times longer
// where that is set (a test tree several times slower than the normal one).
// Exit status: 0 all checks passed, 1 a check failed, 2 usage or X errors.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "graphics/codecs/png_codec.h"
#include "ovgrab/window_pixels.h"

namespace {

using ov::test::WindowPixels;

struct PixelCheck {
  int x, y;
  uint32_t value;
  bool raw;
};

struct Settings {
  std::string name;
  Window window = 0;
  bool root = false;
  double wait_seconds = 5;
  int rx = 0, ry = 0, rw = 0, rh = 0;
  std::string save, expect;
  int tolerance = 0;
  std::vector<PixelCheck> checks;
  std::vector<std::pair<int, int>> prints;
};

int Usage(const char* problem) {
  std::fprintf(stderr, "ovgrab: %s\n", problem);
  return 2;
}

bool ParsePoint(const char* text, int* x, int* y, const char** rest) {
  char* end = nullptr;
  *x = static_cast<int>(std::strtol(text, &end, 10));
  if (*end != ',') return false;
  *y = static_cast<int>(std::strtol(end + 1, &end, 10));
  *rest = end;
  return true;
}

bool ParseCheck(const char* text, bool raw, PixelCheck* check) {
  const char* rest = nullptr;
  if (!ParsePoint(text, &check->x, &check->y, &rest) || *rest != '=') return false;
  char* end = nullptr;
  check->value = static_cast<uint32_t>(std::strtoul(rest + 1, &end, 16));
  check->raw = raw;
  return *end == '\0' && end != rest + 1;
}

bool WritePpm(const std::string& path, const WindowPixels& pixels) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << pixels.width << " " << pixels.height << "\n255\n";
  for (uint32_t p : pixels.rgb) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

// Through the player's own PNG writer, into a file opened here.
class FileSink final : public ov::ImageSink {
 public:
  explicit FileSink(const std::string& path) : out_(path, std::ios::binary) {}
  size_t Write(const void* buffer, size_t count) override {
    out_.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(count));
    return out_ ? count : 0;
  }
  bool Seek(int64_t offset) override { return static_cast<bool>(out_.seekp(offset)); }
  int64_t Tell() override { return out_.tellp(); }
  bool Close() override {
    out_.close();
    return !out_.fail();
  }

 private:
  std::ofstream out_;
};

bool WritePng(const std::string& path, const WindowPixels& pixels) {
  FileSink sink(path);
  const int32_t error = ov::SavePNG(sink, pixels.rgb.data(), pixels.width * 4, pixels.width, pixels.height, false);
  return sink.Close() && error == 0;
}

bool WritePicture(const std::string& path, const WindowPixels& pixels) {
  const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
  return png ? WritePng(path, pixels) : WritePpm(path, pixels);
}

bool ReadPpm(const std::string& path, int* width, int* height, std::vector<uint32_t>* rgb) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  if (!(in >> magic >> *width >> *height >> maximum) || magic != "P6" || maximum != 255) return false;
  in.get();
  rgb->resize(static_cast<size_t>(*width) * *height);
  for (uint32_t& p : *rgb) {
    unsigned char c[3];
    if (!in.read(reinterpret_cast<char*>(c), 3)) return false;
    p = (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
  }
  return true;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Empty when every check passes, else what differed.
std::string Check(const Settings& s, const WindowPixels& pixels) {
  std::ostringstream problems;
  char line[160];
  for (const PixelCheck& c : s.checks) {
    if (c.x < 0 || c.y < 0 || c.x >= pixels.width || c.y >= pixels.height) {
      std::snprintf(line, sizeof line, "pixel %d,%d lies outside %dx%d\n", c.x, c.y, pixels.width, pixels.height);
      problems << line;
      continue;
    }
    const uint32_t got = c.raw ? pixels.Raw(c.x, c.y) : pixels.Rgb(c.x, c.y);
    if (got != c.value) {
      std::snprintf(line, sizeof line, "pixel %d,%d: %s %06X, expected %06X\n", c.x, c.y, c.raw ? "raw" : "colour",
                    got, c.value);
      problems << line;
    }
  }
  if (!s.expect.empty()) {
    int width = 0, height = 0;
    std::vector<uint32_t> expected;
    if (!ReadPpm(s.expect, &width, &height, &expected)) {
      problems << "cannot read " << s.expect << "\n";
    } else if (width != pixels.width || height != pixels.height) {
      std::snprintf(line, sizeof line, "size %dx%d, expected %dx%d\n", pixels.width, pixels.height, width, height);
      problems << line;
    } else {
      int differing = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const uint32_t got = pixels.Rgb(x, y), want = expected[static_cast<size_t>(y) * width + x];
          if (Near(got, want, s.tolerance)) continue;
          if (differing++ < 5) {
            std::snprintf(line, sizeof line, "pixel %d,%d: colour %06X, expected %06X\n", x, y, got, want);
            problems << line;
          }
        }
      }
      if (differing > 5) problems << differing << " pixels differ\n";
    }
  }
  return problems.str();
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needs_value = [&] {
      if (value == nullptr) return false;
      ++i;
      return true;
    };
    if (option == "--root") {
      s.root = true;
    } else if (option == "--name" && needs_value()) {
      s.name = value;
    } else if (option == "--window" && needs_value()) {
      s.window = static_cast<Window>(std::strtoul(value, nullptr, 0));
    } else if (option == "--wait" && needs_value()) {
      s.wait_seconds = std::strtod(value, nullptr);
    } else if (option == "--rect" && needs_value()) {
      if (std::sscanf(value, "%d,%d,%d,%d", &s.rx, &s.ry, &s.rw, &s.rh) != 4) return Usage("bad --rect");
    } else if (option == "--save" && needs_value()) {
      s.save = value;
    } else if (option == "--expect" && needs_value()) {
      s.expect = value;
    } else if (option == "--tolerance" && needs_value()) {
      s.tolerance = std::atoi(value);
    } else if ((option == "--pixel" || option == "--raw") && needs_value()) {
      PixelCheck check{};
      if (!ParseCheck(value, option == "--raw", &check)) return Usage("bad pixel check");
      s.checks.push_back(check);
    } else if (option == "--print" && needs_value()) {
      int x = 0, y = 0;
      const char* rest = nullptr;
      if (!ParsePoint(value, &x, &y, &rest) || *rest != '\0') return Usage("bad --print");
      s.prints.emplace_back(x, y);
    } else {
      return Usage(("unknown or incomplete option " + option).c_str());
    }
  }
  if (s.name.empty() && s.window == 0 && !s.root) return Usage("name a window: --name, --window or --root");
  if (const char* scale = std::getenv("ORVELLA_TEST_TIME_SCALE")) s.wait_seconds *= std::max(1.0, std::atof(scale));
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return Usage("cannot open the display");

  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(s.wait_seconds);
  std::string problems;
  int status = 1;
  for (;;) {
    Window window = s.root ? DefaultRootWindow(display) : s.window;
    if (!s.name.empty()) window = ov::test::FindWindowByName(display, s.name);
    auto pixels = window != 0 ? ov::test::GrabWindowPixels(display, window, s.rx, s.ry, s.rw, s.rh) : std::nullopt;
    if (!pixels) {
      problems = "no such window or rectangle\n";
    } else {
      problems = Check(s, *pixels);
      if (problems.empty() || std::chrono::steady_clock::now() >= limit) {
        for (const auto& [x, y] : s.prints) {
          if (x >= 0 && y >= 0 && x < pixels->width && y < pixels->height)
            std::printf("%d,%d raw %X colour %06X\n", x, y, pixels->Raw(x, y), pixels->Rgb(x, y));
        }
        if (!s.save.empty() && !WritePicture(s.save, *pixels)) {
          problems += "cannot write " + s.save + "\n";
          status = 2;
        }
      }
    }
    if (problems.empty()) {
      status = 0;
      break;
    }
    if (std::chrono::steady_clock::now() >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  if (!problems.empty()) std::printf("ovgrab: %s", problems.c_str());
  return problems.empty() ? 0 : status;
}
