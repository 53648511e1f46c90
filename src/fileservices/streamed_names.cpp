#include "fileservices/streamed_names.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

#include "host/dosview/alias83.h"
#include "host/dosview/codepage.h"
#include "host/dosview/fnv1a.h"
#include "host/dosview/name83.h"
#include "host/dosview/temporary_name.h"

namespace tvx {

namespace {

constexpr size_t kBatch = 512;
// Big enough that the allocator maps each block of its own and gives it back
// when it is let go.
constexpr size_t kHashBlock = 65536;
// Alias contests that reach names outside those held draw them in; this many
// times over, and the directory is held whole instead.
constexpr int kMostWidenings = 8;

uint64_t Mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0x9E3779B97F4A7C15u;
  return h ^ (h >> 29);
}

uint64_t IdOf(std::string_view hostName) {
  return Mix(host::Fnv1a64(hostName));
}

// An id is kept as its bucket, by its top bits, and its low 32 bits there: 48
// bits in all, so a name made while the directory is read passes for one that
// was there with a chance of one in 2^48 divided by the number of names.
constexpr int kBucketBits = 16;
constexpr size_t kBuckets = size_t{1} << kBucketBits;

size_t BucketOf(uint64_t id) {
  return static_cast<size_t>(id >> (64 - kBucketBits));
}

uint32_t LowBitsOf(uint64_t id) {
  return static_cast<uint32_t>(id);
}

// 8.3 names and aliases hash to even numbers, folded forms to odd ones, so
// that the two kinds of sharing never mix.
uint32_t HashOfKey(const std::array<char, 12>& key) {
  uint64_t front = 0;
  uint32_t back = 0;
  std::memcpy(&front, key.data(), sizeof front);
  std::memcpy(&back, key.data() + sizeof front, sizeof back);
  return static_cast<uint32_t>(Mix(front ^ Mix(back + 0x632BE59BD9B4E019u)) >> 32) & ~1u;
}

// 0 for a folded form that never folds alike with another (it holds a
// character without a code page 850 form).
uint32_t HashOfFolded(std::string_view folded) {
  if (folded.find(host::kNoCp850Form) != std::string_view::npos) return 0;
  return static_cast<uint32_t>(Mix(host::Fnv1a64(folded)) >> 32) | 1u;
}

// What a host name looks like before anything else in its directory is taken
// into account.
struct Look {
  bool hidden = false;
  bool isShort = false;
  std::array<char, 12> key{};  // its 8.3 name, or its first alias
  uint32_t foldedHash = 0;     // of a name that is no 8.3 name
};

void LookAt(std::string_view hostName, HiddenFiles hiddenFiles, std::string& folded, Look& look) {
  look = Look{};
  const bool hidden = hiddenFiles == HiddenFiles::Left
                          ? IsHiddenName(hostName)
                          : hostName.empty() || hostName == "." || hostName == ".." ||
                                host::TemporaryNameFor(hostName).has_value();
  if (hidden) {
    look.hidden = true;
    return;
  }
  host::FoldHostNameInto(folded, hostName);
  if (host::IsValid83Name(folded)) {
    look.isShort = true;
    look.key = host::ShortNameOf(folded).chars;
    return;
  }
  look.key = host::AliasOf(host::AliasStemOf(hostName, folded), 0).chars;
  look.foldedHash = HashOfFolded(folded);
}

bool Holds(const std::vector<uint32_t>& sorted, uint32_t hash) {
  return std::binary_search(sorted.begin(), sorted.end(), hash);
}

std::string_view ViewOf(const std::array<char, 12>& key) {
  return std::string_view(
      key.data(), static_cast<size_t>(std::find(key.begin(), key.end(), '\0') - key.begin()));
}

}  // namespace

int StreamedNames::Pass(host::System& system, int listing,
                        const std::function<void(std::string_view)>& each, Rewind rewind) {
  if (rewind == Rewind::First) {
    if (int error = system.RewindListing(listing); error != 0) return error;
  }
  host::NameList batch;
  while (true) {
    batch.clear();
    if (int error = system.ReadListing(listing, batch, kBatch); error != 0) return error;
    if (batch.empty()) return 0;
    for (size_t i = 0; i < batch.size(); ++i) each(batch[i]);
  }
}

int StreamedNames::Assign(host::System& system, int listing, const SearchTemplate& wanted,
                          bool& streamed, host::NameList* readSoFar) {
  streamed = false;
  wanted_ = wanted;
  std::vector<uint32_t> shared;
  bool complete = false;
  if (int error = FindSharedHashes(system, listing, readSoFar, shared); error != 0) return error;
  if (int error = NoteIds(system, listing, shared, complete); error != 0 || !complete) {
    return error;
  }
  if (int error = DrawInLaterRounds(system, listing, complete); error != 0 || !complete) {
    return error;
  }
  shown_ += heldNames_.shownCount();
  heldIds_.clear();
  for (size_t i = 0; i < held_.size(); ++i) {
    heldIds_.emplace_back(IdOf(held_[i]), static_cast<uint32_t>(i));
  }
  std::sort(heldIds_.begin(), heldIds_.end());
  admitted_.assign(ids_.size(), false);
  streamed = true;
  return 0;
}

int StreamedNames::FindSharedHashes(host::System& system, int listing, host::NameList* readSoFar,
                                    std::vector<uint32_t>& shared) {
  std::string folded;
  Look look;
  starts_.assign(kBuckets + 1, 0);
  // In blocks while the number is not known, so that growing copies none;
  // each block is sorted, and merging them finds the hashes that are there
  // more than once without a second copy of them all.
  std::vector<std::vector<uint32_t>> blocks;
  auto keep = [&](uint32_t hash) {
    if (blocks.empty() || blocks.back().size() == kHashBlock) {
      blocks.emplace_back();
      blocks.back().reserve(kHashBlock);
    }
    blocks.back().push_back(hash);
  };
  auto note = [&](std::string_view name) {
    ++starts_[BucketOf(IdOf(name)) + 1];
    LookAt(name, hidden_, folded, look);
    if (look.hidden) return;
    keep(HashOfKey(look.key));
    if (look.foldedHash != 0) keep(look.foldedHash);
  };
  Rewind rewind = Rewind::First;
  if (readSoFar != nullptr) {
    // Moved from and dropped, so that its memory is given back: assigning it
    // an empty listing would keep its buffer.
    host::NameList gone = std::move(*readSoFar);
    for (size_t i = 0; i < gone.size(); ++i) note(gone[i]);
    rewind = Rewind::No;
  }
  if (int error = Pass(system, listing, note, rewind); error != 0) return error;
  for (std::vector<uint32_t>& block : blocks) std::sort(block.begin(), block.end());
  // The smallest hash not yet merged of each block, smallest first.
  using Head = std::pair<uint32_t, size_t>;  // hash, block
  std::vector<size_t> next(blocks.size(), 0);
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (!blocks[b].empty()) heads.emplace(blocks[b][0], b);
  }
  bool seen = false;
  uint32_t last = 0;
  while (!heads.empty()) {
    const auto [hash, b] = heads.top();
    heads.pop();
    if (seen && hash == last && (shared.empty() || shared.back() != hash)) {
      shared.push_back(hash);
    }
    seen = true;
    last = hash;
    if (++next[b] < blocks[b].size()) heads.emplace(blocks[b][next[b]], b);
  }
  return 0;
}

int StreamedNames::NoteIds(host::System& system, int listing, const std::vector<uint32_t>& shared,
                           bool& complete) {
  std::string folded;
  Look look;
  for (size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  ids_.assign(starts_.back(), 0);
  shown_ = 0;
  bool changed = false;
  std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
  int error = Pass(system, listing, [&](std::string_view name) {
    const uint64_t id = IdOf(name);
    const size_t bucket = BucketOf(id);
    if (filled[bucket] == starts_[bucket + 1]) {
      changed = true;
      return;
    }
    ids_[filled[bucket]++] = LowBitsOf(id);
    LookAt(name, hidden_, folded, look);
    if (look.hidden) return;
    if (Holds(shared, HashOfKey(look.key)) ||
        (look.foldedHash != 0 && Holds(shared, look.foldedHash))) {
      held_.push_back(name);
    } else if (wanted_.Matches(ViewOf(look.key))) {
      ++shown_;
    }
  });
  if (error != 0) return error;
  complete = !changed;
  for (size_t bucket = 0; bucket < kBuckets; ++bucket) {
    if (filled[bucket] != starts_[bucket + 1]) complete = false;
    auto from = ids_.begin() + starts_[bucket];
    auto to = ids_.begin() + starts_[bucket + 1];
    std::sort(from, to);
    if (std::adjacent_find(from, to) != to) complete = false;
  }
  return 0;
}

int StreamedNames::DrawInLaterRounds(host::System& system, int listing, bool& complete) {
  std::string folded;
  Look look;
  complete = false;
  for (int widening = 0;; ++widening) {
    std::vector<host::ShortName> laterRounds;
    heldNames_.Assign(held_, wanted_, &laterRounds);
    if (laterRounds.empty()) break;
    if (widening == kMostWidenings) return 0;
    std::vector<uint32_t> later;
    for (const host::ShortName& alias : laterRounds) later.push_back(HashOfKey(alias.chars));
    std::sort(later.begin(), later.end());
    std::vector<uint64_t> heldIds;
    for (size_t i = 0; i < held_.size(); ++i) heldIds.push_back(IdOf(held_[i]));
    std::sort(heldIds.begin(), heldIds.end());
    size_t drawn = 0;
    int error = Pass(system, listing, [&](std::string_view name) {
      LookAt(name, hidden_, folded, look);
      if (look.hidden || !Holds(later, HashOfKey(look.key))) return;
      if (std::binary_search(heldIds.begin(), heldIds.end(), IdOf(name))) return;
      held_.push_back(name);
      if (wanted_.Matches(ViewOf(look.key))) --shown_;
      ++drawn;
    });
    if (error != 0) return error;
    if (drawn == 0) break;
  }
  complete = true;
  return 0;
}

bool StreamedNames::Admit(std::string_view hostName, std::string& name, bool& alias,
                          bool& foldsAlike) {
  foldsAlike = false;
  const uint64_t id = IdOf(hostName);
  const size_t bucket = BucketOf(id);
  const auto from = ids_.begin() + starts_[bucket];
  const auto to = ids_.begin() + starts_[bucket + 1];
  auto it = std::lower_bound(from, to, LowBitsOf(id));
  if (it == to || *it != LowBitsOf(id)) return false;
  const auto at = static_cast<size_t>(it - ids_.begin());
  if (admitted_[at]) return false;
  admitted_[at] = true;
  if (const int64_t held = HeldAt(id); held >= 0) {
    const auto position = static_cast<size_t>(held);
    alias = heldNames_.ShownAsAlias(position);
    foldsAlike = heldNames_.FoldsAlike(position);
    return heldNames_.NameOf(position, hostName, name);
  }
  Look look;
  LookAt(hostName, hidden_, folded_, look);
  if (look.hidden) return false;
  alias = !look.isShort;
  name.assign(ViewOf(look.key));
  return wanted_.Matches(name);
}

bool StreamedNames::LacksUniqueAlias(std::string_view hostName) const {
  const int64_t held = HeldAt(IdOf(hostName));
  return held >= 0 && heldNames_.LacksUniqueAlias(static_cast<size_t>(held));
}

int64_t StreamedNames::HeldAt(uint64_t id) const {
  if (heldIds_.empty()) return -1;
  auto it = std::lower_bound(heldIds_.begin(), heldIds_.end(), std::make_pair(id, uint32_t{0}));
  return it != heldIds_.end() && it->first == id ? int64_t{it->second} : int64_t{-1};
}

}  // namespace tvx
