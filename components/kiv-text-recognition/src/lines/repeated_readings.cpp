#include "lines/repeated_readings.hpp"

#include <algorithm>
#include <sstream>
#include <string>

namespace kiv::text_recognition {

namespace {

long long area(const LineBox& b) {
  return static_cast<long long>(std::max(0, b.right - b.left)) * std::max(0, b.bottom - b.top);
}

long long shared(const LineBox& a, const LineBox& b) {
  return area(LineBox{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)});
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Two words or more, each but one among the words of `other` (a piece of a
// row read again with one word misread: "L root root" in "drwxr-xr-x 91 root
// root").
bool words_but_one_within(const std::string& text, const std::string& other) {
  const std::vector<std::string> words = words_of(text);
  std::vector<std::string> others = words_of(other);
  if (words.size() < 2) return false;
  std::size_t found = 0;
  for (const std::string& word : words) {
    const auto at = std::find(others.begin(), others.end(), word);
    if (at == others.end()) continue;
    others.erase(at);
    ++found;
  }
  return found + 1 >= words.size();
}

std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return c != ' ' && (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// True when `read` is the same place as `other` read again: mostly within
// it, no larger, its text within the other's; else, its text not holding
// the other's, nearly the same box (kSameBoxShare of each) read with fewer
// characters, or as many no more surely; or mostly within the other's box,
// no larger, with its words but one among the other's.
bool repeats(const LineBatch::Read& read, const LineBatch::Read& other) {
  const std::string& text = read.reading.text;
  const std::string& other_text = other.reading.text;
  const long long size = area(read.box);
  const long long common = shared(read.box, other.box);
  const bool within = size > 0 && size <= area(other.box) && 2 * common > size;
  if (within && other_text.find(text) != std::string::npos) return true;
  if (size <= 0 || text.find(other_text) != std::string::npos) return false;
  const bool same_box = kSameBoxShare * static_cast<double>(size) <= static_cast<double>(common) &&
                        kSameBoxShare * static_cast<double>(area(other.box)) <= static_cast<double>(common);
  if (same_box) {
    const std::size_t mine = characters(text);
    const std::size_t others = characters(other_text);
    return mine < others || (mine == others && read.reading.confidence <= other.reading.confidence);
  }
  return within && words_but_one_within(text, other_text);
}

}  // namespace

void drop_repeated_readings(const std::vector<LineBatch::Read>& reads, std::vector<bool>& dropped) {
  dropped.resize(reads.size(), false);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    if (dropped[i] || reads[i].reading.text.empty()) continue;
    for (std::size_t j = 0; j < reads.size(); ++j) {
      if (j == i || dropped[j] || reads[j].reading.text.empty() || !repeats(reads[i], reads[j])) continue;
      // two alike repeat each other: the earlier stays
      if (j > i && repeats(reads[j], reads[i])) continue;
      dropped[i] = true;
      break;
    }
  }
}

}  // namespace kiv::text_recognition
