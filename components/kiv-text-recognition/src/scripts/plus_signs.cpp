#include "scripts/plus_signs.hpp"

#include <algorithm>
#include <string_view>

namespace kiv::text_recognition {

namespace {

constexpr std::string_view kTen = "十";

bool latin_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Each 十 inside `text` between two Latin letters or digits as "+".
std::string with_plus_signs(std::string text) {
  for (std::size_t at = text.find(kTen); at != std::string::npos; at = text.find(kTen, at + 1)) {
    const std::size_t after = at + kTen.size();
    if (at > 0 && after < text.size() && latin_or_digit(text[at - 1]) && latin_or_digit(text[after]))
      text.replace(at, kTen.size(), "+");
  }
  return text;
}

}  // namespace

std::vector<ReadWord> plus_signs_for_ten(std::vector<ReadWord> words) {
  std::vector<ReadWord> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    ReadWord& word = words[i];
    const bool between = word.text == kTen && !out.empty() && i + 1 < words.size() && !out.back().text.empty() &&
                         !words[i + 1].text.empty() && latin_or_digit(out.back().text.back()) &&
                         latin_or_digit(words[i + 1].text.front());
    if (!between) {
      word.text = with_plus_signs(std::move(word.text));
      out.push_back(std::move(word));
      continue;
    }
    ReadWord& next = words[++i];
    ReadWord& joined = out.back();
    joined.text += "+" + with_plus_signs(next.text);
    joined.confidence = std::min({joined.confidence, word.confidence, next.confidence});
    joined.from_dictionary = false;
    joined.left = std::min(joined.left, next.left);
    joined.right = std::max(joined.right, next.right);
  }
  return out;
}

std::string joined_words(const std::vector<ReadWord>& words) {
  std::string text;
  for (const ReadWord& word : words) text += (text.empty() ? "" : " ") + word.text;
  return text;
}

}  // namespace kiv::text_recognition
