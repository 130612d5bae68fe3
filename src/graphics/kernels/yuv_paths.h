// The vector widths of the YUV converters. They run the widest the processor
// offers; every width gives the same pixels, which the tests check by
// running each one that the processor can.
#pragma once

#include "graphics/kernels/yuv.h"

namespace ov {

enum class YUVVectorPath { kScalar, kSse2, kAvx2 };

bool YUVVectorPathAvailable(YUVVectorPath path);
YUVVectorPath BestYUVVectorPath();

// The converters with the given path; an unavailable one falls back to
// scalar, and the scaled converter has no four-wide path (it uses scalar).
void YUV420ToPixelsUsing(const YUVFrameParams& params, YUVVectorPath path);
void YUV420ToPixelsScaledUsing(const YUVFrameParams& params, YUVVectorPath path);

}  // namespace ov
