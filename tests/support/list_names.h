#pragma once

#include <string>
#include <vector>

#include "host/os/system.h"

namespace tvxtest {

// The names of a directory as strings, in the directory's own order, for a
// test to compare; 0 or the error of the listing (names then empty).
inline int ListNames(host::System& system, const std::string& path,
                     std::vector<std::string>& names) {
  host::NameList list;
  const int error = system.ListDirectory(path, list);
  names.clear();
  for (size_t i = 0; i < list.size(); ++i) names.emplace_back(list[i]);
  return error;
}

}  // namespace tvxtest
