// Each word read in its own script: Chinese characters on Latin lines,
// traditional characters in their own code points word by word, accents that English
// leaves out, and no Chinese reading of Latin ink; the packs' split between
// engines and the legacy table engines load without.

#include <gtest/gtest.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "glyphs/bitmap_glyphs.hpp"
#include "scripts/han_forms.hpp"
#include "scripts/marked_words.hpp"
#include "scripts/plus_signs.hpp"
#include "scripts/script_decision.hpp"
#include "engine/tesseract_engine.hpp"
#include "scripts/tesseract_languages.hpp"
#include "tesseract_legacy_ambiguities.hpp"
#include "scripts/tesseract_scripts.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// `text` as GTK draws it (pango, DejaVu Sans with the system's fallback for
// Chinese characters, 11 pt), black on white, enlarged twice as a crop is
// for recognition: its grey and its RGBA pixels.
struct Drawn {
  GreyImage grey;
  RgbaImage rgba;
};
Drawn drawn_line(const fx::TempFolder& folder, const std::string& text) {
  const auto png = folder / "line.png";
  const fx::ToolRun drawn = fx::run_tool({"convert", "-background", "white", "-define", "pango:font=DejaVu Sans 11",
                                          "pango:" + text, "-bordercolor", "white", "-border", "10", "-resize",
                                          "200%", "-depth", "8", png.string()});
  if (drawn.exit_code != 0) return {};
  const fx::ToolRun size = fx::run_tool({"identify", "-format", "%w %h", png.string()});
  int width = 0, height = 0;
  if (std::sscanf(size.out.c_str(), "%d %d", &width, &height) != 2) return {};
  Drawn out{GreyImage{width, height, {}}, RgbaImage{width, height, fx::rgba_of_png(png)}};
  for (std::size_t i = 0; i + 3 < out.rgba.rgba.size(); i += 4) out.grey.pixels.push_back(out.rgba.rgba[i]);
  return out;
}

std::vector<std::string> texts_of(const std::vector<TextObservation>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.candidates.front().text);
  return texts;
}

TEST(ScriptPacks, ChinesePacksReadOnEnginesOfTheirOwnBesideOtherScripts) {
  struct Case {
    std::vector<std::string> packs;
    std::vector<std::string> every_line;
    std::vector<std::string> han;
  };
  const std::vector<Case> cases = {
      {{"chi_sim", "chi_tra", "eng"}, {"eng"}, {"chi_sim", "chi_tra"}},
      {{"eng", "jpn", "deu"}, {"eng", "deu"}, {"jpn"}},
      {{"chi_tra"}, {"chi_tra"}, {}},
      {{"chi_sim", "chi_tra"}, {"chi_sim", "chi_tra"}, {}},
      {{"eng", "tha"}, {"eng", "tha"}, {}},
  };
  for (const Case& c : cases) {
    const ScriptPacks split = split_han_packs(c.packs);
    EXPECT_EQ(split.every_line, c.every_line) << c.packs.front();
    EXPECT_EQ(split.han, c.han) << c.packs.front();
  }
}

TEST(ScriptDecision, InkShapedLikeChineseCharactersIsToldFromLatinLetters) {
  fx::TempFolder folder;
  struct Case {
    const char* text;
    bool han;
  };
  for (const Case c : {Case{"用户 Anna 登录成功", true}, Case{"檔案已儲存", true},
                       Case{"Cut Ctrl+X WM Munich Bee seas", false}, Case{"Señor Muñoz mañana", false}}) {
    const Drawn line = drawn_line(folder, c.text);
    ASSERT_FALSE(line.grey.pixels.empty());
    const std::vector<InkColumns> ink = ink_columns(line.grey);
    int height = 0;
    for (const InkColumns& run : ink) height = std::max(height, run.bottom - run.top);
    const bool any = std::any_of(ink.begin(), ink.end(), [&](const InkColumns& run) { return looks_han(run, height); });
    EXPECT_EQ(any, c.han) << c.text;
  }
  // A rule below a line (a title bar's edge) joins no glyphs into one run.
  Drawn title = drawn_line(folder, "Order status 订单状态");
  ASSERT_FALSE(title.grey.pixels.empty());
  const std::vector<InkColumns> alone = ink_columns(title.grey);
  for (int x = 0; x < title.grey.width; ++x) title.grey.pixels[static_cast<std::size_t>(title.grey.height - 3) * title.grey.width + x] = 0;
  const std::vector<InkColumns> ruled = ink_columns(title.grey);
  ASSERT_EQ(ruled.size(), alone.size());
  for (std::size_t i = 0; i < alone.size(); ++i)
    EXPECT_EQ(std::make_pair(ruled[i].left, ruled[i].right), std::make_pair(alone[i].left, alone[i].right));
}

TEST(ScriptDecision, ChineseCharactersTakeThePlaceOfLatinReadingsOfTheirInk) {
  // Two Chinese characters 30 px wide and high, then "Anna" in four
  // letters, in a line 30 px high.
  const std::vector<InkColumns> ink = {{0, 28, 0, 30, 3.0},    {31, 58, 0, 30, 2.5},   {70, 88, 6, 30, 1.5},
                                       {90, 104, 12, 30, 1.3}, {106, 120, 12, 30, 1.3}, {122, 136, 12, 30, 2.0}};
  const std::vector<PlacedText> han_chars = {{"用", 0.92, 0, 28}, {"户", 0.92, 30, 58}, {"A", 0.9, 70, 88},
                                             {"n", 0.9, 90, 104}, {"n", 0.9, 106, 120}, {"a", 0.9, 122, 136}};
  struct Case {
    const char* about;
    std::vector<PlacedText> words;
    std::vector<PlacedText> han;
    const char* merged;  // empty: nothing changes
  };
  const std::vector<Case> cases = {
      {"three letters over two characters' ink, as sure", {{"FAP", 0.91, 0, 60}, {"Anna", 0.92, 70, 137}},
       han_chars, "用户 Anna"},
      {"a less sure Latin word", {{"FF", 0.76, 0, 60}, {"Anna", 0.92, 70, 137}}, han_chars, "用户 Anna"},
      {"Chinese left out by the first reading", {{"Anna", 0.92, 70, 137}}, han_chars, "用户 Anna"},
      {"a word inside the box of one the characters took", {{"FAP", 0.91, 0, 137}, {"Anna", 0.3, 70, 137}},
       {{"用", 0.92, 0, 28}, {"户", 0.92, 30, 58}}, "用户"},
      {"a sure Latin word over characters' ink, its letters as many as the runs",
       {{"FF", 0.97, 0, 60}, {"Anna", 0.92, 70, 137}}, han_chars, "用户 Anna"},
      {"a sure Latin word whose letters fit its ink",
       {{"Anna", 0.97, 70, 137}},
       {{"用", 0.85, 70, 88}, {"户", 0.85, 90, 104}, {"用", 0.85, 106, 120}, {"户", 0.85, 122, 136}},
       ""},
      {"a Chinese reading that is not Chinese throughout",
       {{"FAP", 0.91, 0, 60}},
       {{"用", 0.92, 0, 28}, {"P", 0.92, 30, 58}},
       ""},
      {"an unsure Chinese reading", {{"FF", 0.55, 0, 60}}, {{"用", 0.5, 0, 28}, {"户", 0.5, 30, 58}}, ""},
      {"an unsure Chinese reading, surer than the Latin one, on characters' ink",
       {{"ORSE", 0.3, 0, 60}, {"Anna", 0.92, 70, 137}},
       {{"用", 0.45, 0, 28}, {"户", 0.45, 30, 58}},
       "用户 Anna"},
      {"the second character of a word, unsure, after the first the characters took",
       {{"j@", 0.18, 0, 28}, {"ff", 0.18, 31, 58}, {"Anna", 0.92, 70, 137}},
       {{"用", 0.74, 0, 28}, {"户", 0.23, 31, 58}},
       "用户 Anna"},
      {"the second character of a word, unsure, after a sure first one under the same Latin word",
       {{"#3", 0.51, 0, 60}, {"Anna", 0.92, 70, 137}},
       {{"用", 0.92, 0, 28}, {"户", 0.0, 31, 58}},
       "用户 Anna"},
      {"an unsure first character under the Latin word", {{"FF", 0.25, 0, 60}}, {{"用", 0.49, 0, 28}, {"户", 0.0, 31, 58}},
       ""},
      {"unsure characters, one on each cell, under a Latin reading that spells no word",
       {{"#F", 0.25, 0, 60}, {"Anna", 0.92, 70, 137}},
       {{"用", 0.18, 0, 28}, {"户", 0.18, 31, 58}},
       "用户 Anna"},
      {"unsure characters under a Latin reading that spells no word, on one cell",
       {{"#F", 0.25, 0, 30}},
       {{"用", 0.18, 0, 14}, {"户", 0.18, 15, 30}},
       ""},
      {"unsure characters under a Latin word", {{"Fit", 0.25, 0, 60}}, {{"用", 0.18, 0, 28}, {"户", 0.18, 31, 58}},
       ""},
      {"a Latin word surer than the first character", {{"FF", 0.95, 0, 60}}, {{"用", 0.92, 0, 28}, {"户", 0.0, 31, 58}},
       ""},
      {"an unsure character with no character before it", {{"ff", 0.18, 31, 58}}, {{"户", 0.23, 31, 58}}, ""},
      {"an unsure character where the Latin letters fit the ink",
       {{"j@", 0.18, 0, 28}, {"f", 0.18, 31, 58}},
       {{"用", 0.74, 0, 28}, {"户", 0.23, 31, 58}},
       "用 f"},
      {"a character between two words the characters took",
       {{"FF", 0.4, 0, 28}, {"Ann", 0.3, 62, 88}},
       {{"用", 0.92, 0, 28}, {"户", 0.7, 31, 58}, {"用", 0.92, 70, 88}},
       "用户用"},
  };
  for (const Case& c : cases) {
    const auto merged = merged_han_words(c.words, c.han, ink);
    EXPECT_EQ(merged ? joined_line(*merged).text : "", c.merged) << c.about;
  }
  // 點 read with the Latin word after it ("Kin" for "點 in"; the Chinese
  // reading "點in"): the character takes its ink's part, the word keeps its
  // letters; a Latin letter read over a character's ink gives no such part.
  const std::vector<InkColumns> dot_in = {{0, 28, 0, 30, 3.0},   {31, 58, 0, 30, 2.5},  {70, 98, 0, 30, 2.4},
                                          {104, 108, 4, 30, 1.3}, {112, 126, 12, 30, 1.0}};
  const std::vector<PlacedText> dot_in_han = {{"會", 0.93, 0, 58},   {"議", 0.92, 30, 60},   {"點", 0.94, 70, 98},
                                              {"i", 0.94, 104, 108}, {"n", 0.94, 112, 126}};
  const auto dot_in_merged = merged_han_words({{"@m", 0.22, 0, 58}, {"Kin", 0.71, 70, 127}}, dot_in_han, dot_in);
  EXPECT_EQ(dot_in_merged ? joined_line(*dot_in_merged).text : "", "會議點 in");
  const auto no_part = merged_han_words({{"@m", 0.22, 0, 58}, {"KP", 0.71, 70, 127}},
                                        {{"會", 0.93, 0, 28}, {"議", 0.92, 31, 58}, {"點", 0.94, 70, 98}, {"P", 0.94, 99, 127}},
                                        {{0, 28, 0, 30, 3.0}, {31, 58, 0, 30, 2.5}, {70, 98, 0, 30, 2.4}, {99, 127, 0, 30, 2.4}});
  EXPECT_EQ(no_part ? joined_line(*no_part).text : "", "會議 KP");
  // "Ctrl+X": no ink shaped like a Chinese character, so no Chinese reading.
  const std::vector<InkColumns> latin = {{0, 14, 0, 24, 2.0}, {16, 22, 2, 24, 1.2}, {24, 32, 8, 24, 1.0},
                                         {34, 37, 0, 24, 1.0}, {40, 52, 6, 20, 1.0}, {54, 68, 0, 24, 1.5}};
  EXPECT_FALSE(wants_han_reading({{"Ctrl+X", 0.68, 0, 68}}, latin));
  EXPECT_TRUE(wants_han_reading({{"FAP", 0.91, 0, 60}, {"Anna", 0.92, 70, 137}}, ink));
  EXPECT_TRUE(wants_han_reading({{"Anna", 0.92, 70, 137}}, ink));
  // One square of many strokes alone (an icon beside a label) asks nothing.
  const std::vector<InkColumns> icon = {{0, 28, 0, 30, 3.0}, {40, 54, 12, 30, 1.3}, {56, 70, 12, 30, 1.3}};
  EXPECT_FALSE(wants_han_reading({{"@", 0.4, 0, 28}, {"nn", 0.95, 40, 70}}, icon));
}

// Ink of English text that looks like Chinese characters asks no Chinese
// reading where the reading explains it: letters that touch ("ed" of
// "needed", "ffi" of "office") under words English's word list holds, read
// surely, and the tall letters either side of a space ("p i" of "group
// into") joined into one cell. The same ink under a word no list holds
// still asks ("FAP" over two characters).
TEST(ScriptDecision, TouchingLettersOfListedWordsAskNoChineseReading) {
  // "needed" and "planned" at Nimbus Sans 11 enlarged twice, each "ed" one run
  const std::vector<InkColumns> needed = {{267, 279, 19, 35, 1.0},  {282, 296, 19, 35, 2.29}, {298, 327, 13, 35, 1.9},
                                          {330, 359, 13, 35, 1.9},  {601, 614, 19, 41, 1.62}, {617, 619, 13, 35, 1.0},
                                          {623, 636, 19, 35, 2.23}, {639, 651, 19, 35, 1.0},  {655, 667, 19, 35, 1.0},
                                          {670, 699, 13, 35, 1.9}};
  EXPECT_FALSE(wants_han_reading({{"needed", 0.96, 267, 360, true}, {"planned.", 0.96, 600, 707, true}}, needed));
  EXPECT_TRUE(wants_han_reading({{"needed", 0.96, 267, 360, false}, {"planned.", 0.96, 600, 707, true}}, needed));
  // an unsure word asks, listed or not
  EXPECT_TRUE(wants_han_reading({{"needed", 0.7, 267, 360, true}, {"planned.", 0.96, 600, 707, true}}, needed));
  // "group into" at Nimbus Sans 10: "p" and "i" join into a cell between
  // the words, as "pe" of "opened" and "ed" of "moved" look like characters
  const std::vector<InkColumns> group_into = {{101, 127, 19, 38, 1.88}, {448, 474, 14, 33, 1.88}, {636, 648, 19, 39, 2.17},
                                              {651, 657, 19, 33, 1.0},  {658, 671, 19, 33, 1.54}, {673, 684, 19, 33, 1.0},
                                              {687, 699, 19, 38, 1.67}, {709, 711, 13, 33, 2.0},  {715, 726, 19, 33, 1.0},
                                              {728, 733, 15, 33, 1.4},  {736, 749, 19, 33, 1.54}};
  const std::vector<PlacedText> read = {{"opened", 0.97, 85, 169, true}, {"moved", 0.96, 400, 475, true},
                                        {"group", 0.97, 635, 699, true}, {"into", 0.97, 708, 749, true}};
  EXPECT_FALSE(wants_han_reading(read, group_into));
  // the same ink where no word was read there is ink the reading left out
  EXPECT_TRUE(wants_han_reading({read[0], read[1]}, group_into));
}

// A Chinese character whose parts stand apart (格: 木 and 各) is one cell of
// ink on a line that shows Chinese characters; Latin letters as close ("ld")
// are lower than the line's characters, and on a line without any they stay
// apart whatever their height.
TEST(ScriptDecision, ACharactersPartsStandingApartAreOneCell) {
  // 价 in one run, 格's two parts, "Price"'s P and r, 元, on a line 22 high
  const std::vector<InkColumns> price = {{15, 37, 15, 37, 1.32}, {41, 49, 15, 36, 1.5},  {51, 63, 16, 37, 2.33},
                                         {73, 86, 17, 35, 1.54}, {89, 97, 21, 35, 1.0}, {185, 207, 15, 37, 2.23}};
  const auto cells = han_cells(price);
  ASSERT_EQ(cells.size(), 5u);
  EXPECT_EQ(std::make_pair(cells[1].left, cells[1].right), std::make_pair(41, 63));
  EXPECT_TRUE(looks_han(cells[1], 22));
  // "ttt" read over 价格 and "3" over 元: the two characters that look like
  // one ask for the Chinese reading
  EXPECT_TRUE(wants_han_reading({{"ttt", 0.0, 14, 64}, {"Price", 0.96, 73, 134}, {"3", 0.76, 185, 208}}, price));
  // "old" on a Latin line: its l and d stay two runs
  const std::vector<InkColumns> old_ink = {{0, 12, 8, 22, 2.0}, {15, 18, 0, 22, 1.0}, {21, 33, 0, 22, 2.2}};
  EXPECT_EQ(han_cells(old_ink).size(), 3u);
}

// The engine's boxes of a long run of characters drift by a character
// (traditional 您 read over the ink of 的): characters read one after the
// other, as many as the cells their boxes span, take those cells in order.
TEST(ScriptDecision, CharactersReadInARowTakeTheirCellsInOrder) {
  const std::vector<InkColumns> ink = {{14, 61, 15, 61, 3.6},   {65, 112, 15, 61, 2.6},  {118, 164, 15, 61, 1.9},
                                       {170, 216, 15, 61, 2.7}, {223, 267, 15, 61, 1.9}, {274, 316, 17, 61, 2.4},
                                       {327, 369, 15, 61, 1.7}, {379, 421, 15, 61, 3.0}, {429, 475, 15, 61, 2.1},
                                       {483, 527, 15, 61, 3.5}, {533, 579, 17, 61, 2.4}};
  const std::vector<PlacedText> read = {
      {"請", 0.97, 14, 81},   {"輸", 0.96, 88, 112},  {"入", 0.96, 118, 184}, {"您", 0.95, 191, 254},
      {"的", 0.97, 274, 299}, {"用", 0.93, 327, 353}, {"戶", 0.91, 379, 406}, {"名", 0.93, 429, 444},
      {"和", 0.96, 456, 475}, {"密", 0.96, 492, 553}, {"碼", 0.96, 553, 580}};
  const std::vector<PlacedText> placed = placed_on_ink(read, ink);
  ASSERT_EQ(placed.size(), ink.size());
  for (std::size_t i = 0; i < ink.size(); ++i)
    EXPECT_EQ(std::make_pair(placed[i].left, placed[i].right), std::make_pair(ink[i].left, ink[i].right))
        << placed[i].text;
}

// A glyph drawn in one form is more like that form than the other as the
// system's fonts draw them: what tells traditional text from simplified.
TEST(HanForms, InkIsMoreLikeTheFormItWasDrawnIn) {
  fx::TempFolder folder;
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"檔", "档"}, {"儲", "储"}, {"發", "发"}, {"戶", "户"}, {"錄", "录"}, {"點", "点"}};
  for (const auto& [traditional, simplified] : pairs) {
    for (const bool drawn_traditional : {true, false}) {
      const Drawn glyph = drawn_line(folder, drawn_traditional ? traditional : simplified);
      ASSERT_FALSE(glyph.grey.pixels.empty());
      const double like_traditional = glyph_likeness(glyph.grey, 0, glyph.grey.width, traditional);
      const double like_simplified = glyph_likeness(glyph.grey, 0, glyph.grey.width, simplified);
      EXPECT_EQ(like_traditional > like_simplified, drawn_traditional)
          << traditional << simplified << " " << like_traditional << " " << like_simplified;
    }
  }
}

TEST(ScriptDecision, OnlyDoubtfulReadingsOfLatinWordsAskTheChinesePackForLatinLetters) {
  fx::TempFolder folder;
  const Drawn keys = drawn_line(folder, "Ctrl+x");
  ASSERT_FALSE(keys.grey.pixels.empty());
  const std::vector<InkColumns> letters = ink_columns(keys.grey);
  // A title bar's three buttons drawn touching, one run 38 px high and
  // wide ("Wess)"), and two square icons apart ("Ea a").
  const std::vector<InkColumns> buttons = {{0, 86, 0, 38, 2.4}};
  const std::vector<InkColumns> icons = {{0, 36, 2, 38, 1.8}, {44, 80, 0, 36, 2.1}};
  // A title bar's buttons standing apart: an iconify bar and two square
  // signs ("Blox"), or with the frames' left sides beside them ("-IBIE").
  const std::vector<InkColumns> bar_and_squares = {{19, 31, 27, 31, 1.0}, {50, 64, 18, 31, 1.6}, {82, 96, 18, 31, 1.3}};
  const std::vector<InkColumns> framed = {
      {17, 29, 25, 29, 1.0}, {36, 42, 13, 33, 1.0}, {45, 65, 13, 33, 2.2}, {68, 74, 13, 33, 1.0}, {77, 97, 13, 33, 1.8}};
  struct Case {
    const char* text;
    double confidence;
    const std::vector<InkColumns>& ink;
    bool crisp;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"Ctrl+x", 0.54, letters, false, true},
      {"Ctrl+X", 0.82, letters, false, false},
      {"000", 0.4, letters, false, false},
      {"x", 0.3, letters, false, false},
      {"也圖", 0.5, letters, false, false},
      {"Wess)", 0.0, buttons, false, false},
      {"Ea a", 0.31, icons, false, false},
      {"Blox", 0.14, bar_and_squares, false, false},
      {"-IBIE", 0.0, framed, false, false},
      // a bitmap font's letters
      {"Ctrl+x", 0.54, letters, true, false},
  };
  for (const Case& c : cases) EXPECT_EQ(doubtful_latin(c.text, c.confidence, c.ink, c.crisp), c.asks) << c.text;
}

// A line in a bitmap font enlarged twice is crisp: its ink in blocks of two
// by two; smoothed text is not, small or large.
TEST(ScriptDecision, ABitmapFontsLineIsCrisp) {
  struct Case {
    const char* font;
    int pixels;
    bool bitmap;
  };
  const std::vector<Case> cases = {
      {"/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz", 13, true},
      {"/usr/share/fonts/X11/misc/9x15-ISO8859-1.pcf.gz", 15, true},
      {"/usr/share/fonts/X11/misc/10x20-ISO8859-1.pcf.gz", 20, true},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 11, false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", 13, false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 40, false},
  };
  for (const Case& c : cases) {
    fx::TempFolder folder;
    const auto grey = folder / "line.gray";
    std::vector<std::string> args{"convert", "-size", "480x64", "xc:white", "-font", c.font, "-pointsize",
                                  std::to_string(c.pixels), "-fill", "black"};
    if (c.bitmap) args.push_back("+antialias");
    args.insert(args.end(), {"-annotate", "+4+" + std::to_string(c.pixels + 4), "src/a.c:1:int main(void) Please",
                             "-filter", "Triangle", "-resize", "200%", "-depth", "8", "gray:" + grey.string()});
    ASSERT_EQ(fx::run_tool(args).exit_code, 0);
    std::ifstream file(grey, std::ios::binary);
    const GreyImage picture{960, 128, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {})};
    ASSERT_EQ(picture.pixels.size(), std::size_t(960 * 128));
    EXPECT_EQ(crisp_line(picture, 0, 0), c.bitmap) << c.font << " " << c.pixels;
    // the same pixels a pixel off the read image's even pixels
    EXPECT_FALSE(crisp_line(picture, 1, 0)) << c.font << " " << c.pixels;
  }
}

TEST(ScriptDecision, TenBetweenLatinWordsIsThePlusSignOfAKeyCombination) {
  struct Case {
    const char* about;
    std::vector<ReadWord> words;
    const char* joined;
    int left, right;  // of the first word after
  };
  const auto word = [](const char* text, int left, int right) { return ReadWord{text, 0.9, true, left, right}; };
  const std::vector<Case> cases = {
      {"a word of its own between two", {word("Ctrl", 0, 40), word("十", 42, 54), word("X", 56, 66)}, "Ctrl+X", 0, 66},
      {"several in a row",
       {word("Ctrl", 0, 40), word("十", 42, 54), word("Shift", 56, 96), word("十", 98, 110), word("S", 112, 122)},
       "Ctrl+Shift+S", 0, 122},
      {"inside a word", {word("Ctrl十A", 0, 66)}, "Ctrl+A", 0, 66},
      {"beside a label", {word("Cut", 0, 30), word("Ctrl", 80, 120), word("十", 122, 134), word("C", 136, 146)},
       "Cut Ctrl+C", 0, 30},
      {"between Chinese characters", {word("第", 0, 20), word("十", 22, 42), word("章", 44, 64)}, "第 十 章", 0, 20},
      {"at the line's end", {word("Ctrl", 0, 40), word("十", 42, 54)}, "Ctrl 十", 0, 40},
      {"beside a Chinese character", {word("A", 0, 10), word("十", 12, 24), word("中", 26, 46)}, "A 十 中", 0, 10},
      {"inside Chinese text", {word("第十章", 0, 64)}, "第十章", 0, 64},
  };
  for (const Case& c : cases) {
    const std::vector<ReadWord> mended = plus_signs_for_ten(c.words);
    EXPECT_EQ(joined_words(mended), c.joined) << c.about;
    ASSERT_FALSE(mended.empty()) << c.about;
    EXPECT_EQ(std::make_pair(mended.front().left, mended.front().right), std::make_pair(c.left, c.right)) << c.about;
  }
}

TEST(ScriptDecision, MarksOverLettersThatAReadingLeavesOutAreCounted) {
  fx::TempFolder folder;
  struct Case {
    const char* ink;
    const char* read;
    int unexplained;
  };
  for (const Case c : {Case{"Señor", "Senor", 1}, Case{"Señor", "Señor", 0}, Case{"mini jinx", "mini jinx", 0},
                       Case{"Über", "Uber", 2}, Case{"Why? Yes!", "Why? Yes!", 0}}) {
    const Drawn line = drawn_line(folder, c.ink);
    ASSERT_FALSE(line.grey.pixels.empty());
    EXPECT_EQ(unexplained_marks(line.grey, PlacedText{c.read, 0.9, 0, line.grey.width}), c.unexplained) << c.ink;
  }
}

// A shape under a glyph that only its grey joins to it (the foot of a
// serif "y" whose thin stroke fades) and one row of ink (an "o"'s faded
// rim) are no marks; a mark with paper between it and its letter is.
TEST(ScriptDecision, InkJoinedToItsGlyphByGreyIsNoMark) {
  // a body 12 wide and 20 high on rows 4-23, a shape 6 wide under it
  const auto picture = [](int mark_top, int mark_bottom, std::uint8_t gap) {
    GreyImage image{30, 36, std::vector<std::uint8_t>(30 * 36, 255)};
    const auto fill = [&](int left, int top, int right, int bottom, std::uint8_t level) {
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) image.pixels[static_cast<std::size_t>(y) * 30 + x] = level;
    };
    fill(8, 4, 20, 24, 0);
    fill(10, 24, 12, mark_top, gap);
    fill(8, mark_top, 14, mark_bottom, 0);
    return image;
  };
  const PlacedText word{"u", 0.9, 0, 30};
  EXPECT_EQ(unexplained_marks(picture(26, 30, 255), word), 1);
  EXPECT_EQ(unexplained_marks(picture(26, 30, 170), word), 0);
  EXPECT_EQ(unexplained_marks(picture(26, 27, 255), word), 0);
}

// A word whose ink holds a mark its letters leave out takes the other
// reading's word where that one accounts for it, however sure the kept
// reading's line was; not a plain misreading, nor a doubtful word.
TEST(MarkedWords, AWordTakesTheAccentItsInkHoldsFromTheOtherReading) {
  fx::TempFolder folder;
  struct Case {
    const char* ink;
    const char* kept;
    const char* other;
    double other_confidence;
    const char* read;
  };
  for (const Case c : {Case{"está", "esta", "está", 0.92, "está"}, Case{"está", "esta", "está", 0.3, "esta"},
                       Case{"esta", "esta", "está", 0.92, "esta"}, Case{"Señor", "Senor", "Sefior", 0.9, "Senor"},
                       Case{"Señor", "Senor", "Señor", 0.7, "Señor"}}) {
    const Drawn line = drawn_line(folder, c.ink);
    ASSERT_FALSE(line.grey.pixels.empty());
    const std::vector<ReadWord> kept = {{c.kept, 0.96, true, 0, line.grey.width}};
    const std::vector<ReadWord> other = {{c.other, c.other_confidence, false, 0, line.grey.width}};
    const auto words = words_with_their_marks(line.grey, kept, other);
    EXPECT_EQ(words ? words->front().text : kept.front().text, c.read) << c.ink << " " << c.other;
  }
}

// The inverted exclamation mark, a dot over a bar, read as "j" or "j;";
// a "j" keeps its hook.
TEST(MarkedWords, AnInvertedExclamationMarkIsNoJ) {
  fx::TempFolder folder;
  struct Case {
    const char* ink;
    const char* read;
    const char* mended;
  };
  for (const Case c : {Case{"¡Qué", "j;Qué", "¡Qué"}, Case{"¡Hola!", "jHola!", "¡Hola!"},
                       Case{"jQuery", "jQuery", "jQuery"}, Case{"just", "just", "just"}}) {
    const Drawn line = drawn_line(folder, c.ink);
    ASSERT_FALSE(line.grey.pixels.empty());
    std::vector<ReadWord> words = {{c.read, 0.9, false, 0, line.grey.width}};
    EXPECT_EQ(mend_inverted_exclamations(line.grey, words), std::string(c.read) != c.mended) << c.ink;
    EXPECT_EQ(words.front().text, c.mended) << c.ink;
  }
}

// The default languages (simplified and traditional Chinese, English) on
// lines as GTK draws them: each word comes back in its own script.
TEST(TesseractScripts, ReadsEachWordInItsOwnScript) {
  struct Case {
    const char* drawn;
    const char* read;
  };
  const std::vector<Case> cases = {
      {"用户 Anna 登录成功 login ok", "用户 Anna 登录成功 login ok"},
      // no spaces between Chinese characters: engines put them where there
      // are none
      {"订单 已发货 下午 Order shipped", "订单已发货下午 Order shipped"},
      {"订单 1042 已发货 下午 Order shipped", "订单 1042 已发货下午 Order shipped"},
      // traditional and simplified words beside Latin ones, each in its own
      // form ("會議 Meeting 下午 3 Hin Room B", "tt Price 25 7 per item")
      {"會議 Meeting 下午 3 點 in Room B", "會議 Meeting 下午 3 點 in Room B"},
      {"价格 Price 25 元 per item", "价格 Price 25 元 per item"},
      {"會議 Meeting 价格 Price", "會議 Meeting 价格 Price"},
      {"價格 Price 会议 Meeting", "價格 Price 会议 Meeting"},
      {"Order status 订单状态", "Order status 订单状态"},
      {"檔案已儲存", "檔案已儲存"},
      {"歡迎使用文字識別服務", "歡迎使用文字識別服務"},
      {"欢迎使用文字识别服务", "欢迎使用文字识别服务"},
      {"Señor Muñoz está aquí mañana", "Señor Muñoz está aquí mañana"},
      {"Le garçon a réservé une chambre à l'hôtel", "Le garçon a réservé une chambre à l'hôtel"},
      {"¿Dónde está la estación? ¡Qué bien!", "¿Dónde está la estación? ¡Qué bien!"},
      {"Cut Ctrl+X", "Cut Ctrl+X"},
  };
  auto recognition = make_tesseract_recognition();
  for (const Case& c : cases) {
    fx::TempFolder folder;
    const Drawn line = drawn_line(folder, c.drawn);
    ASSERT_FALSE(line.rgba.rgba.empty());
    auto read = recognition->recognize(line.rgba, {{"zh-Hans", "zh-Hant", "en-US"}, {}});
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(texts_of(*read), std::vector<std::string>{c.read}) << c.drawn;
  }
}

// How many Chinese packs a recognition with the default languages loads
// for `image`: the packs it loads (each counted as it leaves its legacy
// table unloaded) beyond those one with English alone loads, on one engine
// each so that no helper loads packs of its own.
long chinese_packs_loaded(const RgbaImage& image, const std::shared_ptr<const RgbaImage>& original = nullptr) {
  const auto packs_for = [&](std::vector<std::string> languages) {
    const long before = universal_ambiguities_skipped();
    auto read = make_tesseract_recognition(1)->recognize(image, {std::move(languages), {}, original});
    EXPECT_TRUE(read.ok()) << read.error().message;
    return universal_ambiguities_skipped() - before;
  };
  return packs_for({"zh-Hans", "zh-Hant", "en-US"}) - packs_for({"en-US"});
}

// An English page opens no Chinese pack: a terminal's rows in a bitmap font
// that English reads unsure ("src/a.c:1:int main(void)" at 0.52, its colons
// bitmap dots) are not read again by the Chinese pack, which reads such ink
// worse, while a line of Chinese characters opens both packs.
TEST(ScriptPacks, AChinesePackOpensOnlyForInkOfItsScript) {
  const std::vector<std::string> rows = {"$ grep -n main src/*.c", "src/a.c:1:int main(void)",
                                         "src/b.c:1:int main_loop(void)", "src/c.c:1:int main_menu(void)",
                                         "src/d.c:1:int main_exit(void)"};
  constexpr int kWidth = 320;
  const int tall = fx::kTerminalFirstBaseline + fx::kTerminalRowStep * static_cast<int>(rows.size());
  fx::TempFolder folder;
  fx::TerminalPixels terminal = fx::draw_fixed_terminal(folder.path(), rows, kWidth, tall);
  ASSERT_FALSE(terminal.enlarged.empty());
  const auto original = std::make_shared<const RgbaImage>(RgbaImage{kWidth, tall, std::move(terminal.original)});
  EXPECT_EQ(chinese_packs_loaded(RgbaImage{2 * kWidth, 2 * tall, std::move(terminal.enlarged)}, original), 0);

  const Drawn chinese = drawn_line(folder, "欢迎使用文字识别服务");
  ASSERT_FALSE(chinese.rgba.rgba.empty());
  EXPECT_EQ(chinese_packs_loaded(chinese.rgba), 2);
}

TEST(TesseractEngine, LoadsWithoutTheLegacyAmbiguityTable) {
  const long before = universal_ambiguities_skipped();
  auto engine = load_engine(engine_setup({"eng"}, {}));
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  // English and the Latin script's pack beside it
  EXPECT_EQ(universal_ambiguities_skipped() - before, static_cast<long>(engine_setup({"eng"}, {}).packs.size()));
}

TEST(TesseractEngine, LoadsWithTheLegacyAdaptiveMatcherOff) {
  for (const char* pack : {"eng", "chi_sim"}) {
    auto engine = load_engine(engine_setup({pack}, {}));
    ASSERT_TRUE(engine.ok()) << engine.error().message;
    bool adaptive = true;
    ASSERT_TRUE((*engine)->GetBoolVariable("classify_enable_adaptive_matcher", &adaptive)) << pack;
    EXPECT_FALSE(adaptive) << pack;
  }
}

}  // namespace
}  // namespace kiv::text_recognition
