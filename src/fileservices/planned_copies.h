#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dosview/dos_view.h"
#include "host/os/system.h"

namespace tvx {

// The copies that a list-only run decided on and did not make. The rest of the
// run sees each one as a real run sees its own copy: a regular file of the
// destination's name with its source's size and stamp, in the answers about
// that name and in the listing of a later search of its directory. Empty in
// every other run.
class PlannedCopies {
 public:
  explicit PlannedCopies(host::System& system);

  bool empty() const { return directories_.empty(); }

  // A copy of a source (its host name and what the search saw of it) to a
  // destination (the view's answer about it). A destination that is neither
  // found nor missing is not noted: the copy could not be made there.
  void Note(const host::ResolvedPath& destination, std::string_view sourceHostName,
            const host::FileInfo& sourceInfo);

  // The view's answer about a path as the planned copies would have left it:
  // the answer itself when none was planned for its name in its directory.
  // What it returns stays valid until the next call.
  // With ExactOnly, only a copy planned to exactly its host name counts.
  const host::ResolvedPath& Over(const host::ResolvedPath& path,
                                 host::HostNameMatch match = host::HostNameMatch::ExactFirst);

  // What is planned in one directory, as a search of it sees it.
  class Directory {
   public:
    explicit Directory(std::pmr::memory_resource* arena) : byName_(arena) {}

    // Adds the names of the new files planned here that the listing lacks, in
    // the order they were planned.
    void AddNewNames(host::NameList& listing) const;
    // What the planned file of exactly that host name would be: false when
    // there is none.
    bool InfoOf(std::string_view hostName, host::FileInfo& info) const;

   private:
    friend class PlannedCopies;
    // Host names are looked up as the view looks them up: exact, else without
    // regard to case (the first in byte order; exactly where a character has no
    // code page 850 form), so that the copy's name and the name asked for meet;
    // names that fold alike are kept apart.
    struct FoldedHash {
      using is_transparent = void;
      size_t operator()(std::string_view name) const;
    };
    struct FoldedEqual {
      using is_transparent = void;
      bool operator()(std::string_view a, std::string_view b) const;
      static bool Folded(std::string_view a, std::string_view b);
    };
    // What the copy would leave; the rest of a FileInfo follows from it.
    struct File {
      int64_t size = 0;
      int64_t mtimeSeconds = 0;
      int32_t mtimeNanoseconds = 0;
      uint32_t permissions = 0;
      bool readable = false;
    };
    static void Fill(const File& file, host::FileInfo& info);

    using ByName = std::pmr::unordered_multimap<std::string, File, FoldedHash, FoldedEqual>;
    // The planned file of a host name: exactly, or as the view finds it.
    ByName::const_iterator Named(std::string_view hostName, host::HostNameMatch match) const;

    ByName byName_;
    std::vector<const std::string*> created_;  // names where no file was before
  };
  // Null when nothing is planned in that host directory.
  const Directory* In(const std::string& hostDirectory);

 private:
  Directory* Find(const std::string& hostDirectory);
  Directory& Make(const std::string& hostDirectory);
  // One key for one directory however its path reached it (links, "..").
  const std::string& KeyOf(const std::string& hostDirectory);

  host::System& system_;
  uint32_t umask_ = 0;
  bool umaskKnown_ = false;
  // The planned files are only ever added, and all go at the end of the run:
  // they are taken from blocks that go together.
  std::pmr::monotonic_buffer_resource arena_;
  std::unordered_map<std::string, Directory> directories_;
  std::unordered_map<std::string, std::string> keys_;
  // The directory of the last look-up, which the next one most often repeats.
  bool lastKnown_ = false;
  std::string lastDirectory_;
  Directory* lastPlanned_ = nullptr;
  host::ResolvedPath answer_;
};

}  // namespace tvx
