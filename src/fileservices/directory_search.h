#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/concurrency/directory_prefetch.h"
#include "host/concurrency/look_ahead.h"
#include "host/dosview/dos_view.h"

namespace tvx {

// Search status values.
inline constexpr int16_t kSearchFound = 0;
inline constexpr int16_t kSearchFileNotFound = 2;
inline constexpr int16_t kSearchPathNotFound = 3;
inline constexpr int16_t kSearchAccessDenied = 5;
inline constexpr int16_t kSearchNoMoreFiles = 18;
inline constexpr int16_t kSearchGeneralFailure = 31;

// Attribute bits.
inline constexpr int16_t kAttributeReadOnly = 0x01;
inline constexpr int16_t kAttributeHidden = 0x02;
inline constexpr int16_t kAttributeSystem = 0x04;
inline constexpr int16_t kAttributeDirectory = 0x10;
inline constexpr int16_t kAttributeArchive = 0x20;

// The entry that the last search step found.
struct DirEntry {
  uint8_t attribute = 0;
  uint16_t time = 0;  // packed: hour<<11 | minute<<5 | second/2
  uint16_t date = 0;  // packed: (year-1980)<<9 | month<<5 | day
  int64_t size = 0;
  std::string name;    // upper-case 8.3 form or alias, at most 12 characters
  bool alias = false;  // the name is the alias of a host name that is no 8.3 name
  // The host name folds to the same name as another entry of its directory.
  bool foldsAlike = false;
  std::string hostPath;  // where the entry lives on the host
  std::string hostName;  // its own name there
  host::FileInfo info;   // as the search step saw it, links followed
};

class PlannedCopies;
class PassedOverEntries;

// A directory of more names than this is not held whole: its names are read
// again as the search goes, a batch at a time. Held whole, a name costs about
// 70 bytes and the search is fastest; read again, a few bytes and a second pass
// over the directory.
inline constexpr size_t kMostHeldNames = 200'000;

// One directory search: its own state, undisturbed by any other file operation.
// Given a list-only run's planned copies, it sees them as made.
class DirectorySearch {
 public:
  // With a look-ahead, a search of more than a few entries has their stats
  // fetched ahead. A directory of more than mostHeld names is not held whole.
  explicit DirectorySearch(host::DosView& dos, PlannedCopies* planned = nullptr,
                           host::LookAhead* lookAhead = nullptr, size_t mostHeld = kMostHeldNames);
  ~DirectorySearch();
  // counterpart, when not empty, is a DOS directory where the caller will ask
  // for each entry's host name: the stats of those are fetched ahead too, and
  // offered to the view as each entry is found. A mask with the hidden bit
  // finds hidden files too (under aliases); the system bit finds nothing more.
  int16_t First(std::string_view pattern, int16_t mask, std::string_view counterpart = {});
  int16_t Next();
  const DirEntry& entry() const { return entry_; }
  // The host directory searched; empty when no search is under way.
  const std::string& hostDirectory() const;
  // Told of the entries each search passes over, when not null.
  void TellPassedOver(PassedOverEntries* listener) { passedOver_ = listener; }
  // What was fetched ahead of the directory the next First searches, used
  // there when that is the directory and nothing has changed since.
  void OfferPrefetched(std::unique_ptr<host::PrefetchedDirectory> fetched) {
    offered_ = std::move(fetched);
  }
  // A file the run writes to: what was fetched ahead of it is not used.
  void NoteWrittenFile(const host::FileInfo& info) { written_.push_back(info.identity); }

 private:
  struct State;
  void StartLookAhead(State& state, std::string_view counterpart);
  void TellPassedOverEntries(State& state);
  bool Matches(State& state);

  host::DosView& dos_;
  PlannedCopies* planned_;
  host::LookAhead* lookAhead_;
  size_t mostHeld_;
  PassedOverEntries* passedOver_ = nullptr;
  std::unique_ptr<host::PrefetchedDirectory> offered_;
  std::vector<host::FileIdentity> written_;
  std::unique_ptr<State> state_;
  DirEntry entry_;
};

}  // namespace tvx
