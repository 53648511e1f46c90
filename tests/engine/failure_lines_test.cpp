/*
 * Runs the whole program through RunProgram on an in-memory host and checks what reaches standard
 * error when a run stops or warns, beside what standard output shows. RunOn and RunWithDrives each
 * build a fresh host, describe its streams and input, run one command line and return the exit
 * status and both streams as an Outcome. Since no host is shared between runs, two outcomes can be
 * compared directly: the stop cases run once per Terminal value, and the drive test sets a run
 * with bad TOVRINAX_DRIVES entries against one without.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "engine/run.h"
#include "support/fake/fake_system.h"

namespace tvx {
namespace {

// The line standard error should carry, with the C library's own text.
std::string Line(const std::string& what, const std::string& reason) {
  return "tovrinax: " + what + ": " + reason + "\n";
}
// The error text comes from strerror, so the expectation follows the C library the tests run with.
// Because("/work/none.txt", ENOENT) gives the path, a colon and that library's text; Line puts the
// program's name and the subject before it.
std::string Because(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// The name does two jobs: it labels the case in a failure report, and it is searched for in the
// standard output of the run without a terminal. It must therefore be text that the run really
// shows. Two cases may share a name, as those of the existing output file do.
struct StopCase {
  const char* name;
  std::string commandLine;
  std::string card;
  std::string keys;  // standard input, which then ends
  int status;
  // The whole of standard error, compared for equality, so a second line would fail the case too.
  std::string line;
};

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// print the bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.name;
}

enum class Terminal { None, Drawn, DrawnWithStderr };

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// A whole run over a small tree: /work/src with A.TXT, /work/dst, a read-only
// /work/ro.lst and /work/old.lst; drive D: is /media/d, which holds nothing.
Outcome RunOn(const StopCase& c, Terminal terminal) {
  host::FakeSystem system;
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.AddDirectory("/work/src");
  system.AddDirectory("/work/dst");
  system.AddDirectory("/media/d");
  system.AddFile("/work/src/a.txt", "A");
  system.AddFile("/work/ro.lst", "RO", 0, 0444);
  system.AddFile("/work/old.lst", "OLD");
  system.AddFile("/work/card.txt", c.card);
  system.SetCurrentDirectory("/work");
  system.SetEnvironment("TOVRINAX_DRIVES", "D=/media/d");
  system.SetStdoutTerminal(terminal != Terminal::None);
  // TERM is the same in all three runs of a case, which leaves the two terminal settings as the
  // difference between them.
  system.SetEnvironment("TERM", "xterm");
  system.SetStderrSharesStdoutTerminal(terminal == Terminal::DrawnWithStderr);
  // The input ends after the queued keys. With no keys, a question such as the one about
  // overwriting OLD.LST meets the end of input instead of waiting, and the run stops with status
  // 1.
  system.QueueKeys(c.keys);
  system.EndKeys();
  Outcome outcome;
  outcome.status = RunProgram(system, c.commandLine);
  outcome.out = system.StdoutBytes();
  outcome.err = system.StderrBytes();
  return outcome;
}

class FailureLinesTest : public testing::TestWithParam<StopCase> {};

TEST_P(FailureLinesTest, OneLineOnStandardErrorAndTheSameStandardOutput) {
  const StopCase& c = GetParam();
  const Outcome stream = RunOn(c, Terminal::None);
  EXPECT_EQ(stream.status, c.status);
  EXPECT_EQ(stream.err, c.line);
  const Outcome drawn = RunOn(c, Terminal::Drawn);
  EXPECT_EQ(drawn.status, c.status);
  EXPECT_EQ(drawn.err, c.line);
  // On the terminal of the screen nothing is written to standard error, and
  // standard output is byte for byte what it is when the line is written.
  const Outcome shared = RunOn(c, Terminal::DrawnWithStderr);
  EXPECT_EQ(shared.err, "");
  EXPECT_EQ(shared.out, drawn.out);
  EXPECT_NE(stream.out.find(c.name), std::string::npos)
      << "the stream shows the stop: " << stream.out;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, FailureLinesTest,
    testing::Values(
        StopCase{"Could not find NONE.TXT", "NONE.TXT", "", "", 1,
                 Line("control card file NONE.TXT", Because("/work/none.txt", ENOENT))},
        StopCase{"Could not find D:\\CARD.TXT", "D:\\CARD.TXT", "", "", 1,
                 Line("control card file D:\\CARD.TXT", Because("/media/d/card.txt", ENOENT))},
        StopCase{"Source subdirectory SRC\\OLD\\ does not exist", "CARD.TXT", "-S SRC\\OLD\r\n", "",
                 1, Line("source directory SRC\\OLD\\", Because("/work/src/old", ENOENT))},
        StopCase{"Source subdirectory SRC\\A.TXT\\ does not exist", "CARD.TXT", "-S SRC\\A.TXT\r\n",
                 "", 1, Line("source directory SRC\\A.TXT\\", Because("/work/src/a.txt", ENOTDIR))},
        StopCase{
            "Destination subdirectory Q:\\DST\\ does not exist", "CARD.TXT",
            "-S SRC\r\n-D Q:\\DST\r\n*.*\r\n", "", 1,
            Line("destination directory Q:\\DST\\", "drive Q: is not mapped (TOVRINAX_DRIVES)")},
        StopCase{"Destination subdirectory D:\\DST\\ does not exist", "CARD.TXT",
                 "-S SRC\r\n-D D:\\DST\r\n*.*\r\n", "", 1,
                 Line("destination directory D:\\DST\\", Because("/media/d/dst", ENOENT))},
        StopCase{"Output file already exists.  Specify /OVERWRITE next time",
                 "CARD.TXT /FOLD.LST /-OVERWRITE", "", "", 1,
                 Line("file list file OLD.LST", Because("/work/old.lst", EEXIST))},
        StopCase{"Output file already exists.  Specify /OVERWRITE next time", "CARD.TXT /FOLD.LST",
                 "", "", 1,
                 Line("file list file OLD.LST",
                      Because("/work/old.lst", EEXIST) +
                          " (standard input ended before the question had an answer)")},
        StopCase{"Path/File access error", "CARD.TXT /FRO.LST /OVERWRITE", "", "", 255,
                 Line("open RO.LST", Because("/work/ro.lst", EACCES))},
        StopCase{"Path not found", "CARD.TXT /FNONE\\OUT.LST", "", "", 255,
                 Line("open NONE\\OUT.LST", Because("/work/none", ENOENT))},
        // The screen quotes an invalid line; standard error tells which and why.
        StopCase{"Invalid input \"# NIGHTLY BACKUP\"", "CARD.TXT",
                 "; nightly\r\n\r\n-S SRC\r\n# nightly backup ; at two\r\nA.TXT\r\n", "", 1,
                 Line("CARD.TXT line 4",
                      "\"# nightly backup\" is no file specification: longer "
                      "than 12 characters; comments begin with ; or :")},
        // A mistyped directive is a file specification, as it always was,
        // and the run goes on; standard error says so.
        StopCase{"-E *.BAK", "CARD.TXT", "-S SRC\n-D DST\n-e *.bak\n*.*\n", "", 0,
                 Line("CARD.TXT line 3",
                      "\"-e *.bak\" begins with - but is no directive (-F, "
                      "-S, -T, -D, -X): taken as a file specification")},
        StopCase{"Bad file name", "CARD.TXT", "-S SRC" + std::string(4100, '\\') + "\r\n", "", 255,
                 Line("source directory SRC" + std::string(4100, '\\'),
                      "longer than the 4095 bytes of a host path")}));

// A whole run with the given drives; what it wrote to both streams.
Outcome RunWithDrives(const std::string& drives, const std::string& commandLine,
                      Terminal terminal = Terminal::None) {
  host::FakeSystem system;
  system.SetNow({2026, 3, 1, 9, 30, 0, 0});
  system.AddDirectory("/work/src");
  system.AddDirectory("/media/d");
  system.AddFile("/work/src/a.txt", "A");
  system.AddFile("/work/card.txt", "-S SRC\r\n-D D:\\\r\n*.*\r\n");
  system.SetCurrentDirectory("/work");
  system.SetEnvironment("TOVRINAX_DRIVES", drives);
  system.SetEnvironment("TERM", "xterm");
  system.SetStdoutTerminal(terminal != Terminal::None);
  system.SetStderrSharesStdoutTerminal(terminal == Terminal::DrawnWithStderr);
  system.EndKeys();
  Outcome outcome;
  outcome.status = RunProgram(system, commandLine);
  outcome.out = system.StdoutBytes();
  outcome.err = system.StderrBytes();
  return outcome;
}

TEST(DriveWarnings, EachEntryThatMapsNothingOnceAndTheRunAsEver) {
  const Outcome clean = RunWithDrives("D=/media/d", "CARD.TXT");
  ASSERT_EQ(clean.status, 0);
  EXPECT_EQ(clean.err, "");
  // Entries are divided by semicolons. The good one still maps D:, the empty one between two
  // semicolons passes without a word, and the other three give one line each, in the order of the
  // variable.
  const Outcome warned = RunWithDrives("D=/media/d;;D/x;C=/mnt/c;E=", "CARD.TXT");
  EXPECT_EQ(warned.status, 0);
  EXPECT_EQ(warned.out, clean.out);
  EXPECT_EQ(warned.err,
            "tovrinax: D/x: TOVRINAX_DRIVES entry ignored (not a drive letter, \"=\" and a path)\n"
            "tovrinax: C=/mnt/c: TOVRINAX_DRIVES entry ignored (drive C: is always /)\n"
            "tovrinax: E=: TOVRINAX_DRIVES entry ignored (not a drive letter, \"=\" and a path)\n");
  // Not on the terminal that the screen is drawn on.
  const Outcome shared = RunWithDrives("D/x", "CARD.TXT", Terminal::DrawnWithStderr);
  // D/x maps nothing, so this run has the same drives as one with an empty variable, and the two
  // screens can be compared byte for byte.
  EXPECT_EQ(shared.err, "");
  EXPECT_EQ(shared.out, RunWithDrives("", "CARD.TXT", Terminal::DrawnWithStderr).out);
  // The version's line stands alone; the drives are not looked at.
  EXPECT_EQ(RunWithDrives("D/x", "--VERSION").err, "");
}

}  // namespace
}  // namespace tvx
