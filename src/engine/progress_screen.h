#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/picture.h"

namespace tvx {

class Frame;
struct RunOptions;

enum class DirectoryKind { Source, Destination };

// The update engine's outputs on the 80x25 screen, each at its fixed place.
// Outputs that /Q suppresses do nothing and change no state under /Q.
class ProgressScreen {
 public:
  ProgressScreen(Frame& frame, const RunOptions& options);

  void ShowDirectory(DirectoryKind kind, std::string_view directory);
  // Writes again each directory row that does not show its directory already.
  void ShowDirectories(std::string_view source, std::string_view dest);
  void ShowFileName(std::string_view name);
  // "Copying", or "Would copy" in a list-only run.
  void ShowCopying(int64_t size);
  void ClearCopying();
  void ShowSkipping();
  // "  Copy failed" at row 6, column 50, and the bell. A run that goes on
  // past it (/C) blanks it when the next file's name is shown.
  void ShowCopyFailed();
  // The copy's percentage, shown also under /Q. It stands where the cursor
  // was when the copy of a file with bytes began, while that column is 2 to
  // 75; the line is ended after the copy unless that column was 1.
  void StartPercentage(int64_t size);
  void ShowPercentage(int64_t copied, int64_t size);
  void EndPercentageLine();
  void ShowSummary(int64_t created, int64_t updated, int64_t skipped, int64_t bytesCopied);
  void AddCopiedName(std::string_view name);
  // Called after the missing count has been raised to missingCount.
  void AddMissingSpec(std::string_view spec, int64_t missingCount);
  void ShowInvalidInput(std::string_view spec);
  void ShowDirectoryStop(DirectoryKind kind, std::string_view directory);
  void ParkCursor();

  int16_t gridRow() const { return gridRow_; }
  int16_t gridColumn() const { return gridColumn_; }

  static constexpr int16_t kFirstGridRow = 10;

 private:
  bool quiet() const;
  bool listOnly() const;
  Frame& frame_;
  const RunOptions& options_;
  // What the directory rows show.
  std::string shownSource_;
  std::string shownDest_;
  int16_t gridRow_ = kFirstGridRow;
  int16_t gridColumn_ = 1;
  // The lines shown for every file, kept filled from one file to the next.
  PictureLine fileNameLine_;
  PictureLine summaryLine_;
  PictureLine percentageLine_;
  int percentageRow_ = 0;
  int percentageColumn_ = 0;  // 0 for a copy of nothing
  bool copyFailedShown_ = false;
};

}  // namespace tvx
