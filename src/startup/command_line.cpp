#include "startup/command_line.h"

#include <array>
#include <string>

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

// Prints the help text and ends the run. A stop that reports a failure ends
// with status 1 so that a calling script can tell it from a run that did its job.
[[noreturn]] void HelpAndEnd(Frame& frame, int exitStatus) {
  for (std::string_view line : kHelpText) frame.screen().PrintText(line, LineEnd::Ended);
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

}  // namespace

void ParseCommandLine(std::string_view commandLine, RunOptions& options, WordArray& words,
                      Frame& frame, FileServices& files) {
  Screen& screen = frame.screen();
  SplitWords(CommandTail(commandLine), " ", words);
  options = RunOptions{};

  const size_t upperBound = words.size() - 1;
  for (size_t i = 1; i <= upperBound; ++i) {
    std::string word = words[i];
    if (!word.empty() && word[0] == '-') word[0] = '/';
    if (word.empty()) continue;
    if (word == "/?" || word == "/HELP" || word == "HELP") HelpAndEnd(frame, 0);
    if (word == "/Q") {
      options.quiet = "Y";
    } else if (options.controlFileName.empty()) {
      options.controlFileName = word;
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
    } else if (word.starts_with("/F")) {
      options.listFileName = word.substr(2);
    } else {
      screen.PrintText("Unexpected parameter: " + word, LineEnd::Ended);
      HelpAndEnd(frame, 1);
    }
  }

  if (options.controlFileName.empty()) {
    screen.PrintText("Must provide name of control card file.", LineEnd::Ended);
    HelpAndEnd(frame, 1);
  }

  screen.PrintText(screen.TimeOfDay() + ": Control card file: " + options.controlFileName,
                   LineEnd::Ended);
  if (files.FileExists(options.controlFileName) == 0) {
    screen.PrintText("Could not find " + options.controlFileName, LineEnd::Ended);
    HelpAndEnd(frame, 1);
  }
  frame.channels().OpenChannel(options.controlFileName, 1, ChannelMode::Input);

  if (!options.listFileName.empty()) {
    screen.PrintText("          File list file:    " + options.listFileName, LineEnd::Ended);
    OpenOutputFile(options.listFileName, 2, "Y", options, frame, files);
  }
}

}  // namespace tvx
