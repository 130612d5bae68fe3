// The step traces of the motion engine: each effect's positions from start
// to target, computed without drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "layers/motion_engine.h"
#include "runtime/error_codes.h"
#include "runtime/object_header.h"

namespace ov {
namespace {

struct Trace {
  std::vector<int32_t> xs, ys;
  std::vector<int32_t> waveIndices;  // the context's sine index after each step
  int32_t steps = 0;
};

Trace StepTrace(int32_t effect, int32_t speed, int32_t x, int32_t y, int32_t tx, int32_t ty, int32_t w = 10,
          int32_t h = 10) {
  MoveContext c{};
  c.effect = effect;
  c.stepX = c.baseStep = speed;
  c.x = x;
  c.y = y;
  c.targetX = tx;
  c.targetY = ty;
  c.width = w;
  c.height = h;
  PrepareMoveSteps(&c, 480);
  Trace t;
  for (bool done = false; !done && t.steps < 10000; ++t.steps) {
    done = AdvanceMovePosition(&c);
    t.xs.push_back(c.x);
    t.ys.push_back(c.y);
    t.waveIndices.push_back(c.waveIndex);
  }
  return t;
}

// The trace of one axis as runs of equal steps: {step, how many}.
using Runs = std::vector<std::pair<int32_t, int32_t>>;
Runs StepRuns(int32_t start, const std::vector<int32_t>& v) {
  Runs runs;
  int32_t last = start;
  for (int32_t p : v) {
    const int32_t step = p - last;
    if (!runs.empty() && runs.back().first == step) ++runs.back().second;
    else runs.emplace_back(step, 1);
    last = p;
  }
  return runs;
}

// The trace of a move given with a speed constant, as the commands give it.
Trace SpeedTrace(int32_t effect, int32_t speed, int32_t tx, int32_t y = 0) {
  MoveContext c{};
  c.stepX = speed;
  c.animSpeed = -1;
  EXPECT_EQ(ResolveMoveSpeeds(&c), 0);
  return StepTrace(effect, c.stepX, 0, y, tx, y);
}

TEST(MotionEngine, SpeedConstantsBecomeStepsAndDelays) {
  struct Case {
    int32_t objectType, speed, animSpeed;
    int32_t error, step, delay;
  };
  const Case cases[] = {
      {OBJ_BRUSH, -1, -1, 0, 10, 60},  {OBJ_BRUSH, -2, -2, 0, 15, 0},  {OBJ_BRUSH, -3, -3, 0, 5, 160},
      {OBJ_BRUSH, 7, 2, 0, 7, 40},     {OBJ_BRUSH, 1, -9, 0, 1, 0},    {OBJ_ANIM, 10, -4, 0, 10, -4},
      {OBJ_SPRITE, 10, -4, 0, 10, 60}, {OBJ_BRUSH, 0, 0, ERR_WRONGUSAGE, 0, 0},
      {OBJ_BRUSH, -4, 0, ERR_WRONGUSAGE, 0, 0}, {OBJ_BRUSH, -9, 0, ERR_WRONGUSAGE, 0, 0},
  };
  for (const Case& k : cases) {
    MoveContext c{};
    c.objectType = k.objectType;
    c.stepX = k.speed;
    c.animSpeed = k.animSpeed;
    ASSERT_EQ(ResolveMoveSpeeds(&c), k.error) << k.speed;
    if (k.error) continue;
    EXPECT_EQ(c.stepX, k.step) << k.speed;
    EXPECT_EQ(c.baseStep, k.step) << k.speed;
    EXPECT_EQ(c.animSpeed, k.delay) << k.animSpeed;
  }
}

// Where the moving axis turns round (the target itself is passed), and
// where it ends.
std::vector<int32_t> TurningPoints(const std::vector<int32_t>& v) {
  std::vector<int32_t> out;
  for (size_t i = 1; i + 1 < v.size(); ++i)
    if ((v[i] - v[i - 1]) * (v[i + 1] - v[i]) < 0 || (v[i] == v[i + 1] && v[i] != v[i - 1])) out.push_back(v[i]);
  out.push_back(v.back());
  return out;
}

// Every step of a horizontal move at the three speed constants: runs of
// equal steps from the start, and the points where it turns round.
TEST(MotionEngine, StepTracesAtTheSpeedConstants) {
  struct Case {
    const char* name;
    int32_t effect, speed, target;
    Runs runs;
    std::vector<int32_t> turns;
  };
  const Case cases[] = {
      {"straight normal", MOVEFX_STRAIGHT, -1, 95, {{10, 9}, {5, 1}}, {95}},
      {"straight fast", MOVEFX_STRAIGHT, -2, 100, {{15, 6}, {10, 1}}, {100}},
      {"straight slow", MOVEFX_STRAIGHT, -3, 12, {{5, 2}, {2, 1}}, {12}},
      // 10 steps to the target and on 16 base steps beyond it, back 8 past
      // it, then 4, 2 and 1, each phase at half the step (rounded up), and
      // the last one home at 1.
      {"bounce normal",
       MOVEFX_BOUNCE,
       -1,
       100,
       {{10, 26}, {-5, 48}, {3, 40}, {-2, 30}, {1, 30}, {-1, 10}},
       {260, 20, 140, 80, 110, 100}},
      {"bounce fast",
       MOVEFX_BOUNCE,
       -2,
       150,
       {{15, 26}, {-8, 45}, {4, 45}, {-2, 45}, {1, 45}, {-1, 15}},
       {390, 30, 210, 120, 165, 150}},
      {"bounce slow",
       MOVEFX_BOUNCE,
       -3,
       50,
       {{5, 26}, {-3, 40}, {2, 30}, {-1, 30}, {1, 15}, {-1, 5}},
       {130, 10, 70, 40, 55, 50}},
      {"bounce left",
       MOVEFX_BOUNCE,
       -1,
       -100,
       {{-10, 26}, {5, 48}, {-3, 40}, {2, 30}, {-1, 30}, {1, 10}},
       {-260, -20, -140, -80, -110, -100}},
      // Out 8 base steps at three quarters of the step, back at half that.
      {"damped normal", MOVEFX_DAMPED, -1, 100, {{10, 10}, {8, 10}, {-4, 20}}, {180, 100}},
      {"damped fast", MOVEFX_DAMPED, -2, 150, {{15, 10}, {12, 10}, {-6, 20}}, {270, 150}},
      {"damped slow", MOVEFX_DAMPED, -3, 50, {{5, 10}, {4, 10}, {-2, 20}}, {90, 50}},
      // Inside 6 steps of the target the step falls by a tenth (at least 1).
      {"smoothout normal",
       MOVEFX_SMOOTHOUT,
       -1,
       200,
       {{10, 15}, {9, 1}, {8, 1}, {7, 1}, {6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 6}},
       {200}},
      {"smoothout fast",
       MOVEFX_SMOOTHOUT,
       -2,
       300,
       {{15, 15}, {13, 1}, {11, 1}, {9, 1}, {7, 1}, {5, 1}, {3, 1}, {1, 27}},
       {300}},
      {"smoothout slow", MOVEFX_SMOOTHOUT, -3, 100, {{5, 15}, {4, 1}, {3, 1}, {2, 1}, {1, 16}}, {100}},
  };
  for (const Case& k : cases) {
    const Trace t = SpeedTrace(k.effect, k.speed, k.target);
    EXPECT_EQ(StepRuns(0, t.xs), k.runs) << k.name;
    EXPECT_EQ(TurningPoints(t.xs), k.turns) << k.name;
    for (int32_t y : t.ys) EXPECT_EQ(y, 0) << k.name;
  }
}

// A horizontal sine move: one wave index step per quarter of the speed,
// started so that the index is 0 after the last move step; one more step
// puts y on the line. With a vertical part the sine does not apply.
TEST(MotionEngine, SineTracesAtTheSpeedConstants) {
  struct Case {
    int32_t speed, steps, firstIndex, indexStep, xStep;
  };
  for (const Case& k : {Case{-1, 10, 59, 2, 10}, Case{-2, 7, 58, 3, 15}, Case{-3, 19, 60, 1, 5}}) {
    const Trace t = SpeedTrace(MOVEFX_SINE, k.speed, 95, 100);
    ASSERT_EQ(t.steps, k.steps + 1) << k.speed;
    for (int32_t i = 0; i < k.steps; ++i) {
      const int32_t index = (k.firstIndex + i * k.indexStep) % 79;
      EXPECT_EQ(t.ys[i], static_cast<int32_t>(50 * std::sin(0.08 * (index + 1)) + 100)) << k.speed << " " << i;
      EXPECT_EQ(t.xs[i], std::min(95, k.xStep * (i + 1))) << k.speed << " " << i;
    }
    EXPECT_EQ(t.waveIndices[k.steps - 1], 0) << k.speed;
    EXPECT_EQ(t.xs.back(), 95);
    EXPECT_EQ(t.ys.back(), 100);
  }
  const Trace s = StepTrace(MOVEFX_SINE, 10, 0, 0, 100, 30);
  EXPECT_EQ(s.xs.back(), 100);
  EXPECT_EQ(s.ys.back(), 30);
}

TEST(MotionEngine, CurvesFollowAnArcBelowOrAbove) {
  for (int32_t effect : {MOVEFX_LOWERCURVE, MOVEFX_UPPERCURVE}) {
    const Trace t = StepTrace(effect, 10, 0, 50, 300, 50);
    ASSERT_EQ(t.steps, 30);
    for (int32_t i = 0; i + 1 < t.steps; ++i) {
      const int32_t d = 10 * (i + 1);
      const auto h = static_cast<int32_t>(150 * std::sin((d + 1) * M_PI / 300));
      EXPECT_EQ(t.ys[static_cast<size_t>(i)], effect == MOVEFX_LOWERCURVE ? 50 + h : 50 - h) << i;
    }
    EXPECT_EQ(t.ys.back(), 50);
    EXPECT_EQ(t.xs.back(), 300);
  }
}

TEST(MotionEngine, DiagonalsSpreadTheMinorRemainderOverTheFirstSteps) {
  // A square object moves along y; x (the minor axis) takes 2 per step and
  // one more on the first 5 steps.
  const Trace t = StepTrace(MOVEFX_STRAIGHT, 10, 0, 0, 25, 100, 10, 10);
  EXPECT_EQ(t.xs, (std::vector<int32_t>{3, 6, 9, 12, 15, 17, 19, 21, 23, 25}));
  EXPECT_EQ(t.ys.back(), 100);
  // A wide object moves along x.
  const Trace w = StepTrace(MOVEFX_STRAIGHT, 10, 0, 0, 100, -25, 20, 10);
  EXPECT_EQ(w.ys, (std::vector<int32_t>{-3, -6, -9, -12, -15, -17, -19, -21, -23, -25}));
  EXPECT_EQ(w.xs.back(), 100);
}

// A bounce is never longer than the move itself: with a step longer than
// the move, the object reaches its target in one step and then bounces as
// a move whose step is the move's length does, ending on its target. Left,
// up, and along either axis of a diagonal alike.
TEST(MotionEngine, ABounceIsNeverLongerThanTheMove) {
  struct Case {
    int32_t tx, ty, w, h;
  };
  for (const Case& k : {Case{100, 0, 10, 10}, Case{-100, 0, 10, 10}, Case{0, -100, 10, 10}, Case{300, 1, 16, 12},
                        Case{-300, 40, 16, 12}, Case{30, 300, 10, 20}}) {
    const int32_t length = std::max(std::abs(k.tx), std::abs(k.ty));
    const Trace paced = StepTrace(MOVEFX_BOUNCE, length, 0, 0, k.tx, k.ty, k.w, k.h);
    ASSERT_LT(paced.steps, 2000) << k.tx << " " << k.ty;
    for (int32_t speed : {length + 1, 100000, 2147483647}) {
      const Trace fast = StepTrace(MOVEFX_BOUNCE, speed, 0, 0, k.tx, k.ty, k.w, k.h);
      EXPECT_EQ(fast.xs, paced.xs) << k.tx << " " << k.ty << " at " << speed;
      EXPECT_EQ(fast.ys, paced.ys) << k.tx << " " << k.ty << " at " << speed;
    }
    EXPECT_EQ(paced.xs.back(), k.tx);
    EXPECT_EQ(paced.ys.back(), k.ty);
  }
}

}  // namespace
}  // namespace ov
