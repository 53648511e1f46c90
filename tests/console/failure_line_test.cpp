/*
 * Checks the one line a stop with a host cause writes to standard error: the action with the name
 * as the program gave it, the host path, and the reason. The tests prepare the in-memory host so
 * that a call fails by itself or through an injected error, run it through ErrOfStop and compare
 * the whole of standard error, so an extra line fails too. A stop without a host cause must leave
 * it empty. The last test hands the detail straight to ErrorStop and varies which streams are
 * terminals.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "console_fixture.h"

namespace tvxtest {
namespace {

using tvx::ChannelMode;
using tvx::FailureDetail;
using tvx::LineEnd;
using tvx::RunError;

// The line standard error should carry, with the C library's own text.
std::string Line(const std::string& what, const std::string& path, int error) {
  return "tovrinax: " + what + ": " + path + ": " + std::strerror(error) + "\n";
}

class FailureLineTest : public ConsoleTest {
 protected:
  // Runs f, which must end in the run-time error stop; what standard error got.
  std::string ErrOfStop(const std::function<void()>& f) {
    // Cleared first, so the result belongs to this stop alone even where a test makes several on
    // one frame.
    system.ClearStderr();
    const int status = Ending(f);
    // A non-fatal check, because a fatal one returns without a value and cannot stand in a
    // function that returns a string. A call that returns normally shows up here as -1.
    EXPECT_EQ(status, 255);
    return Err();
  }
};

TEST_F(FailureLineTest, OpenFailuresNameTheHostPathAndTheReason) {
  system.AddFile("/work/a.txt", "A");
  // The mode 0444 makes the Append case below fail with EACCES, with no injected error.
  system.AddFile("/work/ro.txt", "RO", 0, 0444);
  system.AddFile("/work/plain", "");
  system.AddDirectory("/work/sub");
  system.AddSpecial("/work/fifo");
  struct Case {
    const char* name;
    ChannelMode mode;
    host::FakeSystem::Op failOp;
    int failError;
    std::string line;
  };
  // A filler for cases without an injected error: failError is 0 there, so FailNext is not called
  // and the operation is not looked at.
  const auto none = host::FakeSystem::Op::SetTime;
  const auto open = host::FakeSystem::Op::Open;
  // The path is the one that failed, not always the whole name: NODIR\DEEP\A.TXT reports
  // /work/nodir, the first directory missing. The action keeps the caller's spelling, as in
  // q:a.txt, while the drive in the reason is in capitals.
  const Case cases[] = {
      {"MISSING.TXT", ChannelMode::Input, none, 0,
       Line("open MISSING.TXT", "/work/missing.txt", ENOENT)},
      {"NODIR\\DEEP\\A.TXT", ChannelMode::Input, none, 0,
       Line("open NODIR\\DEEP\\A.TXT", "/work/nodir", ENOENT)},
      {"NODIR\\A.TXT", ChannelMode::Output, none, 0,
       Line("open NODIR\\A.TXT", "/work/nodir", ENOENT)},
      {"PLAIN\\A.TXT", ChannelMode::Output, none, 0,
       Line("open PLAIN\\A.TXT", "/work/plain", ENOTDIR)},
      {"Q:\\A.TXT", ChannelMode::Input, none, 0,
       "tovrinax: open Q:\\A.TXT: drive Q: is not mapped (TOVRINAX_DRIVES)\n"},
      {"q:a.txt", ChannelMode::Output, none, 0,
       "tovrinax: open q:a.txt: drive Q: is not mapped (TOVRINAX_DRIVES)\n"},
      {"SUB", ChannelMode::Input, none, 0, Line("open SUB", "/work/sub", EISDIR)},
      {"SUB", ChannelMode::Output, none, 0, Line("open SUB", "/work/sub", EISDIR)},
      {"RO.TXT", ChannelMode::Append, none, 0, Line("open RO.TXT", "/work/ro.txt", EACCES)},
      {"FIFO", ChannelMode::Output, none, 0, Line("open FIFO", "/work/fifo", ENXIO)},
      {"A.TXT", ChannelMode::Input, open, EMFILE, Line("open A.TXT", "/work/a.txt", EMFILE)},
      {"NEW.TXT", ChannelMode::Output, open, EROFS, Line("open NEW.TXT", "/work/new.txt", EROFS)},
      {"NEW.TXT", ChannelMode::Output, open, ENOSPC, Line("open NEW.TXT", "/work/new.txt", ENOSPC)},
      // Nothing to add to the stop line: not a name at all.
      {"A*.TXT", ChannelMode::Output, none, 0, ""},
  };
  for (const Case& c : cases) {
    Rebuild();
    // Set after Rebuild, so that nothing a new frame does while it is made can use up the failure
    // meant for OpenChannel.
    if (c.failError != 0) system.FailNext(c.failOp, c.failError);
    EXPECT_EQ(ErrOfStop([&] { channels().OpenChannel(c.name, 1, c.mode); }), c.line)
        << c.name << " error " << c.failError;
  }
}

TEST_F(FailureLineTest, ReadWriteAndCloseFailures) {
  system.AddFile("/work/card.txt", "A\r\nB\r\n");
  channels().OpenChannel("CARD.TXT", 1, ChannelMode::Input);
  // Injected once the channel is open, so the failure falls on the read and the line says "read"
  // rather than "open".
  system.FailNext(host::FakeSystem::Op::Read, EIO);
  EXPECT_EQ(ErrOfStop([&] { channels().ReadLine(1); }),
            Line("read CARD.TXT", "/work/card.txt", EIO));

  Rebuild();
  system.SetDiskCapacity(100);
  channels().OpenChannel("BIG.BIN", 3, ChannelMode::Binary);
  EXPECT_EQ(ErrOfStop([&] { channels().WriteBlock(3, std::string(160, 'b')); }),
            Line("write BIG.BIN", "/work/big.bin", ENOSPC));

  // The file list file's last buffer, written as the run ends.
  Rebuild();
  // "line" and its line end take 6 bytes, more than the 3 that fit. WriteLine still returns
  // because the text is buffered, so the failure appears at EndRun and is named "close".
  system.SetDiskCapacity(3);
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  channels().WriteLine(2, "line");
  EXPECT_EQ(ErrOfStop([&] { frame->EndRun(); }), Line("close LIST.TXT", "/work/list.txt", ENOSPC));
}

TEST_F(FailureLineTest, OverlongLineIsNamed) {
  // One character over the limit of 32767. The reason is not a C library error, so the test spells
  // the line out instead of using Line.
  system.AddFile("/work/long.txt", std::string(32768, 'x') + "\r\n");
  channels().OpenChannel("LONG.TXT", 1, ChannelMode::Input);
  EXPECT_EQ(ErrOfStop([&] { channels().ReadLine(1); }),
            "tovrinax: read LONG.TXT: /work/long.txt: a line longer than 32767 characters\n");
}

TEST_F(FailureLineTest, StopsWithoutAHostCauseWriteNothing) {
  EXPECT_EQ(ErrOfStop([&] { channels().ReadLine(7); }), "");
  EXPECT_EQ(ErrOfStop([&] { screen().MoveCursor(0, 1); }), "");
  EXPECT_EQ(ErrOfStop([&] { frame->ErrorStop(RunError::DeviceIoError); }), "");
}

TEST_F(FailureLineTest, DosNamesAreWrittenAsUtf8) {
  // "CAFÉ.TXT" in code page 850.
  EXPECT_EQ(ErrOfStop([&] { channels().OpenChannel("CAF\x90.TXT", 1, ChannelMode::Input); }),
            Line("open CAF\xc3\x89.TXT", "/work/caf\xc3\xa9.txt", ENOENT));
}

// Standard error is written unless it is the terminal that the screen is drawn
// on; standard output is the same either way.
TEST_F(FailureLineTest, WrittenUnlessTheScreenIsOnTheSameTerminal) {
  const FailureDetail detail{"copy to D:\\A.TXT", "/media/d/a.txt", "No space left on device"};
  const std::string line = "tovrinax: copy to D:\\A.TXT: /media/d/a.txt: No space left on device\n";
  struct Case {
    bool drawn;
    bool shared;
    bool written;
  };
  const Case cases[] = {
      {false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
  std::string streamOut;
  std::string drawnOut;
  for (const Case& c : cases) {
    system.SetStdoutTerminal(c.drawn);
    system.SetStderrSharesStdoutTerminal(c.shared);
    system.ClearStdout();
    system.ClearStderr();
    // Has to follow the terminal settings, since a frame made earlier would keep the old ones.
    Rebuild();
    screen().ClearTextWindow();
    screen().PrintText("before", LineEnd::Ended);
    EXPECT_EQ(Ending([&] { frame->ErrorStop(RunError::DiskFull, detail); }), 255);
    EXPECT_EQ(Err(), c.written ? line : "") << c.drawn << c.shared;
    // Drawn and streamed output differ, so each has its own reference: the first case of a kind
    // stores its output and the second must match it. The stop line holds an address taken from
    // the calling line, which is the same in every pass of this loop.
    std::string& out = c.drawn ? drawnOut : streamOut;
    if (out.empty()) {
      out = Out();
    } else {
      EXPECT_EQ(Out(), out) << c.drawn << c.shared;
    }
  }
  // The 8 bytes of the printed line, then the line break that opens the stop line.
  EXPECT_EQ(streamOut.substr(0, 10), "before\r\n\r\n");
}

}  // namespace
}  // namespace tvxtest
