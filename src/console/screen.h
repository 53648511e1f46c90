#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "host/os/system.h"

namespace tvx {

// How a printed text ends: the line kept open, or ended; in the stream form an
// ended line ends with CR LF, EndedByLf with LF alone (a line for scripts).
enum class LineEnd { Kept, Ended, EndedByLf };

// The 80x25 text screen: a model of cells, cursor and text window that is the
// truth, drawn to a terminal of at least 80x25 whose TERM is set and not
// "dumb" (coalesced ANSI), or else written as a stream of lines.
// Where it ends the run (a place outside its limits, the end of a redirected
// standard input, a signal while a key is read) it throws RunStop.
class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  explicit Screen(host::System& system);

  void ClearTextWindow();
  void MoveCursor(int row, int column,
                  std::source_location where = std::source_location::current());
  int CursorRow() const;
  int CursorColumn() const;
  void SetTextWindow(int top, int bottom,
                     std::source_location where = std::source_location::current());
  void ResetTextWindow();
  void PrintText(std::string_view text, LineEnd lineEnd);
  void Beep();
  // An empty text when no key is waiting; one character; or NUL and a PC scan code.
  // At the end of a redirected standard input the run ends normally. A poll
  // that follows an empty one waits up to 10 ms for a key, so that a polling
  // loop does not spin; the screen is drawn before every empty answer.
  std::string ReadKey();
  // As ReadKey, except that the end of a redirected standard input is left to
  // the caller: inputEnded becomes true and the key is empty.
  std::string ReadKey(bool& inputEnded);
  // "HH:MM:SS", hundredths of 50 and more rounded up.
  const std::string& TimeOfDay();

  // Brings the terminal (or the stream) up to date with the model.
  void Flush();
  // Called from long work that prints nothing (a copy): brings the terminal or
  // the stream up to date when the last time is 50 ms ago or more.
  void Tick();
  // In a stream, ends a line that has text on it, so that the last output of
  // a run also reads as a line.
  void EndStreamLine() { CursorMoved(); }
  // Places the cursor without the window's limits (the ends of the run).
  void ParkCursor(int row, int column);

  // The model, for tests and for the run-time error stop.
  std::string RowText(int row) const;  // 80 characters
  int WindowTop() const { return windowTop_; }
  int WindowBottom() const { return windowBottom_; }
  // Whether the screen is drawn on the terminal (else written as a stream).
  bool IsTerminal() const { return terminal_; }

 private:
  using Cells = std::array<std::array<unsigned char, kColumns>, kRows>;
  // The array index of a row or column, which count from 1; every place is
  // checked against the screen's limits before it gets here.
  static constexpr size_t Index(int place) { return static_cast<size_t>(place - 1); }
  void EndLine();
  void ScrollWindow();
  void Touch(int row, int firstColumn, int lastColumn);
  void CursorMoved();
  // Terminal drawing (screen_render.cpp).
  void Changed();
  void Draw();
  // Keys (screen_keys.cpp).
  void StopOnSignal();
  host::KeyRead NextByte(unsigned char& byte, int waitMilliseconds);
  std::string EscapeKey();
  std::string Utf8Key(unsigned char lead);

  host::System& system_;
  Cells cells_{};
  int row_ = 1;
  int column_ = 1;  // 81: pending wrap
  int windowTop_ = 1;
  int windowBottom_ = 24;

  bool terminal_ = false;
  bool stdinTerminal_ = false;
  // What the terminal shows: -1 for a cell not known to be drawn. Cells the run
  // never wrote are left as the terminal had them.
  std::array<std::array<int16_t, kColumns>, kRows> drawn_{};
  std::array<std::array<bool, kColumns>, kRows> touched_{};
  bool dirty_ = false;
  uint64_t lastDrawMs_ = 0;
  bool everDrawn_ = false;
  uint64_t lastTickMs_ = 0;
  bool streamUnflushed_ = false;  // the stream's text not yet flushed by Tick or Flush

  int timeOfDaySeconds_ = -1;
  std::string timeOfDay_;

  bool streamLineHasText_ = false;
  std::string pendingKeys_;
  bool lastPollEmpty_ = false;
};

}  // namespace tvx
