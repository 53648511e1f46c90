// ParseCommandLine on any command line over the fake host, with a few keys
// typed and then the end of standard input: it returns or ends the run and
// nothing else; the options hold only their allowed values; when it returns,
// the control card file is open on channel 1 and the file list file, if any,
// on channel 2; the only file it may create is the file list file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/run.h"
#include "host/dosview/codepage.h"
#include "host/dosview/dos_view.h"
#include "startup/command_line.h"
#include "support/fake/fake_system.h"

namespace {

// A broken property aborts, naming its line, so that the fuzzer keeps the input.
void Check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "property of line %d does not hold\n", line);
  std::abort();
}

bool IsFlag(const std::string& value) {
  return value == "Y" || value == "N";
}

void BuildTree(host::FakeSystem& system) {
  system.SetCurrentDirectory("/work");
  system.AddFile("/work/CARDS", "SPEC.TXT\r\n");
  system.AddFile("/work/cards.txt", "");
  system.AddFile("/work/OUT.LST", "old lines\r\n");
  system.AddFile("/work/RO.LST", "", 0, 0444);
  system.AddFile("/work/SUB/IN.TXT", "");
  system.AddFile("/work/SECRET", "");
  system.SetUnreadable("/work/SECRET");
  system.AddSpecial("/work/FIFO");
  system.AddFile("/CARDS", "");
  system.SetEnvironment("TOVRINAX_DRIVES", "D=/work/SUB;E=/nowhere");
}

// What main hands over: the arguments as UTF-8 converted to code page 850, or
// already code page 850 bytes; a-z upper-cased.
std::string CommandLineOf(std::string text, bool utf8) {
  if (utf8) text = host::Utf8ToCp850(text);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool ScreenHolds(const tvx::Screen& screen, std::string_view line) {
  for (int row = 1; row <= tvx::Screen::kRows; ++row) {
    if (screen.RowText(row).starts_with(line)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool utf8 = input.ConsumeBool();
  const std::string keys = input.ConsumeRandomLengthString(4);
  const std::string commandLine = CommandLineOf(input.ConsumeRemainingBytesAsString(), utf8);

  host::FakeSystem system;
  BuildTree(system);
  system.QueueKeys(keys);
  system.EndKeys();
  auto owned = std::make_unique<tvx::Run>(system, commandLine);
  tvx::Run& run = *owned;

  // The frame carries out every end of the run; anything else thrown escapes
  // and the fuzzer reports it.
  const int status =
      run.frame
          .Run([&] {
            tvx::ParseCommandLine(run.commandLine, run.options, run.words, run.frame, run.files);
          })
          .value_or(-1);

  // The version line, and nothing else, when the loop meets --VERSION first.
  const bool version = ScreenHolds(run.frame.screen(), "tovrinax ");
  Check(version == tvx::AsksForVersion(commandLine));
  if (version) Check(status == 0 && run.frame.screen().RowText(2).starts_with("        "));

  const tvx::RunOptions& options = run.options;
  Check(IsFlag(options.quiet) && IsFlag(options.all) && IsFlag(options.full));
  const std::string& mode = options.overwriteMode;
  Check(mode.empty() || mode == "O" || mode == "A" || mode == "N");
  Check(system.removed.empty() && system.renamed.empty());
  Check(system.created.size() <= 1);

  tvx::Channels& channels = run.frame.channels();
  if (status == -1) {
    // Returned: the run goes on with its files open.
    const std::string& name = options.controlFileName;
    Check(!name.empty() && name.find(' ') == std::string::npos && name[0] != '-');
    Check(options.listFileName.find(' ') == std::string::npos);
    Check(channels.IsOpen(1));
    Check(channels.IsOpen(2) == !options.listFileName.empty());
    Check(system.OpenFileCount() == (channels.IsOpen(2) ? 2 : 1));
    Check(ScreenHolds(run.frame.screen(), "14:05:09: Control card file: "));
  } else {
    Check(status == 0 || status == 1 || status == 255);
    Check(system.OpenFileCount() == 0);
    // A normal end here is the help text, the version or a Quit at the
    // overwrite question; the end of the keys before an answer is a failure.
    if (status == 0) {
      const bool quit = keys.find_first_of("QqNn") != std::string::npos;
      Check(
          quit || version ||
          ScreenHolds(run.frame.screen(), "  /? or /HELP or HELP gives you this syntactical help"));
    }
  }
  if (!system.created.empty()) {
    Check(!options.listFileName.empty());
    host::DosView view(system);
    Check(view.Resolve(options.listFileName).hostPath == system.created[0]);
  }
  // Whatever the run held it lets go with its end.
  owned.reset();
  Check(system.OpenFileCount() == 0 && system.OpenDirectoryCount() == 0);
  return 0;
}
