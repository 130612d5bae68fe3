// The bitmap font loader over outside bytes: the first byte picks the
// contents file or the size file. A size file that is accepted is then
// measured and drawn with every character, so that every offset the file
// gave is used.
#include <cstddef>
#include <cstdint>
#include <string>

#include "graphics/bitmap.h"
#include "text/fonts/bitmap_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 1) {
    std::string name;
    ov::ParseFontContents(data, size, mode >> 1, &name);
    return 0;
  }
  ov::ParsedBitmapFont parsed;
  if (!ov::ParseFontSizeFile(data, size, &parsed)) return 0;
  ov::BitmapFontData d = parsed.header;
  d.charLoc = parsed.locations.data();
  d.charSpace = parsed.spaces.empty() ? nullptr : parsed.spaces.data();
  d.charKern = parsed.kerns.empty() ? nullptr : parsed.kerns.data();
  if (parsed.strip.empty()) return 0;
  d.charData = parsed.strip.data();
  ov::FontRecord font{};
  font.kind = ov::FONTKIND_BITMAP;
  font.engineData = &d;
  font.height = d.ysize;
  std::string text;
  for (int c = 0; c < 256; ++c) text.push_back(static_cast<char>(c));
  ov::TextExtentInfo ext{};
  ov::BitmapTextExtent(&font, text.data(), static_cast<int32_t>(text.size()), &ext);
  ov::BitmapHandle* mask = ov::CreateMask(nullptr, 64, 32, true, nullptr, 0);
  if (mask) {
    ov::BitmapRenderText(&font, nullptr, mask, -5, -3, text.data(), static_cast<int32_t>(text.size()),
                         ov::ClipRect{0, 0, 64, 32}, -1);
    ov::DeleteMaskBitmap(mask);
  }
  return 0;
}
