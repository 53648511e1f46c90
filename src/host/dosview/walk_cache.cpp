/*
 * Remembers where recent walks led, in a few slots ordered by a counter that Find and Note both
 * advance. Find's pointer leads into a slot, so a later Note may overwrite what it shows.
 */
#include "host/dosview/walk_cache.h"

#include <utility>

namespace host {

const Position* WalkCache::Find(std::string_view key) {
  for (Walked& w : walked_) {
    if (w.valid && w.key == key) {
      w.used = ++clock_;
      return &w.at;
    }
  }
  return nullptr;
}

void WalkCache::Note(std::string key, const Position& at) {
  // The one used least recently gives way; one of the same key is replaced.
  Walked* slot = &walked_[0];
  for (Walked& w : walked_) {
    if (w.valid && w.key == key) {
      slot = &w;
      break;
    }
    if (!w.valid || (slot->valid && w.used < slot->used)) slot = &w;
  }
  *slot = Walked{true, std::move(key), at, ++clock_};
}

void WalkCache::ForgetWalksBelow(const std::string& directory) {
  // With the slash added, /a drops /a/b but keeps /ab and /a itself; directory must not be empty.
  const std::string below = directory.back() == '/' ? directory : directory + '/';
  for (Walked& w : walked_) {
    if (w.at.path.size() > below.size() && w.at.path.compare(0, below.size(), below) == 0) {
      w.valid = false;
    }
  }
}

}  // namespace host
