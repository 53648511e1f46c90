// The cost of finding names in real directories of 1,000 to 100,000 entries:
// one lookup, the destination check of the update pass (FileExists and both
// stamp reads), the first lookup that builds a directory's index, and a whole
// directory search. Per-lookup figures should not grow with the directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileservices/file_services.h"
#include "host/dosview/dos_view.h"
#include "host/os/real_system.h"

namespace {

// Directories of lower-case 8.3 names, made once per size and removed at exit.
class Trees {
 public:
  ~Trees() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  // The DOS form of the directory holding count files.
  const std::string& DosDirectory(int count) {
    auto it = dos_.find(count);
    if (it != dos_.end()) return it->second;
    if (root_.empty()) {
      const char* base = getenv("TMPDIR");
      std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tvxbench-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      root_ = pattern;
    }
    std::string directory = root_ + "/n" + std::to_string(count);
    std::filesystem::create_directory(directory);
    for (int i = 0; i < count; ++i) {
      std::string path = directory + "/" + FileName(i);
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) std::abort();
      close(fd);
    }
    std::string dos = "C:" + directory;
    for (char& c : dos) {
      if (c == '/') c = '\\';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return dos_[count] = dos;
  }

  std::string HostDirectory(int count) {
    DosDirectory(count);
    return root_ + "/n" + std::to_string(count);
  }

  static std::string FileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%07d.txt", i);
    return name;
  }
  static std::string DosName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    return name;
  }

 private:
  std::string root_;
  std::map<int, std::string> dos_;
};

Trees& SharedTrees() {
  static Trees trees;
  return trees;
}

// DOS paths of every file, visited in a scattered order so that no cache of
// "the last name" helps.
std::vector<std::string> PathsOf(int count) {
  const std::string& directory = SharedTrees().DosDirectory(count);
  std::vector<std::string> paths;
  paths.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    int scattered = static_cast<int>((static_cast<int64_t>(i) * 7919) % count);
    paths.push_back(directory + "\\" + Trees::DosName(scattered));
  }
  return paths;
}

void Lookup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> paths = PathsOf(count);
  host::RealSystem system;
  host::DosView dos(system);
  dos.Resolve(paths[0]);  // the index is built once, outside the timing
  size_t next = 0;
  for (auto _ : state) {
    host::ResolvedPath resolved = dos.Resolve(paths[next]);
    if (resolved.status != host::PathStatus::Found) state.SkipWithError("not found");
    benchmark::DoNotOptimize(resolved);
    if (++next == paths.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The floor: one Stat of the host path, as the host layer makes it.
void HostStat(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string directory = SharedTrees().HostDirectory(count);
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    int scattered = static_cast<int>((static_cast<int64_t>(i) * 7919) % count);
    paths.push_back(directory + "/" + Trees::FileName(scattered));
  }
  host::RealSystem system;
  size_t next = 0;
  for (auto _ : state) {
    host::FileInfo info;
    if (system.Stat(paths[next], info) != 0) state.SkipWithError("not found");
    benchmark::DoNotOptimize(info);
    if (++next == paths.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void MissingLookup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& directory = SharedTrees().DosDirectory(count);
  host::RealSystem system;
  host::DosView dos(system);
  dos.Resolve(directory + "\\NONE.TXT");
  int next = 0;
  for (auto _ : state) {
    host::ResolvedPath resolved = dos.Resolve(directory + "\\G" + std::to_string(next++));
    if (resolved.status != host::PathStatus::Missing) state.SkipWithError("found");
    benchmark::DoNotOptimize(resolved);
  }
  state.SetItemsProcessed(state.iterations());
}

// What the update pass asks about every destination file.
void DestinationCheck(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> paths = PathsOf(count);
  host::RealSystem system;
  host::DosView dos(system);
  tvx::FileServices files(dos);
  files.FileExists(paths[0]);
  size_t next = 0;
  for (auto _ : state) {
    const std::string& path = paths[next];
    int16_t exists = files.FileExists(path);
    int16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    files.GetFileDate(path, month, day, year);
    files.GetFileTime(path, hour, minute, second);
    if (exists == 0 || month < 0 || hour < 0) state.SkipWithError("not found");
    benchmark::DoNotOptimize(year + second);
    if (++next == paths.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

// The first lookup in a directory lists it and builds its index.
void FirstLookup(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string path = SharedTrees().DosDirectory(count) + "\\" + Trees::DosName(count / 2);
  host::RealSystem system;
  for (auto _ : state) {
    host::DosView dos(system);
    host::ResolvedPath resolved = dos.Resolve(path);
    if (resolved.status != host::PathStatus::Found) state.SkipWithError("not found");
    benchmark::DoNotOptimize(resolved);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel("items: directory entries");
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// Heap held per directory entry by an index and by a search under way.
void Memory(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& directory = SharedTrees().DosDirectory(count);
  host::RealSystem system;
  double indexBytes = 0;
  double searchBytes = 0;
  for (auto _ : state) {
    size_t before = HeapInUse();
    host::DosView dos(system);
    dos.Resolve(directory + "\\" + Trees::DosName(0));
    size_t indexed = HeapInUse();
    tvx::FileServices files(dos);
    int16_t status = 0;
    files.FindFirst(directory + "\\*.*", 0, status);
    size_t searching = HeapInUse();
    indexBytes = static_cast<double>(indexed - before) / count;
    searchBytes = static_cast<double>(searching - indexed) / count;
  }
  state.counters["index_bytes_per_entry"] = indexBytes;
  state.counters["search_bytes_per_entry"] = searchBytes;
}

// FindFirst and FindNext over the whole directory, reading every entry field.
void SearchPass(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string pattern = SharedTrees().DosDirectory(count) + "\\*.*";
  host::RealSystem system;
  host::DosView dos(system);
  tvx::FileServices files(dos);
  for (auto _ : state) {
    int64_t entries = 0;
    int16_t status = 0;
    files.FindFirst(pattern, 0, status);
    while (status == tvx::kSearchFound) {
      std::string name(12, ' ');
      int16_t length = 0, month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
      int64_t size = 0;
      files.EntryName(name, length);
      files.EntryDate(month, day, year);
      files.EntryTime(hour, minute, second);
      files.EntrySize(size);
      ++entries;
      files.FindNext(status);
    }
    if (entries != count) state.SkipWithError("wrong entry count");
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel("items: entries");
}

}  // namespace

BENCHMARK(HostStat)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(Lookup)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(MissingLookup)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(DestinationCheck)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(FirstLookup)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK(Memory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
