#pragma once

#include "host/os/clock.h"
#include "host/os/files.h"
#include "host/os/process.h"
#include "host/os/terminal.h"

// The narrow interface through which the program reaches the operating
// system, in four parts by job: files and directories (files.h), the terminal
// and the standard streams (terminal.h), the clock (clock.h), and the
// process's surroundings and signals (process.h). RealSystem implements them
// all on POSIX; tests use FakeSystem (tests/support/fake), which keeps
// everything in memory. A part that needs one job takes that interface; one
// that needs several takes a System.
namespace host {

class System : public Files, public Terminal, public Clock, public Process {};

}  // namespace host
