// The vector widths of the same-size YUV converter. It runs the widest the
// processor offers; every width gives the same pixels, which the tests check
// by running each one that the processor can.
#pragma once

#include "graphics/kernels/yuv.h"

namespace ov {

enum class YUVVectorPath { kScalar, kSse2, kAvx2 };

bool YUVVectorPathAvailable(YUVVectorPath path);
YUVVectorPath BestYUVVectorPath();

// YUV420ToPixels with the given path; an unavailable one falls back to scalar.
void YUV420ToPixelsUsing(const YUVFrameParams& params, YUVVectorPath path);

}  // namespace ov
