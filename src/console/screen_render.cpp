#include <algorithm>
#include <array>
#include <string>

#include "console/screen.h"
#include "host/dosview/codepage.h"

namespace tvx {
namespace {

// The terminal is brought up to date at most this often while the run prints.
constexpr uint64_t kDrawIntervalMs = 50;
// The most unchanged cells written again to save a cursor jump.
constexpr int kLongestBridge = 4;

// The UTF-8 form of every cell byte. Control bytes show as the glyphs the PC
// screen has for them, so that no byte can move the terminal's cursor.
const std::array<std::string, 256>& CellGlyphs() {
  static const std::array<std::string, 256> glyphs = [] {
    std::array<std::string, 256> table;
    table[0] = " ";
    for (size_t c = 1; c < table.size(); ++c) {
      if (c < 32) {
        table[c] = host::ControlGlyph(static_cast<unsigned char>(c));
      } else {
        table[c] = host::Cp850ToUtf8(std::string(1, static_cast<char>(c)));
      }
    }
    return table;
  }();
  return glyphs;
}

void AppendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

void Screen::Changed() {
  if (!terminal_) return;
  dirty_ = true;
  const uint64_t now = system_.MonotonicMilliseconds();
  if (!everDrawn_ || now - lastDrawMs_ >= kDrawIntervalMs) Draw();
}

// Draws the cells that differ from what the terminal shows. Autowrap is off
// while drawing, so that the last cell of row 25 never scrolls the terminal.
void Screen::Draw() {
  const auto& glyphs = CellGlyphs();
  std::string out = "\x1b[?7l";
  for (int row = 1; row <= kRows; ++row) {
    const auto& cells = cells_[Index(row)];
    const auto& touched = touched_[Index(row)];
    auto& drawn = drawn_[Index(row)];
    int column = 1;
    while (column <= kColumns) {
      const size_t i = Index(column);
      if (!touched[i] || drawn[i] == cells[i]) {
        ++column;
        continue;
      }
      AppendCursorPosition(out, row, column);
      while (column <= kColumns && touched[Index(column)]) {
        if (drawn[Index(column)] == cells[Index(column)]) {
          // A short stretch of cells that are already right is cheaper to
          // write again than to jump over.
          int next = column;
          while (next <= kColumns && next - column < kLongestBridge && touched[Index(next)] &&
                 drawn[Index(next)] == cells[Index(next)]) {
            ++next;
          }
          if (next > kColumns || !touched[Index(next)] || drawn[Index(next)] == cells[Index(next)])
            break;
        }
        out += glyphs[cells[Index(column)]];
        drawn[Index(column)] = cells[Index(column)];
        ++column;
      }
    }
  }
  out += "\x1b[?7h";
  AppendCursorPosition(out, row_, std::min(column_, kColumns));
  system_.WriteStdout(out);
  system_.FlushStdout();
  dirty_ = false;
  everDrawn_ = true;
  lastDrawMs_ = system_.MonotonicMilliseconds();
}

void Screen::Flush() {
  if (terminal_ && dirty_) Draw();
  system_.FlushStdout();
  streamUnflushed_ = false;
}

// Called for every file a search finds: the clock is read only when there is
// something to bring out.
void Screen::Tick() {
  if (terminal_) {
    if (dirty_ && system_.MonotonicMilliseconds() - lastDrawMs_ >= kDrawIntervalMs) Draw();
    return;
  }
  if (!streamUnflushed_) return;
  const uint64_t now = system_.MonotonicMilliseconds();
  if (now - lastTickMs_ >= kDrawIntervalMs) {
    lastTickMs_ = now;
    system_.FlushStdout();
    streamUnflushed_ = false;
  }
}

}  // namespace tvx
