// The audio entries of the plugin interface record: the sound group
// installs them when it opens, before any plugin is loaded.
#pragma once

#include <cstdint>

#include "orvella/plugin.h"
#include "runtime/object_header.h"

namespace ov {

struct PluginAudioServices {
  void* (*get_sample_access)(ObjectID id, int32_t flags, uintptr_t ignored, uintptr_t* record);
  void (*free_sample_access)(void* handle);
  int32_t (*set_audio_adapter)(PluginInfo* plugin, uint32_t flags, const PluginTagItem* tags);
};
void SetPluginAudioServices(const PluginAudioServices& services);

}  // namespace ov
