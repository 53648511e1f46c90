#include "host/dosview/host_path.h"

#include "host/dosview/codepage.h"

namespace host {

bool DosPathTooLong(std::string_view dosPath) {
  // A character takes at most three bytes in UTF-8.
  if (dosPath.size() <= kLongestHostPath / 3) return false;
  if (dosPath.size() > kLongestHostPath) return true;
  return Cp850ToUtf8(dosPath).size() > kLongestHostPath;
}

std::string JoinHostPath(const std::string& directory, std::string_view name) {
  std::string path;
  path.reserve(directory.size() + 1 + name.size());
  JoinHostPathInto(path, directory, name);
  return path;
}

void JoinHostPathInto(std::string& path, std::string_view directory, std::string_view name) {
  // Appending to the emptied string keeps its buffer without the overlap
  // checks of assign; neither part may lie in path itself.
  path.clear();
  path.append(directory);
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
}

std::string NormalizeHostDirectory(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace host
