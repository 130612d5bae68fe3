// The 21 command groups in the order they are opened, the order in which
// shutdown stops and frees their objects, and the runtime-attribute handlers
// groups register after opening.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/runtime_attrs.h"

namespace ov {

struct VMState;

using GroupOpener = int32_t (*)(VMState* L);
using GroupFreeAll = void (*)(VMState* L);

struct CommandGroupEntry {
  const char* name;
  GroupOpener open;
};

struct GroupTeardownEntry {
  const char* name;
  GroupFreeAll free_all;
};

struct RuntimeAttrHandlers {
  const char* group;
  RuntimeAttrSetter setter;
  RuntimeAttrGetter getter;
};

std::span<const CommandGroupEntry> CommandGroupTable();
std::span<const GroupTeardownEntry> GroupTeardownTable();
// Graphics first, then sound.
std::span<const RuntimeAttrHandlers> GroupAttributeHandlers();

// Empties the picture cache once the preload items are loaded.
void FreePictureCacheOfStartup();

}  // namespace ov
