#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A position in the host tree: the host path and where each component below the
// drive root begins, so that ".." can step back without leaving the drive.
struct Position {
  std::string path;
  std::vector<size_t> starts;

  void Enter(std::string_view name) {
    starts.push_back(path.size());
    if (path.back() != '/') path += '/';
    path += name;
  }
  void Leave() {
    if (starts.empty()) return;
    path.resize(starts.back());
    starts.pop_back();
  }
  std::string Parent() const { return starts.empty() ? path : path.substr(0, starts.back()); }
  std::string LastName() const {
    if (starts.empty()) return std::string();
    size_t from = starts.back();
    if (path[from] == '/') ++from;
    return path.substr(from);
  }
};

// Where the last walks led: the DOS text before a path's last component,
// and the directory it reached. Runs of lookups in one directory (the update
// pass) then walk its path once; a copy alternates between a source and a
// destination directory, and the directories of the next directive pair or
// subdirectory are found from their parents' walks.
class WalkCache {
 public:
  // Where the text before a last component led, or null.
  const Position* Find(std::string_view key);
  void Note(std::string key, const Position& at);
  // Only an entry made or removed in a directory on the way to a walked one,
  // above it, may change where that walk leads.
  void ForgetWalksBelow(const std::string& directory);

 private:
  struct Walked {
    bool valid = false;
    std::string key;
    Position at;
    uint64_t used = 0;  // when it was last found or noted
  };
  std::array<Walked, 4> walked_;
  uint64_t clock_ = 0;
};

}  // namespace host
