#pragma once
// A screen read line by line: the page layout found once, then each text
// line recognised on its own, by whichever warm engine is free.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/tesseract_engine.hpp"
#include "ground/screen_grey.hpp"
#include "line_box.hpp"
#include "lines/ink_rows.hpp"
#include "lines/layout_boxes.hpp"
#include "readings/line_reading.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::text_recognition {

// Where a line stands in the page's reading order: lines are read in any
// order, and their readings come back sorted by this.
using LineOrder = std::uint64_t;

class LineBatch;
class ScriptEngines;
class ScriptEngineSet;

// `box` without the frame drawn around its content: a window's outline
// joins everything inside it into one shape, which a page layout sets apart
// as a picture. On each side, a line of ink at most kFrameWidth pixels thick
// that spans most of the box and lies within kFrameDepth pixels of the edge
// is cut off with what lies outside it; a side without one stays.
inline constexpr int kFrameDepth = 8;
inline constexpr int kFrameWidth = 3;
LineBox inside_frame(const GreyImage& image, const LineBox& box);

// Finds the page's text lines in `layout` with `api` and adds them to
// `batch` as they are found (scaled by `scale` into the batch's image):
// first the lines of the page's layout, then those found inside the
// pictures it set apart. Outlined buttons are looked for in `with_rules`
// (see layout_grey), or in `layout` when none is given. Leaves the batch
// open.
void find_lines(tesseract::TessBaseAPI& api, const GreyImage& layout, LineBatch& batch, LayoutScale scale = {},
                const GreyImage* with_rules = nullptr);

// One recognition's lines, shared by the engines that read them. Lines can
// be added while engines read; engines take the line that costs most to
// read first, so that no engine is left with a long line at the end.
class LineBatch {
 public:
  // `setup` reads every line; the engines of `han_setups` (one Chinese pack
  // each) read those whose ink holds Chinese characters.
  LineBatch(std::shared_ptr<const GreyImage> image, EngineSetup setup, std::vector<EngineSetup> han_setups = {});

  const GreyImage& image() const { return *image_; }
  const EngineSetup& setup() const { return setup_; }
  const std::vector<EngineSetup>& han_setups() const { return han_setups_; }
  const std::string& key() const { return key_; }

  void add(const LineBox& box, LineOrder order, std::shared_ptr<const LineMask> mask = nullptr);
  // Lines added so far.
  std::size_t size();
  // No more lines will be added.
  void close();
  // Closed, and every line taken.
  bool finished();
  // Closed with the lines not taken yet left unread; returns once the
  // lines being read are read: nothing reads the image after that.
  void abandon();

  // The untaken line that costs most to read; while the batch is open and
  // has none, waits for one. Nothing once the batch is finished.
  std::optional<std::size_t> claim();
  LineBox box(std::size_t line);
  std::shared_ptr<const LineMask> mask(std::size_t line);
  void finish(std::size_t line, LineReading reading);

  // The engines of the call's readers beside their own (see
  // ScriptEngineSet): made by `make` for the first reader that asks, the
  // same for every reader after it.
  std::shared_ptr<ScriptEngineSet> script_engines(const std::function<std::shared_ptr<ScriptEngineSet>()>& make);

  // Reads what `claim` hands out with `api`, an engine loaded for
  // `setup()`, until the batch is finished. A line with a word read unsure
  // or accented, or with Chinese characters in its ink, is read again on
  // the engines of `engines` (see read_line).
  void read_with(tesseract::TessBaseAPI& api, ScriptEngines& engines);

  struct Read {
    LineBox box;
    LineReading reading;
  };
  // Waits until the batch is finished and every line is read; the lines in
  // reading order, a line read in pieces as its pieces.
  std::vector<Read> readings();
  // Why a line could not be read (memory ran out, tesseract failed), once
  // one could not: the recognition fails with it.
  std::optional<Error> failure();

 private:
  struct Line {
    LineBox box;
    LineOrder order = 0;
    std::shared_ptr<const LineMask> mask;
    double cost = 0;
    LineReading reading;
  };

  std::shared_ptr<const GreyImage> image_;
  EngineSetup setup_;
  std::vector<EngineSetup> han_setups_;
  std::string key_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  std::vector<std::size_t> untaken_;  // cheapest first
  std::size_t in_flight_ = 0;
  bool closed_ = false;
  std::optional<Error> failure_;
  bool ran_out_of_memory_ = false;
  std::shared_ptr<ScriptEngineSet> script_engines_;
};

}  // namespace kiv::text_recognition
