#pragma once

#include <cstddef>
#include <string>

namespace tvx {

// "O" overwrite, "A" append, "N" stop the run, empty: ask the user.
using OverwriteMode = std::string;

// The run's settings, filled by the command line.
struct RunOptions {
  std::string controlFileName;
  std::string listFileName;  // empty: no file list file
  // The number of the command line's word that named the control card file
  // (the record lists the words after it).
  size_t controlFileWord = 0;
  std::string recordFileName;  // /J<name>; empty: no record file
  std::string quiet = "N";
  std::string all = "N";
  std::string full = "N";
  // "Y": decide everything as a real run would and change nothing.
  std::string listOnly = "N";
  // "Y": every specification covers the subdirectories too, at every depth.
  std::string subdirectories = "N";
  // "Y": as subdirectories, and every subdirectory reached gets its
  // destination directory even when nothing is copied into it.
  std::string everyDirectory = "N";
  // "Y": hidden entries (names beginning with ".") are found too.
  std::string hidden = "N";
  // "Y": a copy that fails is reported and the run goes on (/C).
  std::string carryOn = "N";
  OverwriteMode overwriteMode;
};

}  // namespace tvx
