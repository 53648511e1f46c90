#pragma once

#include <cstdint>

#include "host/os/system.h"

// Links are followed only where their owner could have read the target
// anyway, so that nobody can make a run copy what they could not read by
// planting a link ("follow links if the owner matches").
namespace host {

// What the program says of a link that the rule refuses.
inline constexpr const char* kLinkNotFollowed = "a link owned by another user, not followed";

// Whether a symbolic link of linkOwner to an entry of targetOwner may be
// followed by a process of the effective user runner: the link belongs to
// root, to runner, or to the target's owner.
inline bool MayFollowLink(uint32_t linkOwner, uint32_t targetOwner, uint32_t runner) {
  return linkOwner == 0 || linkOwner == runner || linkOwner == targetOwner;
}

// What a stat that followed a link (its answer target, the link's own
// answer link) makes of the entry: the target's answer, or, for a link that
// the rule refuses, the link itself as a system file (FileType::Other, not
// readable). True when it refused.
inline bool RefuseLink(const FileInfo& link, FileInfo& target, uint32_t runner) {
  const bool followed = link.identity != target.identity;
  if (!followed || MayFollowLink(link.owner, target.owner, runner)) return false;
  target = link;
  target.type = FileType::Other;
  target.readable = false;
  return true;
}

}  // namespace host
