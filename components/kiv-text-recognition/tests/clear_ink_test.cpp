// No character the ink does not show: where the engine reads a glyph as
// another that is not drawn, the reading leaves it out (a miss is better
// than a wrong character), and the glyphs it resembles still read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enlarged_reading.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct Drawn {
  const char* font;
  int pixels;
  const char* ink;
  const char* ground;
  const char* text;
};

// The lines read in `drawn`'s text, drawn by ImageMagick on a strip of its
// ground, as a crop of the screen is read.
std::vector<std::string> read_drawn(const Drawn& drawn) {
  fx::TempFolder folder;
  const auto small = folder / "text.png";
  constexpr int kWidth = 520;
  constexpr int kHeight = 44;
  if (fx::run_tool({"convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                    std::string("xc:") + drawn.ground, "-font", drawn.font, "-pointsize", std::to_string(drawn.pixels),
                    "-fill", drawn.ink, "-annotate", "+12+28", drawn.text, "-depth", "8", small.string()})
          .exit_code != 0)
    return {"drawing failed"};
  return texts_read_enlarged_twice(small);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out;
}

// Each case: what is drawn, what no line read may hold, and what the lines
// must hold (the glyph read rightly), if anything.
struct Unshown {
  Drawn drawn;
  const char* never;
  const char* holds = nullptr;
};

TEST(ClearInk, NoCharacterTheInkDoesNotShow) {
  const Unshown cases[] = {
      // an "n" and a slash read as one "W"
      {{"Liberation-Sans", 13, "#555555", "#ffffff", "n/a"}, "W"},
      {{"Liberation-Sans", 13, "#444444", "#ffffff", "n/a    75    n/a"}, "W"},
      {{"Liberation-Sans", 13, "#555555", "#ffffff", "status: n/a"}, "W"},
      // a small "o" read as a zero
      {{"Liberation-Sans", 13, "#000000", "#ffffff", "taxes-2029.ods"}, ".0"},
      // a bold tab's label: a one with its flag and foot beside a round
      // capital, read "l" or "i"
      {{"DejaVu-Sans-Bold", 12, "#2e7d32", "#ffffff", "G1"}, "Gl", "1"},
      {{"DejaVu-Sans-Bold", 12, "#ffffff", "#2e7d32", "G1"}, "Gl", "1"},
      {{"DejaVu-Sans-Bold", 12, "#2e7d32", "#ffffff", "C1"}, "cl", "1"},
      {{"Liberation-Sans-Bold", 11, "#2e7d32", "#ffffff", "C1"}, "ci", "1"},
      // a bold one whose flag is a block thinner than its stem is wide,
      // its tip as far left as its foot
      {{"DejaVu-Sans-Bold", 16, "#1c71d8", "#ffffff", "U1"}, "Ul", "U1"},
      {{"DejaVu-Sans-Bold", 11, "#1c71d8", "#ffffff", "U1"}, "ul", "1"},
  };
  for (const Unshown& c : cases) {
    SCOPED_TRACE(c.drawn.text);
    const std::string read = joined(read_drawn(c.drawn));
    EXPECT_EQ(read.find(c.never), std::string::npos) << read;
    if (c.holds) {
      EXPECT_NE(read.find(c.holds), std::string::npos) << read;
    }
  }
}

// The lines read in pango `markup` drawn as a toolkit draws it on the
// screen (outlines unhinted) on white, as a crop of the screen is read.
std::vector<std::string> read_unhinted(const std::string& markup) {
  fx::TempFolder folder;
  const auto small = folder / "text.png";
  if (fx::run_tool({"convert", "-background", "white", "-density", "96", "-define", "pango:hinting=none",
                    "pango:" + markup, "-bordercolor", "white", "-border", "20", "-gravity", "center", "-extent",
                    "240x60", "-depth", "8", small.string()})
          .exit_code != 0)
    return {"drawing failed"};
  return texts_read_enlarged_twice(small);
}

// A bold tab's label: the one in each `tabs` read as drawn (never the
// letter it is taken for), and the letters it resembles in `letters` read
// with no one.
struct Tab {
  const char* markup;
  const char* never;
  const char* holds;
};
void expect_ones_apart_from_letters(const std::vector<Tab>& tabs, const std::vector<const char*>& letters) {
  for (const Tab& c : tabs) {
    SCOPED_TRACE(c.markup);
    const std::string read = joined(read_unhinted(c.markup));
    EXPECT_EQ(read.find(c.never), std::string::npos) << read;
    EXPECT_NE(read.find(c.holds), std::string::npos) << read;
  }
  for (const char* markup : letters) {
    SCOPED_TRACE(markup);
    const std::vector<std::string> read = read_unhinted(markup);
    ASSERT_EQ(read.size(), 1u) << joined(read);
    EXPECT_EQ(read[0].find('1'), std::string::npos) << read[0];
  }
}

// A small bold sans one stands on no foot: its flag alone tells it from
// an "l" (a bare bar) and an "i" (its dot apart).
TEST(ClearInk, AOneWithoutAFootIsNoLetter) {
  expect_ones_apart_from_letters({{"<span font='Nimbus Sans Bold 8' foreground='#2e7d32'>G1</span>", "Gi", "G1"},
                                  {"<span font='Nimbus Sans Bold 8' foreground='#2e7d32'>A1</span>", "Al", "A1"},
                                  {"<span font='Nimbus Sans Bold 9' foreground='#2e7d32'>A1</span>", "Al", "A1"}},
                                 {"<span font='Nimbus Sans Bold 8'>Al Bill lilt</span>",
                                  "<span font='Nimbus Sans Bold 9'>Jill fill il</span>",
                                  "<span font='DejaVu Sans Mono Bold 9'>Jill fill il</span>"});
}

// A bold sans one whose flag is a flat block from its top row, as far
// left as its foot: no "l", whose serif in a bold serif or monospaced font
// reaches less far.
TEST(ClearInk, AOneWithAFlatBlockFlagIsNoLetter) {
  expect_ones_apart_from_letters({{"<span font='DejaVu Sans Bold 9' foreground='#2e7d32'>P1</span>", "Pl", "P1"},
                                  {"<span font='DejaVu Sans Bold 9' foreground='#1c5fb0'>E1</span>", "El", "E1"},
                                  {"<span font='DejaVu Sans Bold 10' foreground='#000000'>A1</span>", "Al", "A1"}},
                                 {"<span font='DejaVu Serif Bold 10'>all Bill fill</span>",
                                  "<span font='DejaVu Serif Bold 12'>all Bill fill</span>",
                                  "<span font='Noto Sans Mono Bold 10'>all lines</span>",
                                  "<span font='Liberation Mono Bold 10'>all lines</span>"});
}

// A bold monospaced "l" whose serif's top row reaches left of its stem
// more than half as far as its tip: a flat serif, no one's flag slanting
// from the stem, whose top row stays near it.
// Lines of pango markup, each read as the text drawn.
struct Line {
  const char* markup;
  const char* text;
};
void expect_read_as_drawn(const std::vector<Line>& lines) {
  for (const Line& c : lines) {
    SCOPED_TRACE(c.markup);
    EXPECT_EQ(read_unhinted(c.markup), std::vector<std::string>{c.text});
  }
}

TEST(ClearInk, ABoldMonospacedLsSerifIsNoFlag) {
  expect_read_as_drawn({
      {"<span font='Noto Sans Mono Bold 12'>all lines</span>", "all lines"},
      {"<span font='Nimbus Mono PS Bold 14'>fill lol</span>", "fill lol"},
      {"<span font='Nimbus Mono PS Bold 11'>Q1 al</span>", "Q1 al"},
  });
}

// A file's extension after its number: a small "o" whose top lies lower
// than the digits' (its smoothed edges nearly as high), or whose box runs
// on into the "g" after it, is no zero.
TEST(ClearInk, ASmallOAfterDigitsIsNoZero) {
  const char* const cases[] = {
      "<span font='Liberation Sans 10'>budget-77.ods</span>",
      "<span font='DejaVu Sans 9'>clip-66.ogg</span>",
      "<span font='DejaVu Sans 9'>audio-1904.ogg</span>",
  };
  for (const char* markup : cases) {
    SCOPED_TRACE(markup);
    const std::string read = joined(read_unhinted(markup));
    EXPECT_EQ(read.find(".0"), std::string::npos) << read;
    EXPECT_NE(read.find(".o"), std::string::npos) << read;
  }
}

// A bold tab's capital beside a digit: its glyph starts as high as the
// digit's, where a small letter's starts a quarter lower, so it reads as
// the capital; small letters beside digits still read small.
TEST(ClearInk, ACapitalAsHighAsTheDigitBesideItIsNoSmallLetter) {
  expect_read_as_drawn({
      {"<span font='DejaVu Sans Bold 9' foreground='#2e7d32'>V2</span>", "V2"},
      {"<span font='DejaVu Sans Bold 9' foreground='#2e7d32'>C4</span>", "C4"},
      {"<span font='Noto Sans Bold 9' foreground='#2e7d32'>W3</span>", "W3"},
      {"<span font='DejaVu Sans Bold 8' foreground='#2e7d32'>X1</span>", "X1"},
      {"<span font='Liberation Sans Bold 9' foreground='#2e7d32'>O7</span>", "O7"},
      {"<span font='DejaVu Sans Bold 10'>cover 2 wax 4 vows</span>", "cover 2 wax 4 vows"},
      {"<span font='DejaVu Sans 10'>Invoice 2 Music 4 Exceptions 10x 20s</span>",
       "Invoice 2 Music 4 Exceptions 10x 20s"},
  });
}

TEST(ClearInk, TheGlyphsTheyResembleStillRead) {
  const Drawn cases[] = {
      {"Liberation-Sans", 13, "#555555", "#ffffff", "Vim Wax Never Mind"},
      {"Liberation-Sans", 13, "#555555", "#ffffff", "WMNV VW"},
      {"DejaVu-Sans", 12, "#333333", "#ffffff", "WAN VPN MTU NAT"},
      {"Liberation-Sans", 13, "#000000", "#ffffff", "slides.odp 2030 100 0.05"},
      {"DejaVu-Sans-Mono", 12, "#000000", "#ffffff", "id0 bd0 build0 x0 tmp0"},
      // an "l" whose serif slants or lies flat over a foot both ways
      {"Liberation-Mono", 13, "#2e7d32", "#ffffff", "all lines"},
      {"Liberation-Serif-Bold", 14, "#000000", "#ffffff", "Il ill lol"},
      // a bold monospaced "l" whose serif block stops short of its foot
      {"Liberation-Mono-Bold", 20, "#000000", "#ffffff", "all lines"},
      {"Noto-Mono", 24, "#000000", "#ffffff", "all lines"},
  };
  for (const Drawn& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_drawn(c), std::vector<std::string>{c.text});
  }
}

}  // namespace
}  // namespace kiv::text_recognition
