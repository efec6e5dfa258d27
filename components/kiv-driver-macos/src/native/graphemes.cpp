#include "native/graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kiv::driver_macos::native {

std::optional<std::vector<std::string>> userPerceivedCharacters(std::string_view text) {
  icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Ill-formed input comes back with replacement characters, so it no longer round-trips.
  std::string round_trip;
  utf16.toUTF8String(round_trip);
  if (round_trip != text) return std::nullopt;

  std::vector<std::string> characters;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) return std::nullopt;
  breaks->setText(utf16);
  for (int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
       start = end, end = breaks->next()) {
    std::string character;
    utf16.tempSubStringBetween(start, end).toUTF8String(character);
    characters.push_back(std::move(character));
  }
  return characters;
}

}  // namespace kiv::driver_macos::native
