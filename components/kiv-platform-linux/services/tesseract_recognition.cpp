#include "kiv/platform/linux_x11/tesseract_recognition.hpp"

#include <tesseract/baseapi.h>

#include <cstdint>

#include "screen_grey.hpp"
#include "tesseract_engine.hpp"
#include "tesseract_helpers.hpp"
#include "tesseract_languages.hpp"
#include "tesseract_lines.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// Engines beyond each caller's own are let go after this long unused.
constexpr std::chrono::seconds kIdleRelease{60};

// The engine this thread keeps loaded, and what it was loaded with.
struct WarmEngine {
  std::string key;
  std::unique_ptr<tesseract::TessBaseAPI> api;
};

thread_local WarmEngine t_engine;

Result<tesseract::TessBaseAPI*> engine_for(const EngineSetup& setup) {
  std::string key = setup.key();
  if (t_engine.api && t_engine.key == key) return t_engine.api.get();
  t_engine = WarmEngine{};
  auto api = load_engine(setup);
  if (!api) return kiv::base::err(api.error());
  EngineHelpers::shut_down_at_exit();
  t_engine = WarmEngine{std::move(key), std::move(*api)};
  return t_engine.api.get();
}

class TesseractRecognition final : public TextRecognition {
 public:
  explicit TesseractRecognition(std::size_t engines)
      : helpers_(engines > 1 ? engines - 1 : 0, std::chrono::duration_cast<std::chrono::milliseconds>(kIdleRelease)) {}

  Result<std::vector<TextObservation>> recognize(const RgbaImage& image,
                                                 const TextRecognitionOptions& options) override {
    if (image.width <= 0 || image.height <= 0 || image.width > INT32_MAX / 4 || image.height > INT32_MAX ||
        image.rgba.size() != static_cast<std::size_t>(image.width * image.height * 4)) {
      return fail(ErrorKind::invalid_argument, "the image for text recognition has no pixels or a wrong byte count");
    }
    auto packs = tesseract_packs_for(options.languages);
    if (!packs) return kiv::base::err(packs.error());
    if (packs->empty()) return fail(ErrorKind::invalid_argument, "no language was given for text recognition");
    serialize_openmp_in_this_thread();
    EngineSetup setup = engine_setup(*packs, options.custom_words);
    auto api = engine_for(setup);
    if (!api) return kiv::base::err(api.error());

    auto grey = std::make_shared<const GreyImage>(grey_over_white(image));
    std::vector<LineBox> boxes = find_lines(**api, layout_grey(*grey));
    if (boxes.empty()) return std::vector<TextObservation>{};
    auto batch = std::make_shared<LineBatch>(grey, std::move(setup), boxes);
    if (boxes.size() > 1) helpers_.offer(batch, boxes.size() - 1);
    batch->read_with(**api);
    const std::vector<LineReading> readings = batch->readings();

    // Lines in reading order; lines with no visible text are left out.
    std::vector<TextObservation> lines;
    const double w = static_cast<double>(image.width);
    const double h = static_cast<double>(image.height);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (readings[i].text.empty()) continue;
      const LineBox& b = boxes[i];
      TextObservation line;
      line.candidates.push_back(TextCandidate{readings[i].text, readings[i].confidence});
      line.box = NormalizedBox{b.left / w, (h - b.bottom) / h, (b.right - b.left) / w, (b.bottom - b.top) / h};
      lines.push_back(std::move(line));
    }
    return lines;
  }

 private:
  EngineHelpers helpers_;
};

}  // namespace

std::unique_ptr<TextRecognition> make_tesseract_recognition() {
  return make_tesseract_recognition(default_engine_count());
}

std::unique_ptr<TextRecognition> make_tesseract_recognition(std::size_t engines) {
  return std::make_unique<TesseractRecognition>(engines);
}

}  // namespace kiv::platform::linux_x11
