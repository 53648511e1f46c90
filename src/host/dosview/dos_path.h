#pragma once

// DOS paths as text.
namespace host {

// "\" and "/" alike separate the components of a DOS path.
constexpr bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace host
