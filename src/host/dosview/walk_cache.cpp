#include "host/dosview/walk_cache.h"

#include <utility>

namespace host {

const Position* WalkCache::Find(std::string_view key) {
  for (size_t i = 0; i < walked_.size(); ++i) {
    if (walked_[i].valid && walked_[i].key == key) {
      recent_ = i;
      return &walked_[i].at;
    }
  }
  return nullptr;
}

void WalkCache::Note(std::string key, const Position& at) {
  recent_ = 1 - recent_;
  walked_[recent_] = Walked{true, std::move(key), at};
}

void WalkCache::ForgetWalksBelow(const std::string& directory) {
  const std::string below = directory.back() == '/' ? directory : directory + '/';
  for (Walked& w : walked_) {
    if (w.at.path.size() > below.size() && w.at.path.compare(0, below.size(), below) == 0) {
      w.valid = false;
    }
  }
}

}  // namespace host
