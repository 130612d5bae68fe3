// Rendering paths into composed bitmaps, with the inbuilt engine and with a
// vector-engine plugin chosen through the engine table.
#include "draw/path_render.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "draw/draw_groups.h"
#include "draw/freetype_library.h"
#include "draw/inbuilt_path_engine.h"
#include "draw/path_object.h"
#include "draw_test_support.h"
#include "fixtures/vector_plugin_record.h"
#include "graphics/soft_pixel_bitmap.h"
#include "plugins/plugin_list.h"
#include "runtime/error_codes.h"

namespace ov::test {
namespace {

class PathRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pixel format and form style are global, so each test starts by setting them and does not
    // inherit what the last one changed.
    SetConfiguredPixelFormat(10);
    InitVectorEngines();
    SetDefaultFormStyle(GetFormStyle());
    GetFormStyle()->fillStyle = FILLCOLOR;
    ASSERT_EQ(CreatePath(false, 1, &path), 0);
  }
  void TearDown() override {
    // The output belongs to the test and is released here, also when an assertion ended the test
    // early.
    FreeRenderPathOutput(&out);
    FreeAllPaths(nullptr);
    SetVectorTextHooks(VectorTextHooks{});
    SetConfiguredPixelFormat(-1);
  }
  // Four zero corner words make the corners square, so the covered area is exactly width times
  // height.
  void Box(double x, double y, double w, double h) {
    AppendPathCommand(path, PATHCMD_BOX,
                      {PathOperand::Number(x), PathOperand::Number(y), PathOperand::Number(w), PathOperand::Number(h),
                       PathOperand::Word(0), PathOperand::Word(0), PathOperand::Word(0), PathOperand::Word(0)});
  }
  // Drops the previous output first, so a test can render repeatedly. The record is filled anew
  // each time, which lets changes to the form style made between two calls take effect.
  int32_t Render(uint32_t colour = 0xFF0000, const ShapeTransform* t = nullptr, int32_t x = 0, int32_t y = 0) {
    FreeRenderPathOutput(&out);
    FillVectorLayerData(path, colour, &record);
    return RenderPath(nullptr, &record, t, x, y, &out);
  }
  // Counts a fully covered pixel as 1, so the sum is the drawn area in pixels.
  double AlphaSum() const {
    const PlaneData a = AlphaData(out.alpha);
    return CoverageSum(a.data, a.bytesPerRow, a.width, a.height);
  }
  PathObject* path = nullptr;
  VectorLayerData record{};
  RenderPathOutput out{};
};

// The bitmap is just as large as the box and the path's own offset is added to the position: 100 +
// 10 and 200 + 20. Pixel (29, 39) is the last one, so the fill reaches the far corner.
TEST_F(PathRender, FilledBoxLandsAtItsExtents) {
  Box(10, 20, 30, 40);
  ASSERT_EQ(Render(0xFF0000, nullptr, 100, 200), 0);
  EXPECT_EQ(out.x, 110);
  EXPECT_EQ(out.y, 220);
  EXPECT_EQ(out.width, 30);
  EXPECT_EQ(out.height, 40);
  EXPECT_EQ(AlphaSum(), 1200);
  EXPECT_EQ(RawPixel(out.bitmap, 29, 39) & 0xFFFFFF, 0xFF0000u);
  // Rendering also writes the final position back into the record.
  EXPECT_EQ(record.x, 110);
}

TEST_F(PathRender, OutlinesEdgesAndShadows) {
  Box(0, 0, 30, 40);
  GetFormStyle()->fillStyle = FILLNONE;
  GetFormStyle()->lineWidth = 4;
  ASSERT_EQ(Render(), 0);
  EXPECT_EQ(out.width, 34);
  // A line of width 4 lies half outside the box, so 30 by 40 grows to 34 by 44, and the open
  // middle is 26 by 36. That leaves 1496 - 936 = 560 pixels.
  EXPECT_EQ(AlphaSum(), 34 * 44 - 26 * 36);
  GetFormStyle()->fillStyle = FILLCOLOR;
  GetFormStyle()->flags = FORMSTYLE_EDGE;
  GetFormStyle()->edgeSize = 3;
  GetFormStyle()->edgeColour = 0x00FF00;
  ASSERT_EQ(Render(), 0);
  // An edge of 3 on both sides gives 30 + 6, and the left side moves to -3. The line width, still
  // 4, adds nothing to a filled shape.
  EXPECT_EQ(out.width, 36);
  EXPECT_EQ(out.x, -3);
  EXPECT_EQ(AlphaSum(), 36 * 46);
  EXPECT_EQ(RawPixel(out.bitmap, 0, 0) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(RawPixel(out.bitmap, 18, 23) & 0xFFFFFF, 0xFF0000u);
  // Assigning the flags also switches the edge off.
  GetFormStyle()->flags = FORMSTYLE_SHADOW;
  GetFormStyle()->shadowSize = 4;
  GetFormStyle()->shadowDirection = SHDWSOUTHEAST;
  ASSERT_EQ(Render(), 0);
  EXPECT_EQ(out.width, 34);
  EXPECT_EQ(out.height, 44);
  // Box and shadow cover 1200 pixels each. Shifted by 4 both ways they overlap in 26 by 36, which
  // must count once: 2400 - 936 = 1464.
  EXPECT_EQ(AlphaSum(), 2 * 1200 - 26 * 36);
  GetFormStyle()->shadowDirection = SHDWNORTHWEST;
  ASSERT_EQ(Render(), 0);
  // A shadow to the upper left moves the bitmap's origin, whereas one to the lower right just
  // enlarges it.
  EXPECT_EQ(out.x, -4);
}

TEST_F(PathRender, EmptyPathsAndExtents) {
  EXPECT_EQ(Render(), ERR_EMPTYPATH);
  // A move alone draws nothing, so the path still counts as empty and no bitmap is made.
  AppendPathCommand(path, PATHCMD_MOVE, {PathOperand::Word(0), PathOperand::Number(5), PathOperand::Number(5)});
  EXPECT_EQ(Render(), ERR_EMPTYPATH);
  EXPECT_EQ(out.bitmap, nullptr);
}

TEST_F(PathRender, TransformedSizesAreCheckedFirst) {
  Box(0, 0, 30, 10);
  // A quarter turn, so width and height change places. Around (15, 5) the new 10 by 30 box starts
  // at 15 - 5 = 10 and 5 - 15 = -10.
  ShapeTransform rotate{{0, 1, -1, 0}, 0.5, 0.5};
  ASSERT_EQ(Render(0xFF0000, &rotate), 0);
  EXPECT_EQ(out.width, 10);
  EXPECT_EQ(out.height, 30);
  // Turned about the middle of its extents: (15, 5) stays in place.
  EXPECT_EQ(out.x, 10);
  EXPECT_EQ(out.y, -10);
  ShapeTransform huge{{1e6, 0, 0, 1e6}, 0, 0};
  // The box would become 30 million by 10 million pixels, which has to end in an error and not in
  // an attempt to draw.
  EXPECT_EQ(Render(0xFF0000, &huge), ERR_BITMAP);
  // A matrix that is no number collapses the path.
  ShapeTransform broken{{std::nan(""), 0, 0, 1}, 0, 0};
  EXPECT_EQ(Render(0xFF0000, &broken), ERR_EMPTYPATH);
  EXPECT_EQ(out.bitmap, nullptr);
}

TEST_F(PathRender, TextWhoseFontIsGoneIsRefused) {
  AppendPathCommand(path, PATHCMD_MOVE, {PathOperand::Word(0), PathOperand::Number(5), PathOperand::Number(5)});
  AppendPathCommand(path, PATHCMD_TEXT, {PathOperand::Word(123), PathOperand::Word(20), PathOperand::Text("A")});
  // The missing font is reported as such and is not passed off as an empty path.
  EXPECT_EQ(Render(), ERR_VFONT);
}

TEST_F(PathRender, ShapesAsTemporaryPathsNeverStay) {
  RenderPathOutput shape{};
  ASSERT_EQ(RenderShapeAsPath(nullptr, 15, 0, 0, 0xFF0000, 20, 0, 0, 0, 1, nullptr, nullptr, nullptr, &shape), 0);
  // A disc of radius 20 covers about 1256.6 pixels; the tolerance allows for the rounding of
  // partly covered ones.
  EXPECT_NEAR(CoverageSum(AlphaData(shape.alpha).data, AlphaData(shape.alpha).bytesPerRow, shape.width, shape.height),
              3.14159265 * 400, 15);
  FreeRenderPathOutput(&shape);
  // An unknown shape number fails after the successful call, so the list check below covers both
  // ways out.
  EXPECT_EQ(RenderShapeAsPath(nullptr, 99, 0, 0, 0, 20, 0, 0, 0, 1, nullptr, nullptr, nullptr, &shape), ERR_EMPTYPATH);
  // Only the fixture's own path is in the list.
  EXPECT_EQ(*PathListHead(), &path->header);
  EXPECT_EQ(path->header.next, nullptr);
}

// The inbuilt engine ignores dashes, yet the style must keep them for engines that draw them.
TEST_F(PathRender, DashesLeaveTheInbuiltStrokeSolid) {
  AppendPathCommand(path, PATHCMD_MOVE, {PathOperand::Word(0), PathOperand::Number(0), PathOperand::Number(5)});
  AppendPathCommand(path, PATHCMD_LINE, {PathOperand::Word(0), PathOperand::Number(50), PathOperand::Number(5)});
  GetFormStyle()->fillStyle = FILLNONE;
  GetFormStyle()->lineWidth = 4;
  ASSERT_EQ(Render(), 0);
  const double solid = AlphaSum();
  const double dashes[] = {5, 3};
  // The arguments are the offset, the lengths and their number.
  ASSERT_EQ(SetScriptDashes(2, dashes, 2), 0);
  ASSERT_EQ(Render(), 0);
  EXPECT_EQ(AlphaSum(), solid);
  EXPECT_EQ(GetScriptVectorStyle().dashCount, 2u);
  // A single -1 switches dashes off.
  const double off[] = {-1};
  ASSERT_EQ(SetScriptDashes(0, off, 1), 0);
  EXPECT_EQ(GetScriptVectorStyle().dashCount, 0u);
}


class PluginEngine : public PathRender {
 protected:
  void SetUp() override {
    // The base fixture comes first, because the engines must be set up before a plugin is scanned.
    PathRender::SetUp();
    // An array and not a literal, since mkdtemp writes the final name into it.
    char name[] = "/tmp/ovt_vecengine.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder = name;
    std::filesystem::copy_file(OVT_VECTOR_PLUGIN, folder + "/ovt_vecengine.ovp");
    // The scan gets a file name inside the folder and searches the folder that name lies in. No
    // such file has to exist.
    ASSERT_EQ(ScanPluginDir((folder + "/orvella").c_str(), nullptr, nullptr), 0);
    PluginNode* node = FindPluginNodeByName("ovt_vecengine.ovp");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->handle, nullptr);
    // The lookup goes through the library already loaded, so the record is the one the plugin
    // writes to while drawing.
    auto recordOf = reinterpret_cast<VectorPluginRecord* (*)()>(dlsym(node->handle->library, "ovt_VectorRecord"));
    ASSERT_NE(recordOf, nullptr);
    plugin = recordOf();
  }
  void TearDown() override {
    // Outputs and paths are released while the plugin is still loaded. Unloading follows, then the
    // removal of its file; the record pointer is invalid from the unloading on.
    PathRender::TearDown();
    UnloadAllPlugins();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
  VectorPluginRecord* plugin = nullptr;
};

TEST_F(PluginEngine, ChosenThroughTheEngineTable) {
  const VectorEngine* engine = SelectVectorEngine("ovt_vecengine");
  ASSERT_NE(engine, nullptr);
  // Case and the file suffix do not matter when an engine is chosen by name.
  EXPECT_EQ(SelectVectorEngine("OVT_VecEngine.ovp"), engine);
  EXPECT_FALSE(IsInbuiltVectorEngine(engine));
  EXPECT_EQ(SelectVectorEngine("DEFAULT"), InbuiltVectorEngine());
  EXPECT_EQ(SelectVectorEngine("missing"), nullptr);
  SetCurrentVectorEngine(engine);
  Box(0, 0, 100, 100);
  const double dashes[] = {5, 3};
  ASSERT_EQ(SetScriptDashes(2, dashes, 2), 0);
  ASSERT_EQ(Render(0xFF0000, nullptr, 50, 60), 0);
  // The plugin's extents (1, 2)-(11, 7) and its coverage.
  EXPECT_EQ(out.width, 10);
  EXPECT_EQ(out.height, 5);
  EXPECT_EQ(out.x, 51);
  EXPECT_EQ(out.y, 62);
  EXPECT_EQ(AlphaOf(out.alpha, 3, 3), 77);
  EXPECT_EQ(plugin->draws, 1);
  // Without bit 0 of its VECTOR word the origin comes in the first pair.
  EXPECT_EQ(plugin->originX, 1);
  EXPECT_EQ(plugin->originY, 2);
  EXPECT_EQ(plugin->translateX, 0);
  EXPECT_EQ(plugin->dashCount, 2u);
  EXPECT_EQ(plugin->firstDash, 5);
  EXPECT_EQ(plugin->dashOffset, 2);
  double x = 0, y = 0;
  const VectorStyle style{};
  EngineGetCurrentPoint(engine, path->buffer, &style, &x, &y);
  EXPECT_EQ(x, 42);
  // A plugin of the foreign call mode draws nothing.
  const_cast<VectorEngine*>(engine)->call_mode = PLUGIN_CALLMODE_FOREIGN;
  EXPECT_EQ(Render(), ERR_EMPTYPATH);
  // Put back before teardown unloads the plugin.
  const_cast<VectorEngine*>(engine)->call_mode = 0;
}

// The text subsystem's answer for the tests: one font whose list the
// handles of both engines go into.
VectorFontNode* g_fonts = nullptr;
int g_face = 0;
// Goes from a handle back to its font and searches the nodes of both engines. A handle in no node
// gives false.
bool FindFont(uint32_t handle, VectorTextFont* out) {
  for (VectorFontNode* n = g_fonts; n; n = n->next)
    if (n->handle == handle) {
      *out = VectorTextFont{&g_fonts, &g_face, 20};
      return true;
    }
  return false;
}

TEST_F(PluginEngine, TextHandlesFollowTheDrawingEngine) {
  SetVectorTextHooks(VectorTextHooks{nullptr, nullptr, FindFont});
  uint32_t inbuilt = 0;
  // Stores a handle of the inbuilt engine in the path before the other engine becomes current.
  ASSERT_EQ(GetVectorFontHandle(&g_fonts, &g_face, InbuiltVectorEngine(), &inbuilt), 0);
  AppendPathCommand(path, PATHCMD_MOVE, {PathOperand::Word(0), PathOperand::Number(5), PathOperand::Number(5)});
  AppendPathCommand(path, PATHCMD_TEXT, {PathOperand::Word(inbuilt), PathOperand::Word(20), PathOperand::Text("A")});
  SetCurrentVectorEngine(SelectVectorEngine("ovt_vecengine"));
  ASSERT_EQ(Render(), 0);
  // Rendering replaced the handle in the path's own buffer with the plugin's. The move takes 24
  // bytes and the text's command word 4, so the handle lies at offset 28.
  EXPECT_EQ(ReadPathWord(path->buffer + 28), 0x5000u);
  // Two nodes: one per engine.
  ASSERT_NE(g_fonts->next, nullptr);
  EXPECT_EQ(g_fonts->next->next, nullptr);
  FreeVectorFontList(&g_fonts);
}

}  // namespace
}  // namespace ov::test
