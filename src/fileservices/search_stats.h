#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fileservices/planned_copies.h"
#include "fileservices/search_names.h"
#include "host/concurrency/directory_prefetch.h"
#include "host/concurrency/look_ahead.h"
#include "host/dosview/dos_view.h"

namespace tvx {

// The stats of the names a search takes, asked for in the order they are
// taken, each just after its name is taken.
class StatSource {
 public:
  virtual ~StatSource() = default;

  // The stat of the name just taken, links followed (host/stat_entry); 0 or
  // the error. refusedLink tells a link that the link rule did not follow.
  virtual int Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) = 0;
  // Goes past the name just taken, whose stat is known otherwise.
  virtual void Skip(const std::string& hostName) = 0;
};

// The run's own stat, relative to the directory held open; by path when the
// directory did not open (directory is -1).
class StatsInDirectory final : public StatSource {
 public:
  StatsInDirectory(host::System& system, const std::string& path, int directory)
      : system_(system), path_(path), directory_(directory) {}

  int Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) override;
  void Skip(const std::string&) override {}

 private:
  host::System& system_;
  const std::string& path_;
  int directory_;
};

// The answers of a look-ahead that has begun on the searched directory, which
// it keeps fed with the names to come. When the look-ahead has a counterpart
// directory, each name's answer there is offered to the view as it is taken.
class FetchedStats final : public StatSource {
 public:
  FetchedStats(host::LookAhead& lookAhead, NameSource& names, host::DosView& dos,
               std::string counterpart);
  ~FetchedStats() override;  // no worker is on the directory any more
  FetchedStats(const FetchedStats&) = delete;
  FetchedStats& operator=(const FetchedStats&) = delete;

  int Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) override;
  void Skip(const std::string& hostName) override;

 private:
  // Goes past the answers just taken (queued in the same order as the names
  // are taken: those of this name), which are no longer valid afterwards.
  void Past(const std::string& hostName, const host::FetchedName& fetched);
  // Keeps the look-ahead's window full of the names to come.
  void QueueAhead();

  host::LookAhead& lookAhead_;
  NameSource& names_;
  host::DosView& dos_;
  std::string counterpart_;
};

// The answers fetched for the searched directory before the search began
// (host/concurrency/directory_prefetch.h), each name's in the directory and
// the one in its counterpart offered to the view as the name is taken. Once
// the run has changed anything, and for a file that the run writes, they are
// the run's own stats again.
class PrefetchedStats final : public StatSource {
 public:
  PrefetchedStats(std::unique_ptr<host::PrefetchedDirectory> fetched, StatSource& own,
                  host::DosView& dos, const std::vector<host::FileIdentity>& written)
      : fetched_(std::move(fetched)), own_(own), dos_(dos), written_(written) {}

  int Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) override;
  void Skip(const std::string& hostName) override { own_.Skip(hostName); }

 private:
  // Where the name is in the listing fetched (the names are taken in its
  // order), or its size.
  size_t Find(const std::string& hostName);
  bool Usable(const host::FetchedStat& answer) const;

  std::unique_ptr<host::PrefetchedDirectory> fetched_;
  StatSource& own_;
  host::DosView& dos_;
  const std::vector<host::FileIdentity>& written_;
  size_t next_ = 0;
};

// A list-only run's copies seen as the copies would have left them; every
// other name's stat from the source beneath.
class PlannedStats final : public StatSource {
 public:
  PlannedStats(const PlannedCopies::Directory& planned, StatSource& beneath)
      : planned_(planned), beneath_(beneath) {}

  int Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) override;
  void Skip(const std::string& hostName) override { beneath_.Skip(hostName); }

 private:
  const PlannedCopies::Directory& planned_;
  StatSource& beneath_;
};

}  // namespace tvx
