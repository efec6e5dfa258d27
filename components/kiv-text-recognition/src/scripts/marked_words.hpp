#pragma once
// Marks over and under letters the chosen reading of a line leaves out,
// taken back word by word: an accent another reading gives, the inverted
// exclamation mark read as "j".

#include <optional>
#include <vector>

#include "ground/screen_grey.hpp"
#include "readings/tesseract_second_reading.hpp"

namespace kiv::text_recognition {

// `kept`'s words, each whose ink holds marks its letters do not account for
// (see unexplained_marks) taken from `other` where `other` reads the same
// place with a letter beyond ASCII, fewer of them unaccounted for and at
// least kMarkedWordSure
// ("esta" kept from a reading whose line is surer, "está" in the other,
// whose line lost confidence on another word). None when no word changes
// or the readings' words do not pair up place by place.
inline constexpr double kMarkedWordSure = 0.6;
std::optional<std::vector<ReadWord>> words_with_their_marks(const GreyImage& picture,
                                                            const std::vector<ReadWord>& kept,
                                                            const std::vector<ReadWord>& other);

// Whether `words` changed: a word starting with "j" (and the ";" or ":"
// an engine may read with it) whose first glyph is a dot over a straight
// upright bar, with no hook at its foot as a "j" has, starts with "¡".
bool mend_inverted_exclamations(const GreyImage& picture, std::vector<ReadWord>& words);

}  // namespace kiv::text_recognition
