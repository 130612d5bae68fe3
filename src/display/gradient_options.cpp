/*
 * Fills a GradientDef from a script table and checks the numbers it reads. ParseGradientOptions
 * resets the definition, reads the style, the two colours and the angle, and hands over to
 * ParseGradientColors, which takes its key names from the caller. That function needs def->type
 * set beforehand, because the type decides whether the centre, balance and border numbers are read
 * at all.
 */
#include "display/gradient_options.h"

#include "core/arg_helpers.h"
#include "runtime/error_arguments.h"
#include "runtime/error_codes.h"
#include "vm/vm.h"

namespace ov {

namespace {

// A number of the table at `index` (field `key`) must lie within 0..1.
int32_t ReadUnitNumber(VMState* L, int index, const char* key, double* out) {
  double value = *out;
  int found = 0;
  GetTableNumberField(L, index, key, &value, &found);
  // An absent field leaves *out as it was and is no error.
  if (!found) return 0;
  if (value < 0.0 || value > 1.0) return ERR_WRONGUSAGE;
  *out = value;
  return 0;
}

}  // namespace

// On an error def may already be partly changed: numbers and stops are written as they are read,
// while stopCount is set only after the whole list has passed.
int32_t ParseGradientColors(VMState* L, int index, GradientDef* def, const GradientColorKeys& keys, bool* found) {
  if (def->type == GRADIENT_RADIAL || def->type == GRADIENT_CONICAL) {
    if (int32_t e = ReadUnitNumber(L, index, keys.centre_x, &def->centreX)) return e;
    if (int32_t e = ReadUnitNumber(L, index, keys.centre_y, &def->centreY)) return e;
    if (int32_t e = ReadUnitNumber(L, index, keys.balance, &def->balance)) return e;
    if (int32_t e = ReadUnitNumber(L, index, keys.border, &def->border)) return e;
  }
  VMPushString(L, keys.colours);
  // The key just pushed shifts relative indexes by one: a caller's -1 is -2 here, while a positive
  // index stays put.
  VMGetTable(L, index < 0 ? index - 1 : index);
  const int type = VMGetType(L, -1);
  if (type == VT_NIL) {
    VMPop(L, 1);
    return 0;
  }
  if (type != VT_TABLE) {
    VMPop(L, 1);
    SetErrorString(keys.colours);
    return ERR_TABEXPECTED;
  }
  SetErrorString(keys.colours);
  int32_t pairs = 0;
  int32_t error = 0;
  for (int n = 0;; n += 2) {
    VMRawGetI(L, -1, n);
    const int colour_type = VMGetType(L, -1);
    if (colour_type == VT_NIL) {
      VMPop(L, 1);
      break;
    }
    // The limit is tested only once a further colour turns up, so a list of exactly
    // kMaxGradientStops pairs still passes.
    if (pairs == kMaxGradientStops) {
      error = ERR_INTERNAL;
    } else if (colour_type != VT_NUMBER) {
      error = ERR_NUMTABLEARG;
    }
    const double colour = VMToNumber(L, -1);
    VMPop(L, 1);
    if (error != 0) break;
    VMRawGetI(L, -1, n + 1);
    const int position_type = VMGetType(L, -1);
    const double position = VMToNumber(L, -1);
    VMPop(L, 1);
    if (position_type == VT_NIL) error = ERR_MISSINGPARAMTR;
    else if (position_type != VT_NUMBER) error = ERR_NUMTABLEARG;
    else if (position < 0.0 || position > 1.0) error = ERR_WRONGUSAGE;
    if (error != 0) break;
    def->stops[pairs].colour = NumberToUInt32(colour);
    def->stops[pairs].position = position;
    ++pairs;
  }
  VMPop(L, 1);
  if (error != 0) return error;
  // An empty list passes with 0 stops; a single pair such as {colour, 0.5} is refused.
  if (pairs == 1) return ERR_WRONGUSAGE;
  def->stopCount = static_cast<uint32_t>(pairs);
  if (pairs >= 2 && found != nullptr) *found = true;
  return 0;
}

int32_t ParseGradientOptions(VMState* L, int index, GradientDef* def) {
  InitGradientSettings(def);
  GetTableUIntField(L, index, "gradientstyle", &def->type, nullptr);
  GetTableUIntField(L, index, "gradientstartcolor", &def->startColour, nullptr);
  GetTableUIntField(L, index, "gradientendcolor", &def->endColour, nullptr);
  GetTableIntField(L, index, "gradientangle", &def->angle, nullptr);
  return ParseGradientColors(
      L, index, def,
      {"gradientcenterx", "gradientcentery", "gradientbalance", "gradientborder", "gradientcolors"}, nullptr);
}

}  // namespace ov
