// The vectorgraphics command group: building and querying paths, the vector
// style and the choice of the vector engine.
#include <cmath>
#include <string>
#include <vector>

#include "core/arg_helpers.h"
#include "core/errors.h"
#include "core/group_registration.h"
#include "core/object_data.h"
#include "draw/draw_groups.h"
#include "draw/form_style.h"
#include "draw/freetype_library.h"
#include "draw/path_draw.h"
#include "draw/path_object.h"
#include "draw/shape_geometry.h"
#include "draw/vector_engine.h"
#include "os/os_memory.h"
#include "runtime/charset.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "runtime/object_registry.h"
#include "vm/vm.h"

namespace ov {

namespace {

// Turns argument n into a path. Handlers pass an error from here straight up; otherwise they
// return the number of values they pushed.
int32_t PathArg(VMState* L, int n, PathObject** out) {
  ObjectID id;
  GetObjectIDArg(&id, L, n);
  return GetPathByID(id, out);
}

// An automatic identifier is the path's own address, pushed as light userdata, and the 1 counts
// that result. A numbered path pushes nothing, since the script chose the number itself.
int32_t PushNewIdentifier(VMState* L, const NewObjectID& id, PathObject* path) {
  if (!id.automatic) return 0;
  VMPushLightUserdata(L, path);
  return 1;
}

int32_t StartPathCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 1);
  // A path already using this number is replaced. The result is ignored because a number not yet
  // in use is no error here.
  if (!id.automatic) FreePathByID(L, ObjectID{id.number, nullptr});
  PathObject* path = nullptr;
  if (int32_t err = CreatePath(id.automatic, id.number, &path)) return err;
  return PushNewIdentifier(L, id, path);
}

int32_t FreePathCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return FreePathByID(L, id);
}

int32_t ClearPathCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  PathObject* path = nullptr;
  if (int32_t err = PathArg(L, 1, &path)) return err;
  ClearPathBuffer(path);
  return 0;
}

int32_t IsPathEmptyCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  PathObject* path = nullptr;
  if (int32_t err = PathArg(L, 1, &path)) return err;
  // Emptiness is judged by the buffer pointer alone, not by the length used.
  VMPushNumber(L, path->buffer ? 0 : 1);
  return 1;
}

int32_t CopyPathCommand(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  ObjectID sourceId;
  GetObjectIDArg(&sourceId, L, 1);
  NewObjectID id;
  GetNewObjectIDArg(&id, L, 2);
  PathObject* source = nullptr;
  // The source is looked up before the target is freed, so a bad source identifier leaves an
  // existing target path alone.
  if (int32_t err = GetPathByID(sourceId, &source)) return err;
  if (!id.automatic) {
    // Without this test, copying a path onto its own number would free the source before it is
    // read.
    if (sourceId == ObjectID{id.number, nullptr}) return ERR_WRONGUSAGE;
    FreePathByID(L, ObjectID{id.number, nullptr});
  }
  uint8_t* buffer = nullptr;
  if (source->buffer) {
    // The whole capacity is copied, not just the used part, so the copy has the same room to grow
    // and keeps the terminating zero word behind its last command.
    buffer = static_cast<uint8_t*>(OSAlloc(static_cast<size_t>(source->capacity), 0));
    if (!buffer) return ERR_MEM;
    std::memcpy(buffer, source->buffer, static_cast<size_t>(source->capacity));
  }
  // The buffer and the data items are made before the path object, so a failure up to its creation
  // only has to free these two and leaves no half-filled path behind.
  ObjectDataItem* items = nullptr;
  if (int32_t err = CopyObjectDataItems(L, source->header.data_items, &items)) {
    OSFree(buffer);
    return err;
  }
  PathObject* copy = nullptr;
  if (int32_t err = CreatePath(id.automatic, id.number, &copy)) {
    FreeObjectDataItems(L, items);
    OSFree(buffer);
    return err;
  }
  // From here the new path owns both the items and the buffer, and nothing after this can fail.
  copy->header.data_items = items;
  if (buffer) {
    copy->buffer = buffer;
    copy->capacity = source->capacity;
    // The write position is an address inside the buffer, so it is rebuilt from the new base: with
    // 40 bytes used it becomes buffer + 40. Copying the source's pointer would make later commands
    // write into the source.
    copy->writePos = buffer + source->UsedLength();
  }
  return PushNewIdentifier(L, id, copy);
}

int32_t AppendPathCommandHandler(VMState* L) {
  CheckArgs(L, 2, 2, 0, 0);
  PathObject* dest = nullptr;
  PathObject* source = nullptr;
  if (int32_t err = PathArg(L, 1, &dest)) return err;
  if (int32_t err = PathArg(L, 2, &source)) return err;
  if (dest == source) return ERR_WRONGUSAGE;
  const int32_t used = source->UsedLength();
  if (used <= 0) return 0;
  // The four extra bytes hold the terminating zero word: appending 24 bytes asks for 28. Without
  // them the memset below could run past the end of the buffer.
  if (int32_t err = EnsurePathBufferSpace(dest, static_cast<size_t>(used) + 4)) return err;
  std::memcpy(dest->writePos, source->buffer, static_cast<size_t>(used));
  dest->writePos += used;
  // The write position stays on the terminator instead of moving past it, so the next append
  // overwrites it and the command stream continues without a gap.
  std::memset(dest->writePos, 0, 4);
  return 0;
}

// Moves and lines store the same operands and differ only in the code. The relative word comes
// before the coordinates, 0 for absolute and 1 for relative, and readers of the buffer depend on
// that order.
int32_t PointCommand(VMState* L, uint32_t code, uint32_t relative) {
  CheckArgs(L, 3, 3, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const double x = CheckArgNumber(L, 2), y = CheckArgNumber(L, 3);
  return AddPathCommand(id, code, {PathOperand::Word(relative), PathOperand::Number(x), PathOperand::Number(y)});
}

int32_t MoveToCommand(VMState* L) { return PointCommand(L, PATHCMD_MOVE, 0); }
int32_t RelMoveToCommand(VMState* L) { return PointCommand(L, PATHCMD_MOVE, 1); }
int32_t LineToCommand(VMState* L) { return PointCommand(L, PATHCMD_LINE, 0); }
int32_t RelLineToCommand(VMState* L) { return PointCommand(L, PATHCMD_LINE, 1); }

// Arguments 2 to 7 are stored in script order behind the relative word, the same layout as in
// PointCommand but with six numbers.
int32_t CurveCommand(VMState* L, uint32_t relative) {
  CheckArgs(L, 7, 7, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = CheckArgNumber(L, 2 + i);
  return AddPathCommand(id, PATHCMD_CURVE,
                        {PathOperand::Word(relative), PathOperand::Number(v[0]), PathOperand::Number(v[1]),
                         PathOperand::Number(v[2]), PathOperand::Number(v[3]), PathOperand::Number(v[4]),
                         PathOperand::Number(v[5])});
}

int32_t CurveToCommand(VMState* L) { return CurveCommand(L, 0); }
int32_t RelCurveToCommand(VMState* L) { return CurveCommand(L, 1); }

// Serves the commands that have no operands, so only the code itself is added to the path.
int32_t BareCommand(VMState* L, uint32_t code) {
  CheckArgs(L, 1, 1, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  return AddPathCommand(id, code, {});
}

int32_t StartSubPathCommand(VMState* L) { return BareCommand(L, PATHCMD_NEWSUBPATH); }
int32_t ClosePathCommand(VMState* L) { return BareCommand(L, PATHCMD_CLOSE); }

// Arcs, circles and ellipses all become this one command, so the operand order is fixed in a
// single place. A circle passes its radius for both axes, and a full turn runs from 0 to 360 with
// direction 1.
int32_t AddArc(const ObjectID& id, double x, double y, double rx, double ry, double start, double end,
               uint32_t direction) {
  return AddPathCommand(id, PATHCMD_ARC,
                        {PathOperand::Number(x), PathOperand::Number(y), PathOperand::Number(rx),
                         PathOperand::Number(ry), PathOperand::Number(start), PathOperand::Number(end),
                         PathOperand::Word(direction)});
}

int32_t AddArcToPathCommand(VMState* L) {
  CheckArgs(L, 7, 8, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  double v[6];
  // Script arguments 2 to 7 land in v[0] to v[5], which puts the start and end angles, arguments 6
  // and 7, in v[4] and v[5].
  for (int i = 0; i < 6; ++i) v[i] = CheckArgNumber(L, 2 + i);
  // An angle without a value cannot be turned through.
  if (!std::isfinite(v[4]) || !std::isfinite(v[5])) return ERR_WRONGUSAGE;
  // With seven arguments the direction falls back to 1, the value circles and ellipses use too.
  const auto direction = static_cast<uint32_t>(NumberToInt32(OptArgNumber(L, 8, 1)));
  return AddArc(id, v[0], v[1], v[2], v[3], v[4], v[5], direction);
}

int32_t AddCircleToPathCommand(VMState* L) {
  CheckArgs(L, 4, 4, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const double x = CheckArgNumber(L, 2), y = CheckArgNumber(L, 3), r = CheckArgNumber(L, 4);
  return AddArc(id, x, y, r, r, 0, 360, 1);
}

int32_t AddEllipseToPathCommand(VMState* L) {
  CheckArgs(L, 5, 5, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const double x = CheckArgNumber(L, 2), y = CheckArgNumber(L, 3);
  const double rx = CheckArgNumber(L, 4), ry = CheckArgNumber(L, 5);
  return AddArc(id, x, y, rx, ry, 0, 360, 1);
}

int32_t AddBoxToPathCommand(VMState* L) {
  CheckArgs(L, 5, 6, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  double v[4];
  for (int i = 0; i < 4; ++i) v[i] = CheckArgNumber(L, 2 + i);
  int32_t levels[4] = {0, 0, 0, 0};
  if (VMGetType(L, 6) == VT_TABLE) {
    int32_t all = 0;
    // The common level is set first and each corner key then overrides its own entry, so the order
    // matters: roundlevel 20 with cornerb 0 gives 20, 0, 20, 20. The other way round, roundlevel
    // would wipe out the single corners.
    if (GetTableIntField(L, 6, "roundlevel", &all, nullptr)) levels[0] = levels[1] = levels[2] = levels[3] = all;
    static const char* const kCornerKeys[4] = {"cornera", "cornerb", "cornerc", "cornerd"};
    for (int k = 0; k < 4; ++k) GetTableIntField(L, 6, kCornerKeys[k], &levels[k], nullptr);
  }
  // Clamping waits until both kinds of key are read, so that every level passes through it before
  // being stored as an unsigned word.
  ClampCornerLevels(levels);
  return AddPathCommand(id, PATHCMD_BOX,
                        {PathOperand::Number(v[0]), PathOperand::Number(v[1]), PathOperand::Number(v[2]),
                         PathOperand::Number(v[3]), PathOperand::Word(static_cast<uint32_t>(levels[0])),
                         PathOperand::Word(static_cast<uint32_t>(levels[1])),
                         PathOperand::Word(static_cast<uint32_t>(levels[2])),
                         PathOperand::Word(static_cast<uint32_t>(levels[3]))});
}

// Stores the text with a font handle and the pixel size as they are at this moment, so a later
// change of the script's font does not alter text already in the path. The handle is made by the
// engine that is current now.
int32_t AddTextToPathCommand(VMState* L) {
  CheckArgs(L, 2, 3, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  size_t length = 0;
  const char* text = CheckArgString(L, 2, &length);
  const VectorTextHooks& hooks = GetVectorTextHooks();
  int32_t encoding = hooks.defaultEncoding();
  // The hook's default stands unless the table names another encoding, and only then is the value
  // checked, so both sources meet the same test.
  if (VMGetType(L, 3) == VT_TABLE) GetTableIntField(L, 3, "encoding", &encoding, nullptr);
  if (encoding != 0 && encoding != 1) return ERR_WRONGUSAGE;
  PathObject* path = nullptr;
  if (int32_t err = GetPathByID(id, &path)) return err;
  // The stored text ends at its first 0, as readers of the buffer expect.
  std::string stored(text, ::strnlen(text, length));
  // The path holds UTF-8 only, so ISO-8859-1 text is converted before it is stored: the byte E9
  // becomes C3 A9. The cut at the first 0 has to come before this, because it works on the
  // script's bytes.
  if (encoding == 0) {
    try {
      stored = Latin1ToUtf8(std::string_view(stored));
    } catch (const std::bad_alloc&) {
      return ERR_MEM;
    }
  }
  VectorTextFont font{};
  if (int32_t err = hooks.currentFont(L, &font)) return err;
  uint32_t handle = 0;
  // The handle is made on first use and then found again in the font's list. With a foreign engine
  // current the command ends here with ERR_VFONT, before anything is added to the path.
  if (int32_t err = GetVectorFontHandle(font.vectorFonts, font.face, CurrentVectorEngine(), &handle)) return err;
  return AppendPathCommand(path, PATHCMD_TEXT,
                           {PathOperand::Word(handle), PathOperand::Word(static_cast<uint32_t>(font.sizePixels)),
                            PathOperand::Text(stored)});
}

int32_t TranslatePathCommand(VMState* L) {
  CheckArgs(L, 3, 3, 0, 0);
  PathObject* path = nullptr;
  if (int32_t err = PathArg(L, 1, &path)) return err;
  const double dx = CheckArgNumber(L, 2), dy = CheckArgNumber(L, 3);
  // A zero shift or a path without a buffer returns before the engine is asked; otherwise the
  // engine gets the path's own buffer and changes it in place.
  if ((dx == 0 && dy == 0) || !path->buffer) return 0;
  EngineTranslatePath(CurrentVectorEngine(), path->buffer, dx, dy);
  return 0;
}

// Extents of a path as the current engine measures it: the minimum and
// maximum corners; zeros for an empty path or an engine that fails.
void MeasurePath(const PathObject* path, bool filled, int32_t lineWidth, double out[4]) {
  // The zeros must be set before the engine call, because EngineGetPathExtents hands back the
  // values it was given when the engine writes none.
  out[0] = out[1] = out[2] = out[3] = 0;
  if (!path->buffer) return;
  const VectorStyle style = MakeVectorStyle(GetScriptVectorStyle(), false);
  EngineGetPathExtents(CurrentVectorEngine(), path->buffer, &style, filled, lineWidth, nullptr, &out[0], &out[1],
                       &out[2], &out[3], 0, 0);
}

int32_t NormalizePathCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  PathObject* path = nullptr;
  if (int32_t err = PathArg(L, 1, &path)) return err;
  if (!path->buffer) return 0;
  double e[4];
  // The path is measured as a filled shape with line width 1, whatever the form style says, so the
  // result does not depend on the script's drawing settings.
  MeasurePath(path, true, 1, e);
  // Shifting by the negated minimum corner brings that corner to (0, 0): a minimum of (12, -5)
  // moves the path by (-12, 5). If the engine could not measure, the zeros from MeasurePath make
  // this a shift by nothing.
  EngineTranslatePath(CurrentVectorEngine(), path->buffer, -e[0], -e[1]);
  return 0;
}

int32_t GetPathExtentsCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  PathObject* path = nullptr;
  if (int32_t err = PathArg(L, 1, &path)) return err;
  const FormStyle* style = GetFormStyle();
  double e[4];
  // Unlike NormalizePath, this follows the current form style: with FILLNONE the path is measured
  // unfilled with the style's line width, so the same path can give other extents after a style
  // change.
  MeasurePath(path, style->fillStyle != FILLNONE, style->lineWidth, e);
  // The order on the stack is minimum x, minimum y, maximum x, maximum y.
  for (double v : e) VMPushNumber(L, v);
  return 4;
}

int32_t GetCurrentPointCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  PathObject* path = nullptr;
  if (int32_t err = PathArg(L, 1, &path)) return err;
  // These zeros are the answer for an empty path and for an engine without the slot.
  double x = 0, y = 0;
  if (path->buffer) {
    const VectorStyle style = MakeVectorStyle(GetScriptVectorStyle(), false);
    EngineGetCurrentPoint(CurrentVectorEngine(), path->buffer, &style, &x, &y);
  }
  VMPushNumber(L, x);
  VMPushNumber(L, y);
  return 2;
}

// The pointer to member picks the field, so join, cap and fill rule share one body. The new value
// applies to later requests, because each builds its style afresh from the script's style.
int32_t StyleWordCommand(VMState* L, uint32_t ScriptVectorStyle::*field) {
  CheckArgs(L, 1, 1, 0, 0);
  GetScriptVectorStyle().*field = static_cast<uint32_t>(NumberToInt32(CheckArgNumber(L, 1)));
  return 0;
}

int32_t SetLineJoinCommand(VMState* L) { return StyleWordCommand(L, &ScriptVectorStyle::join); }
int32_t SetLineCapCommand(VMState* L) { return StyleWordCommand(L, &ScriptVectorStyle::cap); }
int32_t SetFillRuleCommand(VMState* L) { return StyleWordCommand(L, &ScriptVectorStyle::fillRule); }

int32_t SetDashCommand(VMState* L) {
  CheckArgs(L, 2, 0, 0, 0);
  // The first argument is the offset and the rest are lengths: SetDash(0, 10, 5) has n = 3 and
  // gives two lengths, with argument i going to entry i - 2.
  const int32_t n = VMGetTop(L);
  const double offset = CheckArgNumber(L, 1);
  std::vector<double> lengths;
  try {
    lengths.resize(static_cast<size_t>(n - 1));
  } catch (const std::bad_alloc&) {
    // Running out of memory here drops the old dashes too, matching what SetScriptDashes does when
    // its own allocation fails.
    FreeScriptDashes();
    return ERR_MEM;
  }
  for (int32_t i = 2; i <= n; ++i) lengths[static_cast<size_t>(i - 2)] = CheckArgNumber(L, i);
  // The vector ends with this call, so SetScriptDashes has to make its own copy of the lengths.
  return SetScriptDashes(offset, lengths.data(), static_cast<uint32_t>(lengths.size()));
}

int32_t ForcePathUseCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  SetForcePathUse(NumberToInt32(CheckArgNumber(L, 1)));
  return 0;
}

int32_t SetVectorEngineCommand(VMState* L) {
  CheckArgs(L, 1, 1, 0, 0);
  const char* name = CheckArgString(L, 1, nullptr);
  const VectorEngine* engine = SelectVectorEngine(name);
  // A failed lookup leaves the current engine in place, and the error carries the name as the
  // script wrote it, without an added ".ovp".
  if (!engine) {
    SetErrorString(name);
    return ERR_FINDPLUGIN;
  }
  SetCurrentVectorEngine(engine);
  return 0;
}

int32_t DrawPathCommand(VMState* L) {
  CheckArgs(L, 3, 5, 0, 0);
  ObjectID id;
  GetObjectIDArg(&id, L, 1);
  const int32_t x = NumberToInt32(CheckArgNumber(L, 2)), y = NumberToInt32(CheckArgNumber(L, 3));
  // The colour falls back to 0 when the fourth argument is left out.
  const auto colour = static_cast<uint32_t>(OptArgInteger(L, 4, 0));
  return DrawPathAt(L, id, x, y, colour, 5);
}

// The table is passed without a count and ends at the null entry, so new commands must go before
// it.
const CommandEntry kVectorGraphicsCommands[] = {
    {"StartPath", StartPathCommand},
    {"FreePath", FreePathCommand},
    {"ClearPath", ClearPathCommand},
    {"IsPathEmpty", IsPathEmptyCommand},
    {"CopyPath", CopyPathCommand},
    {"AppendPath", AppendPathCommandHandler},
    {"MoveTo", MoveToCommand},
    {"RelMoveTo", RelMoveToCommand},
    {"LineTo", LineToCommand},
    {"RelLineTo", RelLineToCommand},
    {"CurveTo", CurveToCommand},
    {"RelCurveTo", RelCurveToCommand},
    {"StartSubPath", StartSubPathCommand},
    {"ClosePath", ClosePathCommand},
    {"AddArcToPath", AddArcToPathCommand},
    {"AddCircleToPath", AddCircleToPathCommand},
    {"AddEllipseToPath", AddEllipseToPathCommand},
    {"AddBoxToPath", AddBoxToPathCommand},
    {"AddTextToPath", AddTextToPathCommand},
    {"DrawPath", DrawPathCommand},
    {"TranslatePath", TranslatePathCommand},
    {"NormalizePath", NormalizePathCommand},
    {"GetPathExtents", GetPathExtentsCommand},
    {"GetCurrentPoint", GetCurrentPointCommand},
    {"SetLineJoin", SetLineJoinCommand},
    {"SetLineCap", SetLineCapCommand},
    {"SetFillRule", SetFillRuleCommand},
    {"SetDash", SetDashCommand},
    {"ForcePathUse", ForcePathUseCommand},
    {"SetVectorEngine", SetVectorEngineCommand},
    {nullptr, nullptr},
};

// The style setters store these numbers unchanged and they travel on to the engine with each
// request, so they have to keep the values the engines expect.
const ConstantEntry kVectorGraphicsConstants[] = {
    {"JOINMITER", nullptr, 0},       {"JOINROUND", nullptr, 1},       {"JOINBEVEL", nullptr, 2},
    {"CAPBUTT", nullptr, 0},         {"CAPROUND", nullptr, 1},        {"CAPSQUARE", nullptr, 2},
    {"FILLRULEWINDING", nullptr, 0}, {"FILLRULEEVENODD", nullptr, 1}, {nullptr, nullptr, 0},
};

}  // namespace

int32_t OpenVectorGraphicsLib(VMState* L) {
  // The engine slots are filled before the commands are registered, so no command can meet an
  // empty inbuilt record. It also resets the style and the path-use flag to their defaults.
  InitVectorEngines();
  if (int32_t err = RegisterGroup(L, "vectorgraphics", kVectorGraphicsCommands)) return err;
  RegisterConstants(L, kVectorGraphicsConstants, 0);
  return RegisterObjectList(PathListHead());
}

// Releases what the group holds: the paths go first, then the dash array, and the FreeType library
// is closed last, when no path is left.
void FreeAllPaths(VMState* L) {
  FreeAllPathObjects(L);
  FreeScriptDashes();
  CloseDrawFreeTypeLibrary();
}

}  // namespace ov
