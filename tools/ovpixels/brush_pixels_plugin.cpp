// ovt_pixels: script commands that print what a brush holds, for the script
// tests of the commands that change brushes.
//   ovt_BrushSize(id)        -> width, height
//   ovt_BrushRow(id, y)      -> "AARRGGBB AARRGGBB ..." of row y
//   ovt_BrushPixel(id, x, y) -> "AARRGGBB"
//   ovt_PageFaults()         -> the minor page faults of the player so far
// Alpha is the brush's alpha byte, 00 or FF from its mask, FF without
// either. A missing brush (or a position outside it) raises ERR_WRONGUSAGE.
// The page faults tell whether the memory a command wrote was the program's
// already (none) or had to come from the system (one per page).
// It is also a picture saver: the format #IMGFMT_OVTNAME (9001) writes into the
// file it is handed that file's name, for the tests of what savers get.
// And an anim saver of two formats, #ANMFMT_OVTFRAMES (9002, ARGB frames that
// may carry alpha) and #ANMFMT_OVTPALETTE (9003, palette frames), which
// write a line of text for the stream's start, for each frame (its record,
// the palette entry at its transparent index and the pixels of its corners)
// and for its end. A file name holding
// "refuse" fails to begin; a frame with a delay of 666 ms fails to write.
// And an anim loader of the IFF ANIM files whose names hold "ovtanim": every
// frame of the file's size is yellow (0x00FFFF00) and shows 40 ms, so the
// tests see which loader served a file the inbuilt reader reads too.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "orvella/plugin.h"

using namespace ov;

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kWrongUsage = 1055;

const PluginAPI* g_api = nullptr;

// The layout in which the host passes object identifiers.
struct Identifier {
  int32_t number;
  void* pointer;
};

template <typename Fn>
Fn Script(int slot) {
  return PluginEntry<Fn>(g_api->script, slot);
}
template <typename Fn>
Fn Graphics(int slot) {
  return PluginEntry<Fn>(g_api->graphics, slot);
}

// The brush's pixels as ARGB words, with its size; null when missing.
struct Pixels {
  uint32_t* words = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  explicit Pixels(void* state) {
    Identifier id{};
    Script<Identifier* (*)(void*, int, Identifier*)>(SCR_GetObjectIDArg)(state, 1, &id);
    PluginTagItem tags[] = {{1, reinterpret_cast<uintptr_t>(&width)}, {2, reinterpret_cast<uintptr_t>(&height)}, {0, 0}};
    words = Graphics<uint32_t* (*)(Identifier, const PluginTagItem*)>(GFX_GetBrushARGB)(id, tags);
  }
  ~Pixels() {
    if (words) Graphics<void (*)(void*)>(GFX_FreeARGB)(words);
  }
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
};

int32_t IntegerArg(void* state, int n) { return Script<int32_t (*)(void*, int)>(SCR_CheckArgInteger)(state, n); }
void PushNumber(void* state, double v) { Script<void (*)(void*, double)>(SCR_PushNumber)(state, v); }
void PushString(void* state, const std::string& s) {
  Script<void (*)(void*, const char*, size_t)>(SCR_PushLString)(state, s.data(), s.size());
}
std::string Hex(uint32_t word) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(word));
  return text;
}

int32_t BrushSize(void* state) {
  Pixels p(state);
  if (!p.words) return kWrongUsage;
  PushNumber(state, p.width);
  PushNumber(state, p.height);
  return 2;
}

int32_t BrushRow(void* state) {
  Pixels p(state);
  const int32_t y = IntegerArg(state, 2);
  if (!p.words || y < 0 || y >= p.height) return kWrongUsage;
  std::string row;
  for (int32_t x = 0; x < p.width; ++x) {
    if (x) row += ' ';
    row += Hex(p.words[static_cast<size_t>(y) * p.width + x]);
  }
  PushString(state, row);
  return 1;
}

int32_t BrushPixel(void* state) {
  Pixels p(state);
  const int32_t x = IntegerArg(state, 2);
  const int32_t y = IntegerArg(state, 3);
  if (!p.words || x < 0 || y < 0 || x >= p.width || y >= p.height) return kWrongUsage;
  PushString(state, Hex(p.words[static_cast<size_t>(y) * p.width + x]));
  return 1;
}

int32_t PageFaults(void* state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  PushNumber(state, static_cast<double>(usage.ru_minflt));
  return 1;
}

const PluginCommand kCommands[] = {{"ovt_BrushSize", BrushSize},   {"ovt_BrushRow", BrushRow},
                                   {"ovt_BrushPixel", BrushPixel}, {"ovt_PageFaults", PageFaults},
                                   {nullptr, nullptr}};
const PluginConstant kConstants[] = {{nullptr, nullptr, 0}};

}  // namespace

EXPORT uint32_t RegisterImageSaver(SaverFormat* format) {
  *format = {SAVERFLAG_TRUECOLOUR, 9001, "ovtname"};
  return 0;
}
EXPORT long SaveImage(const char* path, PluginImageSaveRecord*) {
  FILE* file = std::fopen(path, "w");
  if (!file) return 0;
  const bool written = std::fputs(path, file) >= 0;
  return std::fclose(file) == 0 && written ? 1 : 0;
}

// One anim stream: the file its lines go to.
struct AnimStream {
  FILE* file;
  long width, height;
  int frames;
};

EXPORT uint32_t RegisterAnimSaver(SaverFormat* format) {
  // Called once per format; bit 16 of the answer asks for the next one.
  static int next = 0;
  constexpr uint32_t kMore = 16;
  if (next++ % 2 == 0) {
    *format = {SAVERFLAG_TRUECOLOUR | SAVERFLAG_ALPHA, 9002, "ovtframes"};
    return kMore;
  }
  *format = {0, 9003, "ovtpalette"};
  return 0;
}
EXPORT long BeginAnimStream(const char* path, long width, long height, long mode, long quality, long fps) {
  if (std::strstr(path, "refuse")) return 0;
  FILE* file = std::fopen(path, "w");
  if (!file) return 0;
  std::fprintf(file, "begin %ldx%ld mode %ld quality %ld fps %ld\n", width, height, mode, quality, fps);
  return reinterpret_cast<long>(new AnimStream{file, width, height, 0});
}
EXPORT long WriteAnimFrame(long handle, const PluginAnimFrameRecord* record, long) {
  auto* stream = reinterpret_cast<AnimStream*>(handle);
  if (record->delay == 666) return 0;
  const bool indexed = record->palette != nullptr;
  // A corner as "AARRGGBB", or "index:RRGGBB" for palette frames.
  const auto entry = [&](uint32_t index) {
    return std::to_string(index) + ":" + Hex(record->palette[index & 255]).substr(2);
  };
  const auto corner = [&](long x, long y) {
    const auto* row = static_cast<const uint8_t*>(record->pixels) + y * record->bytes_per_row;
    if (!indexed) return Hex(reinterpret_cast<const uint32_t*>(row)[x]);
    return entry(row[x]);
  };
  // The transparent index with its palette entry, as "index:RRGGBB".
  const std::string transparent = !(record->flags & 2) ? std::string("-")
                                  : indexed           ? entry(record->transparent_index)
                                                      : std::to_string(record->transparent_index);
  std::fprintf(stream->file, "frame %d delay %u flags %u format %u row %u colours %u transparent %s corners %s %s\n",
               ++stream->frames, record->delay, record->flags, record->format, record->bytes_per_row,
               record->colours, transparent.c_str(), corner(0, 0).c_str(),
               corner(stream->width - 1, stream->height - 1).c_str());
  return 1;
}
EXPORT void FinishAnimStream(long handle) {
  auto* stream = reinterpret_cast<AnimStream*>(handle);
  std::fprintf(stream->file, "finish %d\n", stream->frames);
  std::fclose(stream->file);
  delete stream;
}

// What the host hands OpenAnim and LoadFrame.
struct AnimInfo {
  uint32_t width, height, reserved0, frames, hasAlpha, reserved1;
  const char* adapter;
  uint32_t flags;
};
struct AnimFrameParams {
  uint32_t reserved[4];
  uint32_t loadAlpha, hasTransparentPen, reserved1, flag;
};
struct YellowAnim {
  uint32_t width, height;
};

uint32_t BE32(const unsigned char* p) { return uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The size from the BMHD of the first frame and one frame per further FORM.
EXPORT void* OpenAnim(const char* name, AnimInfo* info) {
  if (!std::strstr(name, "ovtanim")) return nullptr;
  FILE* file = std::fopen(name, "rb");
  if (!file) return nullptr;
  unsigned char head[40];
  const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
  uint32_t frames = 0;
  for (long at = 12; read && std::fseek(file, at, SEEK_SET) == 0;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, file) != 8 || std::memcmp(chunk, "FORM", 4) != 0) break;
    ++frames;
    at += 8 + static_cast<long>(BE32(chunk + 4) + (BE32(chunk + 4) & 1));
  }
  std::fclose(file);
  if (!read || std::memcmp(head + 24, "BMHD", 4) != 0 || frames == 0) return nullptr;
  info->width = static_cast<uint32_t>(head[32] << 8 | head[33]);
  info->height = static_cast<uint32_t>(head[34] << 8 | head[35]);
  info->frames = frames;
  return new YellowAnim{info->width, info->height};
}
EXPORT uint32_t* LoadFrame(void* handle, int32_t, AnimFrameParams*, void*) {
  const auto* anim = static_cast<YellowAnim*>(handle);
  const size_t pixels = size_t{anim->width} * anim->height;
  auto* frame = new uint32_t[pixels];
  for (size_t i = 0; i < pixels; ++i) frame[i] = 0x00FFFF00;
  return frame;
}
EXPORT void FreeFrame(uint32_t* frame) { delete[] frame; }
EXPORT int32_t GetFrameDelay(void*, int32_t, void*) { return 40; }
EXPORT void CloseAnim(void* handle) { delete static_cast<YellowAnim*>(handle); }

EXPORT int InitPlugin(PluginInfo* info, const PluginAPI* api, const char*) {
  g_api = api;
  info->capabilities = PLUGINCAPS_LIBRARY | PLUGINCAPS_SAVEIMAGE | PLUGINCAPS_SAVEANIM | PLUGINCAPS_ANIM;
  info->version = 1;
  info->revision = 0;
  info->required_version = 6;
  info->required_revision = 0;
  info->name = "Brush pixels for the script tests";
  info->modulename = "ovt_pixels";
  info->author = "Orvella tests";
  info->description = "Prints the pixels of brushes and what picture and anim savers get; loads yellow anims";
  return 1;
}
EXPORT void ClosePlugin() {}
EXPORT const char* GetBaseTable() { return nullptr; }
EXPORT const PluginCommand* GetCommands() { return kCommands; }
EXPORT const PluginConstant* GetConstants() { return kConstants; }
EXPORT int32_t InitLibrary(void*) { return 0; }
EXPORT void FreeLibrary(void*) {}
