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

// The buckets are kept in parts (StreamedNames::kParts) of this many
// consecutive ones.
constexpr size_t kBucketsPerPart = kBuckets / 16;

size_t PartOf(size_t bucket) {
  return bucket / kBucketsPerPart;
}

uint32_t LowBitsOf(uint64_t id) {
  return static_cast<uint32_t>(id);
}

// What is kept of an id, its bucket and low bits, in 6 bytes.
struct KeptId {
  explicit KeptId(uint64_t id)
      : bucket(static_cast<uint16_t>(BucketOf(id))),
        low{static_cast<uint16_t>(id), static_cast<uint16_t>(id >> 16)} {}
  uint32_t lowBits() const { return uint32_t{low[0]} | uint32_t{low[1]} << 16; }

  uint16_t bucket;
  uint16_t low[2];
};
static_assert(sizeof(KeptId) == 6 && kBuckets <= 65536);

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

// Values kept in blocks while their number is not known, so that growing
// copies none.
template <class T>
class StreamedNames::Blocks {
 public:
  void Keep(T value) {
    if (blocks_.empty() || blocks_.back().size() == kLength) {
      blocks_.emplace_back();
      blocks_.back().reserve(kLength);
    }
    blocks_.back().push_back(value);
  }
  template <class EachValue>
  void Each(EachValue each) const {
    for (const std::vector<T>& block : blocks_) {
      for (T value : block) each(value);
    }
  }
  // Each value in the order kept; each block is let go of once gone through.
  template <class EachValue>
  void Drain(EachValue each) {
    for (std::vector<T>& block : blocks_) {
      for (T value : block) each(value);
      std::vector<T>().swap(block);
    }
    blocks_.clear();
  }
  // The values kept more than once, sorted, each once, into repeated. Each
  // block is sorted, and merging them finds those values without a second
  // copy of them all.
  void Repeated(std::vector<T>& repeated) {
    for (std::vector<T>& block : blocks_) std::sort(block.begin(), block.end());
    using Head = std::pair<T, size_t>;  // the smallest value not yet merged of a block
    std::vector<size_t> next(blocks_.size(), 0);
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (size_t b = 0; b < blocks_.size(); ++b) {
      if (!blocks_[b].empty()) heads.emplace(blocks_[b][0], b);
    }
    bool seen = false;
    T last{};
    while (!heads.empty()) {
      const auto [value, b] = heads.top();
      heads.pop();
      if (seen && value == last && (repeated.empty() || repeated.back() != value)) {
        repeated.push_back(value);
      }
      seen = true;
      last = value;
      if (++next[b] < blocks_[b].size()) heads.emplace(blocks_[b][next[b]], b);
    }
  }

 private:
  // Big enough that the allocator may map each block of its own.
  static constexpr size_t kLength = 256 * 1024 / sizeof(T);
  std::vector<std::vector<T>> blocks_;
};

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
  Shared shared;
  bool complete = false;
  if (int error = NoteNames(system, listing, readSoFar, shared, complete);
      error != 0 || !complete) {
    return error;
  }
  if (!shared.keys.empty() || !shared.folded.empty()) {
    if (int error = HoldSharing(system, listing, shared, complete); error != 0 || !complete) {
      return error;
    }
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
  admitted_.assign(IdCount(), false);
  streamed = true;
  return 0;
}

int StreamedNames::NoteNames(host::System& system, int listing, host::NameList* readSoFar,
                             Shared& shared, bool& complete) {
  std::string folded;
  Look look;
  starts_.assign(kBuckets + 1, 0);
  static_assert(kBucketsPerPart * kParts == kBuckets);
  std::array<Blocks<KeptId>, kParts> ids;
  // The key of a name that is its own 8.3 name is the name: its id.
  Blocks<uint64_t> otherKeys;
  Blocks<uint32_t> foldedHashes;
  size_t matching = 0;
  auto note = [&](std::string_view name) {
    const uint64_t id = IdOf(name);
    ++starts_[BucketOf(id) + 1];
    ids[PartOf(BucketOf(id))].Keep(KeptId(id));
    LookAt(name, hidden_, folded, look);
    if (look.hidden) return;
    const std::string_view key = ViewOf(look.key);
    if (key != name) otherKeys.Keep(IdOf(key));
    if (look.foldedHash != 0) foldedHashes.Keep(look.foldedHash);
    if (wanted_.Matches(key)) ++matching;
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
  shown_ = matching;

  for (size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  std::vector<uint32_t> filled(starts_.begin(), starts_.end() - 1);
  for (size_t part = 0; part < kParts; ++part) {
    const uint32_t base = starts_[part * kBucketsPerPart];
    ids_[part].assign(starts_[(part + 1) * kBucketsPerPart] - base, 0);
    ids[part].Drain([&](KeptId id) { ids_[part][filled[id.bucket]++ - base] = id.lowBits(); });
  }
  // A name read twice: the directory changed while it was read.
  complete = true;
  for (size_t bucket = 0; bucket < kBuckets; ++bucket) {
    uint32_t* from = IdsFrom(bucket);
    uint32_t* to = from + (starts_[bucket + 1] - starts_[bucket]);
    std::sort(from, to);
    if (std::adjacent_find(from, to) != to) complete = false;
  }

  // A key is shared when two names that are not their own 8.3 names have it,
  // or when one of them has the 8.3 name of another.
  otherKeys.Repeated(shared.keys);
  otherKeys.Each([&](uint64_t key) {
    if (HasId(key)) shared.keys.push_back(key);
  });
  std::sort(shared.keys.begin(), shared.keys.end());
  shared.keys.erase(std::unique(shared.keys.begin(), shared.keys.end()), shared.keys.end());
  foldedHashes.Repeated(shared.folded);
  return 0;
}

int StreamedNames::HoldSharing(host::System& system, int listing, const Shared& shared,
                               bool& complete) {
  std::string folded;
  Look look;
  bool changed = false;
  size_t present = 0;
  int error = Pass(system, listing, [&](std::string_view name) {
    const uint64_t id = IdOf(name);
    if (!HasId(id)) {
      changed = true;
      return;
    }
    ++present;
    LookAt(name, hidden_, folded, look);
    if (look.hidden) return;
    const std::string_view key = ViewOf(look.key);
    const uint64_t keyId = key == name ? id : IdOf(key);
    if (std::binary_search(shared.keys.begin(), shared.keys.end(), keyId) ||
        (look.foldedHash != 0 && Holds(shared.folded, look.foldedHash))) {
      held_.push_back(name);
      if (wanted_.Matches(key)) --shown_;
    }
  });
  if (error != 0) return error;
  complete = !changed && present == IdCount();
  return 0;
}

bool StreamedNames::HasId(uint64_t id) const {
  const size_t bucket = BucketOf(id);
  const uint32_t* from = IdsFrom(bucket);
  return std::binary_search(from, from + (starts_[bucket + 1] - starts_[bucket]), LowBitsOf(id));
}

uint32_t* StreamedNames::IdsFrom(size_t bucket) {
  const size_t part = PartOf(bucket);
  return ids_[part].data() + (starts_[bucket] - starts_[part * kBucketsPerPart]);
}

const uint32_t* StreamedNames::IdsFrom(size_t bucket) const {
  const size_t part = PartOf(bucket);
  return ids_[part].data() + (starts_[bucket] - starts_[part * kBucketsPerPart]);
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
  const uint32_t* from = IdsFrom(bucket);
  const uint32_t* to = from + (starts_[bucket + 1] - starts_[bucket]);
  const uint32_t* it = std::lower_bound(from, to, LowBitsOf(id));
  if (it == to || *it != LowBitsOf(id)) return false;
  const size_t at = starts_[bucket] + static_cast<size_t>(it - from);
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
