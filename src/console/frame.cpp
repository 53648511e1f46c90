#include "console/frame.h"

#include <cstdio>
#include <string>

#include "host/dosview/fnv1a.h"

namespace tvx {
namespace {

// How long "Press any key" stands before typed-ahead keys are thrown away.
constexpr int kPressAnyKeyPauseMs = 500;
constexpr int kKeyWaitSliceMs = 100;
// Typed-ahead keys are read away up to this many, so a flood cannot hold us.
constexpr int kMostKeysDiscarded = 4096;
constexpr int kSequenceTailMs = 40;

// The place of a failure as "FFFF:LLLL": a 16-bit hash of the source file's
// name and the line number, enough to find the failing call.
std::string FailureAddress(const std::source_location& where) {
  std::string_view file = where.file_name();
  const size_t slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const uint32_t hash = host::Fnv1a32(file);
  const unsigned segment = (hash >> 16 ^ hash) & 0xFFFFu;
  const unsigned offset = static_cast<unsigned>(where.line()) & 0xFFFFu;
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", segment, offset);
  return text;
}

}  // namespace

Frame::Frame(host::System& system, host::DosView& dos)
    : system_(system), dos_(dos), screen_(system), channels_(system, dos) {}

std::optional<int> Frame::Run(const std::function<void()>& body) {
  try {
    try {
      body();
    } catch (const RunStop& stop) {
      Stop(stop);
    }
  } catch (const RunEnded& ended) {
    return ended.exitStatus;
  }
  return std::nullopt;
}

void Frame::Stop(const RunStop& stop) {
  if (stop.kind == RunStop::Kind::InputEnded) EndRun(0);
  if (stop.kind == RunStop::Kind::Signal) EndBySignal(stop.signal);
  ErrorStop(stop.error, stop.detail, stop.where);
}

void Frame::ReportFailure(const FailureDetail& detail) {
  if (!detail.empty()) WriteStandardError(FailureLine(detail));
}

void Frame::ReportWarning(std::string_view text) {
  WriteStandardError(StandardErrorLine(text));
}

void Frame::WriteStandardError(const std::string& line) {
  if (screen_.IsTerminal() && system_.StderrSharesStdoutTerminal()) return;
  // Where both streams reach one terminal or file, the line follows what
  // standard output has shown so far.
  system_.FlushStdout();
  system_.WriteStderr(line);
}

void Frame::SetEndNotice(std::function<void(int exitStatus)> notice) {
  endNotice_ = std::move(notice);
}

std::optional<RunStop> Frame::NoteEnd(int exitStatus) {
  if (!endNotice_) return std::nullopt;
  // Taken first: an end that a failed notice leads to does not call it again.
  const std::function<void(int)> notice = std::move(endNotice_);
  endNotice_ = nullptr;
  try {
    notice(exitStatus);
  } catch (const RunStop& stop) {
    return stop;
  }
  return std::nullopt;
}

void Frame::EndRun(int exitStatus) {
  // A signal already here ends the run as a signal, and the notice says so.
  if (endNotice_) {
    CheckSignal();
    if (const std::optional<RunStop> failed = NoteEnd(exitStatus)) Stop(*failed);
  }
  // Closing can still fail (the last buffer of the file list file); that ends
  // the run through the error stop instead.
  try {
    channels_.CloseAllChannels();
  } catch (const RunStop& failed) {
    Stop(failed);
  }
  // A signal that came after the last look at the signals, while the run was
  // ending, still ends it as a signal: a script must not read it as success.
  CheckSignal();
  screen_.EndStreamLine();
  screen_.Flush();
  throw RunEnded{exitStatus};
}

void Frame::ErrorStop(RunError error, std::source_location where) {
  ErrorStop(error, FailureDetail{}, where);
}

void Frame::ErrorStop(RunError error, const FailureDetail& detail, std::source_location where) {
  screen_.Flush();
  std::string text = "\r\n";
  text += ErrorMessage(error);
  text += " in module TOVRINAX at address ";
  text += FailureAddress(where);
  text += "\r\n";
  system_.WriteStdout(text);
  system_.FlushStdout();
  ReportFailure(detail);
  // A notice that fails leaves this stop as it is.
  NoteEnd(255);
  channels_.CloseAllForStop();
  if (system_.StdinIsTerminal() && system_.StdoutIsTerminal()) {
    system_.WriteStdout("\r\nPress any key to return to system");
    system_.FlushStdout();
    system_.SleepMilliseconds(kPressAnyKeyPauseMs);
    CheckSignal();
    unsigned char byte = 0;
    for (int i = 0; i < kMostKeysDiscarded; ++i) {
      if (system_.ReadKeyByte(byte) != host::KeyRead::Byte) break;
    }
    for (;;) {
      CheckSignal();
      const host::KeyRead read = system_.ReadKeyByte(byte);
      if (read != host::KeyRead::None) break;
      system_.WaitForKey(kKeyWaitSliceMs);
    }
    // The rest of a function key's escape sequence is not left for the shell.
    system_.WaitForKey(kSequenceTailMs);
    for (int i = 0; i < kMostKeysDiscarded; ++i) {
      if (system_.ReadKeyByte(byte) != host::KeyRead::Byte) break;
    }
    system_.WriteStdout("\r\n");
    system_.FlushStdout();
  }
  throw RunEnded{255};
}

void Frame::EndBySignal(int signal) {
  NoteEnd(128 + signal);
  channels_.CloseAllForStop();
  screen_.ParkCursor(24, 1);
  screen_.Flush();
  throw RunEnded{128 + signal};
}

void Frame::CheckSignal() {
  const int signal = system_.PendingSignal();
  if (signal != 0) EndBySignal(signal);
}

}  // namespace tvx
