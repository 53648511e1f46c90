/*
 * Fills the drive table in one pass: it splits the working directory into components, pins C: to
 * the host root, then maps each usable letter=path entry of the semicolon-separated list and
 * records the rest with a reason.
 */
#include "host/dosview/drive_map.h"

#include <optional>
#include <string_view>

#include "host/dosview/host_path.h"

namespace host {

void DriveMap::Load(System& system) {
  if (loaded_) return;
  loaded_ = true;
  std::string cwd = system.CurrentDirectory();
  size_t from = 0;
  while (from < cwd.size()) {
    size_t to = cwd.find('/', from);
    if (to == std::string::npos) to = cwd.size();
    std::string_view part(cwd.data() + from, to - from);
    if (!part.empty() && part != ".") currentComponents_.emplace_back(part);
    // Past the last component this exceeds the size and ends the loop; "/home/me" gives "home" and
    // "me".
    from = to + 1;
  }
  roots_[kDriveC].assign(1, '/');
  std::optional<std::string> drives = system.Environment("TOVRINAX_DRIVES");
  if (!drives) return;
  std::string_view rest = *drives;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    // Advanced before the checks below, so that a continue cannot see the same entry again.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (entry.empty()) continue;
    char letter = entry[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (entry.size() < 3 || entry[1] != '=' || letter < 'A' || letter > 'Z') {
      ignored_.push_back({std::string(entry), "not a drive letter, \"=\" and a path"});
      continue;
    }
    if (letter == 'C') {
      ignored_.push_back({std::string(entry), "drive C: is always /"});
      continue;
    }
    std::string_view target = entry.substr(2);
    std::string root = target.front() == '/' ? std::string(target) : JoinHostPath(cwd, target);
    // A later entry for the same letter replaces the earlier one. With working directory
    // "/home/me", "d=games" puts "/home/me/games" in slot 3.
    roots_[static_cast<size_t>(letter - 'A')] = NormalizeHostDirectory(root);
  }
}

}  // namespace host
