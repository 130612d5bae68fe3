// What scripts put into paths: the vectorgraphics commands with any
// numbers, and texts in UTF-8 from files and the network. The first byte
// picks the input. Texts must decode to valid characters without reading
// past their end; any command sequence must be measured and drawn by the
// inbuilt engine, or refused, without undefined arithmetic, reading
// outside the path or the target, or running without end.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../support/fuzz_reader.h"
#include "draw/freetype_library.h"
#include "draw/inbuilt_path_engine.h"
#include "draw/path_object.h"
#include "draw/utf8_decoder.h"

namespace {

// Mostly coordinates a picture could hold, sometimes any double (NaN,
// infinities, 1e300).
double Coordinate(Reader& in) {
  // One value in sixteen, where the low four bits are zero, becomes a raw double. The other
  // fifteen go through the scaling at the end.
  const uint32_t kind = in.Bits();
  if ((kind & 15) == 0) {
    const uint64_t raw = uint64_t(in.Bits()) << 32 | in.Bits();
    double v;
    std::memcpy(&v, &raw, sizeof v);
    return v;
  }
  // The shift drops the four bits used for the choice and keeps the sign. What is left spans -2^27
  // to 2^27 - 1, so results run from -512 to just under 512: 0x10000001 becomes 2^24 / 2^18 = 64.
  return double(int32_t(kind) >> 4) / double(1 << 18);
}

// Every decoded character is a valid one, and decoding moves forward
// without leaving the text.
void DecodeText(const uint8_t* data, size_t size) {
  // The copy adds the terminating zero that raw input lacks, and the decoder needs it to stop.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* p = text.c_str();
  // Input may hold zero bytes itself, so the text ends at the first one and not at size.
  const char* end = p + std::strlen(p);
  while (true) {
    const char* before = p;
    const uint32_t c = ov::NextUtf8Character(&p);
    if (c == 0) {
      // Zero means the end of the text, so it must not come back while bytes remain.
      if (p != end) std::abort();
      break;
    }
    // The pointer must advance on each round, which is also what makes this loop finish. Values
    // above 10FFFF and the surrogates D800 to DFFF are no characters. Aborting is how a broken
    // rule reaches the fuzzer.
    if (p <= before || p > end || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) std::abort();
  }
}

FT_Face TextFace() {
  // Opened once per process and kept, as the vector font made from it lives across inputs. Without
  // the font file the result is null and text commands carry handle 0.
  static FT_Face face = [] {
    FT_Face f = nullptr;
    if (FT_New_Face(ov::DrawFreeTypeLibrary(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &f) != 0)
      return static_cast<FT_Face>(nullptr);
    return f;
  }();
  return face;
}

// Builds a path from the input, then reads a style and a matrix, measures the path and draws it if
// measuring succeeded. Commands are appended directly, past the argument checks of the script
// commands.
void DrawCommands(Reader& in) {
  ov::PathObject* path = nullptr;
  if (ov::CreatePath(false, 1, &path) != 0) return;
  // Static, so that one font handle serves the whole run instead of a new one for each input.
  static const uint32_t font = TextFace() ? ov::InbuiltCreateVectorFont(TextFace()) : 0;
  using ov::PathOperand;
  for (int n = 0; n < 24 && in.size > 0; ++n) {
    // Read for each command, also for those without such a word. Arcs use it as their last word.
    const uint32_t relative = in.Byte() & 1;
    switch (in.Byte() % 8) {
      case 0:
        // Elements of a braced list are evaluated left to right, so x is read from the input
        // before y.
        ov::AppendPathCommand(path, ov::PATHCMD_MOVE,
                              {PathOperand::Word(relative), PathOperand::Number(Coordinate(in)), PathOperand::Number(Coordinate(in))});
        break;
      case 1:
        ov::AppendPathCommand(path, ov::PATHCMD_LINE,
                              {PathOperand::Word(relative), PathOperand::Number(Coordinate(in)), PathOperand::Number(Coordinate(in))});
        break;
      case 2: {
        double v[6];
        for (double& x : v) x = Coordinate(in);
        ov::AppendPathCommand(path, ov::PATHCMD_CURVE,
                              {PathOperand::Word(relative), PathOperand::Number(v[0]), PathOperand::Number(v[1]),
                               PathOperand::Number(v[2]), PathOperand::Number(v[3]), PathOperand::Number(v[4]),
                               PathOperand::Number(v[5])});
        break;
      }
      case 3: ov::AppendPathCommand(path, ov::PATHCMD_NEWSUBPATH, {}); break;
      case 4: ov::AppendPathCommand(path, ov::PATHCMD_CLOSE, {}); break;
      case 5: {
        // Centre, two radii and two angles. Replaced angles fall from 0 to below 3600: 7250
        // becomes 50.
        double v[6];
        for (double& x : v) x = Coordinate(in);
        // The command refuses angles beyond a few turns; the engine is
        // given what the command lets through.
        for (int i = 4; i < 6; ++i)
          if (!std::isfinite(v[i]) || std::fabs(v[i]) > 3600) v[i] = std::fmod(in.Bits(), 3600.0);
        ov::AppendPathCommand(path, ov::PATHCMD_ARC,
                              {PathOperand::Number(v[0]), PathOperand::Number(v[1]), PathOperand::Number(v[2]),
                               PathOperand::Number(v[3]), PathOperand::Number(v[4]), PathOperand::Number(v[5]),
                               PathOperand::Word(relative)});
        break;
      }
      case 6: {
        double v[4];
        for (double& x : v) x = Coordinate(in);
        // The remainder keeps corner levels within 0 to 100, the range the script command holds
        // them to.
        ov::AppendPathCommand(path, ov::PATHCMD_BOX,
                              {PathOperand::Number(v[0]), PathOperand::Number(v[1]), PathOperand::Number(v[2]),
                               PathOperand::Number(v[3]), PathOperand::Word(in.Byte() % 101),
                               PathOperand::Word(in.Byte() % 101), PathOperand::Word(in.Byte() % 101),
                               PathOperand::Word(in.Byte() % 101)});
        break;
      }
      default: {
        // Limited to what is left of the input, so the string built below cannot read past it.
        const size_t length = std::min<size_t>(in.Byte() % 16, in.size);
        std::string text(reinterpret_cast<const char*>(in.data), length);
        // Cuts the text at its first zero byte, because the path stores it zero-terminated. The
        // input still moves on by the full length.
        text.resize(std::strlen(text.c_str()));
        in.data += length;
        in.size -= length;
        ov::AppendPathCommand(path, ov::PATHCMD_TEXT,
                              {PathOperand::Word(font), PathOperand::Word(in.Byte()), PathOperand::Text(text)});
        break;
      }
    }
  }
  // The first two lengths are at least 1; the third may be 0, which tests a dash of no length.
  double dashes[3] = {double(1 + in.Byte() % 8), double(1 + in.Byte() % 8), double(in.Byte() % 8)};
  ov::VectorStyle style{};
  style.join = in.Byte() % 3;
  style.cap = in.Byte() % 3;
  style.fillRule = in.Byte() & 1;
  style.antiAlias = in.Byte() & 1;
  // 0 to 3, so the count never exceeds the array.
  style.dashCount = in.Byte() % 4;
  style.dashes = style.dashCount ? dashes : nullptr;
  style.dashOffset = in.Byte();
  const int32_t filled = in.Byte() & 1;
  const int32_t lineWidth = in.Byte() % 40;
  ov::VectorMatrix matrix{Coordinate(in), Coordinate(in), Coordinate(in), Coordinate(in)};
  const bool transformed = in.Byte() & 1;

  ov::PathExtentsRequest extents{};
  extents.buffer = path->buffer;
  extents.style = &style;
  extents.filled = filled;
  extents.lineWidth = lineWidth;
  extents.matrix = transformed ? &matrix : nullptr;
  // The buffer is null when no command was appended. A path the engine refuses to measure is not
  // drawn, and that is a valid outcome.
  if (path->buffer && ov::InbuiltGetPathExtents(&extents)) {
    constexpr int32_t kSide = 96;
    // Exactly as large as the request says, so that a write outside the picture leaves the
    // allocation and a memory checker can report it.
    std::vector<uint8_t> target(size_t(kSide) * kSide);
    ov::PathDrawRequest draw{};
    draw.buffer = path->buffer;
    draw.style = &style;
    draw.filled = filled;
    draw.lineWidth = lineWidth;
    draw.target = target.data();
    draw.bytesPerRow = kSide;
    draw.width = kSide;
    draw.height = kSide;
    // The corner of the extents is rounded down, 12.7 to 12. Extents may be infinite or NaN, and
    // those are replaced by 0.
    draw.translateX = std::isfinite(extents.x1) ? std::floor(extents.x1) : 0;
    draw.translateY = std::isfinite(extents.y1) ? std::floor(extents.y1) : 0;
    draw.matrix = extents.matrix;
    ov::InbuiltDrawPath(&draw);
    double x = 0, y = 0;
    // The point itself is not checked; the call just has to finish cleanly on the same path.
    ov::InbuiltGetCurrentPoint(path->buffer, &style, &x, &y);
  }
  // Reached on both outcomes, so paths do not pile up from one input to the next.
  ov::FreePath(nullptr, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Reader in{data + 1, size - 1};
  if (data[0] & 1) DecodeText(in.data, in.size);
  else DrawCommands(in);
  return 0;
}
