// The VM's instruction words as the compiler emits them.
#pragma once

#include "ovc/opcodes_standin.h"
