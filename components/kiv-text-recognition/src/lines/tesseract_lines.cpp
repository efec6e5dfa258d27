#include "lines/tesseract_lines.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/pageiterator.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "glyphs/bitmap_glyphs.hpp"
#include "lines/box_drawing.hpp"
#include "ground/cell_grounds.hpp"
#include "ground/coloured_ink.hpp"
#include "ground/glyph_inks.hpp"
#include "lines/grey_icons.hpp"
#include "lines/icon_ink.hpp"
#include "lines/icon_words.hpp"
#include "lines/line_ends.hpp"
#include "lines/line_frames.hpp"
#include "lines/line_reach.hpp"
#include "lines/line_top.hpp"
#include "scripts/marked_words.hpp"
#include "ground/neighbour_grounds.hpp"
#include "lines/outlined_buttons.hpp"
#include "lines/row_signs.hpp"
#include "lines/shared_rows.hpp"
#include "scripts/plus_signs.hpp"
#include "readings/tesseract_noise.hpp"
#include "scripts/tesseract_scripts.hpp"
#include "lines/title_bars.hpp"
#include "lines/touching_rows.hpp"
#include "lines/window_edges.hpp"

namespace kiv::text_recognition {

namespace {

// Screens carry no resolution; tesseract assumes this one when told none.
constexpr int kAssumedDpi = 70;
// Room around a line's box: some of the read image for the edges of its
// glyphs, then paper, so that the engine sees its whole glyphs and some
// paper to set its threshold from.
constexpr int kLineMargin = 3;
constexpr int kLinePadding = 10;
constexpr std::uint8_t kWhite = 255;
// How many pixels past a cell's box its edge blends with the ground.
constexpr int kCellEdgeBlend = 1;
// A line whose weaker side of its ground holds at least a
// kBothSidesShare-th of the contrast of the stronger is read both ways.
constexpr long long kBothSidesShare = 2;

void set_image(tesseract::TessBaseAPI& api, const GreyImage& image) {
  api.SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
  api.SetSourceResolution(kAssumedDpi);
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
  std::size_t begin = 0;
  while (begin < s.size() && space(s[begin])) ++begin;
  std::size_t end = s.size();
  while (end > begin && space(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

// The line's words in pieces (see LinePiece), when there are several; each
// piece as high as the line.
// Words `skipped` takes (by their box in the picture) are left out.
std::vector<LinePiece> pieces_of(tesseract::TessBaseAPI& api, const LineBox& line, int left, int top,
                                 const std::function<bool(const LineBox&)>& skipped) {
  struct Piece {
    LinePiece piece;
    double confidence_sum = 0;
    int words = 0;
  };
  std::vector<Piece> pieces;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return {};
  const int gap_limit = kPieceGapHeights * std::max(1, line.bottom - line.top);
  const auto level = tesseract::RIL_WORD;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    const std::string text = trimmed(raw.get());
    LineBox w;
    if (text.empty() || !it->BoundingBox(level, &w.left, &w.top, &w.right, &w.bottom)) continue;
    if (skipped(w)) continue;
    w = LineBox{w.left + left, w.top + top, w.right + left, w.bottom + top};
    if (pieces.empty() || w.left - pieces.back().piece.box.right > gap_limit) {
      pieces.push_back(Piece{LinePiece{LineBox{w.left, line.top, w.right, line.bottom}, text, 0}, 0, 0});
    } else {
      LinePiece& p = pieces.back().piece;
      p.box.right = std::max(p.box.right, w.right);
      p.text += ' ' + text;
    }
    pieces.back().confidence_sum += it->Confidence(level);
    ++pieces.back().words;
  } while (it->Next(level));
  if (pieces.size() < 2) return {};
  std::vector<LinePiece> out;
  for (Piece& p : pieces) {
    p.piece.confidence = std::clamp(p.confidence_sum / p.words / 100.0, 0.0, 1.0);
    out.push_back(std::move(p.piece));
  }
  return out;
}

// A line's own picture: its box from the read image, with kLineMargin
// pixels around it for the edges of its glyphs, as dark ink on white paper
// whatever its colours (light text on a dark bar, a selected entry), and
// kLinePadding pixels of that paper around it, so that nothing beside the
// line (a window's border, a scroll bar, another line) is read with it.
struct LinePicture {
  GreyImage grey;
  int left = 0;  // where the picture's origin lies in the read image
  int top = 0;
  const GreyImage* image = nullptr;  // the read image
};

// What a line's box holds: its ground (its commonest level) and how much
// of it lies darker and lighter than the ground, weighted by how far.
struct LineLevels {
  int ground = 0;
  int darkest = 0;
  int lightest = 0;
  long long darker = 0;
  long long lighter = 0;
};

LineLevels levels_in(const GreyImage& image, const LineBox& box) {
  std::array<int, 256> counts{};
  for (int y = std::max(0, box.top); y < std::min(image.height, box.bottom); ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = std::max(0, box.left); x < std::min(image.width, box.right); ++x) ++counts[row[x]];
  }
  LineLevels levels;
  levels.ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  levels.darkest = levels.lightest = levels.ground;
  for (int level = 0; level < 256; ++level) {
    if (!counts[level]) continue;
    if (level < levels.ground) levels.darker += static_cast<long long>(counts[level]) * (levels.ground - level);
    if (level > levels.ground) levels.lighter += static_cast<long long>(counts[level]) * (level - levels.ground);
    levels.darkest = std::min(levels.darkest, level);
    levels.lightest = std::max(levels.lightest, level);
  }
  return levels;
}

// The levels are counted over at least kGroundHeights line heights across
// the line, so that paper is the commonest level even around a lone glyph
// whose box it nearly fills (a digit in a table's cell).
constexpr int kGroundHeights = 2;
LineLevels line_levels(const GreyImage& image, const LineBox& line) {
  const int beside = std::max(0, (kGroundHeights * (line.bottom - line.top) - (line.right - line.left)) / 2);
  const LineBox around{line.left - beside, line.top, line.right + beside, line.bottom};
  const LineLevels levels = levels_in(image, around);
  if (beside == 0) return levels;
  // Which side of the ground a lone glyph's ink lies on is told by its
  // window's pixels alone: the desktop beyond the window's edge (black
  // beside a diff's sign in a dark terminal's first column) outweighs it.
  const LineBox within = without_window_edges(image, line, around, levels.ground);
  if (within.left == around.left && within.right == around.right) return levels;
  const LineLevels inside = levels_in(image, within);
  LineLevels sided = levels;
  sided.darker = inside.darker;
  sided.lighter = inside.lighter;
  return sided;
}

// Paints as paper, in `picture`, the pixels of the ring just outside each
// of `cells` whose level lies between the line's `ground` and the cell's:
// the blend of the cell's edge with the ground, faint enough to be left
// out of the cell's box, would outline the cell's words for the engine.
void paint_cell_edges(LinePicture& picture, const GreyImage& image, const std::vector<CellGround>& cells, int ground) {
  for (const CellGround& cell : cells) {
    const int low = std::min(ground, cell.level);
    const int high = std::max(ground, cell.level);
    const LineBox& b = cell.box;
    const auto paint = [&](int x, int y) {
      const int px = x - picture.left;
      const int py = y - picture.top;
      if (x < 0 || y < 0 || x >= image.width || y >= image.height || px < 0 || py < 0 ||
          px >= picture.grey.width || py >= picture.grey.height)
        return;
      const int v = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      if (v > low && v < high) picture.grey.pixels[static_cast<std::size_t>(py) * picture.grey.width + px] = kWhite;
    };
    for (int y = b.top - kCellEdgeBlend; y < b.bottom + kCellEdgeBlend; ++y) {
      const bool beside = y >= b.top && y < b.bottom;  // only the ring's sides on the cell's rows
      for (int x = b.left - kCellEdgeBlend; x < b.right + kCellEdgeBlend; ++x) {
        if (beside && x == b.left) x = b.right;
        paint(x, y);
      }
    }
  }
}

// The line's picture with its ink on the dark (`light_ink` false) or the
// light side of its ground, glyphs in a lighter ink of their own as dark as
// the rest (see column_contrasts); it stops at a window's edge beside the
// line, and pixels `mask` leaves out are paper.
LinePicture line_picture(const GreyImage& image, const LineBox& line, const LineLevels& levels, bool light_ink,
                         const LineMask* mask) {
  const LineBox crop = without_window_edges(
      image, line,
      LineBox{std::max(0, line.left - kLineMargin), std::max(0, line.top - kLineMargin),
              std::min(image.width, line.right + kLineMargin), std::min(image.height, line.bottom + kLineMargin)},
      levels.ground);
  const int left = crop.left;
  const int top = crop.top;
  const int right = crop.right;
  const int bottom = crop.bottom;
  LinePicture picture;
  picture.image = &image;
  if (right <= left || bottom <= top) return picture;
  const int ground = levels.ground;
  const int contrast = light_ink ? levels.lightest - ground : ground - levels.darkest;
  std::array<std::uint8_t, 256> to_paper{};
  for (int level = 0; level < 256; ++level) {
    const int ink = light_ink ? level - ground : ground - level;  // how far towards the ink
    to_paper[level] = ink <= 0 || contrast <= 0 ? kWhite
                                                : static_cast<std::uint8_t>(255 - std::min(255, ink * 255 / contrast));
  }
  const int width = right - left + 2 * kLinePadding;
  const int height = bottom - top + 2 * kLinePadding;
  picture.grey = GreyImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, kWhite)};
  picture.left = left - kLinePadding;
  picture.top = top - kLinePadding;
  // A part on a ground of its own (a selected cell) is read against that
  // ground; it is told from the line's box without the feet of the glyphs
  // above that the layout took in.
  const std::vector<CellGround> cells = cell_grounds(image, below_row_above(image, line, ground), crop, ground);
  std::vector<std::array<std::uint8_t, 256>> cell_paper(cells.size());
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const CellGround& cell = cells[c];
    for (int v = 0; v < 256; ++v) {
      const int ink = cell.light_ink ? v - cell.level : cell.level - v;
      cell_paper[c][v] = ink <= 0 || cell.contrast <= 0
                             ? kWhite
                             : static_cast<std::uint8_t>(255 - std::min(255, ink * 255 / cell.contrast));
    }
  }
  const std::vector<int> inks = column_contrasts(image, line, left, right, ground, light_ink, contrast);
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    std::uint8_t* dst = picture.grey.pixels.data() + static_cast<std::size_t>(y - picture.top) * width;
    for (int x = left; x < right; ++x) {
      const int own = inks[static_cast<std::size_t>(x - left)];
      const int ink = light_ink ? src[x] - ground : ground - src[x];
      dst[x - picture.left] = own == contrast ? to_paper[src[x]]
                              : ink <= 0      ? kWhite
                                              : static_cast<std::uint8_t>(255 - std::min(255, ink * 255 / own));
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const LineBox& b = cells[c].box;
      const LineBox& in = cells[c].inner;
      if (y < b.top || y >= b.bottom) continue;
      const bool inside = y >= in.top && y < in.bottom;
      for (int x = b.left; x < b.right; ++x)
        dst[x - picture.left] = inside && x >= in.left && x < in.right ? cell_paper[c][src[x]] : kWhite;
    }
    if (!mask) continue;
    for (int x = left; x < right; ++x)
      if (!mask->keeps(x, y)) dst[x - picture.left] = kWhite;
  }
  // a word in a colour near the dark ground's grey is as dark as the rest
  if (light_ink && cells.empty() && !mask)
    darken_coloured_ink(picture.grey, picture.left, picture.top, image, crop, {ground, contrast});
  paint_cell_edges(picture, image, cells, ground);
  // The ground of the row above or below (the page around a row in
  // reverse video) is no ink of the line's.
  if (contrast >= kStrongContrast)
    paint_neighbour_grounds(picture.grey, picture.left, picture.top, image,
                            neighbour_grounds(image, line, crop, ground, light_ink), light_ink);
  paint_box_drawing(picture.grey, top - picture.top, bottom - picture.top);
  paint_frames_as_paper(picture.grey);
  return picture;
}

LineReading read_picture(tesseract::TessBaseAPI& api, const LinePicture& picture, const LineBox& line) {
  LineReading reading;
  if (picture.grey.pixels.empty()) return reading;
  set_image(api, picture.grey);
  if (api.Recognize(nullptr) != 0) return reading;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return reading;
  const auto level = tesseract::RIL_TEXTLINE;
  double confidence = 0;
  int parts = 0;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    std::string text = trimmed(raw.get());
    if (text.empty()) continue;
    if (!reading.text.empty()) reading.text += ' ';
    reading.text += text;
    confidence += it->Confidence(level);
    ++parts;
  } while (it->Next(level));
  if (parts) reading.confidence = std::clamp(confidence / parts / 100.0, 0.0, 1.0);
  reading.words = words_of(api);
  // words read from icons (a window's buttons beside its title) are no
  // text
  std::vector<bool> icons = words_from_icons(picture.grey, *picture.image, line, picture.left, reading.words);
  // and neither is ink of icons and boxes beside a label's words
  const std::vector<bool> icon_ink = words_on_icon_ink({picture.grey, picture.left, picture.top},
                                                       picture.image->colours, reading.words,
                                                       line.bottom - line.top);
  for (std::size_t i = 0; i < icons.size(); ++i) icons[i] = icons[i] || icon_ink[i];
  if (!icons.empty() && first_word_on_grey_icon(picture.grey, reading.words)) icons[0] = true;
  std::vector<ReadWord> text_words;
  std::vector<std::pair<int, int>> dropped;  // the spans of the words left out
  for (std::size_t i = 0; i < reading.words.size(); ++i) {
    const ReadWord& w = reading.words[i];
    if (icons[i]) {
      dropped.emplace_back(w.left, w.right);
    } else {
      text_words.push_back(w);
    }
  }
  if (!dropped.empty()) {
    reading.words = std::move(text_words);
    reading.text = joined_words(reading.words);
    double sum = 0;
    for (const ReadWord& w : reading.words) sum += w.confidence;
    reading.confidence = reading.words.empty() ? 0 : sum / static_cast<double>(reading.words.size());
  }
  reading.read_again = wants_second_reading(reading.words);
  reading.text = without_spaces_in_unspaced_scripts(reading.text);
  reading.pieces = pieces_of(api, line, picture.left, picture.top, [&](const LineBox& w) {
    return std::any_of(dropped.begin(), dropped.end(),
                       [&](const auto& span) { return w.left < span.second && span.first < w.right; });
  });
  for (LinePiece& piece : reading.pieces) piece.text = without_spaces_in_unspaced_scripts(piece.text);
  const LineBox line_here{line.left - picture.left, line.top - picture.top, line.right - picture.left,
                          line.bottom - picture.top};
  const std::vector<CellRow> cells = line_cells(*picture.image, line);
  mend_look_alikes(api, LinePixels{picture.grey, picture.left, picture.top, line_here, {}, 0, &cells}, reading);
  return reading;
}

// A line's reading, and the side of its ground its ink was read on.
struct SidedReading {
  LineReading reading;
  LineLevels levels;
  bool light_ink = false;
};

// A line is read with its ink on the side of its ground that holds more of
// its contrast; when the other side holds nearly as much (white text with
// a dark shadow on a title bar), on both, and the more confident reading
// is kept.
SidedReading read_either_way(tesseract::TessBaseAPI& api, const GreyImage& image, const LineBox& line,
                             const LineMask* mask) {
  SidedReading read{{}, line_levels(image, line), false};
  const LineLevels& levels = read.levels;
  read.light_ink = levels.lighter > levels.darker;
  read.reading = read_picture(api, line_picture(image, line, levels, read.light_ink, mask), line);
  const long long weaker = std::min(levels.darker, levels.lighter);
  if (kBothSidesShare * weaker >= std::max(levels.darker, levels.lighter)) {
    LineReading other = read_picture(api, line_picture(image, line, levels, !read.light_ink, mask), line);
    if (other.confidence > read.reading.confidence) {
      read.reading = std::move(other);
      read.light_ink = !read.light_ink;
    }
  }
  return read;
}

// The line's parts (see ink_groups), each read on its own; those that read.
struct PartReading {
  LineBox box;
  SidedReading read;
};
std::vector<PartReading> read_parts(tesseract::TessBaseAPI& api, const GreyImage& image,
                                    const std::vector<LineBox>& parts, const LineMask* mask) {
  std::vector<PartReading> out;
  for (const LineBox& part : parts) {
    SidedReading read = read_either_way(api, image, part, mask);
    if (!read.reading.text.empty()) out.push_back(PartReading{part, std::move(read)});
  }
  return out;
}

// The line read part by part, each part its own piece; the confidence of
// the whole weighs each part by its characters.
LineReading in_parts(const std::vector<PartReading>& parts) {
  LineReading whole;
  double weighted = 0;
  std::size_t characters = 0;
  for (const PartReading& part : parts) {
    const LineReading& read = part.read.reading;
    weighted += read.confidence * static_cast<double>(read.text.size());
    characters += read.text.size();
    whole.text += (whole.text.empty() ? "" : " ") + read.text;
    whole.read_again = std::max(whole.read_again, read.read_again);
    whole.words.insert(whole.words.end(), read.words.begin(), read.words.end());
    whole.pieces.push_back(LinePiece{part.box, read.text, read.confidence});
  }
  if (characters > 0) whole.confidence = weighted / static_cast<double>(characters);
  return whole;
}

// `pieces` (in the read image) taking in each of `items` (placed `left`
// pixels right of it) that lies in none: Chinese characters read where the
// first reading had no word, between two pieces or beside one. An item
// joins the nearest piece within kPieceGapHeights line heights of it, and
// pieces it brings that close join; one piece left is the whole line.
std::vector<LinePiece> pieces_taking(std::vector<LinePiece> pieces, int left, const std::vector<PlacedText>& items) {
  if (pieces.empty()) return pieces;
  const auto gap_limit = [](const LinePiece& p) { return kPieceGapHeights * std::max(1, p.box.bottom - p.box.top); };
  for (const PlacedText& item : items) {
    const int from = left + item.left;
    const int to = left + item.right;
    const int middle = (from + to) / 2;
    if (std::any_of(pieces.begin(), pieces.end(),
                    [&](const LinePiece& p) { return middle >= p.box.left && middle < p.box.right; }))
      continue;
    LinePiece* nearest = nullptr;
    int nearest_gap = 0;
    for (LinePiece& p : pieces) {
      const int gap = std::max(p.box.left - to, from - p.box.right);
      if (gap <= gap_limit(p) && (!nearest || gap < nearest_gap)) {
        nearest = &p;
        nearest_gap = gap;
      }
    }
    if (!nearest) continue;
    nearest->box.left = std::min(nearest->box.left, from);
    nearest->box.right = std::max(nearest->box.right, to);
  }
  std::sort(pieces.begin(), pieces.end(), [](const LinePiece& a, const LinePiece& b) { return a.box.left < b.box.left; });
  std::vector<LinePiece> joined;
  for (const LinePiece& p : pieces) {
    if (!joined.empty() && p.box.left - joined.back().box.right <= gap_limit(p)) {
      LinePiece& last = joined.back();
      last.box = LineBox{last.box.left, std::min(last.box.top, p.box.top), std::max(last.box.right, p.box.right),
                         std::max(last.box.bottom, p.box.bottom)};
      last.text += ' ' + p.text;
      last.confidence = std::min(last.confidence, p.confidence);
      continue;
    }
    joined.push_back(p);
  }
  if (joined.size() < 2) joined.clear();
  return joined;
}

// The line's text (and its pieces') made of `items`, placed in `picture`;
// their confidence too when `with_confidence`.
void take_items(LineReading& reading, const LinePicture& picture, const std::vector<PlacedText>& items,
                bool with_confidence) {
  const JoinedLine whole = joined_line(items);
  reading.text = whole.text;
  if (with_confidence) reading.confidence = whole.confidence;
  reading.pieces = pieces_taking(std::move(reading.pieces), picture.left, items);
  for (LinePiece& piece : reading.pieces) {
    std::vector<PlacedText> inside;
    for (const PlacedText& item : items) {
      const int middle = picture.left + (item.left + item.right) / 2;
      if (middle >= piece.box.left && middle < piece.box.right) inside.push_back(item);
    }
    const JoinedLine part = joined_line(inside);
    if (!part.text.empty()) piece = LinePiece{piece.box, part.text, with_confidence ? part.confidence : piece.confidence};
  }
}

// Where the line's ink holds Chinese characters its reading leaves out or
// reads as Latin letters, the Chinese engines read it too and their
// characters take those places; the line's pieces follow its words.
void read_han_characters(LineReading& reading, const LinePicture& picture, const std::vector<InkColumns>& ink,
                         ScriptEngines& engines) {
  const std::vector<PlacedText> words = placed(reading.words);
  if (!wants_han_reading(words, ink)) return;
  const std::vector<PlacedText> han = han_reading(picture.grey, engines.han());
  const auto merged = merged_han_words(words, han, ink);
  if (!merged) return;
  take_items(reading, picture, *merged, true);
}

// A line read with less confidence than kWholeLineSure whose ink lies in
// parts a line height apart or more (a window's title between its icon and
// its buttons) is read part by part too, and that reading kept when it is
// kPartsGain more confident: a terminal's columns, far apart in a line read
// well, stay one line. Each reading kept is read again in other scripts
// where it asks for it (see read_in_scripts).
constexpr double kWholeLineSure = 0.85;
constexpr double kPartsGain = 0.1;

// Parts that each read as one character or two: a row of isolated
// characters ("; i j : l 1 I | /" in a terminal), read whole.
bool lone_characters(const std::vector<PartReading>& parts) {
  return std::all_of(parts.begin(), parts.end(), [](const PartReading& part) {
    return characters_in(part.read.reading.text) <= 2;
  });
}

// A reading with an unsure or accented-looking word is read again on the
// engine led by the Latin script's pack; one still with marks over letters
// its letters do not account for ("Senor"), on the Latin script's pack
// alone (see second_reading_wins); one whose ink holds Chinese characters
// it reads as Latin or leaves out, on the Chinese packs' engines (see
// read_han_characters).
void read_in_scripts(SidedReading& read, const GreyImage& image, const LineBox& line, const LineMask* mask,
                     ScriptEngines& engines) {
  LineReading& reading = read.reading;
  // a line a bitmap font tells glyph for glyph reads so in any script
  if (reading.text.empty() || reading.told) return;
  const LinePicture picture = line_picture(image, line, read.levels, read.light_ink, mask);
  // the second reading when it is not kept
  // where `same_text_loses`, a reading of the same text keeps the first's
  // confidences and word list: the Latin script alone is less sure of
  // English words, and holds none of them listed
  const auto read_again = [&](tesseract::TessBaseAPI* engine, ReadAgain why,
                              bool same_text_loses) -> std::optional<LineReading> {
    if (!engine) return std::nullopt;
    LineReading other = read_picture(*engine, picture, line);
    const bool won = !(same_text_loses && other.text == reading.text) &&
                     second_reading_wins(why, {reading.confidence, reading.words}, {other.confidence, other.words});
    if (!won) return other;
    reading = std::move(other);
    return std::nullopt;
  };
  if (reading.read_again != ReadAgain::no && !lone_unsure_sign(reading.words))
    read_again(engines.latin_first(), reading.read_again, false);
  if (has_unread_marks(picture.grey, reading.words)) {
    // the marks the kept reading still leaves out, word by word
    if (std::optional<LineReading> other = read_again(engines.latin_alone(), ReadAgain::accented, true)) {
      if (auto words = words_with_their_marks(picture.grey, reading.words, other->words)) {
        reading.words = std::move(*words);
        take_items(reading, picture, placed(reading.words), false);
      }
    }
  }
  if (mend_inverted_exclamations(picture.grey, reading.words)) take_items(reading, picture, placed(reading.words), false);
  if (!engines.reads_han()) return;
  const std::vector<InkColumns> ink = ink_columns(picture.grey);
  if (doubtful_latin(reading.text, reading.confidence, ink, crisp_line(picture.grey, picture.left, picture.top))) {
    if (tesseract::TessBaseAPI* han = engines.first_han()) {
      LineReading other = read_picture(*han, picture, line);
      if (other.pieces.empty()) {
        other.words = plus_signs_for_ten(std::move(other.words));
        other.text = joined_words(other.words);
      }
      if (!has_han(other.text) && other.confidence > reading.confidence)
        reading = std::move(other);
    }
  }
  read_han_characters(reading, picture, ink, engines);
}

// A line English reads with a word less sure than this, or one that looks
// accented, is read again with the Latin script's pack beside English,
// whose reading of the words English reads unsure replaces English's; lower,
// lines of figures and labels read their digits as letters ("S1" as "Sl").
// English screens of clear text read nothing twice, and open no other pack.
constexpr double kLatinBesideUnsure = 0.8;

bool asks_latin_beside(const LineReading& reading) {
  if (reading.told || lone_unsure_sign(reading.words)) return false;
  return std::any_of(reading.words.begin(), reading.words.end(), [](const ReadWord& w) {
    return w.confidence < kLatinBesideUnsure || looks_accented(w.text);
  });
}

LineReading read_line(tesseract::TessBaseAPI& own, const GreyImage& image, const LineBox& line, const LineMask* mask,
                      ScriptEngines& engines) {
  SidedReading read = read_either_way(own, image, line, mask);
  tesseract::TessBaseAPI* reader = &own;
  if (asks_latin_beside(read.reading)) {
    if (tesseract::TessBaseAPI* beside = engines.beside_latin()) {
      reader = beside;
      read = read_either_way(*beside, image, line, mask);
    }
  }
  tesseract::TessBaseAPI& api = *reader;
  if (read.reading.confidence < kWholeLineSure) {
    const std::vector<LineBox> parts = ink_groups(image, line);
    std::vector<PartReading> read_apart;
    if (parts.size() > 1) read_apart = read_parts(api, image, parts, mask);
    if (!read_apart.empty() && !lone_characters(read_apart) &&
        in_parts(read_apart).confidence >= read.reading.confidence + kPartsGain) {
      for (PartReading& part : read_apart) read_in_scripts(part.read, image, part.box, mask, engines);
      return in_parts(read_apart);
    }
  }
  read_in_scripts(read, image, line, mask, engines);
  return std::move(read.reading);
}

}  // namespace

namespace {

// A picture smaller than this holds no line worth a second look.
constexpr int kMinPictureSide = 16;
// A line narrower than this or lower than kMinLineHeight is a sliver of
// something else (the edge of a window, a scroll bar), read as fragments of
// the line beside it.
constexpr int kMinLineWidth = 4;
// Pictures looked into per page, at most. A picture mostly paper (a window
// the layout set apart whole, a table) is looked into whatever its size;
// denser ones (photographs, a wallpaper) only while together they cover at
// most a share of the page: they hold no lines, and a second layout of them
// costs nearly as much as the first.
constexpr std::size_t kMaxPictures = 16;
constexpr long long kPictureShareDivisor = 4;

long long area(const LineBox& b) { return static_cast<long long>(b.right - b.left) * (b.bottom - b.top); }

// A picture from kMinBarHeight to kMaxBarHeight pixels high and at least
// as wide is as high as one line of text (a short title such as "QQ" on a
// shaded title bar is set apart as a picture of about its own size). A
// thinner strip holds no title (a row of buttons' lower edges), and reading
// it costs as much as several lines.
constexpr int kMinBarHeight = 12;
constexpr int kMaxBarHeight = 40;

bool line_high(const LineBox& b) {
  const int height = b.bottom - b.top;
  return height >= kMinBarHeight && height <= kMaxBarHeight && b.right - b.left >= height;
}


long long overlap_area(const LineBox& a, const LineBox& b) {
  const int width = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? static_cast<long long>(width) * height : 0;
}

// True when `line` lies mostly on one of `found`.
bool already_found(const LineBox& line, const std::vector<LineBox>& found) {
  for (const LineBox& other : found)
    if (2 * overlap_area(line, other) > std::min(area(line), area(other))) return true;
  return false;
}

// A page's blocks in reading order: its text lines, and the pictures it
// set apart.
struct Layout {
  struct Entry {
    LineBox box;
    bool picture = false;
  };
  std::vector<Entry> entries;
};

// The height of the rows the text of a line with `words` spans: that of the
// words at most half again as high as most of them (a check box or an icon
// the line takes in is not its text), else of `box`.
int text_height(const std::vector<LineBox>& words, const LineBox& box) {
  std::vector<int> heights;
  for (const LineBox& w : words) heights.push_back(w.bottom - w.top);
  if (heights.empty()) return box.bottom - box.top;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>((heights.size() - 1) / 2),
                   heights.end());
  const int most = heights[(heights.size() - 1) / 2];
  int top = box.bottom, bottom = box.top;
  for (const LineBox& w : words) {
    if (2 * (w.bottom - w.top) > 3 * most) continue;
    top = std::min(top, w.top);
    bottom = std::max(bottom, w.bottom);
  }
  return bottom > top ? bottom - top : box.bottom - box.top;
}

// Adds the text line at `line` to `layout` in pieces, each as high as the
// line: it is cut between two of its words where the layout picture `ink`
// holds more than kPieceGapHeights heights of its text (see text_height)
// of paper. Where words lie between them that tesseract left out of the
// line (it lists some as large as the page, and leaves out those beside a
// picture it found inside the line), their ink keeps the line whole.
void add_line_pieces(const tesseract::PageIterator& line, const LineBox& box, const GreyImage& ink, Layout& layout) {
  std::vector<LineBox> words;
  tesseract::PageIterator word(line);
  do {
    LineBox w;
    // a word not within its line is none of its words
    if (word.BoundingBox(tesseract::RIL_WORD, &w.left, &w.top, &w.right, &w.bottom) && w.top >= box.top &&
        w.bottom <= box.bottom) {
      words.push_back(w);
    }
  } while (word.Next(tesseract::RIL_WORD) && !word.IsAtBeginningOf(tesseract::RIL_TEXTLINE));
  std::sort(words.begin(), words.end(), [](const LineBox& a, const LineBox& b) { return a.left < b.left; });
  const int gap_limit = kPieceGapHeights * std::max(1, text_height(words, box));
  LineBox piece{box.left, box.top, box.left, box.bottom};
  for (const LineBox& w : words) {
    if (piece.right > piece.left && w.left - piece.right > gap_limit &&
        longest_paper_run(ink, box, piece.right, w.left) > gap_limit) {
      layout.entries.push_back({piece, false});
      piece.left = w.left;
    }
    piece.right = std::max(piece.right, w.right);
  }
  piece.right = box.right;
  layout.entries.push_back({piece, false});
}

// `rows` with those side by side on one row joined, where less paper lies
// between them than half the lower one is high, less than a word's space:
// one strip cut inside a word ("0:vim* 1:l" and "ogs-" of a status bar's
// "1:logs-", the second taller by its descenders).
std::vector<LineBox> joined_side_by_side(std::vector<LineBox> rows) {
  for (bool joined = true; joined;) {
    joined = false;
    for (std::size_t a = 0; a < rows.size() && !joined; ++a) {
      for (std::size_t b = 0; b < rows.size() && !joined; ++b) {
        const LineBox& left = rows[a];
        const LineBox& right = rows[b];
        const int low = std::min(left.bottom - left.top, right.bottom - right.top);
        const int shared = std::min(left.bottom, right.bottom) - std::max(left.top, right.top);
        const int gap = right.left - left.right;
        if (a == b || gap < 0 || 2 * gap >= low || 2 * shared < low) continue;
        rows[a] = LineBox{left.left, std::min(left.top, right.top), std::max(left.right, right.right),
                          std::max(left.bottom, right.bottom)};
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(b));
        joined = true;
      }
    }
  }
  return rows;
}

// True when the layout of the picture at `box` found no text line there
// and took the whole of it for a picture once more.
bool taken_whole_again(const Layout& inside, const LineBox& box) {
  constexpr int kSlack = 2;
  const auto same = [&](const LineBox& b) {
    return std::abs(b.left - box.left) <= kSlack && std::abs(b.top - box.top) <= kSlack &&
           std::abs(b.right - box.right) <= kSlack && std::abs(b.bottom - box.bottom) <= kSlack;
  };
  bool whole = false;
  for (const auto& entry : inside.entries) {
    if (!entry.picture) return false;
    whole = whole || same(entry.box);
  }
  return whole;
}

// A picture no taller than twice a line beside it on the line's row, at
// most a line height away, is part of that line set apart (light words on a
// dark bar, where the bar starts): the line takes it in. So is a picture
// within the line's span that lies on its row and covers half its height or
// more (a word's capitals the layout set apart).
void join_pictures_to_lines(Layout& layout) {
  auto& entries = layout.entries;
  for (std::size_t p = 0; p < entries.size(); ++p) {
    if (!entries[p].picture) continue;
    const LineBox& picture = entries[p].box;
    for (auto& line : entries) {
      if (line.picture) continue;
      LineBox& b = line.box;
      const int height = b.bottom - b.top;
      const int shared = std::min(b.bottom, picture.bottom) - std::max(b.top, picture.top);
      const int gap = std::max(picture.left - b.right, b.left - picture.right);
      const bool on_row = gap < 0 ? 2 * shared >= height && 4 * shared >= 3 * (picture.bottom - picture.top)
                                  : 4 * shared >= 3 * height;
      if (height <= 0 || picture.bottom - picture.top > 2 * height || !on_row || gap > height) continue;
      b = LineBox{std::min(b.left, picture.left), std::min(b.top, picture.top), std::max(b.right, picture.right),
                  std::max(b.bottom, picture.bottom)};
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(p--));
      break;
    }
  }
}

// A text line holding rows of ink one above the other with paper between
// them (a terminal's tightly set rows, taken together by the layout), or
// two rows whose ink touches (see touching_rows), is split into its rows;
// a row lying beside a line of the layout on the same height joins that
// line.
void split_stacked_rows(const GreyImage& picture, Layout& layout) {
  auto& entries = layout.entries;
  std::vector<LineBox> lines;
  for (const auto& entry : entries)
    if (!entry.picture) lines.push_back(entry.box);
  const int row_height = common_line_height(std::move(lines));
  for (std::size_t e = 0; e < entries.size(); ++e) {
    if (entries[e].picture || entries[e].box.bottom - entries[e].box.top < 2 * kMinLineHeight) continue;
    std::vector<LineBox> bands = ink_rows(picture, entries[e].box);
    if (bands.size() < 2) bands = rows_beside_a_bar(picture, entries[e].box);
    if (bands.size() < 2) bands = touching_rows(picture, entries[e].box, row_height);
    if (bands.size() < 2) continue;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(e));
    std::size_t at = e;
    for (const LineBox& band : bands) {
      const int height = band.bottom - band.top;
      const auto beside = std::find_if(entries.begin(), entries.end(), [&](const Layout::Entry& other) {
        const LineBox& b = other.box;
        const int shared = std::min(b.bottom, band.bottom) - std::max(b.top, band.top);
        const int gap = std::max(b.left - band.right, band.left - b.right);
        return !other.picture && 2 * shared >= height && 2 * shared >= b.bottom - b.top &&
               gap <= kPieceGapHeights * height;
      });
      if (beside != entries.end()) {
        LineBox& b = beside->box;
        b = LineBox{std::min(b.left, band.left), std::min(b.top, band.top), std::max(b.right, band.right),
                    std::max(b.bottom, band.bottom)};
        continue;
      }
      entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at++), Layout::Entry{band, false});
    }
    e = at - 1;
  }
}

// The layout of the image `api` holds, within its rectangle.
Layout analyse(tesseract::TessBaseAPI& api, const GreyImage& ink) {
  Layout layout;
  std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
  if (!it) return layout;
  const auto level = tesseract::RIL_TEXTLINE;
  do {
    const tesseract::PolyBlockType type = it->BlockType();
    const bool picture = tesseract::PTIsImageType(type);
    if (!picture && !tesseract::PTIsTextType(type)) continue;  // rules and noise
    LineBox box;
    if (!it->BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom)) continue;
    if (picture) {
      layout.entries.push_back({box, true});
    } else if (box.right - box.left >= kMinLineWidth && box.bottom - box.top >= kMinLineHeight) {
      add_line_pieces(*it, box, ink, layout);
    }
  } while (it->Next(level));
  join_pictures_to_lines(layout);
  // a line reaches over glyphs the layout left beside it; a stippled box
  // beside a label's first word is no part of it
  for (auto& entry : layout.entries)
    if (!entry.picture) entry.box = without_stippled_ends(ink, reach_of(ink, entry.box));
  split_stacked_rows(ink, layout);
  std::vector<LineBox> lines;
  for (const auto& entry : layout.entries)
    if (!entry.picture) lines.push_back(entry.box);
  lines = without_rows_of_lines_above(std::move(lines), kMinLineHeight);
  for (std::size_t e = 0, l = 0; e < layout.entries.size(); ++e)
    if (!layout.entries[e].picture) layout.entries[e].box = lines[l++];
  return layout;
}

}  // namespace

namespace {

// True when most of the pixels from `from` to `to` (exclusive) along a row
// (`row`) or a column of `image` are at most `ink`.
bool ink_line(const GreyImage& image, bool row, int at, int from, int to, int ink) {
  int dark = 0;
  for (int i = from; i < to; ++i) {
    const int x = row ? i : at;
    const int y = row ? at : i;
    dark += image.pixels[static_cast<std::size_t>(y) * image.width + x] <= ink;
  }
  return 4 * dark >= 3 * (to - from);
}

// How many lines to cut from one side: the lines up to a frame, a run of at
// most kFrameWidth ink lines that starts within `depth` lines of the side
// and is followed by one that is not ink; 0 when there is none. `ink(i)`
// tells whether the i-th line from the side is ink; `lines` is how many
// there are.
int frame_cut(const std::function<bool(int)>& ink, int depth, int lines) {
  int i = 0;
  while (i < depth && !ink(i)) ++i;
  if (i >= depth) return 0;
  const int start = i;
  while (i < lines && i - start <= kFrameWidth && ink(i)) ++i;
  if (i >= lines || i - start > kFrameWidth) return 0;
  return i;
}

}  // namespace

LineBox inside_frame(const GreyImage& image, const LineBox& box) {
  const LineBox b{std::clamp(box.left, 0, image.width), std::clamp(box.top, 0, image.height),
                  std::clamp(box.right, 0, image.width), std::clamp(box.bottom, 0, image.height)};
  const int width = b.right - b.left;
  const int height = b.bottom - b.top;
  if (width < 4 || height < 4) return box;
  const int ink = ink_threshold(image, b.left, b.top, b.right, b.bottom);
  const int across = std::min(kFrameDepth, width / 4);
  const int down = std::min(kFrameDepth, height / 4);
  const auto row = [&](int y) { return ink_line(image, true, y, b.left, b.right, ink); };
  const auto column = [&](int x) { return ink_line(image, false, x, b.top, b.bottom, ink); };
  const int top = frame_cut([&](int i) { return row(b.top + i); }, down, height / 2);
  const int bottom = frame_cut([&](int i) { return row(b.bottom - 1 - i); }, down, height / 2);
  const int left = frame_cut([&](int i) { return column(b.left + i); }, across, width / 2);
  const int right = frame_cut([&](int i) { return column(b.right - 1 - i); }, across, width / 2);
  return LineBox{b.left + left, b.top + top, b.right - right, b.bottom - bottom};
}

void find_lines(tesseract::TessBaseAPI& api, const GreyImage& layout, LineBatch& batch, LayoutScale scale,
                const GreyImage* with_rules) {
  const int width = batch.image().width;
  const int height = batch.image().height;
  std::vector<LineBox> added;  // the lines' boxes in `layout`
  const auto add = [&](const LineBox& box, LineOrder order) {
    added.push_back(box);
    batch.add(scaled_box(box, scale, width, height), order);
  };
  api.SetPageSegMode(tesseract::PSM_AUTO);
  set_image(api, layout);
  const Layout page = analyse(api, layout);
  // A line of the page taken from a button's outline with its word is
  // left for the button's word, read on its own after the page's lines;
  // the button's outline then counts as found. A line taking in buttons
  // with words beside them (a row of buttons, a label and its button) is
  // read without them.
  const std::vector<OutlinedButton> buttons = outlined_buttons(with_rules ? *with_rules : layout);
  std::vector<LineBox> found;
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    const LineBox& line = page.entries[i].box;
    if (page.entries[i].picture ||
        std::any_of(buttons.begin(), buttons.end(), [&](const auto& b) { return reads_outline(line, b); })) {
      continue;
    }
    LineOrder part = 0;
    for (const LineBox& beside : beside_buttons(layout, line, buttons)) {
      found.push_back(beside);
      add(beside, (LineOrder{i} << 32) | part++);
    }
  }
  LineOrder strip_order = LineOrder{page.entries.size()} << 32;
  for (const OutlinedButton& button : buttons) {
    if (std::any_of(found.begin(), found.end(), [&](const LineBox& line) { return reads_word(line, button); }))
      continue;
    found.push_back(button.outline);
    batch.add(button_line(button, scale, width, height), ++strip_order, button_mask(button, scale));
  }
  // Strips of light text with a dark shadow (a focused window's title) no
  // line of about their height covers are read as lines, after the page's
  // (a line twice as high took the strip in with the row below it).
  const std::vector<InkShape> shapes = ink_shapes(layout);
  for (const LineBox& strip : joined_side_by_side(solid_strips(shapes))) {
    std::vector<LineBox> alike;
    for (const LineBox& line : found)
      if (line.bottom - line.top < 2 * (strip.bottom - strip.top)) alike.push_back(line);
    if (already_found(strip, alike)) continue;
    found.push_back(strip);
    add(strip, ++strip_order);
  }

  // A window with a patterned part (a stippled bar, an icon) can be set
  // apart whole as a picture, with the text lines in it: the picture gets a
  // layout of its own, and its lines not read already join the page's in
  // the picture's place. The page's lines are being read meanwhile.
  std::size_t pictures = 0;
  long long budget = static_cast<long long>(layout.width) * layout.height / kPictureShareDivisor;
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    if (!page.entries[i].picture) continue;
    const LineBox& p = page.entries[i].box;
    LineOrder inner = 0;
    const auto add_lines = [&](const Layout& inside) {
      for (const auto& entry : inside.entries) {
        if (entry.picture || already_found(entry.box, found)) continue;
        found.push_back(entry.box);
        add(entry.box, (LineOrder{i} << 32) | ++inner);
      }
      // a picture set apart inside it again, mostly paper: its rows of ink
      // a line high that no line holds are lines (a terminal's rows of
      // equals signs), each reaching over the glyphs beside the picture's
      // sides that go on with it ("PAGER=" and "less", the picture's side
      // between them)
      for (const auto& entry : inside.entries) {
        if (!entry.picture || !mostly_paper(layout, entry.box)) continue;
        for (const LineBox& ink_row : ink_rows(layout, entry.box)) {
          const LineBox row = reach_of(layout, ink_row);
          const int row_height = row.bottom - row.top;
          if (row_height < kMinLineHeight || row_height > kMaxBarHeight || row.right - row.left < row_height ||
              already_found(row, found))
            continue;
          found.push_back(row);
          add(row, (LineOrder{i} << 32) | ++inner);
        }
      }
    };
    const auto look_into = [&](bool sparse) {
      api.SetRectangle(p.left, p.top, p.right - p.left, p.bottom - p.top);
      Layout inside = analyse(api, layout);
      if (taken_whole_again(inside, p)) {
        // Taken whole for a picture again (a light dialog on a black desktop,
        // with the dark margin of its box): looked for as scattered text.
        api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        api.SetRectangle(p.left, p.top, p.right - p.left, p.bottom - p.top);
        inside = analyse(api, layout);
        api.SetPageSegMode(tesseract::PSM_AUTO);
      }
      add_lines(inside);
      // Still mostly one picture, beside what lines it had: what holds it
      // together may be a window's outline; what lies inside the outline
      // gets one more look.
      const bool covered = std::any_of(inside.entries.begin(), inside.entries.end(), [&](const Layout::Entry& e) {
        return e.picture && 4 * area(e.box) >= 3 * area(p);
      });
      if (!covered) return;
      const LineBox framed = inside_frame(layout, p);
      if ((framed.left == p.left && framed.top == p.top && framed.right == p.right && framed.bottom == p.bottom) ||
          (!sparse && area(framed) > budget)) {
        return;
      }
      if (!sparse) budget -= area(framed);
      api.SetRectangle(framed.left, framed.top, framed.right - framed.left, framed.bottom - framed.top);
      add_lines(analyse(api, layout));
    };
    const std::size_t lines_before = found.size();
    if (p.right - p.left >= kMinPictureSide && p.bottom - p.top >= kMinPictureSide && pictures < kMaxPictures) {
      const bool sparse = mostly_paper(layout, p);
      if (sparse || area(p) <= budget) {
        ++pictures;
        if (!sparse) budget -= area(p);
        look_into(sparse);
      }
    }
    // A picture one line high with no line found in it (a window's title
    // on its shaded title bar) is read as one line.
    if (found.size() == lines_before && line_high(p) && !already_found(p, found)) {
      found.push_back(p);
      add(inked_part(layout, p), (LineOrder{i} << 32) | ++inner);
    }
  }
  // Rows of glyphs the layout left out (a form's label beside its entry,
  // light words on buttons) are read as lines, last.
  LineOrder row_order = LineOrder{page.entries.size() + 1} << 32;
  // Each reaches over the glyphs beside its ends it left out (a first
  // capital beside a frame), short of the lines found.
  for (const LineBox& row : leftover_rows(layout, shapes, found)) {
    const LineBox reached = reach_of(layout, row);
    const bool onto_a_line = std::any_of(found.begin(), found.end(), [&](const LineBox& line) {
      return overlap_area(reached, line) > overlap_area(row, line);
    });
    add(onto_a_line ? row : reached, ++row_order);
  }
  // A lone sign a few cells before a line (a diff's "-" or "+") is read on
  // its own, and joins the line once read (see join_row_signs), even where
  // a line the layout found takes it in with more.
  const std::vector<LineBox> lines = added;
  for (const LineBox& line : lines)
    if (const auto sign = leading_sign(layout, line)) add(*sign, ++row_order);
  api.Clear();
}

namespace {

// Roughly what reading a line costs: the engine scales each line to one
// height, so a line's work grows with its width over its height; light text
// on a dark ground is read twice (as it is and inverted).
double reading_cost(const GreyImage& image, const LineBox& box) {
  const double cost = static_cast<double>(box.right - box.left + 2 * kLinePadding) /
                      static_cast<double>(std::max(1, box.bottom - box.top + 2 * kLinePadding));
  const int left = std::clamp(box.left, 0, image.width);
  const int right = std::clamp(box.right, left, image.width);
  const int top = std::clamp(box.top, 0, image.height);
  const int bottom = std::clamp(box.bottom, top, image.height);
  const long long pixels = static_cast<long long>(right - left) * (bottom - top);
  if (pixels == 0) return cost;
  long long sum = 0;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = left; x < right; ++x) sum += row[x];
  }
  constexpr long long kMidGrey = 128;
  return sum < kMidGrey * pixels ? 2 * cost : cost;
}

}  // namespace

LineBatch::LineBatch(std::shared_ptr<const GreyImage> image, EngineSetup setup, std::vector<EngineSetup> han_setups)
    : image_(std::move(image)), setup_(std::move(setup)), han_setups_(std::move(han_setups)), key_(setup_.key()) {}

void LineBatch::add(const LineBox& box, LineOrder order, std::shared_ptr<const LineMask> mask) {
  const double cost = reading_cost(*image_, box);
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(Line{box, order, std::move(mask), cost, {}});
    const std::size_t added = lines_.size() - 1;
    // Kept cheapest first; the next line to read is at the end.
    const auto place = std::upper_bound(untaken_.begin(), untaken_.end(), added, [&](std::size_t a, std::size_t b) {
      return lines_[a].cost < lines_[b].cost;
    });
    untaken_.insert(place, added);
  }
  changed_.notify_one();
}

std::size_t LineBatch::size() {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void LineBatch::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

void LineBatch::abandon() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  untaken_.clear();
  changed_.notify_all();
  changed_.wait(lock, [&] { return in_flight_ == 0; });
}

bool LineBatch::finished() {
  std::lock_guard lock(mutex_);
  return closed_ && untaken_.empty();
}

std::optional<std::size_t> LineBatch::claim() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || !untaken_.empty(); });
  if (untaken_.empty()) return std::nullopt;
  const std::size_t line = untaken_.back();
  untaken_.pop_back();
  ++in_flight_;
  return line;
}

LineBox LineBatch::box(std::size_t line) {
  std::lock_guard lock(mutex_);
  return lines_.at(line).box;
}

std::shared_ptr<const LineMask> LineBatch::mask(std::size_t line) {
  std::lock_guard lock(mutex_);
  return lines_.at(line).mask;
}

void LineBatch::finish(std::size_t line, LineReading reading) {
  {
    std::lock_guard lock(mutex_);
    lines_.at(line).reading = std::move(reading);
    --in_flight_;
  }
  changed_.notify_all();
}

std::shared_ptr<ScriptEngineSet> LineBatch::script_engines(
    const std::function<std::shared_ptr<ScriptEngineSet>()>& make) {
  std::lock_guard lock(mutex_);
  if (!script_engines_) script_engines_ = make();
  return script_engines_;
}

void LineBatch::read_with(tesseract::TessBaseAPI& api, ScriptEngines& engines) {
  bool image_set = false;
  while (auto line = claim()) {
    if (!image_set) api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    image_set = true;
    LineReading reading;
    // A claimed line is always finished, or the batch's readers wait for it
    // forever: naming a failure may itself run out of memory.
    try {
      reading = read_line(api, *image_, box(*line), mask(*line).get(), engines);
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex_);
      ran_out_of_memory_ = true;
    } catch (const std::exception& caught) {
      try {
        Error failed{ErrorKind::failed, std::string("tesseract failed reading a line: ") + caught.what(), ""};
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(failed);
      } catch (...) {
        std::lock_guard lock(mutex_);
        ran_out_of_memory_ = true;
      }
    }
    engines.line_done();
    finish(*line, std::move(reading));
  }
  // the line pictures live only for this call
  if (image_set) api.Clear();
}

std::optional<Error> LineBatch::failure() {
  std::lock_guard lock(mutex_);
  if (ran_out_of_memory_) return out_of_memory();
  return failure_;
}

std::vector<LineBatch::Read> LineBatch::readings() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ && untaken_.empty() && in_flight_ == 0; });
  std::vector<const Line*> ordered;
  for (const Line& line : lines_) ordered.push_back(&line);
  std::stable_sort(ordered.begin(), ordered.end(), [](const Line* a, const Line* b) { return a->order < b->order; });
  std::vector<Read> reads;
  for (const Line* line : ordered) {
    // a line a bitmap font tells reaches over its glyphs' ink, and lies on their
    // rows where its box takes in more (two rows of a terminal)
    const auto rows = [&](LineBox box) {
      if (!line->reading.told) return box;
      const LineBox& told = line->reading.told_box;
      if (line->reading.pieces.empty()) {
        box.left = std::min(box.left, line->reading.told_ink_left);
        box.right = std::max(box.right, line->reading.told_ink_right);
      }
      if (2 * (box.bottom - box.top) > 3 * (told.bottom - told.top)) {
        box.top = told.top;
        box.bottom = told.bottom;
      }
      return box;
    };
    if (line->reading.pieces.empty()) {
      reads.push_back(Read{rows(line->box), line->reading});
      continue;
    }
    for (const LinePiece& piece : line->reading.pieces) {
      LineReading part{piece.text, piece.confidence};
      part.told = line->reading.told;
      part.told_box = line->reading.told_box;
      part.told_ink_left = line->reading.told_ink_left;
      part.told_ink_right = line->reading.told_ink_right;
      part.told_cell_width = line->reading.told_cell_width;
      part.told_cell_height = line->reading.told_cell_height;
      reads.push_back(Read{rows(piece.box), std::move(part)});
    }
  }
  return reads;
}

}  // namespace kiv::text_recognition
