/*
 * Checks the 25 by 80 character model of a screen, and separately the bytes which that screen
 * sends to a fake in-memory host. Early tests print text and read the model back by row and cursor
 * position; where standard output is no terminal, the bytes must be a plain stream of lines. Where
 * it is one, the bytes are replayed on a simulated terminal, which must end up equal to the model.
 * Time, keys and signals come from the fake host, so nothing waits for a real clock or keyboard.
 * Terminal settings are looked at when a screen is made, so a test that changes them has to call
 * Rebuild() before it uses the screen.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "console_fixture.h"
#include "support/fake/forwarding_system.h"
#include "vt_terminal.h"

namespace tvxtest {
namespace {

using tvx::LineEnd;

class ScreenTest : public ConsoleTest {
 protected:
  std::string Row(int row) { return screen().RowText(row); }
  // Only trailing blanks go, so an untouched row compares equal to "". Tests that care about all
  // 80 cells use Row() instead.
  std::string Trimmed(int row) {
    std::string text = Row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  // Rows 1 to last hold "R1", "R2", ... .
  void FillRows(int last) {
    // Each row is addressed by a cursor move and its line is kept open, so that filling the
    // window's last row does not scroll the rows already written. The rows must be within reach of
    // MoveCursor: filling 25 of them is done after ResetTextWindow().
    for (int row = 1; row <= last; ++row) {
      screen().MoveCursor(row, 1);
      screen().PrintText("R" + std::to_string(row), LineEnd::Kept);
    }
  }
  void ExpectCursor(int row, int column) {
    EXPECT_EQ(screen().CursorRow(), row);
    EXPECT_EQ(screen().CursorColumn(), column);
  }
};

TEST_F(ScreenTest, StartsWithTheWindowAtRows1To24AndClearingSparesRow25) {
  EXPECT_EQ(screen().WindowTop(), 1);
  EXPECT_EQ(screen().WindowBottom(), 24);
  FillRows(24);
  // Row 25 lies outside the window of rows 1 to 24 but can still be addressed and printed on.
  // Clearing spares its text, yet takes the cursor from there back to the top of the window.
  screen().MoveCursor(25, 1);
  screen().PrintText("KEEP", LineEnd::Kept);
  screen().ClearTextWindow();
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(Trimmed(row), "") << row;
  EXPECT_EQ(Trimmed(25), "KEEP");
  ExpectCursor(1, 1);
}

TEST_F(ScreenTest, LineEndOnRow25WithTheWindowAbove) {
  FillRows(24);
  screen().MoveCursor(25, 1);
  // A line end on row 25 does not move that row. It scrolls the window above, so R1 is lost and
  // R24 goes to row 23, and the cursor comes back into the window on the blank row 24.
  screen().PrintText("BOTTOM", LineEnd::Ended);
  ExpectCursor(24, 1);
  EXPECT_EQ(Trimmed(1), "R2");
  EXPECT_EQ(Trimmed(23), "R24");
  EXPECT_EQ(Trimmed(24), "");
  EXPECT_EQ(Trimmed(25), "BOTTOM");
}

TEST_F(ScreenTest, LineEndOnTheWindowsLastRowScrollsIt) {
  FillRows(24);
  screen().MoveCursor(25, 1);
  screen().PrintText("BOTTOM", LineEnd::Kept);
  screen().MoveCursor(24, 3);
  // An empty text that ends its line is a line end alone. It scrolls from whatever column the
  // cursor is in, here 3, and leaves row 25 as it was.
  screen().PrintText("", LineEnd::Ended);
  ExpectCursor(24, 1);
  EXPECT_EQ(Trimmed(1), "R2");
  EXPECT_EQ(Trimmed(23), "R24");
  EXPECT_EQ(Trimmed(24), "");
  EXPECT_EQ(Trimmed(25), "BOTTOM");
}

TEST_F(ScreenTest, WholeScreenWindowMovesTo25ThenScrollsEverything) {
  screen().ResetTextWindow();
  FillRows(25);
  screen().MoveCursor(24, 1);
  // With the window reaching row 25, row 24 is no longer its last row: the first line end only
  // moves the cursor down, and the second one scrolls, taking row 25 along.
  screen().PrintText("", LineEnd::Ended);
  ExpectCursor(25, 1);
  EXPECT_EQ(Trimmed(1), "R1");
  screen().PrintText("", LineEnd::Ended);
  ExpectCursor(25, 1);
  EXPECT_EQ(Trimmed(1), "R2");
  EXPECT_EQ(Trimmed(24), "R25");
  EXPECT_EQ(Trimmed(25), "");
}

TEST_F(ScreenTest, PendingWrapAfterColumn80) {
  // Filling column 80 puts the reported cursor at column 1 of the next row, while nothing is
  // written there until another character comes.
  screen().MoveCursor(3, 1);
  screen().PrintText(std::string(80, 'x'), LineEnd::Kept);
  ExpectCursor(4, 1);
  EXPECT_EQ(Row(3), std::string(80, 'x'));
  EXPECT_EQ(Trimmed(4), "");
  screen().PrintText("y", LineEnd::Kept);
  ExpectCursor(4, 2);
  EXPECT_EQ(Trimmed(4), "y");

  // On the window's last row the next character scrolls first.
  FillRows(2);
  screen().MoveCursor(24, 1);
  screen().PrintText(std::string(80, 'z'), LineEnd::Kept);
  // The cursor already reads 24, 1, but R1 is still on row 1: the scroll is put off until there is
  // a character to print. The "w" then scrolls the window, which moves the z's to row 23.
  ExpectCursor(24, 1);
  EXPECT_EQ(Trimmed(1), "R1");
  screen().PrintText("w", LineEnd::Kept);
  EXPECT_EQ(Trimmed(1), "R2");
  EXPECT_EQ(Row(23), std::string(80, 'z'));
  EXPECT_EQ(Trimmed(24), "w");
}

TEST_F(ScreenTest, LineEndingAtColumn80LeavesNoEmptyRow) {
  screen().MoveCursor(3, 1);
  // The wrap still pending after the 80th character and the line end count as one move. Were both
  // carried out, the cursor would be on row 5 and row 4 would stay empty.
  screen().PrintText(std::string(80, 'x'), LineEnd::Ended);
  ExpectCursor(4, 1);
  screen().PrintText("next", LineEnd::Kept);
  EXPECT_EQ(Trimmed(4), "next");
  // A longer text goes on at column 1 of the next row.
  screen().MoveCursor(6, 71);
  // Ten of the 15 characters fit into columns 71 to 80; the other five go to row 7 and leave the
  // cursor in column 6.
  screen().PrintText("0123456789ABCDE", LineEnd::Kept);
  EXPECT_EQ(Row(6).substr(70), "0123456789");
  EXPECT_EQ(Trimmed(7), "ABCDE");
  ExpectCursor(7, 6);
}

TEST_F(ScreenTest, PendingWrapOnRow25WithTheWindowAbove) {
  screen().MoveCursor(25, 1);
  screen().PrintText(std::string(80, 'b'), LineEnd::Kept);
  // The wrap from row 25 leads into the window, to its last row, and not to a row below the
  // screen. Row 25 keeps all its 80 characters.
  ExpectCursor(24, 1);
  screen().PrintText("c", LineEnd::Kept);
  EXPECT_EQ(Row(25), std::string(80, 'b'));
  EXPECT_EQ(Trimmed(24), "c");
}

TEST_F(ScreenTest, WindowOfRows10To25ClearedAndReset) {
  FillRows(24);
  screen().MoveCursor(25, 1);
  screen().PrintText("R25", LineEnd::Kept);
  // Setting a window also moves the cursor to its top row. Resetting it gives rows 1 to 25, not
  // the 1 to 24 that a new screen starts with, and moves the cursor to row 1.
  screen().SetTextWindow(10, 25);
  ExpectCursor(10, 1);
  screen().ClearTextWindow();
  ExpectCursor(10, 1);
  screen().ResetTextWindow();
  ExpectCursor(1, 1);
  EXPECT_EQ(screen().WindowTop(), 1);
  EXPECT_EQ(screen().WindowBottom(), 25);
  for (int row = 1; row <= 9; ++row) EXPECT_EQ(Trimmed(row), "R" + std::to_string(row));
  for (int row = 10; row <= 25; ++row) EXPECT_EQ(Trimmed(row), "") << row;
}

TEST_F(ScreenTest, LimitsOfCursorAndWindow) {
  struct Case {
    const char* what;
    // The screen is handed in on each call because every case gets a new frame; a reference
    // captured when the table is built would outlive its screen.
    std::function<void(tvx::Screen&)> call;
    bool stops;
  };
  const Case cases[] = {
      {"row 26", [](tvx::Screen& s) { s.MoveCursor(26, 1); }, true},
      {"row 0", [](tvx::Screen& s) { s.MoveCursor(0, 1); }, true},
      {"column 0", [](tvx::Screen& s) { s.MoveCursor(1, 0); }, true},
      {"column 81", [](tvx::Screen& s) { s.MoveCursor(1, 81); }, true},
      {"row 25 column 80", [](tvx::Screen& s) { s.MoveCursor(25, 80); }, false},
      {"above the window",
       [](tvx::Screen& s) {
         s.SetTextWindow(10, 20);
         s.MoveCursor(9, 1);
       },
       true},
      {"below the window",
       [](tvx::Screen& s) {
         s.SetTextWindow(10, 20);
         s.MoveCursor(21, 1);
       },
       true},
      {"row 25 below the window",
       [](tvx::Screen& s) {
         // Row 25 may be addressed whatever the window is, although row 21 just below the same
         // window may not.
         s.SetTextWindow(10, 20);
         s.MoveCursor(25, 1);
       },
       false},
      {"window top 0", [](tvx::Screen& s) { s.SetTextWindow(0, 5); }, true},
      {"window upside down", [](tvx::Screen& s) { s.SetTextWindow(5, 4); }, true},
      {"window bottom 26", [](tvx::Screen& s) { s.SetTextWindow(1, 26); }, true},
      {"window of row 25", [](tvx::Screen& s) { s.SetTextWindow(25, 25); }, false},
  };
  for (const Case& c : cases) {
    // A window set by one case would change the limits that the next one meets, so each starts
    // from a new frame.
    Rebuild();
    if (c.stops) {
      EXPECT_EQ(StopMessage([&] { c.call(screen()); }), "Illegal function call") << c.what;
    } else {
      // Ending() gives -1 when the call came back without ending the run.
      EXPECT_EQ(Ending([&] { c.call(screen()); }), -1) << c.what;
    }
  }
}

TEST_F(ScreenTest, TimeOfDayRoundsHundredths) {
  struct Case {
    host::LocalTime now;
    const char* text;
  };
  // The last number of each time is the hundredths: 49 leave the second alone and 50 raise it. The
  // carry runs through minutes and hours, so 23:59:59 and 75 hundredths reads 00:00:00.
  const Case cases[] = {
      {{1993, 5, 15, 13, 7, 59, 49}, "13:07:59"},  {{1993, 5, 15, 13, 7, 59, 50}, "13:08:00"},
      {{1993, 5, 15, 23, 59, 59, 75}, "00:00:00"}, {{1993, 5, 15, 9, 5, 3, 0}, "09:05:03"},
      {{1993, 5, 15, 0, 0, 0, 0}, "00:00:00"},     {{1993, 5, 15, 12, 59, 59, 99}, "13:00:00"},
  };
  for (const Case& c : cases) {
    system.SetNow(c.now);
    EXPECT_EQ(screen().TimeOfDay(), c.text);
  }
}

TEST_F(ScreenTest, StreamGetsTextWithCrLfAndCursorMovesEndLines) {
  screen().ClearTextWindow();
  screen().MoveCursor(1, 1);
  screen().PrintText("TITLE", LineEnd::Ended);
  // The line was already ended by the title, so this move sends nothing more; the move to row 4
  // below finds an open line and ends it. Neither the skipped row nor the target column turns into
  // blank lines or spaces.
  screen().MoveCursor(3, 1);
  screen().PrintText("Source dir: ", LineEnd::Kept);
  screen().PrintText("C:\\SRC\\", LineEnd::Kept);
  screen().MoveCursor(4, 10);
  screen().PrintText("caf\x82", LineEnd::Kept);
  // The stream shows no trace of the beep. From here to the row of w's it gets one CR LF in all,
  // for the window calls and the empty line end together.
  screen().Beep();
  screen().SetTextWindow(10, 25);
  screen().ClearTextWindow();
  screen().ResetTextWindow();
  screen().PrintText("", LineEnd::Ended);
  // The model wraps these 85 characters after column 80, but the stream gets them unbroken. Of the
  // two cursor moves that follow, only the first finds an open line to end.
  screen().PrintText(std::string(85, 'w'), LineEnd::Kept);
  screen().MoveCursor(24, 1);
  screen().MoveCursor(25, 1);
  screen().Flush();
  EXPECT_EQ(Out(),
            "TITLE\r\n"
            "Source dir: C:\\SRC\\\r\n"
            "caf\xc3\xa9\r\n" +
                std::string(85, 'w') + "\r\n");
}

// A printed text's control bytes come from names and the control card file:
// they go out as the glyphs the screen shows for them, so that none moves the
// terminal's cursor or starts an escape sequence there; only the line ends of
// the program's own are real. The tab stays a tab.
TEST_F(ScreenTest, StreamWritesControlBytesAsTheirGlyphs) {
  screen().PrintText("-F NOSUCH\x1b]2;PWNED\a\b", LineEnd::Ended);
  screen().PrintText("A\nB\rC\tD", LineEnd::Ended);
  EXPECT_EQ(Out(), "-F NOSUCH\u2190]2;PWNED\u2022\u25D8\r\nA\u25D9B\u266AC\tD\r\n");
  // Every control byte, wherever it stands in the eight-byte steps of the
  // plain-text test, and 20h, the first byte printed as it is.
  const char* const glyphs[32] = {
      "\0",     "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
      "\u25D8", "\t",     "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
      "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
      "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC"};
  // The table is indexed by the byte itself, and byte 0 is left out of the loop.
  for (int byte = 1; byte <= 32; ++byte) {
    for (size_t length : {1, 8, 9, 17}) {
      // The position changes with the byte as well as the length: byte 27 stands at 0 in a text of
      // 9, at 3 in one of 8 and at 10 in one of 17.
      const size_t at = static_cast<size_t>(byte) % length;
      std::string text(length, 'x');
      text[at] = static_cast<char>(byte);
      Rebuild();
      system.ClearStdout();
      screen().PrintText(text, LineEnd::Kept);
      std::string expected(length, 'x');
      // Byte 32 lies past the end of the 32 glyphs and has to be handled before the table is read.
      expected.replace(at, 1, byte == 32 ? " " : glyphs[byte]);
      EXPECT_EQ(Out(), expected) << byte << " " << length;
      // The model keeps the byte as it was printed; the glyph exists only in what is sent.
      EXPECT_EQ(screen().RowText(1).substr(0, length), text);
    }
  }
}

TEST_F(ScreenTest, StreamConvertsALongLineWhereverItsUpperHalfByteIs) {
  // The byte of the upper half at the start, in the middle and at the end of
  // texts longer than a few words, one of them wrapping past column 80.
  const std::string middle = std::string(40, 'm') + "\x82" + std::string(49, 'n');
  screen().MoveCursor(2, 1);
  screen().PrintText("\x82" + std::string(15, 's'), LineEnd::Ended);
  screen().PrintText(middle, LineEnd::Ended);
  screen().PrintText(std::string(15, 'e') + "\x82", LineEnd::Ended);
  EXPECT_EQ(Out(), "\xc3\xa9" + std::string(15, 's') + "\r\n" + std::string(40, 'm') + "\xc3\xa9" +
                       std::string(49, 'n') + "\r\n" + std::string(15, 'e') + "\xc3\xa9\r\n");
  EXPECT_EQ(screen().RowText(3), middle.substr(0, 80));
  EXPECT_EQ(screen().RowText(4), middle.substr(80) + std::string(70, ' '));
  EXPECT_EQ(screen().RowText(5), std::string(15, 'e') + "\x82" + std::string(64, ' '));
}

// Byte 7Fh is the program's own only as a cell; the host is given its glyph,
// wherever it stands in the eight-byte steps of the plain-text test.
TEST_F(ScreenTest, StreamWritesByte7FAsItsGlyph) {
  // Lengths on both sides of 8 and 16 put the byte into full steps and into the rest after them.
  // With every position tried, that makes 58 texts.
  for (size_t length : {1, 7, 8, 9, 16, 17}) {
    for (size_t at = 0; at < length; ++at) {
      std::string text(length, '~');  // 7Eh, the byte below it
      text[at] = '\x7F';
      Rebuild();
      system.ClearStdout();
      screen().PrintText(text, LineEnd::Kept);
      std::string expected(length, '~');
      expected.replace(at, 1, "\u2302");
      EXPECT_EQ(Out(), expected) << length << " " << at;
    }
  }
}

// The screen is drawn only on a terminal that shows all of it and whose TERM
// can address the cursor; everywhere else the same run is a stream of lines.
TEST_F(ScreenTest, DrawnOnlyOnAWholeTerminalWithAUsableTerm) {
  struct Case {
    bool terminal;
    const char* term;  // nullptr: not set
    int columns;
    int rows;
    bool drawn;
  };
  // 80 by 25 is the smallest size that is drawn; one column or one row less gives a stream, as
  // does a reported size of 0 by 0. An empty TERM counts like one that is not set.
  const Case cases[] = {
      {true, "xterm", 80, 25, true},  {true, "tmux-256color", 200, 60, true},
      {true, "xterm", 79, 25, false}, {true, "xterm", 80, 24, false},
      {true, "xterm", 60, 20, false}, {true, "xterm", 0, 0, false},
      {true, "dumb", 80, 25, false},  {true, "", 80, 25, false},
      {true, nullptr, 80, 25, false}, {false, "xterm", 80, 25, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.terminal << " " << (c.term ? c.term : "(unset)") << " "
                                    << c.columns << "x" << c.rows);
    // The fixture's host already has TERM set, so the unset case needs a host of its own. The
    // settings must be in place before the screen is made from it.
    host::FakeSystem fake;
    fake.SetStdoutTerminal(c.terminal);
    fake.SetStdoutTerminalSize(c.columns, c.rows);
    if (c.term != nullptr) fake.SetEnvironment("TERM", c.term);
    tvx::Screen screen(fake);
    EXPECT_EQ(screen.IsTerminal(), c.drawn);
    screen.ClearTextWindow();
    screen.MoveCursor(3, 10);
    screen.PrintText("HELLO", LineEnd::Kept);
    screen.Flush();
    const bool escapes = fake.StdoutBytes().find('\x1b') != std::string::npos;
    EXPECT_EQ(escapes, c.drawn) << testing::PrintToString(fake.StdoutBytes());
    if (!c.drawn) {
      // Neither clearing the window nor moving to row 3, column 10 leaves anything in the stream
      // while no text has been printed.
      EXPECT_EQ(fake.StdoutBytes(), "HELLO");
    }
  }
}

class TerminalScreenTest : public ScreenTest {
 protected:
  // The base class has already built a frame for a host without a terminal, so the frame must be
  // built again after the setting changes.
  TerminalScreenTest() {
    system.SetStdoutTerminal(true);
    Rebuild();
  }
  // Replays everything sent so far on a terminal that showed old text.
  VtTerminal Replay() {
    // Cells that the output never wrote still hold Z, which tells a row left alone from a row
    // drawn as blanks.
    VtTerminal terminal('Z');
    terminal.Feed(Out());
    return terminal;
  }
  // Everything printed must have been drawn by now, or the terminal lags behind the model. Pass 24
  // where the test never writes row 25: the terminal then still shows Z there, while the model has
  // blanks. The terminal must not have scrolled by itself, since the model's scrolling has to
  // arrive as redrawn cells, and autowrap must be on at the end.
  void ExpectTerminalShowsModel(int lastRow = 25) {
    VtTerminal terminal = Replay();
    EXPECT_FALSE(terminal.unknown);
    EXPECT_EQ(terminal.scrolls, 0);
    EXPECT_TRUE(terminal.autowrap());
    for (int row = 1; row <= lastRow; ++row) EXPECT_EQ(terminal.Row(row), Row(row)) << row;
    EXPECT_EQ(terminal.row(), screen().CursorRow());
  }
};

TEST_F(TerminalScreenTest, TerminalMadeSmallerDuringTheRunIsStillDrawn) {
  system.SetStdoutTerminalSize(60, 20);
  screen().MoveCursor(3, 1);
  screen().PrintText("STILL DRAWN", LineEnd::Kept);
  screen().Flush();
  EXPECT_TRUE(screen().IsTerminal());
  // The text has eleven characters, so the twelfth cell must still be the old Z: the rest of the
  // row was not drawn.
  EXPECT_EQ(Replay().Row(3).substr(0, 12), "STILL DRAWNZ");
}

TEST_F(TerminalScreenTest, ControlBytesAndByte7FAreDrawnAsTheirGlyphs) {
  screen().MoveCursor(3, 1);
  screen().PrintText("A\x7F\x01~", LineEnd::Kept);
  screen().Flush();
  EXPECT_NE(Out().find("A\u2302\u263A~"), std::string::npos) << Out();
}

TEST_F(TerminalScreenTest, DrawsTheModelAndLeavesUntouchedRowsAlone) {
  screen().ClearTextWindow();
  screen().PrintText("TOVRINAX title", LineEnd::Ended);
  screen().MoveCursor(25, 1);
  screen().PrintText(std::string(80, '#'), LineEnd::Kept);
  screen().MoveCursor(12, 40);
  screen().PrintText("caf\x82 \x01", LineEnd::Kept);
  // Starting on row 12, twelve line ends lead to row 24 and the other eighteen scroll the window,
  // so this covers scrolled rows as well as the row 25 that stays in place.
  for (int i = 0; i < 30; ++i) screen().PrintText("line " + std::to_string(i), LineEnd::Ended);
  screen().Flush();
  ExpectTerminalShowsModel();

  Rebuild();
  // Dropping the earlier bytes lets the second half replay on a terminal full of Z again. Row 25
  // must keep them, as the new screen clears only its window.
  system.ClearStdout();
  screen().ClearTextWindow();
  screen().PrintText("only rows 1 to 24 are cleared", LineEnd::Ended);
  screen().Flush();
  VtTerminal terminal = Replay();
  EXPECT_EQ(terminal.Row(1).substr(0, 29), "only rows 1 to 24 are cleared");
  EXPECT_EQ(terminal.Row(2), std::string(80, ' '));
  EXPECT_EQ(terminal.Row(25), std::string(80, 'Z'));
  EXPECT_EQ(terminal.row(), 2);
  EXPECT_EQ(terminal.column(), 1);
}

TEST_F(TerminalScreenTest, DrawingIsCoalesced) {
  screen().ClearTextWindow();
  // Drawing is held back until 50 ms have passed since the last one. "first" is due and goes out,
  // "second" at the same moment waits, and "third", 50 ms later, takes "second" along.
  system.AdvanceMilliseconds(50);
  screen().PrintText("first", LineEnd::Ended);
  const size_t afterFirst = Out().size();
  EXPECT_NE(Out().find("first"), std::string::npos);
  screen().PrintText("second", LineEnd::Ended);
  EXPECT_EQ(Out().size(), afterFirst);
  system.AdvanceMilliseconds(50);
  screen().PrintText("third", LineEnd::Ended);
  EXPECT_NE(Out().find("second"), std::string::npos);
  EXPECT_NE(Out().find("third"), std::string::npos);
  const size_t afterThird = Out().size();
  screen().PrintText("fourth", LineEnd::Ended);
  EXPECT_EQ(Out().size(), afterThird);
  // Only the changed cells go out.
  screen().Flush();
  // The search starts at the bytes sent by the flush, so it fails if the unchanged "first" is sent
  // again.
  EXPECT_EQ(Out().find("first", afterThird), std::string::npos);
  ExpectTerminalShowsModel(24);
}

TEST_F(TerminalScreenTest, TickDrawsWhatLongSilentWorkWouldHoldBack) {
  screen().ClearTextWindow();
  system.AdvanceMilliseconds(50);
  screen().PrintText("first", LineEnd::Ended);
  screen().PrintText("Copying", LineEnd::Ended);
  EXPECT_EQ(Out().find("Copying"), std::string::npos);
  // 20 ms after the last drawing a tick is too early; the 30 ms added below complete the 50.
  // Without the ticks, "Copying" would wait for the next print, flush or key.
  system.AdvanceMilliseconds(20);
  screen().Tick();
  EXPECT_EQ(Out().find("Copying"), std::string::npos);
  system.AdvanceMilliseconds(30);
  screen().Tick();
  EXPECT_NE(Out().find("Copying"), std::string::npos);
  const size_t drawn = Out().size();
  system.AdvanceMilliseconds(100);
  screen().Tick();
  // With nothing changed, a tick sends no bytes, however long the pause was.
  EXPECT_EQ(Out().size(), drawn);
  ExpectTerminalShowsModel(24);
}

// A stream: every flush of standard output counted.
class FlushCounting final : public host::ForwardingSystem {
 public:
  using ForwardingSystem::ForwardingSystem;
  // The call is passed on after counting, so the host underneath behaves as usual.
  void FlushStdout() override {
    ++flushes;
    ForwardingSystem::FlushStdout();
  }
  int flushes = 0;
};

TEST_F(ScreenTest, TickFlushesWhatTheStreamHoldsOnceTheIntervalIsOver) {
  // The wrapper forwards to the fixture's host, so advancing the clock of that host also moves the
  // time that the stream sees.
  FlushCounting counting(system);
  tvx::Screen stream(counting);
  ASSERT_FALSE(stream.IsTerminal());
  struct Written {
    const char* text;
    LineEnd end;
  };
  stream.PrintText("first", LineEnd::Ended);
  system.AdvanceMilliseconds(100);
  stream.Tick();
  // This flush is the starting point for the intervals below, hence the ASSERT: without it the
  // later counts would mean nothing.
  ASSERT_EQ(counting.flushes, 1);
  // Each 50 ms after the last flush: text that ends its line, text that keeps
  // it open, and a line end alone.
  for (const Written& w : {Written{"ended", LineEnd::Ended}, Written{"kept", LineEnd::Kept},
                           Written{"", LineEnd::Ended}}) {
    const int before = counting.flushes;
    stream.PrintText(w.text, w.end);
    system.AdvanceMilliseconds(20);
    stream.Tick();
    EXPECT_EQ(counting.flushes, before) << w.text;
    system.AdvanceMilliseconds(30);
    stream.Tick();
    // 20 and 30 ms add up to the interval, and the tick then flushes exactly once.
    EXPECT_EQ(counting.flushes, before + 1) << w.text;
  }
}

TEST_F(TerminalScreenTest, WaitingForAKeyDrawsFirst) {
  screen().ClearTextWindow();
  screen().PrintText("a", LineEnd::Kept);
  screen().PrintText("Overwrite? ", LineEnd::Kept);
  EXPECT_EQ(Out().find("Overwrite?"), std::string::npos);
  // No key is waiting, so the result is empty, but the prompt held back until now must have been
  // drawn by the call.
  EXPECT_EQ(screen().ReadKey(), "");
  EXPECT_NE(Out().find("Overwrite?"), std::string::npos);
  ExpectTerminalShowsModel(24);
  // One character and the eleven of the prompt, its trailing space included, leave the cursor in
  // column 13.
  EXPECT_EQ(Replay().column(), 13);
}

TEST_F(TerminalScreenTest, RandomDrawingKeepsTheTerminalEqualToTheModel) {
  // The fixed seed lets a failing sequence be run again with the same build.
  std::mt19937 random(1234);
  // Every cell written once, then the window of the start of a run.
  screen().ResetTextWindow();
  // The window covers all 25 rows at this point, so no cell keeps the Z of the replay and all rows
  // can be compared at the end.
  screen().ClearTextWindow();
  screen().SetTextWindow(1, 24);
  screen().MoveCursor(25, 1);
  screen().PrintText("row 25", LineEnd::Kept);
  for (int step = 0; step < 3000; ++step) {
    switch (random() % 8) {
      case 0:
        // The row is taken from the window as it is at this step and the column from 1 to 80, so
        // no move can end the run.
        screen().MoveCursor(
            static_cast<int>(screen().WindowTop() +
                             random() % (screen().WindowBottom() - screen().WindowTop() + 1)),
            static_cast<int>(1 + random() % 80));
        break;
      case 1:
        // About one step in 160 comes here. After the first of them the window is rows 1 to 25, so
        // later line ends scroll row 25 too.
        if (random() % 20 == 0) {
          screen().SetTextWindow(10, 25);
          screen().ClearTextWindow();
          screen().ResetTextWindow();
        }
        break;
      case 2:
        // Lengths run from 0 to 119: some texts wrap past column 80, and an empty one is a line
        // end alone.
        screen().PrintText(std::string(random() % 120, static_cast<char>('a' + random() % 26)),
                           LineEnd::Ended);
        break;
      case 3:
        system.AdvanceMilliseconds(random() % 40);
        // Each step is shorter than the 50 ms interval, so drawings fall due at changing points
        // between the prints.
        break;
      default:
        screen().PrintText("w" + std::to_string(random() % 100000) + "\x82", LineEnd::Kept);
        break;
    }
  }
  screen().Flush();
  VtTerminal terminal('Z');
  terminal.Feed(Out());
  EXPECT_FALSE(terminal.unknown);
  EXPECT_EQ(terminal.scrolls, 0);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(terminal.Row(row), Row(row)) << row;
}

TEST_F(TerminalScreenTest, BeepSendsBel) {
  // The bell goes out at once, with no flush or tick after it.
  screen().Beep();
  EXPECT_EQ(Replay().bells, 1);
}

TEST_F(ScreenTest, KeysFromARedirectedInput) {
  // The length is given because the last of the five bytes is a NUL, which would otherwise end the
  // string early. From redirected input each byte is a key of its own, so the escape sequence is
  // not put together.
  system.QueueKeys(std::string("a\x1b[A\0", 5));
  EXPECT_EQ(screen().ReadKey(), "a");
  EXPECT_EQ(screen().ReadKey(), "\x1b");
  EXPECT_EQ(screen().ReadKey(), "[");
  EXPECT_EQ(screen().ReadKey(), "A");
  EXPECT_EQ(screen().ReadKey(), std::string(1, '\0'));
  EXPECT_EQ(screen().ReadKey(), "");
  EXPECT_EQ(screen().ReadKey(), "");
  system.EndKeys();
  // With no key waiting, ReadKey() returns an empty string as often as it is asked; once the input
  // has ended, it ends the run with status 0.
  EXPECT_EQ(Ending([&] { screen().ReadKey(); }), 0);
}

TEST_F(ScreenTest, EndOfInputCanBeLeftToTheCaller) {
  system.QueueKeys("a");
  // It starts as true so that the first call has to clear it; the "?" in key below likewise shows
  // that the empty result was really returned.
  bool inputEnded = true;
  EXPECT_EQ(screen().ReadKey(inputEnded), "a");
  EXPECT_FALSE(inputEnded);
  EXPECT_EQ(screen().ReadKey(inputEnded), "");
  EXPECT_FALSE(inputEnded) << "no key waiting is not the end";
  system.EndKeys();
  std::string key = "?";
  EXPECT_EQ(Ending([&] { key = screen().ReadKey(inputEnded); }), -1);
  EXPECT_EQ(key, "");
  EXPECT_TRUE(inputEnded);
}

TEST_F(ScreenTest, KeysFromATerminal) {
  system.SetStdinTerminal(true);
  struct Case {
    std::string typed;
    std::string key;
  };
  // An extended key is two characters, a NUL and then the code.
  auto ext = [](int code) { return std::string(1, '\0') + static_cast<char>(code); };
  // Different sequences may give the same key, and a modifier is dropped: "\x1b[1;5C" reads like
  // "\x1b[C". The two UTF-8 bytes of the last case become one character of the program's own set.
  const Case cases[] = {
      {"q", "q"},
      {"\x1b", "\x1b"},
      {"\x1b[A", ext(0x48)},
      {"\x1b[B", ext(0x50)},
      {"\x1b[C", ext(0x4D)},
      {"\x1b[D", ext(0x4B)},
      {"\x1bOA", ext(0x48)},
      {"\x1b[1;5C", ext(0x4D)},
      {"\x1b[H", ext(0x47)},
      {"\x1b[F", ext(0x4F)},
      {"\x1b[1~", ext(0x47)},
      {"\x1b[4~", ext(0x4F)},
      {"\x1b[2~", ext(0x52)},
      {"\x1b[3~", ext(0x53)},
      {"\x1b[5~", ext(0x49)},
      {"\x1b[6~", ext(0x51)},
      {"\x1bOP", ext(0x3B)},
      {"\x1bOQ", ext(0x3C)},
      {"\x1bOR", ext(0x3D)},
      {"\x1bOS", ext(0x3E)},
      {"\x1b[11~", ext(0x3B)},
      {"\x1b[15~", ext(0x3F)},
      {"\x1b[17~", ext(0x40)},
      {"\x1b[21~", ext(0x44)},
      {"\x1b[23~", ext(0x85)},
      {"\x1b[24~", ext(0x86)},
      {"\x1b[15;2~", ext(0x3F)},
      {"\x1b[[A", ext(0x3B)},
      {"\x1b[[E", ext(0x3F)},
      {"\xc3\xa9", "\x82"},
  };
  for (const Case& c : cases) {
    Rebuild();
    // The "x" behind each sequence must come back as the next key, which shows that the sequence
    // was consumed to its end and no further. After the lone escape it also shows that the two are
    // not joined.
    system.QueueKeys(c.typed + "x");
    EXPECT_EQ(screen().ReadKey(), c.key) << testing::PrintToString(c.typed);
    EXPECT_EQ(screen().ReadKey(), "x") << testing::PrintToString(c.typed);
  }
}

TEST_F(ScreenTest, EscapeThenALetterIsTwoKeys) {
  system.SetStdinTerminal(true);
  // The frame made by the fixture saw no terminal on standard input, so a new one is needed for
  // the setting to count.
  Rebuild();
  system.QueueKeys("\x1bq");
  EXPECT_EQ(screen().ReadKey(), "\x1b");
  EXPECT_EQ(screen().ReadKey(), "q");
  EXPECT_EQ(screen().ReadKey(), "");
}

TEST_F(ScreenTest, SignalWhileWaitingForAKeyEndsTheRun) {
  screen().PrintText("Overwrite? ", LineEnd::Kept);
  system.RaiseSignal(2);
  // The status is 128 plus the signal number, here 2. Ending the run also closes the open prompt
  // line in the stream and puts the cursor on the window's last row.
  EXPECT_EQ(Ending([&] { screen().ReadKey(); }), 130);
  ExpectCursor(24, 1);
  EXPECT_EQ(Out(), "Overwrite? \r\n");
}

}  // namespace
}  // namespace tvxtest
