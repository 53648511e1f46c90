#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

#include "console/run_error.h"
#include "fileservices/failure_detail.h"
#include "host/dosview/dos_view.h"
#include "host/os/held_directory.h"
#include "host/os/system.h"

namespace tvx {

enum class ChannelMode { Input, Output, Append, Binary };

// The numbered file channels 1 to 255. Every failure ends the run through the
// run-time error stop: the failing operation throws RunStop with its error and
// the caller's place.
//
// Names are DOS paths in code page 850. Text channels carry bytes: ReadLine
// gives the file's bytes as they are (the reader decides how the file is
// encoded), WriteLine takes code page 850 text and writes it as UTF-8, the
// host's form, followed by CR LF. Blocks are bytes both ways.
class Channels {
 public:
  static constexpr int kLastChannel = 255;
  static constexpr int64_t kLongestLine = 32767;

  Channels(host::System& system, host::DosView& dos);
  ~Channels();

  using Where = std::source_location;

  void OpenChannel(std::string_view name, int channel, ChannelMode mode,
                   Where where = Where::current());
  // Opens a file that must not exist yet, by its name in a directory held
  // open, in binary mode (the copy's temporary file). EEXIST is returned, not
  // stopped on, so the caller can pick another name; every other failure stops
  // the run.
  int OpenNewHostFile(const host::HeldDirectory& directory, const std::string& name, int channel,
                      uint32_t permissions, Where where = Where::current());
  // Opens a file for the copy to read, found by the view: the sharing rule and
  // the error numbers of OpenChannel for input, without asking the host again
  // what the view or the search has just told. opened is what the descriptor
  // holds. ENOENT or ENOTDIR, the file gone since it was found, is returned,
  // not stopped on.
  int OpenSourceChannel(const host::ResolvedPath& source, int channel, host::FileInfo& opened,
                        Where where = Where::current());
  // Opens a file without a name in a directory held open, in binary mode (the
  // copy's temporary file). An error of the host is returned, not stopped on:
  // the caller then makes a named file instead.
  int OpenUnnamedHostFile(const host::HeldDirectory& directory, int channel, uint32_t permissions,
                          Where where = Where::current());
  int FreeChannel() const;
  // Whether an open channel is on the file that info describes, as it was
  // when the channel was opened.
  bool HoldsFile(int channel, const host::FileInfo& info) const;
  bool IsOpen(int channel) const;
  bool AtEndOfChannel(int channel, Where where = Where::current());
  // A line ends at CR LF, at a CR and at an LF; NUL bytes are dropped; the
  // end of the file or a Ctrl-Z ends the last line.
  std::string ReadLine(int channel, Where where = Where::current());
  // Hands the bytes of an input channel from its position up to its end or its
  // first Ctrl-Z to take, piece by piece, and goes back to that position: for a
  // reader that must know something of the whole text (how it is encoded)
  // before its first line. False, and nothing handed, for a channel that
  // cannot go back (not a regular file).
  bool ScanInput(int channel, const std::function<void(std::string_view)>& take,
                 Where where = Where::current());
  void WriteLine(int channel, std::string_view text, Where where = Where::current());
  // Writes bytes as they are (no conversion, no line end added) on a text
  // output channel and hands them to the host at once, in one write: a record
  // whose every line must be whole in the file as soon as it is written.
  void WriteNow(int channel, std::string_view bytes, Where where = Where::current());
  std::string ReadBlock(int channel, int64_t count, Where where = Where::current());
  void WriteBlock(int channel, std::string_view bytes, Where where = Where::current());
  int64_t ChannelLength(int channel, Where where = Where::current());
  void CloseChannel(int channel, Where where = Where::current());
  void CloseAllChannels();
  // Closes every channel as CloseAllChannels does, but a failure to write a
  // buffer is not reported: the ends of the run that are already stopping.
  void CloseAllForStop();
  // Deletes every ordinary file that the name (wildcards allowed) matches.
  void DeleteFile(std::string_view name, Where where = Where::current());

  // What the copy needs of an open channel on this host. A channel that is not
  // open has descriptor -1, an empty path and position 0. ReadBlock and
  // WriteBlock seek to the channel's position first, so a caller that moves the
  // descriptor itself tells the channel with SetPosition.
  int HostDescriptor(int channel) const;
  const std::string& HostPath(int channel) const;
  int64_t Position(int channel) const;
  void SetPosition(int channel, int64_t position);
  // Closes a channel without writing what its buffer holds (an abandoned
  // temporary file).
  void DiscardChannel(int channel);

 private:
  struct Channel;
  Channel& Require(int channel, const Where& where);
  // Stops unless channel is a number from 1 to 255 that no file holds.
  void RequireFree(int channel, const Where& where);
  [[noreturn]] void Fail(RunError error, const Where& where, FailureDetail detail = {});
  // A host call on an open channel failed with error.
  [[noreturn]] void FailOn(const Channel& channel, std::string_view operation, int error,
                           const Where& where);
  // The same, and the channel is closed first.
  [[noreturn]] void FailClosing(int channel, std::string_view operation, int error,
                                const Where& where);
  int CloseQuietly(int channel);

  // Opening (channels_open.cpp).
  struct WriteTarget;
  // Stops unless the name leads to a file, or for writing to a directory where
  // one can be made.
  void RequireReachable(const host::ResolvedPath& resolved, const std::string& dosName,
                        ChannelMode mode, const Where& where);
  // What output, append and binary find at the path; stops where they may
  // not open it.
  WriteTarget InspectWriteTarget(const host::ResolvedPath& target, const std::string& dosName,
                                 ChannelMode mode, const Where& where);
  // Opens record's host path for record's mode, setting its descriptor and
  // what it may do; the host's error.
  int OpenForWriting(const WriteTarget& found, Channel& record);
  int OpenBinary(const WriteTarget& found, unsigned special, Channel& record);
  // Puts an append channel on a file of size bytes at the end of its text:
  // the file is cut at a Ctrl-Z in its tail.
  void PlaceAppendAtTextEnd(int channel, int64_t size, const Where& where);
  // Opens a file for input, named by its DOS name where it has one. A file
  // gone since it was found (ENOENT, ENOTDIR) stops the run or is returned.
  enum class IfGone { Stops, Returned };
  int OpenForInput(const host::ResolvedPath& source, const std::string& dosName, int channel,
                   host::FileInfo& opened, IfGone ifGone, const Where& where);
  bool Shared(const host::FileInfo& info, ChannelMode mode) const;
  // The copy's temporary file, opened on the host as fd, on its channel.
  void HoldTemporaryFile(int channel, const std::string& hostPath, int fd);

  // Text (channels_text.cpp).
  int FlushBuffer(Channel& channel);
  int FillBuffer(Channel& channel);
  // Reads ahead when every byte read ahead is taken; false at the end of the
  // file.
  bool HasByteAhead(Channel& channel, const Where& where);

  // Blocks (channels_blocks.cpp). Stops unless the channel may do the
  // operation, then goes to the channel's position.
  void GoToBlock(Channel& channel, bool allowed, std::string_view operation, const Where& where);

  // The table entry of a channel number already checked to be 1 to 255.
  std::unique_ptr<Channel>& Slot(int channel) { return table_[static_cast<size_t>(channel)]; }
  const std::unique_ptr<Channel>& Slot(int channel) const {
    return table_[static_cast<size_t>(channel)];
  }
  host::System& system_;
  host::DosView& dos_;
  std::array<std::unique_ptr<Channel>, kLastChannel + 1> table_;
};

}  // namespace tvx
