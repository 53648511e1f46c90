/*
 * Checks DirectoryIndex, which finds a host name by its folded form and prefers the exact spelling
 * among names that fold alike. Fixed cases pin down that choice, a long random run compares the
 * index with a map of sets, and a last test works at size. Names go in and out through Add and
 * Remove, and Find is asked with both the folded and the exact form.
 */
#include "host/dosview/directory_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/dosview/name83.h"

namespace host {
namespace {

// Turns a failed Find into "(none)", so that one string comparison covers both a hit and a miss.
std::string Found(const DirectoryIndex& index, std::string_view folded, std::string_view exact) {
  std::string found;
  return index.Find(folded, exact, found) ? found : "(none)";
}

struct IndexCase {
  std::vector<std::string> names;
  const char* folded;
  const char* exact;
  const char* found;
};

class DirectoryIndexFind : public ::testing::TestWithParam<IndexCase> {};

TEST_P(DirectoryIndexFind, GivesTheExactNameElseTheFirstInByteOrder) {
  DirectoryIndex index;
  for (const std::string& name : GetParam().names) index.Add(name);
  EXPECT_EQ(Found(index, GetParam().folded, GetParam().exact), GetParam().found);
}

// "b.txt", "B.txt" and "B.TXT" all fold to "B.TXT". The exact "b.txt" wins when asked for; "x"
// matches none, so byte order decides, and "B.TXT" comes before "B.txt" because 'T' is 54h and 't'
// is 74h.
INSTANTIATE_TEST_SUITE_P(
    Cases, DirectoryIndexFind,
    ::testing::Values(IndexCase{{"readme.txt"}, "README.TXT", "README.TXT", "readme.txt"},
                      IndexCase{{"b.txt", "B.TXT", "B.txt"}, "B.TXT", "b.txt", "b.txt"},
                      IndexCase{{"b.txt", "B.txt", "B.TXT"}, "B.TXT", "x", "B.TXT"},
                      IndexCase{{"b.txt", "B.txt"}, "B.TXT", "x", "B.txt"},
                      IndexCase{{"a.txt"}, "B.TXT", "b.txt", "(none)"},
                      IndexCase{{}, "A", "a", "(none)"},
                      // No name the program asks for means a name without a
                      // code page 850 form.
                      IndexCase{{"\xe2\x82\xac.txt"}, "\x7f.TXT", "\xe2\x82\xac.txt", "(none)"},
                      IndexCase{{"\xc3\xa9t\xc3\xa9"}, "\x90T\x90", "x", "\xc3\xa9t\xc3\xa9"}));

// Against a plain model through growth, removals and names added again.
TEST(DirectoryIndex, AgreesWithAModelThroughAddsAndRemovals) {
  DirectoryIndex index;
  std::map<std::string, std::set<std::string>> model;  // folded -> names
  std::mt19937 random(7);
  // Bits 1024 and 2048 change only the case, so names of one number fold alike: 272, 1672, 2372
  // and 3072 give "f272.dat", "F272.dat", "f272.daT" and "F272.daT".
  auto nameOf = [](unsigned n) {
    std::string name = "f" + std::to_string(n % 700) + ".dat";
    if (n & 1024) name[0] = 'F';
    if (n & 2048) name.back() = 'T';
    return name;
  };
  for (int step = 0; step < 20000; ++step) {
    const std::string name = nameOf(random() % 4096);
    const std::string folded = FoldHostName(name);
    if (random() % 3 == 0) {
      index.Remove(name);
      model[folded].erase(name);
      // An emptied set must go, since the check below takes an entry in the model to hold at least
      // one name and dereferences begin(). The line above also creates an entry when the name
      // removed was never there.
      if (model[folded].empty()) model.erase(folded);
    } else {
      index.Add(name);
      model[folded].insert(name);
    }
  }
  size_t names = 0;
  for (unsigned n = 0; n < 4096; ++n) {
    const std::string name = nameOf(n);
    const std::string folded = FoldHostName(name);
    auto it = model.find(folded);
    std::string expected = "(none)";
    if (it != model.end()) expected = it->second.count(name) ? name : *it->second.begin();
    ASSERT_EQ(Found(index, folded, name), expected) << name;
  }
  for (const auto& [folded, same] : model) names += same.size();
  EXPECT_EQ(index.size(), names);
}

// Enough long names to fill many blocks and grow the table several times.
TEST(DirectoryIndex, KeepsEveryNameOfABigDirectory) {
  DirectoryIndex index;
  auto nameOf = [](int n) { return std::string(200, 'x') + std::to_string(n) + ".txt"; };
  constexpr int kNames = 20000;
  for (int n = 0; n < kNames; ++n) index.Add(nameOf(n));
  for (int n = 0; n < kNames; n += 3) index.Remove(nameOf(n));
  for (int n = 0; n < kNames; ++n) {
    const std::string name = nameOf(n);
    ASSERT_EQ(Found(index, FoldHostName(name), name), n % 3 == 0 ? "(none)" : name) << n;
  }
  // Multiples of 3 from 0 to 19999 number (20000 + 2) / 3 = 6667, zero included, so 13333 names
  // remain.
  EXPECT_EQ(index.size(), size_t{kNames - (kNames + 2) / 3});
}

}  // namespace
}  // namespace host
