/*
 * Reads and writes text channels through one per-channel buffer, which holds unread input on an
 * input channel and unwritten output on an output or append channel. Lines are taken byte by byte
 * from that buffer, which is refilled only once it is used up; written lines collect in it until
 * it is large enough to flush. The channel's position counts bytes consumed or accepted, not bytes
 * moved by the host, so it differs from the host's file offset while the buffer holds anything.
 * The whole-input scan relies on this to go back to the next unread byte.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/channels.h"
#include "console/channels_impl.h"
#include "console/run_error.h"
#include "host/dosview/codepage.h"

// Text channels: lines read up to their ends, the input scanned whole, lines
// written through a buffer.
namespace tvx {
namespace {

constexpr size_t kScanPieceSize = 65536;

}  // namespace

// Overwrites the buffer, so every byte in it must have been consumed first. Returning 0 with an
// empty buffer means end of file; an error empties the buffer too.
int Channels::FillBuffer(Channel& channel) {
  channel.buffer.resize(kTextBufferSize);
  size_t got = 0;
  const int error = system_.Read(channel.fd, channel.buffer.data(), kTextBufferSize, got);
  channel.buffer.resize(error == 0 ? got : 0);
  channel.next = 0;
  return error;
}

bool Channels::HasByteAhead(Channel& channel, const Where& where) {
  if (channel.next < channel.buffer.size()) return true;
  if (const int error = FillBuffer(channel); error != 0) FailOn(channel, "read", error, where);
  if (!channel.buffer.empty()) return true;
  channel.atEnd = true;
  return false;
}

// For text input this may read from the host to look one byte ahead, but it consumes nothing: a
// Ctrl-Z stays unread and marks the end.
bool Channels::AtEndOfChannel(int number, Where where) {
  Channel& channel = Require(number, where);
  if (IsTextOutput(channel.mode)) Fail(RunError::BadFileMode, where);
  if (channel.mode == ChannelMode::Binary) {
    host::FileInfo info;
    if (const int error = system_.FileStat(channel.fd, info); error != 0) {
      FailOn(channel, "read", error, where);
    }
    // Binary channels go by position against the file's current size; one that is not a regular
    // file has no usable size and counts as at its end.
    return !channel.regular || channel.position >= info.size;
  }
  if (channel.atEnd || !HasByteAhead(channel, where)) return true;
  if (static_cast<unsigned char>(channel.buffer[channel.next]) == kCtrlZ) channel.atEnd = true;
  return channel.atEnd;
}

std::string Channels::ReadLine(int number, Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Input) Fail(RunError::BadFileMode, where);
  if (AtEndOfChannel(number, where)) Fail(RunError::InputPastEndOfFile, where);
  std::string line;
  while (HasByteAhead(channel, where)) {
    const auto byte = static_cast<unsigned char>(channel.buffer[channel.next]);
    if (byte == kCtrlZ) {
      // Left unread: the channel stays at its end.
      channel.atEnd = true;
      break;
    }
    ++channel.next;
    ++channel.position;
    // NUL bytes are dropped from the line but still counted in the position, which must match the
    // file's bytes.
    if (byte == 0) continue;
    // Text files on this host end their lines with LF alone; an LF that
    // follows a CR is taken with it, so CR LF ends one line, not two.
    if (byte == '\n') break;
    if (byte == '\r') {
      // The CR may be the buffer's last byte. Without this refill, a CR LF split across two reads
      // would give an extra empty line.
      if (channel.next >= channel.buffer.size()) {
        if (const int error = FillBuffer(channel); error != 0) {
          FailOn(channel, "read", error, where);
        }
      }
      if (channel.next < channel.buffer.size() && channel.buffer[channel.next] == '\n') {
        ++channel.next;
        ++channel.position;
      }
      break;
    }
    // Checked before appending, so a line of exactly the limit passes if its end comes next.
    if (static_cast<int64_t>(line.size()) == kLongestLine) {
      Fail(RunError::IllegalFunctionCall, where,
           {What("read", channel.dosName), channel.hostPath,
            "a line longer than " + std::to_string(kLongestLine) + " characters"});
    }
    line += static_cast<char>(byte);
  }
  return line;
}

// Hands over everything from the next unread byte up to Ctrl-Z or end of file, then rewinds, so
// line reading goes on as if nothing happened. False means the channel cannot be rewound and
// nothing was read. Pieces may split a line, and each view lasts only for its call.
bool Channels::ScanInput(int number, const std::function<void(std::string_view)>& take,
                         Where where) {
  Channel& channel = Require(number, where);
  if (channel.mode != ChannelMode::Input) Fail(RunError::BadFileMode, where);
  if (!channel.regular) return false;
  if (channel.atEnd) return true;
  if (const int error = system_.Seek(channel.fd, channel.position); error != 0) {
    FailOn(channel, "read", error, where);
  }
  // These bytes will be read again after the rewind; keeping them would deliver them twice.
  channel.buffer.clear();
  channel.next = 0;
  // Bigger reads than the line buffer's: the whole file goes by here.
  std::string piece(kScanPieceSize, '\0');
  for (;;) {
    size_t got = 0;
    if (const int error = system_.Read(channel.fd, piece.data(), piece.size(), got); error != 0) {
      FailOn(channel, "read", error, where);
    }
    if (got == 0) break;
    const std::string_view read(piece.data(), got);
    const size_t ctrlZ = read.find(static_cast<char>(kCtrlZ));
    take(read.substr(0, ctrlZ));
    if (ctrlZ != std::string_view::npos) break;
  }
  if (const int error = system_.Seek(channel.fd, channel.position); error != 0) {
    FailOn(channel, "read", error, where);
  }
  return true;
}

// After a failure the unwritten rest stays at the front: if 40 of 100 bytes went out, 60 remain.
int Channels::FlushBuffer(Channel& channel) {
  if (channel.buffer.empty()) return 0;
  size_t written = 0;
  const int error =
      system_.Write(channel.fd, channel.buffer.data(), channel.buffer.size(), written);
  if (error == 0) written = channel.buffer.size();
  channel.buffer.erase(0, written);
  return error;
}

void Channels::WriteLine(int number, std::string_view text, Where where) {
  Channel& channel = Require(number, where);
  if (!IsTextOutput(channel.mode)) Fail(RunError::BadFileMode, where);
  const size_t before = channel.buffer.size();
  channel.buffer += host::Cp850ToUtf8Printable(text);
  channel.buffer += "\r\n";
  // Counted after conversion, since UTF-8 text can be longer than its code page 850 source.
  channel.position += static_cast<int64_t>(channel.buffer.size() - before);
  if (channel.buffer.size() >= kTextBufferSize) {
    if (const int error = FlushBuffer(channel); error != 0)
      FailClosing(number, "write", error, where);
  }
}

void Channels::WriteNow(int number, std::string_view bytes, Where where) {
  Channel& channel = Require(number, where);
  if (!IsTextOutput(channel.mode)) Fail(RunError::BadFileMode, where);
  // What the buffer holds comes first, so the bytes keep their place.
  channel.buffer += bytes;
  channel.position += static_cast<int64_t>(bytes.size());
  if (const int error = FlushBuffer(channel); error != 0)
    FailClosing(number, "write", error, where);
}

}  // namespace tvx
