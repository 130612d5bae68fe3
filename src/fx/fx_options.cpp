/*
 * Fills a transition request from a script's option table: defaults first, then one loop over
 * pairs of key and member pointer, so that a new integer option takes just one more row.
 */
#include "fx/fx_options.h"

#include "core/arg_helpers.h"
#include "fx/fx_effects.h"
#include "fx/fx_state.h"
#include "vm/vm.h"

namespace ov {

namespace {
constexpr int32_t kNormalSpeed = -1;
}

int32_t ParseFxOptions(VMState* L, int table, TransitionFxState* request) {
  // These defaults come before the type check, so a call without a table still gets them. The
  // other fields keep what the caller put there.
  request->effect = RANDOMEFFECT;
  request->step = kNormalSpeed;
  request->parameter = RANDOMPARAMETER;
  request->undoLevel = 1;
  if (VMGetType(L, table) != VT_TABLE) return 0;
  // Reading a field pushes onto the stack; a relative index would move.
  if (table < 0) table = VMGetTop(L) + table + 1;
  const struct {
    const char* key;
    int32_t TransitionFxState::*field;
  } keys[] = {
      {"type", &TransitionFxState::effect},
      {"speed", &TransitionFxState::step},
      {"parameter", &TransitionFxState::parameter},
      {"undolevel", &TransitionFxState::undoLevel},
      {"dx", &TransitionFxState::x},
      {"dy", &TransitionFxState::y},
      {"layers", &TransitionFxState::layers},
      {"forcerealtimelayers", &TransitionFxState::forceRealtime},
      {"async", &TransitionFxState::async},
      {"noborderfade", &TransitionFxState::noBorderFade},
  };
  // The member pointer selects the field inside this request, which GetTableIntField fills in
  // place.
  for (const auto& k : keys) GetTableIntField(L, table, k.key, &(request->*k.field), nullptr);
  return 0;
}

}  // namespace ov
