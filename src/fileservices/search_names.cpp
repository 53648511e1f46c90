#include "fileservices/search_names.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "fileservices/streamed_names.h"

namespace tvx {

namespace {

constexpr size_t kBatch = 512;

// A directory listing open for reading; closed with it.
class OpenListing {
 public:
  explicit OpenListing(host::System& system) : system_(system) {}
  ~OpenListing() { Close(); }
  OpenListing(OpenListing&& other) noexcept
      : system_(other.system_), listing_(std::exchange(other.listing_, -1)) {}
  OpenListing& operator=(OpenListing&&) = delete;

  int Open(const std::string& path) { return system_.OpenListing(path, listing_); }
  void Close() {
    if (listing_ >= 0) system_.CloseListing(listing_);
    listing_ = -1;
  }
  host::System& system() const { return system_; }
  int get() const { return listing_; }

 private:
  host::System& system_;
  int listing_ = -1;
};

// Reads names into listing until the end, or until it holds more than most.
// A batch short of kBatch names ends at the end of the directory: no read is
// made to find nothing more.
int ReadAll(OpenListing& reading, host::NameList& listing, size_t most) {
  while (listing.size() <= most) {
    const size_t had = listing.size();
    if (int error = reading.system().ReadListing(reading.get(), listing, kBatch); error != 0) {
      return error;
    }
    if (listing.size() - had < kBatch) break;
  }
  return 0;
}

// The whole listing and which of its names the search shows.
class HeldNames final : public NameSource {
 public:
  HeldNames(host::NameList listing, HiddenFiles hidden, const SearchTemplate& wanted)
      : listing_(std::move(listing)), names_(hidden) {
    listing_.shrink_to_fit();
    names_.Assign(listing_, wanted);
  }

  bool Take(std::string& hostName) override {
    while (next_ < listing_.size()) {
      taken_ = next_++;
      if (!names_.Shown(taken_)) continue;
      hostName.assign(listing_[taken_]);
      return true;
    }
    return false;
  }
  void NameTaken(DirEntry& entry) const override {
    names_.NameOf(taken_, entry.hostName, entry.name);
    entry.alias = names_.ShownAsAlias(taken_);
    entry.foldsAlike = names_.FoldsAlike(taken_);
  }
  bool Ahead(std::string_view& name) override {
    while (ahead_ < listing_.size()) {
      const size_t at = ahead_++;
      if (!names_.Shown(at)) continue;
      name = listing_[at];
      return true;
    }
    return false;
  }
  size_t shownCount() const override { return names_.shownCount(); }
  void EachName(const std::function<void(std::string_view, bool)>& each) override {
    for (size_t i = 0; i < listing_.size(); ++i) each(listing_[i], names_.LacksUniqueAlias(i));
  }

 private:
  host::NameList listing_;
  ListingNames names_;
  size_t next_ = 0;   // of the name to take
  size_t taken_ = 0;  // of the name last taken
  size_t ahead_ = 0;  // of the name Ahead gives next
};

// A directory too big to hold whole, read again a batch at a time as the
// search goes: listing holds the names to come that the search shows (and the
// name last taken), each with the name it appears as.
class NamesReadAgain final : public NameSource {
 public:
  NamesReadAgain(OpenListing reading, std::unique_ptr<StreamedNames> streamed)
      : reading_(std::move(reading)), streamed_(std::move(streamed)) {}

  bool Take(std::string& hostName) override {
    if (next_ == listing_.size() && !ReadOn()) return false;
    hostName.assign(listing_[next_++]);
    return true;
  }
  void NameTaken(DirEntry& entry) const override {
    const size_t taken = next_ - 1;
    entry.name.assign(shownNames_[taken]);
    entry.alias = aliases_[taken];
    entry.foldsAlike = foldAlike_[taken];
  }
  bool Ahead(std::string_view& name) override {
    if (ahead_ == listing_.size() && !ReadOn()) return false;
    name = listing_[ahead_++];
    return true;
  }
  size_t shownCount() const override { return streamed_->shownCount(); }
  void EachName(const std::function<void(std::string_view, bool)>& each) override;

 private:
  bool ReadOn();
  void LetGoOfTaken();

  OpenListing reading_;
  std::unique_ptr<StreamedNames> streamed_;
  bool readThrough_ = false;
  host::NameList listing_;
  host::NameList shownNames_;
  std::vector<bool> aliases_;
  std::vector<bool> foldAlike_;
  std::string shownName_;  // reused by ReadOn
  size_t next_ = 0;        // of the name to take
  size_t ahead_ = 0;       // of the name Ahead gives next
};

// Reads on until more names to show are in listing; false at the end of the
// directory. A failed read ends the search, as the end of the directory does.
bool NamesReadAgain::ReadOn() {
  if (readThrough_) return false;
  LetGoOfTaken();
  const size_t had = listing_.size();
  host::NameList batch;
  while (listing_.size() == had) {
    batch.clear();
    if (reading_.system().ReadListing(reading_.get(), batch, kBatch) != 0 || batch.empty()) {
      readThrough_ = true;
      break;
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      bool alias = false;
      bool foldsAlike = false;
      if (!streamed_->Admit(batch[i], shownName_, alias, foldsAlike)) continue;
      listing_.push_back(batch[i]);
      shownNames_.push_back(shownName_);
      aliases_.push_back(alias);
      foldAlike_.push_back(foldsAlike);
    }
  }
  return listing_.size() > had;
}

// Lets go of the names before the one last taken.
void NamesReadAgain::LetGoOfTaken() {
  if (next_ < 2) return;
  const size_t gone = next_ - 1;
  host::NameList kept;
  host::NameList keptNames;
  for (size_t i = gone; i < listing_.size(); ++i) {
    kept.push_back(listing_[i]);
    keptNames.push_back(shownNames_[i]);
  }
  listing_ = std::move(kept);
  shownNames_ = std::move(keptNames);
  aliases_.erase(aliases_.begin(), aliases_.begin() + static_cast<std::ptrdiff_t>(gone));
  foldAlike_.erase(foldAlike_.begin(), foldAlike_.begin() + static_cast<std::ptrdiff_t>(gone));
  ahead_ = ahead_ > gone ? ahead_ - gone : 0;
  next_ -= gone;
}

void NamesReadAgain::EachName(const std::function<void(std::string_view, bool)>& each) {
  host::System& system = reading_.system();
  host::NameList batch;
  while (true) {
    batch.clear();
    if (system.ReadListing(reading_.get(), batch, kBatch) != 0 || batch.empty()) break;
    for (size_t i = 0; i < batch.size(); ++i) each(batch[i], streamed_->LacksUniqueAlias(batch[i]));
  }
  system.RewindListing(reading_.get());
}

}  // namespace

int ReadNames(host::System& system, const std::string& path, const SearchTemplate& wanted,
              HiddenFiles hidden, size_t mostHeld, std::unique_ptr<NameSource>& names) {
  OpenListing reading(system);
  if (int error = reading.Open(path); error != 0) return error;
  host::NameList listing;
  if (int error = ReadAll(reading, listing, mostHeld); error != 0) return error;
  if (listing.size() > mostHeld) {
    // What was read already is looked at and let go of; the first pass goes
    // on from there.
    auto streamed = std::make_unique<StreamedNames>(hidden);
    bool fits = false;
    if (int error = streamed->Assign(system, reading.get(), wanted, fits, &listing); error != 0) {
      return error;
    }
    if (int error = system.RewindListing(reading.get()); error != 0) return error;
    if (fits) {
      names = std::make_unique<NamesReadAgain>(std::move(reading), std::move(streamed));
      return 0;
    }
    if (int error = ReadAll(reading, listing, SIZE_MAX); error != 0) return error;
  }
  reading.Close();
  names = std::make_unique<HeldNames>(std::move(listing), hidden, wanted);
  return 0;
}

void HoldNames(const host::NameList& listing, const SearchTemplate& wanted, HiddenFiles hidden,
               std::unique_ptr<NameSource>& names) {
  names = std::make_unique<HeldNames>(listing, hidden, wanted);
}

int ReadNamesWithPlanned(host::System& system, const std::string& path,
                         PlannedCopies& plannedCopies, const SearchTemplate& wanted,
                         HiddenFiles hidden, std::unique_ptr<NameSource>& names,
                         const PlannedCopies::Directory*& planned) {
  host::NameList listing;
  if (int error = system.ListDirectory(path, listing); error != 0) return error;
  planned = plannedCopies.In(path);
  if (planned != nullptr) planned->AddNewNames(listing);
  names = std::make_unique<HeldNames>(std::move(listing), hidden, wanted);
  return 0;
}

}  // namespace tvx
