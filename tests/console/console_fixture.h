#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/frame.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"
#include "support/run_ending.h"

namespace tvxtest {

// A frame over an in-memory host whose working directory is /work (C:\WORK).
class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() {
    system.AddDirectory("/work");
    system.SetCurrentDirectory("/work");
    // A terminal that the screen can be drawn on, where a test makes one.
    system.SetEnvironment("TERM", "xterm");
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
    return tvxtest::Ending(*frame, f);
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
  std::string Err() const { return system.StderrBytes(); }

  host::FakeSystem system;
  std::unique_ptr<host::DosView> dos;
  std::unique_ptr<tvx::Frame> frame;
};

}  // namespace tvxtest
