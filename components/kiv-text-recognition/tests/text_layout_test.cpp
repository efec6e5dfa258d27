// Where the page layout is found and how its boxes come back: the picture
// an enlarged image was made from, boxes scaled into the read image, a
// window's outline cut off a picture, and lines read in pieces.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "line_boxes.hpp"
#include "ground/screen_grey.hpp"
#include "engine/tesseract_engine.hpp"
#include "lines/tesseract_lines.hpp"

namespace kiv::text_recognition {
namespace {

using test_boxes::drawn;

bool same(const LineBox& a, const LineBox& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string text(const LineBox& b) {
  return std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
         std::to_string(b.bottom);
}

TEST(ScaledBox, CoversTheLayoutBoxInTheReadImagesPixels) {
  struct Case {
    const char* name;
    LineBox box;
    LayoutScale scale;
    int width, height;
    LineBox expected;
  } const cases[] = {
      {"as it is", {3, 4, 50, 20}, {1, 1}, 100, 100, {3, 4, 50, 20}},
      {"doubled", {3, 4, 50, 20}, {2, 2}, 200, 200, {6, 8, 100, 40}},
      {"edges move outwards", {3, 3, 5, 5}, {1.5, 2.5}, 100, 100, {4, 7, 8, 13}},
      {"kept within the image", {90, 0, 101, 50}, {2, 2}, 200, 90, {180, 0, 200, 90}},
  };
  for (const auto& c : cases) {
    const LineBox got = scaled_box(c.box, c.scale, c.width, c.height);
    EXPECT_TRUE(same(got, c.expected)) << c.name << ": " << text(got);
  }
}

TEST(LayoutPicture, IsThePictureTheImageWasEnlargedFrom) {
  const GreyImage screen{4, 2, std::vector<std::uint8_t>(8, 200)};
  const RgbaImage original{2, 1, {0, 0, 0, 255, 255, 255, 255, 255}};
  const RgbaImage short_bytes{2, 1, {0, 0, 0, 255}};
  const RgbaImage larger{8, 4, std::vector<std::uint8_t>(8 * 4 * 4, 255)};
  struct Case {
    const char* name;
    const RgbaImage* original;
    int width, height;
    double scale_x, scale_y;
  } const cases[] = {
      {"none given", nullptr, 4, 2, 1, 1},
      {"the doubled picture's original", &original, 2, 1, 2, 2},
      {"bytes that do not match the size", &short_bytes, 4, 2, 1, 1},
      {"larger than the image", &larger, 4, 2, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LayoutPicture picture = layout_picture(screen, c.original);
    EXPECT_EQ(picture.grey.width, c.width);
    EXPECT_EQ(picture.grey.height, c.height);
    EXPECT_EQ(picture.scale.x, c.scale_x);
    EXPECT_EQ(picture.scale.y, c.scale_y);
  }
}

// A 120 x 80 white window on paper: optionally a 1-pixel dark outline at
// (10, 10)-(109, 69), a dark bar 14 pixels high along its top inside the
// outline, and a dark 20 x 8 label in the middle.
GreyImage window(bool outline, bool bar) {
  GreyImage image{120, 80, std::vector<std::uint8_t>(120 * 80, 255)};
  const auto fill = [&](int left, int top, int right, int bottom, std::uint8_t level) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) image.pixels[static_cast<std::size_t>(y * 120 + x)] = level;
  };
  fill(11, 11, 109, 69, 240);
  if (outline) {
    fill(10, 10, 110, 11, 60);
    fill(10, 69, 110, 70, 60);
    fill(10, 10, 11, 70, 60);
    fill(109, 10, 110, 70, 60);
  }
  if (bar) fill(10, 10, 110, 24, 60);
  fill(50, 40, 70, 48, 30);
  return image;
}

TEST(InsideFrame, CutsAThinOutlineAndKeepsWhatIsNoOutline) {
  const LineBox picture{6, 6, 114, 74};  // the window with a little paper around it
  struct Case {
    const char* name;
    bool outline, bar;
    LineBox expected;
  } const cases[] = {
      {"outline", true, false, {11, 11, 109, 69}},
      {"outline with a solid bar along the top", true, true, {11, 6, 109, 69}},
      {"no outline", false, false, {6, 6, 114, 74}},
  };
  for (const auto& c : cases) {
    const LineBox got = inside_frame(window(c.outline, c.bar), picture);
    EXPECT_TRUE(same(got, c.expected)) << c.name << ": " << text(got);
  }
  // An outline deeper inside than kFrameDepth is content, not a frame.
  const LineBox wide{0, 0, 120, 80};
  EXPECT_TRUE(same(inside_frame(window(true, false), wide), wide)) << text(inside_frame(window(true, false), wide));
}

TEST(InkRows, ALineOfStackedRowsComesApartAtThePaperBetweenThem) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    std::vector<LineBox> expected;
  } const cases[] = {
      {"one row", {"..........", ".##.#..#..", ".#.##.##..", ".##.#..#..", ".#..#..#..", ".##.#..#.."}, {{1, 1, 8, 6}}},
      {"two rows one paper row apart",
       {"#.#.#.....", "#.#.#.....", "###.#.....", "#.#.#.....", "#.#.#.....", "..........", "....##.##.",
        "....#..#..", "....##.#..", "....#..#..", "....##.#.."},
       {{0, 0, 5, 5}, {4, 6, 9, 11}}},
      {"dots over a row of i's",
       {".#..#.....", "..........", ".#..#..##.", ".#..#.#...", ".#..#.#...", ".#..#..##.", ".#..#....."},
       {{1, 0, 9, 7}}},
      {"underscores under a row",
       {"#.#.#.....", "#.#.#.....", "###.#.....", "#.#.#.....", "#.#.#.....", "..........", "#####....."},
       {{0, 0, 5, 7}}},
      {"paper all through", {"....", "....", "....", "....", "....", "...."}, {}},
  };
  for (const Case& c : cases) {
    const GreyImage ink = drawn(c.rows);
    const std::vector<LineBox> got = ink_rows(ink, LineBox{0, 0, ink.width, ink.height});
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], c.expected[i])) << c.name << ": " << text(got[i]);
  }
  // Only what lies within the box counts.
  const GreyImage two = drawn(cases[1].rows);
  const std::vector<LineBox> left = ink_rows(two, LineBox{0, 0, 4, 11});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(same(left[0], LineBox{0, 0, 3, 5})) << text(left[0]);
}

TEST(LineBatch, ALineReadInPiecesComesBackAsItsPieces) {
  auto grey = std::make_shared<const GreyImage>(GreyImage{100, 100, std::vector<std::uint8_t>(100 * 100, 255)});
  LineBatch batch(grey, engine_setup({"eng"}, {}));
  batch.add(LineBox{0, 50, 100, 60}, 2);
  batch.add(LineBox{0, 10, 100, 20}, 1);
  batch.close();
  while (auto line = batch.claim()) {
    if (batch.box(*line).top == 10) {
      batch.finish(*line, LineReading{"icon Title buttons", 0.5,
                                      {LinePiece{{0, 10, 8, 20}, "icon", 0.2}, LinePiece{{40, 10, 60, 20}, "Title", 0.9},
                                       LinePiece{{90, 10, 100, 20}, "buttons", 0.4}}});
    } else {
      batch.finish(*line, LineReading{"Body", 0.8});
    }
  }
  const auto reads = batch.readings();
  ASSERT_EQ(reads.size(), 4u);
  const char* texts[] = {"icon", "Title", "buttons", "Body"};
  const int lefts[] = {0, 40, 90, 0};
  const double confidences[] = {0.2, 0.9, 0.4, 0.8};
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].reading.text, texts[i]);
    EXPECT_EQ(reads[i].box.left, lefts[i]);
    EXPECT_EQ(reads[i].reading.confidence, confidences[i]);
    EXPECT_TRUE(reads[i].reading.pieces.empty());
  }
}

}  // namespace
}  // namespace kiv::text_recognition
