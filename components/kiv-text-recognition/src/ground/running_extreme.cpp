#include "ground/running_extreme.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kiv/base/row_bands.hpp"

namespace kiv::text_recognition {

namespace {

// A picture is worked on in bands side by side, none narrower than this: a
// small picture is not worth a thread.
constexpr std::size_t kLeastBandRows = 128;

using Bytes = std::uint8_t __attribute__((vector_size(16)));

// out[i] = the larger (smaller) of a[i] and b[i], sixteen at a time; `out`
// may be `a` (each block is read before it is written).
template <bool Larger>
void pick_each(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::size_t n) {
  std::size_t i = 0;
  for (; i + sizeof(Bytes) <= n; i += sizeof(Bytes)) {
    Bytes x;
    Bytes y;
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    const Bytes picked = Larger ? (x > y ? x : y) : (x < y ? x : y);
    std::memcpy(out + i, &picked, sizeof picked);
  }
  for (; i < n; ++i) out[i] = Larger ? std::max(a[i], b[i]) : std::min(a[i], b[i]);
}

// `lines` holds `count` lines of `stride` bytes, the `radius` first and
// last of them absent samples; leaves in `out` the extreme over each window
// of 2 * radius + 1 lines, `count` - 2 * radius of them. Windows are
// doubled (of 2, 4, 8 ... lines) and the largest two that cover the span
// overlap, so each pass is one pick of two runs of bytes.
template <bool Larger>
void window_extremes(std::uint8_t* lines, int count, std::size_t stride, int radius, std::uint8_t* out) {
  const int window = 2 * radius + 1;
  int covered = 1;
  for (; 2 * covered <= window; covered *= 2)
    pick_each<Larger>(lines, lines + covered * stride, lines, (count - covered) * stride);
  pick_each<Larger>(lines, lines + (window - covered) * stride, out, (count - 2 * radius) * stride);
}

template <bool Larger>
GreyImage running(const GreyImage& in, int span, bool along_rows) {
  const int radius = std::max(0, span / 2);
  const std::uint8_t absent = Larger ? 0 : 255;
  GreyImage out{in.width, in.height, std::vector<std::uint8_t>(in.pixels.size())};
  const auto width = static_cast<std::size_t>(in.width);
  const std::size_t bands = kiv::base::row_band_count(static_cast<std::size_t>(in.height), kLeastBandRows);
  if (along_rows) {
    kiv::base::in_row_bands(static_cast<std::size_t>(in.height), bands, [&](std::size_t first, std::size_t last) {
      std::vector<std::uint8_t> padded(width + 2 * static_cast<std::size_t>(radius), absent);
      for (std::size_t y = first; y < last; ++y) {
        std::fill(padded.begin(), padded.end(), absent);
        std::copy_n(in.pixels.data() + y * width, width, padded.data() + radius);
        window_extremes<Larger>(padded.data(), static_cast<int>(padded.size()), 1, radius,
                                out.pixels.data() + y * width);
      }
    });
    return out;
  }
  // Along columns: whole rows at a time, so that each pick runs over
  // contiguous bytes; the bands are of columns.
  const auto height = static_cast<std::size_t>(in.height);
  kiv::base::in_row_bands(width, bands, [&](std::size_t first, std::size_t last) {
    const std::size_t columns = last - first;
    const std::size_t count = height + 2 * static_cast<std::size_t>(radius);
    std::vector<std::uint8_t> lines(count * columns, absent);
    for (std::size_t y = 0; y < height; ++y)
      std::copy_n(in.pixels.data() + y * width + first, columns, lines.data() + (y + radius) * columns);
    std::vector<std::uint8_t> picked(height * columns);
    window_extremes<Larger>(lines.data(), static_cast<int>(count), columns, radius, picked.data());
    for (std::size_t y = 0; y < height; ++y)
      std::copy_n(picked.data() + y * columns, columns, out.pixels.data() + y * width + first);
  });
  return out;
}

}  // namespace

GreyImage running_extreme(const GreyImage& in, int span, bool larger, bool along_rows) {
  return larger ? running<true>(in, span, along_rows) : running<false>(in, span, along_rows);
}

}  // namespace kiv::text_recognition
