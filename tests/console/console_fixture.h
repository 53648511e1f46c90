#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/frame.h"
#include "host/dos_view.h"
#include "host/fake_system.h"

namespace tvxtest {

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

// A frame over an in-memory host whose working directory is /work (C:\WORK).
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    system.AddDirectory("/work");
    system.SetCurrentDirectory("/work");
    Rebuild();
  }

  // A new frame, which looks at the terminal settings of the host again.
  void Rebuild() {
    frame.reset();
    dos = std::make_unique<host::DosView>(system);
    frame = std::make_unique<tvx::Frame>(system, *dos);
  }

  // Calls f, which may end the run; the exit status, or -1 when it returned.
  template <typename F>
  int Ending(F&& f) {
    try {
      f();
    } catch (const tvx::RunEnded& ended) {
      return ended.exitStatus;
    }
    return -1;
  }

  // Calls f, which must end in the run-time error stop; its message text, or
  // a description of what happened instead.
  template <typename F>
  std::string StopMessage(F&& f) {
    system.ClearStdout();
    const int status = Ending(f);
    if (status != 255) return "exit status " + std::to_string(status);
    const std::string out = system.StdoutBytes();
    const size_t start = out.rfind("\r\n", out.find(" in module TOVRINAX at address "));
    const size_t end = out.find(" in module TOVRINAX at address ");
    if (start == std::string::npos || end == std::string::npos) return "no stop line: " + out;
    return out.substr(start + 2, end - start - 2);
  }

  tvx::Screen& screen() { return frame->screen(); }
  tvx::Channels& channels() { return frame->channels(); }
  std::string Out() const { return system.StdoutBytes(); }

  host::FakeSystem system;
  std::unique_ptr<host::DosView> dos;
  std::unique_ptr<tvx::Frame> frame;
};

}  // namespace tvxtest
