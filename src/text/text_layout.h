// Text layout: one text item (a text with its style, position, alignment
// and wrap width, and for Print the cursor, margins and tabs) parsed for its
// format tags, split into styled runs on lines and drawn into one block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_record.h"
#include "layers/layer_model.h"
#include "pictures/object_drawing.h"
#include "text/text_style.h"

namespace ov {

struct BitmapHandle;
struct DrawTagsStyle;
struct DrawTagsTransform;
struct VMState;

inline constexpr int32_t kAlignLeft = -90000, kAlignCenter = -100000, kAlignRight = -80000;
inline constexpr int32_t kPrintAtCursor = -100000;
// The most words a "wordwraptable" may name.
inline constexpr int32_t kMaxWrapTable = 32766;

// One text to lay out; also the view record of a Print or TextOut layer
// (the layer's copy keeps the text and tables in the same block).
struct TextItem {
  LayerData head;
  int32_t x, y;
  int32_t width, height;
  TextStyle style;
  const char* text;
  int32_t length;
  int32_t align;
  int32_t cursorX, cursorY;
  int32_t leftMargin;
  int32_t wrapWidth;  // Print: the right margin
  int32_t tabs[kTabStops];
  int32_t tabCount;
  const int32_t* wrapTable;
  int32_t wrapCount;
  // Print: what each tab did (the stop index taken, or -1 for a new line),
  // replayed when the text is laid out again.
  const int32_t* tabTable;
  int32_t tabTableCount;
  int32_t encoding;
  // Laid out without format tags (a layout anew must read it the same).
  int32_t tagsOff;
};

// The block a layout draws: its pieces, and in x and y where its top-left
// corner lies from the item's position. Freed here unless released.
struct TextBlockImages : TransformedTriple {
  TextBlockImages() = default;
  TextBlockImages(const TextBlockImages&) = delete;
  TextBlockImages& operator=(const TextBlockImages&) = delete;
  ~TextBlockImages();
  // Hands the pieces over: they are no longer freed here.
  void Release() { bitmap = mask = alpha = nullptr; }
  // The words the layout broke lines before, so that the text can be laid
  // out anew at another size with the same lines.
  std::vector<int32_t> wraps;
  // What each tab did, kept likewise.
  std::vector<int32_t> tabTable;
  // Print: where the block begins right of the left margin, as laid out
  // from the cursor.
  int32_t startX = 0;
};

enum TextItemKind : int32_t {
  TEXTITEM_OBJECT = 8,
  TEXTITEM_TEXTOUT = 9,
  TEXTITEM_PRINT = 11,
};

// A copy of the item that owns its text, its wrap table and its tab table
// (in the same block, freed with OSFree): what a text layer or a text
// object keeps.
TextItem* CopyTextLayerData(const TextItem& item);

// The item keeps the lines its layout broke and what its tabs did, for its
// layouts anew, unless it has them already (a layout that followed them did
// the same). The vectors must live as long as the item uses them.
void KeepLayoutTables(TextItem* item, const std::vector<int32_t>& wraps, const std::vector<int32_t>& tabs);

// A text cursor is never a coordinate constant (CENTER, LEFT or RIGHT
// across, CENTER, TOP or BOTTOM down).
bool IsCoordinateConstant(int32_t v, bool vertical);
// A cursor x outside the margins goes to the left margin.
inline int32_t CursorXWithinMargins(int32_t x, int32_t leftMargin, int32_t rightMargin) {
  return x >= leftMargin && x <= rightMargin ? x : leftMargin;
}

// A new item of the kind in the current text style; a Print item takes the
// current display's cursor, margins and tab stops and is placed at its
// cursor.
TextItem NewTextItem(int32_t kind);
// A text that becomes a layer gives its effects to the layer: its edge
// becomes the layer's border, its shadow the layer's shadow and a
// transparent colour the layer's transparency, so that they can be styled
// like any layer's. False when there is nothing to give.
bool MoveEffectsToLayer(TextStyle* style, const DrawTagsStyle* given, DrawTagsStyle* out);

// Lays out and draws the item: with kind 8 the block goes to `out` only,
// drawn through the transform (see RenderTextTransformed); kinds 9 and 11
// deliver it as a layer when layers are on, else onto the output target.
// `layer` (optional) receives the layer that was added.
int32_t RenderText(VMState* L, TextItem* item, int32_t kind, bool tagsOff, const DrawTagsTransform* transform,
                   const DrawTagsStyle* drawStyle, TextBlockImages* out, ovLayer** layer);

// The item laid out anew as a text of the kind, through the transform, into
// `out` only (nothing is delivered, no cursor moves). A scalable font is set
// at the scale the matrix gives each axis, so the text is crisp at its new
// size; what is left of the matrix (flips, a rotation, a shear), and every
// transform of a font that does not scale, turns the finished image.
int32_t RenderTextTransformed(VMState* L, TextItem* item, int32_t kind, const DrawTagsTransform& transform,
                              TextBlockImages* out);

// A Print item at the current display's cursor, laid out and delivered.
int32_t PrintText(VMState* L, const char* text, int32_t length, bool tagsOff, ovLayer** layer);

}  // namespace ov
