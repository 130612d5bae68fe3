// The scrolls on a display without layers: the picture comes in from just
// outside the output target in the motion engine's steps, the background
// coming back behind it, and a backward run takes it out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "display/display_list.h"
#include "fx_harness.h"
#include "layers/motion_engine.h"
#include "pictures/bgpic_record.h"
#include "runtime/error_codes.h"

namespace ov::fxtest {
namespace {

constexpr int32_t kScreenW = 200, kScreenH = 100;
// A 50 x 40 picture brought to (30, 20) at 10 pixels a step.
constexpr int32_t kW = 50, kH = 40, kX = 30, kY = 20, kStep = 10;

// A display of its own without layers, whose background buffer shows the
// old screen: every pixel an old pixel naming its place.
class ScrollStage {
 public:
  ScrollStage() {
    std::memset(static_cast<void*>(&display_), 0, sizeof(display_));
    target_.display_width = target_.drawing_width = kScreenW;
    target_.display_height = target_.drawing_height = kScreenH;
    background_ = PictureOf(kScreenW, kScreenH, PIXFMT_ARGB32, Tag::Old);
    display_.output_kind = OUTPUT_DISPLAY;
    display_.bgpic = &target_;
    display_.width = kScreenW;
    display_.height = kScreenH;
    display_.background_buffer = background_.get();
    saved_ = CurrentDisplay;
    CurrentDisplay = &display_;
  }
  ~ScrollStage() { CurrentDisplay = saved_; }
  ScrollStage(const ScrollStage&) = delete;
  ScrollStage& operator=(const ScrollStage&) = delete;

  uint32_t At(int32_t x, int32_t y) const { return RawPixel(background_.get(), x, y); }

  // Where the picture's top left corner lies, read from the first of its
  // pixels on the screen; none when it is wholly outside.
  std::optional<std::pair<int32_t, int32_t>> PicturePlace() const {
    for (int32_t y = 0; y < kScreenH; ++y)
      for (int32_t x = 0; x < kScreenW; ++x) {
        const uint32_t raw = At(x, y);
        if (TagOf(PIXFMT_ARGB32, raw) == Tag::New)
          return std::pair{x - static_cast<int32_t>(raw & 2047), y - static_cast<int32_t>((raw >> 11) & 2047)};
      }
    return std::nullopt;
  }

  // Every pixel is the picture's where it lies at (px, py), the old screen elsewhere.
  void ExpectPictureAt(int32_t px, int32_t py) const {
    int32_t wrong = 0;
    for (int32_t y = 0; y < kScreenH; ++y)
      for (int32_t x = 0; x < kScreenW; ++x) {
        const bool inside = x >= px && x < px + kW && y >= py && y < py + kH;
        const uint32_t want = inside ? NewPixel(x - px, y - py) : OldPixel(x, y);
        if (At(x, y) != want && wrong++ < 4) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    EXPECT_EQ(wrong, 0);
  }

 private:
  Display display_;
  BGPic target_{};
  BitmapPtr background_;
  Display* saved_ = nullptr;
};

FxRun* MakeRun(std::optional<FxRun>& slot, int32_t effect, int32_t parameter = 0) {
  slot.emplace(effect, kW, kH, kStep, parameter, Placement{kX, kY, kScreenW, kScreenH});
  return &*slot;
}

struct ScrollCase {
  int32_t effect;
  int32_t startX, startY;  // just outside the screen
  int32_t frames;          // the longer distance (x for this wide picture on a diagonal) over the step
};
const ScrollCase kCases[] = {
    {47, -kW, kY, 8},        {48, kScreenW, kY, 17},       {49, kX, -kH, 6},          {50, kX, kScreenH, 8},
    {51, kScreenW, -kH, 17}, {52, kScreenW, kScreenH, 17}, {53, -kW, kScreenH, 8}, {54, -kW, -kH, 8},
};

int32_t Sign(int32_t v) { return (v > 0) - (v < 0); }

// Forwards from the side to the place, backwards from the place out by the
// same side.
TEST(Scrolls, EachMovesBetweenItsSideAndThePlaceInTheMotionEnginesSteps) {
  for (const ScrollCase& c : kCases)
    for (int32_t reverse : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.effect << (reverse != 0 ? " backwards" : ""));
      const std::pair<int32_t, int32_t> side{c.startX, c.startY}, place{kX, kY};
      const auto [from, to] = reverse != 0 ? std::pair{place, side} : std::pair{side, place};
      ScrollStage stage;
      std::optional<FxRun> slot;
      FxRun& run = *MakeRun(slot, c.effect);
      run.state.reverse = reverse;
      ASSERT_EQ(run.Prepare(), 0);
      EXPECT_EQ(run.state.frameCount, 0);  // not known ahead: the motion engine decides
      run.Next();
      // The first step heads straight from the one for the other.
      const auto first = stage.PicturePlace();
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(Sign(first->first - from.first), Sign(to.first - from.first));
      EXPECT_EQ(Sign(first->second - from.second), Sign(to.second - from.second));
      if (c.startY == kY || c.startX == kX) {  // one axis only: one step along it
        EXPECT_EQ(std::abs(first->first - from.first) + std::abs(first->second - from.second), kStep);
      }
      EXPECT_EQ(run.state.frame, 1);
      EXPECT_EQ(1 + run.PlayToEnd(), c.frames);
      EXPECT_EQ(run.state.frame, c.frames);
      if (reverse != 0) {
        EXPECT_FALSE(stage.PicturePlace().has_value());
        stage.ExpectPictureAt(kScreenW, kScreenH);  // nothing of it: the old screen whole
      } else {
        stage.ExpectPictureAt(kX, kY);
      }
    }
}

// A frame shows the picture at its step with the old screen behind; a
// replay from frame 0, as a seek does it, starts the move again and leaves
// nothing of the last place behind.
TEST(Scrolls, AFrameShowsThePictureAtItsStepAndAReplayStartsAgain) {
  ScrollStage stage;
  std::optional<FxRun> slot;
  FxRun& run = *MakeRun(slot, 47);
  ASSERT_EQ(run.Prepare(), 0);
  for (int32_t i = 0; i < 3; ++i) run.Next();
  stage.ExpectPictureAt(-kW + 3 * kStep, kY);
  run.Next();
  stage.ExpectPictureAt(-kW + 4 * kStep, kY);
  run.state.frame = 0;
  run.Next();
  EXPECT_EQ(run.state.frame, 1);
  stage.ExpectPictureAt(-kW + kStep, kY);
}

TEST(Scrolls, TheParameterIsTheMoveEffect) {
  // Frames of SCROLLTOP with a move effect, and the lowest place the
  // picture took (the screen's height: out of it below).
  const auto play = [](int32_t parameter) {
    ScrollStage stage;
    std::optional<FxRun> slot;
    FxRun& run = *MakeRun(slot, 49, parameter);
    EXPECT_EQ(run.Prepare(), 0);
    int32_t lowest = -kH, frames = 0, done = 0;
    while (done == 0 && frames < 1000) {
      done = run.Next();
      ++frames;
      const auto place = stage.PicturePlace();
      lowest = std::max(lowest, place.has_value() ? place->second : kScreenH);
    }
    stage.ExpectPictureAt(kX, kY);
    return std::pair{frames, lowest};
  };
  const auto straight = play(MOVEFX_STRAIGHT);
  EXPECT_EQ(straight, (std::pair{6, kY}));
  // A bounce passes its place, out of the screen below, and comes back.
  const auto bounce = play(MOVEFX_BOUNCE);
  EXPECT_GT(bounce.first, straight.first);
  EXPECT_EQ(bounce.second, kScreenH);
  // RANDOMPARAMETER moves straight.
  EXPECT_EQ(play(-1), straight);
}

TEST(Scrolls, ASpeedTheMotionEngineRefusesFailsThePreparation) {
  ScrollStage stage;
  for (int32_t speed : {0, -4}) {
    FxRun run(47, kW, kH, speed, 0, Placement{kX, kY, kScreenW, kScreenH});
    EXPECT_EQ(run.Prepare(), ERR_WRONGUSAGE) << speed;
  }
}

}  // namespace
}  // namespace ov::fxtest
