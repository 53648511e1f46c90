#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/os/system.h"

namespace host {

// The host names of one directory by their folded form. Names whose folded
// form holds kNoCp850Form are left out: no name the program asks for can mean
// them. A destination of many files keeps one of these for as long as the run
// lasts, so a name costs its bytes plus about 12 here, and growing copies no
// name.
class DirectoryIndex {
 public:
  void Add(std::string_view hostName);
  void Remove(std::string_view hostName);
  // The name filed under folded: exact when it is among them, else the first
  // in byte order. False when none is.
  bool Find(std::string_view folded, std::string_view exact, std::string& found) const;
  size_t size() const { return count_; }

  // The program's temporary names (temporary_name.h) by the exact host name
  // they are for, whether or not they fold; those of the cut form also by
  // their CutFormKey.
  std::unordered_map<std::string, std::vector<std::string>> temporaries;

 private:
  void FileTemporary(const std::string& key, std::string_view hostName);
  void UnfileTemporary(const std::string& key, std::string_view hostName);
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr uint32_t kRemoved = UINT32_MAX - 1;
  struct Slot {
    uint32_t at = kEmpty;  // where the name is in the blocks: its length, then its bytes
    uint32_t hash = 0;     // of its folded form
  };

  // Names are kept in blocks that never move; a name never spans two.
  static constexpr size_t kBlockBytes = 64 * 1024;

  std::string_view NameAt(uint32_t at) const;
  size_t Start(uint32_t hash) const { return (hash * size_t{0x9E3779B1u}) & (slots_.size() - 1); }
  // The slot holding hostName, or null.
  Slot* SlotOf(std::string_view hostName, uint32_t hash);
  void Grow();
  uint32_t Store(std::string_view hostName);

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = kBlockBytes;  // of the last block
  std::vector<Slot> slots_;
  size_t count_ = 0;
  size_t used_ = 0;  // slots not empty: names and removed ones
  mutable std::string folded_;
};

// The indexes of the directories listed so far, by host path. Each directory
// is listed once and its index kept true across the program's own changes.
class DirectoryIndexes {
 public:
  bool Has(const std::string& directory) const {
    return !indexes_.empty() && indexes_.find(directory) != indexes_.end();
  }
  // The index of a directory, or null when it has none yet.
  DirectoryIndex* Find(const std::string& directory) {
    auto it = indexes_.find(directory);
    return it == indexes_.end() ? nullptr : &it->second;
  }
  // The index of a directory, built by listing it when it has none; 0 or the
  // error of the listing.
  int Get(System& system, const std::string& directory, DirectoryIndex*& index);
  void Erase(const std::string& directory) { indexes_.erase(directory); }
  size_t size() const { return indexes_.size(); }

 private:
  std::unordered_map<std::string, DirectoryIndex> indexes_;
};

}  // namespace host
