#include "fileservices/directory_search.h"

#include <optional>

#include "fileservices/dos_entry.h"
#include "fileservices/file_services.h"
#include "fileservices/listing_names.h"
#include "fileservices/passed_over.h"
#include "fileservices/planned_copies.h"
#include "fileservices/search_template.h"
#include "fileservices/streamed_names.h"
#include "host/host_errors.h"
#include "host/temporary_name.h"

namespace tvx {

namespace {

// Fewer entries than this are stat'ed one by one as they are reached: threads
// would not pay for themselves.
constexpr size_t kWorthLookingAhead = 16;
constexpr size_t kWorthLookingAheadLocally = 1024;
constexpr size_t kBatch = 512;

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

// The whole listing of the first step and which of its names the search
// returns, in the directory's own order; each step stats the next one afresh,
// relative to the directory held open. A big directory is read again instead,
// and listing holds the names to come that the search returns.
struct DirectorySearch::State {
  State(host::System& host, size_t most, HiddenFiles hiddenFiles)
      : system(host), mostHeld(most), hidden(hiddenFiles), names(hiddenFiles) {}
  ~State() {
    // No worker may be on the directory once it is closed.
    if (lookAhead) lookAhead->End();
    if (fd >= 0) system.Close(fd);
    if (reading >= 0) system.CloseListing(reading);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  host::System& system;
  size_t mostHeld;  // of names held whole
  HiddenFiles hidden;
  std::string directory;
  int fd = -1;  // -1: the directory did not open, so names go by their paths
  host::NameList listing;
  ListingNames names;
  int reading = -1;  // the directory being read, when it is not held whole
  std::unique_ptr<StreamedNames> streamed;
  bool readThrough = false;
  // Of the names in listing when not held whole: the name each appears as.
  host::NameList shownNames;
  std::vector<bool> aliases;
  std::vector<bool> foldAlike;
  std::string shownName;  // reused by ReadOn
  size_t next = 0;
  int16_t mask = 0;
  const PlannedCopies::Directory* planned = nullptr;  // a list-only run's copies here
  // While the look-ahead fetches for this search: the host directory where
  // the counterparts are, and the next entry to queue.
  host::LookAhead* lookAhead = nullptr;
  std::string counterpart;
  size_t queueNext = 0;

  int StatAt(const std::string& hostName, host::FileInfo& info, bool& refusedLink) {
    if (fd >= 0) return host::StatEntryAt(system, fd, hostName, info, &refusedLink);
    return host::StatEntry(system, host::JoinHostPath(directory, hostName), info, &refusedLink);
  }

  bool Shown(size_t at) const { return streamed || names.Shown(at); }

  // Reads the directory: whole, or through once for StreamedNames and then
  // again as the search goes. A list-only run's copies join the listing, so
  // it is held whole.
  int Read(const std::string& path, PlannedCopies* plannedCopies, const SearchTemplate& wanted) {
    if (plannedCopies != nullptr && !plannedCopies->empty()) {
      if (int error = system.ListDirectory(path, listing); error != 0) return error;
      planned = plannedCopies->In(path);
      if (planned != nullptr) planned->AddNewNames(listing);
    } else {
      if (int error = system.OpenListing(path, reading); error != 0) return error;
      if (int error = ReadAll(mostHeld); error != 0) return error;
      if (listing.size() > mostHeld) {
        listing = host::NameList();
        auto worked = std::make_unique<StreamedNames>(hidden);
        bool fits = false;
        if (int error = worked->Assign(system, reading, wanted, fits); error != 0) return error;
        if (int error = system.RewindListing(reading); error != 0) return error;
        if (fits) {
          streamed = std::move(worked);
          return 0;
        }
        if (int error = ReadAll(SIZE_MAX); error != 0) return error;
      }
      system.CloseListing(reading);
      reading = -1;
    }
    listing.shrink_to_fit();
    names.Assign(listing, wanted);
    return 0;
  }

  // Reads names into listing until the end, or until it holds more than most.
  int ReadAll(size_t most) {
    while (listing.size() <= most) {
      const size_t had = listing.size();
      if (int error = system.ReadListing(reading, listing, kBatch); error != 0) return error;
      if (listing.size() == had) break;
    }
    return 0;
  }

  // Reads on in a directory not held whole until more names to return are
  // in listing; false at its end. Those already returned are let go.
  bool ReadOn() {
    if (!streamed || readThrough) return false;
    if (next > 0) {
      host::NameList kept;
      host::NameList keptNames;
      for (size_t i = next; i < listing.size(); ++i) {
        kept.push_back(listing[i]);
        keptNames.push_back(shownNames[i]);
      }
      listing = std::move(kept);
      shownNames = std::move(keptNames);
      aliases.erase(aliases.begin(), aliases.begin() + static_cast<std::ptrdiff_t>(next));
      foldAlike.erase(foldAlike.begin(), foldAlike.begin() + static_cast<std::ptrdiff_t>(next));
      queueNext = queueNext > next ? queueNext - next : 0;
      next = 0;
    }
    const size_t had = listing.size();
    host::NameList batch;
    while (listing.size() == had) {
      batch.clear();
      // A failed read ends the search, as the end of the directory does.
      if (system.ReadListing(reading, batch, kBatch) != 0 || batch.empty()) {
        readThrough = true;
        break;
      }
      for (size_t i = 0; i < batch.size(); ++i) {
        bool alias = false;
        bool foldsAlike = false;
        if (!streamed->Admit(batch[i], shownName, alias, foldsAlike)) continue;
        listing.push_back(batch[i]);
        shownNames.push_back(shownName);
        aliases.push_back(alias);
        foldAlike.push_back(foldsAlike);
      }
    }
    return listing.size() > had;
  }

  // Keeps the look-ahead's window full of the kept entries to come.
  void QueueAhead() {
    if (!lookAhead->WantsMore()) return;
    while (lookAhead->HasRoom() && (queueNext < listing.size() || ReadOn())) {
      if (Shown(queueNext)) lookAhead->Queue(listing[queueNext]);
      ++queueNext;
    }
    lookAhead->Publish();
  }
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
  auto state = std::make_unique<State>(dos_.system(), mostHeld_, hidden);
  const SearchTemplate wanted(component);
  if (int error = state->Read(directory.hostPath, planned_, wanted); error != 0) {
    return StatusOfListingError(error);
  }

  state->directory = directory.hostPath;
  state->mask = mask;
  int fd = -1;
  if (dos_.system().OpenDirectory(state->directory, fd) == 0) state->fd = fd;
  TellPassedOverEntries(*state);
  StartLookAhead(*state, counterpart,
                 state->streamed ? state->streamed->shownCount() : state->names.shownCount());
  state_ = std::move(state);

  int16_t status = Next();
  return status == kSearchNoMoreFiles ? kSearchFileNotFound : status;
}

void DirectorySearch::StartLookAhead(State& state, std::string_view counterpart, size_t kept) {
  if (!lookAhead_ || kept < kWorthLookingAhead || state.fd < 0) return;
  std::string counterpartDirectory;
  if (!counterpart.empty()) {
    host::ResolvedPath found = dos_.ResolveDirectory(NameBufferView(counterpart));
    if (found.status == host::PathStatus::Found && !dos_.AnswersFromEmptyListing(found.hostPath)) {
      counterpartDirectory = std::move(found.hostPath);
    }
  }
  const host::LookAhead::Plan plan = lookAhead_->PlanFor(state.directory, counterpartDirectory);
  // On a local disk, waking the workers and waiting for the last of them at
  // the end costs a search about as much as some hundreds of stats: a small
  // directory is read faster by the run alone, unless threads were asked for.
  if (!plan.slow && !plan.chosen && kept < kWorthLookingAheadLocally) return;
  if (!lookAhead_->Begin(state.fd, counterpartDirectory, plan)) return;
  state.lookAhead = lookAhead_;
  if (lookAhead_->hasCounterpart()) state.counterpart = std::move(counterpartDirectory);
  state.QueueAhead();
}

// Goes through the whole directory once more, stat'ing every entry: only for a
// listener that wants it.
void DirectorySearch::TellPassedOverEntries(State& state) {
  if (passedOver_ == nullptr || !passedOver_->Wants(state.directory)) return;
  host::FileInfo info;
  auto tell = [&](std::string_view hostName, bool lacksUniqueAlias) {
    if (hostName == "." || hostName == ".." || host::TemporaryNameFor(hostName)) return;
    const std::string name(hostName);
    if (state.planned != nullptr && state.planned->InfoOf(name, info)) return;
    bool refusedLink = false;
    if (state.StatAt(name, info, refusedLink) != 0) return;
    if (auto why = WhyPassedOver(hostName, info, state.hidden, lacksUniqueAlias, refusedLink)) {
      passedOver_->PassedOver(state.directory, hostName, *why);
    }
  };
  if (!state.streamed) {
    for (size_t i = 0; i < state.listing.size(); ++i) {
      tell(state.listing[i], state.names.LacksUniqueAlias(i));
    }
    return;
  }
  host::NameList batch;
  while (true) {
    batch.clear();
    if (state.system.ReadListing(state.reading, batch, kBatch) != 0 || batch.empty()) break;
    for (size_t i = 0; i < batch.size(); ++i) {
      tell(batch[i], state.streamed->LacksUniqueAlias(batch[i]));
    }
  }
  state.system.RewindListing(state.reading);
}

const std::string& DirectorySearch::hostDirectory() const {
  static const std::string kNone;
  return state_ ? state_->directory : kNone;
}

int16_t DirectorySearch::Next() {
  if (!state_) return kSearchNoMoreFiles;
  State& s = *state_;
  constexpr int16_t kExcluding = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
  std::string& hostName = entry_.hostName;
  host::FileInfo& info = entry_.info;
  while (s.next < s.listing.size() || s.ReadOn()) {
    const size_t at = s.next++;
    if (!s.Shown(at)) continue;
    hostName.assign(s.listing[at]);
    if (s.streamed) {
      // Taken now: reading on below lets the names before next go.
      entry_.name.assign(s.shownNames[at]);
      entry_.alias = s.aliases[at];
      entry_.foldsAlike = s.foldAlike[at];
    }
    // A list-only run's copy is seen as the copy would have left it.
    const bool planned = s.planned != nullptr && s.planned->InfoOf(hostName, info);
    int error = 0;
    bool refusedLink = false;
    if (s.lookAhead) {
      // Queued in the same order as they are taken: this entry's answers.
      const host::FetchedName& fetched = s.lookAhead->Take();
      if (!planned) {
        error = fetched.entry.StatEntry(info);
        refusedLink = fetched.entry.refusedLink;
      }
      if (!s.counterpart.empty()) dos_.OfferFetched(s.counterpart, hostName, fetched.counterpart);
      s.QueueAhead();
    } else if (!planned) {
      error = s.StatAt(hostName, info, refusedLink);
    }
    // A system file like any other, which the search passes over unless asked.
    if (refusedLink) dos_.NoteLinkPassedOver(s.directory, hostName);
    // An entry that went away since the first step is passed over.
    if (error != 0) continue;
    uint8_t attribute = AttributeOf(hostName, info);
    if ((attribute & kExcluding & ~s.mask) != 0) continue;
    PackedStamp stamp = StampOfHostTime(dos_.system(), info.mtimeSeconds);
    entry_.attribute = attribute;
    entry_.date = stamp.date;
    entry_.time = stamp.time;
    entry_.size = info.size;
    if (!s.streamed) {
      s.names.NameOf(at, hostName, entry_.name);
      entry_.alias = s.names.ShownAsAlias(at);
      entry_.foldsAlike = s.names.FoldsAlike(at);
    }
    host::JoinHostPathInto(entry_.hostPath, s.directory, hostName);
    return kSearchFound;
  }
  state_.reset();
  return kSearchNoMoreFiles;
}

}  // namespace tvx
