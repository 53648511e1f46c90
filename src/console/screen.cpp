#include "console/screen.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "console/run_stop.h"
#include "host/dosview/codepage.h"

namespace tvx {
namespace {

// Whether every byte is from 20h to 7Eh, and so printed as it is, looked at
// eight bytes at a time: adding 1 to a byte sets its top bit exactly when it
// is 7Fh, a byte whose top bit is set already is seen as it is, and
// subtracting 20h from a byte below 20h borrows into its top bit (a borrow
// only goes on above such a byte, so the answer for the word stays exact).
bool IsPrintedAsItIs(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  uint64_t bits = 0;
  size_t at = 0;
  for (; at + sizeof bits <= text.size(); at += sizeof bits) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    bits |= word | (word + kOnes) | ((word - 0x20 * kOnes) & ~word);
  }
  for (; at < text.size(); ++at) {
    const uint64_t byte = static_cast<unsigned char>(text[at]);
    bits |= byte | (byte + 1) | (byte < 0x20 ? 0x80 : 0);
  }
  return (bits & 0x8080808080808080u) == 0;
}

// Whether the screen is drawn: only on a terminal that shows all of it and
// understands cursor addressing. A terminal that tells no size may be any
// size, so it gets the stream. Decided once, so that a terminal made smaller
// during the run keeps being drawn.
bool DrawsOnTerminal(host::System& system) {
  if (!system.StdoutIsTerminal()) return false;
  const std::optional<std::string> term = system.Environment("TERM");
  if (!term || term->empty() || *term == "dumb") return false;
  const host::TerminalSize size = system.StdoutTerminalSize();
  return size.columns >= Screen::kColumns && size.rows >= Screen::kRows;
}

}  // namespace

Screen::Screen(host::System& system)
    : system_(system),
      terminal_(DrawsOnTerminal(system)),
      stdinTerminal_(system.StdinIsTerminal()) {
  for (auto& row : cells_) row.fill(' ');
  for (auto& row : drawn_) row.fill(-1);
}

void Screen::Touch(int row, int firstColumn, int lastColumn) {
  auto& touched = touched_[Index(row)];
  for (int column = firstColumn; column <= lastColumn; ++column) touched[Index(column)] = true;
}

void Screen::ClearTextWindow() {
  for (int row = windowTop_; row <= windowBottom_; ++row) {
    cells_[Index(row)].fill(' ');
    Touch(row, 1, kColumns);
  }
  row_ = windowTop_;
  column_ = 1;
  Changed();
}

// In a stream a cursor move cannot be shown; it ends the line instead, so that
// text placed at different places does not run together.
void Screen::CursorMoved() {
  if (!terminal_ && streamLineHasText_) {
    system_.WriteStdout("\r\n");
    streamLineHasText_ = false;
    streamUnflushed_ = true;
  }
}

void Screen::MoveCursor(int row, int column, std::source_location where) {
  const bool rowAllowed = (row >= windowTop_ && row <= windowBottom_) || row == kRows;
  if (!rowAllowed || column < 1 || column > kColumns)
    throw RunStop::ForError(RunError::IllegalFunctionCall, where);
  row_ = row;
  column_ = column;
  CursorMoved();
  // A move is drawn with the next print or flush; the clock is read for
  // those, not once more for every move.
  if (terminal_) dirty_ = true;
}

void Screen::ParkCursor(int row, int column) {
  row_ = row < 1 ? 1 : (row > kRows ? kRows : row);
  column_ = column < 1 ? 1 : (column > kColumns ? kColumns : column);
  CursorMoved();
  Changed();
}

int Screen::CursorRow() const {
  if (column_ <= kColumns) return row_;
  int row = row_;
  if (row == kRows && windowBottom_ < kRows) row = windowBottom_;
  return row == windowBottom_ ? row : row + 1;
}

int Screen::CursorColumn() const {
  return column_ > kColumns ? 1 : column_;
}

void Screen::SetTextWindow(int top, int bottom, std::source_location where) {
  if (top < 1 || bottom < top || bottom > kRows)
    throw RunStop::ForError(RunError::IllegalFunctionCall, where);
  windowTop_ = top;
  windowBottom_ = bottom;
  row_ = top;
  column_ = 1;
  Changed();
}

void Screen::ResetTextWindow() {
  windowTop_ = 1;
  windowBottom_ = kRows;
  row_ = 1;
  column_ = 1;
  Changed();
}

void Screen::ScrollWindow() {
  for (int row = windowTop_; row < windowBottom_; ++row)
    cells_[Index(row)] = cells_[Index(row + 1)];
  cells_[Index(windowBottom_)].fill(' ');
  for (int row = windowTop_; row <= windowBottom_; ++row) Touch(row, 1, kColumns);
}

void Screen::EndLine() {
  column_ = 1;
  if (row_ == kRows && windowBottom_ < kRows) row_ = windowBottom_;
  if (row_ == windowBottom_) {
    ScrollWindow();
  } else if (row_ < kRows) {
    ++row_;
  }
}

void Screen::PrintText(std::string_view text, LineEnd lineEnd) {
  // What fits on the cursor's row goes in at once; the rest wraps.
  size_t at = 0;
  while (at < text.size()) {
    if (column_ > kColumns) EndLine();
    const size_t count = std::min(static_cast<size_t>(kColumns - column_ + 1), text.size() - at);
    std::memcpy(&cells_[Index(row_)][Index(column_)], text.data() + at, count);
    std::fill_n(&touched_[Index(row_)][Index(column_)], count, true);
    column_ += static_cast<int>(count);
    at += count;
  }
  if (lineEnd != LineEnd::Kept) EndLine();
  if (!terminal_) {
    if (!text.empty()) {
      // Printable ASCII is its own UTF-8 form and goes out without a copy.
      if (IsPrintedAsItIs(text)) {
        system_.WriteStdout(text);
      } else {
        system_.WriteStdout(host::Cp850ToUtf8Printable(text));
      }
      streamLineHasText_ = true;
    }
    if (lineEnd != LineEnd::Kept) {
      system_.WriteStdout(lineEnd == LineEnd::Ended ? "\r\n" : "\n");
      streamLineHasText_ = false;
    }
    streamUnflushed_ = streamUnflushed_ || !text.empty() || lineEnd != LineEnd::Kept;
    return;
  }
  Changed();
}

void Screen::Beep() {
  if (terminal_) system_.WriteStdout("\a");
}

const std::string& Screen::TimeOfDay() {
  const host::LocalTime now = system_.Now();
  int seconds = now.hour * 3600 + now.minute * 60 + now.second;
  if (now.hundredths >= 50) ++seconds;
  seconds %= 24 * 3600;
  // Asked for every line of progress, mostly within the same second.
  if (seconds == timeOfDaySeconds_) return timeOfDay_;
  timeOfDaySeconds_ = seconds;
  const int parts[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
  timeOfDay_ = "00:00:00";
  for (int i = 0; i < 3; ++i) {
    timeOfDay_[static_cast<size_t>(3 * i)] = static_cast<char>('0' + parts[i] / 10);
    timeOfDay_[static_cast<size_t>(3 * i + 1)] = static_cast<char>('0' + parts[i] % 10);
  }
  return timeOfDay_;
}

std::string Screen::RowText(int row) const {
  if (row < 1 || row > kRows) return std::string(kColumns, ' ');
  const auto& cells = cells_[Index(row)];
  return std::string(cells.begin(), cells.end());
}

}  // namespace tvx
