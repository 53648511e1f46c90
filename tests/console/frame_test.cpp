/*
 * Checks how a run ends: by EndRun, by an error stop, by the end of the key input or by a signal.
 * Each test leaves something unfinished, such as buffered list text, an open channel or an undrawn
 * screen, then ends the run through Ending or StopMessage. The fake host afterwards shows the exit
 * status, the output, the file contents and the number of open files. Frame, screen and channels
 * remain usable after such an end, which lets the tests look at them and even end the run twice.
 */
#include "console/frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console_fixture.h"
#include "vt_terminal.h"

namespace tvxtest {
namespace {

using tvx::ChannelMode;
using tvx::LineEnd;
using tvx::RunError;

class FrameTest : public ConsoleTest {};

TEST_F(FrameTest, ErrorStopLine) {
  EXPECT_EQ(Ending([&] { frame->ErrorStop(RunError::PathNotFound); }), 255);
  const std::string out = Out();
  // Fatal, because the offsets below subtract from the size and would wrap around on shorter
  // output.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out.substr(0, 2), "\r\n");
  EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
  EXPECT_TRUE(IsStopLine(out.substr(2, out.size() - 4), "Path not found"))
      << testing::PrintToString(Out());
}

TEST_F(FrameTest, UnknownNumbersAreUnprintable) {
  EXPECT_EQ(StopMessage([&] { frame->ErrorStop(static_cast<RunError>(99)); }), "Unprintable error");
  EXPECT_EQ(StopMessage([&] { frame->ErrorStop(static_cast<RunError>(0)); }), "Unprintable error");
}

TEST_F(FrameTest, AddressIdentifiesThePlace) {
  auto address = [&](auto stop) {
    system.ClearStdout();
    Ending(stop);
    const std::string out = Out();
    // Skips the 8 characters of "address " and takes four segment digits, a separator and four
    // offset digits.
    return out.substr(out.find("address ") + 8, 9);
  };
  // These two stops must stay on separate source lines: the offset is the line number, so on one
  // line they would give equal addresses.
  const std::string first = address([&] { frame->ErrorStop(RunError::IllegalFunctionCall); });
  const std::string second = address([&] { frame->ErrorStop(RunError::IllegalFunctionCall); });
  EXPECT_NE(first, second);
  // The same file: the same segment, and the line as the offset.
  EXPECT_EQ(first.substr(0, 4), second.substr(0, 4));
  const unsigned line = __LINE__ + 1;
  const std::string here = address([&] { screen().MoveCursor(0, 0); });
  char offset[8];
  std::snprintf(offset, sizeof offset, "%04X", line);
  EXPECT_EQ(here.substr(5), offset);
}

TEST_F(FrameTest, EndRunClosesEveryChannel) {
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  channels().WriteLine(2, "line");
  screen().PrintText("done", LineEnd::Kept);
  EXPECT_EQ(Ending([&] { frame->EndRun(); }), 0);
  EXPECT_EQ(system.Contents("/work/list.txt"), "line\r\n");
  EXPECT_EQ(system.OpenFileCount(), 0);
  // A redirected stream's last output still reads as a line.
  EXPECT_EQ(Out(), "done\r\n");
  // The second end passes its own status through, but adds no further line break because the first
  // has already finished the line.
  EXPECT_EQ(Ending([&] { frame->EndRun(1); }), 1);
  EXPECT_EQ(Out(), "done\r\n");
}

TEST_F(FrameTest, BothEndsDrawTheTerminalFirst) {
  system.SetStdoutTerminal(true);
  Rebuild();
  screen().ClearTextWindow();
  screen().PrintText("not drawn yet", LineEnd::Kept);
  // Shows that printed text is held back on a terminal, so its presence later is the work of
  // EndRun.
  EXPECT_EQ(Out().find("not drawn yet"), std::string::npos);
  EXPECT_EQ(Ending([&] { frame->EndRun(); }), 0);
  // Drawn output is a stream of control sequences, so it is played into a terminal model and
  // compared by row, not searched as plain text.
  VtTerminal terminal;
  terminal.Feed(Out());
  EXPECT_EQ(terminal.Row(1), screen().RowText(1));

  Rebuild();
  system.ClearStdout();
  screen().ClearTextWindow();
  screen().PrintText("before the stop", LineEnd::Kept);
  EXPECT_EQ(Ending([&] { frame->ErrorStop(RunError::DeviceIoError); }), 255);
  const std::string out = Out();
  const size_t drawn = out.find("before the stop");
  const size_t message = out.find("\r\nDevice I/O error in module TOVRINAX at address ");
  // Both must be found before they are compared: npos is the largest value, so a missing message
  // would otherwise pass as coming later.
  ASSERT_NE(drawn, std::string::npos);
  ASSERT_NE(message, std::string::npos);
  EXPECT_LT(drawn, message);
}

TEST_F(FrameTest, EndRunThatCannotWriteTheLastTextStops) {
  // Only 3 of the 6 bytes fit, but the buffered line fails no earlier than the close. EndRun then
  // turns into an error stop instead of returning status 0, and the file must still be closed.
  system.SetDiskCapacity(3);
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  channels().WriteLine(2, "line");
  EXPECT_EQ(StopMessage([&] { frame->EndRun(); }), "Disk full");
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(FrameTest, EndOfInputThatCannotWriteTheLastTextStops) {
  system.SetDiskCapacity(3);
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  channels().WriteLine(2, "line");
  // With the keys at an end, ReadKey ends the run itself and has to go through the same closing of
  // channels as EndRun.
  system.EndKeys();
  EXPECT_EQ(StopMessage([&] { screen().ReadKey(); }), "Disk full");
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(FrameTest, ErrorStopWritesBufferedTextAndClosesChannels) {
  system.AddFile("/work/card.txt", "A\r\n");
  channels().OpenChannel("CARD.TXT", 1, ChannelMode::Input);
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  channels().WriteLine(2, "written");
  // The failing open on channel 3 is the trigger; the other two channels show that a stop closes
  // input and output alike.
  EXPECT_EQ(StopMessage([&] { channels().OpenChannel("NONE.TXT", 3, ChannelMode::Input); }),
            "File not found");
  EXPECT_EQ(system.Contents("/work/list.txt"), "written\r\n");
  EXPECT_EQ(system.OpenFileCount(), 0);
  EXPECT_FALSE(channels().IsOpen(1));
  EXPECT_FALSE(channels().IsOpen(2));
}

TEST_F(FrameTest, ErrorStopWhileTheDiskIsFullStillEnds) {
  system.SetDiskCapacity(0);
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  channels().WriteLine(2, "lost");
  // Closing the list fails as well here, yet the message must remain that of the first error, and
  // the second failure must not keep the run from ending.
  EXPECT_EQ(StopMessage([&] { frame->ErrorStop(RunError::IllegalFunctionCall); }),
            "Illegal function call");
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(FrameTest, PressAnyKeyOnlyWithTheConsoleOnBothSides) {
  struct Case {
    bool stdinTerminal;
    bool stdoutTerminal;
    bool asks;
  };
  const Case cases[] = {
      {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    system.SetStdinTerminal(c.stdinTerminal);
    system.SetStdoutTerminal(c.stdoutTerminal);
    system.ClearStdout();
    Rebuild();
    // Typed ahead, then one key after the pause.
    system.QueueKeys("abc");
    // No key follows "abc", so the wait cannot go on for ever, and the status must be 255 in all
    // four cases whether or not a key was asked for.
    system.EndKeys();
    EXPECT_EQ(Ending([&] { frame->ErrorStop(RunError::FileNotFound); }), 255);
    const std::string out = Out();
    EXPECT_EQ(out.find("Press any key to return to system") != std::string::npos, c.asks)
        << c.stdinTerminal << c.stdoutTerminal;
    if (c.asks) {
      const std::string tail = "File not found in module TOVRINAX at address ";
      EXPECT_NE(out.find(tail), std::string::npos);
      // The prompt has 33 characters, and the line breaks around it make 37, so nothing may follow
      // it.
      EXPECT_EQ(out.substr(out.size() - 37), "\r\nPress any key to return to system\r\n");
    }
  }
}

TEST_F(FrameTest, SignalDuringTheKeyWaitEnds) {
  system.SetStdinTerminal(true);
  system.SetStdoutTerminal(true);
  Rebuild();
  // Already pending when the wait begins. The status is then 143, from the signal, instead of the
  // 255 of the stop.
  system.RaiseSignal(15);
  EXPECT_EQ(Ending([&] { frame->ErrorStop(RunError::IllegalFunctionCall); }), 128 + 15);
}

TEST_F(FrameTest, SignalFlushesTheListAndParksTheCursor) {
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  channels().WriteLine(2, "kept");
  screen().MoveCursor(12, 30);
  screen().PrintText("Copying", LineEnd::Kept);
  // Without a pending signal this must return and change nothing; it runs outside Ending because
  // no end is expected.
  frame->CheckSignal();
  system.RaiseSignal(2);
  // Signal 2 gives 128 + 2. The cursor goes from row 12 to the start of row 24, while the
  // redirected output gets just the text and a line break.
  EXPECT_EQ(Ending([&] { frame->CheckSignal(); }), 130);
  EXPECT_EQ(system.Contents("/work/list.txt"), "kept\r\n");
  EXPECT_EQ(screen().CursorRow(), 24);
  EXPECT_EQ(screen().CursorColumn(), 1);
  EXPECT_EQ(Out(), "Copying\r\n");
  EXPECT_EQ(system.OpenFileCount(), 0);
}

}  // namespace
}  // namespace tvxtest
