#pragma once

#include <string>
#include <vector>

#include "support/fake/fake_system.h"
#include "support/process.h"

// The hidden names of a directory (a dot first): where a copy keeps its
// temporary file, and what a run must not leave behind.
namespace tvxtest {

inline std::vector<std::string> HiddenOf(const std::vector<std::string>& names) {
  std::vector<std::string> hidden;
  for (const std::string& name : names) {
    if (!name.empty() && name[0] == '.') hidden.push_back(name);
  }
  return hidden;
}

// In the fake host, in the directory's order.
inline std::vector<std::string> HiddenNames(const host::FakeSystem& system,
                                            const std::string& directory) {
  return HiddenOf(system.Names(directory));
}

// In a directory of the machine, sorted.
inline std::vector<std::string> HiddenNames(const std::string& directory) {
  return HiddenOf(Names(directory));
}

}  // namespace tvxtest
