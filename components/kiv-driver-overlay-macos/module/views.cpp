#include "views.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kiv::driver_overlay_macos::native {

namespace {

constexpr double kLabelPoints = 11;
constexpr double kStatusPoints = 12;

void set_color(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

// A rectangle with corners of radius `r` (at most half the shorter side).
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::clamp(r, 0.0, std::max(0.0, std::min(w, h) / 2));
  cairo_new_sub_path(cr);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Gaussian blur of an A8 surface in place, standard deviation `sigma`.
void blur_alpha(cairo_surface_t* mask, double sigma) {
  if (!(sigma > 0)) return;
  cairo_surface_flush(mask);
  int width = cairo_image_surface_get_width(mask), height = cairo_image_surface_get_height(mask);
  int stride = cairo_image_surface_get_stride(mask);
  unsigned char* data = cairo_image_surface_get_data(mask);
  int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel(std::size_t(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += kernel[std::size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
  for (double& k : kernel) k /= sum;
  std::vector<double> plane(std::size_t(width) * height), pass(plane.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) plane[std::size_t(y) * width + x] = data[std::size_t(y) * stride + x];
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        int sx = x + i;
        if (sx >= 0 && sx < width) v += plane[std::size_t(y) * width + sx] * kernel[std::size_t(i + radius)];
      }
      pass[std::size_t(y) * width + x] = v;
    }
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double v = 0;
      for (int i = -radius; i <= radius; ++i) {
        int sy = y + i;
        if (sy >= 0 && sy < height) v += pass[std::size_t(sy) * width + x] * kernel[std::size_t(i + radius)];
      }
      data[std::size_t(y) * stride + x] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0)));
    }
  }
  cairo_surface_mark_dirty(mask);
}

void draw_pixel_sprite(cairo_t* cr, const std::vector<PixelCell>& cells, double output_size) {
  double k = output_size / 24;
  for (const PixelCell& cell : cells) {
    set_color(cr, cell.color);
    cairo_rectangle(cr, cell.x * k, cell.y * k, cell.width * k, cell.height * k);
    cairo_fill(cr);
  }
}

}  // namespace

ViewSize CursorView::layout_size() const {
  double s = sprite_size, i = shadow_inset();
  if (label.empty()) return {s + 2 * i, s + 2 * i};
  ViewSize text = measure_text(label, kLabelPoints);
  double pw = std::ceil(text.width) + label_padding.left + label_padding.right;
  double ph = std::ceil(text.height) + label_padding.top + label_padding.bottom;
  return {s + label_gap + pw + 2 * i, std::max(s, ph) + 2 * i};
}

void CursorView::draw_ripple(cairo_t* cr, WallClock::time_point now) const {
  if (!flash_started_at || !(flash_duration > 0)) return;
  double elapsed = std::chrono::duration<double>(now - *flash_started_at).count();
  double p = std::clamp(elapsed / flash_duration, 0.0, 1.0);
  if (p >= 1) return;
  double e = 1 - std::pow(1 - p, 3);
  double r = 3 + 25 * e;
  double a = 0.7 * (1 - p);
  cairo_save(cr);
  cairo_set_line_width(cr, 2);
  cairo_set_source_rgba(cr, 0.498, 0.816, 0.188, a);
  cairo_new_path(cr);
  cairo_arc(cr, 4, 4, r, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void CursorView::draw(cairo_t* cr, WallClock::time_point now) const {
  double s = sprite_size, i = shadow_inset();
  cairo_save(cr);
  cairo_translate(cr, i, i);
  draw_ripple(cr, now);
  auto draw_sprite = [&](cairo_t* target) {
    if (custom_image) {
      custom_image->draw(target, s, s);
    } else {
      draw_pixel_sprite(target, sprite_cells(variant), s);
    }
  };
  // The shadow is cast once by the silhouette of the sprite, whose square
  // with the inset around it holds all of the blur.
  const int side = static_cast<int>(std::ceil(s + 2 * i));
  auto sprite = shadow ? new_surface(CAIRO_FORMAT_ARGB32, side, side) : std::nullopt;
  auto mask = sprite ? new_surface(CAIRO_FORMAT_A8, side, side) : std::nullopt;
  if (sprite && mask) {
    {
      ContextHandle sprite_cr(cairo_create(sprite->get()), cairo_destroy);
      cairo_translate(sprite_cr.get(), i, i);
      draw_sprite(sprite_cr.get());
    }
    {
      ContextHandle mask_cr(cairo_create(mask->get()), cairo_destroy);
      cairo_set_source_surface(mask_cr.get(), sprite->get(), 0, 0);
      cairo_paint(mask_cr.get());
    }
    blur_alpha(mask->get(), shadow->blur_radius / 2);
    cairo_save(cr);
    cairo_translate(cr, -i, -i);
    set_color(cr, shadow->color);
    cairo_mask_surface(cr, mask->get(), shadow->offset_x, shadow->offset_y);
    cairo_set_source_surface(cr, sprite->get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  } else {
    draw_sprite(cr);
  }
  if (!label.empty()) {
    ViewSize text = measure_text(label, kLabelPoints);
    double pw = std::ceil(text.width) + label_padding.left + label_padding.right;
    double ph = std::ceil(text.height) + label_padding.top + label_padding.bottom;
    double x = s + label_gap;
    // A pill taller than the sprite square starts at the square's top, so
    // that all of it stays inside the view.
    double y = std::max(0.0, (s - ph) / 2);
    double r = std::min(label_corner_radius, ph / 2);
    set_color(cr, label_background.value_or(pill_background(variant)));
    cairo_new_path(cr);
    rounded_rect(cr, x, y, pw, ph, r);
    cairo_fill(cr);
    draw_text(cr, label, kLabelPoints, label_foreground, x + label_padding.left, y + label_padding.top);
  }
  cairo_restore(cr);
}

void OutlineView::draw(cairo_t* cr, double width, double height) const {
  // A border wider than the frame's shorter side covers the frame already; a
  // wider pen only takes cairo's stroker out of its number range.
  const double pen = std::min(border_width, std::max(1.0, std::min(width, height)));
  double d = std::max(1.0, pen / 2);
  cairo_save(cr);
  cairo_new_path(cr);
  rounded_rect(cr, d, d, width - 2 * d, height - 2 * d, std::max(0.0, corner_radius));
  cairo_set_line_width(cr, pen);
  set_color(cr, border_color);
  cairo_stroke(cr);
  if (!label.empty()) {
    ViewSize text = measure_text(label, kLabelPoints);
    double tw = std::ceil(text.width) + 12, th = std::ceil(text.height) + 6;
    cairo_new_path(cr);
    rounded_rect(cr, 8, 8, tw, th, th / 2);
    set_color(cr, border_color);
    cairo_fill(cr);
    draw_text(cr, label, kLabelPoints, Rgba{1, 1, 1, 1}, 14, 11);
  }
  cairo_restore(cr);
}

ViewSize StatusView::layout_size() const { return layout_size(*lay_out({})); }

std::optional<TextBlock> StatusView::lay_out(const CancelCheck& cancelled) const {
  return lay_out_text(text, kStatusPoints, cancelled);
}

ViewSize StatusView::layout_size(const TextBlock& block) const {
  ViewSize text_size = block.size();
  return {std::ceil(text_size.width) + padding.left + padding.right,
          std::ceil(text_size.height) + padding.top + padding.bottom};
}

void StatusView::draw(cairo_t* cr, double width, double height) const {
  (void)draw(cr, width, height, *lay_out({}), {});
}

bool StatusView::draw(cairo_t* cr, double width, double height, const TextBlock& block,
                      const CancelCheck& cancelled) const {
  cairo_save(cr);
  cairo_new_path(cr);
  rounded_rect(cr, 0, 0, width, height, std::max(0.0, corner_radius));
  set_color(cr, background);
  cairo_fill(cr);
  bool drawn = draw_text_block(cr, text, block, kStatusPoints, foreground, padding.left, padding.top, cancelled);
  cairo_restore(cr);
  return drawn;
}

}  // namespace kiv::driver_overlay_macos::native
