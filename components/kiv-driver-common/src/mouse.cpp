#include "kiv/driver_common/mouse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv::driver_common {
namespace {

using kiv::base::Duration;
using kiv::base::err;

bool finite(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// Saturating conversion of a non-negative double to an unsigned count; NaN
// gives 0.
std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

Point bezier(CurvePoint p0, CurvePoint c1, CurvePoint c2, CurvePoint end, double t) {
  const double s = 1.0 - t;
  const double s3 = s * s * s;
  const double s2x3 = 3.0 * (s * s);
  const double sx3 = 3.0 * s;
  const double t2 = t * t;
  const double t3 = t2 * t;
  return {((s3 * p0.x + s2x3 * t * c1.x) + sx3 * t2 * c2.x) + t3 * end.x,
          ((s3 * p0.y + s2x3 * t * c1.y) + sx3 * t2 * c2.y) + t3 * end.y};
}

}  // namespace

kiv::base::Result<std::vector<MouseMotionSample>, DriverError> MouseMotionPlan::samples(Point resolved_start) const {
  const auto invalid = [](const char* message) { return err(DriverError::invalid_input(message)); };
  if (!finite(resolved_start.x, resolved_start.y)) {
    return invalid("resolved mouse start must contain finite coordinates");
  }
  if (!finite(curve.start.x, curve.start.y)) return invalid("curve start must contain finite coordinates");
  if (!(std::isfinite(mapping.width) && std::isfinite(mapping.height) && mapping.width > 0 && mapping.height > 0)) {
    return invalid("mouse mapping width and height must be finite and positive");
  }
  if (sample_rate_hz < 1 || sample_rate_hz > kMaxSampleRateHz) {
    return invalid("mouse sample_rate_hz must be in 1..=240");
  }
  if (duration.secs > kMaxDurationSecs || (duration.secs == kMaxDurationSecs && duration.nanos != 0)) {
    return invalid("mouse duration must not exceed 60 seconds");
  }
  if (curve.segments.size() > kMaxSegments) return invalid("mouse curve has too many segments");
  if (curve.segments.empty()) return std::vector<MouseMotionSample>{{resolved_start, Duration::zero()}};

  const auto map = [&](Point p) {
    return Point{resolved_start.x + (p.x - curve.start.x) * mapping.width,
                 resolved_start.y + (p.y - curve.start.y) * mapping.height};
  };

  std::vector<Point> points;
  points.reserve(1 + kChordsPerSegment * curve.segments.size());
  points.push_back(map(Point{curve.start.x, curve.start.y}));
  CurvePoint from = curve.start;
  for (const MouseCubicBezierSegment& segment : curve.segments) {
    if (!finite(segment.control_1.x, segment.control_1.y) || !finite(segment.control_2.x, segment.control_2.y)) {
      return invalid("Bezier control point must contain finite coordinates");
    }
    if (!finite(segment.end.x, segment.end.y)) return invalid("Bezier end point must contain finite coordinates");
    for (std::size_t k = 1; k <= kChordsPerSegment; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(kChordsPerSegment);
      points.push_back(map(bezier(from, segment.control_1, segment.control_2, segment.end, t)));
    }
    from = segment.end;
  }
  for (const Point& p : points) {
    if (!finite(p.x, p.y)) return invalid("mapped mouse curve point must contain finite coordinates");
  }

  std::vector<double> cumulative(points.size(), 0.0);
  for (std::size_t i = 1; i < points.size(); ++i) {
    cumulative[i] = cumulative[i - 1] + std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  const double total_length = cumulative.back();

  const double total_secs = static_cast<double>(duration.nanos) / 1e9 + static_cast<double>(duration.secs);
  const std::uint64_t n = saturating_u64(std::ceil(static_cast<double>(sample_rate_hz) * total_secs));
  const std::uint64_t intervals = n == 0 ? 1 : std::min(n, kMaxSampleIntervals);

  std::vector<MouseMotionSample> samples;
  samples.reserve(intervals + 1);
  const std::size_t last = points.size() - 1;
  for (std::uint64_t k = 0; k <= intervals; ++k) {
    const double f = static_cast<double>(k) / static_cast<double>(intervals);
    const double target = total_length * f;
    Point point = points.front();
    if (target > 0) {
      const auto found = std::lower_bound(cumulative.begin(), cumulative.end(), target);
      const std::size_t i = std::min(static_cast<std::size_t>(found - cumulative.begin()), last);
      if (i != 0) {
        const double chord = cumulative[i] - cumulative[i - 1];
        if (chord <= std::numeric_limits<double>::epsilon()) {
          point = points[i];
        } else {
          const double u = (target - cumulative[i - 1]) / chord;
          point = {points[i - 1].x + u * (points[i].x - points[i - 1].x),
                   points[i - 1].y + u * (points[i].y - points[i - 1].y)};
        }
      }
    }
    samples.push_back({point, Duration::from_secs_f64(f * total_secs).value_or(Duration::zero())});
  }
  return samples;
}

}  // namespace kiv::driver_common
