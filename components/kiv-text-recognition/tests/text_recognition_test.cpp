// Text recognition with tesseract: language tags to packs, reading a known
// line against the tesseract command, custom words, missing packs and bad
// images.

#include <gtest/gtest.h>
#include <tesseract/baseapi.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <filesystem>
#include <optional>
#include <random>
#include <thread>
#include <tuple>
#include <utility>

#include "glyphs/bitmap_glyphs.hpp"
#include "engine/tesseract_engine.hpp"
#include "scripts/tesseract_languages.hpp"
#include "readings/tesseract_noise.hpp"
#include "readings/tesseract_second_reading.hpp"
#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "kiv/text_recognition/tessdata_dir.hpp"
#include "terminal_in_place.hpp"
#include "text_fixtures.hpp"
#include "engine/user_words_file.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

struct PackCase {
  const char* tag;
  std::optional<std::string> pack;
};

TEST(TesseractLanguages, MapsTagsToPacks) {
  const PackCase cases[] = {
      {"en-US", "eng"},          {"EN_gb", "eng"},           {"en", "eng"},
      {"zh-Hans", "chi_sim"},    {"zh-Hant", "chi_tra"},     {"zh-Hant-HK", "chi_tra"},
      {"zh-TW", "chi_tra"},      {"zh-CN", "chi_sim"},       {"zh", "chi_sim"},
      {"de-DE", "deu"},          {"pt-BR", "por"},           {"ja-JP", "jpn"},
      {"sr-Latn-RS", "srp_latn"}, {"sr", "srp"},             {"fil-PH", "fil"},
      {"eng", "eng"},            {"chi_sim", "chi_sim"},     {"x-private", std::nullopt},
      {"", std::nullopt},        {"12-34", std::nullopt},    {"qq", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tesseract_pack_for(c.tag), c.pack) << c.tag;
}

TEST(TesseractLanguages, ListsEachPackOnceInOrder) {
  auto packs = tesseract_packs_for({"zh-Hans", "zh-Hant", "en-US", "en-GB", "zh-CN"});
  ASSERT_TRUE(packs.ok());
  EXPECT_EQ(*packs, (std::vector<std::string>{"chi_sim", "chi_tra", "eng"}));
  auto unknown = tesseract_packs_for({"en-US", "qq-QQ"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().kind, ErrorKind::invalid_argument);
  EXPECT_EQ(unknown.error().message, "no tesseract language pack is known for language qq-QQ");
}

TEST(TesseractLanguages, EnginesLoadThePacksOfSpacedScriptsFirst) {
  using Packs = std::vector<std::string>;
  const std::pair<Packs, Packs> cases[] = {
      {{"chi_sim", "chi_tra", "eng"}, {"eng", "chi_sim", "chi_tra"}},
      {{"jpn", "deu", "tha", "fra"}, {"deu", "fra", "jpn", "tha"}},
      {{"eng"}, {"eng"}},
      {{"chi_tra"}, {"chi_tra"}},
  };
  for (const auto& [given, loaded] : cases) EXPECT_EQ(engine_pack_order(given), loaded);
}

TEST(TesseractLanguages, EnglishReadsBesideTheLatinScriptPack) {
  using Packs = std::vector<std::string>;
  struct Case {
    Packs given;
    bool latin_installed;
    Packs loaded;
  };
  const Case cases[] = {
      {{"eng"}, true, {"eng", "Latin"}},
      {{"eng", "chi_sim", "chi_tra"}, true, {"eng", "Latin", "chi_sim", "chi_tra"}},
      {{"deu", "eng"}, true, {"deu", "eng", "Latin"}},
      {{"eng", "Latin"}, true, {"eng", "Latin"}},
      {{"eng"}, false, {"eng"}},
      {{"deu", "chi_sim"}, true, {"deu", "chi_sim"}},
  };
  for (const auto& c : cases) {
    auto installed = [&c](const std::string& pack) { return pack == "Latin" && c.latin_installed; };
    EXPECT_EQ(with_script_packs(c.given, installed), c.loaded) << c.given.front() << " " << c.latin_installed;
  }
}

TEST(TesseractLanguages, UnsureWordsAreReadAgainWithTheLatinScriptFirst) {
  using Packs = std::vector<std::string>;
  const std::pair<Packs, Packs> cases[] = {
      {{"eng", "Latin", "chi_sim", "chi_tra"}, {"Latin", "eng"}},
      {{"deu", "eng", "Latin", "jpn"}, {"Latin", "deu", "eng"}},
      {{"eng", "chi_sim"}, {}},
      {{"chi_tra"}, {}},
  };
  for (const auto& [packs, again] : cases) EXPECT_EQ(unsure_word_packs(packs), again) << packs.front();
}

// Pack files: a count of parts, their offsets (-1 for a missing part), the
// parts in order.
using PackParts = std::vector<std::pair<std::size_t, std::string>>;
constexpr std::uint32_t kPackPartCount = 24;

std::string pack_file(const PackParts& parts) {
  std::vector<std::int64_t> offsets(kPackPartCount, -1);
  std::string body;
  const std::size_t header = sizeof kPackPartCount + kPackPartCount * sizeof(std::int64_t);
  for (const auto& [index, bytes] : parts) {
    offsets[index] = static_cast<std::int64_t>(header + body.size());
    body += bytes;
  }
  std::string file(reinterpret_cast<const char*>(&kPackPartCount), sizeof kPackPartCount);
  file.append(reinterpret_cast<const char*>(offsets.data()), offsets.size() * sizeof(std::int64_t));
  return file + body;
}

// The parts of a pack file as tesseract takes them apart: each runs from
// its offset to the next part's.
std::optional<PackParts> parts_of(const std::vector<char>& file) {
  std::uint32_t count = 0;
  if (file.size() < sizeof count) return std::nullopt;
  std::memcpy(&count, file.data(), sizeof count);
  if (count != kPackPartCount || file.size() < sizeof count + count * sizeof(std::int64_t)) return std::nullopt;
  std::vector<std::int64_t> offsets(count);
  std::memcpy(offsets.data(), file.data() + sizeof count, count * sizeof(std::int64_t));
  PackParts parts;
  auto at = static_cast<std::int64_t>(sizeof count + count * sizeof(std::int64_t));
  for (std::size_t i = 0; i < count; ++i) {
    if (offsets[i] < 0) continue;
    if (offsets[i] != at) return std::nullopt;
    auto end = static_cast<std::int64_t>(file.size());
    for (std::size_t j = i + 1; j < count; ++j) {
      if (offsets[j] >= 0) {
        end = offsets[j];
        break;
      }
    }
    parts.emplace_back(i, std::string(file.data() + at, file.data() + end));
    at = end;
  }
  return parts;
}

TEST(TesseractPacks, AScriptPackIsReadWithoutItsWordList) {
  const PackParts whole = {{17, "network"}, {18, "punctuation"}, {19, "many words"}, {20, "numbers"}, {23, "4.0"}};
  const PackParts without_words = {{17, "network"}, {18, "punctuation"}, {20, "numbers"}, {23, "4.0"}};
  struct Case {
    const char* name;
    PackParts parts;
    PackParts read;
  };
  const Case cases[] = {
      {"Latin.traineddata", whole, without_words},
      {"Latin.traineddata", {{17, "network"}, {19, "words last"}}, {{17, "network"}}},
      {"Latin.traineddata", {{19, "only words"}}, {}},
      {"Latin.traineddata", without_words, without_words},
      {"eng.traineddata", whole, whole},
  };
  fx::TempFolder folder;
  for (const auto& c : cases) {
    const auto path = folder / c.name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << pack_file(c.parts);
    std::vector<char> data;
    ASSERT_TRUE(read_pack(path.c_str(), &data)) << c.name;
    EXPECT_EQ(parts_of(data), std::optional<PackParts>(c.read)) << c.name << " with " << c.parts.size() << " parts";
  }
  // Cut short inside its table of parts, or not there at all.
  std::ofstream(folder / "Latin.traineddata", std::ios::binary | std::ios::trunc) << pack_file(whole).substr(0, 40);
  std::vector<char> data;
  EXPECT_FALSE(read_pack((folder / "Latin.traineddata").c_str(), &data));
  EXPECT_FALSE(read_pack((folder / "Cyrillic.traineddata").c_str(), &data));
}

// A pack folder others point to (TESSDATA_PREFIX) with a FIFO or a terminal
// where a pack should be: refused at once, and the terminal is never taken
// as the controlling one of a session leader without one.
TEST(TesseractPacks, APackThatIsNoRegularFileIsRefusedAtOnce) {
  fx::TempFolder folder;
  const auto fifo = folder / "eng.traineddata";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<char> data;
  EXPECT_FALSE(read_pack(fifo.c_str(), &data));
  kiv::testing::TerminalInPlace terminal;
  if (terminal.far_end().empty()) GTEST_SKIP() << "no pseudo-terminals here";
  for (const char* name : {"eng.traineddata", "Latin.traineddata"}) {
    const auto linked = folder / ("tty-" + std::string(name)).c_str();
    std::filesystem::create_symlink(terminal.far_end(), linked);
    EXPECT_EQ(kiv::testing::in_a_session_without_terminal([&]() -> std::string {
                std::vector<char> read;
                return read_pack(linked.c_str(), &read) ? "read" : "";
              }),
              "")
        << name;
  }
}

// A line picture is dark ink on white paper whatever the screen showed: an
// engine reads a line again inverted only when it is less than half sure
// of it (at the engine's own 0.7, that second pass was two fifths of the
// reading of a dialog).
TEST(TesseractEngine, ReadsOnlyLinesItIsLessThanHalfSureOfAgainInverted) {
  auto engine = load_engine(engine_setup({"eng"}, {}));
  ASSERT_TRUE(engine) << engine.error().message;
  double threshold = 1;
  ASSERT_TRUE((*engine)->GetDoubleVariable("invert_threshold", &threshold));
  EXPECT_DOUBLE_EQ(threshold, 0.5);
}

TEST(TesseractText, SpacesBetweenCharactersOfUnspacedScriptsGo) {
  const std::pair<std::string, std::string> cases[] = {
      {"\u6b22\u8fce \u4f7f \u7528 \u6587\u5b57", "\u6b22\u8fce\u4f7f\u7528\u6587\u5b57"},
      {"\u8bf7 \u8f93\u5165 \u3002 \u30ab \u30ca", "\u8bf7\u8f93\u5165\u3002\u30ab\u30ca"},
      {"Sign in \u767b \u5f55 now", "Sign in \u767b\u5f55 now"},
      {"after the  new", "after the  new"},
      {"\uc548\ub155 \ud558\uc138\uc694", "\uc548\ub155 \ud558\uc138\uc694"},  // hangul keeps its spaces
      {" \u6587 ", " \u6587 "},
  };
  for (const auto& [read, shown] : cases) EXPECT_EQ(without_spaces_in_unspaced_scripts(read), shown) << read;
}

RgbaImage login_image(const fx::TempFolder& folder) {
  const auto png = folder / "login.png";
  if (!fx::write_login_png(png)) return {};
  return RgbaImage{fx::kLoginWidth, fx::kLoginHeight, fx::rgba_of_png(png)};
}

TEST(TesseractRecognition, ReadsTheLineTheTesseractCommandReadsWithItsBox) {
  fx::TempFolder folder;
  const RgbaImage image = login_image(folder);
  ASSERT_EQ(image.rgba.size(), std::size_t{fx::kLoginWidth * fx::kLoginHeight * 4});
  ASSERT_EQ(fx::tesseract_command_text(folder / "login.png"), fx::kLoginLine);

  auto recognition = make_tesseract_recognition();
  auto lines = recognition->recognize(image, {{"en-US"}, {}});
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  ASSERT_EQ(lines->size(), 1u);
  const TextObservation& line = lines->front();
  ASSERT_FALSE(line.candidates.empty());
  EXPECT_LE(line.candidates.size(), kiv::platform::kMaxTextCandidates);
  EXPECT_EQ(line.candidates.front().text, fx::kLoginLine);
  EXPECT_GT(line.candidates.front().confidence, 0.5);
  EXPECT_LE(line.candidates.front().confidence, 1.0);
  // The text starts at x 20 with its baseline at y 75 (40 pt: about 30 px
  // above it, descenders a few below); the box's origin is bottom-left.
  const double left = line.box.x * fx::kLoginWidth;
  const double top = (1.0 - line.box.y - line.box.height) * fx::kLoginHeight;
  const double bottom = (1.0 - line.box.y) * fx::kLoginHeight;
  EXPECT_NEAR(left, 20, 6);
  EXPECT_NEAR(top, 45, 8);
  EXPECT_NEAR(bottom, 75, 8);
  EXPECT_GT(line.box.width * fx::kLoginWidth, 300);
}

TEST(TesseractSecondReading, WordsThatLookAccentedAreReadAgain) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Cr\u00e8me", true},         // an accented letter the Latin pack gave
      {"Bj\u00e9rn", true},         // a wrong one is still a sign
      {"\u0141\u00f3d\u017a", true},  // Latin Extended-A
      {"Briicke", true},            // English's "ü"
      {"Jiirgen", true},
      {"minutes", false},
      {"Hawaii", false},            // "ii" at a word's end
      {"ii", false},                // a numeral
      {"XII", false},
      {"3\u00d74", false},          // the multiplication sign
      {"10\u00f72", false},         // the division sign
      {"\u03a9mega", false},        // Greek
      {"\u2014", false},            // a dash
      {"\u6b22\u8fce", false},      // Chinese
      {"user@host:~/project$", false},
      {"", false},
  };
  for (const auto& [word, accented] : cases) EXPECT_EQ(looks_accented(word), accented) << word;
}

TEST(TesseractSecondReading, AnUnsureOrAccentedWordAsksForIt) {
  struct Case {
    std::vector<ReadWord> words;
    ReadAgain why;
  };
  const std::vector<Case> cases = {
      {{{"Please", 0.96, true}, {"LOGIN", 0.9, false}}, ReadAgain::no},
      {{{"Creme", 0.82, true}, {"br\u00fbl\u00e9e", 0.92, false}}, ReadAgain::accented},
      {{{"Briicke", 0.91, false}, {"Ano", 0.36, true}}, ReadAgain::unsure},  // unsure counts first
      {{{"$", 0.2, false}, {"12", 0.3, false}}, ReadAgain::no},             // no letter: no word to doubt
      {{}, ReadAgain::no},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(wants_second_reading(cases[i].words), cases[i].why) << "case " << i;
}

// A line read as one sign opens no other script's pack: one character
// read short of sure, or two read barely; a word, two words, or a sign read
// surely still may.
TEST(TesseractSecondReading, ALoneUnsureSignAsksForNoOtherScript) {
  struct Case {
    std::vector<ReadWord> words;
    bool lone_sign;
  };
  const std::vector<Case> cases = {
      {{{"a", 0.59, false}}, true},            // one character under 0.8
      {{{"\u00e9", 0.7, false}}, true},       // accented, still one character
      {{{"a", 0.85, true}}, false},            // read surely
      {{{"Y", 0.30, false}}, true},            // two characters at most, under 0.4
      {{{"wr", 0.31, false}}, true},
      {{{"S2", 0.55, false}}, false},          // two characters read half sure: a label
      {{{"wr", 0.45, false}}, false},
      {{{"Ano", 0.2, false}}, false},          // three characters: a word
      {{{"a", 0.3, false}, {"b", 0.3, false}}, false},  // two words
      {{}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lone_unsure_sign(cases[i].words), cases[i].lone_sign) << "case " << i;
}

TEST(TesseractSecondReading, AnAccentedLineKeepsTheSecondReadingUnlessMuchLessSure) {
  using Words = std::vector<ReadWord>;
  const Words ten_minutes = {{"ten", 0.96, true}, {"minutes", 0.4, true}};
  const Words ten_ninutes = {{"ten", 0.96, true}, {"ninutes", 0.85, false}};
  const Words creme = {{"Creme", 0.93, true}};
  const Words creme_accented = {{"Cr\u00e8me", 0.92, false}};
  const Words laliee = {{"Laliee", 0.4, false}};
  const Words one_alice = {{"1", 0.5, false}, {"alice", 0.5, true}};
  struct Case {
    ReadAgain why;
    double first;
    const Words& first_words;
    double second;
    const Words& second_words;
    bool second_wins;
  };
  const std::vector<Case> cases = {
      {ReadAgain::no, 0.5, creme, 0.9, creme_accented, false},
      {ReadAgain::unsure, 0.80, laliee, 0.90, one_alice, true},
      {ReadAgain::unsure, 0.93, laliee, 0.92, one_alice, false},
      {ReadAgain::accented, 0.93, creme, 0.92, creme_accented, true},
      {ReadAgain::accented, 0.80, creme, 0.90, creme_accented, true},
      {ReadAgain::accented, 0.95, creme, 0.85, creme_accented, false},
      // a listed word turned into an unlisted one of plain letters
      {ReadAgain::unsure, 0.79, ten_minutes, 0.88, ten_ninutes, false},
      {ReadAgain::accented, 0.79, ten_minutes, 0.88, ten_ninutes, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(second_reading_wins(c.why, {c.first, c.first_words}, {c.second, c.second_words}), c.second_wins)
        << "case " << i;
  }
}

// Another reading of the same ink gives up none of the first's digits and
// symbols of code, paths and prompts, and turns none of its ASCII symbols
// into a letter beyond ASCII; letters it may change (accents, a word the
// first read wrong).
TEST(TesseractSecondReading, ASecondReadingKeepsTheFirstsSymbols) {
  struct Case {
    const char* first;
    const char* second;
    bool trades;
  } const cases[] = {
      {"dana@tide:~/project$", "dana\u011dtide:~/project$", true},
      {"root@gw1:/etc/cron.d#", "root\u00fbgw1:/etc/cron.d#", true},
      {"root@gw1:/etc/cron.d#", "root\u00eagw1:/etc/cron.d#", true},
      {"eth0 link is up", "eth\u00f0 is up", true},
      {"$((11*101))", "$(\u20ac(\u20ac11%101))", true},
      {"10:12 src/a.c:1:int x;", "10:12 src/a.c\u017c1:int x;", true},
      {"a=b", "a:b", true},
      {"x 2 y", "x z y", true},
      {"Creme brulee", "Cr\u00e8me br\u00fbl\u00e9e", false},
      {"Briicke 12", "Br\u00fccke 12", false},
      {"a=h ==!", "a=h x==", false},  // the "!" left out, the "=" kept
      {"$ export PAGER=less", "$ export PAGER=less", false},
      {"Senor", "Se\u00f1or", false},
      {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(trades_ascii_symbols(c.first, c.second), c.trades) << c.first << " / " << c.second;
  // The second reading of a line is not kept when it trades them.
  const std::vector<ReadWord> prompt = {{"dana@tide:~/project$", 0.45, false}};
  const std::vector<ReadWord> accented = {{"dana\u011dtide:~/project$", 0.8, false}};
  EXPECT_FALSE(second_reading_wins(ReadAgain::unsure, {0.45, prompt}, {0.8, accented}));
  EXPECT_FALSE(second_reading_wins(ReadAgain::accented, {0.45, prompt}, {0.8, accented}));
}

// Lines of Latin-script languages other than English, black on white, as
// large as a screen's 26 px text doubled for recognition.
RgbaImage accented_image(const fx::TempFolder& folder, const std::vector<std::string>& lines) {
  const int height = static_cast<int>(120 * lines.size() + 40);
  std::vector<std::string> args = {"convert", "-size", "1700x" + std::to_string(height), "xc:white",
                                   "-font", "DejaVu-Sans", "-pointsize", "52", "-fill", "black"};
  for (std::size_t i = 0; i < lines.size(); ++i)
    args.insert(args.end(), {"-annotate", "+40+" + std::to_string(100 + 120 * i), lines[i]});
  const auto png = folder / "accents.png";
  args.push_back(png.string());
  if (fx::run_tool(args).exit_code != 0) return {};
  return RgbaImage{1700, height, fx::rgba_of_png(png)};
}

// English alone reads these "Uber die Briicke ... Jurgen und Bjorn" and
// "Afio nuevo en la montafia: pifiata y cancion"; beside the Latin pack, it
// reads the last two "Créme brulee" and "Déja vu a la fenétre du chateau",
// more confidently than Latin leading reads them right. The last comes back
// "esta" and "j;Qué" from the surest reading, the Latin pack's "está" in a
// reading it trusts less over "jQué".
TEST(TesseractRecognition, ReadsAccentedLatinUnderEnglish) {
  const std::vector<std::string> lines = {
      "\u00dcber die Br\u00fccke gehen J\u00fcrgen und Bj\u00f6rn",
      "A\u00f1o nuevo en la monta\u00f1a: pi\u00f1ata y canci\u00f3n",
      "Cr\u00e8me br\u00fbl\u00e9e et caf\u00e9 au lait",
      "D\u00e9j\u00e0 vu \u00e0 la fen\u00eatre du ch\u00e2teau",
      "\u00bfD\u00f3nde est\u00e1 la estaci\u00f3n? \u00a1Qu\u00e9 bien!",
  };
  fx::TempFolder folder;
  const RgbaImage image = accented_image(folder, lines);
  ASSERT_FALSE(image.rgba.empty());
  for (const auto& languages : {std::vector<std::string>{"en-US"}, std::vector<std::string>{"zh-Hans", "en-US"}}) {
    auto read = make_tesseract_recognition()->recognize(image, {languages, {}});
    ASSERT_TRUE(read.ok()) << read.error().message;
    std::vector<std::string> texts;
    for (const auto& line : *read) texts.push_back(line.candidates.front().text);
    EXPECT_EQ(texts, lines) << languages.front();
  }
}

// A table's column heads, 16 px DejaVu Sans doubled as a crop is for
// recognition: the engine reads the one's flag and foot "l" ("Ql"); its
// ink tells the one from an "l" or a capital "I", whose ink is a bare bar.
TEST(TesseractRecognition, AOneBesideACapitalIsReadAsAOne) {
  fx::TempFolder folder;
  const auto draw = [&](const std::string& text, int width) -> GreyImage {
    const auto png = folder / "heads.png";
    if (fx::run_tool({"convert", "-size", std::to_string(width) + "x80", "xc:white", "-font", "DejaVu-Sans",
                      "-pointsize", "32", "-fill", "black", "-annotate", "+20+50", text, png.string()})
            .exit_code != 0)
      return {};
    GreyImage grey{width, 80, {}};
    const std::vector<std::uint8_t> rgba = fx::rgba_of_png(png);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) grey.pixels.push_back(rgba[i]);
    return grey;
  };
  for (const auto& [glyph, one] : std::vector<std::pair<const char*, bool>>{{"1", true}, {"l", false}, {"I", false}}) {
    const GreyImage ink = draw(glyph, 60);
    ASSERT_FALSE(ink.pixels.empty());
    // the line is as high as the glyph's ink
    LineBox line{0, ink.height, ink.width, 0};
    for (int y = 0; y < ink.height; ++y) {
      for (int x = 0; x < ink.width; ++x) {
        if (ink.pixels[static_cast<std::size_t>(y) * ink.width + x] >= 128) continue;
        line.top = std::min(line.top, y);
        line.bottom = std::max(line.bottom, y + 1);
      }
    }
    EXPECT_EQ(look_alike(LinePixels{ink, 0, 0, line}, line, 'l'), one ? '1' : 0) << glyph;
  }
  const GreyImage heads = draw("Q1", 120);
  ASSERT_FALSE(heads.pixels.empty());
  RgbaImage image{heads.width, heads.height, {}};
  for (std::uint8_t v : heads.pixels) image.rgba.insert(image.rgba.end(), {v, v, v, 255});
  auto read = make_tesseract_recognition()->recognize(image, {{"en-US"}, {}});
  ASSERT_TRUE(read.ok()) << read.error().message;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().candidates.front().text, "Q1");
}

// A doubtful line is noise unless it has two words or more and sure words
// (confident, four letters or more) make half of them.
TEST(TesseractNoise, ADoubtfulLineStaysWhenSureWordsMakeHalfOfIt) {
  struct Case {
    ReadText line;
    bool noise;
  };
  const std::vector<Case> cases = {
      {{"sro/a.ct1zint main(void)", 0.52, 2, 1}, false},
      {{"sre/b.ct1tint main_loop(void) x", 0.5, 3, 1}, true},
      {{"Settings", 0.5, 1, 1}, true},
      {{"(=) (6) [x]", 0.55, 3, 0}, true},
      {{"Bele) Gave)", 0.3, 2, 0}, true},
      {{"Save the document", 0.9, 3, 2}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(noise_lines({c.line}).front(), c.noise) << c.line.text;
  for (const auto& [word, confidence, sure] : std::vector<std::tuple<const char*, double, bool>>{
           {"main(void)", 0.87, true}, {"main", 0.84, false}, {"[x]", 0.95, false}, {"Müll", 0.9, true}})
    EXPECT_EQ(sure_word(word, confidence), sure) << word;
}

// A line with more symbols than letters and digits is noise unless it
// holds a sure word or many words read surely: a shell's line of code is
// text, a row of icons none.
TEST(TesseractNoise, ALineOfSymbolsStaysWhenItHoldsASureWord) {
  struct Case {
    ReadText line;
    bool noise;
  };
  const std::vector<Case> cases = {
      {{"if [ \"$a\" == \"$b\" ]; then", 0.9, 7, 1}, false},
      {{"if [ \"$a\" == \"$b\" ]; then", 0.7, 7, 0}, true},
      // many short names and signs, read surely
      {{"let ok = (a != b) && (c == d);", 0.85, 10, 0}, false},
      {{"(=) (6) [x] {} <>", 0.9, 5, 0}, true},
      {{"(=) (6) [x]", 0.95, 3, 0}, true},
      {{"<> {} ##", 0.9, 3, 0}, true},
      {{"", 0.9, 0, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(noise_lines({c.line}).front(), c.noise) << c.line.text;
}

TEST(TesseractRecognition, EnglishReadsWithoutTheLatinScriptPack) {
  fx::TempFolder packs;
  ASSERT_TRUE(fx::make_english_only_packs(packs, tessdata_dir()));
  fx::TempFolder folder;
  const RgbaImage image = login_image(folder);
  ASSERT_EQ(::setenv("TESSDATA_PREFIX", packs.path().c_str(), 1), 0);
  auto lines = make_tesseract_recognition()->recognize(image, {{"en-US"}, {}});
  ::unsetenv("TESSDATA_PREFIX");
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(lines->front().candidates.front().text, fx::kLoginLine);
}

TEST(UserWordsFile, IsPrivateHoldsOneWordALineAndGoesWithItsOwner) {
  fx::TempFolder tmp;
  ASSERT_EQ(::setenv("TMPDIR", tmp.path().c_str(), 1), 0);
  auto file = UserWordsFile::create({"LOGIN", "two words", "line\nbreak"});
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(file.ok()) << file.error().message;
  const std::string path = file->path();
  EXPECT_EQ(std::filesystem::path(path).parent_path(), tmp.path());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ostringstream content;
  content << std::ifstream(path).rdbuf();
  EXPECT_EQ(content.str(), "LOGIN\ntwo words\nline break\n");
  { UserWordsFile moved = std::move(*file); }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TesseractRecognition, CustomWordsLeaveNoFileBehind) {
  fx::TempFolder folder;
  fx::TempFolder tmp;
  const RgbaImage image = login_image(folder);
  ASSERT_FALSE(image.rgba.empty());
  ASSERT_EQ(::setenv("TMPDIR", tmp.path().c_str(), 1), 0);
  auto lines = make_tesseract_recognition()->recognize(image, {{"en-US"}, {"LOGIN", "Please"}});
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(lines->front().candidates.front().text, fx::kLoginLine);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// tesseract would otherwise start OpenMP workers that spin on every core.
TEST(TesseractRecognition, RecognisesOnTheCallingThreadAlone) {
  fx::TempFolder folder;
  const RgbaImage image = login_image(folder);
  ASSERT_FALSE(image.rgba.empty());
  auto recognition = make_tesseract_recognition();
  const std::size_t before = thread_count();
  for (int round = 0; round < 2; ++round) {
    std::size_t during = 0;
    std::thread caller([&] {
      auto lines = recognition->recognize(image, {{"en-US"}, {}});
      EXPECT_TRUE(lines.ok() && lines->size() == 1u);
      during = thread_count();
    });
    caller.join();
    EXPECT_EQ(during, before + 1) << "round " << round;
  }
}

TEST(TesseractRecognition, AnImageWithoutTextHasNoLines) {
  RgbaImage blank{200, 80, std::vector<std::uint8_t>(200 * 80 * 4, 255)};
  auto lines = make_tesseract_recognition()->recognize(blank, {{"en-US"}, {}});
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  EXPECT_TRUE(lines->empty());
}

TEST(TesseractRecognition, AMissingPackIsUnavailableAndNamesIt) {
  fx::TempFolder packs;
  ASSERT_TRUE(fx::make_english_only_packs(packs, tessdata_dir()));
  ASSERT_EQ(::setenv("TESSDATA_PREFIX", packs.path().c_str(), 1), 0);
  RgbaImage blank{20, 20, std::vector<std::uint8_t>(20 * 20 * 4, 255)};
  auto lines = make_tesseract_recognition()->recognize(blank, {{"en-US", "zh-Hant"}, {}});
  ::unsetenv("TESSDATA_PREFIX");
  ASSERT_FALSE(lines.ok());
  EXPECT_EQ(lines.error().kind, ErrorKind::unavailable);
  EXPECT_EQ(lines.error().message, "tesseract language pack chi_tra is not installed in " + packs.path().string());
  EXPECT_EQ(lines.error().recovery_hint, "install the package tesseract-ocr-chi-tra");
}

TEST(TesseractRecognition, RefusesImagesWhoseBytesDoNotMatchTheirSize) {
  auto recognition = make_tesseract_recognition();
  const RgbaImage bad[] = {
      {10, 10, std::vector<std::uint8_t>(10 * 10 * 4 - 1, 255)},
      {0, 10, {}},
      {10, -1, {}},
  };
  for (const auto& image : bad) {
    auto lines = recognition->recognize(image, {{"en-US"}, {}});
    ASSERT_FALSE(lines.ok());
    EXPECT_EQ(lines.error().kind, ErrorKind::invalid_argument);
  }
  auto no_language = recognition->recognize(RgbaImage{1, 1, {255, 255, 255, 255}}, {{}, {}});
  ASSERT_FALSE(no_language.ok());
  EXPECT_EQ(no_language.error().kind, ErrorKind::invalid_argument);
}

TEST(TesseractRecognition, ReadsNothingWithoutFailingOnTinyImages) {
  // a pixel, a row or a column, and sizes about the pixels worked on
  // together, flat, half ink and noise
  auto recognition = make_tesseract_recognition();
  std::mt19937 random(3);
  for (const auto& [width, height] : {std::pair{1, 1}, {1, 2}, {2, 1}, {7, 1}, {1, 17}, {8, 8}, {9, 9}, {16, 3}, {17, 17}}) {
    for (int fill = 0; fill < 3; ++fill) {
      SCOPED_TRACE(::testing::Message() << width << "x" << height << " fill " << fill);
      std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
      for (std::size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3) rgba[i] = fill == 0 ? 255 : fill == 1 ? (i / 4 % 2 ? 0 : 255) : static_cast<std::uint8_t>(random());
      auto lines = recognition->recognize(RgbaImage{width, height, rgba}, {{"en-US"}, {}});
      ASSERT_TRUE(lines.ok()) << lines.error().message;
      for (const auto& line : *lines) {  // boxes are fractions of the image
        EXPECT_GE(line.box.x, 0);
        EXPECT_LE(line.box.x + line.box.width, 1.0 + 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace kiv::text_recognition
