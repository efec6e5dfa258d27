#include "repeated_readings.hpp"

#include <algorithm>

namespace kiv::platform::linux_x11 {

namespace {

long long area(const LineBox& b) {
  return static_cast<long long>(std::max(0, b.right - b.left)) * std::max(0, b.bottom - b.top);
}

long long shared(const LineBox& a, const LineBox& b) {
  return area(LineBox{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)});
}

// True when `read` is the same place as `other` read again: mostly within
// it, no larger, its text within the other's.
bool repeats(const LineBatch::Read& read, const LineBatch::Read& other) {
  const long long size = area(read.box);
  return size > 0 && size <= area(other.box) && 2 * shared(read.box, other.box) > size &&
         other.reading.text.find(read.reading.text) != std::string::npos;
}

}  // namespace

void drop_repeated_readings(const std::vector<LineBatch::Read>& reads, std::vector<bool>& dropped) {
  dropped.resize(reads.size(), false);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (dropped[i] || reads[i].reading.text.empty()) continue;
    for (std::size_t j = 0; j < reads.size(); ++j) {
      if (j == i || dropped[j] || reads[j].reading.text.empty() || !repeats(reads[i], reads[j])) continue;
      // two alike repeat each other: the earlier stays
      if (j > i && repeats(reads[j], reads[i])) continue;
      dropped[i] = true;
      break;
    }
  }
}

}  // namespace kiv::platform::linux_x11
