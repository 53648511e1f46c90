/*
 * Drives a run's ProgressScreen against a fake system and checks what ends up in the rows of the
 * 80 by 25 screen. The fixture's helpers add copied names, read stretches of a row and count the
 * bells sent to stdout. The tests follow the grid of copied names and the list of missing
 * specifications, which share a page, then the status rows, the percentage and the stop messages.
 * Several tests first print marker text and then look whether it survives, which tells a reprinted
 * or cleared area from an untouched one.
 */
#include "engine/progress_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fake_run.h"

namespace tvx {
namespace {

using tvxtest::FakeRun;

class ProgressScreenTest : public testing::Test {
 protected:
  ProgressScreenTest() { fake_.system.SetNow({1993, 5, 15, 14, 5, 9, 0}); }

  // Fetched anew on each call, because Reset puts a new run in place and a kept reference would
  // still mean the old one.
  ProgressScreen& progress() { return fake_.run->progress; }
  void Quiet() { fake_.run->options.quiet = "Y"; }
  // A new run whose screen is drawn on a terminal.
  void DrawnScreen() {
    // The terminal settings have to be in place before Reset creates the run that uses them.
    // Options such as Quiet belong to the run, so set them after this call.
    fake_.system.SetStdoutTerminal(true);
    fake_.system.SetEnvironment("TERM", "xterm");
    fake_.Reset("");
  }
  // Row and column count from 1 as on the screen; substr counts from 0, hence the subtraction.
  std::string At(int row, int column, size_t length) {
    return fake_.Row(row).substr(static_cast<size_t>(column - 1), length);
  }
  // Names restart at FILE1 on every call, while the grid position carries on from the copies added
  // before.
  void AddCopies(int count) {
    for (int i = 1; i <= count; ++i) progress().AddCopiedName(Name(i));
  }
  static std::string Name(int i) { return "FILE" + std::to_string(i) + ".TXT"; }
  // Flushes first so that pending output is counted, then reduces stdout to its bell characters; a
  // test can compare the result with "\a" for exactly one beep.
  std::string Bells() {
    fake_.screen().Flush();
    const std::string& out = fake_.system.StdoutBytes();
    return std::string(static_cast<size_t>(std::count(out.begin(), out.end(), '\a')), '\a');
  }

  FakeRun fake_;
};

struct GridCase {
  int copy;
  int row;
  int column;
};

// Each case gets a fresh fixture, so its copy number counts from an empty grid.
class GridPositionTest : public ProgressScreenTest, public testing::WithParamInterface<GridCase> {};

TEST_P(GridPositionTest, NameGoesToItsCell) {
  const GridCase& c = GetParam();
  AddCopies(c.copy);
  EXPECT_EQ(At(c.row, c.column, Name(c.copy).size()), Name(c.copy));
  EXPECT_EQ(At(9, 1, 8), "Copied: ");
}

// Names fill rows 10 to 24 downwards, then move 13 columns right, through five columns starting at
// 1, 14, 27, 40 and 53. Copy 46 has 45 before it, three full columns, so it lands at row 10,
// column 40. Copy 76 starts over at the first cell. Copy 75 is left out because the page is
// cleared as soon as it is added.
INSTANTIATE_TEST_SUITE_P(Cells, GridPositionTest,
                         testing::Values(GridCase{1, 10, 1}, GridCase{2, 11, 1},
                                         GridCase{15, 24, 1}, GridCase{16, 10, 14},
                                         GridCase{30, 24, 14}, GridCase{31, 10, 27},
                                         GridCase{46, 10, 40}, GridCase{61, 10, 53},
                                         GridCase{74, 23, 53}, GridCase{76, 10, 1},
                                         GridCase{91, 10, 14}));

TEST_F(ProgressScreenTest, FirstCopyPrintsTheHeader) {
  AddCopies(1);
  EXPECT_EQ(fake_.TrimmedRow(9), "Copied:");
  EXPECT_EQ(fake_.TrimmedRow(10), Name(1));
  // The position kept is that of the next name, not of the last one printed.
  EXPECT_EQ(progress().gridRow(), 11);
  EXPECT_EQ(progress().gridColumn(), 1);
}

// Filling the last cell, 5 x 15 = 75, blanks rows 10 to 25, including the missing list and row 25
// below the usual window of 1 to 24. The headers in row 9 stay.
TEST_F(ProgressScreenTest, SeventyFifthCopyClearsThePageAndLeavesTheWholeScreenAsWindow) {
  progress().AddMissingSpec("GONE.TXT", 1);
  fake_.screen().MoveCursor(25, 1);
  fake_.screen().PrintText("row 25", LineEnd::Kept);
  AddCopies(74);
  EXPECT_EQ(At(23, 53, Name(74).size()), Name(74));
  progress().AddCopiedName("LAST.TXT");
  for (int row = 10; row <= 25; ++row) EXPECT_EQ(fake_.TrimmedRow(row), "") << row;
  EXPECT_EQ(At(9, 1, 7), "Copied:");
  EXPECT_EQ(At(9, 67, 8), "Missing:");
  EXPECT_EQ(fake_.screen().WindowTop(), 1);
  EXPECT_EQ(fake_.screen().WindowBottom(), 25);
  EXPECT_EQ(fake_.screen().CursorRow(), 1);
  EXPECT_EQ(fake_.screen().CursorColumn(), 1);
  EXPECT_EQ(progress().gridRow(), ProgressScreen::kFirstGridRow);
  EXPECT_EQ(progress().gridColumn(), 1);
}

TEST_F(ProgressScreenTest, SeventySixthCopyStartsANewPageUnderANewHeader) {
  AddCopies(75);
  // Overwriting the header shows that the first name of a new page prints it again.
  fake_.screen().MoveCursor(9, 1);
  fake_.screen().PrintText("xxxxxxx", LineEnd::Kept);
  progress().AddCopiedName("NEXT.TXT");
  EXPECT_EQ(fake_.TrimmedRow(9), "Copied:");
  EXPECT_EQ(fake_.TrimmedRow(10), "NEXT.TXT");
}

TEST_F(ProgressScreenTest, SixteenthCopyPrintsNoNewHeader) {
  AddCopies(15);
  fake_.screen().MoveCursor(9, 1);
  fake_.screen().PrintText("xxxxxxx", LineEnd::Kept);
  // The 16th copy only opens the second column of the same page, so the overwritten header stays
  // as it is.
  AddCopies(1);
  EXPECT_EQ(At(9, 1, 7), "xxxxxxx");
}

TEST_F(ProgressScreenTest, MissingListRunsDownColumn67) {
  progress().AddMissingSpec("A.TXT", 1);
  EXPECT_EQ(At(9, 67, 8), "Missing:");
  EXPECT_EQ(At(10, 67, 5), "A.TXT");
  // The sixteenth is printed as it is: what row 25 held behind it stays.
  fake_.screen().MoveCursor(25, 70);
  fake_.screen().PrintText("wxyz", LineEnd::Kept);
  // The count passed in picks the row, 9 + count: 2 goes to row 11 and 16 to row 25.
  for (int count = 2; count <= 16; ++count) {
    progress().AddMissingSpec("S" + std::to_string(count), count);
  }
  EXPECT_EQ(At(11, 67, 2), "S2");
  EXPECT_EQ(At(25, 67, 7), "S16wxyz");
  EXPECT_EQ(fake_.TrimmedRow(24).substr(66), "S15");
}

TEST_F(ProgressScreenTest, MissingHeaderIsPrintedEachTime) {
  progress().AddMissingSpec("A.TXT", 1);
  fake_.screen().MoveCursor(9, 67);
  fake_.screen().PrintText("xxxxxxxx", LineEnd::Kept);
  progress().AddMissingSpec("B.TXT", 2);
  EXPECT_EQ(At(9, 67, 8), "Missing:");
}

// From the 17th on, row 25 is cleared before printing: nothing of LONGNAME.TXT is left behind the
// shorter name. The window still ends at row 24, so the rows above do not scroll.
TEST_F(ProgressScreenTest, MissingBeyondTheSixteenthTakesTheLastRowInTurn) {
  for (int count = 1; count <= 16; ++count) progress().AddMissingSpec("LONGNAME.TXT", count);
  progress().AddMissingSpec("B.C", 17);
  progress().AddMissingSpec("D.E", 18);
  EXPECT_EQ(fake_.TrimmedRow(25).substr(66), "D.E");
  EXPECT_EQ(At(24, 67, 12), "LONGNAME.TXT");
  EXPECT_EQ(fake_.screen().WindowBottom(), 24);
}

TEST_F(ProgressScreenTest, MissingAfterAGridClearGoesBelowTheLastOne) {
  progress().AddMissingSpec("A.TXT", 1);
  progress().AddMissingSpec("B.TXT", 2);
  AddCopies(75);
  // The row follows from the count alone, 9 + 3 = 12, although the clear has emptied rows 10 and
  // 11.
  progress().AddMissingSpec("C.TXT", 3);
  EXPECT_EQ(fake_.TrimmedRow(10), "");
  EXPECT_EQ(fake_.TrimmedRow(11), "");
  EXPECT_EQ(At(12, 67, 5), "C.TXT");
}

TEST_F(ProgressScreenTest, MissingSpecificationBeeps) {
  DrawnScreen();
  progress().AddMissingSpec("A.TXT", 1);
  EXPECT_EQ(Bells(), "\a");
}

// The name starts at column 13 and the action at column 30. A shorter name or action must blank
// out the longer one before it, while ClearCopying removes only the number and "bytes".
TEST_F(ProgressScreenTest, RowSixSharesItsColumns) {
  progress().ShowFileName("FOO.BAK");
  progress().ShowCopying(1234567);
  EXPECT_EQ(fake_.TrimmedRow(6), "File name:  FOO.BAK          Copying  1,234,567 bytes");
  EXPECT_EQ(fake_.screen().CursorRow(), 7);
  EXPECT_EQ(fake_.screen().CursorColumn(), 1);
  progress().ClearCopying();
  EXPECT_EQ(fake_.TrimmedRow(6), "File name:  FOO.BAK          Copying");
  progress().ShowFileName("A.B");
  progress().ShowSkipping();
  EXPECT_EQ(fake_.Row(6).substr(0, 43), "File name:  A.B              Skipping...   ");
  progress().ShowCopyFailed();
  EXPECT_EQ(At(6, 50, 13), "  Copy failed");
  EXPECT_EQ(fake_.screen().CursorRow(), 7);
}

TEST_F(ProgressScreenTest, ListOnlyRowSixSaysWouldCopyWithinTheSameColumns) {
  fake_.run->options.listOnly = "Y";
  // "Would copy 12,345,678 bytes" takes 27 characters, columns 30 to 56, so the marker at 57
  // catches anything written or cleared one column too far.
  fake_.screen().MoveCursor(6, 57);
  fake_.screen().PrintText("kept", LineEnd::Kept);
  progress().ShowFileName("FOO.BAK");
  progress().ShowCopying(12345678);
  EXPECT_EQ(fake_.TrimmedRow(6), "File name:  FOO.BAK          Would copy 12,345,678 byteskept");
  EXPECT_EQ(fake_.screen().CursorRow(), 7);
  EXPECT_EQ(fake_.screen().CursorColumn(), 1);
  progress().ClearCopying();
  EXPECT_EQ(fake_.TrimmedRow(6),
            "File name:  FOO.BAK          Would copy" + std::string(17, ' ') + "kept");
  progress().ShowFileName("A.B");
  progress().ShowSkipping();
  EXPECT_EQ(fake_.Row(6).substr(0, 43), "File name:  A.B              Skipping...   ");
}

TEST_F(ProgressScreenTest, CopyFailedBeepsAlsoUnderQuiet) {
  DrawnScreen();
  // This has to follow DrawnScreen, whose new run would not carry the option.
  Quiet();
  progress().ShowCopyFailed();
  EXPECT_EQ(At(6, 50, 13), "  Copy failed");
  EXPECT_EQ(Bells(), "\a");
}

TEST_F(ProgressScreenTest, SummaryLine) {
  progress().ShowSummary(3, 5, 2, 123456);
  EXPECT_EQ(fake_.TrimmedRow(7),
            "14:05:09: Files created   3  Updated   5  Skipped   2  Bytes copied    123,456");
}

// Counts have four columns and bytes eleven. With the % sign 12345 takes six and 1,234,567,890
// takes fourteen, so the usual 78 characters grow to 83 and the last three wrap.
TEST_F(ProgressScreenTest, SummaryNumbersWiderThanTheirFields) {
  progress().ShowSummary(12345, 0, 0, 1234567890);
  // The widened fields push the line past column 80 onto the next row.
  EXPECT_EQ(fake_.Row(7),
            "14:05:09: Files created%12345  Updated   0  Skipped   0  Bytes copied%1,234,567,");
  EXPECT_EQ(fake_.TrimmedRow(8), "890");
}

TEST_F(ProgressScreenTest, DirectoryLinesAreCutToTheirField) {
  std::string longDirectory = "C:\\" + std::string(60, 'A') + "\\";
  progress().ShowDirectory(DirectoryKind::Source, longDirectory);
  progress().ShowDirectory(DirectoryKind::Destination, "D:\\DST\\");
  // The directory has 64 characters and its field 48, so the text ends at column 60 and column 61
  // stays blank.
  EXPECT_EQ(fake_.Row(4).substr(0, 61), "Source dir: " + longDirectory.substr(0, 48) + " ");
  EXPECT_EQ(fake_.TrimmedRow(5), "Dest dir:   D:\\DST\\");
  EXPECT_EQ(fake_.screen().CursorRow(), 6);
}

TEST_F(ProgressScreenTest, QuietSuppressesTheFileByFileOutputs) {
  Quiet();
  progress().ShowFileName("FOO.BAK");
  progress().ShowCopying(10);
  progress().ClearCopying();
  progress().ShowSkipping();
  progress().ShowSummary(1, 1, 1, 1);
  // Eighty copies would normally fill a page and widen the window to row 25. Under quiet the grid
  // position does not even advance, so neither happens.
  AddCopies(80);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(fake_.TrimmedRow(row), "") << row;
  EXPECT_EQ(progress().gridRow(), ProgressScreen::kFirstGridRow);
  EXPECT_EQ(progress().gridColumn(), 1);
  EXPECT_EQ(fake_.screen().WindowBottom(), 24);

  progress().ShowDirectory(DirectoryKind::Source, "C:\\SRC\\");
  progress().AddMissingSpec("GONE.TXT", 1);
  EXPECT_EQ(fake_.TrimmedRow(4), "Source dir: C:\\SRC\\");
  EXPECT_EQ(At(9, 67, 8), "Missing:");
  EXPECT_EQ(At(10, 67, 8), "GONE.TXT");
}

// " 100%" takes five columns. Starting at 75 it ends at 79 and is shown; at 76 it would reach
// column 80 and is left out, as it is at column 1 and for a size of 0. Not showing it does not
// settle whether the line is ended: column 1 with 300 bytes leaves it open, the other hidden cases
// end it.
TEST_F(ProgressScreenTest, PercentageStandsWhereTheCopyBeganAlsoUnderQuiet) {
  const struct {
    int column;
    bool quiet;
    int64_t size;
    bool shown;
    bool lineEnded;
  } cases[] = {
      {10, false, 300, true, true}, {10, true, 300, true, true},   {2, false, 300, true, true},
      {75, false, 300, true, true}, {76, false, 300, false, true}, {1, false, 300, false, false},
      {10, false, 0, false, true},  {1, true, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + (c.quiet ? " /Q" : "") + ", " +
                 std::to_string(c.size) + " bytes");
    fake_.Reset("");
    if (c.quiet) Quiet();
    fake_.screen().MoveCursor(7, c.column);
    // The cursor must already be in place, since this call takes the position to which each later
    // percentage returns.
    progress().StartPercentage(c.size);
    fake_.screen().MoveCursor(3, 1);  // anything else printed meanwhile
    if (c.size != 0) {
      // 120 of 300 bytes comes first, so the 100% after it has to overwrite the same columns.
      progress().ShowPercentage(120, c.size);
      progress().ShowPercentage(c.size, c.size);
    }
    const int rowBefore = fake_.screen().CursorRow();
    progress().EndPercentageLine();
    if (c.shown) {
      EXPECT_EQ(At(7, c.column, 5), " 100%");
      EXPECT_EQ(rowBefore, 7);
    } else {
      EXPECT_EQ(fake_.TrimmedRow(7), "");
    }
    EXPECT_EQ(fake_.screen().CursorRow(), c.lineEnded ? rowBefore + 1 : rowBefore);
    if (c.lineEnded) {
      EXPECT_EQ(fake_.screen().CursorColumn(), 1);
    }
  }
}

TEST_F(ProgressScreenTest, StopMessagesAndParking) {
  progress().ShowInvalidInput("ABCDEFGHI.TXT");
  EXPECT_EQ(fake_.TrimmedRow(8), "Invalid input \"ABCDEFGHI.TXT\"");
  progress().ShowDirectoryStop(DirectoryKind::Destination, "D:\\OLD\\");
  // Ending the line on row 24 of the window 1-24 scrolls the message up a row.
  EXPECT_EQ(fake_.TrimmedRow(23), "Destination subdirectory D:\\OLD\\ does not exist");
  EXPECT_EQ(fake_.screen().CursorRow(), 24);
  // Parking leaves the cursor at the start of the window's last row, below the message that has
  // just scrolled up.
  progress().ParkCursor();
  EXPECT_EQ(fake_.screen().CursorRow(), 24);
  EXPECT_EQ(fake_.screen().CursorColumn(), 1);
}

}  // namespace
}  // namespace tvx
