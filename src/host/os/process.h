#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// The process's surroundings as the host gives them: its environment, umask
// and current directory, its threads, and the signals that end it.
namespace host {

class Process {
 public:
  virtual ~Process() = default;

  virtual std::string CurrentDirectory() = 0;
  virtual std::optional<std::string> Environment(const std::string& name) = 0;
  virtual uint32_t Umask() = 0;

  // The number of processors this process may run on.
  virtual int ProcessorCount() = 0;
  // A thread that runs work; the terminating signals are never delivered to
  // it, so that they reach the thread that notes them. Throws
  // std::system_error, as std::thread does, when no thread can be made.
  virtual std::thread NewThread(std::function<void()> work) = 0;

  // The number of a terminating signal (SIGINT, SIGTERM, SIGHUP) that has
  // arrived, or 0.
  virtual int PendingSignal() = 0;
  // The effective user ID, which the program's permission checks are made for.
  virtual uint32_t EffectiveUser() = 0;
};

}  // namespace host
