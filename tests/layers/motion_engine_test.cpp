// The step traces of the motion engine: each effect's positions from start
// to target, computed without drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "layers/motion_engine.h"

namespace ov {
namespace {

struct Trace {
  std::vector<int32_t> xs, ys;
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
  }
  return t;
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

TEST(MotionEngine, OvershootsTurnAtTheirLimits) {
  struct Case {
    const char* name;
    int32_t effect, speed, target;
    std::vector<int32_t> turns;
  };
  const Case cases[] = {
      {"straight", MOVEFX_STRAIGHT, 10, 100, {100}},
      // Reaches 100, then 16, 8, 4, 2 and 1 base steps past both sides.
      {"bounce", MOVEFX_BOUNCE, 10, 100, {260, 20, 140, 80, 110, 100}},
      // Three quarters of the step out to 8 base steps, half of that back.
      {"damped", MOVEFX_DAMPED, 10, 100, {180, 100}},
      {"bounce left", MOVEFX_BOUNCE, 10, -100, {-260, -20, -140, -80, -110, -100}},
  };
  for (const Case& k : cases) {
    const Trace t = StepTrace(k.effect, k.speed, 0, 0, k.target, 0);
    EXPECT_EQ(TurningPoints(t.xs), k.turns) << k.name;
    for (int32_t y : t.ys) EXPECT_EQ(y, 0) << k.name;
  }
  // The steps of the bounce phases: 10 out, 5 back, 3, 2, 1, 1.
  const Trace t = StepTrace(MOVEFX_BOUNCE, 10, 0, 0, 100, 0);
  EXPECT_EQ(t.xs[9], 100);
  EXPECT_EQ(t.xs[10], 110);
  EXPECT_EQ(t.xs[26] - t.xs[25], -5);
  const Trace d = StepTrace(MOVEFX_DAMPED, 10, 0, 0, 100, 0);
  EXPECT_EQ(d.xs[9], 100);
  EXPECT_EQ(d.xs[10], 108);
  EXPECT_EQ(d.xs[19], 180);
  EXPECT_EQ(d.xs[20], 176);
}

TEST(MotionEngine, SmoothOutSlowsDownNearTheTarget) {
  const Trace t = StepTrace(MOVEFX_SMOOTHOUT, 10, 0, 0, 200, 0);
  const std::vector<int32_t> tail(t.xs.begin() + 13, t.xs.end());
  EXPECT_EQ(t.xs[13], 140);
  EXPECT_EQ(tail, (std::vector<int32_t>{140, 150, 159, 167, 174, 180, 185, 189, 192, 194, 195, 196, 197, 198, 199,
                                        200}));
}

TEST(MotionEngine, SineEndsWithOneStepOnTheLine) {
  const Trace t = StepTrace(MOVEFX_SINE, 10, 0, 100, 95, 100);
  ASSERT_EQ(t.steps, 11);
  // ceil(95 / 10) = 10 steps of index 2 end the index at 0: it starts at 59.
  EXPECT_EQ(t.ys[0], static_cast<int32_t>(50 * std::sin(0.08 * 60) + 100));
  EXPECT_EQ(t.xs[9], 95);
  EXPECT_EQ(t.ys[9], static_cast<int32_t>(50 * std::sin(0.08 * 78) + 100));
  EXPECT_EQ(t.ys[10], 100);
  // With a vertical part the sine does not apply.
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

}  // namespace
}  // namespace ov
