#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileservices/search_template.h"
#include "host/dosview/alias83.h"
#include "host/os/system.h"

namespace tvx {

// Whether names beginning with "." (hidden files) appear to a search. The
// program's temporary names never do.
enum class HiddenFiles { Left, Found };

// Whether a host name is hidden from a search that leaves hidden files: it
// begins with ".". A temporary name (host/temporary_name.h) never appears.
bool IsHiddenName(std::string_view hostName);

// How the names of one directory listing appear to a search. A host name that
// is an 8.3 name once upper-cased appears as that name; any other name (not
// beginning with ".", unless hidden files are found) appears as its alias
// (host/alias83.h), unique among the 8.3 names of the listing and the aliases
// of the names before it in byte order. Of host names that fold to the same
// name the first in byte order keeps its 8.3 name or alias and each of the
// others appears under an alias; all of them are marked as folding alike. A
// name whose last alias round is still taken does not appear.
//
// Worked out once per listing; afterwards a name costs two bits here and its
// 8.3 name or alias is formed again when it is asked for.
class ListingNames {
 public:
  explicit ListingNames(HiddenFiles hidden = HiddenFiles::Left) : hidden_(hidden) {}

  // Works out the names of the listing and keeps those the template matches.
  // Given laterRounds, adds to it every alias past a name's first that the
  // work had to look at (names of another listing holding one of those could
  // change the outcome).
  void Assign(const host::NameList& listing, const SearchTemplate& wanted,
              std::vector<host::ShortName>* laterRounds = nullptr);
  // The name under which the host name at position at of the listing appears;
  // false when it does not appear or the template does not match it.
  bool NameOf(size_t at, std::string_view hostName, std::string& name) const;
  bool Shown(size_t at) const { return KindOf(at) != Kind::Hidden; }
  bool ShownAsAlias(size_t at) const { return KindOf(at) == Kind::Alias; }
  // Whether the host name at position at folds to the same name as another
  // host name of the listing (its destination is then the entry of exactly its
  // host name).
  bool FoldsAlike(size_t at) const;
  // Whether it appears under no name at all, whatever the template: it has no
  // unique alias after the last round.
  bool LacksUniqueAlias(size_t at) const;
  // How many names of the listing appear.
  size_t shownCount() const { return shown_; }

 private:
  // Own: the host name is its own 8.3 name; Short: its upper-case form is.
  enum class Kind : uint8_t { Hidden, Own, Short, Alias };

  Kind KindOf(size_t at) const {
    return static_cast<Kind>((unsigned{kinds_[at / 4]} >> (at % 4 * 2)) & 3u);
  }
  void SetKind(size_t at, Kind kind);
  int RoundOf(size_t at) const;

  HiddenFiles hidden_;
  std::vector<uint8_t> kinds_;  // two bits per name
  size_t shown_ = 0;
  // The round of every shown alias that is not its first, by position; the
  // others are their first.
  std::vector<std::pair<uint32_t, uint8_t>> rounds_;
  // Positions, sorted: of the names that fold alike, of those without an alias.
  std::vector<uint32_t> foldAlike_;
  std::vector<uint32_t> unaliased_;
};

}  // namespace tvx
