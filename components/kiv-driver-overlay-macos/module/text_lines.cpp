// Text laid out one paragraph at a time. One pango layout of a text with
// many paragraphs costs the square of their number; a layout per paragraph
// costs its length. The paragraphs, their directions and their places are
// those one layout of the whole text gives them: a paragraph ends at \n,
// \r\n, \r or U+2029, one without a strong direction takes the direction
// of the one before it, and a right-to-left one is aligned to the right of
// the widest.

#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "views.hpp"

namespace kiv::driver_overlay_macos::native {

namespace {

// Checked between paragraphs, every so many of them.
constexpr std::size_t kCancelStride = 64;

struct LayoutRelease {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutHandle = std::unique_ptr<PangoLayout, LayoutRelease>;

LayoutHandle line_layout(cairo_t* cr, double points) {
  LayoutHandle layout(pango_cairo_create_layout(cr));
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Monospace");
  pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
  pango_font_description_set_absolute_size(font, points * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font);
  pango_font_description_free(font);
  pango_layout_set_auto_dir(layout.get(), FALSE);
  return layout;
}

// Sets `layout` to one paragraph of `text` in its direction.
void set_line(PangoLayout* layout, const std::string& text, const TextLine& line) {
  PangoContext* context = pango_layout_get_context(layout);
  auto direction = static_cast<PangoDirection>(line.direction);
  if (pango_context_get_base_dir(context) != direction) {
    pango_context_set_base_dir(context, direction);
    pango_layout_context_changed(layout);
  }
  pango_layout_set_text(layout, text.data() + line.start, static_cast<int>(line.length));
}

// The paragraph's own direction, as pango's layout finds it (it still
// calls this function, deprecated for callers).
PangoDirection strong_direction(const char* text, gint length) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return pango_find_base_dir(text, length);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

bool stop(const CancelCheck& cancelled, std::size_t count) {
  return count % kCancelStride == kCancelStride - 1 && cancelled && cancelled();
}

}  // namespace

ViewSize TextBlock::size() const { return {double(width) / PANGO_SCALE, double(height) / PANGO_SCALE}; }

std::optional<TextBlock> lay_out_text(const std::string& text, double points, const CancelCheck& cancelled) {
  SurfaceHandle surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1), cairo_surface_destroy);
  ContextHandle cr(cairo_create(surface.get()), cairo_destroy);
  LayoutHandle layout = line_layout(cr.get(), points);
  TextBlock block;
  PangoDirection previous = PANGO_DIRECTION_LTR;
  std::size_t start = 0;
  for (std::size_t count = 0;; ++count) {
    if (stop(cancelled, count)) return std::nullopt;
    gint delimiter = 0, next = 0;
    pango_find_paragraph_boundary(text.data() + start, static_cast<gint>(text.size() - start), &delimiter, &next);
    PangoDirection direction = strong_direction(text.data() + start, delimiter);
    if (direction == PANGO_DIRECTION_NEUTRAL) direction = previous;
    previous = direction;
    TextLine line{start, static_cast<std::size_t>(delimiter), 0, 0, direction};
    set_line(layout.get(), text, line);
    PangoRectangle logical{};
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    line.width = logical.width;
    line.height = logical.height;
    block.width = std::max(block.width, line.width);
    block.height += line.height;
    block.lines.push_back(line);
    if (delimiter == next) break;  // no delimiter: the last paragraph
    start += static_cast<std::size_t>(next);
  }
  return block;
}

bool draw_text_block(cairo_t* cr, const std::string& text, const TextBlock& block, double points, Rgba color,
                     double x, double y, const CancelCheck& cancelled) {
  double clip_left = 0, clip_top = 0, clip_right = 0, clip_bottom = 0;
  cairo_clip_extents(cr, &clip_left, &clip_top, &clip_right, &clip_bottom);
  LayoutHandle layout = line_layout(cr, points);
  cairo_save(cr);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  double top = y;
  bool finished = true;
  for (std::size_t k = 0; k < block.lines.size(); ++k) {
    if (stop(cancelled, k)) {
      finished = false;
      break;
    }
    const TextLine& line = block.lines[k];
    const double height = double(line.height) / PANGO_SCALE;
    // Only the lines that meet the drawn area are drawn (a glyph may reach
    // a little beyond its line's box).
    if (top + 2 * height >= clip_top && top - height <= clip_bottom) {
      double left = x;
      if (line.direction == PANGO_DIRECTION_RTL) left += double(block.width - line.width) / PANGO_SCALE;
      set_line(layout.get(), text, line);
      cairo_move_to(cr, left, top);
      pango_cairo_show_layout(cr, layout.get());
    }
    top += height;
  }
  cairo_restore(cr);
  return finished;
}

}  // namespace kiv::driver_overlay_macos::native
