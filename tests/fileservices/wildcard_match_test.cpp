#include "fileservices/wildcard_match.h"

#include <gtest/gtest.h>

#include <string>

namespace tvx {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  int16_t result;
};

class WildcardMatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatchTable, GivesTheResultOfTheExpandedForms) {
  const MatchCase& c = GetParam();
  int16_t result = 7;
  WildcardMatch(c.pattern, c.name, result);
  EXPECT_EQ(result, c.result) << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

INSTANTIATE_TEST_SUITE_P(
    EveryRow, WildcardMatchTable,
    ::testing::Values(MatchCase{"*.BAK", "FOO.BAK", -1}, MatchCase{"*.BAK", "FOO.BA", 0},
                      MatchCase{"*.BAK", "FOO", 0}, MatchCase{"A?C.*", "ABC", -1},
                      MatchCase{"A?C.*", "AC", 0}, MatchCase{"*.*", "README", -1},
                      MatchCase{"*", "FOO.BAK", 0}, MatchCase{"*", "README", -1},
                      MatchCase{"FOO.*", "FOO", -1}, MatchCase{"FOO", "FOO.BAK", 0},
                      MatchCase{"????????.???", "AB.C", 0}, MatchCase{"AB*X.TXT", "ABCDE.TXT", -1},
                      MatchCase{"*.T*", "X.TMP", -1},
                      MatchCase{"LONGFILENAME.TXT", "LONGFILE.TXT", -1},
                      MatchCase{"ABC.DEFG", "ABC.DEF", -1}, MatchCase{"A.B.C", "A.B", -1},
                      MatchCase{"README.", "README", -1}, MatchCase{".BAK", "FOO.BAK", -1},
                      MatchCase{"README.TXT", "readme.txt", 0}, MatchCase{"?", "A", -1},
                      MatchCase{"?", "AB", 0}, MatchCase{"", "", -1}, MatchCase{"", "FOO", 0}));

// "." and ".." both expand to ********.___.
INSTANTIATE_TEST_SUITE_P(DotNames, WildcardMatchTable,
                         ::testing::Values(MatchCase{"*", ".", -1}, MatchCase{"*.", "..", -1},
                                           MatchCase{"*.*", "..", -1}, MatchCase{"FOO", ".", 0},
                                           MatchCase{"FOO.*", "..", 0}));

// Positions that neither text fills hold 0, not a blank: a blank in the name is
// an ordinary character that only "?" or "*" or a blank in the pattern meets.
INSTANTIATE_TEST_SUITE_P(BlanksAndWildcardsInNames, WildcardMatchTable,
                         ::testing::Values(MatchCase{"A", "A ", 0}, MatchCase{"A?", "A ", -1},
                                           MatchCase{"A ", "A ", -1}, MatchCase{"A*", "A*", -1},
                                           MatchCase{"AB", "A*", 0}, MatchCase{"A.?", "A.", 0}));

// Byte 7Fh, what a character without a code page 850 form became, is an
// ordinary character: a pattern holding it meets only a name holding it.
INSTANTIATE_TEST_SUITE_P(
    Byte7F, WildcardMatchTable,
    ::testing::Values(MatchCase{"\x7F*.*", "A.TXT", 0}, MatchCase{"*.\x7F", "A.TXT", 0},
                      MatchCase{"A\x7F.TXT", "AB.TXT", 0}, MatchCase{"A\x7F.TXT", "A.TXT", 0},
                      MatchCase{"A\x7F", "A\x7F", -1}, MatchCase{"A?", "A\x7F", -1}));

TEST(WildcardMatch, ReadsOnlyTheFirstTwelvePositionsOfLongTexts) {
  int16_t result = 0;
  std::string longName(40000, 'X');
  WildcardMatch("XXXXXXXX", longName, result);
  EXPECT_EQ(result, -1);
  WildcardMatch(longName, "XXXXXXXX.", result);
  EXPECT_EQ(result, -1);
}

}  // namespace
}  // namespace tvx
