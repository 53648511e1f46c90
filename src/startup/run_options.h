#pragma once

#include <string>

namespace tvx {

// "O" overwrite, "A" append, "N" stop the run, empty: ask the user.
using OverwriteMode = std::string;

// The run's settings, filled by the command line.
struct RunOptions {
  std::string controlFileName;
  std::string listFileName;  // empty: no file list file
  std::string quiet = "N";
  std::string all = "N";
  std::string full = "N";
  // "Y": decide everything as a real run would and change nothing.
  std::string listOnly = "N";
  // "Y": a copy that fails is reported and the run goes on (/C).
  std::string carryOn = "N";
  OverwriteMode overwriteMode;
};

}  // namespace tvx
