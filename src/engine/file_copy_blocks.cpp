#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "console/run_error.h"
#include "console/run_stop.h"
#include "engine/file_copy.h"
#include "engine/file_copy_impl.h"
#include "host/os/host_errors.h"

// The copy's byte loops: by the kernel where it can, by hand elsewhere and for
// a sparse source, whose holes stay holes.
namespace tvx {
namespace {

// What the kernel copies between two looks at the keyboard and the signals;
// whole pages, which the kernel copies fastest. The percentages are still
// those of the blocks, shown for each block the stretch has finished.
constexpr int64_t kKernelStretch = int64_t{16} << 20;

bool AllZero(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

int64_t ByHandRequestEnd(int64_t copied, int64_t size) {
  // Whole blocks from the block that copied stands in (the kernel copy may
  // have stopped inside one), so that the blocks keep their places.
  return std::min((copied / kCopyBlockSize + kByHandBlocks) * kCopyBlockSize, size);
}

void FileCopy::ShowBlockEnds(int64_t from, int64_t to, int64_t size) {
  int64_t end = std::min((from / kCopyBlockSize + 1) * kCopyBlockSize, size);
  while (end <= to) {
    progress_.ShowPercentage(end, size);
    if (end == size) break;
    end = std::min(end + kCopyBlockSize, size);
    // Between two blocks, as when they go over one at a time.
    if (end <= to) CheckSignal();
  }
}

void FileCopy::CheckSignal() {
  screen_.Tick();
  if (int signal = system_.PendingSignal(); signal != 0) throw RunStop::ForSignal(signal);
}

bool FileCopy::CopyBlocks(int64_t size, bool sparse) {
  int64_t copied = 0;
  // A sparse source is read by hand so that its holes stay holes.
  if (!sparse && size > 0) {
    switch (CopyInKernel(size, copied)) {
      case KernelCopy::Finished:
        return true;
      case KernelCopy::Shorter:
        return false;
      case KernelCopy::ByHand:
        break;
    }
  }
  return CopyByHand(size, copied);
}

FileCopy::KernelCopy FileCopy::CopyInKernel(int64_t size, int64_t& copied) {
  const int sourceFd = source_.descriptor();
  const int tempFd = temp_.descriptor();
  while (copied < size) {
    CheckSignal();
    const int64_t stretch = std::min(size - copied, kKernelStretch);
    int64_t done = 0;
    while (done < stretch) {
      size_t got = 0;
      if (int error = system_.CopyRange(sourceFd, tempFd, static_cast<size_t>(stretch - done), got);
          error != 0) {
        // Both descriptors stand after what was copied, so the copy by hand
        // goes on from there.
        if (copied + done == 0 || host::IsKernelCopyRefused(error)) {
          ShowBlockEnds(copied, copied + done, size);
          copied += done;
          return KernelCopy::ByHand;
        }
        Stop(RunErrorForHostError(error), ToDestination(error));
      }
      if (got == 0) return KernelCopy::Shorter;
      done += static_cast<int64_t>(got);
    }
    ShowBlockEnds(copied, copied + stretch, size);
    copied += stretch;
  }
  return KernelCopy::Finished;
}

bool FileCopy::CopyByHand(int64_t size, int64_t copied) {
  const int sourceFd = source_.descriptor();
  std::vector<char> buffer;
  while (copied < size) {
    CheckSignal();
    const int64_t end = ByHandRequestEnd(copied, size);
    const size_t want = static_cast<size_t>(end - copied);
    if (buffer.size() < want) buffer.resize(want);
    size_t have = 0;
    while (have < want) {
      size_t got = 0;
      if (int error = system_.Read(sourceFd, buffer.data() + have, want - have, got); error != 0) {
        Stop(RunErrorForHostError(error), FromSource(error));
      }
      if (got == 0) return false;
      have += got;
    }
    WriteKeepingHoles(buffer.data(), copied, end, size);
    // Every block the request finished shows its percentage, as if the
    // blocks had gone over one by one.
    ShowBlockEnds(copied, end, size);
    copied = end;
  }
  return true;
}

void FileCopy::WriteKeepingHoles(const char* bytes, int64_t from, int64_t to, int64_t size) {
  const int tempFd = temp_.descriptor();
  // The bytes from start on are all written, or all skipped, at once.
  auto flush = [&](int64_t start, int64_t stop, bool hole) {
    if (stop == start) return;
    if (hole) {
      if (int error = system_.Seek(tempFd, stop); error != 0) {
        Stop(RunErrorForHostError(error), ToDestination(error));
      }
      return;
    }
    size_t written = 0;
    if (int error = system_.Write(tempFd, bytes + (start - from), static_cast<size_t>(stop - start),
                                  written);
        error != 0) {
      Stop(RunErrorForHostError(error), ToDestination(error));
    }
  };
  // A block of zeros inside the file becomes a hole, so a sparse source stays
  // sparse; the last block is always written, which gives the file its length.
  int64_t start = from;
  bool hole = false;
  for (int64_t at = from; at < to;) {
    const int64_t blockEnd = std::min((at / kCopyBlockSize + 1) * kCopyBlockSize, size);
    const bool zeros =
        blockEnd != size && AllZero(bytes + (at - from), static_cast<size_t>(blockEnd - at));
    if (zeros != hole) {
      flush(start, at, hole);
      start = at;
      hole = zeros;
    }
    at = blockEnd;
  }
  flush(start, to, hole);
}

}  // namespace tvx
