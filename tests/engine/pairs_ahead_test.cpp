#include "engine/pairs_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvx {
namespace {

// The pairs a card's searches have, at the line of each pair's first search,
// with its lines read as the card's reader reads them (CR LF, CR, LF, a
// Ctrl-Z at the end, comments, exclusions, directives that change nothing).
TEST(PairsAheadTest, ReadsThePairOfEachSearchAtItsFirstSpecification) {
  const std::string card =
      "; comment\r\n-F src\\a\r\n-t DST\\A\\\r\n*.TXT\r\n*.DAT\n-X *.BAK\r-F SRC\\B\n"
      "*.*\r\n:label\r\n-T DST\\A\r\n*.*\r\n-F src\\c\r\n\x1A*.*\r\n";
  const PairsAhead ahead(card, false);
  const std::vector<PairsAhead::Pair>& pairs = ahead.pairs();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].line, 4);
  EXPECT_EQ(pairs[0].sourceDir, "SRC\\A\\");
  EXPECT_EQ(pairs[0].destDir, "DST\\A\\");
  EXPECT_EQ(pairs[1].line, 8);
  EXPECT_EQ(pairs[1].sourceDir, "SRC\\B\\");
  EXPECT_EQ(pairs[1].destDir, "DST\\A\\");
}

struct GuessCase {
  const char* dos;
  const char* resolvedDos;
  const char* resolvedHost;
  const char* guess;
};

// A sibling of a directory resolved takes its host directory and the case of
// its host name; anything else is no guess.
TEST(PairsAheadTest, GuessesSiblingsOfTheDirectoryResolved) {
  const GuessCase cases[] = {
      {"TREE\\SRC\\D0002\\", "TREE\\SRC\\D0001\\", "/w/TREE/SRC/D0001", "/w/TREE/SRC/D0002"},
      {"TREE\\SRC\\D0002\\", "TREE\\SRC\\D0001\\", "/w/tree/src/d0001", "/w/tree/src/d0002"},
      {"C:\\X\\B/", "C:\\X\\A\\", "/c/x/a", "/c/x/b"},
      {"TREE\\SRC\\D0002\\", "TREE\\SRC\\D0001\\", "/w/TREE/SRC/Dir one", ""},
      {"TREE\\DST\\D0002\\", "TREE\\SRC\\D0001\\", "/w/TREE/SRC/D0001", ""},
      {"TREE\\SRC\\*\\", "TREE\\SRC\\D0001\\", "/w/TREE/SRC/D0001", ""},
      {"TREE\\SRC\\..\\", "TREE\\SRC\\D0001\\", "/w/TREE/SRC/D0001", ""},
  };
  for (const GuessCase& c : cases) {
    EXPECT_EQ(GuessHostDirectory(c.dos, c.resolvedDos, c.resolvedHost), c.guess)
        << c.dos << " from " << c.resolvedHost;
  }
}

}  // namespace
}  // namespace tvx
