#include "support/serialized_system.h"

namespace host {

// Compares the caller's thread id with the one stored at construction. Two calls on the
// constructing thread and three on workers leave 2 in statsOnRunThread and 3 in
// statsOnOtherThreads.
void SerializedSystem::CountStat() {
  if (std::this_thread::get_id() == runThread_) {
    statsOnRunThread.fetch_add(1);
  } else {
    // Several workers may get here at the same moment, since no lock is held yet; the atomic add
    // keeps their increments from being lost.
    statsOnOtherThreads.fetch_add(1);
  }
}

int SerializedSystem::Stat(const std::string& path, FileInfo& info) {
  CountStat();
  return ForwardingSystem::Stat(path, info);
}

int SerializedSystem::Lstat(const std::string& path, FileInfo& info) {
  CountStat();
  return ForwardingSystem::Lstat(path, info);
}

int SerializedSystem::StatAt(int directory, const std::string& name, FileInfo& info) {
  CountStat();
  return ForwardingSystem::StatAt(directory, name, info);
}

int SerializedSystem::LstatAt(int directory, const std::string& name, FileInfo& info) {
  CountStat();
  return ForwardingSystem::LstatAt(directory, name, info);
}

}  // namespace host
