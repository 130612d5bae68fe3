// Include first in a source file whose floating-point results must be
// bit-exact: from here to the end of the file every product is rounded
// before the addition that follows it, as the formulas are written. Only an
// explicit std::fma fuses the two.
#pragma once

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
