#include "startup/command_line.h"

#include <array>
#include <string>

#include "fileservices/failure_detail.h"
#include "startup/output_file.h"

namespace tvx {
namespace {

constexpr std::array<std::string_view, 16> kHelpText = {
    "TOVRINAX  Written by Orrick, Velmark.  Command syntax: ",
    "  TOVRINAX control_file",
    "    [ /Flist_file [ /OVERWRITE | /APPEND | /-OVERWRITE | /OVERASK ] ]",
    "    [ /FULL ] [ /ALL ] [ /Q ] [ /? ]",
    "where:",
    "  control_file is complete name of control card file",
    "  /Flist_file  specs file name to write out all files considered and",
    "               their disposition (by default, nothing saved)",
    "  /OVERWRITE   says to overwrite file_list if it exists already",
    "  /APPEND      says to append to file_list if it exists already",
    "  /-OVERWRITE  says to abort if the output file exists already",
    "  /OVERASK     says to prompt if the output file exists already; default",
    "  /FULL        says to give all comparative info in file_list",
    "  /ALL         says to copy everything regardless",
    "  /Q           says to suppress the file-by-file status reports",
    "  /? or /HELP or HELP gives you this syntactical help",
};

// What the host help words add after the help text: a line for each option
// this host adds, in the order /L, /S, /E, /H, /C, /J, then one for each
// environment variable, then where the manual is.
struct HostHelpLine {
  std::string_view word;
  std::string_view says;
};
constexpr HostHelpLine kHostHelpLines[] = {
    {"/L", "says to list what a run would do, and to change nothing"},
    {"/S", "says to cover the subdirectories too, at every depth"},
    {"/E", "says as /S, and to make every subdirectory, also empty ones"},
    {"/H", "says to find hidden files and directories too"},
    {"/C", "says to carry on past a copy that fails (exit status 2)"},
    {"/J", "says to write a record of the run: /Jname, JSON Lines"},
    {"TOVRINAX_DRIVES", "maps drive letters to directories: D=/media/backup;E=/srv/e"},
    {"TOVRINAX_THREADS", "how many threads look ahead at the files (1 to 256)"},
};
constexpr size_t kHostHelpColumn = 18;

enum class HelpKind { Text, WithHostLines };

// Prints the help text and ends the run. A stop that reports a failure ends
// with status 1 so that a calling script can tell it from a run that did its job.
[[noreturn]] void HelpAndEnd(Frame& frame, int exitStatus, HelpKind kind = HelpKind::Text) {
  for (std::string_view line : kHelpText) frame.screen().PrintText(line, LineEnd::Ended);
  if (kind == HelpKind::WithHostLines) {
    for (const HostHelpLine& line : kHostHelpLines) {
      std::string text(line.word);
      text.resize(kHostHelpColumn, ' ');
      frame.screen().PrintText(text += line.says, LineEnd::Ended);
    }
    frame.screen().PrintText("See man tovrinax.", LineEnd::Ended);
  }
  frame.EndRun(exitStatus);
}

// The command tail runs from its first non-blank character to a CR or NUL.
std::string_view CommandTail(std::string_view commandLine) {
  size_t start = commandLine.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  commandLine.remove_prefix(start);
  size_t end = commandLine.find_first_of(std::string_view("\r\0", 2));
  return commandLine.substr(0, end);
}

enum class WordStop { None, Help, HostHelp, Version, Unexpected };

// The help and version words of this host, looked for in the word as typed, so
// that "/H" and "/-HELP" keep their old meaning.
bool IsHostHelpWord(std::string_view typed) {
  return typed == "--HELP" || typed == "-H";
}
bool IsVersionWord(std::string_view typed) {
  return typed == "--VERSION";
}

// The word loop: fills options from words 1 to 10 and stops at the first word
// that ends the run, which stopWord then holds (with its "-" made "/").
WordStop ReadOptionWords(const WordArray& words, RunOptions& options, std::string& stopWord) {
  const size_t upperBound = words.size() - 1;
  for (size_t i = 1; i <= upperBound; ++i) {
    const std::string& typed = words[i];
    std::string word = typed;
    if (!word.empty() && word[0] == '-') word[0] = '/';
    if (word.empty()) continue;
    if (IsHostHelpWord(typed)) return WordStop::HostHelp;
    if (word == "/?" || word == "/HELP" || word == "HELP") return WordStop::Help;
    if (IsVersionWord(typed)) return WordStop::Version;
    if (word == "/Q") {
      options.quiet = "Y";
    } else if (options.controlFileName.empty()) {
      options.controlFileName = word;
      options.controlFileWord = i;
    } else if (word == "/ALL") {
      options.all = "Y";
    } else if (word == "/OVERWRITE") {
      options.overwriteMode = "O";
    } else if (word == "/APPEND") {
      options.overwriteMode = "A";
    } else if (word == "/-OVERWRITE") {
      options.overwriteMode = "N";
    } else if (word == "/OVERASK") {
      options.overwriteMode.clear();
    } else if (word == "/FULL") {
      options.full = "Y";
    } else if (word == "/L") {
      options.listOnly = "Y";
    } else if (word == "/S") {
      options.subdirectories = "Y";
    } else if (word == "/E") {
      options.subdirectories = "Y";
      options.everyDirectory = "Y";
    } else if (word == "/H") {
      options.hidden = "Y";
    } else if (word == "/C") {
      options.carryOn = "Y";
    } else if (word.starts_with("/F")) {
      options.listFileName = word.substr(2);
    } else if (word.starts_with("/J") && word.size() > 2) {
      // The name follows the J directly; "/J" alone names nothing.
      options.recordFileName = word.substr(2);
    } else {
      stopWord = word;
      return WordStop::Unexpected;
    }
  }
  return WordStop::None;
}

}  // namespace

bool AsksForVersion(std::string_view commandLine) {
  WordArray words;
  SplitWords(CommandTail(commandLine), " ", words);
  RunOptions options;
  std::string stopWord;
  return ReadOptionWords(words, options, stopWord) == WordStop::Version;
}

void VersionAndEnd(Frame& frame) {
  // Ended by LF alone, so that $(tovrinax --version) holds no CR.
  frame.screen().PrintText(std::string("tovrinax ") + TOVRINAX_VERSION, LineEnd::EndedByLf);
  frame.EndRun(0);
}

void ParseCommandLine(std::string_view commandLine, RunOptions& options, WordArray& words,
                      Frame& frame, FileServices& files) {
  Screen& screen = frame.screen();
  SplitWords(CommandTail(commandLine), " ", words);
  options = RunOptions{};

  std::string stopWord;
  switch (ReadOptionWords(words, options, stopWord)) {
    case WordStop::Help:
      HelpAndEnd(frame, 0);
    case WordStop::HostHelp:
      HelpAndEnd(frame, 0, HelpKind::WithHostLines);
    case WordStop::Version:
      VersionAndEnd(frame);
    case WordStop::Unexpected:
      screen.PrintText("Unexpected parameter: " + stopWord, LineEnd::Ended);
      HelpAndEnd(frame, 1);
    case WordStop::None:
      break;
  }

  if (options.controlFileName.empty()) {
    screen.PrintText("Must provide name of control card file.", LineEnd::Ended);
    HelpAndEnd(frame, 1);
  }

  screen.PrintText(screen.TimeOfDay() + ": Control card file: " + options.controlFileName,
                   LineEnd::Ended);
  if (files.FileExists(options.controlFileName) == 0) {
    screen.PrintText("Could not find " + options.controlFileName, LineEnd::Ended);
    frame.ReportFailure(ExplainPath(files.dos(), "control card file " + options.controlFileName,
                                    options.controlFileName, PathWanted::File));
    HelpAndEnd(frame, 1);
  }
  frame.channels().OpenChannel(options.controlFileName, 1, ChannelMode::Input);

  if (!options.listFileName.empty()) {
    screen.PrintText("          File list file:    " + options.listFileName, LineEnd::Ended);
    OpenOutputFile(options.listFileName, 2, "Y", options, frame, files);
    // It grows as the run goes: a search that meets it must see it as it is.
    host::FileInfo listFile;
    const int fd = frame.channels().HostDescriptor(2);
    if (fd >= 0 && files.dos().system().FileStat(fd, listFile) == 0)
      files.NoteWrittenFile(listFile);
  }
  if (!options.recordFileName.empty()) OpenRecordFile(options.recordFileName, frame, files);
}

}  // namespace tvx
