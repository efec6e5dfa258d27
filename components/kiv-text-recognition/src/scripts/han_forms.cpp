#include "scripts/han_forms.hpp"

#include <cairo.h>
#include <dlfcn.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "kiv/base/start_thread.hpp"

namespace kiv::text_recognition {

namespace {

// Both glyphs are compared on a grid of this many cells a side.
constexpr int kGrid = 24;
// Characters are drawn this many pixels high.
constexpr int kDrawnSize = 48;

using Grid = std::vector<double>;  // kGrid x kGrid ink shares, 0-1

// The ink (darkness 0-1 a pixel) of `ink(x, y)` over the box from (left,
// top) to (right, bottom), as shares of each grid cell.
template <typename Ink>
Grid grid_of(int left, int top, int right, int bottom, const Ink& ink) {
  Grid grid(kGrid * kGrid, 0.0);
  const double cell_w = static_cast<double>(right - left) / kGrid;
  const double cell_h = static_cast<double>(bottom - top) / kGrid;
  std::vector<double> area(kGrid * kGrid, 0.0);
  for (int y = top; y < bottom; ++y) {
    const int gy = std::min(kGrid - 1, static_cast<int>((y - top) / cell_h));
    for (int x = left; x < right; ++x) {
      const int gx = std::min(kGrid - 1, static_cast<int>((x - left) / cell_w));
      grid[gy * kGrid + gx] += ink(x, y);
      area[gy * kGrid + gx] += 1;
    }
  }
  for (std::size_t i = 0; i < grid.size(); ++i)
    if (area[i] > 0) grid[i] /= area[i];
  return grid;
}

double correlation(const Grid& a, const Grid& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ma += a[i];
    mb += b[i];
  }
  ma /= n;
  mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1;
}

// pango and cairo, loaded when a Han form is first compared: the module
// links neither, so that reading text maps no GLib.
struct Drawing {
  decltype(&cairo_image_surface_create) image_surface_create = nullptr;
  decltype(&cairo_create) create = nullptr;
  decltype(&cairo_move_to) move_to = nullptr;
  decltype(&cairo_surface_flush) surface_flush = nullptr;
  decltype(&cairo_image_surface_get_data) image_surface_get_data = nullptr;
  decltype(&cairo_image_surface_get_stride) image_surface_get_stride = nullptr;
  decltype(&cairo_destroy) destroy = nullptr;
  decltype(&cairo_surface_destroy) surface_destroy = nullptr;
  decltype(&pango_cairo_create_layout) create_layout = nullptr;
  decltype(&pango_cairo_show_layout) show_layout = nullptr;
  decltype(&pango_font_description_from_string) font_from_string = nullptr;
  decltype(&pango_font_description_set_absolute_size) font_set_absolute_size = nullptr;
  decltype(&pango_font_description_free) font_free = nullptr;
  decltype(&pango_layout_set_font_description) layout_set_font = nullptr;
  decltype(&pango_layout_set_text) layout_set_text = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
};

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

// None when pangocairo cannot be loaded (tried again on the next
// comparison: memory may have run short); once loaded, kept for the
// process's life.
std::optional<Drawing> load_drawing() {
  void* library = ::dlopen("libpangocairo-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  Drawing d;
  const bool bound =
      bind(library, "cairo_image_surface_create", d.image_surface_create) && bind(library, "cairo_create", d.create) &&
      bind(library, "cairo_move_to", d.move_to) && bind(library, "cairo_surface_flush", d.surface_flush) &&
      bind(library, "cairo_image_surface_get_data", d.image_surface_get_data) &&
      bind(library, "cairo_image_surface_get_stride", d.image_surface_get_stride) &&
      bind(library, "cairo_destroy", d.destroy) && bind(library, "cairo_surface_destroy", d.surface_destroy) &&
      bind(library, "pango_cairo_create_layout", d.create_layout) &&
      bind(library, "pango_cairo_show_layout", d.show_layout) &&
      bind(library, "pango_font_description_from_string", d.font_from_string) &&
      bind(library, "pango_font_description_set_absolute_size", d.font_set_absolute_size) &&
      bind(library, "pango_font_description_free", d.font_free) &&
      bind(library, "pango_layout_set_font_description", d.layout_set_font) &&
      bind(library, "pango_layout_set_text", d.layout_set_text) && bind(library, "g_object_unref", d.object_unref);
  if (!bound) return std::nullopt;
  return d;
}

// `character` drawn by pango with the system's fonts, on the box of its
// ink; none when it draws nothing. Drawn once a process.
const Grid* drawn(const std::string& character) {
  static std::mutex mutex;
  static std::map<std::string, Grid> cache;
  static std::optional<Drawing> drawing;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(character); it != cache.end()) return it->second.empty() ? nullptr : &it->second;
  if (!drawing) drawing = load_drawing();
  if (!drawing) return nullptr;  // nothing cached: drawn once pango loads
  // Pango looks the font up on up to four threads of its own, and GLib
  // ends the process when one cannot be started; the room of a fifth is
  // left to fontconfig, which crashes when an allocation fails.
  if (!kiv::base::make_room_for_threads(5)) return nullptr;  // nothing cached: drawn once they can be
  const Drawing& d = *drawing;
  constexpr int kSide = 2 * kDrawnSize;
  cairo_surface_t* surface = d.image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t* cr = d.create(surface);
  PangoLayout* layout = d.create_layout(cr);
  PangoFontDescription* font = d.font_from_string("Sans");
  d.font_set_absolute_size(font, kDrawnSize * PANGO_SCALE);
  d.layout_set_font(layout, font);
  d.layout_set_text(layout, character.c_str(), -1);
  d.move_to(cr, kDrawnSize / 4.0, kDrawnSize / 4.0);
  d.show_layout(cr, layout);
  d.surface_flush(surface);
  const unsigned char* data = d.image_surface_get_data(surface);
  const int stride = d.image_surface_get_stride(surface);
  const auto ink = [&](int x, int y) { return data[y * stride + x] / 255.0; };
  int left = kSide, top = kSide, right = 0, bottom = 0;
  for (int y = 0; data && y < kSide; ++y) {  // no data: cairo had no memory for the picture
    for (int x = 0; x < kSide; ++x) {
      if (ink(x, y) < 0.5) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x + 1);
      bottom = std::max(bottom, y + 1);
    }
  }
  Grid grid;
  if (right > left && bottom > top) grid = grid_of(left, top, right, bottom, ink);
  d.font_free(font);
  d.object_unref(layout);
  d.destroy(cr);
  d.surface_destroy(surface);
  const Grid& kept = cache.emplace(character, std::move(grid)).first->second;
  return kept.empty() ? nullptr : &kept;
}

int centre(const PlacedText& e) { return (e.left + e.right) / 2; }

}  // namespace

double glyph_likeness(const GreyImage& picture, int left, int right, const std::string& character) {
  const Grid* model = drawn(character);
  left = std::clamp(left, 0, picture.width);
  right = std::clamp(right, left, picture.width);
  const auto ink = [&](int x, int y) {
    return (255 - picture.pixels[static_cast<std::size_t>(y) * picture.width + x]) / 255.0;
  };
  // the box of the ink between those columns
  int ink_left = right, ink_right = left, top = picture.height, bottom = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = left; x < right; ++x) {
      if (ink(x, y) < 0.5) continue;
      ink_left = std::min(ink_left, x);
      ink_right = std::max(ink_right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (!model || bottom <= top) return -1;
  return correlation(grid_of(ink_left, top, ink_right, bottom, ink), *model);
}

std::vector<PlacedText> han_form_reading(const GreyImage& picture, const std::vector<InkColumns>& ink,
                                         std::vector<std::vector<PlacedText>> readings) {
  if (readings.empty()) return {};
  for (std::vector<PlacedText>& reading : readings) reading = placed_on_ink(std::move(reading), ink);
  int height = 0;
  for (const InkColumns& c : ink) height = std::max(height, c.bottom - c.top);
  // The ink of the character read at `middle`: the runs of columns whose
  // middle lies within half a line height of it.
  const auto glyph_columns = [&](int middle, int& left, int& right) {
    left = picture.width;
    right = 0;
    for (const InkColumns& c : ink) {
      const int at = (c.left + c.right) / 2;
      if (std::abs(at - middle) > height / 2) continue;
      left = std::min(left, c.left);
      right = std::max(right, c.right);
    }
    return right > left;
  };
  std::vector<PlacedText> kept = std::move(readings.front());
  for (std::size_t r = 1; r < readings.size(); ++r) {
    const std::vector<PlacedText>& other = readings[r];
    // word by word: each run of Chinese characters of the kept reading
    for (std::size_t begin = 0; begin < kept.size();) {
      if (!is_han_text(kept[begin].text)) {
        ++begin;
        continue;
      }
      std::size_t end = begin;
      while (end < kept.size() && is_han_text(kept[end].text)) ++end;
      // the other reading's characters over the word, as many as it has:
      // each the counterpart of the one in its turn (one reading's boxes
      // may drift from the other's by a character)
      std::vector<PlacedText> in_turn;
      for (const PlacedText& e : other)
        if (is_han_text(e.text) && centre(e) >= kept[begin].left - height / 2 &&
            centre(e) < kept[end - 1].right + height / 2)
          in_turn.push_back(e);
      const bool by_turn = in_turn.size() == end - begin;
      double votes = 0;
      for (std::size_t i = begin; i < end; ++i) {
        const PlacedText& a = kept[i];
        const auto nearest = std::min_element(other.begin(), other.end(), [&](const auto& x, const auto& y) {
          return std::abs(centre(x) - centre(a)) < std::abs(centre(y) - centre(a));
        });
        const PlacedText* b = by_turn ? &in_turn[i - begin] : nearest != other.end() ? &*nearest : nullptr;
        const bool counterpart = b && is_han_text(b->text) && (by_turn || std::abs(centre(*b) - centre(a)) <= height / 2);
        int left = 0, right = 0;
        const int middle = by_turn ? centre(a) : b ? (centre(a) + centre(*b)) / 2 : 0;
        if (!counterpart || b->text == a.text || !glyph_columns(middle, left, right)) continue;
        votes += glyph_likeness(picture, left, right, b->text) - glyph_likeness(picture, left, right, a.text);
      }
      // the other reading's characters and letters in the word's place
      const int left = kept[begin].left;
      const int right = kept[end - 1].right;
      std::vector<PlacedText> theirs;
      if (by_turn) {
        // in the kept characters' places
        for (std::size_t i = begin; i < end; ++i)
          theirs.push_back(PlacedText{in_turn[i - begin].text, in_turn[i - begin].confidence, kept[i].left, kept[i].right});
      } else {
        for (const PlacedText& e : other)
          if (centre(e) >= left && centre(e) < right) theirs.push_back(e);
      }
      if (votes <= 0 || theirs.empty()) {
        begin = end;
        continue;
      }
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(begin), kept.begin() + static_cast<std::ptrdiff_t>(end));
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(begin), theirs.begin(), theirs.end());
      begin += theirs.size();
    }
  }
  return kept;
}

}  // namespace kiv::text_recognition
