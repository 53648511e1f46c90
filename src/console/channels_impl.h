#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/channels.h"
#include "fileservices/failure_detail.h"
#include "host/os/file_identity.h"

// What the files of the channels share: the record of an open channel and the
// helpers more than one of them calls. Only channels*.cpp include it.
namespace tvx {

inline constexpr size_t kTextBufferSize = 512;
inline constexpr unsigned char kCtrlZ = 26;
inline constexpr const char* kAlreadyOpen = "already open in this run";

struct Channels::Channel {
  std::string dosName;  // as opened; empty for a file opened by its host path
  std::string hostPath;
  int fd = -1;
  ChannelMode mode = ChannelMode::Input;
  bool canRead = false;
  bool canWrite = false;
  bool regular = true;  // a regular file: seekable, with a length
  host::FileIdentity identity;
  int64_t position = 0;  // of the next byte read or written
  // Input: the bytes read ahead, of which next is the first not yet taken.
  // Output and append: the text not yet written, which ends at position.
  std::string buffer;
  size_t next = 0;
  bool atEnd = false;  // input: the end of the file or a Ctrl-Z was met
};

inline bool IsTextOutput(ChannelMode mode) {
  return mode == ChannelMode::Output || mode == ChannelMode::Append;
}

// A DOS name as the program takes it: without its trailing blanks.
std::string TrimTrailingBlanks(std::string_view name);

// What a failure on a channel tells: the operation and the DOS name (or the
// operation alone for a file the program reached by its host path).
std::string What(std::string_view operation, std::string_view dosName);

FailureDetail Told(std::string_view operation, std::string_view dosName,
                   const std::string& hostPath, int error);

void SplitHostPath(const std::string& path, std::string& directory, std::string& name);

}  // namespace tvx
