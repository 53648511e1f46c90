#include "engine/control_card.h"

#include <cstdint>
#include <optional>
#include <string>

#include "engine/control_card_mistakes.h"
#include "engine/control_card_reader.h"
#include "engine/failed_copies.h"
#include "engine/pairs_ahead.h"
#include "engine/record_file.h"
#include "engine/tree_walk.h"
#include "engine/update_pass.h"
#include "fileservices/failure_detail.h"
#include "host/dosview/codepage.h"
#include "host/dosview/host_path.h"
#include "startup/command_line.h"

namespace tvx {
namespace {

constexpr std::string_view kTitle = "TOVRINAX           Last revised 05/15/93";
constexpr int kControlChannel = 1;
constexpr size_t kLongestSpec = 12;

std::string DirectiveText(std::string_view line) {
  // The line must have at least two characters, or substr throws; HandleLine has matched both
  // before it comes here.
  std::string_view text = line.substr(2);
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

void SetDirectory(Run& run, DirectoryKind kind, std::string_view line) {
  const std::string directory = DirectoryOfLine(line);
  std::string& stored = kind == DirectoryKind::Source ? run.sourceDir : run.destDir;
  stored = directory;
  run.progress.ShowDirectory(kind, stored);
  const std::string_view path = std::string_view(stored).substr(0, stored.size() - 1);
  const std::string what =
      (kind == DirectoryKind::Source ? "source directory " : "destination directory ") + stored;
  bool tooLong = false;
  const int16_t exists = run.files.DirExists(path, tooLong);
  if (tooLong) run.frame.ErrorStop(RunError::BadFileName, TooLongForHost(what));
  if (exists == 0) {
    run.progress.ShowDirectoryStop(kind, stored);
    run.frame.ReportFailure(ExplainPath(run.dos, what, path, PathWanted::Directory));
    run.frame.EndRun(1);
  }
  run.exclusions.count = 0;
}

void SetExclusions(Run& run, std::string_view line) {
  SplitWords(DirectiveText(line), " ", run.words);
  // Ten stands unless an empty word comes first: with two patterns, word 3 is empty and the count
  // becomes 2.
  run.exclusions.count = 10;
  for (size_t i = 1; i <= 10; ++i) {
    run.exclusions.patterns[i] = run.words[i];
    if (run.words[i].empty()) {
      run.exclusions.count = static_cast<int16_t>(i - 1);
      break;
    }
  }
}

// Cuts an inline comment: the first ":" after the first character, then the
// first ";" after the first character, then trailing blanks.
std::string CutFileSpec(std::string_view line) {
  std::string spec(line);
  // "READ.ME ; was: OLD" is cut to "READ.ME ; was", then to "READ.ME " and at last to "READ.ME".
  size_t colon = spec.find(':', 1);
  if (colon != std::string::npos) spec.resize(colon);
  size_t semicolon = spec.find(';', 1);
  if (semicolon != std::string::npos) spec.resize(semicolon);
  size_t end = spec.find_last_not_of(' ');
  spec.resize(end == std::string::npos ? 0 : end + 1);
  return spec;
}

// One line of the control card file: its number, from 1, the text as typed
// and the normalised text the interpreter reads.
struct CardLine {
  int64_t number = 0;
  std::string typed;
  std::string text;
};

// "CARDS.TXT line 7: " and the text (code page 850), for a line on standard
// error about a control card line.
std::string AboutLine(const Run& run, const CardLine& line, std::string_view text) {
  return host::Cp850ToUtf8(run.options.controlFileName + " line " + std::to_string(line.number) +
                           ": ") +
         std::string(text);
}

// A specification quoted as typed, in UTF-8.
std::string Quoted(std::string_view spec) {
  return "\"" + host::Cp850ToUtf8(spec) + "\"";
}

void HandleSpecification(Run& run, const CardLine& line, PairsAhead* ahead) {
  std::string spec = CutFileSpec(line.text);
  if (spec.size() > kLongestSpec) {
    run.progress.ShowInvalidInput(spec);
    run.frame.ReportWarning(
        AboutLine(run, line,
                  Quoted(CutFileSpec(line.typed)) +
                      " is no file specification: " + InvalidInputReason(spec)));
    run.frame.EndRun(1);
  }
  if (LooksLikeADirective(spec)) {
    run.frame.ReportWarning(
        AboutLine(run, line,
                  Quoted(CutFileSpec(line.typed)) +
                      " begins with - but is no directive (-F, -S, -T, -D, -X): taken as a file "
                      "specification"));
  }
  // The directories fit the host; with the specification they may not.
  for (const std::string* directory : {&run.sourceDir, &run.destDir}) {
    if (host::DosPathTooLong(*directory + spec)) {
      run.frame.ErrorStop(RunError::BadFileName,
                          TooLongForHost("file specification " + spec + " in " + *directory));
    }
  }
  // A specification with a directory part names that directory alone.
  if (run.options.subdirectories == "Y" && spec.find_first_of("\\/") == std::string::npos) {
    UpdateFileSpecInTree(run, spec);
  } else {
    if (ahead != nullptr) ahead->BeforeSearch(run, line.number);
    UpdateFileSpec(run, spec);
  }
}

void HandleLine(Run& run, const CardLine& card, PairsAhead* ahead) {
  const std::string& line = card.text;
  if (line.empty() || line[0] == ';' || line[0] == ':') return;
  std::string_view head = std::string_view(line).substr(0, 2);
  if (head == "-F" || head == "-S") {
    SetDirectory(run, DirectoryKind::Source, line);
  } else if (head == "-T" || head == "-D") {
    SetDirectory(run, DirectoryKind::Destination, line);
  } else if (head == "-X") {
    SetExclusions(run, line);
  } else {
    HandleSpecification(run, card, ahead);
  }
}

}  // namespace

// Upper case, then trailing blanks removed; leading blanks stay.
std::string NormaliseLine(std::string_view line) {
  // A blank kept in front matters later: " -F X" does not start with "-F" and so is taken as a
  // file spec.
  std::string text = host::Cp850UpperCase(line);
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string DirectoryOfLine(std::string_view line) {
  std::string directory = DirectiveText(line);
  // Either separator ends a directory: "SRC/DOCS/" is kept as it is.
  if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) {
    directory += '\\';
  }
  return directory;
}

void RunUpdate(Run& run) {
  Screen& screen = run.frame.screen();
  screen.ClearTextWindow();
  // The version stands alone, without the title, for the scripts that read it.
  if (AsksForVersion(run.commandLine)) VersionAndEnd(run.frame);
  for (const host::DriveMap::Ignored& ignored : run.dos.IgnoredDriveEntries()) {
    run.frame.ReportWarning(ignored.entry + ": TOVRINAX_DRIVES entry ignored (" + ignored.reason +
                            ")");
  }
  screen.PrintText(kTitle, LineEnd::Ended);
  ParseCommandLine(run.commandLine, run.options, run.words, run.frame, run.files);
  if (run.options.listOnly == "Y") run.dos.TrustListings();
  // The words of the command line are still those it was split into.
  RecordStart(run);
  if (!run.options.recordFileName.empty()) {
    run.passedOverRecord = std::make_unique<PassedOverRecord>(run);
    run.files.TellPassedOver(run.passedOverRecord.get());
  }
  run.frame.SetEndNotice([&run](int exitStatus) { RecordEnd(run, exitStatus); });

  run.counters = UpdateCounters{};
  run.exclusions.count = 0;
  ControlCardReader card(run.frame.channels(), kControlChannel);
  // The directories of the pairs to come are fetched ahead; a tree run
  // fetches ahead within each tree instead, and a list-only run not at all.
  std::optional<PairsAhead> ahead;
  if (run.options.listOnly != "Y" && run.options.subdirectories != "Y" && card.WholeText()) {
    ahead.emplace(*card.WholeText(), card.utf8());
  }
  card.LetGoOfWholeText();
  CardLine line;
  while (!card.AtEnd()) {
    run.frame.CheckSignal();
    ++line.number;
    line.typed = card.ReadLine();
    line.text = NormaliseLine(line.typed);
    HandleLine(run, line, ahead ? &*ahead : nullptr);
  }

  run.progress.ParkCursor();
  run.frame.EndRun(EndStatus(run));
}

}  // namespace tvx
