#pragma once

#include <string>

#include "console/channels.h"

namespace tvx {

// The lines of the control card file, open for input on a channel, as code
// page 850 text. The file is UTF-8 when all of it up to a Ctrl-Z is valid
// UTF-8, and code page 850 bytes otherwise; a byte order mark before a UTF-8
// file's first line is dropped.
class ControlCardReader {
 public:
  // Looks through the whole file once to learn how it is encoded.
  ControlCardReader(Channels& channels, int channel);

  // A failure stops the run with the caller's place in the error line.
  bool AtEnd(Channels::Where where = Channels::Where::current()) {
    return channels_.AtEndOfChannel(channel_, where);
  }
  std::string ReadLine(Channels::Where where = Channels::Where::current());
  // The whole text of the file (as its bytes, up to a Ctrl-Z) as it was when
  // the reader looked through it, and whether that is UTF-8; null for a file
  // that could not be looked through or that is too big to keep.
  const std::string* WholeText() const { return keptWhole_ ? &whole_ : nullptr; }
  bool utf8() const { return utf8_; }
  void LetGoOfWholeText() {
    whole_ = std::string();
    keptWhole_ = false;
  }
  static constexpr size_t kMostKeptBytes = 1 << 20;

 private:
  Channels& channels_;
  int channel_;
  bool utf8_ = false;
  bool firstLine_ = true;
  std::string whole_;
  bool keptWhole_ = false;
};

}  // namespace tvx
