/*
 * Sets up and takes down the state behind RealSystem, and answers questions about the process's
 * directory, environment, umask and user. The closer is made first and ended first; Finish does
 * the ending early and marks it done, so that the destructor does not repeat it.
 */
#include "host/os/real_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "host/os/real_system_impl.h"

// The POSIX host's making and ending, and the process's surroundings.
namespace host {

RealSystem::RealSystem() : impl_(std::make_unique<Impl>()) {
  // RetryMakingRoom reads the closer's count on every call, so it has to exist before any file is
  // opened through this object.
  impl_->closer = std::make_unique<BackgroundCloser>(
      [this](std::function<void()> work) { return NewThread(std::move(work)); });
  impl_->StartTerminal();
  // umask can be read only by setting it, so it is changed for a moment and put back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  impl_->umask = static_cast<uint32_t>(mask);
}

RealSystem::~RealSystem() {
  if (impl_->finished) return;
  impl_->closer.reset();
  impl_->StopTerminal();
}

int RealSystem::Finish() {
  if (impl_->finished) return 0;
  impl_->closer.reset();
  const int signal = impl_->HoldSignals();
  impl_->StopTerminal();
  impl_->finished = true;
  // A signal that came while the handlers were being put back is pending.
  return signal != 0 ? signal : impl_->HoldSignals();
}

std::string RealSystem::CurrentDirectory() {
  std::string buffer(256, '\0');
  while (true) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return "/";
    // A path of 600 bytes fails at 256 and 512 and fits at 1024.
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> RealSystem::Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void RealSystem::AddDescriptorHolder(DescriptorHolder* holder) {
  impl_->holders.push_back(holder);
}

void RealSystem::RemoveDescriptorHolder(DescriptorHolder* holder) {
  std::erase(impl_->holders, holder);
}

uint32_t RealSystem::Umask() {
  return impl_->umask;
}

uint32_t RealSystem::EffectiveUser() {
  return static_cast<uint32_t>(impl_->effectiveUser);
}

}  // namespace host
