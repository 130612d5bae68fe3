// A virtual machine with the event group open, script callbacks that record
// what they receive, and display records without windows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event_queue.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/event_buttons.h"
#include "display/event_dispatcher.h"
#include "display/event_group.h"
#include "display/event_handlers.h"
#include "platform/x11/platform.h"
#include "platform/x11/x_event_pump.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov::test {

// What the recording callbacks saw: the action and the id of each call.
struct Seen {
  std::string action;
  std::string id;
  bool operator==(const Seen& o) const { return action == o.action && id == o.id; }
};
inline void PrintTo(const Seen& s, std::ostream* out) { *out << s.action << "(" << s.id << ")"; }
inline std::vector<Seen> g_seen;
inline std::vector<std::string> g_dumps;

// The value at the index as text: numbers with %g, strings with their NULs
// as '|', light userdata as "ptr", tables as {v0,v1,...}.
inline std::string ValueText(VMState* L, int index) {
  switch (VMGetType(L, index)) {
    case VT_NUMBER: {
      char text[32];
      std::snprintf(text, sizeof text, "%g", VMToNumber(L, index));
      return text;
    }
    case VT_STRING: {
      std::string s(VMToString(L, index), VMStrLen(L, index));
      for (char& c : s) {
        if (c == '\0') c = '|';
      }
      return s;
    }
    case VT_LIGHTUSERDATA: return "ptr";
    case VT_TABLE: {
      std::string out = "{";
      for (int i = 0;; ++i) {
        VMRawGetI(L, index, i);
        if (VMGetType(L, -1) == VT_NIL) {
          VMPop(L, 1);
          break;
        }
        if (i > 0) out += ",";
        out += ValueText(L, VMGetTop(L));
        VMPop(L, 1);
      }
      return out + "}";
    }
    case VT_NIL: return "nil";
    default: return "?";
  }
}

// Records the action and the id of its message table.
inline int32_t Record(VMState* L) {
  Seen seen;
  VMPushString(L, "action");
  VMRawGet(L, 1);
  seen.action = ValueText(L, VMGetTop(L));
  VMPushString(L, "id");
  VMRawGet(L, 1);
  seen.id = ValueText(L, VMGetTop(L));
  g_seen.push_back(seen);
  return 0;
}

// Records every field of its message table, sorted by key.
inline int32_t Dump(VMState* L) {
  std::vector<std::string> fields;
  VMPushNil(L);
  while (VMNext(L, 1) != 0) {
    fields.push_back(ValueText(L, -2) + "=" + ValueText(L, -1));
    VMPop(L, 1);
  }
  std::sort(fields.begin(), fields.end());
  std::string line;
  for (const std::string& f : fields) line += (line.empty() ? "" : " ") + f;
  g_dumps.push_back(line);
  return 0;
}

// Answers two values.
inline int32_t TwoResults(VMState* L) {
  VMPushString(L, "first");
  VMPushNumber(L, 2);
  return 2;
}

class EventTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(InitPlatform(), 0);
    ASSERT_EQ(InitXEventPipe(), 0);
    ASSERT_EQ(InitEventQueue(), 0);
  }
  static void TearDownTestSuite() {
    ShutdownEventQueue(nullptr);
    ShutdownPlatform();
  }
  void SetUp() override {
    L = VMOpen();
    ASSERT_NE(L, nullptr);
    VMPushValue(L, PSEUDO_GLOBALS);
    ASSERT_EQ(OpenEventLib(L), 0);
    VMSetTop(L, 0);
    FlushEvents(L, -1, 1);
    g_seen.clear();
    g_dumps.clear();
    VMSetAbortFlag(0);
  }
  void TearDown() override {
    FlushEvents(L, -1, 1);
    for (Display* d : displays_) {
      UnlinkDisplay(d);
      delete d;
    }
    CurrentDisplay = DisplayListHead();
    FreeAllEventObjects(L);
    SetAudioEventSources(nullptr);
    SetScriptTimerSources(nullptr);
    SetButtonServices(nullptr);
    VMClose(L);
    FreeRuntimeAttrs();
    FreeObjectRegistry();
    VMResetHooks();
    VMSetAbortFlag(0);
  }

  // A registry reference to a native function.
  int32_t Ref(VMCFunction fn) {
    VMPushCFunction(L, fn);
    return VMRef(L, PSEUDO_REGISTRY);
  }
  // A display record without a window, appended to the list.
  Display* NewDisplay(int32_t number, bool current = true) {
    auto* d = new Display{};
    for (HandlerSlot& slot : d->handlers) slot = {kNoReference, kNoReference};
    d->header.id_number = number;
    d->width = 640;
    d->height = 480;
    d->state = DISPSTATE_OPEN;
    AppendDisplay(d);
    if (current) CurrentDisplay = d;
    displays_.push_back(d);
    return d;
  }
  // Calls a global command; its results stay on the stack.
  int32_t Call(const char* name, int nargs = 0) {
    VMPushString(L, name);
    VMRawGet(L, PSEUDO_GLOBALS);
    EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION) << name;
    VMInsert(L, -(nargs + 1));
    return VMPCall(L, nargs, ALL_RESULTS, 0);
  }
  // The string or number field of the table at the index, as text.
  std::string Field(int table, const char* key) {
    VMPushString(L, key);
    VMRawGet(L, table);
    std::string text = ValueText(L, VMGetTop(L));
    VMPop(L, 1);
    return text;
  }

  VMState* L = nullptr;
  std::vector<Display*> displays_;
};

}  // namespace ov::test
