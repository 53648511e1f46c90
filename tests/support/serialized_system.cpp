#include "support/serialized_system.h"

#include <utility>

namespace host {

void SerializedSystem::CountStat() {
  if (std::this_thread::get_id() == runThread_) {
    statsOnRunThread.fetch_add(1);
  } else {
    statsOnOtherThreads.fetch_add(1);
  }
}

int SerializedSystem::Stat(const std::string& path, FileInfo& info) {
  CountStat();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Stat(path, info);
}

int SerializedSystem::Lstat(const std::string& path, FileInfo& info) {
  CountStat();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Lstat(path, info);
}

int SerializedSystem::ListDirectory(const std::string& path, NameList& names) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.ListDirectory(path, names);
}

int SerializedSystem::OpenListing(const std::string& path, int& listing) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.OpenListing(path, listing);
}

int SerializedSystem::ReadListing(int listing, NameList& names, size_t most) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.ReadListing(listing, names, most);
}

int SerializedSystem::RewindListing(int listing) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.RewindListing(listing);
}

void SerializedSystem::CloseListing(int listing) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  inner_.CloseListing(listing);
}

int SerializedSystem::OpenDirectory(const std::string& path, int& fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.OpenDirectory(path, fd);
}

int SerializedSystem::StatAt(int directory, const std::string& name, FileInfo& info) {
  CountStat();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.StatAt(directory, name, info);
}

int SerializedSystem::LstatAt(int directory, const std::string& name, FileInfo& info) {
  CountStat();
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.LstatAt(directory, name, info);
}

int SerializedSystem::Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Open(path, flags, createMode, fd);
}

int SerializedSystem::Read(int fd, void* buffer, size_t count, size_t& got) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Read(fd, buffer, count, got);
}

int SerializedSystem::Write(int fd, const void* buffer, size_t count, size_t& written) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Write(fd, buffer, count, written);
}

int SerializedSystem::Seek(int fd, int64_t position) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Seek(fd, position);
}

int SerializedSystem::FileStat(int fd, FileInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.FileStat(fd, info);
}

int SerializedSystem::Truncate(int fd, int64_t length) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Truncate(fd, length);
}

int SerializedSystem::Close(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Close(fd);
}

int SerializedSystem::Unlink(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Unlink(path);
}

int SerializedSystem::Rename(const std::string& from, const std::string& to) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Rename(from, to);
}

int SerializedSystem::SetPermissions(int fd, uint32_t permissions) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.SetPermissions(fd, permissions);
}

int SerializedSystem::Duplicate(int fd, int& copy) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Duplicate(fd, copy);
}

int SerializedSystem::Lock(int fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Lock(fd);
}

int SerializedSystem::SetOwner(int fd, uint32_t owner, uint32_t group) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.SetOwner(fd, owner, group);
}

int SerializedSystem::SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.SetModificationTime(fd, seconds, nanoseconds);
}

int SerializedSystem::SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                                int32_t nanoseconds) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.SetModificationTimeByPath(path, seconds, nanoseconds);
}

int SerializedSystem::CopyRange(int in, int out, size_t count, size_t& copied) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.CopyRange(in, out, count, copied);
}

int SerializedSystem::OpenForReading(const std::string& path, int& fd, FileInfo& info) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.OpenForReading(path, fd, info);
}

int SerializedSystem::OpenAt(int directory, const std::string& name, unsigned flags,
                             uint32_t createMode, int& fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.OpenAt(directory, name, flags, createMode, fd);
}

int SerializedSystem::UnlinkAt(int directory, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.UnlinkAt(directory, name);
}

int SerializedSystem::RenameAt(int directory, const std::string& from, const std::string& to) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.RenameAt(directory, from, to);
}

int SerializedSystem::OpenUnnamedAt(int directory, uint32_t permissions, int& fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.OpenUnnamedAt(directory, permissions, fd);
}

int SerializedSystem::LinkUnnamedAt(int fd, int directory, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.LinkUnnamedAt(fd, directory, name);
}

int SerializedSystem::ProcessorCount() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.ProcessorCount();
}

bool SerializedSystem::OnSlowFileSystem(const std::string& directory) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.OnSlowFileSystem(directory);
}

void SerializedSystem::AddDescriptorHolder(DescriptorHolder* holder) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  inner_.AddDescriptorHolder(holder);
}

void SerializedSystem::RemoveDescriptorHolder(DescriptorHolder* holder) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  inner_.RemoveDescriptorHolder(holder);
}

std::thread SerializedSystem::NewThread(std::function<void()> work) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.NewThread(std::move(work));
}

std::string SerializedSystem::CurrentDirectory() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.CurrentDirectory();
}

std::optional<std::string> SerializedSystem::Environment(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Environment(name);
}

int SerializedSystem::MayWriteIn(const std::string& directory) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.MayWriteIn(directory);
}

uint32_t SerializedSystem::EffectiveUser() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.EffectiveUser();
}

uint32_t SerializedSystem::Umask() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Umask();
}

LocalTime SerializedSystem::Now() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.Now();
}

LocalTime SerializedSystem::ToLocalTime(int64_t seconds) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.ToLocalTime(seconds);
}

int64_t SerializedSystem::FromLocalTime(const LocalTime& time) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.FromLocalTime(time);
}

uint64_t SerializedSystem::MonotonicMilliseconds() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.MonotonicMilliseconds();
}

void SerializedSystem::SleepMilliseconds(int milliseconds) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.SleepMilliseconds(milliseconds);
}

bool SerializedSystem::StdinIsTerminal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.StdinIsTerminal();
}

bool SerializedSystem::StdoutIsTerminal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.StdoutIsTerminal();
}

TerminalSize SerializedSystem::StdoutTerminalSize() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.StdoutTerminalSize();
}

void SerializedSystem::WriteStdout(std::string_view bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.WriteStdout(bytes);
}

void SerializedSystem::FlushStdout() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.FlushStdout();
}

bool SerializedSystem::StderrSharesStdoutTerminal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.StderrSharesStdoutTerminal();
}

void SerializedSystem::WriteStderr(std::string_view bytes) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.WriteStderr(bytes);
}

KeyRead SerializedSystem::ReadKeyByte(unsigned char& byte) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.ReadKeyByte(byte);
}

void SerializedSystem::WaitForKey(int milliseconds) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.WaitForKey(milliseconds);
}

int SerializedSystem::PendingSignal() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.PendingSignal();
}

int SerializedSystem::MakeDirectoryAt(int directory, const std::string& name,
                                      uint32_t permissions) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.MakeDirectoryAt(directory, name, permissions);
}

int SerializedSystem::OpenDirectoryAt(int directory, const std::string& name, int& fd) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return inner_.OpenDirectoryAt(directory, name, fd);
}

}  // namespace host
