#pragma once
// One observation per place: a place the page layout gives twice (a title
// bar as a whole and its title alone, a row and a piece of it) is read
// twice; the reading of the smaller box goes, or of nearly the same box the
// less sure.

#include <vector>

#include "lines/tesseract_lines.hpp"

namespace kiv::text_recognition {

// Marks in `dropped` (one flag per reading, those set already left alone)
// each reading that repeats another kept one: whose box shares more than
// half of itself with the box of the other, at least as large, and whose
// text stands within the other's; or, its text not holding the other's,
// whose box and the other's share kSameBoxShare of each, read with fewer
// characters, or as many no more surely, whatever their texts
// ("Lrwxrwxrwx 1 root root" where "lrwxrwxrwx 1 root root" was read), or
// whose box lies so on the other's and whose words (two or more) but one
// stand among its words. Of two alike, the later goes.
inline constexpr double kSameBoxShare = 0.75;
void drop_repeated_readings(const std::vector<LineBatch::Read>& reads, std::vector<bool>& dropped);

}  // namespace kiv::text_recognition
