/*
 * Checks how SplitWords cuts a text at a delimiter into elements 1 and up of an array, leaving
 * what does not fit in element 0. The table uses the fixed-size WordArray, and the later tests use
 * vectors of other sizes, reused arrays and a text that lies in the array itself.
 */
#include "startup/word_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvx {
namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::string delimiter;
  std::vector<std::string> expectedWords;  // elements 1, 2, ... (the rest empty)
  std::string expectedRest;                // element 0
};

class SplitWordsTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWordsTest, FillsWordsAndRest) {
  const SplitCase& c = GetParam();
  WordArray words;
  // Old contents in every element reveal any that SplitWords fails to overwrite.
  words.fill("stale");
  SplitWords(c.text, c.delimiter, words);
  for (size_t i = 1; i < words.size(); ++i) {
    // The expected list starts at index 0 but the words start at element 1. Elements past the list
    // must be empty.
    std::string expected = i <= c.expectedWords.size() ? c.expectedWords[i - 1] : "";
    EXPECT_EQ(words[i], expected) << "element " << i;
  }
  EXPECT_EQ(words[0], c.expectedRest);
}

// A blank delimiter swallows runs, while each comma counts, so "A,,B" gives an empty second word.
// Blanks after a delimiter go and those before it stay: "A , B" gives "A " and "B". Ten words fit,
// and the rest is trimmed at its ends but keeps its inner blanks, as in "K  L".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWordsTest,
    testing::Values(SplitCase{"Empty", "", " ", {}, ""},
                    SplitCase{"BlanksOnly", "     ", " ", {}, ""},
                    SplitCase{"RunsOfBlanks", "  A   B  ", " ", {"A", "B"}, ""},
                    SplitCase{"TenWords",
                              "A B C D E F G H I J",
                              " ",
                              {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"},
                              ""},
                    SplitCase{"ElevenWords",
                              "A B C D E F G H I J K",
                              " ",
                              {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"},
                              "K"},
                    SplitCase{"TwelveWordsKeepInnerBlanks",
                              "A B C D E F G H I J K  L  ",
                              " ",
                              {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"},
                              "K  L"},
                    SplitCase{"TabStaysInWord", "A\tB C", " ", {"A\tB", "C"}, ""},
                    SplitCase{"CommaEmptyWord", "A,,B", ",", {"A", "", "B"}, ""},
                    SplitCase{"CommaBlanksBeforeStay", "A , B", ",", {"A ", "B"}, ""},
                    SplitCase{"CommaAtStart", ",A", ",", {"", "A"}, ""},
                    SplitCase{"LongDelimiter", "A--B -- C", "--", {"A", "B ", "C"}, ""}),
    [](const testing::TestParamInfo<SplitCase>& test) { return std::string(test.param.name); });

// Four elements leave room for three words, so the fourth and fifth stay together in element 0.
TEST(SplitWords, UpperBoundIsTakenFromTheArray) {
  std::vector<std::string> words(4, "stale");
  SplitWords("one two three four five", " ", words);
  EXPECT_EQ(words[1], "one");
  EXPECT_EQ(words[2], "two");
  EXPECT_EQ(words[3], "three");
  EXPECT_EQ(words[0], "four five");
}

TEST(SplitWords, ArrayOfOnlyElementZeroTakesTheWholeTrimmedText) {
  std::vector<std::string> words(1, "stale");
  SplitWords("  a b  ", " ", words);
  EXPECT_EQ(words[0], "a b");
}

TEST(SplitWords, ShorterSplitEmptiesWhatAnEarlierOneLeft) {
  WordArray words;
  SplitWords("A B C D E F G H I J K", " ", words);
  SplitWords("X", " ", words);
  EXPECT_EQ(words[1], "X");
  for (size_t i = 2; i < words.size(); ++i) EXPECT_EQ(words[i], "") << i;
  EXPECT_EQ(words[0], "");
}

// The text is also the element that receives the rest, so it must not be overwritten before it has
// been fully read.
TEST(SplitWords, TextMayBeAnElementOfTheArray) {
  WordArray words;
  words[0] = "P Q R";
  SplitWords(words[0], " ", words);
  EXPECT_EQ(words[1], "P");
  EXPECT_EQ(words[2], "Q");
  EXPECT_EQ(words[3], "R");
  EXPECT_EQ(words[0], "");
}

}  // namespace
}  // namespace tvx
