// The Gaussian blur of ConvolvePixels (kernel code 98): separable, in two
// passes of integer weights over rows of 8-bit channels.
#pragma once

#include "imaging/convolution.h"

namespace ov {

// 0, or ERR_MEM when its memory cannot be had: nothing is written then.
int32_t GaussianBlur(const ConvolveRequest& request);

// Pictures of at least this many pixels are blurred in bands of rows on
// several threads; tests lower it to run the banded path on small fixtures.
void SetBlurBandThreshold(int64_t pixels);

}  // namespace ov
