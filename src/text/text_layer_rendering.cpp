/*
 * Serves the layer engine's requests about text layers through a table of function pointers handed
 * over once at installation. A text layer's sourceView is a TextItem, and the functions that lay
 * text out work on a copy of it, have RenderTextTransformed draw that copy into a TextBlockImages,
 * and pass the images on to the caller. Restyling first changes the copy by the keys of a script
 * table and then builds a new view, while the layer's own view stays as it was. Images leave a
 * block by copying its pointers and then calling Release, in that order, because the block's
 * destructor deletes what it still holds. The edge image is made separately, from the pixels the
 * layer shows rather than from its text.
 */
#include "text/text_layer_rendering.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "graphics/bitmap.h"
#include "graphics/geometry.h"
#include "graphics/pixel_ops.h"
#include "graphics/plane_access.h"
#include "graphics/row_bands.h"
#include "layers/layer_engine_core.h"
#include "os/os_memory.h"
#include "os/os_paths.h"
#include "pictures/draw_tags.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "text/fonts/font_layer.h"
#include "text/fonts/font_record.h"
#include "text/text_layout.h"
#include "vm/vm.h"

namespace ov {

namespace {

// A text layer's view laid out anew through the transform: a scalable font
// is set at the new size instead of scaling the first image.
int32_t LayOutTextLayerTransformed(VMState* L, const ovLayer* layer, const DrawTagsTransform& transform,
                                   BitmapHandle** bitmap, BitmapHandle** mask, BitmapHandle** alpha, int32_t* width,
                                   int32_t* height) {
  // Only these two types keep a TextItem behind sourceView, so the cast below is valid for them
  // alone.
  if (layer->type != TEXTITEM_TEXTOUT && layer->type != TEXTITEM_PRINT) return ERR_WRONGUSAGE;
  // A copy, because the layout writes the font, the tag flag and the size into the item it is
  // given. The copy still points to the layer's wrap and tab tables, so words break and tabs land
  // as they did in the first layout, whatever the new size measures.
  TextItem item = *reinterpret_cast<const TextItem*>(layer->sourceView);
  TextBlockImages block;
  if (int32_t e = RenderTextTransformed(L, &item, layer->type, transform, &block)) return e;
  *bitmap = block.bitmap;
  *mask = block.mask;
  *alpha = block.alpha;
  *width = block.width;
  *height = block.height;
  // The caller has the images now; without this the block's destructor would delete them on
  // return.
  block.Release();
  return 0;
}

// The style bits of "fontstyle" (added; NORMAL resets) and
// "fontstyleclear" (removed): SHADOW and EDGE switch the layer's shadow and
// border instead, since a text layer's effects are the layer's.
bool ReadFontStyleKeys(VMState* L, int table, int32_t* style, int32_t* shadowOn, int32_t* borderOn) {
  constexpr int32_t kLayerBits = TEXTSTYLE_NORMAL | TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE;
  bool found = false;
  int32_t bits = 0;
  if (GetTableIntField(L, table, "fontstyle", &bits, nullptr)) {
    found = true;
    // NORMAL comes first so that bits given along with it survive: NORMAL with BOLD clears the old
    // style here and ends as BOLD alone below. Without NORMAL the bits add up, so BOLD given to an
    // italic text makes it bold and italic.
    if (bits & TEXTSTYLE_NORMAL) *style = TEXTSTYLE_NORMAL;
    if (bits & TEXTSTYLE_SHADOW) *shadowOn = 1;
    if (bits & TEXTSTYLE_EDGE) *borderOn = 1;
    if (bits & ~kLayerBits) *style = (*style & ~TEXTSTYLE_NORMAL) | (bits & ~kLayerBits);
  }
  // Read after "fontstyle", so a bit named in both keys ends up removed.
  if (GetTableIntField(L, table, "fontstyleclear", &bits, nullptr)) {
    found = true;
    if (bits & TEXTSTYLE_SHADOW) *shadowOn = 0;
    if (bits & TEXTSTYLE_EDGE) *borderOn = 0;
    *style &= ~(bits & ~(TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE));
  }
  // A style without a real style bit must be NORMAL and not 0: clearing BOLD from a text that is
  // only bold leaves 0, which becomes NORMAL here.
  if ((*style & ~kLayerBits) == 0) *style = TEXTSTYLE_NORMAL;
  return found;
}

// "tabs": up to kTabStops - 1 numbers from index 0, kept in ascending
// order. -1 when the key is absent, else 0 or an error.
int32_t ReadTabs(VMState* L, int table, TextItem* item) {
  VMPushString(L, "tabs");
  VMGetTable(L, table);
  if (VMGetType(L, -1) == VT_NIL) {
    VMPop(L, 1);
    // Absent is kept apart from an empty table, which gives 0 and leaves the text with no tab
    // stops at all.
    return -1;
  }
  if (VMGetType(L, -1) != VT_TABLE) {
    VMPop(L, 1);
    return ERR_TABEXPECTED;
  }
  // The list's absolute index, since each value pushed in the loop moves what -1 refers to.
  const int list = VMGetTop(L);
  int32_t tabs[kTabStops];
  int32_t count = 0, e = 0;
  // Reading ends at the first nil, so numbers after a gap, or a list without an index 0, are not
  // seen. Each value is popped before it is judged, which leaves only the list to pop on every way
  // out.
  for (int i = 0;; ++i) {
    VMRawGetI(L, list, i);
    const int type = VMGetType(L, -1);
    const double v = VMToNumber(L, -1);
    VMPop(L, 1);
    if (type == VT_NIL) break;
    if (type != VT_NUMBER) {
      SetErrorString("tabs");
      e = ERR_NUMTABLEARG;
      break;
    }
    if (count == kTabStops - 1) {
      e = ERR_INTERNAL;
      break;
    }
    tabs[count++] = NumberToInt32(v);
  }
  VMPop(L, 1);
  if (e) return e;
  // The layout takes the first stop right of the pen, so the order decides. With stops 200, 100
  // and the pen at 50, an unsorted list would jump to 200 and pass over 100.
  std::sort(tabs, tabs + count);
  // The item changes only here, after the whole list has proved valid.
  std::copy(tabs, tabs + count, item->tabs);
  item->tabCount = count;
  return 0;
}

// "font", "fontsize", "fontengine" and "fontcache": the font opened
// through the font cache, as SetFont opens it; what the table does not give
// is the font's own (the name, engine and cache flag it was opened under).
int32_t ReadFontKeys(VMState* L, int table, TextStyle* style, bool* found) {
  FontRecord* font = style->font;
  // A style without a font stands for the default font, whose size and cache key then fill in for
  // the keys not given.
  if (!font)
    if (int32_t e = GetDefaultFont(&font)) return e;
  const char* cachedName = "topaz";
  int32_t engine = FONTENGINE_NATIVE, cache = 1, size = font->size;
  CachedFontKey(font, &cachedName, &engine, &cache);
  std::string name = cachedName;
  int linked = IsChunkName(cachedName) ? 1 : 0;
  bool given = false;
  VMPushString(L, "font");
  VMGetTable(L, table);
  if (VMGetType(L, -1) == VT_STRING) {
    name = FindLinkedFile(L, VMToString(L, -1), true, &linked);
    given = true;
  } else if (VMGetType(L, -1) != VT_NIL) {
    VMPop(L, 1);
    SetErrorString("font");
    return ERR_STRTABLEARG;
  }
  VMPop(L, 1);
  // The read stands left of the || on purpose: with "given" first, a font name in the table would
  // short-circuit the call and the size would never be read. The same holds for the next two
  // lines.
  given = GetTableIntField(L, table, "fontsize", &size, nullptr) != 0 || given;
  given = GetTableIntField(L, table, "fontengine", &engine, nullptr) != 0 || given;
  given = GetTableIntField(L, table, "fontcache", &cache, nullptr) != 0 || given;
  if (!given) return 0;
  *found = true;
  // A size below one has no pixels to draw with.
  if (size < 1) return ERR_WRONGUSAGE;
  // Any one key leads to a full open: "fontsize" alone opens the same name, engine and cache flag
  // at the new size. The style keeps its old font if that fails.
  if (int32_t e = OpenFontCached(L, name.c_str(), size, engine, cache, linked != 0, &font)) return e;
  style->font = font;
  return 0;
}

// "cursorx" and "cursory" of a Print text: where its layout starts. They
// place the text themselves, so no position or anchor key may come with
// them. *given tells that one was found.
int32_t ReadCursorKeys(VMState* L, int table, TextItem* item, bool* given) {
  int32_t x = item->cursorX, y = item->cursorY;
  const bool hasX = GetTableIntField(L, table, "cursorx", &x, nullptr) != 0;
  const bool hasY = GetTableIntField(L, table, "cursory", &y, nullptr) != 0;
  *given = hasX || hasY;
  if (!*given) return 0;
  // The mere presence of one of these keys counts, whatever type its value has.
  for (const char* key : {"x", "y", "translatex", "translatey", "anchorx", "anchory"}) {
    VMPushString(L, key);
    VMGetTable(L, table);
    const bool present = VMGetType(L, -1) != VT_NIL;
    VMPop(L, 1);
    if (present) return ERR_WRONGUSAGE;
  }
  // The cursor is a plain pixel position; constants such as centre or bottom need a block size,
  // which is not known before the layout.
  if (IsCoordinateConstant(x, false) || IsCoordinateConstant(y, true)) return ERR_NOCOORDCST;
  // Only an x from the table is fitted to the margins; a kept one stays as it is. Both margins
  // must therefore be in the item before this runs.
  item->cursorX = hasX ? CursorXWithinMargins(x, item->leftMargin, item->wrapWidth) : x;
  item->cursorY = y;
  return 0;
}

// Applies the table's keys to the item in an order that matters: the margins come before the
// cursor, which is checked against them. *found is set by any key that calls for a new layout, and
// *textGiven and *cursorGiven tell the caller about those two. After an error the item may be half
// changed, so it has to be a copy.
int32_t ReadTextKeys(VMState* L, int table, int32_t kind, TextItem* item, int32_t* shadowOn, int32_t* borderOn,
                     bool* found, bool* textGiven, bool* cursorGiven) {
  const auto Int = [&](const char* key, int32_t* out) {
    const bool got = GetTableIntField(L, table, key, out, nullptr) != 0;
    *found = *found || got;
    return got;
  };
  VMPushString(L, "text");
  VMGetTable(L, table);
  if (VMGetType(L, -1) == VT_STRING || VMGetType(L, -1) == VT_NUMBER) {
    // The layer's copy keeps the text; the table holds it until then.
    item->text = VMToString(L, -1);
    item->length = static_cast<int32_t>(VMStrLen(L, -1));
    *found = *textGiven = true;
  } else if (VMGetType(L, -1) != VT_NIL) {
    VMPop(L, 1);
    SetErrorString("text");
    return ERR_STRTABLEARG;
  }
  VMPop(L, 1);
  uint32_t colour = 0;
  // Read unsigned because a colour with a high transparency byte exceeds int32_t: 0x80FF0000 is
  // 2164195328. The cast keeps its bits, as a negative number.
  if (GetTableUIntField(L, table, "color", &colour, nullptr)) {
    item->style.color = static_cast<int32_t>(colour);
    *found = true;
  }
  if (ReadFontStyleKeys(L, table, &item->style.style, shadowOn, borderOn)) *found = true;
  if (Int("encoding", &item->encoding) && (item->encoding < 0 || item->encoding > 1)) return ERR_WRONGUSAGE;
  // In a TextOut a width of zero or less means no wrapping, so a negative one is refused for Print
  // only.
  if (Int("rightmargin", &item->wrapWidth) && kind == TEXTITEM_PRINT && item->wrapWidth < 0) return ERR_WRONGUSAGE;
  if (int32_t e = ReadFontKeys(L, table, &item->style, found)) return e;
  // The left margin, cursor and tab stops belong to Print; in a TextOut their keys are ignored.
  if (kind == TEXTITEM_TEXTOUT) {
    Int("align", &item->align);
    return 0;
  }
  if (Int("leftmargin", &item->leftMargin) && item->leftMargin < 0) return ERR_WRONGUSAGE;
  if (int32_t e = ReadCursorKeys(L, table, item, cursorGiven)) return e;
  if (*cursorGiven) *found = true;
  const int32_t tabs = ReadTabs(L, table, item);
  // Above 0 is an error code, 0 a list that was read and -1 no key, which must not count as found.
  if (tabs > 0) return tabs;
  if (tabs == 0) *found = true;
  return 0;
}

// A layer that becomes a text starts from a new text in the current style,
// whose effects become the layer's as a new text layer's do.
TextItem NewLayerText(int32_t kind, ovLayer* style) {
  TextItem item = NewTextItem(kind);
  DrawTagsStyle effects;
  // Besides the edge and shadow this takes the top byte off the text colour: 0x80FF0000 leaves
  // 0xFF0000 in the item and gives the layer transparency 128. With no style passed in, the
  // effects start zeroed, so the shadow's radius and sigma arrive as 0.
  if (!MoveEffectsToLayer(&item.style, nullptr, &effects)) return item;
  if (effects.border.on) {
    style->borderOn = 1;
    style->borderColor = effects.border.colour;
    style->borderSize = effects.border.size;
  }
  if (effects.shadow.on) {
    style->shadowOn = 1;
    style->shadowColor = effects.shadow.colour;
    style->shadowSize = effects.shadow.size;
    style->shadowDir = effects.shadow.direction;
    style->shadowRadius = effects.shadow.radius;
    style->shadowSigma = effects.shadow.sigma;
  }
  // Zero means the colour carried no transparency, and the layer's own value stays.
  if (effects.transparency) style->transparency = effects.transparency;
  return item;
}

// Changes a text layer, or turns another layer into one, by the keys of a table. A return of 0
// with *out untouched means there was nothing to lay out; otherwise *out receives the new view and
// images, and the caller owns them. Layer settings such as shadow and border go straight into
// *style, even when no new layout follows.
int32_t RestyleTextLayer(VMState* L, const ovLayer* layer, int32_t type, int table, ovLayer* style,
                         TextLayerContent* out) {
  if (type != TEXTITEM_TEXTOUT && type != TEXTITEM_PRINT) return 0;
  // Between TextOut and Print the text is kept.
  const bool wasText = layer->type == TEXTITEM_TEXTOUT || layer->type == TEXTITEM_PRINT;
  TextItem item = wasText ? *reinterpret_cast<const TextItem*>(layer->sourceView) : NewLayerText(type, style);
  bool found = false, textGiven = false, cursorGiven = false;
  if (int32_t e =
          ReadTextKeys(L, table, type, &item, &style->shadowOn, &style->borderOn, &found, &textGiven, &cursorGiven))
    return e;
  const bool newType = type != layer->type;
  if (newType && !textGiven) return ERR_MISSINGPARAMTR;
  if (!found && !newType) return 0;
  // The lines are broken and the tabs taken anew for the new text and
  // measures.
  item.wrapTable = nullptr;
  // A stored table overrules the measuring: left in place, a break recorded before word 5 would
  // also be made in the new text, however short its line. KeepLayoutTables also fills in only
  // tables that are null.
  item.wrapCount = 0;
  item.tabTable = nullptr;
  item.tabTableCount = 0;
  // The identity matrix gives the block at its natural size, with neither the font nor the margins
  // scaled.
  DrawTagsTransform identity;
  InitDrawTagsTransform(&identity);
  SetIdentityMatrix(identity.matrix);
  TextBlockImages block;
  if (int32_t e = RenderTextTransformed(L, &item, type, identity, &block)) return e;
  // The item now points into the block's own vectors, so the copy on the next line has to be made
  // while the block still exists. That copy holds the item, both tables and the text in one
  // allocation.
  KeepLayoutTables(&item, block.wraps, block.tabTable);
  TextItem* view = CopyTextLayerData(item);
  if (!view) return ERR_MEM;
  view->head.width = view->width = block.width;
  view->head.height = view->height = block.height;
  // The layer knows its view by the head only; casting sourceView back to TextItem relies on the
  // head lying at the item's start.
  out->view = &view->head;
  out->bitmap = block.bitmap;
  out->mask = block.mask;
  out->alpha = block.alpha;
  out->width = block.width;
  out->height = block.height;
  if (cursorGiven) {
    out->atCursor = true;
    // startX is the cursor's distance from the left margin while the text stays on its first line,
    // else 0. With margin 20 and cursor 50, one line lands at 20 + 30 = 50 and a text of several
    // lines at 20, each plus block.x, which is zero or negative where ink reaches out to the left.
    out->x = item.leftMargin + block.startX + block.x;
    out->y = item.cursorY + block.y;
  }
  block.Release();
  return 0;
}

// Writes the text's settings into the table on top of the stack, under key names that ReadTextKeys
// also reads. Other layer types add nothing.
void PushTextLayerStyle(VMState* L, const ovLayer* layer) {
  const auto* item = reinterpret_cast<const TextItem*>(layer->sourceView);
  if (!item || (layer->type != TEXTITEM_TEXTOUT && layer->type != TEXTITEM_PRINT)) return;
  // Unsigned, so that a colour with its top bit set does not reach the script as a negative
  // number.
  SetTableUIntField(L, "color", static_cast<uint32_t>(item->style.color));
  SetTableIntField(L, "fontstyle", item->style.style);
  SetTableIntField(L, "align", item->align);
  SetTableIntField(L, "leftmargin", item->leftMargin);
  SetTableIntField(L, "rightmargin", item->wrapWidth);
  SetTableIntField(L, "fontsize", item->style.font ? item->style.font->size : 0);
  SetTableIntField(L, "encoding", item->encoding);
  VMPushString(L, "text");
  // Pushed by length, so a zero byte inside the text does not end it.
  VMPushLString(L, item->text, static_cast<size_t>(std::max(item->length, 0)));
  VMSetTable(L, -3);
  SetTableStringField(L, "font", item->style.font ? item->style.font->faceName : "");
}

}  // namespace

// Builds the border image by stamping the layer's coverage at every offset of a square 2 *
// edgeSize + 1 pixels wide. Alpha is preferred to a mask; a layer with neither gets a plain filled
// rectangle. The results are written only on success, and the images then belong to the caller,
// while those obtained from the layer are only read.
int32_t MakeTextLayerEdge(VMState* L, const ovLayer* layer, const LayerData* view, uint32_t edgeColor,
                          int32_t edgeSize, int32_t* offsetX, int32_t* offsetY, int32_t* width, int32_t* height,
                          BitmapHandle** outBitmap, BitmapHandle** outMask, BitmapHandle** outAlpha) {
  BitmapHandle *shown = nullptr, *shownMask = nullptr, *shownAlpha = nullptr;
  int32_t w = 0, h = 0;
  bool objectImages = false;
  if (int32_t e = GetLayerBitmaps(L, layer, view, &shown, &shownMask, &shownAlpha, &w, &h, &objectImages)) return e;
  const int32_t e = std::max(edgeSize, 0);
  // A view of 100 x 20 with edge size 2 gives 105 x 25. Stamps reach column 99 + 4 = 103 at most,
  // so the writes below stay inside and the last column and row remain empty.
  const int32_t W = w + 1 + 2 * e, H = h + 1 + 2 * e;
  BitmapHandle* bitmap = CreateBitmap(W, H, 0, nullptr);
  if (!bitmap) return ERR_BITMAP;
  // Only the coverage below shows the colour.
  const bool filled = FillBitmapInBands(bitmap, W, H, edgeColor & 0xFFFFFF);
  BitmapHandle *mask = nullptr, *alpha = nullptr;
  if (filled && shownAlpha) {
    alpha = CreateAlphaChannel(W, H, true, nullptr, 0);
    if (!alpha) {
      DeleteBitmap(bitmap);
      return ERR_ALLOCALPHA;
    }
    // The coverage stamped at every offset of the square, summed and
    // evened out: anti-aliased glyphs keep soft outlines.
    std::vector<uint16_t> sum;
    bool zeroed = false;
    try {
      // False means the user stopped; the loops are then skipped and the check near the end cleans
      // up. Running out of memory throws instead, and is caught here because the images are plain
      // pointers that nothing else would free.
      zeroed = AssignZeros(&sum, static_cast<size_t>(W) * H);
    } catch (const std::bad_alloc&) {
      DeleteBitmap(bitmap);
      DeleteAlphaBitmap(alpha);
      return ERR_MEM;
    }
    const PlaneData from = AlphaData(shownAlpha);
    // The planes may be smaller than the size reported for the view, so reading stops at whichever
    // ends first.
    const int32_t rows = std::min(h, from.height), cols = std::min(w, from.width);
    for (int32_t j = 0; zeroed && j <= 2 * e && !UserStopped(); ++j)
      for (int32_t i = 0; i <= 2 * e; ++i)
        for (int32_t y = 0; y < rows && !UserStopped(); ++y) {
          const uint8_t* src = from.data + static_cast<size_t>(y) * from.bytesPerRow;
          uint16_t* dst = sum.data() + static_cast<size_t>(y + j) * W + i;
          // The sum is capped because a wide edge overflows 16 bits: size 8 stamps 17 x 17 = 289
          // times, and 289 * 255 = 73695.
          for (int32_t x = 0; x < cols; ++x) dst[x] = static_cast<uint16_t>(std::min(dst[x] + src[x], 65535));
        }
    const PlaneData to = AlphaData(alpha);
    // Dividing by the square's side, not its area, keeps straight strokes solid. With edge size 1,
    // the outermost column beside a vertical stroke collects 3 * 255 and becomes 255, while a lone
    // pixel collects 255 once and becomes 85.
    for (int32_t y = 0; zeroed && y < H && !UserStopped(); ++y)
      for (int32_t x = 0; x < W; ++x)
        to.data[static_cast<size_t>(y) * to.bytesPerRow + x] =
            static_cast<uint8_t>(std::min(sum[static_cast<size_t>(y) * W + x] / (2 * e + 1), 255));
  } else if (filled && shownMask) {
    mask = CreateMask(nullptr, W, H, true, nullptr, 0);
    if (!mask) {
      DeleteBitmap(bitmap);
      return ERR_ALLOCMASK;
    }
    const PlaneData from = MaskData(shownMask);
    const PlaneData to = MaskData(mask);
    const int32_t rows = std::min(h, from.height), cols = std::min(w, from.width);
    for (int32_t y = 0; y < rows && !UserStopped(); ++y)
      for (int32_t x = 0; x < cols; ++x) {
        // Mask rows hold one bit per pixel, leftmost pixel in the highest bit: x = 10 is byte 1,
        // bit 0x20.
        if (!(from.data[static_cast<size_t>(y) * from.bytesPerRow + (x >> 3)] & (0x80 >> (x & 7)))) continue;
        for (int32_t j = 0; j <= 2 * e; ++j)
          for (int32_t i = 0; i <= 2 * e; ++i) {
            const int32_t tx = x + i;
            // Bits are only ever set, so overlapping stamps merge and no sum is needed as it is
            // for alpha.
            to.data[static_cast<size_t>(y + j) * to.bytesPerRow + (tx >> 3)] |= static_cast<uint8_t>(0x80 >> (tx & 7));
          }
      }
  }
  // The edge of a large layer takes seconds: the user's stop leaves it
  // undone.
  if (UserStopped()) {
    // A stop may have left the fill or the stamping half done, so everything made so far is
    // dropped and the caller's outputs stay unwritten.
    DeleteBitmap(bitmap);
    DeleteMaskBitmap(mask);
    DeleteAlphaBitmap(alpha);
    return ERR_USERABORT;
  }
  *offsetX = *offsetY = e;
  *width = W;
  *height = H;
  *outBitmap = bitmap;
  *outMask = mask;
  *outAlpha = alpha;
  return 0;
}

// The layer engine reaches the functions above only through this table, so it has to be installed
// before a text layer needs an edge, a new layout or a restyle. A function added to the table must
// be assigned here too, or its entry stays null.
void InstallTextLayerRenderers() {
  TextLayerRenderers renderers{};
  renderers.makeEdge = MakeTextLayerEdge;
  renderers.layOutTransformed = LayOutTextLayerTransformed;
  renderers.restyle = RestyleTextLayer;
  renderers.pushStyle = PushTextLayerStyle;
  SetTextLayerRenderers(renderers);
}

}  // namespace ov
