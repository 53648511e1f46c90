// The whole program on any control card file (up to 4 KiB) over the fake host,
// a small tree of source and destination directories, sometimes with a host
// fault injected at the start or at the first copy. Every run ends (RunEnded)
// with status 0, 1, 255 or 128+n; it writes only into the destination
// directory of the file at hand (the destination directory and the directory
// part of the specification) and the file list file; every file it leaves
// new or changed is a true copy (contents and stamp) of a file of the same
// name; it removes nothing but stale temporary files, leaves no temporary
// file and no open descriptor; without faults, every line of the file list
// file has its fixed length. A list-only run (/L) changes nothing but its
// file list file, which holds the lines of the real run.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/control_card.h"
#include "engine/run.h"
#include "host/dosview/codepage.h"
#include "host/dosview/dos_view.h"
#include "support/fake/fake_system.h"

namespace {

constexpr size_t kLongestCard = 4096;
constexpr std::string_view kListFile = "/work/out.lst";
constexpr std::string_view kStaleTemporary = "/work/DST/.A.TXT.1.tvx-tmp";

// A broken property aborts, naming its line, so that the fuzzer keeps the input.
void Check(bool holds, int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "property of line %d does not hold\n", line);
  std::abort();
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// A fault for the fuzzer to choose: which operation fails, how, how often, and
// whether it is armed at the start of the run or when the first copy begins.
struct Fault {
  bool armed = false;
  bool atFirstCopy = false;
  host::FakeSystem::Op op = host::FakeSystem::Op::Write;
  int error = EIO;
  int times = 1;
};

// The fake host that checks every change the program makes against the run's
// current destination.
class WatchedHost : public host::FakeSystem {
 public:
  const tvx::Run* run = nullptr;
  Fault fault;

  int Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) override {
    if ((flags & (host::kOpenWrite | host::kOpenCreate)) != 0) Changing(path);
    return FakeSystem::Open(path, flags, createMode, fd);
  }
  int Unlink(const std::string& path) override {
    Changing(path);
    return FakeSystem::Unlink(path);
  }
  int Rename(const std::string& from, const std::string& to) override {
    Changing(from);
    Changing(to);
    return FakeSystem::Rename(from, to);
  }
  int OpenUnnamed(const std::string& directory, uint32_t permissions, int& fd) override {
    Copying(directory);
    return FakeSystem::OpenUnnamed(directory, permissions, fd);
  }
  int LinkUnnamed(int fd, const std::string& path) override {
    Changing(path);
    return FakeSystem::LinkUnnamed(fd, path);
  }
  int SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                int32_t nanoseconds) override {
    Changing(path);
    return FakeSystem::SetModificationTimeByPath(path, seconds, nanoseconds);
  }

 private:
  void Changing(const std::string& path) {
    if (path == kListFile) return;
    Copying(ParentOf(path));
  }

  // The host directory that the file at hand is copied into: the destination
  // directory and the specification's own directory part, resolved afresh.
  void Copying(const std::string& directory) {
    Check(run != nullptr);
    const std::string& spec = run->currentSpec;
    const size_t cut = spec.find_last_of("\\/");
    const std::string dosDirectory =
        run->destDir + (cut == std::string::npos ? "" : spec.substr(0, cut + 1));
    // The program makes no directories, so where one leads stays the same.
    auto known = destinations_.find(dosDirectory);
    if (known == destinations_.end()) {
      host::DosView view(*this);
      const host::ResolvedPath place = view.Resolve(dosDirectory + "X");
      Check(place.status == host::PathStatus::Found || place.status == host::PathStatus::Missing);
      known = destinations_.emplace(dosDirectory, place.hostDirectory).first;
    }
    Check(known->second == directory);
    if (fault.armed && fault.atFirstCopy) {
      FailNext(fault.op, fault.error, fault.times);
      fault.armed = false;
    }
  }

  std::map<std::string, std::string> destinations_;  // DOS directory -> host directory
};

constexpr int64_t kOld = 700000000;     // 1992
constexpr int64_t kMiddle = 720000000;  // 1992
constexpr int64_t kNew = 740000000;     // 1993

void BuildTree(WatchedHost& host, const std::string& card) {
  host.SetCurrentDirectory("/work");
  host.AddFile("/work/CARDS", card, kMiddle);
  host.AddFile("/work/SRC/A.TXT", "alpha", kNew);
  host.AddFile("/work/SRC/B.DOC", "bravo", kOld);
  host.AddFile("/work/SRC/readme.txt", "readme small", kMiddle);
  host.AddFile("/work/SRC/README.TXT", "readme capital", kNew);
  host.AddFile("/work/SRC/Long Name File.text", "long name", kMiddle);
  host.AddFile("/work/SRC/EMPTY.DAT", "", kNew);
  host.AddFile("/work/SRC/RO.TXT", "read-only target", kNew);
  host.AddFile("/work/SRC/FIFO.TXT", "fifo target", kNew);
  host.AddFile("/work/SRC/LOCKED.TXT", "unreadable", kNew);
  host.SetUnreadable("/work/SRC/LOCKED.TXT");
  host.AddSpecial("/work/SRC/PIPE");
  host.AddFile("/work/SRC/SUB/A.TXT", "alpha of sub", kMiddle);
  host.AddFile("/work/SRC/SUB/C.TXT", "charlie", kMiddle);
  host.AddFile("/work/DST/A.TXT", "old alpha", kOld);
  host.AddFile("/work/DST/B.DOC", "newer bravo", kNew);
  host.AddFile("/work/DST/RO.TXT", "read-only", kOld, 0444);
  host.AddSpecial("/work/DST/FIFO.TXT");
  host.AddFile(std::string(kStaleTemporary), "stale", kOld);
  host.AddDirectory("/work/DST/SUB");
  host.AddDirectory("/work/DST2");
  host.AddFile("/work/NOTDIR", "a file", kOld);
  host.AddFile("/media/d/D.TXT", "delta", kNew);
  host.SetEnvironment("TOVRINAX_DRIVES", "D=/media/d;E=/media/e");
}

struct Entry {
  host::FileType type = host::FileType::Missing;
  std::string contents;
  int64_t mtimeSeconds = 0;
  int32_t mtimeNanoseconds = 0;
};

using Tree = std::map<std::string, Entry>;

Tree TreeOf(const host::FakeSystem& host) {
  Tree tree;
  host.VisitTree(
      [&](const std::string& path, const host::FileInfo& info, const std::string& contents) {
        tree.emplace(path, Entry{info.type, contents, info.mtimeSeconds, info.mtimeNanoseconds});
      });
  return tree;
}

bool SameEntry(const Entry& a, const Entry& b) {
  return a.type == b.type && a.contents == b.contents && a.mtimeSeconds == b.mtimeSeconds &&
         a.mtimeNanoseconds == b.mtimeNanoseconds;
}

std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A file the run made or changed must be a copy of a file of the same name
// (in any case): the same bytes and the same stamp. A copy whose stamp could
// not be set keeps the time it was written.
bool IsCopyOfSomeFile(const std::string& path, const Entry& entry, const Tree& before,
                      bool stampMayFail) {
  if (entry.type != host::FileType::Regular) return false;
  for (const auto& [otherPath, other] : before) {
    const bool sameStamp = other.mtimeSeconds == entry.mtimeSeconds &&
                           other.mtimeNanoseconds == entry.mtimeNanoseconds;
    if (other.type == host::FileType::Regular &&
        Folded(BaseOf(otherPath)) == Folded(BaseOf(path)) && other.contents == entry.contents &&
        (sameStamp || stampMayFail)) {
      return true;
    }
  }
  return false;
}

const char* const kCommandLines[] = {
    "CARDS /Q", "CARDS /FOUT.LST /FULL",    "CARDS /ALL /FOUT.LST",
    "CARDS",    "CARDS /L /FOUT.LST /FULL",
};
constexpr size_t kListOnly = 4;
constexpr size_t kListOnlyAsReal = 1;

Fault ChooseFault(FuzzedDataProvider& input) {
  using Op = host::FakeSystem::Op;
  static constexpr Op kOps[] = {Op::Open, Op::Read,          Op::Write,   Op::Close, Op::Rename,
                                Op::Stat, Op::ListDirectory, Op::SetTime, Op::Link};
  static constexpr int kErrors[] = {EIO, ENOSPC, EACCES, ENOENT, EROFS};
  Fault fault;
  const uint8_t choice = input.ConsumeIntegral<uint8_t>();
  if (choice < 160) return fault;
  fault.armed = true;
  fault.atFirstCopy = (choice & 1) != 0;
  fault.op = kOps[choice % std::size(kOps)];
  fault.error = kErrors[input.ConsumeIntegralInRange<size_t>(0, std::size(kErrors) - 1)];
  fault.times = input.ConsumeIntegralInRange(1, 3);
  return fault;
}

struct Settings {
  bool terminal = false;
  bool unnamedFiles = true;
  bool kernelCopy = false;
  Fault fault;
};

struct Outcome {
  int status = -1;
  Tree before;
  Tree after;
  std::string list;  // the file list file, empty when there is none
};

// One run of the program over a fresh tree, checked on every property that
// holds for any run.
Outcome RunChecked(const std::string& card, const char* commandLine, const Settings& settings) {
  WatchedHost host;
  BuildTree(host, card);
  host.SetStdoutTerminal(settings.terminal);
  host.SetStdinTerminal(settings.terminal);
  host.EnableUnnamedFiles(settings.unnamedFiles);
  host.EnableCopyRange(settings.kernelCopy);
  host.EndKeys();
  const Fault& fault = settings.fault;
  host.fault = fault;
  if (fault.armed && !fault.atFirstCopy) host.FailNext(fault.op, fault.error, fault.times);
  // The tree is the same for every input but for the card.
  static const Tree kBefore = TreeOf(host);
  Outcome outcome;
  outcome.before = kBefore;
  outcome.before["/work/CARDS"].contents = card;
  const Tree& before = outcome.before;

  // As RunProgram, but with the run in reach of the checks.
  auto run = std::make_unique<tvx::Run>(host, commandLine);
  host.run = run.get();
  const int status = run->frame.Run([&] { tvx::RunUpdate(*run); }).value_or(-1);
  outcome.status = status;
  Check(status == 0 || status == 1 || status == 255 || (status > 128 && status < 160));
  Check(host.OpenFileCount() == 0);
  host.run = nullptr;
  run.reset();
  Check(host.OpenDirectoryCount() == 0);

  outcome.after = TreeOf(host);
  const Tree& after = outcome.after;
  for (const auto& [path, entry] : before) {
    if (after.count(path) == 0) Check(path == kStaleTemporary);
  }
  const auto list = after.find(std::string(kListFile));
  if (list != after.end()) outcome.list = list->second.contents;
  for (const auto& [path, entry] : after) {
    if (path == kListFile) continue;
    const auto old = before.find(path);
    if (old != before.end() && SameEntry(old->second, entry)) continue;
    Check(BaseOf(path)[0] != '.');
    // The file list file itself may be copied while it is being written.
    const bool listCopy = list != after.end() && Folded(BaseOf(path)) == "OUT.LST" &&
                          outcome.list.starts_with(entry.contents);
    const bool stampMayFail = fault.armed && fault.op == host::FakeSystem::Op::SetTime;
    Check(listCopy || IsCopyOfSomeFile(path, entry, before, stampMayFail));
  }

  // Each line of the file list file is one picture: 80 characters, 127 with
  // the dates and times (which always fit their fields).
  if (list != after.end() && !fault.armed) {
    const size_t width =
        std::string_view(commandLine).find("/FULL") != std::string_view::npos ? 127 : 80;
    std::string_view text = outcome.list;
    while (!text.empty()) {
      const size_t end = text.find("\r\n");
      Check(end != std::string_view::npos);
      Check(host::Utf8ToCp850(text.substr(0, end)).size() == width);
      text.remove_prefix(end + 2);
    }
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLongestCard + 8) return 0;
  FuzzedDataProvider input(data, size);
  // The settings come from the end of the input, the card is the rest.
  const size_t line = input.ConsumeIntegralInRange<size_t>(0, std::size(kCommandLines) - 1);
  Settings settings;
  settings.terminal = input.ConsumeBool();
  settings.unnamedFiles = input.ConsumeBool();
  settings.kernelCopy = input.ConsumeBool();
  settings.fault = ChooseFault(input);
  const std::string card = input.ConsumeRemainingBytesAsString();

  const Outcome outcome = RunChecked(card, kCommandLines[line], settings);
  if (line != kListOnly) return 0;

  // A list-only run changes nothing but its file list file, and when the real
  // run over the same tree ends normally, it ends so too with the same lines.
  for (const auto& [path, entry] : outcome.after) {
    if (path == kListFile) continue;
    const auto old = outcome.before.find(path);
    Check(old != outcome.before.end() && SameEntry(old->second, entry));
  }
  Check(outcome.after.size() ==
        outcome.before.size() + outcome.after.count(std::string(kListFile)));
  if (settings.fault.armed) return 0;
  const Outcome real = RunChecked(card, kCommandLines[kListOnlyAsReal], settings);
  if (real.status == 0) {
    Check(outcome.status == 0);
    Check(outcome.list == real.list);
  }
  return 0;
}
