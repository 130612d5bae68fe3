// A 1000-character paragraph of 20-pixel anti-aliased Bitstream Vera Sans:
// BM_PrintParagraph prints it into a selected brush through the Print
// command as a script calls it (glyph cache warm); BM_FreeTypeParagraph
// renders the same glyphs with FreeType into a pixel buffer through a glyph
// cache of its own and blends them in, the floor the ratio is read against.
// BM_PrintParagraphColdCache empties the glyph caches before each print (the
// first paragraph fills them again); BM_PrintParagraphWithoutCache uses the
// face opened with {cache = 0}, every glyph rendered: its ratio to
// BM_PrintParagraph is what the cache saves. BM_TextObjectParagraph makes a
// text object of the paragraph: the block of a text drawn whole.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <array>
#include <string>
#include <variant>
#include <vector>

#include "core/arg_helpers.h"
#include "core/group_registration.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/bitmap.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/picture_groups.h"
#include "support/shown_display.h"
#include "runtime/runtime_attrs.h"
#include "stdlib/stdlib_groups.h"
#include "text/fonts/builtin_faces.h"
#include "text/text_group.h"
#include "text/text_layout.h"
#include "vm/vm.h"

namespace ov {
namespace {

constexpr int32_t kWidth = 1920, kHeight = 400, kSize = 20;

std::string Paragraph() {
  const std::string words =
      "The quick brown fox jumps over the lazy dog while Orvella prints text, "
      "measures it, and wraps it at the margins of the brush. ";
  std::string text;
  while (text.size() < 1000) text += words;
  text.resize(1000);
  return text;
}

// The brush, string and text groups, a display record shown as itself, a
// brush selected as the output target and the built-in sans face at 20
// pixels, anti-aliased; made once.
struct Scene {
  VMState* L = nullptr;
  bench::ShownDisplay shown;
  std::string paragraph = Paragraph();
  bool ok = true;

  Scene() {
    L = VMOpen();
    SetRuntimeAttrs(L, RTATTR_QUIET, 1, 0);  // no progress lines between the results
    for (auto open : {OpenBrushLib, OpenStringLib, OpenTextLib}) {
      VMPushValue(L, PSEUDO_GLOBALS);
      open(L);
      VMSetTop(L, 0);
    }
    ok = InitTextFont() == 0;
    ObjectID id{1, nullptr};
    CreateBrushObject(&id, kWidth, kHeight, 0xFF000000, false, false, false, false, false, nullptr);
    ok = ok && Call("selectbrush", {1.0}) == 0;
    ok = ok && UseSans(true) == 0;
    ok = ok && Call("setfontstyle", {16.0}) == 0;  // ANTIALIAS
    ok = ok && Call("setfontcolor", {double{0xFFFFFF}}) == 0;
  }
  using Arg = std::variant<double, std::string>;
  int32_t Call(const char* name, std::initializer_list<Arg> args) {
    VMSetTop(L, 0);
    VMPushString(L, name);
    VMRawGet(L, PSEUDO_GLOBALS);
    for (const Arg& a : args) {
      if (const double* n = std::get_if<double>(&a))
        VMPushNumber(L, *n);
      else
        VMPushLString(L, std::get<std::string>(a).data(), std::get<std::string>(a).size());
    }
    return VMPCall(L, static_cast<int>(args.size()), 0, 0);
  }
  // SetFont with the glyph cache on or off ({cache = 0}).
  int32_t UseSans(bool cache) {
    VMSetTop(L, 0);
    VMPushString(L, "setfont");
    VMRawGet(L, PSEUDO_GLOBALS);
    VMPushString(L, ":::default_sans");
    VMPushNumber(L, kSize);
    VMNewTable(L);
    SetTableIntField(L, "cache", cache ? 1 : 0);
    return VMPCall(L, 3, 0, 0);
  }
  int32_t PrintParagraph() {
    if (int32_t err = Call("locate", {0.0, 0.0})) return err;
    return Call("print", {paragraph});
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_PrintParagraph(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok || s.PrintParagraph() != 0) {
    state.SkipWithError("printing failed");
    return;
  }
  for (auto _ : state) s.PrintParagraph();
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PrintParagraph)->Unit(benchmark::kMicrosecond);

void BM_PrintParagraphColdCache(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) {
    s.Call("freeglyphcache", {0.0});
    s.PrintParagraph();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PrintParagraphColdCache)->Unit(benchmark::kMicrosecond);

void BM_PrintParagraphWithoutCache(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.ok || s.UseSans(false) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  for (auto _ : state) s.PrintParagraph();
  s.UseSans(true);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PrintParagraphWithoutCache)->Unit(benchmark::kMicrosecond);

// A text object of the paragraph wrapped at the brush's width, anti-aliased
// and one-bit: the block the text is drawn into, made whole (its bitmap and
// alpha channel or mask), as text objects, text layers and text put out
// with effects are.
void BM_TextObjectParagraph(benchmark::State& state) {
  Scene& s = TheScene();
  const bool smooth = state.range(0) != 0;
  if (!s.ok || (!smooth && s.Call("setfontstyle", {1.0}) != 0)) {
    state.SkipWithError("set-up failed");
    return;
  }
  const auto make = [&] { return s.Call("createtextobject", {1.0, s.paragraph, double{kAlignLeft}, double{kWidth}}); };
  if (make() != 0) state.SkipWithError("CreateTextObject failed");
  for (auto _ : state) make();
  if (!smooth) s.Call("setfontstyle", {16.0});
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_TextObjectParagraph)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// FreeType alone: the face at the pixel size the player chose, glyphs
// rendered once into a cache, then blended line by line into a buffer of
// the brush's size with the same wrap width.
void BM_FreeTypeParagraph(benchmark::State& state) {
  const BuiltinFace* face = FindBuiltinFace("Bitstream Vera Sans");
  FT_Library library = nullptr;
  FT_Face ft = nullptr;
  if (!face || FT_Init_FreeType(&library) ||
      FT_New_Memory_Face(library, face->data, static_cast<FT_Long>(face->size), 0, &ft) ||
      FT_Set_Pixel_Sizes(ft, 0, kSize)) {
    state.SkipWithError("FreeType failed");
    return;
  }
  std::array<FT_BitmapGlyph, 256> cache{};
  const std::string text = Paragraph();
  std::vector<uint32_t> pixels(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    int32_t x = 0, y = kSize;
    for (unsigned char c : text) {
      FT_BitmapGlyph& g = cache[c];
      if (!g) {
        FT_Glyph glyph = nullptr;
        if (FT_Load_Char(ft, c, FT_LOAD_NO_AUTOHINT) || FT_Get_Glyph(ft->glyph, &glyph)) continue;
        FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1);
        g = reinterpret_cast<FT_BitmapGlyph>(glyph);
      }
      const int32_t advance = static_cast<int32_t>(g->root.advance.x >> 16);
      if (x + advance > kWidth) {
        x = 0;
        y += kSize;
      }
      for (uint32_t row = 0; row < g->bitmap.rows; ++row) {
        const int32_t py = y - g->top + static_cast<int32_t>(row);
        if (py < 0 || py >= kHeight) continue;
        for (uint32_t col = 0; col < g->bitmap.width; ++col) {
          const int32_t px = x + g->left + static_cast<int32_t>(col);
          if (px < 0 || px >= kWidth) continue;
          const uint32_t a = g->bitmap.buffer[row * g->bitmap.pitch + col];
          uint32_t& d = pixels[size_t(py) * kWidth + px];
          uint32_t out = 0;
          for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t dc = (d >> shift) & 255;
            out |= ((255 * a + dc * (255 - a)) / 255) << shift;
          }
          d = out;
        }
      }
      x += advance;
    }
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
  for (FT_BitmapGlyph g : cache)
    if (g) FT_Done_Glyph(&g->root);
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FreeTypeParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ov
