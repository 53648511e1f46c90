#pragma once

#include <string>
#include <string_view>

// Host paths as text.
namespace host {

// A host path of a name inside a host directory.
std::string JoinHostPath(const std::string& directory, std::string_view name);
// The same into a string whose buffer is reused (not one holding directory or name).
void JoinHostPathInto(std::string& path, std::string_view directory, std::string_view name);
// Collapses repeated slashes and drops a trailing one, so that every directory
// has exactly one spelling.
std::string NormalizeHostDirectory(std::string_view path);

}  // namespace host
