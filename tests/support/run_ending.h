#pragma once

#include <string>

#include "console/frame.h"

namespace tvxtest {

// Calls f inside the frame, as the program's top level does, so that f may end
// the run in any way; the exit status, or -1 when f returned.
template <typename F>
int Ending(tvx::Frame& frame, F&& f) {
  return frame.Run(f).value_or(-1);
}

// "<message> in module TOVRINAX at address XXXX:XXXX" with capital hex digits.
inline bool IsStopLine(const std::string& line, const std::string& message) {
  const std::string head = message + " in module TOVRINAX at address ";
  if (line.size() != head.size() + 9 || line.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < line.size(); ++i) {
    const char c = line[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == head.size() + 4 ? c != ':' : !hex) return false;
  }
  return true;
}

}  // namespace tvxtest
