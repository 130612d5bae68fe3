// The applet's buttons and key-downs, created by the start-up through the
// event group's real commands.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/event_queue.h"
#include "core/player_records.h"
#include "display/event_buttons.h"
#include "display/event_group.h"
#include "player/preload.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "runtime/vm_services.h"
#include "vm/vm.h"

namespace ov {
namespace {

int32_t NoProgress() { return 0; }

TEST(PreloadEvents, ButtonsAndKeyDownsBecomeEventAreas) {
  ASSERT_EQ(InitEventQueue(), 0);
  VMState* L = VMOpen();
  ASSERT_NE(L, nullptr);
  ConnectRuntimeToVM();
  // The opener is called with the globals table on the stack, and the stack is emptied afterwards,
  // so whatever it leaves there does not reach the preload run.
  VMPushValue(L, PSEUDO_GLOBALS);
  ASSERT_EQ(OpenEventLib(L), 0);
  VMSetTop(L, 0);

  AppletInfo info;
  PreloadItem button;
  button.type = PRELOAD_BUTTON;
  button.id = 3;
  button.button[0] = 10;
  button.button[1] = 20;
  button.button[2] = 30;
  button.button[3] = 40;
  info.preload.push_back(std::move(button));
  PreloadItem key;
  key.type = PRELOAD_KEYDOWN;
  key.id = 4;
  key.name = "SPACE";
  info.preload.push_back(std::move(key));
  ASSERT_EQ(RunPreloadItems(L, &info, NoProgress), 0);

  std::vector<std::string> areas;
  // Each area becomes one string, kind:id:rectangle:key name, in list order. A null key name is
  // written as an empty string, because std::string cannot be built from a null pointer.
  for (const EventArea* a = LegacyEvents().areas; a != nullptr; a = a->next) {
    areas.push_back(std::to_string(a->kind) + ":" + std::to_string(a->id) + ":" + std::to_string(a->x1) + "," +
                    std::to_string(a->y1) + "," + std::to_string(a->x2) + "," + std::to_string(a->y2) + ":" +
                    (a->key_name != nullptr ? a->key_name : ""));
  }
  // The one button yields three areas, kinds 1, 2 and 5, that share its id and rectangle. The
  // key-down yields a single area of kind 3 with a zero rectangle and the key's name.
  EXPECT_EQ(areas, (std::vector<std::string>{"1:3:10,20,30,40:", "2:3:10,20,30,40:", "5:3:10,20,30,40:",
                                             "3:4:0,0,0,0:SPACE"}));
  // This step takes the VM, so it has to run before VMClose.
  FreeAllEventObjects(L);
  VMClose(L);
  FreeRuntimeAttrs();
  FreeObjectRegistry();
  ShutdownEventQueue(nullptr);
}

}  // namespace
}  // namespace ov
