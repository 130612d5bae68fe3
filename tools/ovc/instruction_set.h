// The VM's instruction words as the compiler emits them.
#pragma once

#if __has_include("vm/opcodes.h")
#include "vm/opcodes.h"
#else
#include "ovc/opcodes_standin.h"
#endif
