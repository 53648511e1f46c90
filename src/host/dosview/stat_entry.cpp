#include <cerrno>
#include <string>

#include "host/dosview/dos_view.h"
#include "host/os/link_rule.h"

// Stat with links followed by the link rule, where a link that leads nowhere
// may still name an entry.
namespace host {

namespace {

// The entry itself first: for a plain file or directory that is all a stat
// with links followed would tell, and a link needs its owner anyway.
template <typename LinkStat, typename FollowedStat>
int StatByLinkRule(System& system, FileInfo& info, bool brokenIsEntry, bool* refusedLink,
                   LinkStat linkStat, FollowedStat followedStat) {
  if (refusedLink) *refusedLink = false;
  FileInfo link;
  if (const int error = linkStat(link); error != 0) {
    info = FileInfo{};
    return error;
  }
  if (link.type != FileType::Other) {
    info = link;
    return 0;
  }
  const int error = followedStat(info);
  if (error == ENOENT && brokenIsEntry) {
    info = link;
    return 0;
  }
  if (error != 0) return error;
  const bool refused = RefuseLink(link, info, system.EffectiveUser());
  if (refusedLink) *refusedLink = refused;
  return 0;
}

int StatNameAt(System& system, int directory, const std::string& name, FileInfo& info,
               bool brokenIsEntry, bool* refusedLink) {
  return StatByLinkRule(
      system, info, brokenIsEntry, refusedLink,
      [&](FileInfo& link) { return system.LstatAt(directory, name, link); },
      [&](FileInfo& followed) { return system.StatAt(directory, name, followed); });
}

int StatPath(System& system, const std::string& path, FileInfo& info, bool brokenIsEntry,
             bool* refusedLink) {
  return StatByLinkRule(
      system, info, brokenIsEntry, refusedLink,
      [&](FileInfo& link) { return system.Lstat(path, link); },
      [&](FileInfo& followed) { return system.Stat(path, followed); });
}

}  // namespace

int StatEntryAt(System& system, int directory, const std::string& name, FileInfo& info,
                bool* refusedLink) {
  return StatNameAt(system, directory, name, info, true, refusedLink);
}

int StatEntry(System& system, const std::string& path, FileInfo& info, bool* refusedLink) {
  return StatPath(system, path, info, true, refusedLink);
}

int StatFollowedAt(System& system, int directory, const std::string& name, FileInfo& info,
                   bool* refusedLink) {
  return StatNameAt(system, directory, name, info, false, refusedLink);
}

int StatFollowed(System& system, const std::string& path, FileInfo& info, bool* refusedLink) {
  return StatPath(system, path, info, false, refusedLink);
}

}  // namespace host
