#pragma once
// A picture drawn at screen size, read as a crop of the screen is: enlarged
// twice (smoothly), with the drawing itself as the original.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "platform_names.hpp"
#include "text_fixtures.hpp"

namespace kiv::text_recognition {

// The lines read in the PNG `small`, `width` x `height`, English only. A
// picture that cannot be enlarged or loaded is read as no pixels (an error).
inline auto read_enlarged_twice(const std::filesystem::path& small, int width, int height) {
  namespace fx = kiv::text_fixtures;
  const auto large = small.parent_path() / ("2x-" + small.filename().string());
  fx::run_tool({"convert", small.string(), "-filter", "Triangle", "-resize", "200%", "-depth", "8", large.string()});
  auto original = std::make_shared<const RgbaImage>(RgbaImage{width, height, fx::rgba_of_png(small)});
  if (original->rgba.size() != static_cast<std::size_t>(width) * height * 4) original = nullptr;
  const RgbaImage image{2 * width, 2 * height, fx::rgba_of_png(large)};
  return make_tesseract_recognition()->recognize(image, {{"en-US"}, {}, original});
}

// The texts of the lines read in the PNG `small`, of any size, as above; a
// failure to read as its one line.
inline std::vector<std::string> texts_read_enlarged_twice(const std::filesystem::path& small) {
  namespace fx = kiv::text_fixtures;
  std::istringstream size(fx::run_tool({"identify", "-format", "%w %h", small.string()}).out);
  int width = 0, height = 0;
  size >> width >> height;
  auto read = read_enlarged_twice(small, width, height);
  if (!read.ok()) return {"recognition failed: " + read.error().message};
  std::vector<std::string> texts;
  for (const TextObservation& line : *read) texts.push_back(line.candidates.front().text);
  return texts;
}

// The lines read in pango `markup` drawn at 96 dpi on `ground` with 20 px
// of it around, read as above; a failure to draw or read as its one line.
inline std::vector<std::string> read_pango_enlarged_twice(const std::string& markup, const std::string& ground) {
  namespace fx = kiv::text_fixtures;
  fx::TempFolder folder;
  const auto small = folder / "text.png";
  if (fx::run_tool({"convert", "-background", ground, "-density", "96", "pango:" + markup, "-bordercolor", ground,
                    "-border", "20", "-depth", "8", small.string()})
          .exit_code != 0)
    return {"drawing failed"};
  return texts_read_enlarged_twice(small);
}

}  // namespace kiv::text_recognition
