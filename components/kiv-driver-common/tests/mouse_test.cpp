#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kiv/driver_common/mouse.hpp"

namespace kiv::driver_common {
namespace {

using kiv::base::Duration;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A straight segment from `from` to `to` with the control points at thirds,
// so that the curve parameter moves at constant speed.
MouseCubicBezierSegment straight(CurvePoint from, CurvePoint to) {
  const auto at = [&](double t) { return CurvePoint{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}; };
  return {at(1.0 / 3.0), at(2.0 / 3.0), to};
}

MouseMotionPlan plan(std::vector<MouseCubicBezierSegment> segments, Duration duration, std::uint32_t rate,
                     MouseMapping mapping = {1, 1}) {
  MouseMotionPlan p;
  p.start = MouseStart{MouseStart::Current{}};
  p.curve = MouseCurve{{0, 0}, std::move(segments)};
  p.mapping = mapping;
  p.duration = duration;
  p.sample_rate_hz = rate;
  return p;
}

const MouseCubicBezierSegment kUnit = straight({0, 0}, {1, 0});

struct RefusalCase {
  std::string name;
  MouseMotionPlan plan;
  Point resolved_start;
  std::string message;
};

TEST(MouseMotionPlanSamples, RefusesInvalidPlansWithTheFirstFailingCheck) {
  MouseMotionPlan nan_curve_start = plan({kUnit}, Duration::from_secs(1), 60);
  nan_curve_start.curve.start = {kNaN, 0};
  std::vector<MouseCubicBezierSegment> too_many(4097, kUnit);
  MouseCubicBezierSegment nan_end = kUnit;
  nan_end.end.y = kNaN;
  MouseCubicBezierSegment inf_control_2 = kUnit;
  inf_control_2.control_2.x = kInf;
  MouseCubicBezierSegment nan_control_1_and_end = kUnit;
  nan_control_1_and_end.control_1.y = kNaN;
  nan_control_1_and_end.end.x = kNaN;

  const std::vector<RefusalCase> cases = {
      {"nan start", plan({kUnit}, Duration::from_secs(1), 0), {kNaN, 0},
       "resolved mouse start must contain finite coordinates"},
      {"nan curve start", nan_curve_start, {0, 0}, "curve start must contain finite coordinates"},
      {"nan width", plan({kUnit}, Duration::from_secs(1), 60, {kNaN, 1}), {0, 0},
       "mouse mapping width and height must be finite and positive"},
      {"zero height", plan({kUnit}, Duration::from_secs(1), 60, {1, 0}), {0, 0},
       "mouse mapping width and height must be finite and positive"},
      {"negative width", plan({kUnit}, Duration::from_secs(1), 60, {-1, 1}), {0, 0},
       "mouse mapping width and height must be finite and positive"},
      {"infinite height", plan({kUnit}, Duration::from_secs(1), 60, {1, kInf}), {0, 0},
       "mouse mapping width and height must be finite and positive"},
      {"rate 0", plan({kUnit}, Duration::from_secs(1), 0), {0, 0}, "mouse sample_rate_hz must be in 1..=240"},
      {"rate 241", plan({kUnit}, Duration::from_secs(1), 241), {0, 0}, "mouse sample_rate_hz must be in 1..=240"},
      {"60 s and 1 ns", plan({kUnit}, Duration{60, 1}, 60), {0, 0}, "mouse duration must not exceed 60 seconds"},
      {"61 s", plan({kUnit}, Duration::from_secs(61), 60), {0, 0}, "mouse duration must not exceed 60 seconds"},
      {"4097 segments", plan(too_many, Duration::from_secs(1), 60), {0, 0}, "mouse curve has too many segments"},
      {"nan end in 2nd segment", plan({kUnit, nan_end}, Duration::from_secs(1), 60), {0, 0},
       "Bezier end point must contain finite coordinates"},
      {"infinite control 2", plan({inf_control_2}, Duration::from_secs(1), 60), {0, 0},
       "Bezier control point must contain finite coordinates"},
      {"control before end", plan({nan_control_1_and_end}, Duration::from_secs(1), 60), {0, 0},
       "Bezier control point must contain finite coordinates"},
      {"overflowing mapping", plan({straight({0, 0}, {1e300, 0})}, Duration::from_secs(1), 60, {1e300, 1}), {0, 0},
       "mapped mouse curve point must contain finite coordinates"},
  };
  for (const RefusalCase& c : cases) {
    auto samples = c.plan.samples(c.resolved_start);
    ASSERT_FALSE(samples.ok()) << c.name;
    EXPECT_EQ(samples.error(), DriverError::invalid_input(c.message)) << c.name;
  }
}

TEST(MouseMotionPlanSamples, AcceptsTheLimitsExactly) {
  std::vector<MouseCubicBezierSegment> segments(4096, straight({0, 0}, {0, 0}));
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i] = straight({static_cast<double>(i), 0}, {static_cast<double>(i + 1), 0});
  }
  auto samples = plan(segments, Duration::from_secs(60), 240).samples({0, 0});
  ASSERT_TRUE(samples.ok()) << samples.error().to_string();
  ASSERT_EQ(samples->size(), 14'401u);
  EXPECT_EQ(samples->back().scheduled_elapsed, Duration::from_secs(60));
  EXPECT_NEAR(samples->back().point.x, 4096.0, 1e-6);
  for (std::uint32_t rate : {1u, 240u}) EXPECT_TRUE(plan({kUnit}, Duration::from_secs(1), rate).samples({0, 0}).ok());
}

struct CountCase {
  std::string name;
  Duration duration;
  std::uint32_t rate;
  std::size_t count;
};

TEST(MouseMotionPlanSamples, TakesOneSamplePerIntervalPlusOne) {
  const std::vector<CountCase> cases = {
      {"zero duration", Duration::zero(), 60, 2},
      {"60 Hz for 1 s", Duration::from_secs(1), 60, 61},
      {"240 Hz for 60 s", Duration::from_secs(60), 240, 14'401},
      {"1 Hz for 1 ns", Duration::from_nanos(1), 1, 2},
      {"60 Hz for 10 ms rounds up", Duration::from_millis(10), 60, 2},
      {"60 Hz for 1.01 s rounds up", Duration::from_millis(1010), 60, 62},
  };
  for (const CountCase& c : cases) {
    auto samples = plan({kUnit}, c.duration, c.rate).samples({0, 0});
    ASSERT_TRUE(samples.ok()) << c.name;
    EXPECT_EQ(samples->size(), c.count) << c.name;
    EXPECT_EQ(samples->front().scheduled_elapsed, Duration::zero()) << c.name;
    EXPECT_EQ(samples->back().scheduled_elapsed, c.duration) << c.name;
  }
}

TEST(MouseMotionPlanSamples, ZeroDurationGivesStartAndEndBothAtZero) {
  auto samples = plan({straight({0, 0}, {3, 4})}, Duration::zero(), 60).samples({10, 20});
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 2u);
  EXPECT_EQ((*samples)[0], (MouseMotionSample{{10, 20}, Duration::zero()}));
  EXPECT_NEAR((*samples)[1].point.x, 13, 1e-12);
  EXPECT_NEAR((*samples)[1].point.y, 24, 1e-12);
  EXPECT_EQ((*samples)[1].scheduled_elapsed, Duration::zero());
}

TEST(MouseMotionPlanSamples, NoSegmentGivesTheResolvedStartOnce) {
  auto samples = plan({}, Duration::from_secs(5), 240).samples({-5.5, 7});
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 1u);
  EXPECT_EQ(samples->front(), (MouseMotionSample{{-5.5, 7}, Duration::zero()}));
}

TEST(MouseMotionPlanSamples, StraightLineIsSampledAtEvenSteps) {
  auto samples = plan({straight({0, 0}, {10, 0})}, Duration::from_secs(1), 4, {2, 2}).samples({100, 100});
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 5u);
  const double xs[] = {100, 105, 110, 115, 120};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR((*samples)[k].point.x, xs[k], 1e-9) << k;
    EXPECT_EQ((*samples)[k].point.y, 100) << k;
    EXPECT_EQ((*samples)[k].scheduled_elapsed, Duration::from_millis(250 * k)) << k;
  }
}

TEST(MouseMotionPlanSamples, ResamplesByArcLengthNotByCurveParameter) {
  // Control points bunched at the start: the curve parameter moves slowly
  // at first, yet the samples stay evenly spaced along the line.
  MouseCubicBezierSegment bunched{{0, 0}, {0, 0}, {12, 0}};
  auto samples = plan({bunched}, Duration::from_secs(1), 3).samples({0, 0});
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR((*samples)[k].point.x, 4.0 * static_cast<double>(k), 1e-9) << k;
}

TEST(MouseMotionPlanSamples, MapsCurveUnitsRelativeToTheCurveStartFromTheResolvedStart) {
  MouseMotionPlan p = plan({straight({5, 5}, {6, 7})}, Duration::zero(), 1, {10, 100});
  p.curve.start = {5, 5};
  p.start = MouseStart{MouseStart::Point{ScreenPoint{{999, 999}}}};  // the caller's business, not read here
  auto samples = p.samples({0, 0});
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(samples->front().point, (Point{0, 0}));
  EXPECT_NEAR(samples->back().point.x, 10, 1e-9);
  EXPECT_NEAR(samples->back().point.y, 200, 1e-9);
}

TEST(MouseMotionPlanSamples, ZeroLengthCurveStaysAtTheStart) {
  MouseCubicBezierSegment still{{0, 0}, {0, 0}, {0, 0}};
  auto samples = plan({still, still}, Duration::from_secs(1), 10).samples({50, 60});
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 11u);
  for (const MouseMotionSample& sample : *samples) EXPECT_EQ(sample.point, (Point{50, 60}));
}

TEST(MouseMotionPlanSamples, SkipsZeroLengthSegmentsInsideACurve) {
  MouseCubicBezierSegment still{{10, 0}, {10, 0}, {10, 0}};
  auto samples = plan({straight({0, 0}, {10, 0}), still, straight({10, 0}, {20, 0})}, Duration::from_secs(1), 4)
                     .samples({0, 0});
  ASSERT_TRUE(samples.ok());
  const double xs[] = {0, 5, 10, 15, 20};
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_TRUE(std::isfinite((*samples)[k].point.x)) << k;
    EXPECT_NEAR((*samples)[k].point.x, xs[k], 1e-9) << k;
  }
}

TEST(MouseMotionPlanSamples, SchedulesAtRoundedNanoseconds) {
  auto samples = plan({kUnit}, Duration::from_secs(1), 3).samples({0, 0});
  ASSERT_TRUE(samples.ok());
  ASSERT_EQ(samples->size(), 4u);
  EXPECT_EQ((*samples)[1].scheduled_elapsed, Duration::from_nanos(333'333'333));
  EXPECT_EQ((*samples)[2].scheduled_elapsed, Duration::from_nanos(666'666'667));
}

}  // namespace
}  // namespace kiv::driver_common
