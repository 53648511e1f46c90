#include "engine/run.h"

#include "engine/control_card.h"
#include "fileservices/alias_lookup.h"
#include "host/os/link_rule.h"

namespace tvx {

Run::Run(host::System& system_, std::string commandLine_)
    : system(system_),
      dos(system_),
      files(dos),
      frame(system_, dos),
      commandLine(std::move(commandLine_)),
      progress(frame, options) {
  // One line for each link passed over; the record file will want an entry
  // for each too.
  dos.OnLinkPassedOver([this](const std::string& hostPath) {
    frame.ReportWarning(hostPath + ": " + host::kLinkNotFollowed);
  });
  // A directory named by its alias is the one the search shows under it.
  dos.NameAliasesBy([this](const host::NameList& listing, std::string_view alias,
                           std::string& hostName) {
    return HostNameOfAlias(
        listing, alias, options.hidden == "Y" ? HiddenFiles::Found : HiddenFiles::Left, hostName);
  });
}

int RunProgram(host::System& system, std::string commandLine) {
  int status = 0;
  {
    Run run(system, std::move(commandLine));
    // RunUpdate never returns, so the run always has an end's status.
    status = run.frame.Run([&] { RunUpdate(run); }).value_or(0);
  }
  // The run's last output and its letting go of threads and files come after
  // its own last look at the signals.
  return StatusWithSignal(status, system.PendingSignal());
}

int StatusWithSignal(int status, int signal) {
  constexpr int kSignalBase = 128;
  constexpr int kMostSignal = 64;
  const bool endedBySignal = status > kSignalBase && status <= kSignalBase + kMostSignal;
  if (signal == 0 || endedBySignal) return status;
  return kSignalBase + signal;
}

}  // namespace tvx
