/*
 * Puts the progress of an update run at fixed places on the screen, moving the cursor to a set row
 * and column and printing a filled picture or a plain text there. Row 6 holds the file at hand
 * with the copying, skipping or failure words beside its name, row 7 the summary, and the rows
 * from 9 down the copied names and the missing specifications. State carried between calls is the
 * directories last shown, the next free grid cell, a failure still standing on row 6 and the
 * percentage's place. StartPercentage must run before ShowPercentage and EndPercentageLine, which
 * rely on the position it stores.
 */
#include "engine/progress_screen.h"

#include <string>

#include "console/frame.h"
#include "console/picture.h"
#include "startup/run_options.h"

namespace tvx {
namespace {

constexpr std::string_view kSourcePicture =
    "Source dir: \\                                              \\";
constexpr std::string_view kDestPicture =
    "Dest dir:   \\                                              \\";
constexpr std::string_view kFileNamePicture = "File name:  \\              \\";
constexpr std::string_view kCopyingPicture = "Copying ##,###,### bytes";
constexpr std::string_view kWouldCopyPicture = "Would copy ##,###,### bytes";
constexpr std::string_view kSummaryPicture =
    "\\      \\: Files created####  Updated####  Skipped####  Bytes copied###,###,###";
constexpr std::string_view kPercentagePicture = " ###%";

constexpr int kFileRow = 6;
// The longer text, "Would copy" with its number and " bytes", has 27 characters, so from column 30
// it reaches column 56.
constexpr int kCopyingColumn = 30;
constexpr int kCopyingEnd = 56;  // the last column that the blanks after a copy cover
constexpr int kCopyFailedColumn = 50;
constexpr std::string_view kCopyFailedText = "  Copy failed";
constexpr int kSummaryRow = 7;
constexpr int kInvalidInputRow = 8;
constexpr int kStopRow = 24;
constexpr int kLastGridRow = 24;
constexpr int kLastScreenRow = 25;
// A 12-character name and one blank make a step of 13. The columns are 1, 14, 27, 40 and 53; the
// next, 66, is past kLastGridColumn and makes the grid start over.
constexpr int kGridColumnStep = 13;
constexpr int kLastGridColumn = 55;
constexpr int kMissingColumn = 67;
constexpr size_t kSpecWidth = 12;
// The percentage and its picture's five characters fit only before this column.
constexpr int kLastPercentageColumn = 76;

int DirectoryRow(DirectoryKind kind) {
  return kind == DirectoryKind::Source ? 4 : 5;
}

}  // namespace

// Both references are kept, so the frame and the options must outlive this object. The options are
// read at each call, which lets them be filled in after construction, as they are in Run.
ProgressScreen::ProgressScreen(Frame& frame, const RunOptions& options)
    : frame_(frame),
      options_(options),
      fileNameLine_(kFileNamePicture),
      summaryLine_(kSummaryPicture),
      percentageLine_(kPercentagePicture) {}

// Exactly "Y" counts; an empty or lower-case value leaves the outputs on.
bool ProgressScreen::quiet() const {
  return options_.quiet == "Y";
}

bool ProgressScreen::listOnly() const {
  return options_.listOnly == "Y";
}

// Writes the row even if it shows this directory already, and under the quiet option too. The
// whole name is remembered, not the text cut to the picture, so that ShowDirectories compares full
// names.
void ProgressScreen::ShowDirectory(DirectoryKind kind, std::string_view directory) {
  Screen& screen = frame_.screen();
  screen.MoveCursor(DirectoryRow(kind), 1);
  const std::string_view picture = kind == DirectoryKind::Source ? kSourcePicture : kDestPicture;
  screen.PrintText(FormatPicture(picture, {directory}), LineEnd::Ended);
  (kind == DirectoryKind::Source ? shownSource_ : shownDest_).assign(directory);
}

void ProgressScreen::ShowDirectories(std::string_view source, std::string_view dest) {
  // Both remembered names start empty, so an empty directory is not written until another one has
  // been shown on its row.
  if (source != shownSource_) ShowDirectory(DirectoryKind::Source, source);
  if (dest != shownDest_) ShowDirectory(DirectoryKind::Destination, dest);
}

void ProgressScreen::ShowFileName(std::string_view name) {
  if (quiet()) return;
  Screen& screen = frame_.screen();
  if (copyFailedShown_ && screen.IsTerminal()) {
    // The words of the file before must not stand beside this one's name; a
    // stream has written them on their line already.
    screen.MoveCursor(kFileRow, kCopyFailedColumn);
    screen.PrintText(std::string(kCopyFailedText.size(), ' '), LineEnd::Ended);
  }
  // Cleared for a stream as well, where nothing had to be blanked. Under the quiet option the
  // method has returned before this and the flag stays as it was.
  copyFailedShown_ = false;
  screen.MoveCursor(kFileRow, 1);
  screen.PrintText(fileNameLine_.Fill({name}), LineEnd::Ended);
}

void ProgressScreen::ShowCopying(int64_t size) {
  if (quiet()) return;
  Screen& screen = frame_.screen();
  screen.MoveCursor(kFileRow, kCopyingColumn);
  screen.PrintText(FormatPicture(listOnly() ? kWouldCopyPicture : kCopyingPicture, {size}),
                   LineEnd::Ended);
}

void ProgressScreen::ClearCopying() {
  if (quiet()) return;
  Screen& screen = frame_.screen();
  // The number goes and the words stay, "Would copy" as "Copying" does; both
  // texts end in column 56.
  const int from = listOnly() ? kCopyingColumn + 10 : kCopyingColumn + 7;
  screen.MoveCursor(kFileRow, from);
  // Blanks from just after the words through column 56: 20 of them from column 37, or 17 from
  // column 40 in a list-only run.
  screen.PrintText(std::string(static_cast<size_t>(kCopyingEnd + 1 - from), ' '), LineEnd::Ended);
}

void ProgressScreen::ShowSkipping() {
  if (quiet()) return;
  Screen& screen = frame_.screen();
  screen.MoveCursor(kFileRow, kCopyingColumn);
  // The three trailing blanks make 14 characters, enough to cover either "Copying" or the longer
  // "Would copy" left from the file before.
  screen.PrintText("Skipping...   ", LineEnd::Ended);
}

// Has no quiet check, so a failure is seen and heard in every run. The flag set at the end is what
// makes ShowFileName blank the words later.
void ProgressScreen::ShowCopyFailed() {
  Screen& screen = frame_.screen();
  screen.MoveCursor(kFileRow, kCopyFailedColumn);
  screen.PrintText(kCopyFailedText, LineEnd::Ended);
  screen.Beep();
  copyFailedShown_ = true;
}

void ProgressScreen::StartPercentage(int64_t size) {
  const Screen& screen = frame_.screen();
  percentageRow_ = screen.CursorRow();
  // Column 0 marks an empty file. ShowPercentage then returns early, which keeps it from dividing
  // by a size of zero.
  percentageColumn_ = size != 0 ? screen.CursorColumn() : 0;
}

// The size must be the one given to StartPercentage, because the test for zero was made there and
// is not repeated here.
void ProgressScreen::ShowPercentage(int64_t copied, int64_t size) {
  if (percentageColumn_ <= 1 || percentageColumn_ >= kLastPercentageColumn) return;
  Screen& screen = frame_.screen();
  screen.MoveCursor(percentageRow_, percentageColumn_);
  // Whole percents, rounded down: 2 bytes of 3 show 66. Multiplying first matters, since copied /
  // size would be 0 until the end. The line is kept open so that the next call can write over the
  // same five columns.
  screen.PrintText(percentageLine_.Fill({copied * 100 / size}), LineEnd::Kept);
}

void ProgressScreen::EndPercentageLine() {
  // Column 0 also passes this test, so the line is ended after an empty file too, though no
  // percentage was shown.
  if (percentageColumn_ != 1) frame_.screen().PrintText("", LineEnd::Ended);
}

void ProgressScreen::ShowSummary(int64_t created, int64_t updated, int64_t skipped,
                                 int64_t bytesCopied) {
  if (quiet()) return;
  Screen& screen = frame_.screen();
  const std::string& time = screen.TimeOfDay();
  screen.MoveCursor(kSummaryRow, 1);
  screen.PrintText(
      summaryLine_.Fill({std::string_view(time), created, updated, skipped, bytesCopied}),
      LineEnd::Ended);
}

void ProgressScreen::AddCopiedName(std::string_view name) {
  if (quiet()) return;
  Screen& screen = frame_.screen();
  // The first cell is also reached again after a full grid, so the heading is written anew for
  // each round.
  if (gridRow_ == kFirstGridRow && gridColumn_ == 1) {
    screen.MoveCursor(kFirstGridRow - 1, 1);
    screen.PrintText("Copied:", LineEnd::Ended);
  }
  screen.MoveCursor(gridRow_, gridColumn_);
  screen.PrintText(name, LineEnd::Kept);

  ++gridRow_;
  // Names run down rows 10 to 24 and then go on at the top of the next column. Five columns of 15
  // rows hold 75 names; after the 75th the area is cleared at once, and the next name goes to row
  // 10, column 1.
  if (gridRow_ > kLastGridRow) {
    gridRow_ = kFirstGridRow;
    gridColumn_ = static_cast<int16_t>(gridColumn_ + kGridColumnStep);
    if (gridColumn_ > kLastGridColumn) {
      gridColumn_ = 1;
      // The window limits the clearing to rows 10 to 25 and is reset straight after, so that later
      // output has the whole screen again.
      screen.SetTextWindow(kFirstGridRow, kLastScreenRow);
      screen.ClearTextWindow();
      screen.ResetTextWindow();
    }
  }
}

void ProgressScreen::AddMissingSpec(std::string_view spec, int64_t missingCount) {
  Screen& screen = frame_.screen();
  screen.MoveCursor(kFirstGridRow - 1, kMissingColumn);
  screen.PrintText("Missing:", LineEnd::Ended);
  // The list has rows down to the last of the screen; later specifications
  // take that last row in turn, blank-filled so the one before leaves no trace.
  const int64_t row = kFirstGridRow + missingCount - 1;
  // The count starts at 1: the first specification goes to row 10, the 16th to row 25, and from
  // the 17th on they share row 25.
  if (row <= kLastScreenRow) {
    screen.MoveCursor(static_cast<int>(row), kMissingColumn);
    screen.PrintText(spec, LineEnd::Kept);
  } else {
    // Cut and padded to exactly 12 characters, so a short specification covers all of a longer one
    // before it.
    std::string padded(spec.substr(0, kSpecWidth));
    padded.resize(kSpecWidth, ' ');
    screen.MoveCursor(kLastScreenRow, kMissingColumn);
    screen.PrintText(padded, LineEnd::Kept);
  }
  screen.Beep();
}

void ProgressScreen::ShowInvalidInput(std::string_view spec) {
  Screen& screen = frame_.screen();
  screen.MoveCursor(kInvalidInputRow, 1);
  screen.PrintText("Invalid input \"" + std::string(spec) + "\"", LineEnd::Ended);
}

void ProgressScreen::ShowDirectoryStop(DirectoryKind kind, std::string_view directory) {
  Screen& screen = frame_.screen();
  screen.MoveCursor(kStopRow, 1);
  const std::string_view text =
      kind == DirectoryKind::Source ? "Source subdirectory " : "Destination subdirectory ";
  screen.PrintText(std::string(text) + std::string(directory) + " does not exist", LineEnd::Ended);
}

// Row 24 is also where ShowDirectoryStop writes, so parking after that message puts the cursor on
// its first character.
void ProgressScreen::ParkCursor() {
  frame_.screen().MoveCursor(kStopRow, 1);
}

}  // namespace tvx
