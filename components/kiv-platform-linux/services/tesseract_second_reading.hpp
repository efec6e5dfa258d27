#pragma once
// When a line read on the default engine is read again on the engine for
// unsure words, and which of the two readings is kept.

#include <string_view>

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::platform::linux_x11 {

// A word holding a letter read with less confidence than this makes its
// line read again. Higher, it reads more accented words again but also the
// odd words of English screens (paths, prompts), at up to half again the
// time of a warm call.
inline constexpr double kUnsureWord = 0.5;

// Whether a word as English reads it looks like a word of another language
// written in Latin letters: it holds an accented Latin letter (read by the
// Latin script's pack beside English), or "ii" between letters, which is
// what English makes of "ü" ("Briicke").
bool looks_accented(std::string_view word);

// Why a line is read again, the weaker reason first: none, a word looks
// accented, or a word holding a letter is unsure (which counts first).
enum class ReadAgain { no, accented, unsure };

// What the words of the last reading on `api` ask for.
ReadAgain wants_second_reading(tesseract::TessBaseAPI& api);

// A line that looks accented keeps the second reading unless it is this
// much less confident: English reads "Creme" as surely as the Latin pack
// reads "Crème", whose output spreads its confidence over several hundred
// letters instead of about a hundred.
inline constexpr double kAccentedMargin = 0.05;

// Whether the second reading (confidence `second`) replaces the first
// (`first`) of a line read again for `why`: an unsure line keeps the more
// confident one.
bool second_reading_wins(ReadAgain why, double first, double second);

}  // namespace kiv::platform::linux_x11
