#pragma once
// A screen read line by line: the page layout found once, then each text
// line recognised on its own, by whichever warm engine is free.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "screen_grey.hpp"
#include "tesseract_engine.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::platform::linux_x11 {

// A text line's box in the image's pixels.
struct LineBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct LineReading {
  std::string text;  // empty when nothing legible was found
  double confidence = 0;
};

// The text lines of the page in reading order, from `layout`.
std::vector<LineBox> find_lines(tesseract::TessBaseAPI& api, const GreyImage& layout);

// One recognition's lines, shared by the engines that read them.
class LineBatch {
 public:
  LineBatch(std::shared_ptr<const GreyImage> image, EngineSetup setup, std::vector<LineBox> lines);

  const EngineSetup& setup() const { return setup_; }
  const std::string& key() const { return key_; }

  // Reads the lines nobody has taken yet with `api`, an engine loaded for
  // `setup()`, until none is left.
  void read_with(tesseract::TessBaseAPI& api);
  // Waits for the lines other engines are still reading; then every line
  // has its reading, in the order of the lines.
  std::vector<LineReading> readings();

 private:
  std::optional<std::size_t> claim();
  void finish(std::size_t index, LineReading reading);

  std::shared_ptr<const GreyImage> image_;
  EngineSetup setup_;
  std::string key_;
  std::vector<LineBox> lines_;
  std::vector<LineReading> readings_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t next_ = 0;
  std::size_t in_flight_ = 0;
};

}  // namespace kiv::platform::linux_x11
