#pragma once
// Two text lines hold no row together: a line whose box reaches up into the
// rows of a line above it (a box drawing's upright stroke joining a
// prompt's two rows, "╭" over "╰─$") is cut below that line.

#include <vector>

#include "line_box.hpp"

namespace kiv::text_recognition {

// `lines` with each one that reaches up into the rows of another above it,
// less than half of its own rows among them, across at least half of the
// narrower's columns, starting below that other where it keeps
// `least_height` rows or more.
std::vector<LineBox> without_rows_of_lines_above(std::vector<LineBox> lines, int least_height);

}  // namespace kiv::text_recognition
