#pragma once
// The X bitmap fonts of character cells installed here (a terminal's
// fixed, 6x13, 9x15, 12x24 and the others of the X server's misc folder):
// each printable ASCII glyph as the font draws it in its cell, so that a
// terminal's crisp glyph is told by its own ink, pixel for pixel.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kiv::text_recognition {

// One font: its cell, and each glyph's ink in the cell, a row of `width`
// pixels from the top row down (`ascent` rows above the baseline,
// `descent` below).
struct CellFont {
  int width = 0;
  int ascent = 0;
  int descent = 0;
  struct Glyph {
    char character = 0;
    std::vector<std::uint8_t> ink;  // 1 where inked, width x (ascent + descent)
  };
  std::vector<Glyph> glyphs;  // those with ink, in character order
  // the characters of each glyph's ink (several where the font draws them
  // alike)
  std::map<std::vector<std::uint8_t>, std::string> by_ink;
  int height() const { return ascent + descent; }
};

// The fonts of character cells (upright, ISO 10646 or ISO 8859-1) listed
// in `folder`'s fonts.dir, one a face, read with FreeType, loaded by name
// when first asked for (the text module links no font library); none when
// FreeType or the folder is missing. Read once a process, through the
// user's cache file when there is one (cell_font_cache_file).
inline constexpr const char* kCellFontFolder = "/usr/share/fonts/X11/misc";
const std::vector<CellFont>& cell_fonts();

// The same, read from `folder` now (for tests).
std::vector<CellFont> read_cell_fonts(const std::string& folder);
// The same, taken from the cache file `cache` when it was learnt from these
// very files (see cell_font_cache.hpp), else read and kept there.
std::vector<CellFont> read_cell_fonts(const std::string& folder, const std::filesystem::path& cache);

}  // namespace kiv::text_recognition
