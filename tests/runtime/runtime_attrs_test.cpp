#include "runtime/runtime_attrs.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "runtime/error_codes.h"

namespace ov {
namespace {

class RuntimeAttrsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeRuntimeAttrs();
    calls.clear();
  }
  void TearDown() override { FreeRuntimeAttrs(); }

  struct Call {
    char who;
    int32_t tag;
    RuntimeAttrValue value;
  };
  static inline std::vector<Call> calls;

  // A group setter that owns tags 4 and 6; another that owns 2 and also
  // claims 4 (never reached, the first in order wins).
  static int GraphicsSetter(VMState*, int32_t tag, RuntimeAttrValue value) {
    calls.push_back({'g', tag, value});
    return tag == RTATTR_MASKMODE || tag == RTATTR_ALPHA_INTENSITY;
  }
  static int SoundSetter(VMState*, int32_t tag, RuntimeAttrValue value) {
    calls.push_back({'s', tag, value});
    return tag == RTATTR_NOSOUND || tag == RTATTR_MASKMODE;
  }
  static int GraphicsGetter(VMState*, int32_t tag, void* out) {
    if (tag != RTATTR_ALPHA_INTENSITY) return 0;
    *static_cast<int32_t*>(out) = 128;
    return 1;
  }
  // Answers with a pointer-sized record: the address must arrive intact.
  struct Answer {
    int32_t number;
    const char* text;
  };
  static int SoundGetter(VMState*, int32_t tag, void* out) {
    if (tag != 7) return 0;
    static_cast<Answer*>(out)->text = "sound";
    return 1;
  }
};

TEST_F(RuntimeAttrsTest, StartValues) {
  int32_t quiet = -1, preload = -1, depth = -1, exit_on_error = -1;
  EXPECT_EQ(GetRuntimeAttrs(nullptr, RTATTR_QUIET, &quiet, RTATTR_PRELOAD, &preload, RTATTR_CALLBACK_DEPTH, &depth,
                            RTATTR_EXIT_ON_ERROR, &exit_on_error, 0),
            4);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(preload, 0);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(exit_on_error, 1);
  EXPECT_FALSE(IsQuiet());
  EXPECT_TRUE(GetExitOnError());
  EXPECT_FALSE(GetScriptLocationFlag());
}

TEST_F(RuntimeAttrsTest, BuiltinTagsAreStoredHere) {
  EXPECT_EQ(SetRuntimeAttrs(nullptr, RTATTR_QUIET, 1, RTATTR_PRELOAD, 1, RTATTR_EXIT_ON_ERROR, 0,
                            RTATTR_SCRIPT_LOCATION, 1, 0),
            4);
  EXPECT_TRUE(IsQuiet());
  EXPECT_TRUE(IsPreloading());
  EXPECT_FALSE(GetExitOnError());
  EXPECT_TRUE(GetScriptLocationFlag());
  // The script-location flag cannot be read back here.
  int32_t location = -1;
  EXPECT_EQ(GetRuntimeAttrs(nullptr, RTATTR_SCRIPT_LOCATION, &location, 0), 0);
  EXPECT_EQ(location, -1);
}

TEST_F(RuntimeAttrsTest, CallbackDepthRaisesAndLowers) {
  struct {
    std::vector<int> values;  // successive tag-10 values in one list
    int depth;
  } cases[] = {
      {{1, 1, 0}, 1},  // raise, raise, lower
      {{0}, 0},        // lowering at 0 stays at 0
      {{5}, 1},        // any non-zero raises by one
      {{1, 0, 0, 1}, 1},
  };
  for (auto& k : cases) {
    FreeRuntimeAttrs();
    for (int v : k.values) EXPECT_EQ(SetRuntimeAttrs(nullptr, RTATTR_CALLBACK_DEPTH, v, 0), 1);
    EXPECT_EQ(GetCallbackDepth(), k.depth);
  }
  FreeRuntimeAttrs();
  EXPECT_EQ(SetRuntimeAttrs(nullptr, 10, 1, 10, 1, 10, 0, 0), 3);
  int32_t depth = 0;
  EXPECT_EQ(GetRuntimeAttrs(nullptr, 10, &depth, 0), 1);
  EXPECT_EQ(depth, 1);
}

TEST_F(RuntimeAttrsTest, OtherTagsGoToRegisteredSettersInOrder) {
  ASSERT_EQ(AddRuntimeAttrSetter(GraphicsSetter), 0);
  ASSERT_EQ(AddRuntimeAttrSetter(SoundSetter), 0);
  // 4 is taken by the graphics setter; 2 falls through to the sound setter;
  // 99 nobody takes and is not counted; 1 never reaches the setters.
  EXPECT_EQ(SetRuntimeAttrs(nullptr, RTATTR_MASKMODE, 3, RTATTR_NOSOUND, 1, 99, 5, RTATTR_QUIET, 1, 0), 3);
  std::vector<std::tuple<char, int32_t, RuntimeAttrValue>> seen;
  for (auto& c : calls) seen.emplace_back(c.who, c.tag, c.value);
  std::vector<std::tuple<char, int32_t, RuntimeAttrValue>> expected = {
      {'g', 4, 3}, {'g', 2, 1}, {'s', 2, 1}, {'g', 99, 5}, {'s', 99, 5}};
  EXPECT_EQ(seen, expected);
  // Everything after the tag 0 is ignored.
  EXPECT_EQ(SetRuntimeAttrs(nullptr, RTATTR_QUIET, 0, 0, RTATTR_QUIET, 1, 0), 1);
  EXPECT_FALSE(IsQuiet());
}

TEST_F(RuntimeAttrsTest, GettersAnswerThroughPointers) {
  ASSERT_EQ(AddRuntimeAttrGetter(GraphicsGetter), 0);
  ASSERT_EQ(AddRuntimeAttrGetter(SoundGetter), 0);
  int32_t alpha = 0, unknown = -5;
  Answer answer{0, nullptr};
  EXPECT_EQ(GetRuntimeAttrs(nullptr, RTATTR_ALPHA_INTENSITY, &alpha, 7, &answer, 99, &unknown, 0), 2);
  EXPECT_EQ(alpha, 128);
  EXPECT_STREQ(answer.text, "sound");
  EXPECT_EQ(unknown, -5);
  // The list form is what plugins' tag arrays are turned into.
  RuntimeAttrPair list[] = {{RTATTR_ALPHA_INTENSITY, reinterpret_cast<RuntimeAttrValue>(&alpha)}, {0, 0}};
  alpha = 0;
  EXPECT_EQ(GetRuntimeAttrList(nullptr, list), 1);
  EXPECT_EQ(alpha, 128);
  // Shutdown frees the lists: nothing answers the group tags any more.
  FreeRuntimeAttrs();
  EXPECT_EQ(GetRuntimeAttrs(nullptr, RTATTR_ALPHA_INTENSITY, &alpha, 0), 0);
}

}  // namespace
}  // namespace ov
