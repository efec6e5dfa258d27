#pragma once
// Mouse motion plans: a curve of cubic Bezier segments in curve units,
// mapped to the screen and resampled at constant speed.

#include <cstdint>
#include <variant>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"
#include "kiv/driver_common/geometry.hpp"

namespace kiv::driver_common {

// Where a motion begins: a screen point, or the pointer's position when the
// motion starts (the caller resolves it before sampling).
struct MouseStart {
  struct Point {
    ScreenPoint point;
    friend bool operator==(const Point&, const Point&) = default;
  };
  struct Current {
    friend bool operator==(const Current&, const Current&) = default;
  };

  std::variant<Point, Current> kind;

  friend bool operator==(const MouseStart&, const MouseStart&) = default;
};

// A point in local curve units.
struct CurvePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

struct MouseCubicBezierSegment {
  CurvePoint control_1;
  CurvePoint control_2;
  CurvePoint end;
  friend bool operator==(const MouseCubicBezierSegment&, const MouseCubicBezierSegment&) = default;
};

// The first segment begins at `start`, each later one at the end of the one
// before.
struct MouseCurve {
  CurvePoint start;
  std::vector<MouseCubicBezierSegment> segments;
  friend bool operator==(const MouseCurve&, const MouseCurve&) = default;
};

// The logical screen displacement of one curve unit along x and along y.
struct MouseMapping {
  double width = 1;
  double height = 1;
  friend bool operator==(const MouseMapping&, const MouseMapping&) = default;
};

struct MouseMotionSample {
  Point point;                           // logical screen point
  kiv::base::Duration scheduled_elapsed;  // since the start of the motion
  friend bool operator==(const MouseMotionSample&, const MouseMotionSample&) = default;
};

struct MouseMotionPlan {
  static constexpr std::uint32_t kMaxSampleRateHz = 240;
  static constexpr std::uint64_t kMaxDurationSecs = 60;
  static constexpr std::size_t kMaxSegments = 4096;
  static constexpr std::size_t kChordsPerSegment = 24;
  static constexpr std::uint64_t kMaxSampleIntervals = 14'400;

  MouseStart start;
  MouseCurve curve;
  MouseMapping mapping;
  kiv::base::Duration duration;  // from the first sample to the last
  std::uint32_t sample_rate_hz = 60;

  // The timed screen points the pointer must pass, in time order, starting
  // at `resolved_start` (a curve point P maps to resolved_start +
  // (P - curve.start) * mapping). Samples are evenly spaced in time and in
  // arc length along the curve flattened into 24 chords per segment.
  // Invalid plans give InvalidInput; the scalar fields are checked before
  // any list is built.
  kiv::base::Result<std::vector<MouseMotionSample>, DriverError> samples(Point resolved_start) const;

  friend bool operator==(const MouseMotionPlan&, const MouseMotionPlan&) = default;
};

}  // namespace kiv::driver_common
