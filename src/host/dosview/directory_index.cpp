/*
 * Indexes the host names of a directory so that a folded name finds its host entry without another
 * listing. Names are appended to fixed blocks, and an open-addressing hash table holds their
 * positions; adding, removing and finding all fold the name, hash the result and probe from there.
 * Temporary names are also filed in a separate map, by the name they stand for. DirectoryIndexes
 * lists a directory on first request and hands out the same index from then on.
 */
#include "host/dosview/directory_index.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "host/dosview/codepage.h"
#include "host/dosview/fnv1a.h"
#include "host/dosview/name83.h"
#include "host/dosview/temporary_name.h"

namespace host {

namespace {

// 32-bit FNV-1a of the folded form: only names whose hashes agree are folded
// again and compared.
uint32_t HashOfFolded(std::string_view folded) {
  return Fnv1a32(folded);
}

constexpr size_t kLengthBytes = 2;
// The table grows when more than this share of its slots is taken: a name
// that is not there is looked for often (every new file), and linear probing
// still finds the empty slot within a few cache lines.
constexpr size_t kFullNumerator = 17;
constexpr size_t kFullDenominator = 20;

}  // namespace

std::string_view DirectoryIndex::NameAt(uint32_t at) const {
  // A position combines block and offset: 65546 means block 1, offset 10.
  const char* name = blocks_[at / kBlockBytes].get() + at % kBlockBytes;
  uint16_t length = 0;
  // Names are packed without padding, so the length may be unaligned and has to be copied out
  // rather than read in place.
  std::memcpy(&length, name, kLengthBytes);
  return std::string_view(name + kLengthBytes, length);
}

uint32_t DirectoryIndex::Store(std::string_view hostName) {
  // blockUsed_ starts at kBlockBytes, so the very first name allocates a block too. The unused
  // tail of the previous block is given up. The caller must ensure that the name with its length
  // fits one block, which also keeps the length within 16 bits.
  if (blockUsed_ + kLengthBytes + hostName.size() > kBlockBytes) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    blockUsed_ = 0;
  }
  const auto at = static_cast<uint32_t>((blocks_.size() - 1) * kBlockBytes + blockUsed_);
  char* name = blocks_.back().get() + blockUsed_;
  const auto length = static_cast<uint16_t>(hostName.size());
  std::memcpy(name, &length, kLengthBytes);
  std::memcpy(name + kLengthBytes, hostName.data(), hostName.size());
  blockUsed_ += kLengthBytes + hostName.size();
  return at;
}

DirectoryIndex::Slot* DirectoryIndex::SlotOf(std::string_view hostName, uint32_t hash) {
  if (slots_.empty()) return nullptr;
  // Probing wraps by mask, which needs a power-of-two table, and ends because the fill limit
  // leaves empty slots.
  for (size_t i = Start(hash);; i = (i + 1) & (slots_.size() - 1)) {
    Slot& slot = slots_[i];
    if (slot.at == kEmpty) return nullptr;
    // A removed slot is stepped over, since the name may lie beyond it. Host names are compared
    // byte for byte, so two that fold alike have separate slots.
    if (slot.at != kRemoved && slot.hash == hash && NameAt(slot.at) == hostName) return &slot;
  }
}

// A removed name's bytes stay in their block: the program removes few names
// from a directory it has listed.
void DirectoryIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  // Sized by live names, not used slots, so a table full of removed entries may be rebuilt at the
  // same size. For the 14th name, 14 * 20 = 280 exceeds 16 * 17 = 272 and the size becomes 32.
  size_t size = 16;
  while ((count_ + 1) * kFullDenominator > size * kFullNumerator) size *= 2;
  slots_.assign(size, Slot{});
  used_ = count_;
  for (const Slot& slot : old) {
    if (slot.at == kEmpty || slot.at == kRemoved) continue;
    // The stored hash places the slot again, so no name is read or folded while growing.
    size_t i = Start(slot.hash);
    while (slots_[i].at != kEmpty) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = slot;
  }
}

void DirectoryIndex::FileTemporary(const std::string& key, std::string_view hostName) {
  std::vector<std::string>& names = temporaries[key];
  // The list stays free of duplicates when a name is noted twice.
  if (std::find(names.begin(), names.end(), hostName) == names.end()) names.emplace_back(hostName);
}

void DirectoryIndex::UnfileTemporary(const std::string& key, std::string_view hostName) {
  auto kept = temporaries.find(key);
  if (kept == temporaries.end()) return;
  std::erase(kept->second, hostName);
  if (kept->second.empty()) temporaries.erase(kept);
}

void DirectoryIndex::Add(std::string_view hostName) {
  // Done before the checks below, because a temporary name must be found even when it cannot be
  // folded or stored.
  if (const std::optional<std::string_view> forName = TemporaryNameFor(hostName)) {
    FileTemporary(std::string(*forName), hostName);
    if (const std::optional<std::string> key = CutFormKey(*forName)) FileTemporary(*key, hostName);
  }
  FoldHostNameInto(folded_, hostName);
  if (folded_.find(kNoCp850Form) != std::string::npos) return;
  if (kLengthBytes + hostName.size() > kBlockBytes) return;
  const uint32_t hash = HashOfFolded(folded_);
  // Adding a name already present changes nothing, so a creation may be noted after the listing
  // has seen it.
  if (SlotOf(hostName, hash) != nullptr) return;
  // An empty table has size 0 and always passes this test, so Grow also makes the first table. The
  // start slot is computed afterwards because it depends on the size.
  if ((used_ + 1) * kFullDenominator > slots_.size() * kFullNumerator) Grow();
  size_t i = Start(hash);
  while (slots_[i].at != kEmpty && slots_[i].at != kRemoved) i = (i + 1) & (slots_.size() - 1);
  // Reusing a removed slot leaves used_ alone, as that slot was already counted.
  if (slots_[i].at == kEmpty) ++used_;
  slots_[i] = Slot{Store(hostName), hash};
  ++count_;
}

void DirectoryIndex::Remove(std::string_view hostName) {
  if (const std::optional<std::string_view> forName = TemporaryNameFor(hostName)) {
    UnfileTemporary(std::string(*forName), hostName);
    if (const std::optional<std::string> key = CutFormKey(*forName))
      UnfileTemporary(*key, hostName);
  }
  FoldHostNameInto(folded_, hostName);
  Slot* slot = SlotOf(hostName, HashOfFolded(folded_));
  if (slot == nullptr) return;
  // Marked rather than emptied: an empty slot would cut the probe chain and hide names placed
  // after it. For the same reason used_ stays as it is.
  slot->at = kRemoved;
  --count_;
}

bool DirectoryIndex::Find(std::string_view folded, std::string_view exact,
                          std::string& found) const {
  if (slots_.empty()) return false;
  const uint32_t hash = HashOfFolded(folded);
  std::string_view first;
  bool any = false;
  // The scan runs on to an empty slot, as several host names may fold alike. If "readme.txt" and
  // "README.TXT" do and neither is the exact one, "README.TXT" wins, since "R" (52h) sorts before
  // "r" (72h).
  for (size_t i = Start(hash);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& slot = slots_[i];
    if (slot.at == kEmpty) break;
    if (slot.at == kRemoved || slot.hash != hash) continue;
    const std::string_view name = NameAt(slot.at);
    // Overwrites the shared scratch string even though the method is const, so two threads must
    // not search one index at once.
    FoldHostNameInto(folded_, name);
    if (folded_ != folded) continue;
    if (name == exact) {
      found.assign(exact);
      return true;
    }
    if (!any || name < first) first = name;
    any = true;
  }
  if (any) found.assign(first);
  return any;
}

int DirectoryIndexes::Get(System& system, const std::string& directory, DirectoryIndex*& index) {
  index = Find(directory);
  if (index) return 0;
  NameList names;
  // Listed before the map entry is made, so a failed listing leaves no empty index behind that
  // would pass for an empty directory.
  int error = system.ListDirectory(directory, names);
  if (error != 0) return error;
  DirectoryIndex& built = indexes_[directory];
  for (size_t i = 0; i < names.size(); ++i) built.Add(names[i]);
  // Map elements do not move when the map grows, so the pointer holds until the directory is
  // erased.
  index = &built;
  return 0;
}

}  // namespace host
