#pragma once

#include <string>
#include <string_view>

// Host paths as text.
namespace host {

// The longest host path, in bytes. A path that is longer as a host path is a
// bad name wherever it is used: it is never cut into another path.
inline constexpr size_t kLongestHostPath = 4095;

// Whether a DOS path (code page 850 text) is longer than that once written as
// a host path (UTF-8), whatever it leads to.
bool DosPathTooLong(std::string_view dosPath);

// A host path of a name inside a host directory.
std::string JoinHostPath(const std::string& directory, std::string_view name);
// The same into a string whose buffer is reused (not one holding directory or name).
void JoinHostPathInto(std::string& path, std::string_view directory, std::string_view name);
// Collapses repeated slashes and drops a trailing one, so that every directory
// has exactly one spelling.
std::string NormalizeHostDirectory(std::string_view path);

}  // namespace host
