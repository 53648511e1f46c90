/*
 * Moves blocks of bytes between a binary channel and its host file, and tells the length of an
 * open file. A transfer checks the channel and its mode, has GoToBlock check the access and seek,
 * and advances the recorded position only once the host calls have succeeded. That position, not
 * the descriptor's own, decides where the next block of a regular file begins.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/channels.h"
#include "console/channels_impl.h"
#include "console/run_error.h"

// Binary channels: blocks read and written at the channel's position, and the
// length of an open file.
namespace tvx {

void Channels::GoToBlock(Channel& channel, bool allowed, std::string_view operation,
                         const Where& where) {
  if (!allowed) {
    Fail(RunError::PathFileAccessError, where,
         Told(operation, channel.dosName, channel.hostPath, EACCES));
  }
  if (channel.regular) {
    if (const int error = system_.Seek(channel.fd, channel.position); error != 0) {
      FailOn(channel, operation, error, where);
    }
  }
}

std::string Channels::ReadBlock(int number, int64_t count, Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Binary) Fail(RunError::BadFileMode, where);
  if (count < 0) Fail(RunError::IllegalFunctionCall, where);
  std::string block;
  if (count == 0) return block;
  GoToBlock(channel, channel.canRead, "read", where);
  // The block grows by at most 1 MiB a step, so a huge count on a short file does not claim all
  // its memory at once. A count of 3000000 asks for 1048576 bytes twice and then 902848.
  constexpr size_t kMostAtOnce = size_t{1} << 20;
  size_t have = 0;
  while (static_cast<int64_t>(have) < count) {
    const size_t want = static_cast<size_t>(
        std::min<int64_t>(count - static_cast<int64_t>(have), static_cast<int64_t>(kMostAtOnce)));
    block.resize(have + want);
    size_t got = 0;
    if (const int error = system_.Read(channel.fd, block.data() + have, want, got); error != 0) {
      FailOn(channel, "read", error, where);
    }
    have += got;
    // The end of the file is no error: the caller gets a shorter block, or an empty one.
    if (got == 0) break;
  }
  block.resize(have);
  channel.position += static_cast<int64_t>(have);
  return block;
}

void Channels::WriteBlock(int number, std::string_view bytes, Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Binary) Fail(RunError::BadFileMode, where);
  if (bytes.empty()) return;
  GoToBlock(channel, channel.canWrite, "write", where);
  size_t written = 0;
  const int error = system_.Write(channel.fd, bytes.data(), bytes.size(), written);
  // A failed write also gives up the channel, whereas a failed read leaves it open.
  if (error != 0) FailClosing(number, "write", error, where);
  channel.position += static_cast<int64_t>(bytes.size());
}

int64_t Channels::ChannelLength(int number, Where where) {
  Channel& channel = Require(number, where);
  // With 1000 bytes on the host and 40 more in an output buffer, position is 1040 and so is the
  // length.
  host::FileInfo info;
  if (const int error = system_.FileStat(channel.fd, info); error != 0) {
    FailOn(channel, "read", error, where);
  }
  if (!channel.regular) return 0;
  // Text still in the buffer belongs to the file already.
  return IsTextOutput(channel.mode) ? std::max(info.size, channel.position) : info.size;
}

}  // namespace tvx
