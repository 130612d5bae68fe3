/*
 * Binds the script's text commands, constants and attribute queries to the font, layout and text
 * object code. The commands check their arguments first; many then read or change either the style
 * from GetTextStyle or the cursor, margins and tabs of CurrentDisplay, and later measuring and
 * output work from that shared state. A command answers with the number of values it pushed or
 * with an ERR_ code, so a failure is handed up by a plain return. OpenTextLib installs the tables
 * and hooks, InitTextFont puts a font into the style, and FreeTextResources takes objects and
 * fonts down in a fixed order.
 */
#include "text/text_group.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "core/messages.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_services.h"
#include "graphics/attribute_query.h"
#include "layers/layer_engine_core.h"
#include "pictures/bgpic_record.h"
#include "pictures/graphics_commands.h"
#include "pictures/output_target.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/file_layer.h"
#include "runtime/object_registry.h"
#include "text/available_fonts.h"
#include "text/font_objects.h"
#include "text/fonts/bitmap_font.h"
#include "text/fonts/font_layer.h"
#include "text/fonts/installed_fonts.h"
#include "text/styled_text.h"
#include "text/text_input.h"
#include "text/text_layer_rendering.h"
#include "text/text_layout.h"
#include "text/text_objects.h"
#include "text/text_output.h"
#include "text/text_paths.h"
#include "text/text_style.h"
#include "vm/vm.h"

namespace ov {

namespace {

FontRecord* g_groupDefaultFont = nullptr;

// Callers ask for the display after reading their arguments and before they touch cursor, margins
// or tabs, so a missing display changes nothing. On failure *out is null and the error number is
// set as well.
int32_t NeedDisplay(Display** out) {
  *out = CurrentDisplay;
  if (*out) return 0;
  SetErrorNumber(1);
  return ERR_FINDDISPLAY;
}

// The encoding argument at n, or the default; values above 1 are refused.
int32_t EncodingArg(VMState* L, int n, int32_t* out) {
  *out = OptionalIntegerArg(L, n, GetDefaultEncoding());
  // Only 0 (ISO 8859-1) and 1 (UTF-8) pass. The default goes through the same test, and *out is
  // written even when refused, so the return value has to be looked at first.
  return *out > 1 || *out < 0 ? ERR_WRONGUSAGE : 0;
}

// The name, size and options of SetFont and OpenFont, opened through the
// font cache.
int32_t ReadFontArgs(VMState* L, int first, FontRecord** out) {
  int linked = 0;
  const std::string name = GetFileNameArg(L, first, true, &linked);
  const int32_t size = IntegerArg(L, first + 1);
  int32_t engine = FONTENGINE_NATIVE, cache = 1;
  // Without a table the native engine and caching stand. `found` is not consulted, so the defaults
  // also rely on GetTableIntField leaving its target alone when a field is absent.
  if (VMGetType(L, first + 2) == VT_TABLE) {
    int found = 0;
    GetTableIntField(L, first + 2, "engine", &engine, &found);
    GetTableIntField(L, first + 2, "cache", &cache, &found);
  }
  // A size below one has no pixels to draw with.
  if (size < 1) return ERR_WRONGUSAGE;
  PrintWarning(GetMessageText(MSG_OPENING_FONT), name.c_str(), true);
  return OpenFontCached(L, name.c_str(), size, engine, cache, linked != 0, out);
}

// The style is touched only once the font is open, so a failed open keeps the old font. Success
// drops bold, shadow and the other style flags, while the colour and the shadow and edge settings
// stay.
int32_t SetFontCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  FontRecord* font = nullptr;
  if (int32_t err = ReadFontArgs(L, 1, &font)) return err;
  TextStyle* s = GetTextStyle();
  s->font = font;
  s->style = TEXTSTYLE_NORMAL;
  return 0;
}

int32_t SetFontColorCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  GetTextStyle()->color = static_cast<int32_t>(ColourArg(L, 1));
  return 0;
}

// The string is checked but not measured: the answer is the current font's height whatever the
// text holds, line breaks included, and 0 without a font.
int32_t TextHeightCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  CheckArgString(L, 1, nullptr);
  FontRecord* font = GetCurrentFont();
  VMPushNumber(L, font ? font->height : 0);
  return 1;
}

// The string at n measured in the current style; an empty text measures 0.
int32_t Measure(VMState* L, int n, StyledExtent* out) {
  size_t len = 0;
  const char* text = CheckArgString(L, n, &len);
  int32_t encoding = 0;
  if (int32_t err = EncodingArg(L, n + 1, &encoding)) return err;
  *out = StyledExtent{};
  // A bad encoding is refused even for an empty text, because this test comes after EncodingArg.
  // The extent is already zeroed, so callers can read every field without a call to the engine.
  if (len == 0) return 0;
  const int32_t length = static_cast<int32_t>(std::min<size_t>(len, INT32_MAX));
  return MeasureStyledText(text, length, encoding, out, GetTextStyle());
}

// Gives font.width alone; the four extents that TextExtent adds to its box are left out here.
int32_t TextWidthCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  StyledExtent e;
  if (int32_t err = Measure(L, 1, &e)) return err;
  VMPushNumber(L, e.font.width);
  return 1;
}

int32_t TextExtentCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  StyledExtent e;
  if (int32_t err = Measure(L, 1, &e)) return err;
  // With neither width nor height the box is forced to zero, so that extents cannot put a box
  // around nothing.
  const bool empty = e.font.width == 0 && e.font.height == 0;
  VMNewTable(L);
  // The extents are signed and simply added: a leftExt of -2 with a minX of 1 gives a minx of -1.
  SetTableIntField(L, "minx", empty ? 0 : e.leftExt + e.font.minX);
  SetTableIntField(L, "maxx", empty ? 0 : e.rightExt + e.font.maxX);
  SetTableIntField(L, "miny", empty ? 0 : e.topExt + e.font.minY);
  SetTableIntField(L, "maxy", empty ? 0 : e.bottomExt + e.font.maxY);
  SetTableIntField(L, "width", e.font.width);
  SetTableIntField(L, "height", e.font.height);
  return 1;
}

int32_t ResetTabsCommand(VMState* L) {
  CheckArgs(L, 0, 0, 0, 0);
  Display* d = nullptr;
  if (int32_t err = NeedDisplay(&d)) return err;
  d->tab_count = 0;
  return 0;
}

// The stops are kept in ascending order by inserting each position at its place. Positions are
// handled one by one, so those before a refused argument stay added.
int32_t AddTabCommand(VMState* L) {
  const int n = VMGetTop(L);
  CheckArgs(L, 1, std::max(n, 1), 0, 0);
  Display* d = nullptr;
  if (int32_t err = NeedDisplay(&d)) return err;
  for (int i = 1; i <= n; ++i) {
    const int32_t pos = IntegerArg(L, i);
    // tab_count may reach kTabStops but not pass it; this test has to precede the memmove, which
    // writes one entry beyond the present last one.
    if (d->tab_count > kTabStops - 1) return ERR_INTERNAL;
    if (pos < 0) return ERR_NEGCOORDS;
    // Equal positions are passed over, so a duplicate lands behind its twin: with stops 10, 30 and
    // 50 and a new 30, `at` ends at 2, 50 moves up one slot and 30 takes its place.
    int32_t at = 0;
    while (at < d->tab_count && d->tab_stops[at] <= pos) ++at;
    std::memmove(&d->tab_stops[at + 1], &d->tab_stops[at], sizeof(int32_t) * (d->tab_count - at));
    d->tab_stops[at] = pos;
    ++d->tab_count;
  }
  return 0;
}

int32_t LocateCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t x = IntegerArg(L, 1), y = IntegerArg(L, 2);
  // The cursor needs plain pixel positions, so coordinate constants are refused on either axis
  // before anything is stored.
  if (IsCoordinateConstant(x, false) || IsCoordinateConstant(y, true)) return ERR_NOCOORDCST;
  Display* d = nullptr;
  if (int32_t err = NeedDisplay(&d)) return err;
  // Only x is brought within the margins; y is stored as given.
  d->cursor_x = CursorXWithinMargins(x, d->left_margin, d->right_margin);
  d->cursor_y = y;
  return 0;
}

int32_t SetMarginsCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  const int32_t left = IntegerArg(L, 1), right = IntegerArg(L, 2);
  if (left >= right) return ERR_WRONGUSAGE;
  Display* d = nullptr;
  if (int32_t err = NeedDisplay(&d)) return err;
  // The right limit comes from the picture output goes to, if there is one, and otherwise from the
  // display. With a width of 640, margins of -5 and 900 become 0 and 639. The cursor then moves to
  // the left margin of the top line.
  const BGPic* target = CurrentOutputTarget();
  const int32_t width = target ? target->drawing_width : d->width;
  d->left_margin = std::max(left, 0);
  d->right_margin = std::min(right, width - 1);
  d->cursor_x = d->left_margin;
  d->cursor_y = 0;
  return 0;
}

// Three routes: a value with the NORMAL bit clears all other styles, exactly SHADOW or exactly
// EDGE may bring settings of their own, and any other value is added to the flags already set.
// BOLD with NORMAL (3) therefore means NORMAL, and further arguments are then not read.
int32_t SetFontStyleCommand(VMState* L) {
  const int n = VMGetTop(L);
  CheckArgs(L, 1, 4, 0, 0);
  const int32_t style = IntegerArg(L, 1);
  TextStyle* s = GetTextStyle();
  if (style & TEXTSTYLE_NORMAL) {
    s->style = TEXTSTYLE_NORMAL;
    return 0;
  }
  if (style == TEXTSTYLE_SHADOW) {
    // The settings are gathered in a copy and stored in one go after clamping, so an argument that
    // ends the command midway leaves the current style whole. Omitted arguments keep their earlier
    // values.
    TextStyle next = *s;
    if (n >= 2) next.shadowColor = static_cast<int32_t>(ColourArg(L, 2));
    if (n >= 3) next.shadowSize = IntegerArg(L, 3);
    if (n >= 4) next.shadowDir = IntegerArg(L, 4);
    next.style = (next.style & ~TEXTSTYLE_NORMAL) | TEXTSTYLE_SHADOW;
    ClampTextStyle(&next);
    *s = next;
    return 0;
  }
  if (style == TEXTSTYLE_EDGE) {
    // An edge has a colour and a size but no direction, hence one argument fewer than a shadow.
    if (n > 3) return ERR_TOOMANYARGS;
    TextStyle next = *s;
    if (n >= 2) next.edgeColor = static_cast<int32_t>(ColourArg(L, 2));
    if (n >= 3) next.edgeSize = IntegerArg(L, 3);
    next.style = (next.style & ~TEXTSTYLE_NORMAL) | TEXTSTYLE_EDGE;
    ClampTextStyle(&next);
    *s = next;
    return 0;
  }
  // Combined values come here too: SHADOW with BOLD (34) turns both on with the shadow settings
  // already stored, and so takes no further arguments.
  if (n > 1) return ERR_TOOMANYARGS;
  // NORMAL stands alone: any other style clears it (BOLD then ITALIC is 6).
  s->style = (s->style & ~TEXTSTYLE_NORMAL) | style;
  ClampTextStyle(s);
  return 0;
}

// The arguments converted with the script's "tostring" and joined with
// blanks; the text is sized from the converted results, whatever their
// length.
int32_t BuildPrintString(VMState* L, bool newline, std::string* out) {
  const int n = VMGetTop(L);
  // The upper bound is the count itself, so any number of arguments passes, but at least one is
  // required.
  CheckArgs(L, 1, std::max(n, 1), 0, 0);
  out->clear();
  for (int i = 1; i <= n; ++i) {
    // The function is looked up anew for each argument, so a script that replaces the global
    // "tostring" changes what is printed.
    VMPushString(L, "tostring");
    VMRawGet(L, PSEUDO_GLOBALS);
    VMPushValue(L, i);
    if (int32_t err = VMCall(L, 1, 1)) return err;
    size_t len = 0;
    const char* text = VMToString(L, -1);
    // The length is asked for rather than searched, so zero bytes within a string survive. A null
    // result adds nothing, though the blank before it stays.
    len = text ? VMStrLen(L, -1) : 0;
    if (i > 1) out->push_back(' ');
    if (text) out->append(text, len);
    // Each round leaves the stack as it found it, which keeps the argument indexes valid for the
    // next.
    VMPop(L, 1);
  }
  if (newline) out->push_back('\n');
  return 0;
}

int32_t PrintCore(VMState* L, bool newline) {
  std::string text;
  if (int32_t err = BuildPrintString(L, newline, &text)) return err;
  return PrintText(L, text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX)), false, nullptr);
}

int32_t PrintCommand(VMState* L) { return PrintCore(L, false); }
int32_t NPrintCommand(VMState* L) { return PrintCore(L, true); }

int32_t OpenFontCommand(VMState* L) {
  CheckArgs(L, 3, 4, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  // The object under this number goes before the new font is read, so if the open fails the number
  // is left without a font. The result is ignored because the number need not be in use.
  if (!id.automatic) CloseFontObject(L, ObjectID{id.number, nullptr});
  FontRecord* font = nullptr;
  if (int32_t err = ReadFontArgs(L, 2, &font)) return err;
  FontObject* object = nullptr;
  if (int32_t err = AddFontObject(id.automatic, id.number, font, &object)) return err;
  PrintDone();
  // A number chosen by the script needs no answer; for an automatic one the object's address is
  // the identifier the script gets.
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, object);
  return 1;
}

int32_t CloseFontCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return CloseFontObject(L, id);
}

// Has the effect of SetFont with a font already opened: the style flags go back to NORMAL, and a
// failed look-up changes nothing.
int32_t UseFontCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  FontObject* object = nullptr;
  if (int32_t err = FindFont(id, &object)) return err;
  TextStyle* s = GetTextStyle();
  s->font = object->font;
  s->style = TEXTSTYLE_NORMAL;
  return 0;
}

int32_t FreeGlyphCacheCommand(VMState* L) {
  CheckArgs(L, 1, 2, 0, 0);
  // A first argument of 0 walks the whole font cache, which also reaches fonts set by SetFont
  // without a font object. Any other value takes one font object from the second argument.
  if (IntegerArg(L, 1) == 0) {
    ForEachCachedFont([](FontRecord* f) { FreeFontGlyphCache(f); });
    return 0;
  }
  ObjectID id;
  GetObjectIDArg(&id, L, 2);
  FontObject* object = nullptr;
  if (int32_t err = FindFont(id, &object)) return err;
  FreeFontGlyphCache(object->font);
  return 0;
}

int32_t SetDefaultEncodingCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t encoding = IntegerArg(L, 1);
  // EncodingArg tests the default as well, so a bad value let in here would make commands called
  // without an encoding fail.
  if (encoding > 1 || encoding < 0) return ERR_WRONGUSAGE;
  SetDefaultEncodingValue(encoding);
  return 0;
}

int32_t AddFontPathCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* folder = CheckArgString(L, 1, nullptr);
  if (HasFontFolder(folder)) return 0;
  // The lock proves that the folder can be reached and yields its full name; it is released before
  // the folder is recorded. If the full name cannot be had, the name as given serves for both.
  LockRecord* lock = LockPath(folder, LOCK_SHARED_READ, nullptr);
  if (!lock) {
    SetErrorString(folder);
    return ERR_LOCK2;
  }
  char full[1024];
  const bool named = GetLockName(lock, full, sizeof full) != 0;
  UnlockPath(lock);
  AddFontFolder(folder, named ? full : folder);
  FreeFontList();  // the next look-up scans the new folder too
  return 0;
}

int32_t GetKerningPairCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  size_t l1 = 0, l2 = 0;
  const char* a = CheckArgString(L, 1, &l1);
  const char* b = CheckArgString(L, 2, &l2);
  int32_t encoding = 0;
  if (int32_t err = EncodingArg(L, 3, &encoding)) return err;
  int32_t kerning = 0;
  // An empty string or a missing font gives 0 rather than an error. The two strings are joined as
  // they are; nothing here cuts them to one character each.
  if (l1 && l2 && GetCurrentFont()) {
    const std::string pair = std::string(a, l1) + std::string(b, l2);
    kerning = FontKerning(GetCurrentFont(), pair.c_str(), GetTextStyle()->style, encoding);
  }
  VMPushNumber(L, kerning);
  return 1;
}

// The font attributes of GetAttribute, of a font.
int32_t FontAttribute(VMState* L, const FontRecord* f, int32_t attribute) {
  // Serves the current font, text layers, font objects and text objects alike. A missing font is
  // answered like an unknown attribute.
  if (!f) return ERR_UNKNOWNATTR;
  switch (attribute) {
    case ATTRFONTASCENDER: VMPushNumber(L, f->baseline); break;
    // The descender is what the baseline leaves of the height: height 20 and baseline 16 give 4.
    case ATTRFONTDESCENDER: VMPushNumber(L, f->height - f->baseline); break;
    case ATTRFONTNAME: VMPushString(L, f->faceName); break;
    case ATTRFONTSIZE: VMPushNumber(L, f->size); break;
    case ATTRFONTSCALABLE: return PushBool(L, f->scalable);
    case ATTRFONTAA: return PushBool(L, f->antialias);
    default: return ERR_UNKNOWNATTR;
  }
  return 1;
}

int32_t CurrentFontAttribute(VMState* L, int32_t attribute) { return FontAttribute(L, GetCurrentFont(), attribute); }

// A text layer answers for the font it was laid out with, and its text.
int32_t TextLayerAttribute(VMState* L, const ovLayer* layer, int32_t attribute) {
  // Any sourceView that is not null is taken for a TextItem, so this reader may be called for text
  // layers only.
  const auto* item = reinterpret_cast<const TextItem*>(layer->sourceView);
  if (!item) return ERR_NOTXTLAYER;
  if (attribute != ATTRTEXT) return FontAttribute(L, item->style.font, attribute);
  // A negative length is raised to 0 first, since the cast to size_t would turn it into a huge
  // one.
  VMPushLString(L, item->text, static_cast<size_t>(std::max(item->length, 0)));
  return 1;
}

// A font object answers for its font.
int32_t FontObjectAttribute(VMState* L, int32_t attribute) {
  ObjectID id;
  GetObjectIDArg(&id, L, kAttributeIDArg);
  FontObject* o = nullptr;
  if (int32_t e = FindFont(id, &o)) return e;
  return FontAttribute(L, o->font, attribute);
}

// A text object answers for its size, the font it was laid out with and
// its text.
int32_t TextObjectAttribute(VMState* L, int32_t attribute) {
  ObjectID id;
  GetObjectIDArg(&id, L, kAttributeIDArg);
  TextObject* o = nullptr;
  // One freed while a layer shows it answers by the identifier the layer
  // names it by.
  if (int32_t e = FindTextObject(L, id, &o, TEXTOBJ_PENDING)) return e;
  // Size and text come from the object itself; whatever else is asked goes to FontAttribute, which
  // also supplies the error for attributes unknown to both.
  switch (attribute) {
    case ATTRWIDTH: return PushOne(L, o->width);
    case ATTRHEIGHT: return PushOne(L, o->height);
    case ATTRTEXT:
      VMPushLString(L, o->item->text, static_cast<size_t>(std::max(o->item->length, 0)));
      return 1;
    default: return FontAttribute(L, o->item->style.font, attribute);
  }
}

// Text objects freed while a layer shows them, and the layers' own copies,
// are gone for the script.
int32_t CountScriptTextObjects() {
  return CountScriptObjects<TextObject>(*TextObjectListHead(), [](const TextObject& o) { return o.pendingFree != 0; });
}

// No count goes with the table when it is registered: the null pair ends it, so new commands
// belong above that line.
const CommandEntry kTextCommands[] = {
    {"SetFont", SetFontCommand},
    {"SetFontColor", SetFontColorCommand},
    {"TextHeight", TextHeightCommand},
    {"TextWidth", TextWidthCommand},
    {"ResetTabs", ResetTabsCommand},
    {"AddTab", AddTabCommand},
    {"Locate", LocateCommand},
    {"SetMargins", SetMarginsCommand},
    {"SetFontStyle", SetFontStyleCommand},
    {"Print", PrintCommand},
    {"NPrint", NPrintCommand},
    {"TextOut", TextOutCommand},
    {"CreateTextObject", CreateTextObjectCommand},
    {"DisplayTextObject", DisplayTextObjectCommand},
    {"FreeTextObject", FreeTextObjectCommand},
    {"InKeyStr", InKeyStrCommand},
    {"TextExtent", TextExtentCommand},
    {"ScaleTextObject", ScaleTextObjectCommand},
    {"CopyTextObject", CopyTextObjectCommand},
    {"RotateTextObject", RotateTextObjectCommand},
    {"OpenFont", OpenFontCommand},
    {"CloseFont", CloseFontCommand},
    {"UseFont", UseFontCommand},
    {"FreeGlyphCache", FreeGlyphCacheCommand},
    {"SetDefaultEncoding", SetDefaultEncodingCommand},
    {"AddFontPath", AddFontPathCommand},
    {"GetKerningPair", GetKerningPairCommand},
    {"GetAvailableFonts", GetAvailableFontsCommand},
    {nullptr, nullptr},
};

// Styles are single bits that scripts can add together, while the shadow directions count
// clockwise from north in eighths of a turn. Entries with a string stand for that text, the others
// for their number.
const ConstantEntry kTextConstants[] = {
    {"NORMAL", nullptr, 1},
    {"BOLD", nullptr, 2},
    {"ITALIC", nullptr, 4},
    {"UNDERLINED", nullptr, 8},
    {"ALL", nullptr, 0},
    {"ALPHANUMERICAL", nullptr, 1},
    {"NUMERICAL", nullptr, 3},
    {"ALPHABETICAL", nullptr, 2},
    {"HEXNUMERICAL", nullptr, 4},
    {"ANTIALIAS", nullptr, 16},
    {"SHADOW", nullptr, 32},
    {"EDGE", nullptr, 64},
    {"SHDWNORTH", nullptr, 0},
    {"SHDWNORTHEAST", nullptr, 1},
    {"SHDWEAST", nullptr, 2},
    {"SHDWSOUTHEAST", nullptr, 3},
    {"SHDWSOUTH", nullptr, 4},
    {"SHDWSOUTHWEST", nullptr, 5},
    {"SHDWWEST", nullptr, 6},
    {"SHDWNORTHWEST", nullptr, 7},
    {"BITMAP_DEFAULT", ":::default_bitmap", 0},
    {"TRUETYPE_DEFAULT", ":::default_truetype", 0},
    {"SANS", ":::default_sans", 0},
    {"SERIF", ":::default_serif", 0},
    {"MONOSPACE", ":::default_mono", 0},
    {"FONTENGINE_NATIVE", nullptr, 0},
    {"FONTENGINE_INBUILT", nullptr, 4},
    {"FONTWEIGHT_THIN", nullptr, 0},
    {"FONTWEIGHT_EXTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_ULTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_LIGHT", nullptr, 50},
    {"FONTWEIGHT_BOOK", nullptr, 75},
    {"FONTWEIGHT_NORMAL", nullptr, 80},
    {"FONTWEIGHT_REGULAR", nullptr, 80},
    {"FONTWEIGHT_MEDIUM", nullptr, 100},
    {"FONTWEIGHT_SEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_DEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_BOLD", nullptr, 200},
    {"FONTWEIGHT_EXTRABOLD", nullptr, 205},
    {"FONTWEIGHT_ULTRABOLD", nullptr, 205},
    {"FONTWEIGHT_HEAVY", nullptr, 210},
    {"FONTWEIGHT_BLACK", nullptr, 210},
    {"FONTWEIGHT_EXTRABLACK", nullptr, 215},
    {"FONTWEIGHT_ULTRABLACK", nullptr, 215},
    {"FONTSLANT_ROMAN", nullptr, 0},
    {"FONTSLANT_ITALIC", nullptr, 100},
    {"FONTSLANT_OBLIQUE", nullptr, 110},
    {"ENCODING_ISO8859_1", nullptr, 0},
    {"ENCODING_UTF8", nullptr, 1},
    {nullptr, nullptr, 0},
};

}  // namespace

// Hooks and attribute readers are installed before the commands are registered, so they are in
// place when a script can first call one. The first failing registration ends the set-up with its
// error.
int32_t OpenTextLib(VMState* L) {
  ResetTextStyle();
  SetCurrentFontAttributeReader(CurrentFontAttribute);
  SetTextLayerAttributeReader(TextLayerAttribute);
  SetAttributeAnswerer(OBJ_TEXTOBJECT, TextObjectAttribute);
  SetAttributeAnswerer(OBJ_FONT, FontObjectAttribute);
  InstallTextObjectAccess();
  InstallTextLayerRenderers();
  InstallPathTextHooks();
  InstallPluginFontServices();
  DisplayServices services{};
  services.realize_font_bitmaps = RealizeFontBitmaps;
  InstallDisplayServices(services);
  if (int32_t err = RegisterGroup(L, "text", kTextCommands)) return err;
  RegisterConstants(L, kTextConstants, 0);
  if (int32_t err = RegisterObjectList(TextObjectListHead())) return err;
  // The list of text objects also holds freed ones that a layer still shows, so it gets a counter
  // that passes over them; font objects have none.
  SetObjectCounter(OBJ_TEXTOBJECT, CountScriptTextObjects);
  return RegisterObjectList(FontObjectListHead());
}

// The current style is changed only after the default font has opened.
int32_t InitTextFont() {
  FontRecord* font = nullptr;
  if (int32_t err = GetDefaultFont(&font)) return err;
  g_groupDefaultFont = font;
  GetTextStyle()->font = font;
  return 0;
}

// The order matters: text and font objects hold pointers to font records, so they go before the
// cached fonts are closed. The style's pointer is then cleared so that it does not outlive its
// record, and the font layer shuts down last.
void FreeTextResources(VMState* L) {
  FreeTextObjects(L);
  FreeFontObjects(L);
  CloseCachedFonts();
  ClearFontFolders();
  GetTextStyle()->font = nullptr;
  g_groupDefaultFont = nullptr;
  FontsShutdown();
}

}  // namespace ov
