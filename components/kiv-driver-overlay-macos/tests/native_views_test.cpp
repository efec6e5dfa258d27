// The module's views and geometry, drawn off screen.

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "display_geometry.hpp"
#include "kiv/driver_overlay_macos/render.hpp"
#include "views.hpp"

namespace kiv::driver_overlay_macos::native {
namespace {

using kiv::platform::OverlayImage;

struct Channels {
  int red, green, blue, alpha;
};

// Un-premultiplied channels of one pixel.
Channels at(const OverlayImage& image, int x, int y) {
  std::uint32_t p = image.pixels[std::size_t(y) * image.width + x];
  int a = int(p >> 24);
  auto un = [&](int shift) { return a == 0 ? 0 : int(std::lround(((p >> shift) & 0xff) * 255.0 / a)); };
  return {un(16), un(8), un(0), a};
}

void expect_colour(const OverlayImage& image, int x, int y, Rgba expected) {
  Channels c = at(image, x, y);
  EXPECT_NEAR(c.red, expected.red * 255, 1.5) << x << "," << y;
  EXPECT_NEAR(c.green, expected.green * 255, 1.5) << x << "," << y;
  EXPECT_NEAR(c.blue, expected.blue * 255, 1.5) << x << "," << y;
  EXPECT_NEAR(c.alpha, expected.alpha * 255, 1.5) << x << "," << y;
}

std::shared_ptr<OverlayImage> cursor_image(const CursorView& view) {
  ViewSize size = view.layout_size();
  return draw_image(int(std::ceil(size.width)), int(std::ceil(size.height)),
                    [&](cairo_t* cr) { view.draw(cr, WallClock::now()); });
}

TEST(DisplayGeometry, TranslatesPointsMonitorByMonitor) {
  using M = kiv::platform::OverlayMonitor;
  using P = kiv::platform::Point;
  struct Case {
    std::vector<M> monitors;
    P screen;
    P root;
  };
  std::vector<M> one{{{0, 0, 1440, 900}, {0, 0, 1440, 900}}};
  std::vector<M> left_of_primary{{{0, 0, 1440, 900}, {1920, 0, 1440, 900}}, {{-1920, 0, 1920, 1080}, {0, 0, 1920, 1080}}};
  std::vector<M> offsets{{{0, 0, 1440, 900}, {20, 0, 1440, 900}}, {{1440, 0, 1920, 1080}, {1500, 100, 1920, 1080}}};
  std::vector<Case> cases = {
      {one, {100, 50}, {100, 50}},
      {left_of_primary, {100, 50}, {2020, 50}},
      {left_of_primary, {-100, 10}, {1820, 10}},
      {offsets, {100, 50}, {120, 50}},
      {offsets, {1500, 10}, {1560, 110}},
      {offsets, {1440, 10}, {1500, 110}},  // the right edge belongs to the next monitor
      {{}, {7, 8}, {7, 8}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root_point(c.monitors, c.screen), c.root) << c.screen.x << "," << c.screen.y;
    EXPECT_EQ(screen_point(c.monitors, c.root), c.screen) << c.root.x << "," << c.root.y;
  }
  // Outside every monitor: the nearest one's offsets, the earlier on a tie.
  EXPECT_EQ(root_point(offsets, {-10, 10}), (P{10, 10}));
  EXPECT_EQ(root_point(offsets, {1440, -10}), (P{1460, -10}));
}

TEST(CursorView, SizesItselfForItsShadowAndLabel) {
  CursorView view;
  view.label.clear();
  EXPECT_EQ(view.layout_size(), (ViewSize{24, 24}));
  struct Case {
    CursorShadow shadow;
    double inset;
  };
  for (const Case& c : {Case{{{0, 0, 0, 0.5}, 4, 0, -2}, 14}, Case{{{0, 0, 0, 0}, 4, 0, -2}, 0},
                        Case{{{206.0 / 255, 1, 253.0 / 255, 0.55}, 8, 0, 2}, 26}}) {
    view.shadow = c.shadow;
    EXPECT_EQ(view.shadow_inset(), c.inset);
    EXPECT_EQ(view.layout_size(), (ViewSize{24 + 2 * c.inset, 24 + 2 * c.inset}));
  }
  view.shadow.reset();
  view.label = "kiv";
  ViewSize text = measure_text("kiv", 11);
  EXPECT_GT(text.width, 0);
  EXPECT_EQ(view.layout_size(), (ViewSize{24 + 6 + std::ceil(text.width) + 16, std::max(24.0, std::ceil(text.height) + 6)}));
}

TEST(CursorView, DrawsItsPixelSprites) {
  EXPECT_EQ(sprite_cells(CursorVariant::Kiv).size(), 31u);
  EXPECT_EQ(sprite_cells(CursorVariant::KivClick).size(), 40u);
  EXPECT_EQ(sprite_cells(CursorVariant::You).size(), 29u);
  CursorView view;
  view.label.clear();
  auto image = cursor_image(view);
  expect_colour(*image, 1, 1, palette::kivOutline);
  expect_colour(*image, 3, 9, palette::kivBody);
  view.sprite_size = 48;  // every cell doubles
  auto big = cursor_image(view);
  expect_colour(*big, 3, 3, palette::kivOutline);
  expect_colour(*big, 7, 19, palette::kivBody);
  view.variant = CursorVariant::KivClick;
  view.shadow = CursorShadow{{0, 0, 0, 0}, 0, 0, 0};
  auto click = cursor_image(view);  // sparks at negative units are cut off
  expect_colour(*click, 13, 1, palette::kivSpark);
}

TEST(CursorView, RippleShrinksAndFades) {
  CursorView view;
  view.label.clear();
  auto now = WallClock::now();
  auto alpha_at = [&](WallClock::time_point started, double x, double y) {
    view.flash_started_at = started;
    view.flash_duration = 1;
    auto image = draw_image(64, 64, [&](cairo_t* cr) {
      cairo_translate(cr, 20, 20);
      view.draw_ripple(cr, now);
    });
    return at(*image, int(x) + 20, int(y) + 20).alpha;
  };
  // p = 0: radius 3 around (4, 4), opacity 0.7; a start in the future counts as p = 0.
  EXPECT_NEAR(alpha_at(now, 7, 4), 0.7 * 255, 40);
  EXPECT_NEAR(alpha_at(now + std::chrono::seconds(5), 7, 4), 0.7 * 255, 40);
  EXPECT_EQ(alpha_at(now - std::chrono::seconds(2), 7, 4), 0);  // p ≥ 1 draws nothing
}

TEST(OutlineView, FramesItsBoundsAndTagsItsLabel) {
  OutlineView view;
  auto image = draw_image(400, 240, [&](cairo_t* cr) { view.draw(cr, 400, 240); });
  expect_colour(*image, 1, 120, {0, 0.608, 0.651, 1});
  expect_colour(*image, 398, 120, {0, 0.608, 0.651, 1});
  EXPECT_EQ(at(*image, 0, 0).alpha, 0);  // rounded corner
  EXPECT_EQ(at(*image, 4, 120).alpha, 0);  // inside the 3-pixel line
  view.label = "Selection";
  ViewSize text = measure_text("Selection", 11);
  auto tagged = draw_image(400, 240, [&](cairo_t* cr) { view.draw(cr, 400, 240); });
  int right = 8 + int(std::ceil(text.width)) + 12;
  expect_colour(*tagged, 10, 8 + int(std::ceil(text.height) + 6) / 2, {0, 0.608, 0.651, 1});
  EXPECT_EQ(at(*tagged, right + 2, 12).alpha, 0);
}

TEST(StatusView, IsItsRoundedUpTextPlusPadding) {
  StatusView view;
  EXPECT_EQ(view.layout_size().width, 24);
  view.text = "Ready";
  ViewSize text = measure_text("Ready", 12);
  EXPECT_EQ(view.layout_size(), (ViewSize{std::ceil(text.width) + 24, std::ceil(text.height) + 14}));
}

// One pango layout of the whole text, as the views drew it before they
// laid a text out paragraph by paragraph: the reference.
std::pair<ViewSize, std::shared_ptr<OverlayImage>> one_layout(const std::string& text, int width, int height) {
  std::pair<ViewSize, std::shared_ptr<OverlayImage>> result;
  result.second = draw_image(width, height, [&](cairo_t* cr) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Monospace");
    pango_font_description_set_weight(font, PANGO_WEIGHT_SEMIBOLD);
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    result.first = {double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE};
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, 3, 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  });
  return result;
}

// Paragraph by paragraph, a text takes the size and pixels one layout of it
// gives: every kind of paragraph end, an empty paragraph, a right-to-left
// paragraph aligned right, and a neutral one after it taking its direction.
TEST(TextBlock, LaysOutAsOneLayoutOfTheWholeText) {
  const std::string text = "Ready\n\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d world\n12345\r\n\nthe longest line of them all\rx"
                           "\xe2\x80\xa9" "end\n";
  auto [size, reference] = one_layout(text, 320, 160);
  auto block = lay_out_text(text, 12);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->lines.size(), 8u);
  EXPECT_EQ(block->size(), size);
  auto drawn = draw_image(320, 160, [&](cairo_t* cr) { draw_text_block(cr, text, *block, 12, Rgba{1, 1, 1, 1}, 3, 2); });
  ASSERT_EQ(drawn->pixels.size(), reference->pixels.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < drawn->pixels.size(); ++i) differing += drawn->pixels[i] != reference->pixels[i];
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(measure_text(text, 12), size);
}

TEST(TextBlock, ACancellationStopsTheLayoutAndTheDrawing) {
  std::string text;
  for (int k = 0; k < 200; ++k) text += "line " + std::to_string(k) + "\n";
  int asked = 0;
  EXPECT_EQ(lay_out_text(text, 12, [&] { return ++asked > 1; }), std::nullopt);
  EXPECT_EQ(asked, 2);  // asked between paragraphs, every 64 of them
  auto block = lay_out_text(text, 12);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->lines.size(), 201u);
  auto image = draw_image(100, 100, [&](cairo_t* cr) {
    EXPECT_FALSE(draw_text_block(cr, text, *block, 12, Rgba{1, 1, 1, 1}, 0, 0, [] { return true; }));
  });
  EXPECT_TRUE(image);
}

TEST(SvgDocument, DecodesOnlySizedDocumentsAndMatchesTheReferenceRenderer) {
  EXPECT_EQ(SvgDocument::decode("not svg"), nullptr);
  EXPECT_EQ(SvgDocument::decode(R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="2" height="2"/></svg>)"),
            nullptr);
  auto document = SvgDocument::decode(std::string(kiv::driver_overlay_macos::DEFAULT_KIV_CURSOR_SVG));
  ASSERT_NE(document, nullptr);
  auto ours = draw_image(24, 24, [&](cairo_t* cr) { document->draw(cr, 24, 24); });
  // rsvg-convert draws the same text as the reference.
  std::string dir = ::testing::TempDir();
  std::string svg_path = dir + "/kiv-pointer.svg", png_path = dir + "/kiv-pointer.png";
  std::ofstream(svg_path) << kiv::driver_overlay_macos::DEFAULT_KIV_CURSOR_SVG;
  std::string command = "rsvg-convert -w 24 -h 24 -o '" + png_path + "' '" + svg_path + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  cairo_surface_t* reference = cairo_image_surface_create_from_png(png_path.c_str());
  ASSERT_EQ(cairo_surface_status(reference), CAIRO_STATUS_SUCCESS);
  auto theirs = image_of(reference);
  cairo_surface_destroy(reference);
  ASSERT_EQ(theirs->width, 24);
  int worst = 0;
  for (std::size_t i = 0; i < ours->pixels.size(); ++i) {
    for (int shift : {0, 8, 16, 24}) {
      int a = int((ours->pixels[i] >> shift) & 0xff), b = int((theirs->pixels[i] >> shift) & 0xff);
      worst = std::max(worst, std::abs(a - b));
    }
  }
  EXPECT_LE(worst, 8);
  // A non-square document is stretched to the square.
  auto wide = SvgDocument::decode(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="12"><rect width="48" height="12" fill="#ff0000"/></svg>)");
  ASSERT_NE(wide, nullptr);
  auto stretched = draw_image(24, 24, [&](cairo_t* cr) { wide->draw(cr, 24, 24); });
  expect_colour(*stretched, 12, 22, {1, 0, 0, 1});
}

}  // namespace
}  // namespace kiv::driver_overlay_macos::native
