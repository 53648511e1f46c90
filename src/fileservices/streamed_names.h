#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileservices/listing_names.h"
#include "fileservices/search_template.h"
#include "host/os/system.h"

namespace tvx {

// The names of a directory too big to hold whole appear as ListingNames would
// show them, worked out from passes over the listing that keep 8 bytes per
// name (4 while the search goes). Most names are seen as they are read: only
// those whose 8.3 name, alias (by a 64-bit hash) or folded form (by a 32-bit
// one) may be shared with another name are held, with every name that their
// later alias rounds may meet, and worked out together as a listing of their
// own. A directory where no name shares one is read through once before the
// search.
class StreamedNames {
 public:
  explicit StreamedNames(HiddenFiles hidden = HiddenFiles::Left)
      : hidden_(hidden), heldNames_(hidden) {}

  // Reads the listing through (rewinding it before each pass) and works out
  // its names; 0 or the error of a read. streamed is false when the
  // directory has to be held whole after all: two names of equal 64-bit
  // hashes, or alias contests that keep drawing in more names. Given readSoFar,
  // the names read from the listing before, the first pass takes those and
  // goes on from where the reading stopped instead of reading them again; it
  // lets go of them as soon as it has looked at them (readSoFar is left empty).
  int Assign(host::System& system, int listing, const SearchTemplate& wanted, bool& streamed,
             host::NameList* readSoFar = nullptr);

  // Whether a host name read in the last pass was in the directory when the
  // names were worked out, has not been admitted before, and appears; marks
  // it and gives the name under which it appears, whether that is an alias,
  // and whether the host name folds alike with another (ListingNames).
  bool Admit(std::string_view hostName, std::string& name, bool& alias, bool& foldsAlike);
  // Whether a host name of the directory appears under no name at all: it has
  // no unique alias.
  bool LacksUniqueAlias(std::string_view hostName) const;
  // About how many names appear.
  size_t shownCount() const { return shown_; }

 private:
  // One pass over the listing, from its start (Rewind::First) or from where
  // the reading stands.
  enum class Rewind { First, No };
  int Pass(host::System& system, int listing, const std::function<void(std::string_view)>& each,
           Rewind rewind = Rewind::First);
  // The steps of Assign. The first pass notes every name's id and finds the
  // keys and folded forms that more than one name has (complete: false when
  // two names have one id); where there are any, the second holds the names
  // that have them (complete: false when the directory changed between the
  // passes); then an alias past a held name's first round that may be
  // another name's 8.3 name or first alias draws that name in, and the work
  // is done again (complete: false when that goes on too long).
  struct Shared {
    std::vector<uint64_t> keys;    // sorted, of 8.3 names and first aliases
    std::vector<uint32_t> folded;  // sorted, of the folded forms of long names
  };
  template <class T>
  class Blocks;
  int NoteNames(host::System& system, int listing, host::NameList* readSoFar, Shared& shared,
                bool& complete);
  int HoldSharing(host::System& system, int listing, const Shared& shared, bool& complete);
  int DrawInLaterRounds(host::System& system, int listing, bool& complete);
  // Whether a name of this id was there when the names were noted.
  bool HasId(uint64_t id) const;
  // The position of a held name, or -1.
  int64_t HeldAt(uint64_t id) const;

  HiddenFiles hidden_;
  SearchTemplate wanted_{"*.*"};
  // The ids of every name by buckets of their top bits: where each bucket
  // begins among them all, and the ids' low bits, sorted, in parts of
  // consecutive buckets, each part made as the first pass lets go of what it
  // noted for it (so that the memory of one is there for the next). Finding
  // one costs a cache miss or two rather than a binary search's dozen.
  static constexpr size_t kParts = 16;
  std::vector<uint32_t> starts_;
  std::array<std::vector<uint32_t>, kParts> ids_;
  // The low bits of the ids of a bucket, from the first to past the last.
  uint32_t* IdsFrom(size_t bucket);
  const uint32_t* IdsFrom(size_t bucket) const;
  size_t IdCount() const { return starts_.empty() ? 0 : starts_.back(); }
  std::vector<bool> admitted_;
  host::NameList held_;
  ListingNames heldNames_;
  std::vector<std::pair<uint64_t, uint32_t>> heldIds_;  // sorted
  size_t shown_ = 0;
  mutable std::string folded_;
};

}  // namespace tvx
