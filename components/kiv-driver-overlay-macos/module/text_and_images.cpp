#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>

#include "views.hpp"

namespace kiv::driver_overlay_macos::native {

ViewSize measure_text(const std::string& text, double points) { return lay_out_text(text, points)->size(); }

void draw_text(cairo_t* cr, const std::string& text, double points, Rgba color, double x, double y) {
  if (auto block = lay_out_text(text, points)) draw_text_block(cr, text, *block, points, color, x, y);
}

std::shared_ptr<const SvgDocument> SvgDocument::decode(const std::string& text) {
  GError* error = nullptr;
  // From memory with no base location: librsvg then loads nothing the
  // document names outside itself.
  RsvgHandle* handle =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
  if (error) g_error_free(error);
  if (!handle) return nullptr;
  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || !(width > 0) || !(height > 0)) {
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
    if (!has_viewbox || !(viewbox.width > 0) || !(viewbox.height > 0)) {
      g_object_unref(handle);
      return nullptr;
    }
    width = viewbox.width;
    height = viewbox.height;
  }
  if (!std::isfinite(width) || !std::isfinite(height)) {
    g_object_unref(handle);
    return nullptr;
  }
  return std::shared_ptr<const SvgDocument>(new SvgDocument(handle, width, height));
}

SvgDocument::~SvgDocument() { g_object_unref(static_cast<RsvgHandle*>(handle_)); }

void SvgDocument::draw(cairo_t* cr, double width, double height) const {
  cairo_save(cr);
  cairo_scale(cr, width / width_, height / height_);
  RsvgRectangle viewport{0, 0, width_, height_};
  GError* error = nullptr;
  rsvg_handle_render_document(static_cast<RsvgHandle*>(handle_), cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_restore(cr);
}

std::optional<SurfaceHandle> new_surface(cairo_format_t format, int width, int height) {
  SurfaceHandle surface(cairo_image_surface_create(format, width, height), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return surface;
}

std::shared_ptr<kiv::platform::OverlayImage> image_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  auto image = std::make_shared<kiv::platform::OverlayImage>();
  image->width = cairo_image_surface_get_width(surface);
  image->height = cairo_image_surface_get_height(surface);
  int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image->pixels.resize(std::size_t(image->width) * std::size_t(image->height));
  for (int row = 0; row < image->height; ++row) {
    std::memcpy(image->pixels.data() + std::size_t(row) * image->width, data + std::size_t(row) * stride,
                std::size_t(image->width) * 4);
  }
  return image;
}

}  // namespace kiv::driver_overlay_macos::native
