// kiv-ocr-engines-compare WIDTH HEIGHT ENGINES < RGBA: reads the image's
// text with one engine and with ENGINES engines, prints both readings (one
// line each: left top right bottom confidence text) and every difference
// in text, order, boxes (over 2 px) or confidence (over 0.02). Exit status 1
// when they differ. For bench/ocr.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "kiv/text_recognition/tesseract_recognition.hpp"

namespace {

using kiv::platform::RgbaImage;
using kiv::platform::TextObservation;

struct Line {
  long left, top, right, bottom;
  double confidence;
  std::string text;
};

std::vector<Line> lines_of(const std::vector<TextObservation>& observations, double w, double h) {
  std::vector<Line> lines;
  for (const auto& o : observations) {
    const auto& box = o.box;
    lines.push_back(Line{std::lround(box.x * w), std::lround((1 - box.y - box.height) * h),
                         std::lround((box.x + box.width) * w), std::lround((1 - box.y) * h),
                         o.candidates.front().confidence, o.candidates.front().text});
  }
  return lines;
}

void print(const char* name, const std::vector<Line>& lines) {
  std::printf("%s: %zu lines\n", name, lines.size());
  for (const auto& l : lines)
    std::printf("  %5ld %5ld %5ld %5ld %.3f %s\n", l.left, l.top, l.right, l.bottom, l.confidence, l.text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kiv-ocr-engines-compare WIDTH HEIGHT ENGINES < RGBA\n");
    return 2;
  }
  const long width = std::atol(argv[1]);
  const long height = std::atol(argv[2]);
  const long engines = std::atol(argv[3]);
  std::vector<std::uint8_t> rgba((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const RgbaImage image{width, height, std::move(rgba)};
  const kiv::platform::TextRecognitionOptions options{{"en-US"}, {}};
  auto one = kiv::text_recognition::make_tesseract_recognition(1)->recognize(image, options);
  auto many = kiv::text_recognition::make_tesseract_recognition(static_cast<std::size_t>(engines))
                  ->recognize(image, options);
  if (!one || !many) {
    std::fprintf(stderr, "kiv-ocr-engines-compare: %s\n", (!one ? one : many).error().message.c_str());
    return 2;
  }
  const auto a = lines_of(*one, double(width), double(height));
  const auto b = lines_of(*many, double(width), double(height));
  print("one engine", a);
  print((std::to_string(engines) + " engines").c_str(), b);
  int differences = 0;
  if (a.size() != b.size()) {
    std::printf("difference: %zu lines against %zu\n", a.size(), b.size());
    ++differences;
  }
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const bool text = a[i].text != b[i].text;
    const bool box = std::labs(a[i].left - b[i].left) > 2 || std::labs(a[i].top - b[i].top) > 2 ||
                     std::labs(a[i].right - b[i].right) > 2 || std::labs(a[i].bottom - b[i].bottom) > 2;
    const bool confidence = std::fabs(a[i].confidence - b[i].confidence) > 0.02;
    if (!text && !box && !confidence) continue;
    ++differences;
    std::printf("difference in line %zu:%s%s%s \"%s\" / \"%s\"\n", i, text ? " text" : "", box ? " box" : "",
                confidence ? " confidence" : "", a[i].text.c_str(), b[i].text.c_str());
  }
  std::printf("agreement: %s\n", differences ? "DIFFERENT" : "same observations in the same order");
  return differences ? 1 : 0;
}
