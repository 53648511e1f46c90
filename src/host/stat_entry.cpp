#include <cerrno>
#include <string>

#include "host/dos_view.h"

// Stat where a link that leads nowhere still names an entry.
namespace host {

namespace {

// The answer of a stat with links followed, where ENOENT for a name that lstat
// finds means a link that leads nowhere: FileType::Other.
template <typename LinkStat>
int FollowedOrBrokenLink(int error, FileInfo& info, LinkStat linkStat) {
  if (error == 0) return 0;
  FileInfo linkInfo;
  if (error == ENOENT && linkStat(linkInfo) == 0) {
    info = linkInfo;
    info.type = FileType::Other;
    return 0;
  }
  return error;
}

}  // namespace

int StatEntryAt(System& system, int directory, const std::string& name, FileInfo& info) {
  return FollowedOrBrokenLink(system.StatAt(directory, name, info), info, [&](FileInfo& link) {
    return system.LstatAt(directory, name, link);
  });
}

int StatEntry(System& system, const std::string& path, FileInfo& info) {
  return FollowedOrBrokenLink(system.Stat(path, info), info,
                              [&](FileInfo& link) { return system.Lstat(path, link); });
}

}  // namespace host
