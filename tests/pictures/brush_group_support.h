// A virtual machine with the brush and bgpic groups open, a display record
// made current as the display lifecycle does (no window), and display
// services that record what reaches the window.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../graphics/bitmap_fixtures.h"
#include "display/dirty_rects.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "graphics/output_settings.h"
#include "graphics/safe_blt.h"
#include "os/os_memory.h"
#include "pictures/bgpic_record.h"
#include "pictures/brush_record.h"
#include "pictures/double_buffer.h"
#include "pictures/draw_tags.h"
#include "pictures/layer_engine.h"
#include "pictures/output_target.h"
#include "pictures/picture_groups.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_attrs.h"
#include "vm/vm.h"

namespace ov::test {

// Sets up a virtual machine, a current display and a picture in memory, so that commands can be
// called by name without a window. Blits meant for the window go through a replaced display
// service into a list that tests can compare. A fake layer engine walks a hand-built chain of
// layers for tests that need some. The service and the engine are plain functions, so they reach
// their data through globals that have to be set first and cleared afterwards.
struct WindowBlit {
  const BitmapHandle* source;
  int32_t sx, sy, dx, dy, w, h;
  friend bool operator==(const WindowBlit&, const WindowBlit&) = default;
};

// Points at the running fixture's window list between SetUp and TearDown. The replaced blit
// service writes through it without a null check.
inline std::vector<WindowBlit>* g_window_blits = nullptr;

// Layers of one picture in the picture list, each showing an object.
struct FakeLayer {
  // Null ends the chain.
  FakeLayer* next;
  int32_t type;
  ObjectID id;
  ClipRegion* clips[3];
};
// Head of the chain handed out for whichever picture is asked about. A test that sets it to a
// local layer has to clear it before returning.
inline FakeLayer* g_layers = nullptr;

// The object identifier and clip regions are handed out by address, so code using the engine can
// change a layer in place. Tests read the layer's id afterwards to find the copy it was given.
inline LayerEngine FakeLayerEngine() {
  LayerEngine e{};
  e.access.firstLayer = [](BGPic*) -> void* { return g_layers; };
  e.access.nextLayer = [](void* l) -> void* { return static_cast<FakeLayer*>(l)->next; };
  e.access.objectType = [](void* l) { return static_cast<FakeLayer*>(l)->type; };
  e.access.objectID = [](void* l) { return &static_cast<FakeLayer*>(l)->id; };
  e.access.viewClipRegion = [](void* l, int32_t v) { return &static_cast<FakeLayer*>(l)->clips[v]; };
  return e;
}

class BrushGroupTest : public ::testing::Test {
 public:
  static constexpr int32_t kWidth = 64, kHeight = 48;
  static constexpr uint32_t kBackground = 0xFF204060;
  // Without the top byte, to match pixels read back as plain RGB.
  static constexpr uint32_t kBackgroundColour = kBackground & 0xFFFFFF;

 protected:

  void SetUp() override {
    L = VMOpen();
    ASSERT_NE(L, nullptr);
    VMPushValue(L, PSEUDO_GLOBALS);
    AddRuntimeAttrSetter(SetGraphicsRuntimeAttr);
    AddRuntimeAttrGetter(GetGraphicsRuntimeAttr);
    ASSERT_EQ(OpenBrushLib(L), 0);
    ASSERT_EQ(OpenBGPicLib(L), 0);
    VMSetTop(L, 0);
    // Set before the service below is installed, since that service pushes into this list.
    g_window_blits = &window;
    // Starts from the services in force and replaces one entry, so the others keep working.
    BlitDisplayServices s = GetBlitDisplayServices();
    s.dispBltBitMap = [](const BitmapHandle* b, int32_t sx, int32_t sy, void*, int32_t dx, int32_t dy, int32_t w,
                         int32_t h, int32_t, int32_t, uint32_t, const BitmapHandle*, const BitmapHandle*) {
      g_window_blits->push_back({b, sx, sy, dx, dy, w, h});
    };
    SetBlitDisplayServices(s);
    MakeDisplay(static_cast<Display*>(OSAlloc(sizeof(Display), 1)), true);
  }

  // The display stops being current before its buffers go, and the brush group is freed while L is
  // still open. The object registry goes last, after the virtual machine has closed.
  void TearDown() override {
    SetActiveDisplayAdapter(nullptr);
    CurrentDisplay = nullptr;
    SetCurrentOutputTarget(nullptr);
    FreeBrushGroup(L);
    DeleteBitmap(display->background_buffer);
    DeleteBitmap(display->back_buffer);
    DeleteBitmap(display->front_buffer);
    DeleteBitmap(display->drawing_buffer);
    DeleteBitmap(picture.loaded.bitmap);
    FreeDirtyRectList(&display->dirty_rects);
    OSFree(display->selection_target);
    OSFree(display->double_buffer_target);
    // A record the fixture does not own lives on after this, so it must not keep pointers to freed
    // memory.
    display->background_buffer = display->back_buffer = display->front_buffer = display->drawing_buffer = nullptr;
    display->selection_target = display->double_buffer_target = nullptr;
    if (ownsDisplay) OSFree(display);
    SetBlitDisplayServices({});
    SetLayerEngine({});
    SetDoubleBufferAllocator(nullptr);
    ResetOutputSettings();
    FreeRuntimeAttrs();
    ResetDrawTagsDefaults();
    VMClose(L);
    FreeObjectRegistry();
    g_window_blits = nullptr;
  }

  // A display shown as itself with a picture of kWidth x kHeight and its
  // two buffers filled with the background colour: a record of the test's
  // own, or one of a real window.
  void MakeDisplay(Display* record, bool owned) {
    // On a second call the buffers and picture bitmap of the previous display are released first.
    // During SetUp there is no previous display and this is skipped.
    if (display) {
      DeleteBitmap(display->background_buffer);
      DeleteBitmap(display->back_buffer);
      DeleteBitmap(picture.loaded.bitmap);
      if (ownsDisplay) OSFree(display);
    }
    display = record;
    ownsDisplay = owned;
    display->output_kind = OUTPUT_DISPLAY;
    display->width = kWidth;
    display->height = kHeight;
    display->state = DISPSTATE_OPEN;
    display->background_buffer = MakeBitmap(kWidth, kHeight, 10, kBackground).release();
    display->back_buffer = MakeBitmap(kWidth, kHeight, 10, kBackground).release();
    SetBGPicBitmaps(&picture, OBJ_BGPIC, nullptr, 0, nullptr, MakeBitmap(kWidth, kHeight, 10, kBackground).release(),
                    nullptr, nullptr, kWidth, kHeight, true);
    display->bgpic = &picture;
    CurrentDisplay = display;
  }

  // Empties the stack, looks the command up under its lower-case name and calls it with what push
  // leaves there. push must return the number of values it pushed. The result is the error code,
  // and values the command returned stay on the stack until the next call.
  int32_t Call(const char* name, const std::function<int()>& push = [] { return 0; }) {
    VMSetTop(L, 0);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    VMPushString(L, lower.c_str());
    VMRawGet(L, PSEUDO_GLOBALS);
    EXPECT_EQ(VMGetType(L, -1), VT_FUNCTION) << name;
    // Runs after the function is on the stack, because the arguments must lie above it.
    const int nargs = push();
    return VMPCall(L, nargs, ALL_RESULTS, 0);
  }
  // Calls with numbers only.
  int32_t CallN(const char* name, std::initializer_list<double> args) {
    return Call(name, [&] {
      for (double a : args) VMPushNumber(L, a);
      return static_cast<int>(args.size());
    });
  }

  // A numbered brush of one colour, with optional mask or alpha channel.
  BrushRecord* NewBrush(int32_t number, int32_t w, int32_t h, uint32_t colour, bool mask = false,
                        bool alpha = false) {
    // A null pointer with a number makes this a numbered brush, found again by the same
    // identifier.
    ObjectID id{number, nullptr};
    EXPECT_EQ(CreateBrushObject(&id, w, h, colour, mask, alpha, false, false, false, nullptr), 0);
    BrushRecord* b = nullptr;
    EXPECT_EQ(GetBrush(L, id, &b, 0), 0);
    return b;
  }

  VMState* L = nullptr;
  Display* display = nullptr;
  // Tells whether the display record is freed here or left to whoever supplied it.
  bool ownsDisplay = false;
  // A member of the fixture, not a picture made by a command, so TearDown deletes its bitmap
  // itself.
  BGPic picture{};
  std::vector<WindowBlit> window;
};

}  // namespace ov::test
