#include "fileservices/failure_detail.h"

#include <cerrno>
#include <string>
#include <vector>

#include "fileservices/file_services.h"
#include "host/codepage.h"
#include "host/dos_path.h"
#include "host/error_text.h"
#include "host/host_path.h"
#include "host/link_rule.h"

namespace tvx {
namespace {

// "D:" for a drive letter in either case.
std::string DriveName(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return host::Cp850ToUtf8(std::string(1, letter)) + ":";
}

// Whether an entry that the view took for a system file is a link that the
// link rule refused.
bool RefusedLink(host::System& system, const std::string& hostPath) {
  host::FileInfo info;
  bool refused = false;
  host::StatFollowed(system, hostPath, info, &refused);
  return refused;
}

// The failure of a path that did lead to an entry, but not to the one wanted.
FailureDetail WrongKind(FailureDetail detail, host::DosView& dos, const host::ResolvedPath& found,
                        PathWanted wanted) {
  const host::FileInfo& info = found.info;
  detail.hostPath = found.hostPath;
  if (info.type == host::FileType::Other && RefusedLink(dos.system(), found.hostPath)) {
    detail.reason = host::kLinkNotFollowed;
    return detail;
  }
  if (wanted == PathWanted::Directory) {
    if (info.type != host::FileType::Directory) {
      detail.reason = host::ErrorText(ENOTDIR);
    } else {
      detail.what.clear();
    }
    return detail;
  }
  if (info.type == host::FileType::Directory) {
    detail.reason = host::ErrorText(EISDIR);
  } else if (info.type == host::FileType::Other) {
    // A link that leads nowhere tells its own reason; a FIFO or device is
    // never opened.
    host::FileInfo followed;
    const int error = dos.system().Stat(found.hostPath, followed);
    detail.reason = error != 0 ? host::ErrorText(error) : "not a regular file";
  } else if (!info.readable) {
    detail.reason = host::ErrorText(EACCES);
  } else {
    detail.what.clear();
  }
  return detail;
}

}  // namespace

std::string StandardErrorLine(std::string_view text) {
  std::string line = "tovrinax: ";
  line += text;
  // A host name or the environment may hold control characters, escape
  // sequences among them, which must not reach a terminal as such.
  for (char& c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  line += '\n';
  return line;
}

std::string FailureLine(const FailureDetail& detail) {
  std::string text = host::Cp850ToUtf8(detail.what);
  text += ": ";
  if (!detail.hostPath.empty()) {
    text += detail.hostPath;
    text += ": ";
  }
  text += detail.reason;
  return StandardErrorLine(text);
}

FailureDetail TooLongForHost(std::string what) {
  return {std::move(what),
          {},
          "longer than the " + std::to_string(host::kLongestHostPath) + " bytes of a host path"};
}

FailureDetail HostFailure(std::string what, std::string hostPath, int error) {
  return FailureDetail{std::move(what), std::move(hostPath), host::ErrorText(error)};
}

FailureDetail ExplainPath(host::DosView& dos, std::string what, std::string_view dosPath,
                          PathWanted wanted) {
  const std::string path = NameBufferForm(dosPath);
  if (host::DosPathTooLong(path)) return TooLongForHost(std::move(what));
  FailureDetail detail{std::move(what), {}, {}};
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    if (!dos.DriveExists(host::DosView::DriveNumber(path[0]))) {
      detail.reason = "drive " + DriveName(path[0]) + " is not mapped (TOVRINAX_DRIVES)";
      return detail;
    }
    start = 2;
  }
  if (path.find_first_of("?*") != std::string::npos) {
    detail.reason = "a wildcard in the name";
    return detail;
  }

  // Each component in turn, through the view, so that the first one that fails
  // is named with its own host path.
  std::vector<size_t> ends;
  for (size_t at = start; at < path.size();) {
    size_t end = at;
    while (end < path.size() && !host::IsSeparator(path[end])) ++end;
    if (end > at) ends.push_back(end);
    at = end + 1;
  }
  host::System& system = dos.system();
  // The directory above the component looked at: at first the root, or the
  // current directory (only C: has one other than its root).
  const int drive = start == 0 ? host::DriveMap::kDriveC : host::DosView::DriveNumber(path[0]);
  std::string directory = dos.DriveRoot(drive);
  if (drive == host::DriveMap::kDriveC &&
      !(start < path.size() && host::IsSeparator(path[start]))) {
    directory = system.CurrentDirectory();
  }
  for (size_t i = 0; i < ends.size(); ++i) {
    const std::string_view prefix = std::string_view(path).substr(0, ends[i]);
    const bool last = i + 1 == ends.size();
    const host::ResolvedPath found = dos.Resolve(prefix);
    switch (found.status) {
      case host::PathStatus::Found:
        if (!last) {
          if (found.info.type != host::FileType::Directory) {
            if (RefusedLink(system, found.hostPath)) {
              return {std::move(detail.what), found.hostPath, host::kLinkNotFollowed};
            }
            return HostFailure(std::move(detail.what), found.hostPath, ENOTDIR);
          }
          directory = found.hostPath;
          continue;
        }
        return WrongKind(std::move(detail), dos, found,
                         last && host::IsSeparator(path.back()) ? PathWanted::Directory : wanted);
      case host::PathStatus::Missing: {
        host::FileInfo info;
        const int error = system.Stat(found.hostPath, info);
        return HostFailure(std::move(detail.what), found.hostPath, error != 0 ? error : ENOENT);
      }
      case host::PathStatus::TooLong:
        return TooLongForHost(std::move(detail.what));
      case host::PathStatus::NoPath:
      case host::PathStatus::NoDrive:
      case host::PathStatus::BadName: {
        // The directory above could not be read as one.
        host::FileInfo info;
        const int error = system.Stat(directory, info);
        return HostFailure(std::move(detail.what), directory,
                           error != 0                               ? error
                           : info.type != host::FileType::Directory ? ENOTDIR
                                                                    : EACCES);
      }
    }
  }
  // The path is a drive or a root alone: it is there.
  detail.what.clear();
  return detail;
}

}  // namespace tvx
