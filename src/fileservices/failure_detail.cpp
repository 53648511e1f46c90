#include "fileservices/failure_detail.h"

#include <cerrno>
#include <string>

#include "fileservices/file_services.h"
#include "host/dosview/codepage.h"
#include "host/dosview/host_path.h"
#include "host/os/error_text.h"
#include "host/os/link_rule.h"

namespace tvx {
namespace {

// "D:" for a drive letter in either case.
std::string DriveName(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return host::Cp850ToUtf8(std::string(1, letter)) + ":";
}

// The failure of a path that did lead to an entry, but not to the one wanted.
FailureDetail WrongKind(std::string what, const host::WalkReport& report, PathWanted wanted) {
  const host::FileInfo& info = report.info;
  FailureDetail detail{std::move(what), report.hostPath, {}};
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
    detail.reason = report.error != 0 ? host::ErrorText(report.error) : "not a regular file";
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
  const host::WalkReport report = dos.Explain(NameBufferView(dosPath));
  switch (report.stop) {
    case host::WalkStop::NoComponent:
      break;
    case host::WalkStop::Reached:
      return WrongKind(std::move(what), report,
                       report.directoryNamed ? PathWanted::Directory : wanted);
    case host::WalkStop::NoDrive:
      return {std::move(what),
              {},
              "drive " + DriveName(report.driveLetter) + " is not mapped (TOVRINAX_DRIVES)"};
    case host::WalkStop::TooLong:
      return TooLongForHost(std::move(what));
    case host::WalkStop::Wildcard:
      return {std::move(what), {}, "a wildcard in the name"};
    case host::WalkStop::LinkNotFollowed:
      return {std::move(what), report.hostPath, host::kLinkNotFollowed};
    case host::WalkStop::BadName:
    case host::WalkStop::Missing:
    case host::WalkStop::NotADirectory:
    case host::WalkStop::Unreadable:
      return HostFailure(std::move(what), report.hostPath, report.error);
  }
  // A drive or a root alone is there: nothing to tell.
  return {};
}

}  // namespace tvx
