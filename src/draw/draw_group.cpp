// The draw command group: its constants, the form-style commands, and the
// buffers and line plotter the shape code shares.
#include <cmath>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "draw/draw_buffers.h"
#include "draw/draw_commands.h"
#include "draw/draw_groups.h"
#include "draw/fill_sources.h"
#include "draw/form_style.h"
#include "draw/thick_line.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

int32_t SetFormStyleCommand(VMState* L) {
  CheckArgs(L, 1, 4, 0, 0);
  const int32_t n = VMGetTop(L);
  const uint32_t style = static_cast<uint32_t>(CheckArgInteger(L, 1));
  FormStyle* s = GetFormStyle();
  // Tested as a bit, so a value that contains it drops shadow and edge whatever else it holds. The
  // two styles below are compared exactly; a combination of both lands in the last branch, which
  // takes no further arguments and uses the stored colours and sizes.
  if (style & FORMSTYLE_NORMAL) {
    s->flags = FORMSTYLE_NORMAL;
  } else if (style == FORMSTYLE_SHADOW) {
    // Arguments left out keep what earlier calls stored. The flag is added to the others, so an
    // edge set before stays on.
    if (n >= 2) s->shadowColour = static_cast<uint32_t>(CheckArgInteger(L, 2));
    if (n >= 3) s->shadowSize = NumberToInt32(CheckArgNumber(L, 3));
    if (n >= 4) s->shadowDirection = static_cast<uint32_t>(NumberToInt32(CheckArgNumber(L, 4)));
    s->flags |= FORMSTYLE_SHADOW;
  } else if (style == FORMSTYLE_EDGE) {
    if (n == 2 || n == 3) s->edgeColour = static_cast<uint32_t>(CheckArgInteger(L, 2));
    if (n == 3) s->edgeSize = NumberToInt32(CheckArgNumber(L, 3));
    s->flags |= FORMSTYLE_EDGE;
  } else {
    if (n > 1) return ERR_TOOMANYARGS;
    s->flags |= style;
  }
  // Clamps rather than refuses: a shadow size of 0 is kept as 1.
  ValidateFormStyle(s);
  return 0;
}

int32_t SetFillStyleCommand(VMState* L) {
  CheckArgs(L, 1, 6, 0, 0);
  FormStyle* s = GetFormStyle();
  const uint32_t style = static_cast<uint32_t>(NumberToInt32(CheckArgNumber(L, 1)));
  s->fillStyle = style;
  switch (style) {
    // Without a second argument the width goes back to 1, whatever was set before. One out of
    // range is clamped by the validation below, while SetLineWidth answers it with an error.
    case FILLNONE: s->lineWidth = NumberToInt32(OptArgNumber(L, 2, 1)); break;
    case FILLCOLOR: break;
    case FILLGRADIENT: {
      s->gradient.type = static_cast<uint32_t>(NumberToInt32(CheckArgNumber(L, 2)));
      s->gradient.startColour = static_cast<uint32_t>(CheckArgInteger(L, 3));
      s->gradient.endColour = static_cast<uint32_t>(CheckArgInteger(L, 4));
      // The type has to be stored before this call, because the reader may depend on it: with no
      // reader installed, ReadGradientArguments picks the angle from it and can rewrite it.
      if (int32_t err = ReadGradientArguments(L, 5, &s->gradient)) return err;
      break;
    }
    case FILLTEXTURE: {
      ObjectID id;
      GetObjectIDArg(&id, L, 2);
      // Only the id is stored, not a bitmap. Offsets left out become 0 and do not keep their
      // earlier values.
      s->texture = id;
      s->textureOffsetX = NumberToInt32(OptArgNumber(L, 3, 0));
      s->textureOffsetY = NumberToInt32(OptArgNumber(L, 4, 0));
      break;
    }
    default: return ERR_WRONGUSAGE;
  }
  ValidateFormStyle(s);
  return 0;
}

// Widths the outline drawing cannot honour are refused rather than kept.
int32_t SetLineWidthCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const int32_t width = NumberToInt32(CheckArgNumber(L, 1));
  // Checked before the store, so a refused width leaves the old one in force.
  if (width < 1 || width > kMaxLineWidth) return ERR_WRONGUSAGE;
  GetFormStyle()->lineWidth = width;
  return 0;
}

// The null pair closes the table, since no count is passed with it; new commands go before it.
const CommandEntry kDrawCommands[] = {
    {"Box", BoxCommand},
    {"Plot", PlotCommand},
    {"Ellipse", EllipseCommand},
    {"Line", LineCommand},
    {"Circle", CircleCommand},
    {"Polygon", PolygonCommand},
    {"SetFillStyle", SetFillStyleCommand},
    {"ReadPixel", ReadPixelCommand},
    {"Cls", ClsCommand},
    {"Arc", ArcCommand},
    {"SetFormStyle", SetFormStyleCommand},
    {"SetLineWidth", SetLineWidthCommand},
    {nullptr, nullptr},
};

// Colours are 0xRRGGBB, so RED is 0xFF0000 and BLUE 0x0000FF. The fill constants carry the same
// values that SetFillStyleCommand switches on, so a script's argument needs no translation.
const ConstantEntry kDrawConstants[] = {
    {"BLACK", nullptr, 0},
    {"MAROON", nullptr, 0x800000},
    {"GREEN", nullptr, 0x008000},
    {"OLIVE", nullptr, 0x808000},
    {"NAVY", nullptr, 0x000080},
    {"PURPLE", nullptr, 0x800080},
    {"TEAL", nullptr, 0x008080},
    {"GRAY", nullptr, 0x808080},
    {"SILVER", nullptr, 0xC0C0C0},
    {"RED", nullptr, 0xFF0000},
    {"LIME", nullptr, 0x00FF00},
    {"YELLOW", nullptr, 0xFFFF00},
    {"BLUE", nullptr, 0x0000FF},
    {"FUCHSIA", nullptr, 0xFF00FF},
    {"AQUA", nullptr, 0x00FFFF},
    {"WHITE", nullptr, 0xFFFFFF},
    {"FILLNONE", nullptr, FILLNONE},
    {"FILLCOLOR", nullptr, FILLCOLOR},
    {"FILLGRADIENT", nullptr, FILLGRADIENT},
    {"FILLTEXTURE", nullptr, FILLTEXTURE},
    {"BOX", nullptr, 14},
    {"LINE", nullptr, 17},
    {"CIRCLE", nullptr, 15},
    {"PLOT", nullptr, 18},
    {"ELLIPSE", nullptr, 16},
    {"POLYGON", nullptr, 27},
    {"ARC", nullptr, 31},
    {nullptr, nullptr, 0},
};

}  // namespace

// Style defaults, buffers and line plotter come before the registration, so no command is
// reachable before the state it works with exists. When the allocation fails nothing has been
// registered yet, and the buffers already made wait for FreeDrawBuffers.
int32_t OpenDrawLib(VMState* L) {
  SetDefaultFormStyle(GetFormStyle());
  if (int32_t err = AllocDrawBuffers()) return err;
  RegisterLinePlotter();
  if (int32_t err = RegisterGroup(L, "draw", kDrawCommands)) return err;
  RegisterConstants(L, kDrawConstants, 0);
  return 0;
}

}  // namespace ov
