#pragma once
// A Chinese pack's engine reads the plus sign of a key combination as the
// character for ten (十), which is drawn alike: between two Latin words it
// is the plus sign ("Ctrl 十 X" is "Ctrl+X").

#include <string>
#include <vector>

#include "readings/tesseract_second_reading.hpp"

namespace kiv::text_recognition {

// `words` with each 十 that stands between a Latin letter or digit and
// another (a word of its own between two words, or inside a word) read as
// "+" and joined with what stands on either side into one word, its
// confidence the least of theirs, its place theirs together.
std::vector<ReadWord> plus_signs_for_ten(std::vector<ReadWord> words);

// The words' texts joined by spaces.
std::string joined_words(const std::vector<ReadWord>& words);

}  // namespace kiv::text_recognition
