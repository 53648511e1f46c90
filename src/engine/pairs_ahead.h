#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

struct Run;

// The directive pairs whose directories the searches of a control card file
// will list, read from the card's whole text before the run reaches them, so
// that the directories of the next pairs are fetched ahead while the run
// searches one. They only say where to look: what was fetched is used only for
// the very directory the search resolves, and only while the run has changed
// nothing since.
class PairsAhead {
 public:
  struct Pair {
    int64_t line = 0;       // of the first specification searched with it
    std::string sourceDir;  // DOS directories as the run keeps them, ended by "\"
    std::string destDir;
  };
  // text: the card file's bytes, UTF-8 when utf8 (else code page 850).
  PairsAhead(std::string_view text, bool utf8);

  const std::vector<Pair>& pairs() const { return pairs_; }

  // Before the search of the specification on card line `line` (without a
  // tree): takes what was fetched of its source directory for the search and
  // has the next pairs' directories fetched.
  void BeforeSearch(Run& run, int64_t line);

  // Pairs fetched ahead of the one searched.
  static constexpr size_t kAhead = 8;

 private:
  std::vector<Pair> pairs_;
  size_t at_ = 0;      // the pair of the search under way
  size_t queued_ = 0;  // the pairs before this one have been queued
};

// Where a DOS directory that differs from a resolved one only in its last
// component is likely to be on the host: the resolved one's host directory
// with that component, in the case the resolved one's last host name has; empty
// when there is no such guess.
std::string GuessHostDirectory(std::string_view dosDirectory, std::string_view resolvedDos,
                               std::string_view resolvedHost);

}  // namespace tvx
