#pragma once
// Which script each word of a line is read in, decided from its ink: the
// glyphs' shapes in the line's picture and the readings of the engines of
// each script.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// A run of the picture's columns holding ink, between columns without any
// (a letter, or a Chinese character or one of its halves).
struct InkColumns {
  int left = 0;
  int right = 0;  // exclusive
  int top = 0;
  int bottom = 0;  // exclusive
  // How many strokes a column of it crosses, on average (1 for "l", 3 for
  // "e", 4 or more for most Chinese characters).
  double crossings = 0;
};

// The runs of ink columns of a line's picture (dark ink on white); rows
// inked across three quarters of the ink's width (a title bar's edge, an
// underline) are left out, and so is the topmost or bottommost ink with
// paper between it and the line's rows, at most a third as high as they
// are (the feet of the row above).
std::vector<InkColumns> ink_columns(const GreyImage& picture);

// A word or character of a reading, in the picture's pixels.
struct PlacedText {
  std::string text;
  double confidence = 0;  // 0-1
  int left = 0;
  int right = 0;  // exclusive
  bool listed = false;  // English's word list holds it
};

// A Chinese character is about as wide as the line is high, stands nearly
// its height and crosses strokes in most columns; Latin capitals are
// narrower (B, X) or cross fewer (W, M), small letters are lower.
inline constexpr double kHanWidthShare = 0.85;
inline constexpr double kHanHeightShare = 0.75;
inline constexpr double kHanCrossings = 1.6;
bool looks_han(const InkColumns& columns, int line_height);
// As wide and high as a Chinese character, however many strokes it crosses.
bool han_sized(const InkColumns& columns, int line_height);
// How many runs of `ink` are shaped like Latin letters: narrower than a
// Chinese character and at least kLetterHeightShare of the line's height
// high. A dash, a dot or the bar of a window's button is lower; a Chinese
// character or a button's square frame is wider.
inline constexpr double kLetterHeightShare = 0.5;
int letter_runs(const std::vector<InkColumns>& ink);

// The runs of `ink`, on a line where one run at least looks like a Chinese
// character, with runs narrower than one and at least kHanPartHeightShare
// of the line's height joined to those after them where together, at most
// kHanCellWidthShare line heights wide, they look like one (格: 木 and 各
// stand apart), each group taken as wide as it can be. Latin letters
// standing as close ("ld") are lower than the Chinese characters of their
// line.
inline constexpr double kHanCellWidthShare = 1.2;
inline constexpr double kHanPartHeightShare = 0.85;
std::vector<InkColumns> han_cells(const std::vector<InkColumns>& ink);

// Whether a line read by the engine of spaced scripts holds ink that another
// script's engine should read: at least kLeastHanRuns cells (see han_cells)
// shaped like a Chinese character (one alone is more often an icon), one of them
// under a word read with less than kSureScript confidence, or with more
// letters than its ink has runs of columns where English's word list does
// not hold it (letters that touch, "ffi" of "office" or "by" in a serif
// font, make one run of two or three), or under no word and for the most
// part outside every word's box (the tall letters either side of a space,
// "p i" of "group into", may join into one such cell).
inline constexpr double kSureScript = 0.9;
inline constexpr long kLeastHanRuns = 2;
bool wants_han_reading(const std::vector<PlacedText>& words, const std::vector<InkColumns>& ink);

// True for Chinese characters, kana and the punctuation written with them.
bool is_han_text(std::string_view text);
// True when `text` holds any of them.
bool has_han(std::string_view text);

// The line's words as read in both scripts, in order: each word of `words`
// (the reading of the spaced scripts) whose place the Chinese reading `han`
// (one entry a character, with its word's confidence) reads as Chinese
// characters only, at least kLeastHanConfidence and more confidently, or
// where the word has more letters than its ink has runs of columns, or
// where each cell of its ink is of a Chinese character's size (there also
// at least kLeastHanOnHanInk and more confidently: "帳號" at 0.45 where
// "ORSE" was read), or where the word stands right after a word those
// characters took (at most a line height on) and has more letters than its
// ink has runs of columns on ink of that size (there only more confidently:
// "ff" at 0.18 over 鼠 at 0.23 after 滑), or where its ink is of their
// size and the first of two characters or more is read at least
// kLeastHanConfidence and more confidently than the word ("#3" at 0.51 over
// 相 at 0.92 and 簿 at 0.0), or where the word spells no word ("#", "&",
// "@" or "%" in it) over two characters or more, each on a cell of its ink
// shaped like one, however unsure ("##F" at 0.52 over 襪子 at 0.18), gives
// way to those characters.
// A word read there as Chinese characters on cells of
// their size and then the Latin letters that end the word (or the other way
// round: "點in" where "Kin" was read) keeps those letters and the
// characters take the rest. Chinese characters read at least kSureScript
// where the first reading has no word (kLeastHanConfidence between two
// words Chinese characters took, "線" between "網路連" and "中斷"), on ink
// shaped like them, join in their place. Each Chinese character is first placed by placed_on_ink.
// None when nothing changes.
inline constexpr double kLeastHanConfidence = 0.6;
inline constexpr double kLeastHanOnHanInk = 0.3;

// The Chinese characters of `han` (one entry a character) placed on the
// cells of `ink` of a Chinese character's size, in order: the engine places
// a character where its reading of it ended, at times well right of its ink
// (the last of a run, over the Latin word after it), gives one box to two,
// or one the whole line, and its boxes of a long run drift by a character.
// Characters read one after the other, as many as the cells their boxes
// span (within half a line height), take those cells one by one; each of
// the others moves to a cell within kSnapHeights line heights of the box it
// was read in, the sum of the distances least, a character left where it
// was read costing kUnplacedHeights line heights.
inline constexpr double kSnapHeights = 1.5;
inline constexpr double kUnplacedHeights = 2;
std::vector<PlacedText> placed_on_ink(std::vector<PlacedText> han, const std::vector<InkColumns>& ink);
std::optional<std::vector<PlacedText>> merged_han_words(const std::vector<PlacedText>& words,
                                                       const std::vector<PlacedText>& han,
                                                       const std::vector<InkColumns>& ink);

// Marks above or below a letter's body in the ink of a word that the
// reading's letters do not account for ("Senor" read where the ink has a
// tilde over the n): a small shape standing clear above or below a larger
// one, at least kLeastMarkRows high, paper between them (no ink of
// kJoinedLevel or darker joins them: the foot of a serif font's "y" stands
// apart from its glyph only where its thin stroke fades to grey; a row of
// ink alone is the faded rim of an "o"). The dots of i and j, umlauts' two
// and one for each accented letter are accounted for.
inline constexpr std::uint8_t kJoinedLevel = 200;
inline constexpr int kLeastMarkRows = 2;
int unexplained_marks(const GreyImage& picture, const PlacedText& word);

}  // namespace kiv::text_recognition
