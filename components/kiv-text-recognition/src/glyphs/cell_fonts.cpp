#include "glyphs/cell_fonts.hpp"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <tuple>

#include "glyphs/cell_font_cache.hpp"
#include "kiv/base/row_bands.hpp"

namespace kiv::text_recognition {

namespace {

// Fewer font files than this a band are read by one thread.
constexpr std::size_t kLeastFilesABand = 4;

// FreeType, loaded when the fonts are first read.
struct FreeType {
  decltype(&FT_Init_FreeType) init = nullptr;
  decltype(&FT_Done_FreeType) done = nullptr;
  decltype(&FT_New_Face) new_face = nullptr;
  decltype(&FT_Done_Face) done_face = nullptr;
  decltype(&FT_Select_Size) select_size = nullptr;
  decltype(&FT_Load_Char) load_char = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

std::optional<FreeType> load_freetype() {
  void* library = ::dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  FreeType f;
  if (!bind(library, "FT_Init_FreeType", f.init) || !bind(library, "FT_Done_FreeType", f.done) ||
      !bind(library, "FT_New_Face", f.new_face) || !bind(library, "FT_Done_Face", f.done_face) ||
      !bind(library, "FT_Select_Size", f.select_size) || !bind(library, "FT_Load_Char", f.load_char))
    return std::nullopt;
  return f;
}

// The files of fonts.dir whose font is an upright face of character cells
// with ASCII in it: one a face, its ISO 10646 file where there is one.
std::vector<std::string> cell_font_files(const std::string& folder) {
  std::ifstream list(folder + "/fonts.dir");
  std::string line;
  if (!std::getline(list, line)) return {};
  // foundry, family, weight, set width, pixel size, average width
  using Face = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;
  std::map<Face, std::pair<bool, std::string>> faces;  // whether ISO 10646, the file
  while (std::getline(list, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string file = line.substr(0, space);
    std::vector<std::string> fields;
    std::stringstream name(line.substr(space + 1));
    for (std::string field; std::getline(name, field, '-');) fields.push_back(field);
    // "", foundry, family, weight, slant, set width, style, pixels, points,
    // x and y resolution, spacing, average width, registry, encoding
    if (fields.size() != 15 || fields[4] != "r" || !fields[6].empty() || (fields[11] != "c" && fields[11] != "m"))
      continue;
    const std::string charset = fields[13] + "-" + fields[14];
    const bool unicode = charset == "iso10646-1";
    if (!unicode && charset != "iso8859-1") continue;
    auto& known = faces[Face{fields[1], fields[2], fields[3], fields[5], fields[7], fields[12]}];
    if (known.second.empty() || (unicode && !known.first)) known = {unicode, folder + "/" + file};
  }
  std::vector<std::string> files;
  for (const auto& [face, file] : faces) files.push_back(file.second);
  return files;
}

std::optional<CellFont> read_font(const FreeType& ft, FT_Library library, const std::string& file) {
  FT_Face face = nullptr;
  if (ft.new_face(library, file.c_str(), 0, &face) != 0) return std::nullopt;
  std::optional<CellFont> font;
  if (face->num_fixed_sizes > 0 && ft.select_size(face, 0) == 0) {
    CellFont f;
    f.ascent = static_cast<int>(face->size->metrics.ascender >> 6);
    f.descent = static_cast<int>(-(face->size->metrics.descender >> 6));
    bool cells = f.ascent > 0 && f.descent >= 0;
    for (char c = '!'; cells && c <= '~'; ++c) {
      if (ft.load_char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_GlyphSlot slot = face->glyph;
      const int advance = static_cast<int>(slot->advance.x >> 6);
      if (f.width == 0) f.width = advance;
      if (advance != f.width || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
        cells = false;
        break;
      }
      CellFont::Glyph glyph{c, std::vector<std::uint8_t>(static_cast<std::size_t>(f.width * f.height()), 0)};
      bool inked = false;
      bool inside = true;
      for (unsigned row = 0; row < slot->bitmap.rows; ++row) {
        const unsigned char* bits = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(row) * slot->bitmap.pitch;
        for (unsigned column = 0; column < slot->bitmap.width; ++column) {
          if (!(bits[column / 8] & (0x80 >> (column % 8)))) continue;
          const int x = slot->bitmap_left + static_cast<int>(column);
          const int y = f.ascent - slot->bitmap_top + static_cast<int>(row);
          if (x < 0 || y < 0 || x >= f.width || y >= f.height()) {
            inside = false;
            continue;
          }
          glyph.ink[static_cast<std::size_t>(y * f.width + x)] = 1;
          inked = true;
        }
      }
      // a glyph reaching out of its cell is never alone in one
      if (inked && inside) f.glyphs.push_back(std::move(glyph));
    }
    for (const CellFont::Glyph& glyph : f.glyphs) f.by_ink[glyph.ink] += glyph.character;
    if (cells && f.width > 0 && !f.glyphs.empty()) font = std::move(f);
  }
  ft.done_face(face);
  return font;
}

std::vector<CellFont> read_font_files(const std::vector<std::string>& files) {
  static std::mutex loading;
  static std::optional<FreeType> freetype;
  {
    std::lock_guard lock(loading);
    if (!freetype) freetype = load_freetype();
    if (!freetype) return {};
  }
  const FreeType& ft = *freetype;
  // The files in bands side by side (inflating a large font is most of the
  // time), each band on a FreeType library of its own; the fonts in the
  // files' order.
  std::vector<std::optional<CellFont>> read(files.size());
  kiv::base::in_row_bands(files.size(), kiv::base::row_band_count(files.size(), kLeastFilesABand),
                          [&](std::size_t first, std::size_t last) {
                            FT_Library library = nullptr;
                            if (ft.init(&library) != 0) return;
                            const struct Done {
                              const FreeType& ft;
                              FT_Library library;
                              ~Done() { ft.done(library); }
                            } done{ft, library};
                            for (std::size_t i = first; i < last; ++i) read[i] = read_font(ft, library, files[i]);
                          });
  std::vector<CellFont> fonts;
  for (std::optional<CellFont>& font : read)
    if (font) fonts.push_back(std::move(*font));
  return fonts;
}

}  // namespace

std::vector<CellFont> read_cell_fonts(const std::string& folder) { return read_font_files(cell_font_files(folder)); }

std::vector<CellFont> read_cell_fonts(const std::string& folder, const std::filesystem::path& cache) {
  const std::vector<std::string> files = cell_font_files(folder);
  std::vector<std::string> looked_at = files;
  looked_at.push_back(folder + "/fonts.dir");
  const std::optional<std::string> key = cell_font_key(looked_at);
  if (key) {
    if (auto kept = read_cell_font_cache(cache, *key)) return std::move(*kept);
  }
  std::vector<CellFont> fonts = read_font_files(files);
  // none read (no FreeType, say) is not kept: a process that can read them
  // then does
  if (key && !fonts.empty()) write_cell_font_cache(cache, *key, fonts);
  return fonts;
}

const std::vector<CellFont>& cell_fonts() {
  static std::mutex mutex;
  static std::optional<std::vector<CellFont>> fonts;
  std::lock_guard lock(mutex);
  if (!fonts) {
    const std::optional<std::filesystem::path> cache = cell_font_cache_file();
    fonts = cache ? read_cell_fonts(kCellFontFolder, *cache) : read_cell_fonts(kCellFontFolder);
  }
  return *fonts;
}

}  // namespace kiv::text_recognition
