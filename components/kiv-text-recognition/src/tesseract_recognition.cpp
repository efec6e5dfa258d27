#include "kiv/text_recognition/tesseract_recognition.hpp"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "glyphs/cell_fonts.hpp"
#include "glyphs/cell_gaps.hpp"
#include "glyphs/glyph_rows.hpp"
#include "ground/screen_grey.hpp"
#include "lines/diff_stats.hpp"
#include "lines/icon_ink.hpp"
#include "lines/likely_lines.hpp"
#include "lines/line_ends.hpp"
#include "lines/repeated_readings.hpp"
#include "lines/row_signs.hpp"
#include "engine/tesseract_engine.hpp"
#include "pool/tesseract_helpers.hpp"
#include "scripts/tesseract_languages.hpp"
#include "lines/tesseract_lines.hpp"
#include "readings/tesseract_noise.hpp"
#include "pool/tesseract_pool.hpp"

namespace kiv::text_recognition {

namespace {

// Engines beyond the one used last are let go after this long unused, and
// so are helper threads.
constexpr std::chrono::seconds kIdleRelease{60};

// A helper started for a page loads an engine of its own before it reads
// a line (10-15 ms, about what a line of a terminal costs to read): one
// starts for each this many lines found, so a terminal's fifteen lines are
// read on four engines and a dialog of four lines on one...
constexpr std::size_t kLinesPerStartedHelper = 5;
// ...and before the layout is found, for each this many lines its rows of
// ink promise (a few lines of large type promise more than they hold).
constexpr std::size_t kLikelyLinesPerEarlyHelper = 8;

// Closes a batch however the recognition ends, so that no helper waits on
// it; a helper still reading one of its lines is waited for, since the
// lines are read from the caller's image.
struct ClosingBatch {
  std::shared_ptr<LineBatch> batch;
  ~ClosingBatch() { batch->abandon(); }
};

// An engine loading on a thread of its own while the caller finds the
// page's layout; on the caller's thread when no thread can be started.
class EngineLoad {
 public:
  EngineLoad(EnginePool& pool, EngineSetup setup) : pool_(pool), setup_(std::move(setup)) {
    try {
      thread_ = std::thread([this] {
        try {
          loaded_.emplace(pool_.acquire(setup_));
        } catch (...) {
          loaded_.reset();  // get() loads it on the caller's thread, and says why it cannot
        }
      });
    } catch (...) {
      // no thread (or no memory for one): loaded by get()
    }
  }
  ~EngineLoad() {
    if (thread_.joinable()) thread_.join();
  }
  EngineLoad(const EngineLoad&) = delete;
  EngineLoad& operator=(const EngineLoad&) = delete;

  Result<EngineLease> get() {
    if (thread_.joinable()) thread_.join();
    if (!loaded_) loaded_.emplace(pool_.acquire(setup_));
    return std::move(*loaded_);
  }

 private:
  EnginePool& pool_;
  const EngineSetup setup_;
  std::optional<Result<EngineLease>> loaded_;
  std::thread thread_;
};

class TesseractRecognition final : public TextRecognition {
 public:
  explicit TesseractRecognition(std::size_t engines)
      : pool_(kIdleRelease),
        helpers_(pool_, engines > 1 ? engines - 1 : 0, kIdleRelease),
        helper_count_(engines > 1 ? engines - 1 : 0) {}

  // Nothing thrown leaves the module: memory that runs out fails the
  // recognition, never the process that reads.
  Result<std::vector<TextObservation>> recognize(const RgbaImage& image,
                                                 const TextRecognitionOptions& options) override {
    try {
      return recognize_now(image, options);
    } catch (const std::bad_alloc&) {
      return kiv::base::err(out_of_memory());
    } catch (const std::exception& caught) {
      return fail(ErrorKind::failed, std::string("text recognition failed: ") + caught.what());
    } catch (...) {
      return fail(ErrorKind::failed, "text recognition failed");
    }
  }

  // The engine that reads every line loads; the one for unsure words (led
  // by the Latin script's pack) and the Chinese packs load only for lines
  // whose ink asks for them. A preparation that cannot get the memory is left
  // out: the recognition then says so.
  void prepare(const TextRecognitionOptions& options) override {
    try {
      prepare_now(options);
    } catch (...) {
    }
  }

 private:
  Result<std::vector<TextObservation>> recognize_now(const RgbaImage& image, const TextRecognitionOptions& options) {
    if (image.width <= 0 || image.height <= 0 || image.width > INT32_MAX / 4 || image.height > INT32_MAX ||
        image.rgba.size() != static_cast<std::size_t>(image.width * image.height * 4)) {
      return fail(ErrorKind::invalid_argument, "the image for text recognition has no pixels or a wrong byte count");
    }
    auto packs = tesseract_packs_for(options.languages);
    if (!packs) return kiv::base::err(packs.error());
    if (packs->empty()) return fail(ErrorKind::invalid_argument, "no language was given for text recognition");
    serialize_openmp_in_this_thread();
    const ScriptPacks split = split_han_packs(*packs);
    EngineSetup setup = every_line_setup(split, options);
    std::vector<EngineSetup> han_setups;
    // The Chinese packs load only for lines that need them, but a missing
    // one fails the call as the others do.
    for (const auto& pack : split.han) {
      han_setups.push_back(engine_setup({pack}, options.custom_words));
      if (auto installed = packs_installed(han_setups.back()); !installed) return kiv::base::err(installed.error());
    }
    std::optional<EngineLease> engine = pool_.try_acquire(setup);
    // When no engine is free, one loads while the layout is found.
    std::optional<EngineLoad> load;
    if (!engine) load.emplace(pool_, setup);

    // Free helpers join before the layout is found and read lines as soon
    // as there are any; new ones are started only for a page of many
    // lines.
    GreyImage enlarged = grey_over_white(image);
    // a screen enlarged twice keeps its own pixels beside it: a bitmap
    // font's glyphs are told from them (see line_cells)
    if (const RgbaImage* original = options.original.get();
        original && original->width * 2 == image.width && original->height * 2 == image.height &&
        original->rgba.size() == static_cast<std::size_t>(original->width * original->height * 4))
      enlarged.screen = std::make_shared<const GreyImage>(grey_over_white(*original));
    // icons are told from glyphs by their colours (see words_on_icon_ink)
    enlarged.colours = &image;
    auto grey = std::make_shared<const GreyImage>(std::move(enlarged));
    const ClosingBatch closing{std::make_shared<LineBatch>(grey, std::move(setup), std::move(han_setups))};
    LineBatch& batch = *closing.batch;
    std::size_t joined = helpers_.offer(closing.batch, helper_count_, false);
    const LayoutPicture layout = layout_picture(*grey, options.original.get());
    // Helpers for a page of many lines start now, not once its layout is
    // found: their engines load meanwhile, and they read its lines as they
    // are found.
    const std::size_t early = std::min(helper_count_, likely_lines(layout.grey) / kLikelyLinesPerEarlyHelper);
    if (early > joined) joined += helpers_.offer(closing.batch, early - joined, true);
    if (engine) {
      find_lines(engine->api(), layout.grey, batch, layout.scale, &layout.with_rules);
    } else {
      // Made for this call (a millisecond or two): none stays in memory.
      find_lines(*make_layout_api(), layout.grey, batch, layout.scale, &layout.with_rules);
    }
    const std::size_t wanted = std::min(helper_count_, batch.size() / kLinesPerStartedHelper);
    if (wanted > joined) helpers_.offer(closing.batch, wanted - joined, true);
    if (load) {
      auto loaded = load->get();
      if (!loaded) return kiv::base::err(loaded.error());
      engine.emplace(std::move(*loaded));
    }
    batch.close();
    read_batch(batch, engine->api(), pool_);
    std::vector<LineBatch::Read> reads = batch.readings();
    if (auto failed = batch.failure()) return kiv::base::err(std::move(*failed));

    // Lines in reading order; lines with no visible text, readings of what
    // is no text and a place read again are left out.
    std::vector<ReadText> texts;
    for (const auto& read : reads) {
      ReadText text{read.reading.text, read.reading.confidence, static_cast<int>(read.reading.words.size()), 0};
      for (const ReadWord& word : read.reading.words) text.sure_words += sure_word(word.text, word.confidence);
      text.told = read.reading.told;
      text.glyph_row = text.confidence < kDoubtfulConfidence && glyphs_read_one_by_one(*grey, read.box, text.text);
      texts.push_back(std::move(text));
    }
    std::vector<bool> noise = noise_lines(texts);
    for (std::size_t i = 0; i < reads.size(); ++i) {
      noise[i] = noise[i] || (!texts[i].told && ((letters_for_bars(texts[i]) && upright_bars_only(*grey, reads[i].box)) ||
                 (short_reading(texts[i]) && boxes_only(layout.grey, layout_box(reads[i].box, layout.scale)))));
      // a diff's counts of changed lines are text, where their ink shows each sign
      noise[i] = noise[i] && !change_counts(texts[i].text, texts[i].confidence, layout.grey,
                                            layout_box(reads[i].box, layout.scale));
    }
    drop_repeated_readings(reads, noise);
    join_row_signs(reads, noise, layout.grey, layout.scale);
    join_count_signs(reads, noise, layout.grey, layout.scale);
    std::vector<TextObservation> lines;
    std::vector<LineBox> boxes;  // of `lines`, in the read image
    const double w = static_cast<double>(image.width);
    const double h = static_cast<double>(image.height);
    const auto observation = [&](const std::string& text, double confidence, const LineBox& b) {
      TextObservation line;
      line.candidates.push_back(TextCandidate{text, confidence});
      line.box = NormalizedBox{b.left / w, (h - b.bottom) / h, (b.right - b.left) / w, (b.bottom - b.top) / h};
      return line;
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const auto& read = reads[i];
      if (read.reading.text.empty() || noise[i]) continue;
      lines.push_back(observation(read.reading.text, read.reading.confidence, read.box));
      boxes.push_back(read.box);
    }
    // A terminal's rows no line was found on between rows a bitmap font
    // told, each after the line above it.
    const int scale = grey->screen ? 2 : 1;
    std::vector<ToldLine> told;
    std::vector<LineBox> read_boxes;
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const LineReading& reading = reads[i].reading;
      if (reading.text.empty() || noise[i]) continue;
      const LineBox& b = reads[i].box;
      read_boxes.push_back(LineBox{b.left / scale, b.top / scale, b.right / scale, b.bottom / scale});
      if (!reading.told) continue;
      const LineBox& t = reading.told_box;
      told.push_back(ToldLine{LineBox{t.left / 2, t.top / 2, t.right / 2, t.bottom / 2}, reading.told_cell_width,
                              reading.told_cell_height, reading.confidence});
    }
    if (!told.empty()) {
      for (const CellGapRow& row :
           rows_between_told_lines(grey->screen ? *grey->screen : *grey, told, read_boxes, cell_fonts())) {
        const LineBox box{row.box.left * scale, row.box.top * scale, row.box.right * scale, row.box.bottom * scale};
        std::size_t at = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i)
          if (boxes[i].top < box.top) at = i + 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), observation(row.text, row.confidence, box));
        boxes.insert(boxes.begin() + static_cast<std::ptrdiff_t>(at), box);
      }
    }
    return lines;
  }

  void prepare_now(const TextRecognitionOptions& options) {
    auto packs = tesseract_packs_for(options.languages);
    if (!packs || packs->empty()) return;
    EngineSetup setup = every_line_setup(split_han_packs(*packs), options);
    if (!packs_installed(setup)) return;
    std::vector<EngineSetup> setups;
    setups.push_back(std::move(setup));
    pool_.preload(std::move(setups));
  }

  static EngineSetup every_line_setup(const ScriptPacks& split, const TextRecognitionOptions& options) {
    return engine_setup(engine_pack_order(split.every_line), options.custom_words);
  }

  EnginePool pool_;
  EngineHelpers helpers_;
  const std::size_t helper_count_;
};

}  // namespace

std::unique_ptr<TextRecognition> make_tesseract_recognition() {
  return make_tesseract_recognition(default_engine_count());
}

std::unique_ptr<TextRecognition> make_tesseract_recognition(std::size_t engines) {
  return std::make_unique<TesseractRecognition>(engines);
}

}  // namespace kiv::text_recognition
