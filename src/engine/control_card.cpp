#include "engine/control_card.h"

#include <array>
#include <string>

#include "engine/update_pass.h"
#include "host/codepage.h"
#include "startup/command_line.h"

namespace tvx {
namespace {

constexpr std::string_view kTitle = "TOVRINAX           Last revised 05/15/93";
constexpr int kControlChannel = 1;
constexpr size_t kLongestSpec = 12;
constexpr char kCtrlZ = 26;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The number of bytes of the UTF-8 sequence that the byte starts (1 for a byte
// that cannot start one; the validity test rejects those).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Where the last, possibly unfinished, sequence of a block starts, so that it
// can be tested together with the next block.
size_t UnfinishedTail(std::string_view block) {
  for (size_t back = 1; back <= 3 && back <= block.size(); ++back) {
    unsigned char byte = static_cast<unsigned char>(block[block.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    return SequenceLength(byte) > back ? block.size() - back : block.size();
  }
  return block.size();
}

// Whether the control card file, up to its Ctrl-Z, is valid UTF-8. It is read
// in blocks so that a huge file needs no more memory than a small one.
bool ControlCardIsUtf8(host::DosView& dos, std::string_view name) {
  host::ResolvedPath resolved = dos.Resolve(name);
  if (resolved.status != host::PathStatus::Found) return false;
  host::System& system = dos.system();
  int fd = -1;
  if (system.Open(resolved.hostPath, host::kOpenRead | host::kOpenNonBlocking, 0, fd) != 0) {
    return false;
  }
  bool valid = true;
  std::string pending;
  std::array<char, 65536> buffer;
  for (;;) {
    size_t got = 0;
    if (system.Read(fd, buffer.data(), buffer.size(), got) != 0) {
      valid = false;
      break;
    }
    if (got == 0) {
      valid = pending.empty();
      break;
    }
    std::string_view chunk(buffer.data(), got);
    size_t ctrlZ = chunk.find(kCtrlZ);
    bool last = ctrlZ != std::string_view::npos;
    if (last) chunk = chunk.substr(0, ctrlZ);
    pending.append(chunk);
    size_t whole = last ? pending.size() : UnfinishedTail(pending);
    if (!host::IsValidUtf8(std::string_view(pending).substr(0, whole))) {
      valid = false;
      break;
    }
    pending.erase(0, whole);
    if (last) break;
  }
  system.Close(fd);
  return valid;
}

// Upper case, then trailing blanks removed; leading blanks stay.
std::string NormaliseLine(std::string_view line, bool utf8) {
  std::string text = host::Cp850UpperCase(utf8 ? host::Utf8ToCp850(line) : std::string(line));
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

std::string DirectiveText(std::string_view line) {
  std::string_view text = line.substr(2);
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

void SetDirectory(Run& run, DirectoryKind kind, std::string_view line) {
  std::string directory = DirectiveText(line);
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  std::string& stored = kind == DirectoryKind::Source ? run.sourceDir : run.destDir;
  stored = directory;
  run.progress.ShowDirectory(kind, stored);
  if (run.files.DirExists(std::string_view(stored).substr(0, stored.size() - 1)) == 0) {
    run.progress.ShowDirectoryStop(kind, stored);
    run.frame.EndRun(1);
  }
  run.exclusions.count = 0;
}

void SetExclusions(Run& run, std::string_view line) {
  SplitWords(DirectiveText(line), " ", run.words);
  run.exclusions.count = 10;
  for (int16_t i = 1; i <= 10; ++i) {
    run.exclusions.patterns[i] = run.words[i];
    if (run.words[i].empty()) {
      run.exclusions.count = static_cast<int16_t>(i - 1);
      break;
    }
  }
}

// Cuts an inline comment: the first ":" after the first character, then the
// first ";" after the first character, then trailing blanks.
std::string CutFileSpec(std::string_view line) {
  std::string spec(line);
  size_t colon = spec.find(':', 1);
  if (colon != std::string::npos) spec.resize(colon);
  size_t semicolon = spec.find(';', 1);
  if (semicolon != std::string::npos) spec.resize(semicolon);
  size_t end = spec.find_last_not_of(' ');
  spec.resize(end == std::string::npos ? 0 : end + 1);
  return spec;
}

void HandleLine(Run& run, const std::string& line) {
  if (line.empty() || line[0] == ';' || line[0] == ':') return;
  std::string_view head = std::string_view(line).substr(0, 2);
  if (head == "-F" || head == "-S") {
    SetDirectory(run, DirectoryKind::Source, line);
  } else if (head == "-T" || head == "-D") {
    SetDirectory(run, DirectoryKind::Destination, line);
  } else if (head == "-X") {
    SetExclusions(run, line);
  } else {
    std::string spec = CutFileSpec(line);
    if (spec.size() > kLongestSpec) {
      run.progress.ShowInvalidInput(spec);
      run.frame.EndRun(1);
    }
    UpdateFileSpec(run, spec);
  }
}

}  // namespace

void RunUpdate(Run& run) {
  Screen& screen = run.frame.screen();
  screen.ClearTextWindow();
  screen.PrintText(kTitle, LineEnd::Ended);
  ParseCommandLine(run.commandLine, run.options, run.words, run.frame, run.files);

  run.counters = UpdateCounters{};
  run.exclusions.count = 0;
  const bool utf8 = ControlCardIsUtf8(run.dos, run.options.controlFileName);

  Channels& channels = run.frame.channels();
  bool firstLine = true;
  while (!channels.AtEndOfChannel(kControlChannel)) {
    run.frame.CheckSignal();
    std::string line = channels.ReadLine(kControlChannel);
    // Editors that save UTF-8 may put a byte order mark before the first line.
    if (firstLine && utf8 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    firstLine = false;
    HandleLine(run, NormaliseLine(line, utf8));
  }

  run.progress.ParkCursor();
  run.frame.EndRun(0);
}

}  // namespace tvx
