#include "fileservices/listing_names.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>

#include "host/dosview/alias83.h"
#include "host/dosview/codepage.h"
#include "host/dosview/fnv1a.h"
#include "host/dosview/name83.h"
#include "host/dosview/temporary_name.h"

namespace tvx {

bool IsHiddenName(std::string_view hostName) {
  return hostName.empty() || hostName.front() == '.';
}

namespace {

using Key = std::array<char, 12>;  // an 8.3 name or alias, padded with zeros

constexpr uint32_t kNone = UINT32_MAX;

uint64_t Mix(uint64_t h) {
  h ^= h >> 31;
  h *= 0x9E3779B97F4A7C15u;
  return h ^ (h >> 29);
}

uint64_t HashOfKey(const Key& key) {
  uint64_t front = 0;
  uint32_t back = 0;
  std::memcpy(&front, key.data(), sizeof front);
  std::memcpy(&back, key.data() + sizeof front, sizeof back);
  return Mix(front ^ Mix(back + 0x632BE59BD9B4E019u));
}

// 64-bit FNV-1a: tells folded names apart, so that only those with equal
// hashes are folded again and compared. A character without a code page 850
// form folds to one byte for all of them, so a name holding one folds alike
// with no other: 0 for it, and never 0 for another.
uint64_t HashOfFolded(std::string_view folded) {
  if (folded.find(host::kNoCp850Form) != std::string_view::npos) return 0;
  return host::Fnv1a64(folded) | 1;
}

std::string_view ViewOf(const Key& key) {
  return std::string_view(
      key.data(), static_cast<size_t>(std::find(key.begin(), key.end(), '\0') - key.begin()));
}

// Open addressing over item numbers: each key once, under the first item
// placed with it. The caller knows the items' keys.
template <class HashOf>
class ItemTable {
 public:
  ItemTable(size_t items, HashOf hashOf) : hashOf_(hashOf) { Resize(items); }

  // The slot holding the item whose key same() accepts, or the empty slot
  // (kNone) where an item of that key goes; Placed must follow filling it.
  template <class Same>
  uint32_t& SlotFor(uint64_t hash, Same same) {
    size_t at = Start(hash);
    while (slots_[at] != kNone && !same(slots_[at])) at = (at + 1) & mask_;
    return slots_[at];
  }
  void Placed() {
    if (++count_ * 2 > slots_.size()) Resize(slots_.size());
  }

 private:
  size_t Start(uint64_t hash) const { return static_cast<size_t>(Mix(hash)) & mask_; }
  void Resize(size_t items) {
    std::vector<uint32_t> old = std::move(slots_);
    slots_.assign(std::bit_ceil(std::max<size_t>(items * 2, 16)), kNone);
    mask_ = slots_.size() - 1;
    for (uint32_t item : old) {
      if (item == kNone) continue;
      size_t at = Start(hashOf_(item));
      while (slots_[at] != kNone) at = (at + 1) & mask_;
      slots_[at] = item;
    }
  }

  HashOf hashOf_;
  std::vector<uint32_t> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

struct ShortEntry {
  Key name;
  uint32_t at;
};

struct LongEntry {
  Key firstAlias;
  uint32_t at;
};

// Who holds an alias or 8.3 name that MakeAliasesUnique hands out: a long name
// (by its number among the long names), an 8.3 name of the listing, or nobody
// yet, while the long names that contest it are worked through.
class Holder {
 public:
  static Holder LongName(uint32_t item) { return Holder(item); }
  static Holder ShortName() { return Holder(kShortName); }
  static Holder Undecided() { return Holder(kUndecided); }

  bool IsShortName() const { return value_ == kShortName; }
  bool IsLongName() const { return value_ < kUndecided; }
  uint32_t longName() const { return value_; }
  bool operator==(const Holder&) const = default;

 private:
  static constexpr uint32_t kShortName = UINT32_MAX;
  static constexpr uint32_t kUndecided = UINT32_MAX - 1;
  explicit Holder(uint32_t value) : value_(value) {}

  uint32_t value_;
};

// Which alias or 8.3 name is claimed, and by whom; each key once. Claims are
// numbered: first those of the long names' first aliases (the number of the
// long name; one whose first alias an earlier long name claimed has a number
// that nothing uses), then those of the keys claimed later.
class Claims {
 public:
  // Each long name claims its first alias, unless an earlier one did.
  explicit Claims(const std::vector<LongEntry>& longs);
  Claims(const Claims&) = delete;
  Claims& operator=(const Claims&) = delete;

  // The holder of a key; when nobody claimed it, it is claimed for by (and
  // isNew is true).
  Holder& Claim(const Key& key, Holder by, bool& isNew);
  // Gives a key to a holder, whoever claimed it before.
  void Give(const Key& key, Holder to) {
    bool isNew = false;
    Claim(key, to, isNew) = to;
  }
  // The holder of a key claimed before.
  Holder& HolderOf(const Key& key) { return holders_[SlotFor(key)]; }

 private:
  struct HashOfClaim {
    const Claims* claims;
    uint64_t operator()(uint32_t claim) const { return HashOfKey(claims->KeyOf(claim)); }
  };

  const Key& KeyOf(uint32_t claim) const {
    return claim < longs_.size() ? longs_[claim].firstAlias : laterKeys_[claim - longs_.size()];
  }
  uint32_t& SlotFor(const Key& key) {
    return table_.SlotFor(HashOfKey(key), [&](uint32_t other) { return KeyOf(other) == key; });
  }

  const std::vector<LongEntry>& longs_;
  std::vector<Key> laterKeys_;
  std::vector<Holder> holders_;  // by claim
  ItemTable<HashOfClaim> table_;
};

Claims::Claims(const std::vector<LongEntry>& longs)
    : longs_(longs), table_(longs.size() + 16, HashOfClaim{this}) {
  holders_.reserve(longs.size());
  for (uint32_t i = 0; i < longs.size(); ++i) {
    holders_.push_back(Holder::LongName(i));
    uint32_t& slot = SlotFor(longs[i].firstAlias);
    if (slot != kNone) continue;
    slot = i;
    table_.Placed();
  }
}

Holder& Claims::Claim(const Key& key, Holder by, bool& isNew) {
  uint32_t& slot = SlotFor(key);
  isNew = slot == kNone;
  if (!isNew) return holders_[slot];
  slot = static_cast<uint32_t>(holders_.size());
  laterKeys_.push_back(key);
  holders_.push_back(by);
  table_.Placed();
  return holders_.back();
}

// The long names whose aliases are worked through, taken in byte order; each
// is added once.
class Contested {
 public:
  Contested(const host::NameList& listing, const std::vector<LongEntry>& longs)
      : queue_(Later{&listing, &longs}), added_(longs.size(), false) {}

  bool Has(uint32_t item) const { return added_[item]; }
  void Add(uint32_t item) {
    added_[item] = true;
    queue_.push(item);
  }
  bool Take(uint32_t& item) {
    if (queue_.empty()) return false;
    item = queue_.top();
    queue_.pop();
    return true;
  }

 private:
  struct Later {
    const host::NameList* listing;
    const std::vector<LongEntry>* longs;
    bool operator()(uint32_t a, uint32_t b) const {
      return (*listing)[(*longs)[b].at] < (*listing)[(*longs)[a].at];
    }
  };

  std::priority_queue<uint32_t, std::vector<uint32_t>, Later> queue_;
  std::vector<bool> added_;
};

// The work of one assignment; nothing of it outlives Assign.
class Assignment {
 public:
  Assignment(const host::NameList& listing, HiddenFiles hidden)
      : listing_(listing), hidden_(hidden) {}

  void Gather();
  void AliasFoldAlikeShortNames();
  void MarkFoldAlikeLongNames();
  void MakeAliasesUnique(std::vector<host::ShortName>* laterRounds);

  std::vector<ShortEntry> shorts;
  std::vector<LongEntry> longs;
  std::vector<uint64_t> foldHashes;  // of longs; 0 for a name that never folds alike
  bool shortsMayFoldAlike = false;
  // Of longs: the round of the alias shown, -1 for a name not shown.
  std::vector<int16_t> rounds;
  // Positions in the listing of the names that fold alike with another.
  std::vector<uint32_t> foldAlike;

  host::AliasStem StemOf(uint32_t at) const { return host::AliasStemOf(listing_[at]); }

 private:
  bool EarlierName(uint32_t a, uint32_t b) const { return listing_[a] < listing_[b]; }
  bool FoldAlike(uint32_t a, uint32_t b) {
    host::FoldHostNameInto(folded_, listing_[a]);
    host::FoldHostNameInto(otherFolded_, listing_[b]);
    return folded_ == otherFolded_;
  }

  bool Appears(std::string_view name) const;
  void FindContested(Claims& claims, Contested& contested) const;
  int16_t FirstFreeRound(uint32_t item, Claims& claims, Contested& contested,
                         std::vector<host::ShortName>* laterRounds) const;

  const host::NameList& listing_;
  HiddenFiles hidden_;
  std::string folded_;
  std::string otherFolded_;
};

bool Assignment::Appears(std::string_view name) const {
  if (hidden_ == HiddenFiles::Left) return !IsHiddenName(name);
  return !name.empty() && name != "." && name != ".." && !host::TemporaryNameFor(name);
}

void Assignment::Gather() {
  shorts.reserve(listing_.size());
  for (uint32_t i = 0; i < listing_.size(); ++i) {
    const std::string_view name = listing_[i];
    if (!Appears(name)) continue;
    host::FoldHostNameInto(folded_, name);
    if (host::IsValid83Name(folded_)) {
      if (folded_ != name) shortsMayFoldAlike = true;
      shorts.push_back(ShortEntry{host::ShortNameOf(folded_).chars, i});
      continue;
    }
    const host::AliasStem stem = host::AliasStemOf(name, folded_);
    longs.push_back(LongEntry{host::AliasOf(stem, 0).chars, i});
    foldHashes.push_back(HashOfFolded(folded_));
  }
}

// The first in byte order of 8.3 names that fold alike keeps its name; each
// of the others is given an alias as a long name is.
void Assignment::AliasFoldAlikeShortNames() {
  if (!shortsMayFoldAlike) return;
  std::sort(shorts.begin(), shorts.end(), [&](const ShortEntry& a, const ShortEntry& b) {
    if (a.name != b.name) return a.name < b.name;
    return EarlierName(a.at, b.at);
  });
  size_t kept = 0;
  for (size_t i = 0; i < shorts.size(); ++i) {
    const bool first = i == 0 || shorts[i].name != shorts[i - 1].name;
    const bool alone = first && (i + 1 == shorts.size() || shorts[i + 1].name != shorts[i].name);
    if (!alone) foldAlike.push_back(shorts[i].at);
    if (first) {
      shorts[kept++] = shorts[i];
      continue;
    }
    const uint32_t at = shorts[i].at;
    host::FoldHostNameInto(folded_, listing_[at]);
    longs.push_back(
        LongEntry{host::AliasOf(host::AliasStemOf(listing_[at], folded_), 0).chars, at});
    // Already marked: no long name folds like an 8.3 name.
    foldHashes.push_back(0);
  }
  shorts.resize(kept);
}

// Long names that fold alike all keep their aliases; they are only marked.
void Assignment::MarkFoldAlikeLongNames() {
  if (longs.size() < 2) return;
  auto hashOf = [&](uint32_t item) { return foldHashes[item]; };
  ItemTable table(longs.size(), hashOf);
  std::vector<bool> marked(longs.size(), false);
  auto mark = [&](uint32_t item) {
    if (marked[item]) return;
    marked[item] = true;
    foldAlike.push_back(longs[item].at);
  };
  for (uint32_t i = 0; i < longs.size(); ++i) {
    if (foldHashes[i] == 0) continue;
    uint32_t& slot = table.SlotFor(foldHashes[i], [&](uint32_t other) {
      return foldHashes[other] == foldHashes[i] && FoldAlike(longs[other].at, longs[i].at);
    });
    if (slot == kNone) {
      slot = i;
      table.Placed();
      continue;
    }
    mark(slot);
    mark(i);
  }
}

// Names in byte order take the first alias that no 8.3 name of the listing and
// no earlier name holds. Most names hold their first alias unchallenged; only
// those whose first alias is shared, or taken by another's later round, are
// worked through in byte order.
void Assignment::MakeAliasesUnique(std::vector<host::ShortName>* laterRounds) {
  rounds.assign(longs.size(), 0);
  if (longs.empty()) return;
  Claims claims(longs);
  for (const ShortEntry& name : shorts) {
    if (host::HasAliasShape(ViewOf(name.name))) claims.Give(name.name, Holder::ShortName());
  }
  Contested contested(listing_, longs);
  FindContested(claims, contested);
  uint32_t item = 0;
  while (contested.Take(item)) rounds[item] = FirstFreeRound(item, claims, contested, laterRounds);
}

// A long name whose first alias an 8.3 name or another long name claims too
// is contested, and so is the other long name; that first alias is nobody's
// until the earliest of them in byte order takes it.
void Assignment::FindContested(Claims& claims, Contested& contested) const {
  for (uint32_t i = 0; i < longs.size(); ++i) {
    if (contested.Has(i)) continue;
    Holder& holder = claims.HolderOf(longs[i].firstAlias);
    if (holder == Holder::LongName(i)) continue;
    contested.Add(i);
    if (!holder.IsLongName()) continue;
    const uint32_t other = holder.longName();
    holder = Holder::Undecided();
    if (!contested.Has(other)) contested.Add(other);
  }
}

// The first round whose alias the contested long name can take, and takes
// it; -1 when every round is taken.
int16_t Assignment::FirstFreeRound(uint32_t item, Claims& claims, Contested& contested,
                                   std::vector<host::ShortName>* laterRounds) const {
  const host::AliasStem stem = StemOf(longs[item].at);
  for (int round = 0; round <= host::kLastAliasRound; ++round) {
    Key key = longs[item].firstAlias;
    if (round > 0) {
      const host::ShortName alias = host::AliasOf(stem, round);
      key = alias.chars;
      if (laterRounds != nullptr) laterRounds->push_back(alias);
    }
    bool isNew = false;
    Holder& holder = claims.Claim(key, Holder::LongName(item), isNew);
    if (isNew) return static_cast<int16_t>(round);
    if (holder.IsShortName()) continue;
    if (holder.IsLongName() && holder.longName() != item) {
      // A name that holds its first alias unchallenged gives it up only to
      // an earlier name, and then works through its own rounds.
      const uint32_t other = holder.longName();
      if (contested.Has(other) || EarlierName(longs[other].at, longs[item].at)) continue;
      contested.Add(other);
    }
    holder = Holder::LongName(item);
    return static_cast<int16_t>(round);
  }
  return -1;
}

}  // namespace

void ListingNames::SetKind(size_t at, Kind kind) {
  const unsigned shift = static_cast<unsigned>(at % 4 * 2);
  uint8_t& bits = kinds_[at / 4];
  if (((unsigned{bits} >> shift) & 3u) == 0 && kind != Kind::Hidden) ++shown_;
  bits = static_cast<uint8_t>((bits & ~(3u << shift)) | (static_cast<unsigned>(kind) << shift));
}

int ListingNames::RoundOf(size_t at) const {
  if (rounds_.empty()) return 0;
  auto it =
      std::lower_bound(rounds_.begin(), rounds_.end(), std::make_pair(uint32_t(at), uint8_t{0}));
  return it != rounds_.end() && it->first == at ? it->second : 0;
}

void ListingNames::Assign(const host::NameList& listing, const SearchTemplate& wanted,
                          std::vector<host::ShortName>* laterRounds) {
  kinds_.assign((listing.size() + 3) / 4, 0);
  shown_ = 0;
  rounds_.clear();
  unaliased_.clear();
  Assignment work(listing, hidden_);
  work.Gather();
  work.AliasFoldAlikeShortNames();
  work.MarkFoldAlikeLongNames();
  work.MakeAliasesUnique(laterRounds);
  foldAlike_ = std::move(work.foldAlike);
  std::sort(foldAlike_.begin(), foldAlike_.end());
  for (const ShortEntry& name : work.shorts) {
    const std::string_view shortName = ViewOf(name.name);
    if (wanted.Matches(shortName))
      SetKind(name.at, listing[name.at] == shortName ? Kind::Own : Kind::Short);
  }
  for (size_t i = 0; i < work.longs.size(); ++i) {
    const LongEntry& name = work.longs[i];
    const int round = work.rounds[i];
    if (round < 0) {
      unaliased_.push_back(name.at);
      continue;
    }
    if (round == 0) {
      if (wanted.Matches(ViewOf(name.firstAlias))) SetKind(name.at, Kind::Alias);
      continue;
    }
    if (wanted.Matches(host::AliasOf(work.StemOf(name.at), round).view())) {
      SetKind(name.at, Kind::Alias);
      rounds_.emplace_back(name.at, static_cast<uint8_t>(round));
    }
  }
  std::sort(rounds_.begin(), rounds_.end());
  std::sort(unaliased_.begin(), unaliased_.end());
}

bool ListingNames::FoldsAlike(size_t at) const {
  return std::binary_search(foldAlike_.begin(), foldAlike_.end(), at);
}

bool ListingNames::LacksUniqueAlias(size_t at) const {
  return std::binary_search(unaliased_.begin(), unaliased_.end(), at);
}

bool ListingNames::NameOf(size_t at, std::string_view hostName, std::string& name) const {
  switch (KindOf(at)) {
    case Kind::Hidden:
      return false;
    case Kind::Own:
      name.assign(hostName);
      return true;
    case Kind::Short:
      host::FoldHostNameInto(name, hostName);
      return true;
    case Kind::Alias:
      name.assign(host::AliasOf(host::AliasStemOf(hostName), RoundOf(at)).view());
      return true;
  }
  return false;
}

}  // namespace tvx
