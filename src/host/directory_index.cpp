/*
 * Fills and maintains the name lists of listed directories. Get builds an index by passing each
 * listed name through Add; afterwards Add and Remove apply single changes to it, both using the
 * same folding and order so that either finds what the other left.
 */
#include "host/directory_index.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "host/codepage.h"
#include "host/name83.h"
#include "host/temporary_name.h"

namespace host {

void DirectoryIndex::Add(const std::string& hostName) {
  if (const std::optional<std::string_view> forName = TemporaryNameFor(hostName)) {
    std::vector<std::string>& names = temporaries[std::string(*forName)];
    if (std::find(names.begin(), names.end(), hostName) == names.end()) names.push_back(hostName);
  }
  // A temporary name goes on to be listed by its folded form too.
  std::string folded = FoldHostName(hostName);
  if (folded.find(kNoCp850Form) != std::string::npos) return;
  std::vector<std::string>& names = byFolded[folded];
  // The binary search keeps byte order and skips duplicates: "A.TXT" (0x41) lands before "a.txt"
  // (0x61).
  auto at = std::lower_bound(names.begin(), names.end(), hostName);
  if (at == names.end() || *at != hostName) names.insert(at, hostName);
}

void DirectoryIndex::Remove(const std::string& hostName) {
  if (const std::optional<std::string_view> forName = TemporaryNameFor(hostName)) {
    auto kept = temporaries.find(std::string(*forName));
    if (kept != temporaries.end()) {
      std::erase(kept->second, hostName);
      if (kept->second.empty()) temporaries.erase(kept);
    }
  }
  auto it = byFolded.find(FoldHostName(hostName));
  if (it == byFolded.end()) return;
  std::vector<std::string>& names = it->second;
  auto at = std::lower_bound(names.begin(), names.end(), hostName);
  if (at != names.end() && *at == hostName) names.erase(at);
  // An emptied list goes, so a key found here has at least one name.
  if (names.empty()) byFolded.erase(it);
}

int DirectoryIndexes::Get(System& system, const std::string& directory, DirectoryIndex*& index) {
  index = Find(directory);
  if (index) return 0;
  NameList names;
  int error = system.ListDirectory(directory, names);
  if (error != 0) return error;
  // Inserted only after the listing succeeded; otherwise Find would later return an empty index as
  // if complete. The pointer handed out survives rehashing, until Erase.
  DirectoryIndex& built = indexes_[directory];
  built.byFolded.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) built.Add(std::string(names[i]));
  index = &built;
  return 0;
}

}  // namespace host
