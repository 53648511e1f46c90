#include "engine/control_card_reader.h"

#include <utility>

#include "host/dosview/codepage.h"

namespace tvx {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

ControlCardReader::ControlCardReader(Channels& channels, int channel)
    : channels_(channels), channel_(channel) {
  host::Utf8Validator validator;
  // A file that cannot be looked through twice is taken as code page 850,
  // in which every byte has a form.
  bool tooBig = false;
  const bool scanned = channels_.ScanInput(channel_, [&](std::string_view piece) {
    validator.Feed(piece);
    if (tooBig) return;
    if (whole_.size() + piece.size() > kMostKeptBytes) {
      tooBig = true;
      whole_ = std::string();
      return;
    }
    whole_ += piece;
  });
  utf8_ = scanned && validator.Valid();
  keptWhole_ = scanned && !tooBig;
}

std::string ControlCardReader::ReadLine(Channels::Where where) {
  std::string line = channels_.ReadLine(channel_, where);
  const bool first = std::exchange(firstLine_, false);
  if (!utf8_) return line;
  // Editors that save UTF-8 may put a byte order mark before the first line.
  std::string_view text = line;
  if (first && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return host::Utf8ToCp850(text);
}

}  // namespace tvx
