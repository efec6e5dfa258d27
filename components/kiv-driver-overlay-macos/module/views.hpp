#pragma once
// What the overlay windows show, drawn with cairo, pango and librsvg: the
// cursor view (sprite or SVG image, label pill, shadow, flash ripple), the
// outline view (frame and label tag) and the status view (text in a box).
// One logical point is one pixel; y grows downwards.

#include <cairo.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/platform/overlay_windows.hpp"
#include "overlay_native_api.hpp"

namespace kiv::driver_overlay_macos::native {

using WallClock = std::chrono::steady_clock;

// Every channel clamped to 0 ... 1 (NaN becomes 0).
Rgba clamped(Rgba color);

struct ViewSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const ViewSize&, const ViewSize&) = default;
};

enum class CursorVariant { Kiv, KivClick, You };

struct PixelCell {
  int x = 0;
  int y = 0;
  int width = 2;
  int height = 2;
  Rgba color;
};

namespace palette {
inline constexpr Rgba kivOutline{0.082, 0.09, 0.102, 1};
inline constexpr Rgba kivBody{0, 0.769, 0.823, 1};
inline constexpr Rgba kivHighlight{0, 0.878, 0.878, 1};
inline constexpr Rgba kivClickHighlight{0.812, 0.957, 0.969, 1};
inline constexpr Rgba kivAccent{0.498, 0.816, 0.188, 1};
inline constexpr Rgba kivSpark{0.627, 0.878, 0.125, 1};
inline constexpr Rgba youOutline{0.055, 0.063, 0.075, 1};
inline constexpr Rgba youBody{0.353, 0.384, 0.439, 1};
inline constexpr Rgba youHighlight{0.604, 0.639, 0.698, 1};
}  // namespace palette

// The cells of a variant's pixel sprite on its 24-unit grid, in drawing order.
std::vector<PixelCell> sprite_cells(CursorVariant variant);
Rgba pill_background(CursorVariant variant);

struct CursorShadow {
  Rgba color;
  double blur_radius = 0;
  double offset_x = 0;
  double offset_y = 0;  // positive: downwards
  // The margin the view keeps for the shadow: 0 when transparent, else
  // 3 × blur + the larger offset, rounded up.
  double inset() const;
  friend bool operator==(const CursorShadow&, const CursorShadow&) = default;
};

// A decoded SVG document. Nothing outside the document is ever loaded.
class SvgDocument {
 public:
  // None when the text does not parse or the document has no size (neither
  // width and height nor a viewBox).
  static std::shared_ptr<const SvgDocument> decode(const std::string& text);
  ~SvgDocument();
  SvgDocument(const SvgDocument&) = delete;
  SvgDocument& operator=(const SvgDocument&) = delete;
  // Stretched to (0, 0, width, height).
  void draw(cairo_t* cr, double width, double height) const;

 private:
  SvgDocument(void* handle, double width, double height) : handle_(handle), width_(width), height_(height) {}
  void* handle_;
  double width_;
  double height_;
};

// One paragraph of a laid-out text: its bytes, logical size in pango units
// and direction (a PangoDirection).
struct TextLine {
  std::size_t start = 0;
  std::size_t length = 0;
  int width = 0;
  int height = 0;
  int direction = 0;
};

// A text laid out paragraph by paragraph, as one layout of it would place
// them; its cost grows with the text's length alone.
struct TextBlock {
  std::vector<TextLine> lines;
  int width = 0;   // the widest line
  int height = 0;  // all lines
  ViewSize size() const;
};

// `text` in the 11-point (`points` = 11) or 12-point semibold monospaced
// face; none once `cancelled` answers true (asked between paragraphs).
std::optional<TextBlock> lay_out_text(const std::string& text, double points, const CancelCheck& cancelled = {});
// Draws the lines of `block` (laid out from `text`) that meet the clip, with
// the block's top-left corner at (x, y); false when cancelled on the way.
bool draw_text_block(cairo_t* cr, const std::string& text, const TextBlock& block, double points, Rgba color,
                     double x, double y, const CancelCheck& cancelled = {});

// The size of `text` in that face, by its logical extents, not rounded.
ViewSize measure_text(const std::string& text, double points);

// Draws `text` in that face with its layout's top-left corner at (x, y).
void draw_text(cairo_t* cr, const std::string& text, double points, Rgba color, double x, double y);

struct CursorView {
  std::string label = "kiv \u00b7 replay";
  CursorVariant variant = CursorVariant::Kiv;
  std::shared_ptr<const SvgDocument> custom_image;
  Rgba label_foreground{1, 1, 1, 1};
  std::optional<Rgba> label_background;
  EdgeInsets label_padding{3, 8, 3, 8};
  double label_corner_radius = 999;
  double sprite_size = 24;
  double label_gap = 6;
  std::optional<CursorShadow> shadow;
  std::optional<WallClock::time_point> flash_started_at;
  double flash_duration = 0;  // seconds
  friend bool operator==(const CursorView&, const CursorView&) = default;

  double shadow_inset() const { return shadow ? shadow->inset() : 0; }
  ViewSize layout_size() const;
  // Draws the whole view with its top-left corner at the origin.
  void draw(cairo_t* cr, WallClock::time_point now) const;
  // The ripple alone, in sprite space.
  void draw_ripple(cairo_t* cr, WallClock::time_point now) const;
};

struct OutlineView {
  std::string label;
  Rgba border_color{0, 0.608, 0.651, 1};
  double border_width = 3;
  double corner_radius = 8;
  friend bool operator==(const OutlineView&, const OutlineView&) = default;
  void draw(cairo_t* cr, double width, double height) const;
};

struct StatusView {
  std::string text;
  Rgba background{0, 0.608, 0.651, 1};
  Rgba foreground{1, 1, 1, 1};
  EdgeInsets padding{7, 12, 7, 12};
  double corner_radius = 9;
  friend bool operator==(const StatusView&, const StatusView&) = default;
  ViewSize layout_size() const;
  // The text laid out; none once cancelled.
  std::optional<TextBlock> lay_out(const CancelCheck& cancelled) const;
  // The box's size for `text` laid out as `block`.
  ViewSize layout_size(const TextBlock& block) const;
  void draw(cairo_t* cr, double width, double height) const;
  // The same with the text already laid out; false when cancelled.
  bool draw(cairo_t* cr, double width, double height, const TextBlock& block, const CancelCheck& cancelled) const;
};


using SurfaceHandle = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextHandle = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// A new transparent image surface; none when it cannot be made (no memory).
std::optional<SurfaceHandle> new_surface(cairo_format_t format, int width, int height);

// Draws into a new transparent image of `width` × `height` pixels; null when
// its memory cannot be had.
template <typename Draw>
std::shared_ptr<kiv::platform::OverlayImage> draw_image(int width, int height, Draw draw);
std::shared_ptr<kiv::platform::OverlayImage> image_of(cairo_surface_t* surface);

template <typename Draw>
std::shared_ptr<kiv::platform::OverlayImage> draw_image(int width, int height, Draw draw) {
  auto surface = new_surface(CAIRO_FORMAT_ARGB32, width > 0 ? width : 1, height > 0 ? height : 1);
  if (!surface) return nullptr;
  {
    ContextHandle cr(cairo_create(surface->get()), cairo_destroy);
    draw(cr.get());
  }
  return image_of(surface->get());
}

}  // namespace kiv::driver_overlay_macos::native
