// The VM's instruction words as the compiler emits them.
#pragma once

#include "vm/opcodes.h"
