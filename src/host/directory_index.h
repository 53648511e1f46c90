#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "host/system.h"

namespace host {

// The host names of one directory by their folded form, each list in byte
// order. Names whose folded form holds kNoCp850Form are left out: no name the
// program asks for can mean them.
struct DirectoryIndex {
  std::unordered_map<std::string, std::vector<std::string>> byFolded;
  // The program's temporary names (temporary_name.h) by the exact host name
  // they are for, whether or not they fold.
  std::unordered_map<std::string, std::vector<std::string>> temporaries;

  void Add(const std::string& hostName);
  void Remove(const std::string& hostName);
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

 private:
  std::unordered_map<std::string, DirectoryIndex> indexes_;
};

}  // namespace host
