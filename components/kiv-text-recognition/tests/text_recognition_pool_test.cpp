// Text recognition on several engines: the same observations as on one,
// the pool of engines, helpers that end when unused, the lines handed out
// to engines, and the layout picture of a grey desktop.

#include <gtest/gtest.h>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "ground/screen_grey.hpp"
#include "engine/tesseract_engine.hpp"
#include "pool/tesseract_helpers.hpp"
#include "tesseract_legacy_ambiguities.hpp"
#include "lines/tesseract_lines.hpp"
#include "pool/tesseract_pool.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {
namespace {

namespace fx = kiv::text_fixtures;

// A screen of windows, menus and paragraphs, drawn by ImageMagick.
bool write_screen_png(const std::filesystem::path& path) {
  return fx::run_tool({"convert", "-size", "1000x640", "xc:#e8e8e8", "-font", "DejaVu-Sans",
                       "-fill", "#3c3f41", "-draw", "rectangle 0,0 1000,28", "-fill", "white", "-pointsize", "15",
                       "-annotate", "+12+19", "Activities    Files    Terminal    Settings",
                       "-fill", "white", "-draw", "rectangle 40,60 760,400", "-fill", "#d0d0d0", "-draw",
                       "rectangle 40,60 760,90", "-fill", "black", "-pointsize", "16", "-annotate", "+52+81",
                       "Quarterly report - Document Editor", "-pointsize", "14", "-annotate", "+52+115",
                       "File   Edit   View   Insert   Format   Tools   Help", "-pointsize", "22", "-annotate",
                       "+60+160", "Summary of the third quarter", "-pointsize", "15", "-annotate", "+60+200",
                       "Revenue grew by twelve percent compared with the previous quarter,", "-annotate",
                       "+60+224", "driven by new customers in the northern region and renewed contracts.",
                       "-annotate", "+60+248", "Operating costs stayed flat while the support team handled more.",
                       "-pointsize", "13", "-annotate", "+60+330", "Prepared by the finance team. Page 1 of 4.",
                       "-fill", "white", "-draw", "rectangle 420,450 860,600", "-fill", "black", "-pointsize", "18",
                       "-annotate", "+440+490", "Save changes before closing?", "-fill", "#3874d8", "-draw",
                       "rectangle 660,550 840,590", "-fill", "white", "-pointsize", "16", "-annotate", "+725+576",
                       "Save", path.string()})
             .exit_code == 0;
}

// Two white windows with title bars on a mid-grey desktop.
bool write_grey_desktop_png(const std::filesystem::path& path) {
  return fx::run_tool({"convert", "-size", "1280x800", "xc:rgb(128,128,128)", "-font", "DejaVu-Sans",
                       "-fill", "black", "-draw", "rectangle 299,399 941,585", "-fill", "#e0e0e0", "-draw",
                       "rectangle 300,400 940,419", "-fill", "white", "-draw", "rectangle 300,420 940,584",
                       "-fill", "black", "-pointsize", "40", "-annotate", "+320+510", "Please LOGIN now",
                       "-fill", "black", "-draw", "rectangle 99,599 741,785", "-fill", "#7fa3d8", "-draw",
                       "rectangle 100,600 740,619", "-fill", "white", "-draw", "rectangle 100,620 740,784",
                       "-fill", "black", "-pointsize", "40", "-annotate", "+120+710", "Import Ready now",
                       path.string()})
             .exit_code == 0;
}

RgbaImage image_of(const std::filesystem::path& png, int width, int height) {
  return RgbaImage{width, height, fx::rgba_of_png(png)};
}

std::vector<std::string> texts_of(const std::vector<TextObservation>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.candidates.front().text);
  return texts;
}

// The same texts in the same order, boxes within 2 pixels, confidences
// within 0.02.
void expect_same_reading(const std::vector<TextObservation>& expected, const std::vector<TextObservation>& actual,
                         int width, int height) {
  ASSERT_EQ(texts_of(actual), texts_of(expected));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& a = expected[i];
    const auto& b = actual[i];
    EXPECT_LE(std::abs(a.box.x - b.box.x) * width, 2.0) << i;
    EXPECT_LE(std::abs(a.box.y - b.box.y) * height, 2.0) << i;
    EXPECT_LE(std::abs(a.box.width - b.box.width) * width, 2.0) << i;
    EXPECT_LE(std::abs(a.box.height - b.box.height) * height, 2.0) << i;
    EXPECT_NEAR(a.candidates.front().confidence, b.candidates.front().confidence, 0.02) << i;
  }
}

// A document page with a ruled table between two paragraphs, the kind of
// page on which tesseract's table search finds a table.
bool write_ruled_table_png(const std::filesystem::path& path) {
  std::vector<std::string> args{"convert", "-size", "1280x1000", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "18",
                                "-fill", "black"};
  const char* paragraph[] = {"The committee reviewed the figures for each region and found that the",
                             "results differ widely between the coastal and the inland offices, as the",
                             "table below shows in detail for the last four quarters of the year."};
  for (int i = 0; i < 3; ++i) {
    args.insert(args.end(), {"-annotate", "+80+" + std::to_string(80 + 28 * i), paragraph[i]});
    args.insert(args.end(), {"-annotate", "+80+" + std::to_string(560 + 28 * i), paragraph[2 - i]});
  }
  args.insert(args.end(), {"-fill", "none", "-stroke", "black"});
  for (int row = 0; row < 8; ++row) {
    const std::string y = std::to_string(200 + 40 * row);
    args.insert(args.end(), {"-draw", "line 80," + y + " 1180," + y});
  }
  for (int x : {80, 330, 530, 730, 930, 1180})
    args.insert(args.end(), {"-draw", "line " + std::to_string(x) + ",200 " + std::to_string(x) + ",480"});
  args.insert(args.end(), {"-stroke", "none", "-fill", "black"});
  const char* offices[] = {"Office", "Hamburg", "Munich", "Berlin", "Cologne", "Dresden", "Bremen"};
  const int columns[] = {90, 340, 540, 740, 940};
  for (int row = 0; row < 7; ++row) {
    const std::string y = std::to_string(228 + 40 * row);
    for (int c = 0; c < 5; ++c) {
      const std::string cell = c == 0 ? offices[row] : row == 0 ? "Q" + std::to_string(c)
                                                              : std::to_string(100 + 37 * row * c) + "." +
                                                                    std::to_string((row + c) % 10);
      args.insert(args.end(), {"-annotate", "+" + std::to_string(columns[c]) + "+" + y, cell});
    }
  }
  args.push_back(path.string());
  return fx::run_tool(args).exit_code == 0;
}

// The text lines (and the order) the layout on `api` finds in `image`.
std::vector<LineBox> lines_found(tesseract::TessBaseAPI& api, const RgbaImage& image) {
  const GreyImage grey = grey_over_white(image);
  LineBatch batch(std::make_shared<const GreyImage>(grey), engine_setup({"eng"}, {}));
  find_lines(api, layout_grey(grey), batch);
  batch.close();
  while (auto line = batch.claim()) batch.finish(*line, {});
  std::vector<LineBox> boxes;
  for (const auto& read : batch.readings()) boxes.push_back(read.box);
  return boxes;
}

std::string described(const std::vector<LineBox>& boxes) {
  std::string out;
  for (const auto& b : boxes)
    out += std::to_string(b.left) + "," + std::to_string(b.top) + "," + std::to_string(b.right) + "," +
           std::to_string(b.bottom) + " ";
  return out;
}

struct Fixture {
  const char* name;
  bool (*write)(const std::filesystem::path&);
  int width, height;
};

const Fixture kFixtures[] = {
    {"login.png", fx::write_login_png, fx::kLoginWidth, fx::kLoginHeight},
    {"screen.png", write_screen_png, 1000, 640},
    {"grey.png", write_grey_desktop_png, 1280, 800},
    {"table.png", write_ruled_table_png, 1280, 1000},
};

TEST(TesseractRecognitionPool, FourEnginesReadWhatOneReads) {
  fx::TempFolder folder;
  auto one = make_tesseract_recognition(1);
  auto four = make_tesseract_recognition(4);
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const auto png = folder / fixture.name;
    ASSERT_TRUE(fixture.write(png));
    const RgbaImage image = image_of(png, fixture.width, fixture.height);
    ASSERT_EQ(image.rgba.size(), std::size_t(fixture.width * fixture.height * 4));
    auto single = one->recognize(image, {{"en-US"}, {}});
    ASSERT_TRUE(single.ok()) << single.error().message;
    ASSERT_FALSE(single->empty());
    // Twice: with helpers starting, then with warm ones.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      auto parallel = four->recognize(image, {{"en-US"}, {}});
      ASSERT_TRUE(parallel.ok()) << parallel.error().message;
      expect_same_reading(*single, *parallel, fixture.width, fixture.height);
    }
  }
}

// A page of a few lines is read on the caller's engine: a helper started
// for it would load an engine of its own to read a line or two.
TEST(TesseractRecognitionPool, AFewLinesLoadNoMoreEnginesOnFourThanOnOne) {
  fx::TempFolder folder;
  const auto png = folder / "dialog.png";
  std::vector<std::string> args{"convert", "-size", "640x260", "xc:white", "-font", "DejaVu-Sans",
                                "-pointsize", "20", "-fill", "black"};
  int baseline = 50;
  for (const char* line : {"Disk check", "The check of drive two finished", "No errors were found", "Close"}) {
    args.insert(args.end(), {"-annotate", "+30+" + std::to_string(baseline), line});
    baseline += 55;
  }
  args.push_back(png.string());
  ASSERT_EQ(fx::run_tool(args).exit_code, 0);
  const RgbaImage image = image_of(png, 640, 260);
  std::vector<long> loads;
  for (std::size_t engines : {1, 4}) {
    const long before = universal_ambiguities_skipped();
    auto read = make_tesseract_recognition(engines)->recognize(image, {{"en-US"}, {}});
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->size(), 4u);
    loads.push_back(universal_ambiguities_skipped() - before);
  }
  EXPECT_GT(loads[0], 0);
  EXPECT_EQ(loads[1], loads[0]);
}

// The first recognition finds the layout without language packs while its
// engine loads; later ones find it on the warm engine. Both read alike, and
// so do recognitions whose engines load on several threads at once.
TEST(TesseractRecognitionPool, FirstCallsWhileEnginesLoadReadWhatWarmCallsRead) {
  fx::TempFolder folder;
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const auto png = folder / fixture.name;
    ASSERT_TRUE(fixture.write(png));
    const RgbaImage image = image_of(png, fixture.width, fixture.height);
    constexpr std::size_t kAtOnce = 3;
    std::vector<std::unique_ptr<TextRecognition>> fresh;
    for (std::size_t i = 0; i < kAtOnce; ++i) fresh.push_back(make_tesseract_recognition(i == 0 ? 4 : 1));
    std::vector<Result<std::vector<TextObservation>>> first(kAtOnce, std::vector<TextObservation>{});
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < kAtOnce; ++i)
      callers.emplace_back([&, i] { first[i] = fresh[i]->recognize(image, {{"en-US"}, {}}); });
    for (auto& caller : callers) caller.join();
    auto warm = fresh[0]->recognize(image, {{"en-US"}, {}});
    ASSERT_TRUE(warm.ok()) << warm.error().message;
    ASSERT_FALSE(warm->empty());
    for (std::size_t i = 0; i < kAtOnce; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(first[i].ok()) << first[i].error().message;
      expect_same_reading(*warm, *first[i], fixture.width, fixture.height);
    }
  }
}

// A recognition prepared for reads what an unprepared one reads, on the
// engines loaded ahead.
TEST(TesseractRecognitionPool, APreparedRecognitionReadsWhatAnUnpreparedOneReads) {
  fx::TempFolder folder;
  const auto& fixture = kFixtures[0];
  const auto png = folder / fixture.name;
  ASSERT_TRUE(fixture.write(png));
  const RgbaImage image = image_of(png, fixture.width, fixture.height);
  auto unprepared = make_tesseract_recognition(2)->recognize(image, {{"en-US"}, {}});
  ASSERT_TRUE(unprepared.ok()) << unprepared.error().message;
  auto recognition = make_tesseract_recognition(2);
  recognition->prepare({{"en-US"}, {}});
  auto read = recognition->recognize(image, {{"en-US"}, {}});
  ASSERT_TRUE(read.ok()) << read.error().message;
  expect_same_reading(*unprepared, *read, fixture.width, fixture.height);
}

TEST(LayoutApi, FindsTheLinesALoadedEngineFinds) {
  fx::TempFolder folder;
  auto engine = load_engine(engine_setup({"eng"}, {}));
  ASSERT_TRUE(engine.ok()) << engine.error().message;
  auto layout = make_layout_api();
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const auto png = folder / fixture.name;
    ASSERT_TRUE(fixture.write(png));
    const RgbaImage image = image_of(png, fixture.width, fixture.height);
    const auto on_engine = lines_found(**engine, image);
    EXPECT_FALSE(on_engine.empty());
    EXPECT_EQ(described(lines_found(*layout, image)), described(on_engine));
  }
}

// The layout is found without tesseract's search for tables, which costs a
// tenth to a sixth of its time; screens and a ruled table between
// paragraphs (where the search finds a table) keep their lines and order.
TEST(LayoutApi, TheTableSearchChangesNoLine) {
  fx::TempFolder folder;
  auto layout = make_layout_api();
  for (const auto& fixture : kFixtures) {
    SCOPED_TRACE(fixture.name);
    const auto png = folder / fixture.name;
    ASSERT_TRUE(fixture.write(png));
    const RgbaImage image = image_of(png, fixture.width, fixture.height);
    const auto without = lines_found(*layout, image);
    ASSERT_TRUE(layout->SetVariable("textord_tabfind_find_tables", "1"));
    const auto with = lines_found(*layout, image);
    ASSERT_TRUE(layout->SetVariable("textord_tabfind_find_tables", "0"));
    EXPECT_EQ(described(without), described(with));
  }
}

// Callers at once share the pool and the helpers: none waits for another's
// engine, and each reads what one engine alone reads.
TEST(TesseractRecognitionPool, CallersAtOnceReadWhatOneReads) {
  fx::TempFolder folder;
  ASSERT_TRUE(write_screen_png(folder / "screen.png"));
  const RgbaImage image = image_of(folder / "screen.png", 1000, 640);
  auto single = make_tesseract_recognition(1)->recognize(image, {{"en-US"}, {}});
  ASSERT_TRUE(single.ok()) << single.error().message;
  auto shared = make_tesseract_recognition(4);
  constexpr int kCallers = 3;
  std::vector<std::vector<std::string>> texts(kCallers * 2);
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 2; ++round) {
        auto lines = shared->recognize(image, {{"en-US"}, {}});
        if (lines.ok()) texts[static_cast<std::size_t>(c * 2 + round)] = texts_of(*lines);
      }
    });
  }
  for (auto& caller : callers) caller.join();
  for (const auto& read : texts) EXPECT_EQ(read, texts_of(*single));
}

TEST(TesseractRecognitionPool, ReadsBothWindowsOnAGreyDesktop) {
  fx::TempFolder folder;
  ASSERT_TRUE(write_grey_desktop_png(folder / "grey.png"));
  auto lines = make_tesseract_recognition()->recognize(image_of(folder / "grey.png", 1280, 800), {{"en-US"}, {}});
  ASSERT_TRUE(lines.ok()) << lines.error().message;
  const auto texts = texts_of(*lines);
  const auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
  EXPECT_TRUE(has("Please LOGIN now")) << ::testing::PrintToString(texts);
  EXPECT_TRUE(has("Import Ready now")) << ::testing::PrintToString(texts);
}

TEST(EngineHelpers, StartOnNeedStayWithinTheLimitAndEndWhenUnused) {
  auto grey = std::make_shared<const GreyImage>(GreyImage{40, 20, std::vector<std::uint8_t>(40 * 20, 255)});
  EnginePool pool(std::chrono::milliseconds(200));
  EngineHelpers helpers(pool, 2, std::chrono::milliseconds(200));
  EXPECT_EQ(helpers.running(), 0u);
  auto batch = std::make_shared<LineBatch>(grey, engine_setup({"eng"}, {}));
  batch->close();
  EXPECT_EQ(helpers.offer(batch, 5, false), 0u);  // none is running to take it
  EXPECT_EQ(helpers.running(), 0u);
  EXPECT_EQ(helpers.offer(batch, 5, true), 2u);
  EXPECT_LE(helpers.running(), 2u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (helpers.running() != 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(helpers.running(), 0u);
  EXPECT_EQ(pool.loaded(), 0u);  // a finished batch needs no engine
}

TEST(EnginePool, LendsFreeEnginesAndKeepsOnlyTheOneUsedLast) {
  EnginePool pool(std::chrono::milliseconds(300));
  const EngineSetup setup = engine_setup({"eng"}, {});
  tesseract::TessBaseAPI* first = nullptr;
  {
    auto a = pool.acquire(setup);
    ASSERT_TRUE(a.ok()) << a.error().message;
    first = &a->api();
    // In use: a second caller gets an engine of its own.
    auto b = pool.acquire(setup);
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_NE(&b->api(), first);
    EXPECT_EQ(pool.loaded(), 2u);
    auto words = pool.acquire(engine_setup({"eng"}, {"Kivword"}));
    ASSERT_TRUE(words.ok()) << words.error().message;
    EXPECT_EQ(pool.loaded(), 3u);
    *b = EngineLease{};  // given back first
  }
  // Given back, the engines stay loaded for a while, and a free one is lent
  // again instead of a new one being loaded.
  {
    auto again = pool.acquire(setup);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(pool.loaded(), 3u);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (pool.loaded() > 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pool.loaded(), 1u);
  // The one kept is the one used last, for English without words.
  auto kept = pool.acquire(setup);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(pool.loaded(), 1u);
  (void)first;
}

// Engines loaded ahead are lent to the first callers for their setups,
// which wait for them instead of loading others; one already free is not
// loaded again. Each engine loaded counts its packs (see
// universal_ambiguities_skipped).
TEST(EnginePool, LendsPreloadedEnginesInsteadOfLoadingOthers) {
  EnginePool pool(std::chrono::seconds(60));
  const EngineSetup plain = engine_setup({"eng"}, {});
  const EngineSetup words = engine_setup({"eng"}, {"Kivword"});
  const auto packs = static_cast<long>(plain.packs.size() + words.packs.size());
  const long before = universal_ambiguities_skipped();
  pool.preload({plain, words});
  {
    auto a = pool.acquire(plain);
    ASSERT_TRUE(a.ok()) << a.error().message;
    auto b = pool.acquire(words);
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_EQ(pool.loaded(), 2u);
  }
  pool.preload({plain});  // free now
  pool.shut_down();       // waits for every preload
  EXPECT_EQ(universal_ambiguities_skipped() - before, packs);
}

TEST(LineBatch, HandsOutTheCostliestLineFirstAndReturnsReadingOrder) {
  // White paper with a dark band (rows 240 to 300) for light-on-dark text.
  auto grey = std::make_shared<GreyImage>(GreyImage{1000, 400, std::vector<std::uint8_t>(1000 * 400, 255)});
  std::fill(grey->pixels.begin() + 240 * 1000, grey->pixels.begin() + 300 * 1000, std::uint8_t{30});
  LineBatch batch(grey, engine_setup({"eng"}, {}));
  // A short line, a long one, a tall short one, a dark one that is read
  // twice and so costs more than a longer light one; added out of reading
  // order.
  batch.add(LineBox{0, 0, 100, 20}, 2);
  batch.add(LineBox{0, 30, 900, 50}, 1);
  batch.add(LineBox{0, 60, 100, 160}, 3);
  batch.add(LineBox{0, 330, 600, 350}, 5);
  batch.add(LineBox{0, 250, 400, 270}, 4);
  const int claimed_first[] = {30, 250, 330};
  std::vector<std::size_t> taken;
  for (int top : claimed_first) {
    auto line = batch.claim();
    ASSERT_TRUE(line);
    EXPECT_EQ(batch.box(*line).top, top);
    taken.push_back(*line);
  }
  // Lines come in while others are read; a claimer waits for them.
  std::size_t taken_later = 0;
  std::thread reader([&] {
    while (auto line = batch.claim()) {
      ++taken_later;
      batch.finish(*line, LineReading{"line " + std::to_string(batch.box(*line).top), 0.5});
    }
  });
  batch.finish(taken[0], LineReading{"line 30", 0.9});
  batch.finish(taken[1], LineReading{"line 250", 0.5});
  batch.finish(taken[2], LineReading{"line 330", 0.5});
  batch.add(LineBox{0, 200, 50, 220}, 0);
  EXPECT_FALSE(batch.finished());
  batch.close();
  const auto reads = batch.readings();
  reader.join();
  EXPECT_TRUE(batch.finished());
  ASSERT_EQ(reads.size(), 6u);
  EXPECT_EQ(taken.size() + taken_later, 6u);
  const int tops[] = {200, 30, 0, 60, 250, 330};
  for (std::size_t i = 0; i < reads.size(); ++i) {
    EXPECT_EQ(reads[i].box.top, tops[i]) << i;
    EXPECT_EQ(reads[i].reading.text, "line " + std::to_string(tops[i])) << i;
  }
  EXPECT_DOUBLE_EQ(reads[1].reading.confidence, 0.9);
}

TEST(LineBatch, AClosedEmptyBatchHandsOutNothing) {
  auto grey = std::make_shared<const GreyImage>(GreyImage{10, 10, std::vector<std::uint8_t>(100, 255)});
  LineBatch batch(grey, engine_setup({"eng"}, {}));
  EXPECT_FALSE(batch.finished());
  batch.close();
  EXPECT_TRUE(batch.finished());
  EXPECT_FALSE(batch.claim());
  EXPECT_TRUE(batch.readings().empty());
}

// A recognition that ends early (an engine that could not load) leaves the
// lines no reader took unread, and waits for the one being read: the
// caller's image is read no more once it returns.
TEST(LineBatch, AnAbandonedBatchLeavesItsUntakenLinesAndWaitsForTheOneBeingRead) {
  auto grey = std::make_shared<const GreyImage>(GreyImage{100, 100, std::vector<std::uint8_t>(100 * 100, 255)});
  LineBatch batch(grey, engine_setup({"eng"}, {}));
  batch.add(LineBox{0, 0, 90, 20}, 0);
  batch.add(LineBox{0, 30, 50, 50}, 1);
  batch.add(LineBox{0, 60, 20, 80}, 2);
  const auto being_read = batch.claim();
  ASSERT_TRUE(being_read);
  bool finished_before_return = false;
  std::thread abandoning([&] {
    batch.abandon();
    finished_before_return = batch.finished() && !batch.claim();
  });
  batch.finish(*being_read, LineReading{"read", 0.9});
  abandoning.join();
  EXPECT_TRUE(finished_before_return);
  const auto reads = batch.readings();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].reading.text, "read");
  EXPECT_TRUE(reads[1].reading.text.empty());
  EXPECT_TRUE(reads[2].reading.text.empty());
}

struct GroundCase {
  const char* name;
  std::uint8_t ground;  // the desktop
  std::uint8_t window;  // a window on it
  std::uint8_t ink;     // a stroke in the window
};

// Whatever the ground and the window's colour, both become paper and the
// stroke (a letter's, 2 pixels wide) ink; a wide step between two grounds
// is no ink, nor are long rules and faint thin upright lines.
TEST(LayoutGrey, MakesPaperOfAnyGroundAndInkOfStrokes) {
  const GroundCase cases[] = {
      {"white window on black", 0, 255, 20},       {"white window on dark grey", 48, 255, 20},
      {"white window on mid-grey", 128, 255, 20},  {"white window on light grey", 200, 255, 20},
      {"dark theme on black", 0, 43, 204},         {"white text on a coloured bar", 100, 90, 255},
      {"light window on white", 255, 235, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kSide = 100;
    GreyImage image{kSide, kSide, std::vector<std::uint8_t>(kSide * kSide, c.ground)};
    const auto at = [&](int x, int y) -> std::uint8_t& { return image.pixels[static_cast<std::size_t>(y * kSide + x)]; };
    for (int y = 30; y < 80; ++y)
      for (int x = 20; x < 100; ++x) at(x, y) = c.window;
    for (int y = 45; y < 65; ++y)
      for (int x = 50; x < 52; ++x) at(x, y) = c.ink;
    for (int x = 30; x < 30 + kRuleLength; ++x) at(x, 75) = c.ink;  // a rule
    for (int y = 40; y < 70; ++y) at(80, y) = c.window > 128 ? c.window - 50 : c.window + 50;  // a faint side
    const GreyImage layout = layout_grey(image);
    ASSERT_EQ(layout.pixels.size(), image.pixels.size());
    const auto level = [&](int x, int y) { return layout.pixels[static_cast<std::size_t>(y * kSide + x)]; };
    EXPECT_EQ(level(5, 5), 255);    // the ground
    EXPECT_EQ(level(70, 70), 255);  // the window
    EXPECT_EQ(level(20, 50), 255);  // the window's edge
    EXPECT_EQ(level(50, 55), 0);    // the stroke
    EXPECT_EQ(level(51, 46), 0);
    EXPECT_EQ(level(60, 75), 255);
    EXPECT_EQ(level(80, 55), 255);
  }
  // A gradient is ground throughout.
  GreyImage gradient{256, 64, std::vector<std::uint8_t>(256 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) gradient.pixels[static_cast<std::size_t>(y * 256 + x)] = static_cast<std::uint8_t>(x);
  const GreyImage flat = layout_grey(gradient);
  EXPECT_EQ(std::count(flat.pixels.begin(), flat.pixels.end(), 0), 0);
}

// A page of dense text set on the bare black root, its glyphs 3 pixels
// inside its window's sides: its sides and corners are no ink beside the glyphs
// (the root outvoted the page's paper there, so its first glyphs touched
// ink and were read cut or wrong), and the glyphs next to them are ink.
TEST(LayoutGrey, APageSideOnTheBareRootIsNoInkBesideItsText) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 200;
  constexpr int kPage = 40;  // the page's sides lie this far inside the screen
  constexpr int kMargin = 3;
  for (const std::uint8_t root : {std::uint8_t{0}, std::uint8_t{32}}) {
    SCOPED_TRACE(static_cast<int>(root));
    GreyImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight, root)};
    const auto at = [&](int x, int y) -> std::uint8_t& {
      return image.pixels[static_cast<std::size_t>(y * kWidth + x)];
    };
    // the page inside a light grey border 2 pixels wide, as `display` shows it
    for (int y = kPage; y < kHeight - kPage; ++y) {
      for (int x = kPage; x < kWidth - kPage; ++x) {
        const bool border = x < kPage + 2 || y < kPage + 2 || x >= kWidth - kPage - 2 || y >= kHeight - kPage - 2;
        at(x, y) = border ? 222 : 255;
      }
    }
    // rows of glyphs 10 pixels high, 17 apart: two stems and a bar each
    std::vector<std::pair<int, int>> stems;
    for (int top = kPage + kMargin; top + 10 <= kHeight - kPage - kMargin; top += 17) {
      for (int left = kPage + kMargin; left + 5 <= kWidth - kPage - kMargin; left += 7) {
        for (int y = top; y < top + 10; ++y) at(left, y) = at(left + 4, y) = 0;
        for (int x = left; x < left + 5; ++x) at(x, top + (left / 7 % 2 ? 0 : 9)) = 0;
        stems.emplace_back(left, top + 5);
      }
    }
    const GreyImage layout = layout_grey(image);
    const auto level = [&](int x, int y) { return layout.pixels[static_cast<std::size_t>(y * kWidth + x)]; };
    std::vector<std::pair<int, int>> inked_sides;
    for (int y = kPage - 2; y < kHeight - kPage + 2; ++y) {
      for (int x = kPage - 2; x < kWidth - kPage + 2; ++x) {
        const bool margin = x < kPage + kMargin || y < kPage + kMargin || x >= kWidth - kPage - kMargin ||
                            y >= kHeight - kPage - kMargin;
        if (margin && level(x, y) == 0) inked_sides.emplace_back(x, y);
      }
    }
    EXPECT_TRUE(inked_sides.empty()) << inked_sides.size() << " pixels, the first at " << inked_sides.front().first
                                     << "," << inked_sides.front().second;
    for (const auto& [x, y] : stems) EXPECT_EQ(level(x, y), 0) << x << "," << y;
  }
}

// A window's foot on the black desktop: its body, a handle between two
// frame lines four rows apart with a grip's stroke across it (openbox's),
// then the desktop. The grip is no ink (it was a speck the page layout took
// into the line of a title bar below it); glyphs standing on a rule stay.
TEST(LayoutGrey, AGripBetweenTheLinesOfAWindowsHandleIsNoInk) {
  constexpr int kWidth = 240;
  constexpr int kHeight = 120;
  GreyImage image{kWidth, kHeight, std::vector<std::uint8_t>(kWidth * kHeight, 0)};
  const auto at = [&](int x, int y) -> std::uint8_t& { return image.pixels[static_cast<std::size_t>(y * kWidth + x)]; };
  for (int y = 10; y < 85; ++y)
    for (int x = 20; x < 220; ++x) at(x, y) = x == 20 || x == 219 ? 90 : 255;
  for (int x = 20; x < 220; ++x) {
    at(x, 80) = at(x, 84) = 90;
    at(x, 82) = 235;
    at(x, 83) = 208;
  }
  for (int y = 81; y < 84; ++y) at(46, y) = at(193, y) = 90;  // the grips
  // glyphs 8 rows high standing on a rule
  for (int x = 40; x < 40 + kRuleLength; ++x) at(x, 50) = 0;
  for (int x = 44; x < 100; x += 6)
    for (int y = 42; y < 50; ++y) at(x, y) = 0;
  const GreyImage layout = layout_grey(image);
  const auto level = [&](int x, int y) { return layout.pixels[static_cast<std::size_t>(y * kWidth + x)]; };
  for (int y = 78; y < 87; ++y) {
    EXPECT_EQ(level(46, y), 255) << y;
    EXPECT_EQ(level(193, y), 255) << y;
  }
  EXPECT_EQ(level(50, 45), 0);
}

}  // namespace
}  // namespace kiv::text_recognition
