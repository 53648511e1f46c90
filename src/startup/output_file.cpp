#include "startup/output_file.h"

#include <cerrno>
#include <string>

#include "fileservices/failure_detail.h"
#include "host/dosview/codepage.h"

namespace tvx {
namespace {

constexpr int kKeyPollMilliseconds = 100;
constexpr int kControlChannel = 1;
constexpr int kListChannel = 2;

// Waits for a key; an empty key when standard input has ended first.
std::string WaitForAnyKey(Frame& frame) {
  Screen& screen = frame.screen();
  screen.Flush();
  for (;;) {
    bool inputEnded = false;
    std::string key = screen.ReadKey(inputEnded);
    if (!key.empty() || inputEnded) return key;
    frame.CheckSignal();
    frame.system().WaitForKey(kKeyPollMilliseconds);
  }
}

enum class Refusal { Option, InputEnded };

// An existing file that the run may not touch: the stop of "/-OVERWRITE".
[[noreturn]] void RefuseExistingFile(std::string_view name, Refusal refusal, Frame& frame) {
  frame.screen().PrintText("Output file already exists.  Specify /OVERWRITE next time",
                           LineEnd::Ended);
  FailureDetail detail = HostFailure("file list file " + std::string(name),
                                     frame.dos().Resolve(name).hostPath, EEXIST);
  if (refusal == Refusal::InputEnded) {
    detail.reason += " (standard input ended before the question had an answer)";
  }
  frame.ReportFailure(detail);
  frame.EndRun(1);
}

// The key as typed, except that control characters (the NUL of a function key,
// Enter, Escape) show as blanks, as the PC screen shows NUL, instead of moving
// the terminal's cursor.
std::string KeyEcho(std::string_view key) {
  std::string echo(key);
  for (char& c : echo) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = ' ';
  }
  return echo;
}

char AskForAnswer(std::string_view name, bool appendAllowed, Frame& frame) {
  Screen& screen = frame.screen();
  const std::string_view question =
      appendAllowed ? "Overwrite, Append to, or Quit (O,A,Q)? " : "Overwrite or Quit (O,Q)? ";
  const std::string_view validKeys = appendAllowed ? "QNOA" : "QNO";
  for (;;) {
    screen.PrintText("Output file " + std::string(name) + " already exists.", LineEnd::Ended);
    screen.PrintText(question, LineEnd::Kept);
    std::string key = WaitForAnyKey(frame);
    screen.PrintText(KeyEcho(key), LineEnd::Ended);
    // Nobody is left to answer (a job under cron): doing nothing would look
    // like success, so the run stops as it does for an existing file under
    // "/-OVERWRITE".
    if (key.empty()) RefuseExistingFile(name, Refusal::InputEnded, frame);
    char answer = static_cast<char>(host::Cp850Upper(static_cast<unsigned char>(key[0])));
    if (answer != '\0' && validKeys.find(answer) != std::string_view::npos) return answer;
  }
}

}  // namespace

void OpenOutputFile(std::string_view name, int channel, std::string_view appendAllowed,
                    const RunOptions& options, Frame& frame, FileServices& files) {
  const bool exists = files.FileExists(name) != 0;
  const std::string& mode = options.overwriteMode;

  char answer;
  if (exists) {
    if (mode == "N") RefuseExistingFile(name, Refusal::Option, frame);
    answer = mode.empty() ? AskForAnswer(name, appendAllowed == "Y", frame) : mode[0];
  } else {
    answer = mode.empty() ? 'O' : mode[0];
  }

  Channels& channels = frame.channels();
  switch (answer) {
    case 'Q':
    case 'N':
      if (exists) frame.EndRun(0);
      if (channel != 0) channels.OpenChannel(name, channel, ChannelMode::Output);
      break;
    case 'O':
      if (channel != 0) {
        channels.OpenChannel(name, channel, ChannelMode::Output);
      } else if (exists) {
        channels.DeleteFile(name);
      }
      break;
    case 'A':
      if (channel != 0) channels.OpenChannel(name, channel, ChannelMode::Append);
      break;
    default:
      break;
  }
}

namespace {

[[noreturn]] void RefuseRecordFile(std::string_view name, const std::string& hostPath,
                                   std::string reason, Frame& frame) {
  frame.ReportFailure({"record file " + std::string(name), hostPath, std::move(reason)});
  frame.EndRun(1);
}

}  // namespace

void OpenRecordFile(std::string_view name, Frame& frame, FileServices& files) {
  const host::ResolvedPath target = frame.dos().Resolve(name);
  Channels& channels = frame.channels();
  if (target.status == host::PathStatus::Found) {
    // Emptied, the file list file (or the control card file) would be lost.
    host::FileInfo info;
    if (frame.system().Stat(target.hostPath, info) == 0) {
      if (channels.HoldsFile(kListChannel, info))
        RefuseRecordFile(name, target.hostPath, "is the file list file", frame);
      if (channels.HoldsFile(kControlChannel, info))
        RefuseRecordFile(name, target.hostPath, "is the control card file", frame);
    }
  }
  try {
    channels.OpenChannel(name, kRecordChannel, ChannelMode::Output);
  } catch (const RunStop& stop) {
    if (stop.kind != RunStop::Kind::Error) throw;
    // What failed is the record file, whatever the open called it.
    const std::string& hostPath =
        stop.detail.hostPath.empty() ? target.hostPath : stop.detail.hostPath;
    RefuseRecordFile(
        name, hostPath,
        stop.detail.empty() ? std::string(ErrorMessage(stop.error)) : stop.detail.reason, frame);
  }
  // It grows as the run goes: a search that meets it must see it as it is.
  host::FileInfo written;
  const int fd = channels.HostDescriptor(kRecordChannel);
  if (fd >= 0 && frame.system().FileStat(fd, written) == 0) files.NoteWrittenFile(written);
}

}  // namespace tvx
