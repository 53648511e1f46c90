#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fileservices/directory_search.h"
#include "fileservices/passed_over.h"
#include "fileservices/planned_copies.h"
#include "host/concurrency/directory_prefetch.h"
#include "host/concurrency/look_ahead.h"
#include "host/dosview/dos_view.h"

namespace tvx {

// What the existence and stamp routines are given: a DOS path, or a host name
// inside the directory that a DOS path names, which is how the update pass
// names the destination of a source found under its alias.
class FileName {
 public:
  FileName(std::string_view dosPath) : dosPath_(dosPath) {}
  FileName(const std::string& dosPath) : dosPath_(dosPath) {}
  FileName(const char* dosPath) : dosPath_(dosPath) {}
  // dosDirectory ends in a separator or a drive's colon, or is empty.
  FileName(std::string_view dosDirectory, const std::string& hostName,
           host::HostNameMatch match = host::HostNameMatch::ExactFirst)
      : dosPath_(dosDirectory), hostName_(&hostName), match_(match) {}

  std::string_view dosPath() const { return dosPath_; }  // of the directory for a host name
  const std::string* hostName() const { return hostName_; }
  host::HostNameMatch match() const { return match_; }

 private:
  std::string_view dosPath_;
  const std::string* hostName_ = nullptr;
  host::HostNameMatch match_ = host::HostNameMatch::ExactFirst;
};

// A file's own time on the host, for a stamp that reads as an end of the DOS
// range: its modification time rounded down to an even second, and the local
// date it falls on (year * 512 + month * 32 + day).
struct HostTime {
  int64_t evenSeconds = 0;
  int64_t localDate = 0;
};

// The file services library: the directory search with its entry fields,
// existence tests and stamps. It never prints, prompts or stops; every failure
// comes back as a value. Truth values are -1 and 0.
class FileServices {
 public:
  // Its searches hold a directory of up to mostHeld names whole.
  explicit FileServices(host::DosView& dos, size_t mostHeld = kMostHeldNames);

  void FindFirst(std::string_view pattern, int16_t mask, int16_t& status);
  // The next FindFirst may fetch ahead, on worker threads, the stats of the
  // entries it finds and of the entries of their host names in
  // counterpartDir (a DOS directory), where the caller then looks for them.
  void LookAheadTo(std::string_view counterpartDir);
  // The copy of the entry last found has changed files of the host.
  void NoteCopied();
  // Directories fetched ahead across searches (a tree walk's), on as many
  // threads as a search of source whose names are looked up in dest would
  // have (host directories); none in a run of one thread.
  host::DirectoryPrefetch& PrefetchFor(const host::ResolvedPath& source,
                                       const host::ResolvedPath& dest);
  host::DirectoryPrefetch& prefetch() { return prefetch_; }
  // What was fetched ahead of the directory that the next FindFirst searches;
  // it uses it when it searches that very directory and the run has changed
  // nothing since it was fetched.
  void OfferPrefetched(std::unique_ptr<host::PrefetchedDirectory> fetched);
  // A file that the run writes to while it searches (the file list file).
  void NoteWrittenFile(const host::FileInfo& info);
  void FindNext(int16_t& status);
  void EntryAttribute(int16_t& attribute) const;
  void EntryDate(int16_t& month, int16_t& day, int16_t& year) const;
  void EntryTime(int16_t& hour, int16_t& minute, int16_t& second) const;
  void EntryName(std::string& name, int16_t& length) const;
  void EntrySize(int64_t& size) const;
  // Where the entry last found lives on the host, and its name there.
  const std::string& EntryHostPath() const;
  const std::string& EntryHostName() const;
  // Whether its name is the alias of a host name that is no 8.3 name.
  bool EntryIsAlias() const;
  // Whether its host name folds to the same name as another entry's there.
  bool EntryFoldsAlike() const;
  // Tells listener of the entries each search passes over (null: nobody).
  void TellPassedOver(PassedOverEntries* listener) { search_.TellPassedOver(listener); }
  // The entry last found as the host file it is, with its stat as the search
  // step saw it, so that a copy of it needs no second lookup. The answer's
  // buffers are reused.
  void EntryHostFile(host::ResolvedPath& file) const;
  void EntryHostTime(HostTime& time) const;

  int16_t FileExists(const FileName& name);
  int16_t DirExists(std::string_view path);
  // The same, telling too whether the path is too long for the host, as
  // NameTooLong does (it then does not exist), with one lookup.
  int16_t DirExists(std::string_view path, bool& tooLong);
  // Whether a path is too long for the host, as its text or as the host path
  // it leads to: a bad name, which the existence tests report as not there.
  bool NameTooLong(std::string_view path);
  void GetFileDate(const FileName& name, int16_t& month, int16_t& day, int16_t& year);
  void GetFileTime(const FileName& name, int16_t& hour, int16_t& minute, int16_t& second);
  // Both in one look, as GetFileDate and GetFileTime give them.
  void GetFileDateTime(const FileName& name, int16_t& month, int16_t& day, int16_t& year,
                       int16_t& hour, int16_t& minute, int16_t& second);
  // Left as it is when the file cannot be opened for reading.
  void GetFileHostTime(const FileName& name, HostTime& time);
  void SetFileDateTime(std::string_view name, int16_t month, int16_t day, int16_t year,
                       int16_t hour, int16_t minute, int16_t second);

  // A copy that a list-only run decided on and does not make, of the entry
  // last found to dest: from here on the existence tests, the stamps and the
  // searches see dest as the copy would have left it.
  void PlanCopy(const FileName& dest);
  // For a list-only run, before it plans a copy to dest: 0 when the copy
  // could be made in dest's directory, else the error that making it there
  // meets; hostPath is where the copy would go.
  int MayCopyTo(const FileName& dest, std::string& hostPath);

  // The view's answer about a name, with the planned copies in: where it is
  // on the host and its stat. Asked straight after the existence test or the
  // stamps of the same name, it goes to the host no more.
  const host::ResolvedPath& Query(const FileName& name);

  host::DosView& dos() { return dos_; }

 private:
  // The same without them.
  const host::ResolvedPath& ViewQuery(const FileName& name);

  host::DosView& dos_;
  PlannedCopies planned_;
  // MayCopyTo's last answer, for the search under way.
  struct {
    bool known = false;
    std::string directory;
    int error = 0;
  } mayWrite_;
  // Before the search, which ends its look-ahead when it goes.
  host::LookAhead lookAhead_;
  std::string lookAheadTo_;
  host::DirectoryPrefetch prefetch_;
  DirectorySearch search_;
};

// The name as the library hands it to the host: cut at a zero character. DOS
// also cut names at 79 characters; here a name is used whole, and one longer
// than a host path may be is a bad name (host::kLongestHostPath).
std::string NameBufferForm(std::string_view name);
std::string_view NameBufferView(std::string_view name);  // the same, without a copy

// The directory part of a DOS path or pattern: up to its last separator, else
// its drive ("C:"), else empty.
std::string_view DirectoryPartOf(std::string_view path);

}  // namespace tvx
