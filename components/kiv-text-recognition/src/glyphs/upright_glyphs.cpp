#include "glyphs/upright_glyphs.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace kiv::text_recognition {

namespace {

// The leftmost and rightmost ink of each row of an upright glyph, with the
// stem (the narrowest row of its middle third); none when the glyph is
// lower than kMinOneHeight, a row has no ink, or one from half to three
// quarters down is more than one run or strays from the stem (a bowl, a
// cross).
struct Row {
  int left, right;
};
struct UprightRows {
  std::vector<Row> rows;
  Row stem;
};
std::optional<UprightRows> upright_rows(const Glyph& glyph) {
  if (glyph.height < kMinOneHeight) return std::nullopt;
  UprightRows out{{}, Row{0, glyph.width}};
  for (int y = 0; y < glyph.height; ++y) {
    Row row{glyph.width, 0};
    for (int x = 0; x < glyph.width; ++x) {
      if (!glyph.at(x, y)) continue;
      row.left = std::min(row.left, x);
      row.right = std::max(row.right, x + 1);
    }
    if (row.right <= row.left) return std::nullopt;
    out.rows.push_back(row);
  }
  for (int i = glyph.height / 3; i < 2 * glyph.height / 3; ++i)
    if (out.rows[i].right - out.rows[i].left < out.stem.right - out.stem.left) out.stem = out.rows[i];
  const int stem_width = out.stem.right - out.stem.left;
  for (int i = glyph.height / 2; i < 3 * glyph.height / 4; ++i) {
    const Row& row = out.rows[i];
    if (runs_in_row(glyph, i) != 1 || row.right - row.left > 2 * stem_width || row.left >= out.stem.right ||
        row.right <= out.stem.left)
      return std::nullopt;
  }
  return out;
}

// An upright bar with a flat serif reaching left of it at its top, and a
// foot or a tail reaching right of it (a bitmap font's "l"): the rows of
// the top quarter reaching more than half as far left as any are the serif,
// next to each other, each reaching as far, the first the top row or the
// row below it (the 12x24 font's), the last above the quarter's end; no
// row of the top quarter reaches right of the stem. A one's flag reaches
// further left row by row, an "I"'s serif both ways, a "]" has no foot on
// the right.
bool serif_topped_bar(const Glyph& glyph) {
  const std::optional<UprightRows> upright = upright_rows(glyph);
  if (!upright) return false;
  const std::vector<Row>& rows = upright->rows;
  const Row& stem = upright->stem;
  const int quarter = std::max(1, glyph.height / 4);
  int serif = stem.left;
  for (int i = 0; i <= quarter; ++i) serif = std::min(serif, rows[i].left);
  const int reach = stem.left - serif;
  if (reach < std::max(2, (stem.right - stem.left) / 2)) return false;
  int first = -1;
  int last = -1;
  for (int i = 0; i <= quarter; ++i) {
    if (rows[i].right > stem.right) return false;
    if (2 * (stem.left - rows[i].left) <= reach) continue;
    if (rows[i].left > serif || (first >= 0 && i != last + 1)) return false;
    if (first < 0) first = i;
    last = i;
  }
  return first <= 2 && last < quarter && rows.back().right > stem.right;
}

// A bold sans one's flag drawn as a flat block from its top row, over a
// foot both ways: a stem a kBoldStemOf-th of the glyph's height wide or
// more, the block's rows (two or more, from the top, each as far left)
// reaching left of it by kBlockReachOf / kBlockReachShare of its width or
// more and as far left as the foot, which reaches about as far each way
// (within half the stem's width). A bold serif "l"'s serif reaches about
// half its stem's width, a monospaced "l"'s stops short of its foot.
bool block_flag(const Glyph& glyph, const UprightRows& upright) {
  const std::vector<Row>& rows = upright.rows;
  const Row& stem = upright.stem;
  const Row& foot = rows.back();
  const int stem_width = stem.right - stem.left;
  if (kBoldStemOf * stem_width < glyph.height || rows[0].left > foot.left) return false;
  const int reach = stem.left - rows[0].left;
  if (kBlockReachShare * reach < kBlockReachOf * stem_width) return false;
  int depth = 0;
  while (depth < glyph.height / 3 && rows[depth].left == rows[0].left) ++depth;
  return depth >= 2 && std::abs((stem.left - foot.left) - (foot.right - stem.right)) <= std::max(1, stem_width / 2);
}

// A one: a flag reaching left of its stem furthest below its top row, the
// rows down to its tip reaching further and further left in two steps or
// more (a slanting flag: a terminal's thin one, an outline font's thick
// one, whose tip stands apart from the stem), nothing right of the stem
// down to it, and a foot wider than the stem on both sides. An "l"'s serif
// is flat: its top row reaches as far left as any, or a single row below it
// does (the 12x24 font's).
bool flagged_one(const Glyph& glyph) {
  const std::optional<UprightRows> upright = upright_rows(glyph);
  if (!upright) return false;
  const std::vector<Row>& rows = upright->rows;
  const Row& stem = upright->stem;
  const Row& foot = rows.back();
  if (rows[0].right > stem.right) return false;
  // a sans font's one may stand on no foot at all: its last row on the
  // stem (an "l"'s tail, a "J"'s hook and a bracket's bar reach out)
  const bool footed = foot.left < stem.left && foot.right > stem.right;
  const bool footless = !glyph.crisp && foot.left >= stem.left && foot.right <= stem.right + 1;
  if (!footed && !footless) return false;
  int tip = 0;
  for (int i = 1; i <= glyph.height / 3; ++i)
    if (rows[i].left < rows[tip].left) tip = i;
  if (tip == 0 && footed && !glyph.crisp) return block_flag(glyph, *upright);
  if (tip == 0 || rows[tip].left > stem.left - std::max(1, (stem.right - stem.left) / 2)) return false;
  int reach = stem.left;
  int steps = 0;
  for (int i = 0; i <= tip; ++i) {
    if (rows[i].right > stem.right + (glyph.crisp ? 0 : 1)) return false;
    const int left = std::min(rows[i].left, stem.left);
    if (left > reach) return false;
    steps += left < reach;
    reach = left;
  }
  if (steps < 2) return false;
  if (glyph.crisp) return true;
  // In smooth ink the flag's tip stands apart from the stem on some row, or
  // the flag is thicker than the stem is wide (a sans font's one), or as
  // thick and a kBoldFlagDepthOf-th of the glyph deep (a bold sans one); a
  // large "l"'s rounded serif and a serif font's wedge slant too, but are
  // solid and thinner.
  const int stem_width = stem.right - stem.left;
  int flag_rows = 0;
  for (int i = 0; i <= glyph.height / 3; ++i) {
    if (i > 0 && runs_in_row(glyph, i) >= 2 && rows[i].left < stem.left) return true;
    flag_rows += rows[i].left < stem.left - std::max(1, stem_width / 2);
  }
  if (flag_rows > stem_width) return true;
  // a flag as thick as the stem is wide whose top row reaches more than
  // half as far left as its tip, the tip further than the stem is wide, is
  // a flat serif (a bold monospaced "l"'s filling its cell), not a one's
  // flag: that slants from the stem, or stands out as a block about the
  // stem's width
  const int tip_reach = stem.left - rows[tip].left;
  if (2 * (stem.left - rows[0].left) > tip_reach && tip_reach > stem_width) return false;
  if (flag_rows == stem_width && kBoldFlagDepthOf * flag_rows >= glyph.height) return true;
  if (!footed) return false;
  // A bold sans one's flag may be a block thinner than its stem is wide:
  // a stem a kBoldStemOf-th of the glyph's height wide or more, the flag's
  // tip as far left as its foot, the foot reaching about as far each way
  // (within half the stem's width). A monospaced "l"'s serif stops short
  // of its foot, or its stem is thin.
  const int foot_left = stem.left - foot.left;
  const int foot_right = foot.right - stem.right;
  return flag_rows >= 2 && kBoldStemOf * stem_width >= glyph.height && rows[tip].left <= foot.left &&
         std::abs(foot_left - foot_right) <= std::max(1, stem_width / 2);
}

// A capital "I": its top and bottom rows reach out on both sides of its
// stem, about as far each way and as far as each other (within the stem's
// width), serifs no deeper than a fifth of its height with its stem
// between them (an "x" and a "Y" spread, a one's flag reaches further left
// below its top, a "T"'s bar is wider than its foot).
bool serifs_both_ways(const Glyph& glyph) {
  const std::optional<UprightRows> upright = upright_rows(glyph);
  if (!upright) return false;
  const std::vector<Row>& rows = upright->rows;
  const Row& stem = upright->stem;
  const int least = std::max(1, (stem.right - stem.left) / 2);
  const int slack = glyph.crisp ? 0 : 1;
  const auto both_ways = [&](const Row& row) {
    const int left = stem.left - row.left;
    const int right = row.right - stem.right;
    return left >= least && right >= least && std::abs(left - right) <= std::max(slack, std::max(left, right) / 3);
  };
  const int fifth = std::max(1, glyph.height / 5);
  for (int i = fifth; i < glyph.height - fifth; ++i)
    if (rows[i].left < stem.left - slack || rows[i].right > stem.right + slack) return false;
  const Row& top = rows.front();
  const Row& foot = rows.back();
  return both_ways(top) && both_ways(foot) &&
         std::abs((top.right - top.left) - (foot.right - foot.left)) <= std::max(slack, stem.right - stem.left);
}

// A square bracket: its top and bottom rows one flat bar each, alike,
// reaching from the stem one way at least the stem's width (a "]"
// left, a "[" right) and not the other, every row between them on the
// stem; 0 when none. A one's foot and an "l"'s reach both ways or right,
// a "J" curves into its foot.
char bracket(const Glyph& glyph) {
  const std::optional<UprightRows> upright = upright_rows(glyph);
  if (!upright || !glyph.crisp) return 0;
  const std::vector<Row>& rows = upright->rows;
  const Row& stem = upright->stem;
  const Row& top = rows.front();
  const Row& foot = rows.back();
  const int width = stem.right - stem.left;
  if (top.left != foot.left || top.right != foot.right) return 0;
  if (runs_in_row(glyph, 0) != 1 || runs_in_row(glyph, glyph.height - 1) != 1) return 0;
  // the bars' rows: the top and bottom rows' thickness, a pixel of the font
  int bar = 1;
  while (bar < glyph.height / 4 && rows[bar].left == top.left && rows[bar].right == top.right) ++bar;
  for (int i = bar; i < glyph.height - bar; ++i)
    if (rows[i].left != stem.left || rows[i].right != stem.right) return 0;
  for (int i = 0; i < bar; ++i)
    if (rows[glyph.height - 1 - i].left != top.left || rows[glyph.height - 1 - i].right != top.right) return 0;
  const bool left = top.left <= stem.left - width && top.right == stem.right;
  const bool right = top.right >= stem.right + width && top.left == stem.left;
  return left ? ']' : right ? '[' : 0;
}

}  // namespace

bool serif_topped_l(const Glyph& glyph) {
  if (!serif_topped_bar(glyph) || flagged_one(glyph)) return false;
  // its tail reaches right only: a one's foot reaches both ways
  const std::optional<UprightRows> upright = upright_rows(glyph);
  return upright && upright->rows.back().left >= upright->stem.left;
}

bool flat_topped_l(const Glyph& glyph) {
  if (!serif_topped_bar(glyph) || flagged_one(glyph)) return false;
  const std::optional<UprightRows> upright = upright_rows(glyph);
  if (!upright) return false;
  const std::vector<Row>& rows = upright->rows;
  // the top row reaches furthest, and the serif is shallow
  int depth = 0;
  while (depth < glyph.height && rows[depth].left < upright->stem.left) ++depth;
  for (int i = 1; i < depth; ++i)
    if (rows[i].left < rows[0].left) return false;
  return kFlatSerifDepthOf * depth < glyph.height;
}

char upright_glyph(const Glyph& glyph) {
  if (flagged_one(glyph)) return '1';
  if (glyph.crisp && serif_topped_bar(glyph)) return 'l';
  if (serifs_both_ways(glyph)) return 'I';
  return bracket(glyph);
}

bool slash(const Glyph& glyph) {
  if (glyph.height < kMinOneHeight) return false;
  int last_left = glyph.width;
  int last_right = glyph.width;
  int first_left = 0;
  int level = 0;  // rows at the same place so far
  int longest_level = 0;
  for (int y = 0; y < glyph.height; ++y) {
    const auto [left, right] = row_run(glyph, y);
    if (right == 0) return false;
    if (left > last_left || right > last_right) return false;
    level = left == last_left && right == last_right ? level + 1 : 1;
    longest_level = std::max(longest_level, level);
    if (y == 0) first_left = left;
    last_left = left;
    last_right = right;
  }
  return last_right <= first_left && 3 * longest_level <= glyph.height;
}

}  // namespace kiv::text_recognition
