#include <string>

#include "engine/run.h"
#include "host/dosview/codepage.h"
#include "host/os/real_system.h"

// The arguments joined by single blanks, in code page 850, with a-z upper-cased,
// are the command line text.
int main(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  std::string commandLine = host::Utf8ToCp850(joined);
  for (char& c : commandLine) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  host::RealSystem system;
  const int status = tvx::RunProgram(system, std::move(commandLine));
  // The replaced files may take a while to let go of: a signal meanwhile
  // still ends the run as a signal.
  return tvx::StatusWithSignal(status, system.Finish());
}
