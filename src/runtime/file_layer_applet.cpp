// The applet and configuration records as the file layer's callers find them.
#include <atomic>

#include "runtime/file_layer.h"
#include "vm/vm.h"

namespace ov {

namespace {

std::atomic<VMState*> main_state{nullptr};

void* RegistryRecord(VMState* state, const char* key) {
  if (state == nullptr) state = main_state.load();
  return state == nullptr ? nullptr : GetRegistryPointer(state, key);
}

}  // namespace

void SetFileLayerMainState(VMState* state) { main_state.store(state); }

AppletInfo* GetAppletInfo(VMState* state) { return static_cast<AppletInfo*>(RegistryRecord(state, "applet")); }

PlayerConfig* GetPlayerConfig(VMState* state) {
  return static_cast<PlayerConfig*>(RegistryRecord(state, "clargs"));
}

}  // namespace ov
