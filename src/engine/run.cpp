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
  try {
    RunUpdate(run);
  } catch (const RunEnded& ended) {
    return ended.exitStatus;
  }
}

}  // namespace tvx
