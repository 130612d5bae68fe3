#include "text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/arg_helpers.h"
#include "core/number_literal.h"
#include "display/display_list.h"
#include "draw/draw_target.h"
#include "graphics/adapter_drawing.h"
#include "graphics/bitmap.h"
#include "graphics/blits.h"
#include "graphics/clip_rect.h"
#include "graphics/display_adapter.h"
#include "graphics/geometry.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"
#include "graphics/safe_blt.h"
#include "graphics/soft_pixel_bitmap.h"
#include "layers/layer_engine_core.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/double_buffer.h"
#include "pictures/draw_tags.h"
#include "pictures/object_drawing.h"
#include "pictures/output_target.h"
#include "runtime/error_codes.h"
#include "text/fonts/font_layer.h"
#include "text/styled_text.h"

namespace ov {

TextBlockImages::~TextBlockImages() {
  if (bitmap) DeleteBitmap(bitmap);
  if (mask) DeleteMaskBitmap(mask);
  if (alpha) DeleteAlphaBitmap(alpha);
}

namespace {

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// One styled piece of text on one line.
struct TextRun {
  size_t start, length;  // in the layout's work text
  int32_t x, y;          // relative to the block's left edge and the line's top
  StyledExtent extent;   // of the run as laid out, trailing blanks included
  TextStyle style;
  bool trimmed = false;  // blanks cut off after measuring: extent no longer fits the text
};

// A tag's numeric argument: "#NAME" names a script constant, anything else
// is a number literal. Values of 2^31 and more keep their bits (colours
// with a transparency byte).
int32_t ParseTagNumber(VMState* L, const char* text, size_t* used, int32_t* out) {
  if (*text == '"' || *text == '\'') return ERR_VALUEEXPECTED;
  double value = 0;
  if (*text == '#') {
    int consumed = 0;
    const char* str = nullptr;
    if (int32_t e = ParseConstantName(L, text, &consumed, &str, &value)) return e;
    if (str) return ERR_VALUEEXPECTED;
    *used = static_cast<size_t>(consumed);
  } else {
    int32_t error = 0;
    value = ParseNumberLiteral(text, used, &error);
    if (error) return error;
  }
  if (value >= 2147483648.0 && value < 4294967296.0) value -= 4294967296.0;
  *out = value < INT32_MIN || value > INT32_MAX ? 0 : static_cast<int32_t>(value);
  return 0;
}

class Layout {
 public:
  Layout(VMState* L, const TextItem& item, int32_t kind, bool tagsOff, FontRecord* font)
      : L_(L), item_(item), kind_(kind), tagsOff_(tagsOff), font_(font), style_(item.style) {}

  // Scans the text into runs; wrapWidth 0 does not wrap.
  int32_t Scan(int32_t startX, int32_t wrapWidth) {
    wrapWidth_ = wrapWidth;
    pendX_ = startX;
    const char* t = item_.text;
    const size_t n = static_cast<size_t>(std::max(item_.length, 0));
    work_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const char c = t[i];
      if (c == '\r') continue;
      if (c == '\n') {
        if (int32_t e = EndWord()) return e;
        if (int32_t e = Flush(work_.size())) return e;
        NewLine();
        continue;
      }
      if (c == '\t' && kind_ == 11) {
        if (int32_t e = EndWord()) return e;
        if (int32_t e = Flush(work_.size())) return e;
        Tab();
        continue;
      }
      if (c == ' ' || c == '\t') {
        if (int32_t e = EndWord()) return e;
        work_.push_back(' ');
        continue;
      }
      if (c == ']') {
        if (i + 1 < n && t[i + 1] == ']') ++i;
        else if (!tagsOff_) return ERR_TEXTSYNTAX;
        Visible(']');
        continue;
      }
      if (c == '[') {
        if (i + 1 < n && t[i + 1] == '[') {
          ++i;
          Visible('[');
          continue;
        }
        if (!tagsOff_) {
          if (int32_t e = Tag(t, n, &i)) return e;
          continue;
        }
      }
      Visible(c);
    }
    if (int32_t e = EndWord()) return e;
    return Flush(work_.size());
  }

  // Drops the trailing blanks of every line's last run where they show
  // nothing and change no alignment.
  void TrimLines() {
    for (size_t i = 0; i < runs_.size(); ++i) {
      TextRun& r = runs_[i];
      const bool lastOfLine = i + 1 == runs_.size() || runs_[i + 1].y != r.y;
      if (!lastOfLine) continue;
      if (item_.align == kAlignLeft && !(r.style.style & TEXTSTYLE_UNDERLINED && !(r.style.style & TEXTSTYLE_NORMAL)))
        continue;
      while (r.length && work_[r.start + r.length - 1] == ' ') {
        --r.length;
        r.trimmed = true;
      }
    }
    std::erase_if(runs_, [](const TextRun& r) { return r.length == 0; });
  }

  std::vector<TextRun>& runs() { return runs_; }
  const std::string& work() const { return work_; }
  const std::vector<int32_t>& breaks() const { return breaks_; }
  const std::vector<int32_t>& tabsTaken() const { return tabsTaken_; }
  int32_t EndX() const { return pendX_; }
  int32_t LineY() const { return lineY_; }
  int32_t encoding() const { return item_.encoding; }

 private:
  void Visible(char c) {
    if (!inWord_) {
      inWord_ = true;
      wordStart_ = work_.size();
      wordFirstRun_ = runs_.size() + (pendStart_ < wordStart_ ? 1 : 0);
    }
    work_.push_back(c);
  }

  // The glyphs of a large font take a while each: the user's stop ends
  // the layout between two pieces.
  int32_t Measure(size_t from, size_t to, StyledExtent* e) {
    if (int32_t err = MeasureStyledPiece(&prefix_, work_.data(), from, to, item_.encoding, e, &style_)) return err;
    return UserStopped() ? ERR_USERABORT : 0;
  }

  // The text pending since the last change becomes a run; mid-word the run
  // is cut at the word start so that the word can move on its own.
  int32_t Flush(size_t end) {
    if (inWord_ && pendStart_ < wordStart_ && wordStart_ < end)
      if (int32_t e = AddRun(wordStart_)) return e;
    return AddRun(end);
  }

  int32_t AddRun(size_t end) {
    if (end <= pendStart_) return 0;
    TextRun r{pendStart_, end - pendStart_, pendX_, lineY_, {}, style_, false};
    if (int32_t e = Measure(pendStart_, end, &r.extent)) return e;
    runs_.push_back(r);
    pendX_ = static_cast<int32_t>(std::clamp<int64_t>(int64_t{pendX_} + r.extent.font.width, INT32_MIN, INT32_MAX));
    pendStart_ = end;
    return 0;
  }

  void NewLine() {
    lineY_ = static_cast<int32_t>(std::min<int64_t>(int64_t{lineY_} + font_->height, INT32_MAX));
    pendX_ = 0;
  }

  // A tab moves to the first stop right of the pen, or to a new line when
  // there is none or it lies beyond the wrap width. A layout again follows
  // what the first layout's tabs did, whatever its measures say now.
  void Tab() {
    const int32_t left = item_.leftMargin;
    const int32_t stops = std::clamp(item_.tabCount, 0, kTabStops);
    int32_t taken = -1;
    const size_t n = tabsTaken_.size();
    if (item_.tabTable && n < static_cast<size_t>(std::max(item_.tabTableCount, 0)) &&
        item_.tabTable[n] < stops) {
      taken = item_.tabTable[n];
    } else {
      for (int32_t k = 0; k < stops; ++k)
        if (item_.tabs[k] > int64_t{pendX_} + left) {
          taken = k;
          break;
        }
      if (taken >= 0 && wrapWidth_ > 0 && wrapWidth_ <= int64_t{item_.tabs[taken]} - left) taken = -1;
    }
    tabsTaken_.push_back(taken);
    if (taken < 0) NewLine();
    else pendX_ = static_cast<int32_t>(std::clamp<int64_t>(int64_t{item_.tabs[taken]} - left, INT32_MIN, INT32_MAX));
  }

  // At the end of every word: the word moves to a new line when it reaches
  // past the wrap width (or the wrap table says so) and does not begin its
  // line already.
  int32_t EndWord() {
    if (!inWord_) return 0;
    const int32_t number = wordNumber_++;
    const size_t end = work_.size();
    int32_t wordX = pendX_;
    StyledExtent e{};
    if (wordStart_ > pendStart_) {
      if (int32_t err = Measure(pendStart_, wordStart_, &e)) return err;
      wordX += e.font.width;
    } else {
      // The word began in runs already made.
      wordX = wordFirstRun_ < runs_.size() ? runs_[wordFirstRun_].x : pendX_;
    }
    bool brk = false;
    if (item_.wrapTable) {
      while (wrapAt_ < item_.wrapCount && item_.wrapTable[wrapAt_] < number) ++wrapAt_;
      brk = wrapAt_ < item_.wrapCount && item_.wrapTable[wrapAt_] == number;
    } else if (wrapWidth_ > 0) {
      int64_t right = 0;
      if (end > pendStart_) {
        if (int32_t err = Measure(pendStart_, end, &e)) return err;
        right = int64_t{pendX_} + e.boxWidth + e.rightExt;
      } else if (!runs_.empty()) {
        const TextRun& r = runs_.back();
        right = int64_t{r.x} + r.extent.boxWidth + r.extent.rightExt;
      }
      brk = wrapWidth_ < right;
    }
    inWord_ = false;
    if (!brk || wordX <= 0) return 0;
    if (!item_.wrapTable) breaks_.push_back(number);
    if (pendStart_ < wordStart_)
      if (int32_t err = AddRun(wordStart_)) return err;
    const int32_t pen = pendX_;
    NewLine();
    for (size_t k = wordFirstRun_; k < runs_.size(); ++k) {
      runs_[k].x -= wordX;
      runs_[k].y = lineY_;
    }
    pendX_ = pen - wordX;
    return 0;
  }

  int32_t Tag(const char* t, size_t n, size_t* at) {
    size_t i = *at + 1;
    auto skip = [&] {
      while (i < n && IsBlankOrTab(t[i])) ++i;
    };
    skip();
    bool closing = false;
    if (i < n && t[i] == '/') {
      closing = true;
      ++i;
      skip();
    }
    auto nameIs = [&](const char* name, size_t len) {
      return n - i >= len && strncasecmp(t + i, name, len) == 0;
    };
    TextStyle next = style_;
    next.style &= ~TEXTSTYLE_NORMAL;
    const auto letterTag = [&](int32_t flag) -> int32_t {
      ++i;
      if (i < n && !IsBlankOrTab(t[i]) && t[i] != ']') return ERR_UNKTEXTFMT;
      if (closing) next.style &= ~flag;
      else next.style |= flag;
      return 0;
    };
    // "shadow" (colour, size, direction) and "edge" (colour, size): omitted
    // arguments keep the current values.
    const auto effect = [&](int32_t flag, int32_t* colour, int32_t* size, int32_t maxSize, int32_t* dir) -> int32_t {
      if (closing) {
        next.style &= ~flag;
        return 0;
      }
      int32_t args[3];
      int32_t count = 0;
      if (int32_t e = Arguments(t, n, &i, args, dir ? 3 : 2, &count)) return e;
      if (count > 0) *colour = args[0];
      if (count > 1) {
        if (args[1] < 1 || args[1] > maxSize) return ERR_WRONGUSAGE;
        *size = args[1];
      }
      if (count > 2) *dir = args[2] & 255;
      next.style |= flag;
      return 0;
    };
    const char c = i < n ? static_cast<char>(t[i] | 0x20) : 0;
    int32_t err = 0;
    if (nameIs("color", 5)) {
      i += 5;
      if (closing) {
        if (colours_.empty()) return ERR_TEXTSYNTAX;
        next.color = colours_.back();
        colours_.pop_back();
      } else {
        int32_t args[1];
        int32_t count = 0;
        if ((err = Arguments(t, n, &i, args, 1, &count))) return err;
        if (count < 1) return ERR_TEXTARG;
        colours_.push_back(style_.color);
        next.color = args[0];
      }
    } else if (nameIs("shadow", 6)) {
      i += 6;
      err = effect(TEXTSTYLE_SHADOW, &next.shadowColor, &next.shadowSize, 64, &next.shadowDir);
    } else if (nameIs("edge", 4)) {
      i += 4;
      err = effect(TEXTSTYLE_EDGE, &next.edgeColor, &next.edgeSize, 8, nullptr);
    } else if (c == 'b') {
      err = letterTag(TEXTSTYLE_BOLD);
    } else if (c == 'i') {
      err = letterTag(TEXTSTYLE_ITALIC);
    } else if (c == 'u') {
      err = letterTag(TEXTSTYLE_UNDERLINED);
    } else {
      return ERR_UNKTEXTFMT;
    }
    if (err) return err;
    skip();
    if (i >= n || t[i] != ']') return ERR_SQBRACKETCLOSE;
    *at = i;
    if (int32_t e = Flush(work_.size())) return e;
    if (next.style == 0) next.style = TEXTSTYLE_NORMAL;
    ClampTextStyle(&next);
    style_ = next;
    return 0;
  }

  // "=" and up to `max` numbers separated by ","; no "=" gives none.
  int32_t Arguments(const char* t, size_t n, size_t* at, int32_t* out, int32_t max, int32_t* count) {
    size_t i = *at;
    while (i < n && IsBlankOrTab(t[i])) ++i;
    *count = 0;
    if (i >= n || t[i] != '=') return 0;
    ++i;
    for (;;) {
      while (i < n && IsBlankOrTab(t[i])) ++i;
      if (i >= n || t[i] == ']') return ERR_VALUEEXPECTED;
      // Number literals read up to the tag's end only.
      size_t end = i;
      while (end < n && t[end] != ',' && t[end] != ']' && !IsBlankOrTab(t[end])) ++end;
      const std::string piece(t + i, end - i);
      size_t used = 0;
      int32_t value = 0;
      if (int32_t e = ParseTagNumber(L_, piece.c_str(), &used, &value)) return e;
      if (used != piece.size()) return ERR_SQBRACKETCLOSE;
      if (*count < max) out[*count] = value;
      ++*count;
      i = end;
      while (i < n && IsBlankOrTab(t[i])) ++i;
      if (i < n && t[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    *count = std::min(*count, max);
    *at = i;
    return 0;
  }

  VMState* L_;
  const TextItem& item_;
  int32_t kind_;
  bool tagsOff_;
  FontRecord* font_;
  TextStyle style_;
  std::vector<int32_t> colours_;
  std::string work_;
  std::vector<TextRun> runs_;
  std::vector<int32_t> breaks_;
  std::vector<int32_t> tabsTaken_;
  // Every piece measured starts where the pending text starts: the line's
  // glyphs are measured once as the line grows word by word.
  TextPrefixExtent prefix_;
  size_t pendStart_ = 0;
  int32_t pendX_ = 0, lineY_ = 0;
  int32_t wrapWidth_ = 0;
  bool inWord_ = false;
  size_t wordStart_ = 0, wordFirstRun_ = 0;
  int32_t wordNumber_ = 0, wrapAt_ = 0;
};

// The lines of the runs placed: text that stayed on its first line starts
// at startX (out), and each line is aligned within the widest line.
void PlaceRuns(std::vector<TextRun>& runs, int32_t startX, int32_t align, int32_t* outStartX) {
  const bool oneLine = std::all_of(runs.begin(), runs.end(), [](const TextRun& r) { return r.y == 0; });
  *outStartX = 0;
  if (oneLine && startX) {
    for (TextRun& r : runs) r.x -= startX;
    *outStartX = startX;
  }
  int64_t total = 0;
  for (const TextRun& r : runs) total = std::max<int64_t>(total, int64_t{r.x} + r.extent.font.maxX + 1);
  if (align == kAlignCenter || align == kAlignRight) {
    for (size_t i = 0; i < runs.size();) {
      size_t j = i;
      while (j + 1 < runs.size() && runs[j + 1].y == runs[i].y) ++j;
      const int64_t r = int64_t{runs[j].x} + runs[j].extent.font.maxX;
      const int64_t shift = align == kAlignCenter ? (total - 1 - r) / 2 : total - 1 - r;
      for (size_t k = i; k <= j; ++k) runs[k].x = static_cast<int32_t>(runs[k].x + shift);
      i = j + 1;
    }
  }
}

// Where the block of (non-empty) placed runs lies and how large it is,
// from the blocks of the runs (at their full width).
struct BlockPlace {
  int64_t minLeft, minTop;
  int64_t width, height;
};
BlockPlace PlaceBlock(const std::vector<TextRun>& runs, const std::vector<StyledExtent>& extents,
                      const std::vector<RunBox>& boxes, const FontRecord* font, int32_t wrapWidth) {
  int64_t minLeft = 0, minTop = 0, maxRight = 0, maxBottom = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const TextRun& r = runs[i];
    const RunBox& b = boxes[i];
    minLeft = std::min<int64_t>(minLeft, int64_t{r.x} + b.left);
    minTop = std::min<int64_t>(minTop, int64_t{r.y} + b.top);
    maxRight = std::max<int64_t>(maxRight, int64_t{r.x} + StyledRunRight(extents[i]));
    maxBottom = std::max<int64_t>(maxBottom, int64_t{r.y} + b.top + b.height);
  }
  maxBottom = std::max<int64_t>(maxBottom, int64_t{runs.back().y} + font->height + 1);
  // A wrapped block ends at the wrap width, but never cuts into ink: a
  // word wider than the wrap width stands whole on its line.
  int64_t inkRight = 0;
  for (const TextRun& r : runs)
    inkRight = std::max<int64_t>(inkRight, int64_t{r.x} + r.extent.font.maxX + 1 + r.extent.rightExt);
  int64_t width = maxRight - minLeft;
  if (wrapWidth > 0) width = std::min(width, std::max<int64_t>(wrapWidth, inkRight) - minLeft);
  return BlockPlace{minLeft, minTop, std::max<int64_t>(width, 1), std::max<int64_t>(maxBottom - minTop, 1)};
}

// What the run measures as it is drawn: a trimmed run is measured again.
int32_t DrawnExtent(const Layout& layout, const TextRun& r, StyledExtent* out) {
  if (!r.trimmed) {
    *out = r.extent;
    return 0;
  }
  return MeasureStyledText(layout.work().data() + r.start, static_cast<int32_t>(r.length), layout.encoding(), out,
                           &r.style);
}

// What each placed run measures as it is drawn, where its block lies from
// its origin, and the block of all of them. A block that no picture could
// hold is refused as such a picture is (ERR_BITMAP), before anything is
// reserved for it: the layout knows its size before a glyph is drawn.
struct PlacedBlocks {
  std::vector<StyledExtent> extents;
  std::vector<RunBox> boxes;
  BlockPlace place;
};
int32_t PlaceRunBlocks(Layout& layout, FontRecord* font, int32_t wrapWidth, PlacedBlocks* out) {
  const std::vector<TextRun>& runs = layout.runs();
  out->extents.resize(runs.size());
  out->boxes.resize(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    if (int32_t e = DrawnExtent(layout, runs[i], &out->extents[i])) return e;
    out->boxes[i] = StyledRunBox(out->extents[i], runs[i].style.font ? runs[i].style.font : font);
  }
  if (UserStopped()) return ERR_USERABORT;
  out->place = PlaceBlock(runs, out->extents, out->boxes, font, wrapWidth);
  if (!BitmapSizeFits(static_cast<double>(out->place.width), static_cast<double>(out->place.height)))
    return ERR_BITMAP;
  return 0;
}

// The placed runs drawn into one block, one after the other: each run
// takes the place of what the runs before it left where it covers. They
// are drawn straight into the block's bitmap and its alpha channel (its
// mask, when they draw whole pixels only), so that the block of a large
// picture holds that picture and little more.
int32_t RenderPlacedRuns(Layout& layout, FontRecord* font, int32_t wrapWidth, TextBlockImages* out) {
  std::vector<TextRun>& runs = layout.runs();
  if (runs.empty()) {
    out->width = 1;
    out->height = font->height;
    out->bitmap = CreateBitmap(1, std::max(font->height, 1), 0, nullptr);
    if (!out->bitmap) return ERR_BITMAP;
    FillBitmapRect(out->bitmap, 0, 0, 1, std::max(font->height, 1), 0);
    out->mask = CreateMask(nullptr, 1, std::max(font->height, 1), true, nullptr, 0);
    return out->mask ? 0 : ERR_ALLOCMASK;
  }
  PlacedBlocks placed;
  if (int32_t e = PlaceRunBlocks(layout, font, wrapWidth, &placed)) return e;
  const int64_t minLeft = placed.place.minLeft, minTop = placed.place.minTop;
  const auto W = static_cast<int32_t>(placed.place.width), H = static_cast<int32_t>(placed.place.height);
  const bool whole = std::all_of(runs.begin(), runs.end(), [font](const TextRun& r) {
    return RunDrawsWhole(&r.style, r.style.font ? r.style.font : font);
  });
  out->x = static_cast<int32_t>(minLeft);
  out->y = static_cast<int32_t>(minTop);
  out->width = W;
  out->height = H;
  // Pixels no glyph covers are black, not whatever the new bitmap held: a
  // brush made of the text shows them. Its memory is taken where glyphs
  // are drawn, as they are.
  out->bitmap = CreateBitmap(W, H, CREATEBITMAP_CLEARED | CREATEBITMAP_WRITTEN_GRADUALLY, nullptr);
  if (!out->bitmap) return ERR_BITMAP;
  if (whole) out->mask = CreateMask(nullptr, W, H, true, nullptr, 0);
  else out->alpha = CreateAlphaChannel(W, H, true, nullptr, 0);
  if (!out->alpha && !out->mask) return ERR_MEM;
  const PlaneData plane = out->alpha ? AlphaData(out->alpha) : MaskData(out->mask);
  TextCanvas canvas;
  canvas.width = W;
  canvas.height = H;
  canvas.opacity = plane.data;
  canvas.opacityRowBytes = plane.bytesPerRow;
  canvas.opacityBits = whole;
  // The colours go into the bitmap itself where its pixels hold them
  // exactly; else into pixels of their own, copied into it at the end.
  std::vector<uint32_t> colours;
  {
    ScopedLock lock(out->bitmap, 0);
    const BitmapLock& l = lock.lock();
    const bool exact = lock.ok() && ((IsPixelFormat32(l.format) && l.bytesPerPixel == 4) ||
                                     ((l.format == PIXFMT_RGB24 || l.format == PIXFMT_BGR24) && l.bytesPerPixel == 3));
    if (exact && !AdapterOwnsAllBitmaps() && !AdapterDraws(out->bitmap, BLTCAP_WRITEPIXEL)) {
      canvas.pixels = static_cast<uint8_t*>(l.pixels);
      canvas.pixelRowBytes = static_cast<intptr_t>(l.rowLength) * l.bytesPerPixel;
      canvas.format = l.format;
    }
  }
  if (!canvas.pixels) {
    if (!FillBitmapInBands(out->bitmap, W, H, 0) || !AssignZeros(&colours, static_cast<size_t>(W) * H))
      return ERR_USERABORT;
    canvas.pixels = reinterpret_cast<uint8_t*>(colours.data());
    canvas.pixelRowBytes = intptr_t{W} * 4;
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const TextRun& r = runs[i];
    const RunBox& b = placed.boxes[i];
    if (int32_t e = RenderStyledRun(layout.work().data() + r.start, static_cast<int32_t>(r.length),
                                    layout.encoding(), &r.style, &placed.extents[i], &canvas,
                                    int64_t{r.x} + b.left - minLeft, int64_t{r.y} + b.top - minTop))
      return e;
  }
  // What no pixel covers in the end is black; with pixels of their own the
  // colours are written now.
  if (!colours.empty() || canvas.anyCleared) {
    const bool done = ForEachRowBand(W, H, [&](int32_t first, int32_t rows) {
      for (int32_t y = first; y < first + rows; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const bool covered = canvas.Opacity(x, y) != 0;
          if (!colours.empty()) {
            if (covered) WriteBitmapPixel(out->bitmap, x, y, canvas.Colour(x, y), false);
          } else if (!covered) {
            canvas.SetColour(x, y, 0);
          }
        }
    });
    if (!done) return ERR_USERABORT;
  }
  if (out->alpha && !canvas.anyTranslucent) {
    // Every pixel drawn is opaque after all: a mask says as much.
    out->mask = CreateMask(nullptr, W, H, true, nullptr, 0);
    if (!out->mask) return ERR_MEM;
    const PlaneData bits = MaskData(out->mask);
    const bool done = ForEachRowBand(W, H, [&](int32_t first, int32_t rows) {
      for (int32_t y = first; y < first + rows; ++y) {
        const uint8_t* from = plane.data + static_cast<intptr_t>(y) * plane.bytesPerRow;
        uint8_t* to = bits.data + static_cast<intptr_t>(y) * bits.bytesPerRow;
        for (int32_t x = 0; x < W; ++x)
          if (from[x]) to[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    });
    DeleteAlphaBitmap(out->alpha);
    out->alpha = nullptr;
    if (!done) return ERR_USERABORT;
  }
  return 0;
}

int32_t RenderTextRuns(Layout& layout, FontRecord* font, int32_t startX, int32_t wrapWidth, int32_t align,
                       TextBlockImages* out, int32_t* outStartX) {
  PlaceRuns(layout.runs(), startX, align, outStartX);
  return RenderPlacedRuns(layout, font, wrapWidth, out);
}

// --- Plain text blended straight onto an off-screen bitmap ---
//
// Text in one opaque colour without effects, printed onto a brush (or any
// plain off-screen bitmap) that has no mask, alpha channel or clip region,
// needs no block bitmap: every pixel of the block would carry that colour
// and its coverage, and the blit would blend the colour by the coverage.
// The block's coverage is built in a buffer kept between calls and blended
// onto the target by the same kernel, with the same numbers.

// The coverage of the last plain block; kept, as paragraphs come again and
// again, unless it grew beyond the size of a large screen.
std::vector<uint8_t>& PlainCoverage() {
  static std::vector<uint8_t> coverage;
  return coverage;
}
constexpr size_t kKeptCoverageBytes = size_t{4} << 20;

// The output target, when the block's blit would be a plain blend into a
// software bitmap of the block's own format.
BitmapHandle* DirectTarget(const DrawTagsTransform* transform, const DrawTagsStyle* drawStyle) {
  if (transform && !IsIdentityMatrix(transform->matrix)) return nullptr;
  if (drawStyle) {
    if (drawStyle->transparency > 0) return nullptr;
    for (const FilterSlot& f : drawStyle->filters)
      if (f.enabled) return nullptr;
  }
  Display* d = CurrentDisplay;
  const BGPic* record = CurrentOutputTarget();
  if (!d || d->layers_on || d->output_kind != OUTPUT_SELECTION || !d->target_bitmap || d->target_mask ||
      d->target_alpha || d->target_is_video || d->adapter_double_buffer || !record || record->clip_region)
    return nullptr;
  BitmapHandle* target = d->target_bitmap;
  if (AdapterOwnsAllBitmaps() || AdapterDraws(target, BLTCAP_ALPHA) || AdapterDraws(target, BLTCAP_MASKED))
    return nullptr;
  const BlitDisplayServices& services = GetBlitDisplayServices();
  if (!services.currentDisplay || !services.currentDisplay()) return nullptr;
  if (services.view) {
    const BlitDisplayView view = services.view(d);
    if (view.adapterDoubleBuffer || (view.scaled && view.backgroundBuffer == target)) return nullptr;
  }
  return target;
}

// The runs' one colour, when every run is plain.
bool PlainRunsColour(const std::vector<TextRun>& runs, FontRecord* font, int32_t* colour) {
  if (runs.empty()) return false;
  for (const TextRun& r : runs)
    if (!IsPlainRun(&r.style, r.style.font ? r.style.font : font) || r.style.color != runs[0].style.color)
      return false;
  *colour = runs[0].style.color;
  return true;
}

// The placed runs' block: its geometry into `out` (no images) and its
// coverage, each run's glyphs laid in as the block's composition does.
int32_t PlainBlock(Layout& layout, FontRecord* font, int32_t startX, int32_t wrapWidth, int32_t align,
                   TextBlockImages* out, int32_t* outStartX, std::vector<uint8_t>* coverage) {
  std::vector<TextRun>& runs = layout.runs();
  PlaceRuns(runs, startX, align, outStartX);
  PlacedBlocks placed;
  if (int32_t e = PlaceRunBlocks(layout, font, wrapWidth, &placed)) return e;
  const BlockPlace& place = placed.place;
  const auto W = static_cast<int32_t>(place.width), H = static_cast<int32_t>(place.height);
  out->x = static_cast<int32_t>(place.minLeft);
  out->y = static_cast<int32_t>(place.minTop);
  out->width = W;
  out->height = H;
  if (!AssignZeros(coverage, static_cast<size_t>(W) * H)) return ERR_USERABORT;
  for (size_t i = 0; i < runs.size(); ++i) {
    const TextRun& r = runs[i];
    const RunBox& b = placed.boxes[i];
    if (b.width <= 0 || b.height <= 0) continue;
    FontRecord* runFont = r.style.font ? r.style.font : font;
    // Runs overlap where ink reaches beyond a run's box: each run's glyphs
    // take the place of what lies beneath in proportion to their coverage.
    const int64_t ox = int64_t{r.x} + b.left - place.minLeft, oy = int64_t{r.y} + b.top - place.minTop;
    const int64_t x0 = std::max<int64_t>(0, -ox), x1 = std::min<int64_t>(b.width, W - ox);
    const auto lay = [&](int32_t y, const uint8_t* from) {
      const int64_t by = oy + y;
      if (by < 0 || by >= H) return;
      uint8_t* to = coverage->data() + static_cast<size_t>(by) * W;
      for (int64_t x = x0; x < x1; ++x)
        if (from[x]) to[ox + x] = LaidOpacity(to[ox + x], from[x], 255);
    };
    if (int32_t e = LayRunGlyphCoverage(layout.work().data() + r.start, static_cast<int32_t>(r.length),
                                        layout.encoding(), &r.style, runFont, b.width, b.glyphX, lay))
      return e;
  }
  return 0;
}

// The colour blended by the block's coverage onto the target, where the
// block's blit would draw it.
void BlendPlainBlock(BitmapHandle* target, const std::vector<uint8_t>& coverage, int32_t W, int32_t H, int32_t x,
                     int32_t y, int32_t colour) {
  const BGPic* record = CurrentOutputTarget();
  int32_t sx = 0, sy = 0, dx = x, dy = y, w = W, h = H;
  ClipBlitRect(nullptr, &sx, &sy, &dx, &dy, &w, &h, W, H, record->drawing_width, record->drawing_height, false);
  if (w <= 0 || h <= 0) return;
  ScopedLock lock(target, 0);
  if (!lock.ok()) return;
  const BitmapLock& l = lock.lock();
  BlitRect r{sx, sy, dx, dy, w, h};
  if (!ClipToSizes(r, W, H, l.width, l.height)) return;
  // One row of the colour serves every row of the block.
  const std::vector<uint32_t> row(static_cast<size_t>(W), ARGBToPixel(static_cast<uint32_t>(colour), l.format, false));
  SoftBltAlpha(row.data(), r.sourceX, r.sourceY, l.pixels, r.destX, r.destY, r.width, r.height, 0, l.rowLength,
               coverage.data(), W, nullptr, 0, l.format, l.bytesPerPixel, SOFTALPHA_BLEND);
}

// Whether the target takes the block as BlendPlainBlock draws it: a
// software bitmap of the block's own format with no sprite over the block.
bool BlendsPlainBlock(BitmapHandle* target, int32_t x, int32_t y, int32_t W, int32_t H) {
  ScopedLock lock(target, LOCKBITMAP_READ);
  return lock.ok() && lock.lock().format == SoftBitmapFormat() && lock.lock().bytesPerPixel == 4 &&
         !TargetSpritesInRect(x, y, W, H);
}

}  // namespace

TextItem* CopyTextLayerData(const TextItem& item) {
  const size_t textBytes = static_cast<size_t>(std::max(item.length, 0));
  const size_t wraps = item.wrapTable ? static_cast<size_t>(std::max(item.wrapCount, 0)) : 0;
  const size_t tabs = item.tabTable ? static_cast<size_t>(std::max(item.tabTableCount, 0)) : 0;
  auto* copy =
      static_cast<TextItem*>(OSAlloc(sizeof(TextItem) + (wraps + tabs) * sizeof(int32_t) + textBytes + 1, 1));
  if (!copy) return nullptr;
  *copy = item;
  copy->head = LayerData{};
  auto* table = reinterpret_cast<int32_t*>(copy + 1);
  if (wraps) std::memcpy(table, item.wrapTable, wraps * sizeof(int32_t));
  copy->wrapTable = wraps ? table : nullptr;
  copy->wrapCount = static_cast<int32_t>(wraps);
  if (tabs) std::memcpy(table + wraps, item.tabTable, tabs * sizeof(int32_t));
  copy->tabTable = tabs ? table + wraps : nullptr;
  copy->tabTableCount = static_cast<int32_t>(tabs);
  char* text = reinterpret_cast<char*>(table + wraps + tabs);
  if (textBytes) std::memcpy(text, item.text, textBytes);
  copy->text = text;
  return copy;
}

void KeepLayoutTables(TextItem* item, const std::vector<int32_t>& wraps, const std::vector<int32_t>& tabs) {
  if (!item->wrapTable && !wraps.empty()) {
    item->wrapTable = wraps.data();
    item->wrapCount = static_cast<int32_t>(wraps.size());
  }
  if (!item->tabTable && !tabs.empty()) {
    item->tabTable = tabs.data();
    item->tabTableCount = static_cast<int32_t>(tabs.size());
  }
}

bool MoveEffectsToLayer(TextStyle* style, const DrawTagsStyle* given, DrawTagsStyle* out) {
  const bool styled = !(style->style & TEXTSTYLE_NORMAL);
  const bool edge = styled && (style->style & TEXTSTYLE_EDGE);
  const bool shadow = styled && (style->style & TEXTSTYLE_SHADOW);
  const uint32_t transparency = static_cast<uint32_t>(style->color) >> 24;
  if (!edge && !shadow && !transparency) return false;
  if (given) *out = *given;
  else std::memset(out, 0, sizeof(*out));
  if (edge) {
    out->border.on = 1;
    out->border.colour = static_cast<uint32_t>(style->edgeColor);
    out->border.size = style->edgeSize;
    style->style &= ~TEXTSTYLE_EDGE;
  }
  if (shadow) {
    out->shadow.on = 1;
    out->shadow.colour = static_cast<uint32_t>(style->shadowColor);
    out->shadow.size = style->shadowSize;
    out->shadow.direction = style->shadowDir;
    style->style &= ~TEXTSTYLE_SHADOW;
  }
  if (style->style == 0) style->style = TEXTSTYLE_NORMAL;
  if (transparency) {
    out->transparency = static_cast<int32_t>(transparency);
    style->color &= 0xFFFFFF;
  }
  return true;
}

bool IsCoordinateConstant(int32_t v, bool vertical) {
  if (v == COORD_CENTER) return true;
  return vertical ? (v == COORD_TOP || v == COORD_BOTTOM) : (v == COORD_LEFT || v == COORD_RIGHT);
}

TextItem NewTextItem(int32_t kind) {
  TextItem item{};
  item.style = *GetTextStyle();
  item.align = kAlignLeft;
  item.encoding = GetDefaultEncoding();
  const Display* d = CurrentDisplay;
  if (kind != TEXTITEM_PRINT || !d) return item;
  item.x = kPrintAtCursor;
  item.cursorX = d->cursor_x;
  item.cursorY = d->cursor_y;
  item.leftMargin = d->left_margin;
  item.wrapWidth = d->right_margin;
  std::copy(d->tab_stops, d->tab_stops + kTabStops, item.tabs);
  item.tabCount = std::clamp(d->tab_count, 0, kTabStops);
  return item;
}

namespace {

int32_t Deliver(VMState* L, TextItem* item, int32_t kind, const DrawTagsTransform* transform,
                const DrawTagsStyle* drawStyle, TextBlockImages* block, int32_t x, int32_t y, ovLayer** layerOut) {
  const DrawTarget t = CurrentDrawTarget();
  if (!t.display) return 0;
  DrawTagsTransform identity;
  if (!transform) {
    InitDrawTagsTransform(&identity);
    SetIdentityMatrix(identity.matrix);
    transform = &identity;
  }
  if (t.display->layers_on) {
    BGPic* bgpic = CurrentOutputTarget();
    if (!bgpic) return ERR_NOLAYERS;
    TextItem* view = CopyTextLayerData(*item);
    if (!view) return ERR_MEM;
    view->head.x = x;
    view->head.y = y;
    view->head.width = view->width = block->width;
    view->head.height = view->height = block->height;
    ovLayer* layer = nullptr;
    const int32_t e = AddLayer(L, bgpic, kind, nullptr, x, y, block->width, block->height, transform, drawStyle,
                               block->bitmap, block->mask, block->alpha, &view->head, -1, ADDLAYER_SCALED_VIEW,
                               &layer);
    // The layer (or its failure) owns the pieces now.
    block->Release();
    if (e) return e;
    // A new top layer is not composed by the engine: its area is.
    if (!layer->hidden && IsIdentityMatrix(layer->transform.matrix)) RedrawLayer(L, layer, 0);
    if (layerOut) *layerOut = layer;
    return 0;
  }
  if (!IsIdentityMatrix(transform->matrix)) {
    TransformedTriple tt;
    if (int32_t e = TransformImageTriple(L, TRANSFORM_BITMAPS, nullptr, block->bitmap, block->mask, block->alpha, 0,
                                         0, x, y, block->width, block->height, transform->anchor_x,
                                         transform->anchor_y, transform->matrix,
                                         static_cast<int32_t>(transform->smooth_scale), nullptr, &tt))
      return e;
    TextBlockImages old;
    static_cast<TransformedTriple&>(old) = *block;
    static_cast<TransformedTriple&>(*block) = tt;
    x = tt.x;
    y = tt.y;
  }
  return DeliverToTarget(L, block->bitmap, &block->mask, &block->alpha, x, y, block->width, block->height, drawStyle);
}

// The font's scale for one layout, back to 1 on every way out.
class FontScaleScope {
 public:
  explicit FontScaleScope(FontRecord* font) : font_(font) {}
  ~FontScaleScope() {
    if (set_) SetFontScale(font_, 1.0, 1.0);
  }
  FontScaleScope(const FontScaleScope&) = delete;
  FontScaleScope& operator=(const FontScaleScope&) = delete;
  void Set(double sx, double sy) {
    SetFontScale(font_, sx, sy);
    set_ = true;
  }

 private:
  FontRecord* font_;
  bool set_ = false;
};

// The finished block through what is left of the matrix; its offsets
// follow.
int32_t TransformTextImage(VMState* L, TextBlockImages* block, const DrawTagsTransform& t) {
  TransformedTriple out;
  if (int32_t e = TransformImageTriple(L, TRANSFORM_BITMAPS, nullptr, block->bitmap, block->mask, block->alpha, 0, 0,
                                       block->x, block->y, block->width, block->height, 0, 0, t.matrix,
                                       static_cast<int32_t>(t.smooth_scale), nullptr, &out))
    return e;
  TextBlockImages old;
  static_cast<TransformedTriple&>(old) = static_cast<TransformedTriple&>(*block);
  static_cast<TransformedTriple&>(*block) = out;
  // A turn of a large block leaves the rows after the user's stop undone.
  return UserStopped() ? ERR_USERABORT : 0;
}

// `anew`: the block only, as a text of the kind laid out again (for a
// layer at a new transform).
int32_t RenderTextCore(VMState* L, TextItem* item, int32_t kind, bool tagsOff, const DrawTagsTransform* transform,
                       const DrawTagsStyle* drawStyle, TextBlockImages* out, ovLayer** layer, bool anew) {
  FontRecord* font = item->style.font;
  if (!font && GetDefaultFont(&font)) return ERR_MEM;
  item->style.font = font;
  item->tagsOff = tagsOff ? 1 : 0;
  const bool styled = !(item->style.style & TEXTSTYLE_NORMAL);
  if (styled && (item->style.style & TEXTSTYLE_ANTIALIAS) && !font->antialias) return ERR_ANTIALIAS;
  const bool blockOnly = kind == TEXTITEM_OBJECT || anew;
  if (!blockOnly)
    if (int32_t e = PrepareDrawTarget(L)) return e;
  const DrawTarget target = CurrentDrawTarget();
  const bool layers = target.display && target.display->layers_on;
  DrawTagsStyle layerStyle;
  if (layers && !blockOnly && MoveEffectsToLayer(&item->style, drawStyle, &layerStyle)) drawStyle = &layerStyle;
  // A scalable font is set at the scale itself, sharper than a scaled
  // image; what is left of the matrix (flips, a rotation, a shear) turns
  // the finished image. A new layer keeps its transform: the layer engine
  // lays its text out anew at that transform.
  TextItem laid = *item;
  FontScaleScope scale(font);
  DrawTagsTransform residual;
  double sx = 1, sy = 1, rest[4];
  if (transform && (blockOnly || !layers) && font->scalable && !IsIdentityMatrix(transform->matrix) &&
      DecomposeTransformMatrix(transform->matrix, &sx, &sy, rest)) {
    scale.Set(sx, sy);
    const auto scaled = [sx](int32_t v) {
      return static_cast<int32_t>(std::clamp<double>(std::round(v * sx), INT32_MIN, INT32_MAX));
    };
    laid.wrapWidth = scaled(laid.wrapWidth);
    laid.leftMargin = scaled(laid.leftMargin);
    if (anew) laid.cursorX = scaled(laid.cursorX);
    for (int32_t k = 0; k < std::clamp(laid.tabCount, 0, kTabStops); ++k) laid.tabs[k] = scaled(laid.tabs[k]);
    laid.style.shadowSize = scaled(laid.style.shadowSize);
    laid.style.edgeSize = scaled(laid.style.edgeSize);
    ClampTextStyle(&laid.style);
    residual = *transform;
    std::memcpy(residual.matrix, rest, sizeof(rest));
    transform = &residual;
  }
  int32_t startX = 0, wrapWidth = laid.wrapWidth;
  if (kind == TEXTITEM_PRINT) {
    wrapWidth = std::max(laid.wrapWidth + 1 - laid.leftMargin, 1);
    startX = laid.cursorX - laid.leftMargin;
  }
  Layout layout(L, laid, kind, tagsOff, font);
  if (int32_t e = layout.Scan(startX, wrapWidth)) return e;
  layout.TrimLines();
  TextBlockImages local;
  TextBlockImages* block = out ? out : &local;
  int32_t blockStartX = 0;
  int32_t plainColour = 0;
  BitmapHandle* direct = !blockOnly && !out ? DirectTarget(transform, drawStyle) : nullptr;
  if (direct && !PlainRunsColour(layout.runs(), font, &plainColour)) direct = nullptr;
  if (direct) {
    if (int32_t e = PlainBlock(layout, font, startX, wrapWidth, item->align, block, &blockStartX, &PlainCoverage()))
      return e;
  } else if (int32_t e = RenderTextRuns(layout, font, startX, wrapWidth, item->align, block, &blockStartX)) {
    return e;
  }
  item->width = block->width;
  item->height = block->height;
  if (blockOnly) {
    block->wraps = layout.breaks();
    block->tabTable = layout.tabsTaken();
    block->startX = blockStartX;
    if (transform && !IsIdentityMatrix(transform->matrix)) return TransformTextImage(L, block, *transform);
    return 0;
  }

  int32_t x = 0, y = 0;
  if (kind == TEXTITEM_PRINT) {
    x = item->leftMargin + blockStartX + block->x;
    y = item->cursorY + block->y;
  } else {
    const double ax = transform ? transform->anchor_x : 0, ay = transform ? transform->anchor_y : 0;
    x = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{ResolveXPosition(item->x, block->width, 0, ax)} + block->x, INT32_MIN, INT32_MAX));
    y = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{ResolveYPosition(item->y, block->height, 0, ay)} + block->y, INT32_MIN, INT32_MAX));
  }
  item->x = x;
  item->y = y;
  if (direct && !BlendsPlainBlock(direct, x, y, block->width, block->height)) {
    // The block is made after all, and delivered as any other.
    direct = nullptr;
    if (int32_t e = RenderPlacedRuns(layout, font, wrapWidth, block)) return e;
  }
  if (direct) {
    if (Display* d = CurrentDisplay; d->double_buffer && !d->adapter_double_buffer)
      MarkDirtyRect(x, y, block->width, block->height);
    BlendPlainBlock(direct, PlainCoverage(), block->width, block->height, x, y, plainColour);
    if (PlainCoverage().capacity() > kKeptCoverageBytes) std::vector<uint8_t>().swap(PlainCoverage());
  } else {
    TextItem kept = *item;
    KeepLayoutTables(&kept, layout.breaks(), layout.tabsTaken());
    if (int32_t e = Deliver(L, &kept, kind, transform, drawStyle, block, x, y, layer)) return e;
  }
  if (kind == TEXTITEM_PRINT) {
    if (Display* d = CurrentDisplay) {
      d->cursor_x = static_cast<int32_t>(std::min<int64_t>(int64_t{item->leftMargin} + layout.EndX(), INT32_MAX));
      d->cursor_y = static_cast<int32_t>(std::min<int64_t>(int64_t{item->cursorY} + layout.LineY(), INT32_MAX));
    }
  }
  return 0;
}

}  // namespace

int32_t RenderText(VMState* L, TextItem* item, int32_t kind, bool tagsOff, const DrawTagsTransform* transform,
                   const DrawTagsStyle* drawStyle, TextBlockImages* out, ovLayer** layer) {
  try {
    return RenderTextCore(L, item, kind, tagsOff, transform, drawStyle, out, layer, false);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
}

int32_t RenderTextTransformed(VMState* L, TextItem* item, int32_t kind, const DrawTagsTransform& transform,
                              TextBlockImages* out) {
  try {
    return RenderTextCore(L, item, kind, item->tagsOff != 0, &transform, nullptr, out, nullptr, true);
  } catch (const std::bad_alloc&) {
    return ERR_MEM;
  }
}

int32_t PrintText(VMState* L, const char* text, int32_t length, bool tagsOff, ovLayer** layer) {
  Display* d = CurrentDisplay;
  if (!d) return 0;
  TextItem item = NewTextItem(TEXTITEM_PRINT);
  item.text = text;
  item.length = length;
  return RenderText(L, &item, TEXTITEM_PRINT, tagsOff, nullptr, nullptr, nullptr, layer);
}

}  // namespace ov
