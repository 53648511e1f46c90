/*
 * Replays a byte stream into a grid of 25 by 80 characters, so that a test can compare what a
 * screen would show. Feed splits the bytes: escape sequences go to Control, characters through Put
 * into the grid, and line feeds and wraps both move down through LineFeed. The cursor counts from
 * 1 and, like the counters, carries over from one Feed call to the next. Input outside the model
 * sets unknown, which nothing here clears, so one check after the last call covers the whole
 * stream.
 */
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "host/dosview/codepage.h"

namespace tvxtest {

// Just enough of a VT100 to replay what the screen sends: cursor positioning,
// autowrap on and off, CR, LF, BEL and UTF-8 characters (kept as code page 850).
// A terminal of 25 rows that scrolls when a line feed or a wrap leaves row 25.
class VtTerminal {
 public:
  explicit VtTerminal(char fill = ' ') {
    for (auto& row : cells_) row.fill(fill);
  }

  void Feed(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        size_t j = i + 2;
        while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
        // A sequence must arrive whole within one call: without its final byte, the rest of the
        // bytes is dropped.
        if (j >= bytes.size()) {
          unknown = true;
          return;
        }
        Control(bytes.substr(i + 2, j - i - 2), bytes[j]);
        i = j + 1;
      } else if (c == '\r') {
        column_ = 1;
        pendingWrap_ = false;
        ++i;
      } else if (c == '\n') {
        LineFeed();
        pendingWrap_ = false;
        ++i;
      } else if (c == '\a') {
        ++bells;
        ++i;
      } else if (c < 0x20 || c == 0x7F) {
        unknown = true;
        ++i;
      } else {
        size_t length = 1;
        if (c >= 0xF0) {
          length = 4;
        } else if (c >= 0xE0) {
          length = 3;
        } else if (c >= 0xC0) {
          length = 2;
        }
        const std::string cp850 = host::Utf8ToCp850(bytes.substr(i, length));
        Put(cp850.empty() ? '?' : cp850[0]);
        i += length;
      }
    }
  }

  std::string Row(int row) const {
    return std::string(cells_[row - 1].begin(), cells_[row - 1].end());
  }
  int row() const { return row_; }
  int column() const { return column_; }
  bool autowrap() const { return autowrap_; }

  int bells = 0;
  int scrolls = 0;
  bool unknown = false;

 private:
  void Control(std::string_view parameters, char final) {
    if (final == 'H') {
      int numbers[2] = {1, 1};
      int at = 0;
      int value = 0;
      bool any = false;
      for (const char p : parameters) {
        // For "25;80" the separator stores row 25 and the code after the loop stores column 80. An
        // omitted number keeps its default, so a bare H means row 1, column 1.
        if (p == ';') {
          if (any && at < 2) numbers[at] = value;
          ++at;
          value = 0;
          any = false;
        } else {
          value = value * 10 + (p - '0');
          any = true;
        }
      }
      if (any && at < 2) numbers[at] = value;
      row_ = numbers[0];
      column_ = numbers[1];
      pendingWrap_ = false;
    } else if (parameters == "?7" && final == 'l') {
      autowrap_ = false;
    } else if (parameters == "?7" && final == 'h') {
      autowrap_ = true;
    } else {
      unknown = true;
    }
  }

  void LineFeed() {
    if (row_ < 25) {
      ++row_;
      return;
    }
    ++scrolls;
    for (int r = 0; r < 24; ++r) cells_[r] = cells_[r + 1];
    cells_[24].fill(' ');
  }

  void Put(char c) {
    // The wrap is put off until the next character. A character at row 25, column 80 therefore
    // does not scroll by itself, and a CR, LF or cursor move after it cancels the wrap.
    if (pendingWrap_) {
      column_ = 1;
      LineFeed();
      pendingWrap_ = false;
    }
    cells_[row_ - 1][column_ - 1] = c;
    if (column_ < 80) {
      ++column_;
    } else if (autowrap_) {
      pendingWrap_ = true;
    }
  }

  std::array<std::array<char, 80>, 25> cells_{};
  int row_ = 1;
  int column_ = 1;
  bool autowrap_ = true;
  bool pendingWrap_ = false;
};

}  // namespace tvxtest
