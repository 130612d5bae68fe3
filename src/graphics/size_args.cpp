/*
 * Reads two script arguments as a new size and writes the results only once KeepAspectSize accepts
 * the pair; an error leaves them untouched.
 */
#include "graphics/size_args.h"

#include "core/arg_helpers.h"
#include "graphics/geometry.h"

namespace ov {

int32_t ScaleSizeArgs(VMState* L, int n, int32_t width, int32_t height, int32_t* newWidth, int32_t* newHeight) {
  int32_t w = IntegerOrPercentArg(L, n, width);
  int32_t h = IntegerOrPercentArg(L, n + 1, height);
  if (int32_t e = KeepAspectSize(width, height, &w, &h)) return e;
  *newWidth = w;
  *newHeight = h;
  return 0;
}

}  // namespace ov
