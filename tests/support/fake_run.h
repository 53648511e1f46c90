#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/run.h"
#include "support/fake/fake_system.h"
#include "support/run_ending.h"

// A run of the program over an in-memory host.
namespace tvxtest {

struct FakeRun {
  host::FakeSystem system;
  std::unique_ptr<tvx::Run> run;

  // The command line as the program receives it (upper-cased a-z, code page 850).
  explicit FakeRun(const std::string& commandLine = "") { Reset(commandLine); }

  void Reset(const std::string& commandLine) {
    run = std::make_unique<tvx::Run>(system, commandLine);
  }

  // Runs the whole program on the command line; the exit status.
  int RunProgram(const std::string& commandLine) { return tvx::RunProgram(system, commandLine); }

  // Calls f, which may end the run; the exit status, or -1 when it returned.
  template <typename F>
  int Ending(F&& f) {
    return tvxtest::Ending(run->frame, f);
  }

  tvx::Screen& screen() { return run->frame.screen(); }
  std::string Row(int row) const { return run->frame.screen().RowText(row); }
  // A row with its trailing blanks removed.
  std::string TrimmedRow(int row) const {
    std::string text = Row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
};

}  // namespace tvxtest
