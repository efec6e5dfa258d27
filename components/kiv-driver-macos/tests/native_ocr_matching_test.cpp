// Text search rules of recognition: normalisation, matching, and the word
// and language lists given to the recogniser.

#include <gtest/gtest.h>

#include "native/ocr_matching.hpp"

namespace kiv::driver_macos::native {
namespace {

struct NormalizeCase {
  const char* text;
  bool case_sensitive;
  const char* expected;
};

TEST(OcrNormalize, FoldsConfusablesThenLowersAndKeepsLettersMarksAndDigits) {
  const NormalizeCase cases[] = {
      {"Ill", true, "iii"},
      {"|!l", true, "iii"},
      {"|!l", false, "iii"},
      {"Please LOGIN now", false, "pieaseloginnow"},   // L is lowered after folding, so it stays an l
      {"Please LOGIN now", true, "PieaseLOGiNnow"},
      {"\t Hello, World! \n", false, "heiioworidi"},
      {"caf\u00e9 e\u0301 42", false, "caf\u00e9e\u030142"},  // marks and digits stay
      {"\u767b\u5f55 (\u8d26\u6237)", false, "\u767b\u5f55\u8d26\u6237"},
      {"...", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeForAnchorMatch(c.text, c.case_sensitive), c.expected)
        << c.text << " case_sensitive=" << c.case_sensitive;
  }
}

TEST(OcrNormalize, FoldsOnlyTheFourConfusables) {
  EXPECT_EQ(foldConfusableScalar(U'|'), U'i');
  EXPECT_EQ(foldConfusableScalar(U'!'), U'i');
  EXPECT_EQ(foldConfusableScalar(U'l'), U'i');
  EXPECT_EQ(foldConfusableScalar(U'I'), U'i');
  for (char32_t other : {U'L', U'i', U'1', U'\u0130', U'\u2223'}) EXPECT_EQ(foldConfusableScalar(other), other);
}

TEST(OcrQueryForms, KeepsTheRawQueryAndLowersOnlyTheComparisonForm) {
  const OcrQuery q = makeOcrQuery(" Log In ", false, false);
  EXPECT_EQ(q.raw, " Log In ");
  EXPECT_EQ(q.comparison, " log in ");  // not sanitised
  EXPECT_EQ(q.normalized, "login");  // the capital L is lowered, not folded
  const OcrQuery sensitive = makeOcrQuery("Log In", true, true);
  EXPECT_EQ(sensitive.comparison, "Log In");
  EXPECT_EQ(sensitive.normalized, "Login");
}

struct MatchCase {
  const char* query;
  bool exact;
  bool case_sensitive;
  const char* candidate;
  bool expected;
};

TEST(OcrMatches, ComparesLiterallyOrThroughTheNormalisedForms) {
  const MatchCase cases[] = {
      // Empty query: everything.
      {"", true, true, "anything", true},
      // Confusables.
      {"Ill", true, true, "|!l", true},
      {"Ill", true, true, "Ill!", false},
      // Containment, with and without case.
      {"Login", false, false, "Please LOGIN now", true},
      {"Login", false, true, "Please LOGIN now", false},
      {"LOGIN", false, true, "Please LOGIN now", true},
      {"login", true, false, "LOGIN", true},
      {"login", true, false, "Please LOGIN now", false},
      // Spaces and punctuation only matter literally.
      {" ok ", false, false, "ok", true},
      {"sign-up", false, false, "Sign Up", true},
      {"log-in", false, false, "Login", false},  // folded l against lowered L
      {"e-mail", true, false, "EMail", true},
      // A query of punctuation only: literal containment, or equality of two empty forms.
      {"...", false, false, "wait...", true},
      {"...", false, false, "wait", false},
      {"...", true, false, "---", true},
      {"...", true, false, "abc", false},
      // Canonically equivalent spellings are equal.
      {"caf\u00e9", true, true, "cafe\u0301", true},
      {"caf\u00e9", false, true, "Le cafe\u0301 noir", true},
      {"Save", false, false, "Sa ve", true},
      {"Save", false, false, "Open", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches(c.candidate, makeOcrQuery(c.query, c.exact, c.case_sensitive)), c.expected)
        << "query '" << c.query << "' exact=" << c.exact << " case_sensitive=" << c.case_sensitive << " candidate '"
        << c.candidate << "'";
  }
}

struct WordsCase {
  const char* query;
  std::vector<std::string> words;
  std::vector<std::string> expected;
};

TEST(OcrCustomWords, SanitisesAppendsTheQueryAndDropsEmptiesAndRepeats) {
  const WordsCase cases[] = {
      {"Bar", {" Foo ", "Bar", "Foo"}, {"Foo", "Bar"}},
      {"", {"Foo"}, {"Foo"}},
      {" Baz\t", {"", "  ", "Foo"}, {"Foo", "Baz"}},
      {"  ", {"Foo"}, {"Foo"}},  // a blank query sanitises to nothing
      {"", {"caf\u00e9", "cafe\u0301", "Caf\u00e9"}, {"caf\u00e9", "Caf\u00e9"}},
      {"", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ocrCustomWords(c.query, c.words), c.expected) << "query '" << c.query << "'";
}

TEST(OcrRecognitionLanguages, KeepsCleanTagsInOrderElseTheDefaultList) {
  const std::vector<std::string> defaults{"zh-Hans", "zh-Hant", "en-US"};
  EXPECT_EQ(ocrRecognitionLanguages({"", "  "}), defaults);
  EXPECT_EQ(ocrRecognitionLanguages({}), defaults);
  EXPECT_EQ(ocrRecognitionLanguages({" en-US\n", "", "en-US", "fr-FR"}),
            (std::vector<std::string>{"en-US", "en-US", "fr-FR"}));
}

}  // namespace
}  // namespace kiv::driver_macos::native
