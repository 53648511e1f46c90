#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "console/run_error.h"
#include "console/run_stop.h"
#include "engine/file_copy.h"
#include "engine/file_copy_impl.h"

// The copy's byte loops: by the kernel where it can, by hand elsewhere and for
// a sparse source, whose holes stay holes.
namespace tvx {
namespace {

// What the kernel copies between two looks at the keyboard and the signals;
// whole pages, which the kernel copies fastest. The percentages are still
// those of the blocks, shown for each block the stretch has finished.
constexpr int64_t kKernelStretch = int64_t{16} << 20;

// Errors of the kernel copy that only mean it cannot be used here.
bool KernelCopyRefused(int error) {
  return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

bool AllZero(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

void FileCopy::ShowBlockEnds(int64_t from, int64_t to, int64_t size) {
  int64_t end = std::min((from / kCopyBlockSize + 1) * kCopyBlockSize, size);
  while (end <= to) {
    progress_.ShowPercentage(end, size);
    if (end == size) break;
    end = std::min(end + kCopyBlockSize, size);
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
        if (copied + done == 0 || KernelCopyRefused(error)) {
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
  const int tempFd = temp_.descriptor();
  std::vector<char> block;
  while (copied < size) {
    CheckSignal();
    if (block.empty()) block.resize(static_cast<size_t>(kCopyBlockSize));
    // The blocks keep their places when the kernel copy stopped inside one.
    const int64_t blockEnd = std::min((copied / kCopyBlockSize + 1) * kCopyBlockSize, size);
    const bool last = blockEnd == size;
    const size_t want = static_cast<size_t>(blockEnd - copied);
    size_t have = 0;
    while (have < want) {
      size_t got = 0;
      if (int error = system_.Read(sourceFd, block.data() + have, want - have, got); error != 0) {
        Stop(RunErrorForHostError(error), FromSource(error));
      }
      if (got == 0) return false;
      have += got;
    }
    // A block of zeros inside the file becomes a hole, so a sparse source stays
    // sparse; the last block is always written, which gives the file its length.
    if (!last && AllZero(block.data(), want)) {
      if (int error = system_.Seek(tempFd, blockEnd); error != 0) {
        Stop(RunErrorForHostError(error), ToDestination(error));
      }
    } else {
      size_t written = 0;
      if (int error = system_.Write(tempFd, block.data(), want, written); error != 0) {
        Stop(RunErrorForHostError(error), ToDestination(error));
      }
    }
    copied = blockEnd;
    progress_.ShowPercentage(copied, size);
  }
  return true;
}

}  // namespace tvx
