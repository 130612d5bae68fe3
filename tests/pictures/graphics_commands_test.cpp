// The graphics group's commands on the picture side that need no window:
// the draw-tag defaults, pens of the output target, refresh blocks refused
// while a brush is the output, and the display's output device.
#include "brush_group_support.h"

#include "graphics/graphics_group.h"
#include "pictures/graphics_commands.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

class GraphicsCommandsTest : public BrushGroupTest {
 protected:
  void SetUp() override {
    BrushGroupTest::SetUp();
    VMPushValue(L, PSEUDO_GLOBALS);
    InstallGraphicsPictureLinks();
    ASSERT_EQ(OpenGraphicsLib(L), 0);
    VMSetTop(L, 0);
  }
  void TearDown() override {
    CloseGraphicsLib(L);
    BrushGroupTest::TearDown();
  }
  // Calls with one table of number fields.
  int32_t CallTable(const char* name, std::initializer_list<std::pair<const char*, double>> fields,
                    const char* text_key = nullptr, const char* text = nullptr) {
    return Call(name, [&] {
      VMNewTable(L);
      for (const auto& [key, value] : fields) {
        VMPushString(L, key);
        VMPushNumber(L, value);
        VMRawSet(L, -3);
      }
      if (text_key != nullptr) {
        VMPushString(L, text_key);
        VMPushString(L, text);
        VMRawSet(L, -3);
      }
      return 1;
    });
  }
};

TEST_F(GraphicsCommandsTest, DrawTagDefaultsChangeOnlyWhenTheTableParses) {
  EXPECT_EQ(DefaultDrawTagsStyle().shadow.size, 4);
  ASSERT_EQ(CallTable("SetDrawTagsDefault", {{"shadow", 1}, {"shadowsize", 9}, {"bordersize", 5}, {"scalex", 2}},
                      "name", "kept"),
            0);
  EXPECT_EQ(DefaultDrawTagsStyle().shadow.on, 1u);
  EXPECT_EQ(DefaultDrawTagsStyle().shadow.size, 9);
  EXPECT_EQ(DefaultDrawTagsStyle().border.size, 5);
  EXPECT_EQ(DefaultDrawTagsTransform().scale_x, 2.0);
  EXPECT_STREQ(DefaultDrawTagsStyle().name, "");  // a default names no object
  // A table that fails to parse changes nothing.
  EXPECT_NE(CallTable("SetDrawTagsDefault", {{"shadowsize", 3}, {"anchorx", 5}}), 0);
  EXPECT_EQ(DefaultDrawTagsStyle().shadow.size, 9);
  // The group opened again starts from the start values.
  CloseGraphicsLib(L);
  VMPushValue(L, PSEUDO_GLOBALS);
  InstallGraphicsPictureLinks();
  ASSERT_EQ(OpenGraphicsLib(L), 0);
  VMSetTop(L, 0);
  EXPECT_EQ(DefaultDrawTagsStyle().shadow.size, 4);
  EXPECT_EQ(DefaultDrawTagsStyle().shadow.on, 0u);
  EXPECT_EQ(DefaultDrawTagsStyle().shadow.colour, 0x80000000u);
  EXPECT_EQ(DefaultDrawTagsTransform().scale_x, 1.0);
}

TEST_F(GraphicsCommandsTest, PensOfTheOutputTarget) {
  uint32_t palette[256];
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;
  picture.palette = palette;
  struct Case {
    double pen;
    double colour;
  };
  for (const Case& c : {Case{0, 0}, Case{7, 0x070707}, Case{300, 0xFFFFFF}, Case{-3, 0}}) {
    ASSERT_EQ(CallN("GetPen", {c.pen}), 0);
    EXPECT_EQ(VMToNumber(L, -1), c.colour) << c.pen;
  }
  picture.palette = nullptr;
  ASSERT_EQ(CallN("GetPen", {1}), 0);
  EXPECT_EQ(VMToNumber(L, -1), 4294967295.0);
}

TEST_F(GraphicsCommandsTest, RefreshBlocksAndTheOutputDevice) {
  ASSERT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 0, 54 /* ATTROUTPUTDEVICE */}), 0);
  EXPECT_EQ(VMToNumber(L, -3), OBJ_DISPLAY);
  EXPECT_EQ(VMToNumber(L, -1), 0);
  NewBrush(1, 4, 4, 0xFF112233);
  ASSERT_EQ(CallN("SelectBrush", {1}), 0);
  EXPECT_EQ(CallN("BeginRefresh", {1}), ERR_SELECTBRUSH);
  ASSERT_EQ(CallN("GetAttribute", {OBJ_DISPLAY, 0, 54}), 0);
  EXPECT_EQ(VMToNumber(L, -3), OBJ_BRUSH);
  EXPECT_EQ(VMToNumber(L, -2), 1);
  EXPECT_EQ(VMToNumber(L, -1), 3);  // the output mode of a brush
  ASSERT_EQ(CallN("EndSelect", {}), 0);
  ASSERT_EQ(CallN("BeginRefresh", {1}), 0);
  EXPECT_EQ(display->refresh_block, 1u);
  ASSERT_EQ(CallN("EndRefresh", {}), 0);
  EXPECT_EQ(display->refresh_block, 0u);
  ASSERT_EQ(CallN("DumpVideoTime", {}), 0);
  EXPECT_EQ(VMToNumber(L, -1), -1);
}

}  // namespace
}  // namespace ov::test
