#pragma once
// One observation per place: a place the page layout gives twice (a title
// bar as a whole and its title alone, a row and a piece of it) is read
// twice; the reading of the smaller box goes.

#include <vector>

#include "tesseract_lines.hpp"

namespace kiv::platform::linux_x11 {

// Marks in `dropped` (one flag per reading, those set already left alone)
// each reading whose box shares more than half of itself with the box of
// another kept reading at least as large, and whose text stands within
// that reading's text. Of two alike, the later goes.
void drop_repeated_readings(const std::vector<LineBatch::Read>& reads, std::vector<bool>& dropped);

}  // namespace kiv::platform::linux_x11
