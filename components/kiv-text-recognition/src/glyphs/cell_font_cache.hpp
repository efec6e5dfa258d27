#pragma once
// What was learnt from the cell fonts, kept in a file of the user's cache
// folder: a new process takes it from there instead of reading every font
// file again. The file names the font files it was learnt from, with their
// sizes and change times; a file that no longer matches them, is damaged,
// or is not this user's own is ignored and never changes what is read.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "glyphs/cell_fonts.hpp"

namespace kiv::text_recognition {

// $XDG_CACHE_HOME/kiv/cell-fonts, else ~/.cache/kiv/cell-fonts; none
// when neither is set.
std::optional<std::filesystem::path> cell_font_cache_file();

// Each of `files` (fonts.dir's among them, in any order) with its size and
// times of last change, the key a cache file is kept under; none when one
// of them cannot be looked at.
std::optional<std::string> cell_font_key(std::vector<std::string> files);

// The fonts kept in `cache` under `key`, or none when it holds no such
// fonts (missing, another key, damaged, owned by another user or writable
// by others).
std::optional<std::vector<CellFont>> read_cell_font_cache(const std::filesystem::path& cache, const std::string& key);

// Keeps `fonts` in `cache` under `key`, replacing it whole; a folder that
// cannot be written leaves it as it was.
void write_cell_font_cache(const std::filesystem::path& cache, const std::string& key,
                           const std::vector<CellFont>& fonts);

}  // namespace kiv::text_recognition
