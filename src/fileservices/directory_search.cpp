#include "fileservices/directory_search.h"

#include <optional>
#include <utility>

#include "fileservices/dos_entry.h"
#include "fileservices/file_services.h"
#include "fileservices/listing_names.h"
#include "fileservices/passed_over.h"
#include "fileservices/planned_copies.h"
#include "fileservices/search_names.h"
#include "fileservices/search_stats.h"
#include "fileservices/search_template.h"
#include "host/dosview/temporary_name.h"
#include "host/os/held_directory.h"
#include "host/os/host_errors.h"

namespace tvx {

namespace {

// Fewer entries than this are stat'ed one by one as they are reached: threads
// would not pay for themselves.
constexpr size_t kWorthLookingAhead = 16;
constexpr size_t kWorthLookingAheadLocally = 1024;

// The search status of a directory that cannot be listed.
int16_t StatusOfListingError(int error) {
  if (host::IsNoSuchDirectory(error)) return kSearchPathNotFound;
  if (host::IsAccessDenied(error)) return kSearchAccessDenied;
  return kSearchGeneralFailure;
}

// Why a search passes over an entry of this stat, when it is no directory.
std::optional<PassedOverWhy> WhyPassedOver(std::string_view hostName, const host::FileInfo& info,
                                           HiddenFiles hidden, bool lacksUniqueAlias,
                                           bool refusedLink) {
  if (info.type == host::FileType::Directory || info.type == host::FileType::Missing) {
    return std::nullopt;
  }
  if (hidden == HiddenFiles::Left && IsHiddenName(hostName)) return PassedOverWhy::Hidden;
  if (refusedLink) return PassedOverWhy::LinkOfAnotherOwner;
  if (info.type == host::FileType::Other) return PassedOverWhy::NotARegularFile;
  if (lacksUniqueAlias) return PassedOverWhy::NoUniqueAlias;
  return std::nullopt;
}

}  // namespace

// A search under way: the directory, its names, and where their stats come
// from. Closed in this order: the look-ahead ends, then the directory held
// open and the listing are closed.
struct DirectorySearch::State {
  State(host::System& system, std::string path, int16_t searchMask, HiddenFiles hiddenFiles,
        std::unique_ptr<NameSource> shown, const PlannedCopies::Directory* plannedHere)
      : directory(std::move(path)),
        mask(searchMask),
        hidden(hiddenFiles),
        names(std::move(shown)),
        planned(plannedHere),
        held(HoldOpen(system, directory)),
        ownStats(system, directory, held.descriptor()) {
    if (planned != nullptr) plannedStats.emplace(*planned, ownStats);
  }

  StatSource& stats() {
    if (plannedStats) return *plannedStats;
    if (fetched) return *fetched;
    if (prefetched) return *prefetched;
    return ownStats;
  }

  // When the directory does not open, names are stat'ed by their paths.
  static host::HeldDirectory HoldOpen(host::System& system, const std::string& path) {
    host::HeldDirectory held;
    held.Open(system, path);
    return held;
  }

  const std::string directory;
  uint64_t device = 0;  // of the file system it is on
  const int16_t mask;
  const HiddenFiles hidden;
  const std::unique_ptr<NameSource> names;
  const PlannedCopies::Directory* const planned;  // a list-only run's copies here
  host::HeldDirectory held;
  StatsInDirectory ownStats;
  std::unique_ptr<FetchedStats> fetched;        // while a look-ahead fetches for this search
  std::unique_ptr<PrefetchedStats> prefetched;  // what was fetched before the search
  std::optional<PlannedStats> plannedStats;
};

DirectorySearch::DirectorySearch(host::DosView& dos, PlannedCopies* planned,
                                 host::LookAhead* lookAhead, size_t mostHeld)
    : dos_(dos), planned_(planned), lookAhead_(lookAhead), mostHeld_(mostHeld) {}

DirectorySearch::~DirectorySearch() = default;

int16_t DirectorySearch::First(std::string_view pattern, int16_t mask,
                               std::string_view counterpart) {
  state_.reset();
  if (pattern.empty()) return kSearchFileNotFound;
  std::string name = NameBufferForm(pattern);

  const std::string_view directoryPart = DirectoryPartOf(name);
  const std::string_view component = std::string_view(name).substr(directoryPart.size());
  host::ResolvedPath directory = dos_.ResolveDirectory(directoryPart);
  if (directory.status != host::PathStatus::Found) return kSearchPathNotFound;
  if (component.empty()) return kSearchFileNotFound;

  const HiddenFiles hidden =
      (mask & kAttributeHidden) != 0 ? HiddenFiles::Found : HiddenFiles::Left;
  const SearchTemplate wanted(component);
  host::System& system = dos_.system();
  std::unique_ptr<NameSource> names;
  const PlannedCopies::Directory* planned = nullptr;
  const bool withPlanned = planned_ != nullptr && !planned_->empty();
  // What was fetched ahead holds while the run has changed nothing since.
  std::unique_ptr<host::PrefetchedDirectory> prefetched = std::move(offered_);
  if (prefetched && (withPlanned || prefetched->directory != directory.hostPath ||
                     prefetched->changes != dos_.ChangeCount())) {
    prefetched.reset();
  }
  int error = 0;
  if (prefetched) {
    HoldNames(prefetched->names, wanted, hidden, names);
  } else if (withPlanned) {
    // A list-only run's copies join the listing, so it is held whole.
    error =
        ReadNamesWithPlanned(system, directory.hostPath, *planned_, wanted, hidden, names, planned);
  } else {
    error = ReadNames(system, directory.hostPath, wanted, hidden, mostHeld_, names);
  }
  if (error != 0) return StatusOfListingError(error);

  auto state = std::make_unique<State>(system, std::move(directory.hostPath), mask, hidden,
                                       std::move(names), planned);
  state->device = directory.info.identity.device;
  TellPassedOverEntries(*state);
  if (prefetched) {
    state->prefetched =
        std::make_unique<PrefetchedStats>(std::move(prefetched), state->ownStats, dos_, written_);
  } else {
    StartLookAhead(*state, counterpart);
  }
  state_ = std::move(state);

  int16_t status = Next();
  return status == kSearchNoMoreFiles ? kSearchFileNotFound : status;
}

void DirectorySearch::StartLookAhead(State& state, std::string_view counterpart) {
  const size_t kept = state.names->shownCount();
  if (!lookAhead_ || kept < kWorthLookingAhead || !state.held.IsOpen()) return;
  std::string counterpartDirectory;
  uint64_t counterpartDevice = 0;
  if (!counterpart.empty()) {
    host::ResolvedPath found = dos_.ResolveDirectory(NameBufferView(counterpart));
    if (found.status == host::PathStatus::Found && !dos_.AnswersFromEmptyListing(found.hostPath)) {
      counterpartDirectory = std::move(found.hostPath);
      counterpartDevice = found.info.identity.device;
    }
  }
  const host::LookAhead::Plan plan =
      lookAhead_->PlanFor(state.directory, state.device, counterpartDirectory, counterpartDevice);
  // On a local disk, waking the workers and waiting for the last of them at
  // the end costs a search about as much as some hundreds of stats: a small
  // directory is read faster by the run alone, unless threads were asked for.
  if (!plan.slow && !plan.chosen && kept < kWorthLookingAheadLocally) return;
  if (!lookAhead_->Begin(state.held.descriptor(), counterpartDirectory, plan)) return;
  if (!lookAhead_->hasCounterpart()) counterpartDirectory.clear();
  state.fetched = std::make_unique<FetchedStats>(*lookAhead_, *state.names, dos_,
                                                 std::move(counterpartDirectory));
  if (state.planned != nullptr) state.plannedStats.emplace(*state.planned, *state.fetched);
}

// Goes through the whole directory once more, stat'ing every entry: only for a
// listener that wants it.
void DirectorySearch::TellPassedOverEntries(State& state) {
  if (passedOver_ == nullptr || !passedOver_->Wants(state.directory)) return;
  host::FileInfo info;
  state.names->EachName([&](std::string_view hostName, bool lacksUniqueAlias) {
    if (hostName == "." || hostName == ".." || host::TemporaryNameFor(hostName)) return;
    const std::string name(hostName);
    if (state.planned != nullptr && state.planned->InfoOf(name, info)) return;
    bool refusedLink = false;
    if (state.ownStats.Stat(name, info, refusedLink) != 0) return;
    if (auto why = WhyPassedOver(hostName, info, state.hidden, lacksUniqueAlias, refusedLink)) {
      passedOver_->PassedOver(state.directory, hostName, *why);
    }
  });
}

const std::string& DirectorySearch::hostDirectory() const {
  static const std::string kNone;
  return state_ ? state_->directory : kNone;
}

int16_t DirectorySearch::Next() {
  if (!state_) return kSearchNoMoreFiles;
  while (state_->names->Take(entry_.hostName)) {
    if (Matches(*state_)) return kSearchFound;
  }
  state_.reset();
  return kSearchNoMoreFiles;
}

// Stats the name just taken; when the search returns it, makes it the entry.
bool DirectorySearch::Matches(State& s) {
  constexpr int16_t kExcluding = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  const std::string& hostName = entry_.hostName;
  host::FileInfo& info = entry_.info;
  bool refusedLink = false;
  const int error = s.stats().Stat(hostName, info, refusedLink);
  // A system file like any other, which the search passes over unless asked.
  if (refusedLink) dos_.NoteLinkPassedOver(s.directory, hostName);
  // An entry that went away since the first step is passed over.
  if (error != 0) return false;
  const uint8_t attribute = AttributeOf(hostName, info);
  if ((attribute & kExcluding & ~s.mask) != 0) return false;
  const PackedStamp stamp = StampOfHostTime(dos_.system(), info.mtimeSeconds);
  entry_.attribute = attribute;
  entry_.date = stamp.date;
  entry_.time = stamp.time;
  entry_.size = info.size;
  s.names->NameTaken(entry_);
  host::JoinHostPathInto(entry_.hostPath, s.directory, hostName);
  return true;
}

}  // namespace tvx
