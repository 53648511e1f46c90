/*
 * Keeps the open files in a table indexed by channel number: each slot owns its channel's record,
 * and an empty slot is a free number. Entry 0 is never a valid channel. Slot checks no range, so a
 * number from a caller passes Require, RequireFree or IsOpen before its slot is read. A failure
 * becomes a RunStop carrying the error, the caller's place and a detail that names the file.
 * Closing flushes pending text output, closes the descriptor and then empties the slot, in that
 * order.
 */
#include "console/channels.h"

#include "console/channels_impl.h"
#include "console/run_error.h"
#include "console/run_stop.h"

// The table of channels: who holds which number, how a failure ends the run,
// closing, and what the copy asks of an open channel.
namespace tvx {

// Only blanks at the end go: "A B.TXT  " gives "A B.TXT", and a name of nothing but blanks gives
// an empty string, which callers must expect.
std::string TrimTrailingBlanks(std::string_view name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  return std::string(name.substr(0, end));
}

std::string What(std::string_view operation, std::string_view dosName) {
  std::string what(operation);
  if (!dosName.empty()) {
    what += ' ';
    what += dosName;
  }
  return what;
}

FailureDetail Told(std::string_view operation, std::string_view dosName,
                   const std::string& hostPath, int error) {
  return HostFailure(What(operation, dosName), hostPath, error);
}

// "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and a bare "b" gives "." and "b".
void SplitHostPath(const std::string& path, std::string& directory, std::string& name) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    directory = std::string(1, '.');
    name = path;
    return;
  }
  // The root keeps its slash.
  directory = path.substr(0, slash == 0 ? 1 : slash);
  name = path.substr(slash + 1);
}

Channels::Channels(host::System& system, host::DosView& dos) : system_(system), dos_(dos) {}

Channels::~Channels() {
  // Only reached when a run is torn down without ending (tests); the host
  // descriptors are not left open.
  for (auto& channel : table_) {
    if (channel) system_.Close(channel->fd);
  }
}

void Channels::Fail(RunError error, const Where& where, FailureDetail detail) {
  throw RunStop::ForError(error, where, std::move(detail));
}

void Channels::FailOn(const Channel& channel, std::string_view operation, int error,
                      const Where& where) {
  Fail(RunErrorForHostError(error), where,
       Told(operation, channel.dosName, channel.hostPath, error));
}

// The channel must be open. The detail is built first because the names it needs are destroyed
// with the record, and the result of the close is ignored so that the error passed in is the one
// reported.
void Channels::FailClosing(int channel, std::string_view operation, int error, const Where& where) {
  FailureDetail detail = Told(operation, Slot(channel)->dosName, Slot(channel)->hostPath, error);
  system_.Close(Slot(channel)->fd);
  Slot(channel).reset();
  Fail(RunErrorForHostError(error), where, std::move(detail));
}

// The range is tested before the slot, since the table must not be indexed with a number outside
// it.
Channels::Channel& Channels::Require(int channel, const Where& where) {
  if (channel < 1 || channel > kLastChannel || !Slot(channel))
    Fail(RunError::BadFileNameOrNumber, where);
  return *Slot(channel);
}

void Channels::RequireFree(int channel, const Where& where) {
  if (channel < 1 || channel > kLastChannel) Fail(RunError::BadFileNameOrNumber, where);
  if (Slot(channel)) Fail(RunError::FileAlreadyOpen, where);
}

bool Channels::HoldsFile(int channel, const host::FileInfo& info) const {
  return IsOpen(channel) && Slot(channel)->identity == info.identity;
}

int Channels::FreeChannel() const {
  for (int channel = 1; channel <= kLastChannel; ++channel) {
    if (!Slot(channel)) return channel;
  }
  // Every channel is in use: the caller's open then fails as a bad number.
  return 0;
}

bool Channels::IsOpen(int channel) const {
  return channel >= 1 && channel <= kLastChannel && Slot(channel) != nullptr;
}

// The channel must be open. The descriptor is closed and the slot emptied even when the flush
// fails, so the number is free again whatever is returned; a flush error takes precedence over a
// close error.
int Channels::CloseQuietly(int number) {
  Channel& channel = *Slot(number);
  int error = IsTextOutput(channel.mode) ? FlushBuffer(channel) : 0;
  const int closeError = system_.Close(channel.fd);
  if (error == 0) error = closeError;
  Slot(number).reset();
  return error;
}

void Channels::CloseChannel(int channel, Where where) {
  if (!IsOpen(channel)) return;
  // The names are copied because CloseQuietly destroys the record before a failure can be told.
  const std::string dosName = Slot(channel)->dosName;
  const std::string hostPath = Slot(channel)->hostPath;
  if (const int error = CloseQuietly(channel); error != 0) {
    Fail(RunErrorForHostError(error), where, Told("close", dosName, hostPath, error));
  }
}

// A failure does not end the loop: the remaining channels are still closed, and only the first
// error is thrown afterwards.
void Channels::CloseAllChannels() {
  int firstError = 0;
  FailureDetail detail;
  for (int channel = 1; channel <= kLastChannel; ++channel) {
    if (!Slot(channel)) continue;
    const std::string dosName = Slot(channel)->dosName;
    const std::string hostPath = Slot(channel)->hostPath;
    const int error = CloseQuietly(channel);
    if (firstError == 0 && error != 0) {
      firstError = error;
      detail = Told("close", dosName, hostPath, error);
    }
  }
  // With no place passed in, the stop reports this line rather than the caller's.
  if (firstError != 0) Fail(RunErrorForHostError(firstError), Where::current(), std::move(detail));
}

void Channels::CloseAllForStop() {
  for (int channel = 1; channel <= kLastChannel; ++channel) {
    if (Slot(channel)) CloseQuietly(channel);
  }
}

int Channels::HostDescriptor(int channel) const {
  return IsOpen(channel) ? Slot(channel)->fd : -1;
}

// The static empty string lets a reference be returned for a closed channel; a reference to an
// open channel's path lasts only until that channel is closed.
const std::string& Channels::HostPath(int channel) const {
  static const std::string kNone;
  return IsOpen(channel) ? Slot(channel)->hostPath : kNone;
}

int64_t Channels::Position(int channel) const {
  return IsOpen(channel) ? Slot(channel)->position : 0;
}

void Channels::SetPosition(int channel, int64_t position) {
  if (!IsOpen(channel)) return;
  Channel& open = *Slot(channel);
  // Pending text belongs at the old position, so it must be written before the buffer is cleared
  // and the position changes.
  if (IsTextOutput(open.mode) && FlushBuffer(open) != 0) return;
  open.position = position;
  open.buffer.clear();
  open.next = 0;
  open.atEnd = false;
  if (open.regular) system_.Seek(open.fd, position);
}

void Channels::DiscardChannel(int channel) {
  if (!IsOpen(channel)) return;
  system_.Close(Slot(channel)->fd);
  Slot(channel).reset();
}

}  // namespace tvx
