/*
 * Reads a text and its options from script arguments into a text item, and renders such an item
 * straight to the output target. The argument reader also serves the creation of text objects.
 * Options come either as plain arguments or as one table, and only the table form can carry
 * drawing tags. When those tags give a transform, the text is rendered once just to learn its size
 * before it is drawn.
 */
#include "text/text_output.h"

#include <algorithm>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "pictures/draw_tags.h"
#include "runtime/error_codes.h"
#include "text/text_layout.h"
#include "text/text_style.h"
#include "vm/vm.h"

namespace ov {

namespace {

// The "wordwraptable" field: word numbers from index 0 on.
int32_t ReadWrapTable(VMState* L, int table, std::vector<int32_t>* out, bool* found) {
  // The raw lookup swaps this key for its value, so exactly one stack slot has to be popped on
  // each way out.
  VMPushString(L, "wordwraptable");
  VMRawGet(L, table);
  *found = VMGetType(L, -1) == VT_TABLE;
  if (*found) {
    // The list ends at the first entry that is not a number, so a gap cuts off what follows it.
    for (int32_t i = 0;; ++i) {
      VMRawGetI(L, -1, i);
      const bool number = VMGetType(L, -1) == VT_NUMBER;
      const double v = number ? VMToNumber(L, -1) : 0;
      VMPop(L, 1);
      if (!number) break;
      if (i >= kMaxWrapTable) {
        VMPop(L, 1);
        return ERR_INTERNAL;
      }
      out->push_back(NumberToInt32(v));
    }
  }
  VMPop(L, 1);
  return 0;
}

}  // namespace

int32_t ReadTextItemArgs(VMState* L, int first, bool encodingArg, TextItem* item, std::vector<int32_t>* wraps,
                         bool* table) {
  size_t len = 0;
  item->text = CheckArgString(L, first, &len);
  item->length = static_cast<int32_t>(std::min<size_t>(len, INT32_MAX));
  // The style and defaults go in first, so the options below replace only what they name.
  item->style = *GetTextStyle();
  item->align = kAlignLeft;
  item->encoding = GetDefaultEncoding();
  *table = VMGetTop(L) == first + 1 && VMGetType(L, first + 1) == VT_TABLE;
  bool hasWraps = false;
  if (*table) {
    int found = 0;
    GetTableIntField(L, first + 1, "align", &item->align, &found);
    GetTableIntField(L, first + 1, "wordwrap", &item->wrapWidth, &found);
    GetTableIntField(L, first + 1, "encoding", &item->encoding, &found);
    uint32_t colour = 0;
    if (GetTableUIntField(L, first + 1, "color", &colour, &found)) item->style.color = static_cast<int32_t>(colour);
    if (wraps)
      if (int32_t e = ReadWrapTable(L, first + 1, wraps, &hasWraps)) return e;
  } else {
    item->align = OptionalIntegerArg(L, first + 1, kAlignLeft);
    item->wrapWidth = OptionalIntegerArg(L, first + 2, 0);
    if (encodingArg) item->encoding = OptionalIntegerArg(L, first + 3, item->encoding);
  }
  // Tested after both forms have been read, so one check covers the table and the plain arguments.
  if (item->wrapWidth < 0 || item->encoding < 0 || item->encoding > 1) return ERR_WRONGUSAGE;
  if (hasWraps) {
    // The item points into the caller's vector, which must outlive the item and must not grow
    // meanwhile.
    item->wrapTable = wraps->data();
    item->wrapCount = static_cast<int32_t>(wraps->size());
  }
  return 0;
}

int32_t TextOutCommand(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  TextItem item{};
  item.x = IntegerArg(L, 1);
  item.y = IntegerArg(L, 2);
  std::vector<int32_t> wraps;
  bool table = false;
  if (int32_t e = ReadTextItemArgs(L, 3, false, &item, &wraps, &table)) return e;
  const bool smooth = !(item.style.style & TEXTSTYLE_NORMAL) && (item.style.style & TEXTSTYLE_ANTIALIAS);
  DrawTagsTransform transform;
  DrawTagsStyle style;
  if (int32_t e = ParseDrawTags(L, table ? 4 : 0, 1, 1, 1, 1, smooth, &transform, &style, DRAWTAGS_INIT)) return e;
  // Nothing needs measuring without a transform, so the text is drawn in one pass.
  if (IsIdentityMatrix(transform.matrix) || !table) return RenderText(L, &item, TEXTITEM_TEXTOUT, false, &transform, &style, nullptr, nullptr);
  // A transform made from sizes needs the size of the text's block.
  TextItem measured = item;
  TextBlockImages block;
  // Renders into a block that is used for its width and height and then dropped.
  if (int32_t e = RenderText(L, &measured, TEXTITEM_OBJECT, false, nullptr, nullptr, &block, nullptr)) return e;
  UpdateTransformMatrix(&transform, block.width, block.height);
  return RenderText(L, &item, TEXTITEM_TEXTOUT, false, &transform, &style, nullptr, nullptr);
}

}  // namespace ov
