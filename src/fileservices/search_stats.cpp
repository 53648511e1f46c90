/*
 * Gives the stat of each name a search takes, from the directory itself, a running look-ahead,
 * answers fetched beforehand or a list-only run's planned copies. Look-ahead answers are paired
 * with names by order alone, so each name taken there needs exactly one Stat or Skip. Answers
 * fetched beforehand are paired by name and give way to the run's own stat when they cannot be
 * used.
 */
#include "fileservices/search_stats.h"

#include <algorithm>
#include <utility>

#include "host/dosview/host_path.h"

namespace tvx {

int StatsInDirectory::Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) {
  if (directory_ >= 0) return host::StatEntryAt(system_, directory_, hostName, info, &refusedLink);
  return host::StatEntry(system_, host::JoinHostPath(path_, hostName), info, &refusedLink);
}

FetchedStats::FetchedStats(host::LookAhead& lookAhead, NameSource& names, host::DosView& dos,
                           std::string counterpart)
    : lookAhead_(lookAhead), names_(names), dos_(dos), counterpart_(std::move(counterpart)) {
  QueueAhead();
}

FetchedStats::~FetchedStats() {
  lookAhead_.End();
}

int FetchedStats::Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) {
  const host::FetchedName& fetched = lookAhead_.Take();
  // Past ends the validity of fetched, so the answer is copied out first.
  const int error = fetched.entry.StatEntry(info);
  refusedLink = fetched.entry.refusedLink;
  Past(hostName, fetched);
  return error;
}

void FetchedStats::Skip(const std::string& hostName) {
  Past(hostName, lookAhead_.Take());
}

void FetchedStats::Past(const std::string& hostName, const host::FetchedName& fetched) {
  if (!counterpart_.empty()) dos_.OfferFetched(counterpart_, hostName, fetched.counterpart);
  QueueAhead();
}

void FetchedStats::QueueAhead() {
  if (!lookAhead_.WantsMore()) return;
  std::string_view name;
  bool queued = false;
  while (lookAhead_.HasRoom() && names_.Ahead(name)) {
    lookAhead_.Queue(name);
    queued = true;
  }
  // Once the names have run out, each name taken finds the window wanting
  // more: there is nothing new to wake a sleeping worker for.
  if (queued) lookAhead_.Publish();
}

size_t PrefetchedStats::Find(const std::string& hostName) {
  const host::NameList& names = fetched_->names;
  // Starting after the last match keeps a whole search to about one pass. With A, B, C fetched,
  // asking for A and then C moves next_ from 0 to 1 to 3; a name not found leaves it where it was.
  for (size_t at = next_; at < names.size(); ++at) {
    if (names[at] == hostName) {
      next_ = at + 1;
      return at;
    }
  }
  return names.size();
}

bool PrefetchedStats::Usable(const host::FetchedStat& answer) const {
  // A failed stat has no identity to compare with the written files.
  if (answer.error != 0 || written_.empty()) return true;
  return std::find(written_.begin(), written_.end(), answer.info.identity) == written_.end();
}

int PrefetchedStats::Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) {
  const size_t at = Find(hostName);
  // The size test comes first because the other tests may index entries[at].
  if (at == fetched_->names.size() || dos_.ChangeCount() != fetched_->changes ||
      !Usable(fetched_->entries[at])) {
    return own_.Stat(hostName, info, refusedLink);
  }
  const host::FetchedStat& entry = fetched_->entries[at];
  const int error = entry.StatEntry(info);
  refusedLink = entry.refusedLink;
  // Tested apart from the entry: the run may have written the counterpart file and not this one.
  if (!fetched_->counterpart.empty() && Usable(fetched_->counterparts[at])) {
    dos_.OfferFetched(fetched_->counterpart, hostName, fetched_->counterparts[at]);
  }
  return error;
}

int PlannedStats::Stat(const std::string& hostName, host::FileInfo& info, bool& refusedLink) {
  if (!planned_.InfoOf(hostName, info)) return beneath_.Stat(hostName, info, refusedLink);
  // The source beneath must still go past this name, or a look-ahead would give its answer to the
  // next one.
  beneath_.Skip(hostName);
  return 0;
}

}  // namespace tvx
