#include <ostream>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "kiv/driver_overlay_common/components.hpp"
#include "kiv/driver_overlay_common/theme.hpp"

namespace kiv::driver_overlay_common {
namespace {

const Color kRed{1, 0, 0, 1};
const std::string kValidShadow = R"({"color":[0,0,0,0.5],"blur_radius":8,"offset_x":0,"offset_y":2})";

TEST(ThemeJson, EmptyObjectAndNullsSetNothing) {
  for (const char* text : {"{}", " \n{ }\t", R"({"outline_color":null,"cursor_image":null,"cursor_shadow":null})"}) {
    auto theme = OverlayTheme::from_json(text);
    ASSERT_TRUE(theme.ok()) << text << ": " << theme.error().to_string();
    EXPECT_EQ(theme.value(), OverlayTheme{}) << text;
  }
}

TEST(ThemeJson, ReadsEveryFieldInItsForms) {
  auto theme = OverlayTheme::from_json(R"({
    "outline_color": "#ff0000",
    "cursor_label_foreground": "00ff0080",
    "cursor_label_background": {"red": 0, "green": 0, "blue": 1, "alpha": 1},
    "cursor_image": {"kind": "built_in", "variant": "you"},
    "cursor_shadow": )" + kValidShadow + R"(,
    "status_foreground": [1, 1, 1, 1],
    "status_background": null
  })");
  ASSERT_TRUE(theme.ok()) << theme.error().to_string();
  EXPECT_EQ(theme->outline_color, kRed);
  EXPECT_EQ(theme->cursor_label_foreground, (Color{0, 1, 0, 128 / 255.0}));
  EXPECT_EQ(theme->cursor_label_background, (Color{0, 0, 1, 1}));
  EXPECT_EQ(theme->cursor_image, CursorImage{BuiltInImage{BuiltInCursor::You}});
  EXPECT_EQ(theme->cursor_shadow, (Shadow{{0, 0, 0, 0.5}, 8, 0, 2}));
  EXPECT_EQ(theme->status_foreground, (Color{1, 1, 1, 1}));
  EXPECT_FALSE(theme->status_background.has_value());
}

TEST(ThemeJson, ReadsTheArrayFormInFieldOrder) {
  auto theme = OverlayTheme::from_json(R"(["#ff0000", null, null, {"kind":"svg","source":"<svg/>"}, null, null, "#000000"])");
  ASSERT_TRUE(theme.ok()) << theme.error().to_string();
  EXPECT_EQ(theme->outline_color, kRed);
  EXPECT_EQ(theme->cursor_image, CursorImage{SvgImage{"<svg/>"}});
  EXPECT_EQ(theme->status_background, (Color{0, 0, 0, 1}));
}

struct RefusalCase {
  const char* name;
  std::string json;
  std::string error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.json; }

class ThemeJsonRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ThemeJsonRefusal, RejectsTheWholeTheme) {
  auto theme = OverlayTheme::from_json(GetParam().json);
  ASSERT_FALSE(theme.ok());
  EXPECT_EQ(theme.error().to_string(), GetParam().error);
}

const std::string kExpectedFields =
    "expected one of `outline_color`, `cursor_label_foreground`, `cursor_label_background`, `cursor_image`, "
    "`cursor_shadow`, `status_foreground`, `status_background`";

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeJsonRefusal,
    ::testing::Values(
        RefusalCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        RefusalCase{"blank", "   ", "EOF while parsing a value at line 1 column 3"},
        RefusalCase{"open_brace", "{", "EOF while parsing an object at line 1 column 1"},
        RefusalCase{"british_spelling", R"({"outline_colour":"#ff0000"})",
                    "unknown field `outline_colour`, " + kExpectedFields + " at line 1 column 17"},
        RefusalCase{"repeated_key", R"({"outline_color":null,"outline_color":null})",
                    "duplicate field `outline_color` at line 1 column 37"},
        RefusalCase{"second_object", "{} {}", "trailing characters at line 1 column 4"},
        RefusalCase{"number_colour", R"({"status_background":5})",
                    "data did not match any variant of untagged enum Input at line 1 column 22"},
        RefusalCase{"boolean_colour", R"({"outline_color":true})",
                    "data did not match any variant of untagged enum Input at line 1 column 21"},
        RefusalCase{"object_without_alpha", R"({"outline_color":{"red":1,"green":0,"blue":0}})",
                    "data did not match any variant of untagged enum Input at line 1 column 45"},
        RefusalCase{"bad_hex", R"({"outline_color":"#ff00"})", "expected #RRGGBB or #RRGGBBAA at line 1 column 24"},
        RefusalCase{"hex_shadow_colour",
                    R"({"cursor_shadow":{"color":"#000000","blur_radius":8,"offset_x":0,"offset_y":2}})",
                    "invalid type: string \"#000000\", expected struct Color at line 1 column 35"},
        RefusalCase{"hyphenated_variant", R"({"cursor_image":{"kind":"built_in","variant":"kiv-click"}})",
                    "unknown variant `kiv-click`, expected one of `kiv`, `kiv_click`, `you` at line 1 column 56"},
        RefusalCase{"not_an_object", "5", "invalid type: integer `5`, expected struct OverlayTheme at line 1 column 1"},
        RefusalCase{"short_array", "[null]",
                    "invalid length 1, expected struct OverlayTheme with 7 elements at line 1 column 6"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(OptionalColor, ReadsNullStringsObjectsAndArrays) {
  EXPECT_EQ(optional_color_from_json("null").value(), std::nullopt);
  EXPECT_EQ(optional_color_from_json(R"("#ff0000")").value(), kRed);
  EXPECT_EQ(optional_color_from_json(R"({"red":1,"green":0,"blue":0,"alpha":1,"x":0})").value(), kRed);
  EXPECT_EQ(optional_color_from_json("[1,0,0,1]").value(), kRed);
  EXPECT_EQ(optional_color_from_json("[1,0,0]").error().message,
            "data did not match any variant of untagged enum Input");
}

struct ValidateCase {
  const char* name;
  OverlayTheme theme;
  const char* error;  // nullptr: valid
};

void PrintTo(const ValidateCase& c, std::ostream* os) { *os << c.name; }

class ThemeValidate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ThemeValidate, ReportsTheFirstFailingCheck) {
  auto valid = GetParam().theme.validate();
  if (GetParam().error == nullptr) {
    EXPECT_TRUE(valid.ok()) << valid.error();
  } else {
    ASSERT_FALSE(valid.ok());
    EXPECT_EQ(valid.error(), GetParam().error);
  }
}

OverlayTheme with_svg(std::string source) {
  OverlayTheme theme;
  theme.cursor_image = SvgImage{std::move(source)};
  return theme;
}

const Color kOutOfRange{1, 0, 0, 2};
const Shadow kBadBlurAndColour{kOutOfRange, -1, 0, 2};
const Shadow kGoodShadow{{0, 0, 0, 0.5}, 8, 0, 2};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeValidate,
    ::testing::Values(
        ValidateCase{"empty", {}, nullptr},
        ValidateCase{"outline_alpha_two", {.outline_color = kOutOfRange},
                     "outline_color channels must be finite and between 0 and 1"},
        ValidateCase{"shadow_blur_before_colour", {.cursor_shadow = kBadBlurAndColour},
                     "shadow requires finite offsets and a finite non-negative blur radius"},
        ValidateCase{"shadow_before_colours", {.outline_color = kOutOfRange, .cursor_shadow = kBadBlurAndColour},
                     "shadow requires finite offsets and a finite non-negative blur radius"},
        ValidateCase{"status_after_good_shadow",
                     {.cursor_shadow = kGoodShadow, .status_foreground = Color{-1, 0, 0, 1}},
                     "status_foreground channels must be finite and between 0 and 1"},
        ValidateCase{"colours_in_field_order",
                     {.cursor_label_background = kOutOfRange, .status_background = kOutOfRange},
                     "cursor_label_background channels must be finite and between 0 and 1"},
        ValidateCase{"label_foreground", {.cursor_label_foreground = kOutOfRange},
                     "cursor_label_foreground channels must be finite and between 0 and 1"},
        ValidateCase{"status_background", {.status_background = kOutOfRange},
                     "status_background channels must be finite and between 0 and 1"},
        ValidateCase{"svg_of_spaces", with_svg("   "), "cursor_image SVG must be non-empty and at most 256 KiB"},
        ValidateCase{"svg_of_unicode_spaces", with_svg("\u3000\u00a0\n"),
                     "cursor_image SVG must be non-empty and at most 256 KiB"},
        ValidateCase{"svg_too_large", with_svg(std::string(262'145, 'x')),
                     "cursor_image SVG must be non-empty and at most 256 KiB"},
        ValidateCase{"svg_at_limit", with_svg(std::string(262'144, 'x')), nullptr},
        ValidateCase{"svg_padded", with_svg("  <svg/>  "), nullptr},
        ValidateCase{"built_in_image", {.cursor_image = BuiltInImage{BuiltInCursor::You}}, nullptr}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

Overlay sample_overlay() {
  Cursor svg_cursor = Cursor::at({1, 1}).with_image(SvgImage{"<svg/>"});
  return Overlay{}
      .with_layer(Outline{{0, 0, 10, 10}, "frame", true, {}})
      .with_layer(ClickTarget::around({20, 20, 200, 80}).with_status("Ready"))
      .with_layer(CaptureFrame::around({0, 0, 50, 50}))
      .with_layer(svg_cursor);
}

TEST(ThemeApply, EmptyThemeChangesNothing) {
  Overlay overlay = sample_overlay();
  EXPECT_EQ(OverlayTheme{}.apply(overlay).value(), overlay);
}

TEST(ThemeApply, OutlineColourReachesEveryFrameOnly) {
  Overlay overlay = sample_overlay();
  OverlayTheme theme{.outline_color = kRed};
  Overlay themed = theme.apply(overlay).value();
  EXPECT_EQ(overlay, sample_overlay());
  ASSERT_EQ(themed.layers.size(), overlay.layers.size());
  for (std::size_t k = 0; k < themed.layers.size(); ++k) {
    if (auto* outline = std::get_if<Outline>(&themed.layers[k])) {
      EXPECT_EQ(outline->style.stroke.color, kRed);
      Outline expected = std::get<Outline>(overlay.layers[k]);
      expected.style.stroke.color = kRed;
      EXPECT_EQ(*outline, expected);
    } else {
      EXPECT_EQ(themed.layers[k], overlay.layers[k]);
    }
  }
}

TEST(ThemeApply, CursorAndStatusFieldsReplaceEveryPointerAndBox) {
  OverlayTheme theme{.cursor_label_foreground = Color{0, 0, 0, 1},
                     .cursor_label_background = kRed,
                     .cursor_image = BuiltInImage{BuiltInCursor::You},
                     .cursor_shadow = kGoodShadow,
                     .status_foreground = Color{0, 0, 1, 1},
                     .status_background = Color{0, 1, 0, 1}};
  Overlay overlay = sample_overlay();
  Overlay themed = theme.apply(overlay).value();
  int cursors = 0;
  for (std::size_t k = 0; k < themed.layers.size(); ++k) {
    if (auto* cursor = std::get_if<Cursor>(&themed.layers[k])) {
      ++cursors;
      const auto& original = std::get<Cursor>(overlay.layers[k]);
      EXPECT_EQ(cursor->image, CursorImage{BuiltInImage{BuiltInCursor::You}});
      EXPECT_EQ(cursor->style.shadow, kGoodShadow);
      EXPECT_EQ(cursor->style.label_foreground, (Color{0, 0, 0, 1}));
      EXPECT_EQ(cursor->style.label_background, kRed);
      EXPECT_EQ(cursor->point, original.point);
      EXPECT_EQ(cursor->style.sprite_size, original.style.sprite_size);
      EXPECT_EQ(cursor->style.label_padding, original.style.label_padding);
    } else if (auto* status = std::get_if<Status>(&themed.layers[k])) {
      EXPECT_EQ(status->style.foreground, (Color{0, 0, 1, 1}));
      EXPECT_EQ(status->style.background, (Color{0, 1, 0, 1}));
      EXPECT_EQ(status->text, "Ready");
      EXPECT_EQ(status->style.padding, StatusStyle{}.padding);
    } else {
      EXPECT_EQ(themed.layers[k], overlay.layers[k]);
    }
  }
  EXPECT_EQ(cursors, 2);
}

TEST(ThemeApply, RefusesAnInvalidThemeWithItsValidationText) {
  OverlayTheme theme{.status_background = Color{0, 0, 0, 2}};
  auto themed = theme.apply(sample_overlay());
  ASSERT_FALSE(themed.ok());
  EXPECT_EQ(themed.error(), "status_background channels must be finite and between 0 and 1");
}

}  // namespace
}  // namespace kiv::driver_overlay_common
