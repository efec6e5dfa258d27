#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "kiv/driver_overlay_common/json_forms.hpp"

namespace kiv::driver_overlay_common {
namespace {

struct RefusalCase {
  const char* name;
  std::string json;
  std::string error;  // with its position
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.json; }

std::string case_name(const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; }

TEST(ColorJson, ReadsObjectsIgnoringOtherKeysAndArrays) {
  auto object = color_from_json(R"({"red":1,"green":0.5,"blue":0,"alpha":0.25,"note":"x"})");
  ASSERT_TRUE(object.ok()) << object.error().to_string();
  EXPECT_EQ(object.value(), (Color{1, 0.5, 0, 0.25}));
  auto array = color_from_json("[0, 1, 0.5, 1]");
  ASSERT_TRUE(array.ok()) << array.error().to_string();
  EXPECT_EQ(array.value(), (Color{0, 1, 0.5, 1}));
}

class ColorJsonRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ColorJsonRefusal, NamesTheProblemAndItsPosition) {
  auto color = color_from_json(GetParam().json);
  ASSERT_FALSE(color.ok());
  EXPECT_EQ(color.error().to_string(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColorJsonRefusal,
    ::testing::Values(
        RefusalCase{"missing_alpha", R"({"red":1,"green":0,"blue":0})", "missing field `alpha` at line 1 column 28"},
        RefusalCase{"duplicate_red", R"({"red":1,"red":0})", "duplicate field `red` at line 1 column 14"},
        RefusalCase{"string_channel", R"({"red":"1","green":0,"blue":0,"alpha":1})",
                    "invalid type: string \"1\", expected f64 at line 1 column 10"},
        RefusalCase{"short_array", "[0,0,0]", "invalid length 3, expected struct Color with 4 elements at line 1 column 7"},
        RefusalCase{"long_array", "[0,0,0,1,1]", "trailing characters at line 1 column 10"},
        RefusalCase{"hex_string", R"("#ffffff")", "invalid type: string \"#ffffff\", expected struct Color at line 1 column 9"},
        RefusalCase{"syntax", R"({"red":1,)", "EOF while parsing a value at line 1 column 9"}),
    case_name);

TEST(ShadowJson, ReadsObjectsAndArrays) {
  Shadow expected{{0, 0, 0, 0.5}, 8, 0, 2};
  auto object = shadow_from_json(
      R"({"color":{"red":0,"green":0,"blue":0,"alpha":0.5},"blur_radius":8,"offset_x":0,"offset_y":2})");
  ASSERT_TRUE(object.ok()) << object.error().to_string();
  EXPECT_EQ(object.value(), expected);
  auto array = shadow_from_json("[[0,0,0,0.5],8,0,2]");
  ASSERT_TRUE(array.ok()) << array.error().to_string();
  EXPECT_EQ(array.value(), expected);
}

class ShadowJsonRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ShadowJsonRefusal, NamesTheProblemAndItsPosition) {
  auto shadow = shadow_from_json(GetParam().json);
  ASSERT_FALSE(shadow.ok());
  EXPECT_EQ(shadow.error().to_string(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShadowJsonRefusal,
    ::testing::Values(
        RefusalCase{"extra_key", R"({"color":[0,0,0,1],"blur_radius":1,"offset_x":0,"offset_y":0,"spread":1})",
                    "unknown field `spread`, expected one of `color`, `blur_radius`, `offset_x`, `offset_y` at line 1 "
                    "column 69"},
        RefusalCase{"missing_offset_y", R"({"color":[0,0,0,1],"blur_radius":1,"offset_x":0})",
                    "missing field `offset_y` at line 1 column 48"},
        RefusalCase{"duplicate_blur", R"({"blur_radius":1,"blur_radius":2})",
                    "duplicate field `blur_radius` at line 1 column 30"},
        RefusalCase{"hex_colour", R"({"color":"#000000","blur_radius":1,"offset_x":0,"offset_y":0})",
                    "invalid type: string \"#000000\", expected struct Color at line 1 column 18"},
        RefusalCase{"short_array", "[[0,0,0,1],1,0]",
                    "invalid length 3, expected struct Shadow with 4 elements at line 1 column 15"}),
    case_name);

struct ImageCase {
  const char* name;
  std::string json;
  CursorImage expected;
};

void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.json; }

class CursorImageJson : public ::testing::TestWithParam<ImageCase> {};

TEST_P(CursorImageJson, ReadsTaggedObjects) {
  auto image = cursor_image_from_json(GetParam().json);
  ASSERT_TRUE(image.ok()) << image.error().to_string();
  EXPECT_EQ(image.value(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorImageJson,
    ::testing::Values(ImageCase{"kiv", R"({"kind":"built_in","variant":"kiv"})", BuiltInImage{BuiltInCursor::Kiv}},
                      ImageCase{"kiv_click", R"({"variant":"kiv_click","kind":"built_in"})",
                                BuiltInImage{BuiltInCursor::KivClick}},
                      ImageCase{"you", R"({"kind":"built_in","variant":"you"})", BuiltInImage{BuiltInCursor::You}},
                      ImageCase{"svg_with_extra_key", R"({"kind":"svg","source":"<svg/>","extra":true})",
                                SvgImage{"<svg/>"}},
                      ImageCase{"escaped_texts", R"({ "extra" : [ "]}\"" ], "\u006bind" : "svg", "source" : "<svg a=\"1\"/>\n" })",
                                SvgImage{"<svg a=\"1\"/>\n"}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

class CursorImageJsonRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CursorImageJsonRefusal, NamesTheProblemAndItsPosition) {
  auto image = cursor_image_from_json(GetParam().json);
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error().to_string(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CursorImageJsonRefusal,
    ::testing::Values(
        RefusalCase{"hyphenated_variant", R"({"kind":"built_in","variant":"kiv-click"})",
                    "unknown variant `kiv-click`, expected one of `kiv`, `kiv_click`, `you` at line 1 column 40"},
        RefusalCase{"missing_kind", R"({"variant":"kiv"})", "missing field `kind` at line 1 column 17"},
        RefusalCase{"unknown_kind", R"({"kind":"png"})",
                    "unknown variant `png`, expected `built_in` or `svg` at line 1 column 13"},
        RefusalCase{"missing_variant", R"({"kind":"built_in"})", "missing field `variant` at line 1 column 19"},
        RefusalCase{"missing_source", R"({"kind":"svg"})", "missing field `source` at line 1 column 14"},
        RefusalCase{"not_an_object", R"("kiv")",
                    "invalid type: string \"kiv\", expected internally tagged enum CursorImage at line 1 column 5"}),
    case_name);

}  // namespace
}  // namespace kiv::driver_overlay_common
