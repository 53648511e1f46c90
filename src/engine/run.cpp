#include "engine/run.h"

#include "engine/control_card.h"

namespace tvx {

Run::Run(host::System& system_, std::string commandLine_)
    : system(system_),
      dos(system_),
      files(dos),
      frame(system_, dos),
      commandLine(std::move(commandLine_)),
      progress(frame, options) {}

int RunProgram(host::System& system, std::string commandLine) {
  Run run(system, std::move(commandLine));
  // RunUpdate never returns, so the run always has an end's status.
  return run.frame.Run([&] { RunUpdate(run); }).value_or(0);
}

}  // namespace tvx
