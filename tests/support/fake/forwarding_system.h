/*
 * Wraps one System inside another, so that a derived test host can step in on some calls and let
 * the rest through. A call that arrives here builds a Passage, which runs Enter, then goes with
 * the same arguments to the method of the same name on the inner host; Leave runs once that method
 * is done. Descriptors, listing numbers, errors and times are therefore those of the inner host,
 * passed back unchanged. As the inner host is itself just a System, wrappers can be stacked, and
 * each layer then has its own Enter and Leave.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "host/os/system.h"

namespace host {

// A host that hands every call on to another one: the base of the test hosts
// that wrap a host (FaultySystem, SerializedSystem), which override only the
// calls they change and hand those on through ForwardingSystem::. Enter and
// Leave are called around every call handed on (a host that serializes the
// calls holds its lock between them); by default they do nothing.
class ForwardingSystem : public System {
 public:
  // Keeps a reference and owns nothing: the inner host must outlive this one. No call is made on
  // it here, so Enter and Leave do not run during construction.
  explicit ForwardingSystem(System& inner) : inner_(inner) {}

  // Files.
  int Stat(const std::string& path, FileInfo& info) override {
    // The passage needs a name: an unnamed temporary would end with its own statement, and Leave
    // would run before the inner call had started.
    const Passage passage(*this);
    // The return value is worked out before the locals are destroyed, so the inner call, with its
    // filling of info, is complete when Leave runs.
    return inner_.Stat(path, info);
  }
  int Lstat(const std::string& path, FileInfo& info) override {
    const Passage passage(*this);
    return inner_.Lstat(path, info);
  }
  int ListDirectory(const std::string& path, NameList& names) override {
    const Passage passage(*this);
    return inner_.ListDirectory(path, names);
  }
  // Goes to the inner host's typed listing and not by way of ListDirectory above, so a derived
  // host that wants to see both kinds must override both.
  int ListDirectoryTyped(const std::string& path, NameList& names,
                         std::vector<ListedType>& types) override {
    const Passage passage(*this);
    return inner_.ListDirectoryTyped(path, names, types);
  }
  int ListHeldDirectory(int directory, NameList& names, std::vector<ListedType>& types) override {
    const Passage passage(*this);
    return inner_.ListHeldDirectory(directory, names, types);
  }
  // The listing number is given out by the inner host and means something there alone;
  // ReadListing, RewindListing and CloseListing must get it back through a wrapper of that same
  // host. Each of these calls is a passage of its own, so calls from other threads can come
  // between the opening and the reading.
  int OpenListing(const std::string& path, int& listing) override {
    const Passage passage(*this);
    return inner_.OpenListing(path, listing);
  }
  int ReadListing(int listing, NameList& names, size_t most) override {
    const Passage passage(*this);
    return inner_.ReadListing(listing, names, most);
  }
  int RewindListing(int listing) override {
    const Passage passage(*this);
    return inner_.RewindListing(listing);
  }
  // With no result to return, the passage simply lasts to the closing brace, after the inner call.
  void CloseListing(int listing) override {
    const Passage passage(*this);
    inner_.CloseListing(listing);
  }
  int OpenDirectory(const std::string& path, int& fd) override {
    const Passage passage(*this);
    return inner_.OpenDirectory(path, fd);
  }
  int StatAt(int directory, const std::string& name, FileInfo& info) override {
    const Passage passage(*this);
    return inner_.StatAt(directory, name, info);
  }
  int LstatAt(int directory, const std::string& name, FileInfo& info) override {
    const Passage passage(*this);
    return inner_.LstatAt(directory, name, info);
  }
  int Open(const std::string& path, unsigned flags, uint32_t createMode, int& fd) override {
    const Passage passage(*this);
    return inner_.Open(path, flags, createMode, fd);
  }
  // A short read reaches the caller as it is: got is set by the inner host, and nothing here
  // repeats the call to fill the buffer.
  int Read(int fd, void* buffer, size_t count, size_t& got) override {
    const Passage passage(*this);
    return inner_.Read(fd, buffer, count, got);
  }
  int Write(int fd, const void* buffer, size_t count, size_t& written) override {
    const Passage passage(*this);
    return inner_.Write(fd, buffer, count, written);
  }
  int Seek(int fd, int64_t position) override {
    const Passage passage(*this);
    return inner_.Seek(fd, position);
  }
  int FileStat(int fd, FileInfo& info) override {
    const Passage passage(*this);
    return inner_.FileStat(fd, info);
  }
  int Truncate(int fd, int64_t length) override {
    const Passage passage(*this);
    return inner_.Truncate(fd, length);
  }
  int Close(int fd) override {
    const Passage passage(*this);
    return inner_.Close(fd);
  }
  // Handed to the inner host's own CloseAside, not to Close above: a derived host that overrides
  // Close alone does not see the descriptors given up here.
  void CloseAside(int fd) override {
    const Passage passage(*this);
    inner_.CloseAside(fd);
  }
  int Duplicate(int fd, int& copy) override {
    const Passage passage(*this);
    return inner_.Duplicate(fd, copy);
  }
  int Lock(int fd) override {
    const Passage passage(*this);
    return inner_.Lock(fd);
  }
  int Unlink(const std::string& path) override {
    const Passage passage(*this);
    return inner_.Unlink(path);
  }
  int Rename(const std::string& from, const std::string& to) override {
    const Passage passage(*this);
    return inner_.Rename(from, to);
  }
  int SetPermissions(int fd, uint32_t permissions) override {
    const Passage passage(*this);
    return inner_.SetPermissions(fd, permissions);
  }
  int SetOwner(int fd, uint32_t owner, uint32_t group) override {
    const Passage passage(*this);
    return inner_.SetOwner(fd, owner, group);
  }
  int SetModificationTime(int fd, int64_t seconds, int32_t nanoseconds) override {
    const Passage passage(*this);
    return inner_.SetModificationTime(fd, seconds, nanoseconds);
  }
  int SetModificationTimeByPath(const std::string& path, int64_t seconds,
                                int32_t nanoseconds) override {
    const Passage passage(*this);
    return inner_.SetModificationTimeByPath(path, seconds, nanoseconds);
  }
  int CopyRange(int in, int out, size_t count, size_t& copied) override {
    const Passage passage(*this);
    return inner_.CopyRange(in, out, count, copied);
  }
  // Opening the file and filling info are one call and so one passage; Open and FileStat of this
  // wrapper are not involved, and overriding those two does not affect it.
  int OpenForReading(const std::string& path, int& fd, FileInfo& info) override {
    const Passage passage(*this);
    return inner_.OpenForReading(path, fd, info);
  }
  int OpenAt(int directory, const std::string& name, unsigned flags, uint32_t createMode,
             int& fd) override {
    const Passage passage(*this);
    return inner_.OpenAt(directory, name, flags, createMode, fd);
  }
  int UnlinkAt(int directory, const std::string& name) override {
    const Passage passage(*this);
    return inner_.UnlinkAt(directory, name);
  }
  int RenameAt(int directory, const std::string& from, const std::string& to,
               Freeing replaced) override {
    const Passage passage(*this);
    return inner_.RenameAt(directory, from, to, replaced);
  }
  int RenameNewAt(int directory, const std::string& from, const std::string& to) override {
    const Passage passage(*this);
    return inner_.RenameNewAt(directory, from, to);
  }
  int OpenUnnamedAt(int directory, uint32_t permissions, int& fd) override {
    const Passage passage(*this);
    return inner_.OpenUnnamedAt(directory, permissions, fd);
  }
  int LinkUnnamedAt(int fd, int directory, const std::string& name) override {
    const Passage passage(*this);
    return inner_.LinkUnnamedAt(fd, directory, name);
  }
  int MakeDirectoryAt(int directory, const std::string& name, uint32_t permissions) override {
    const Passage passage(*this);
    return inner_.MakeDirectoryAt(directory, name, permissions);
  }
  int OpenDirectoryAt(int directory, const std::string& name, int& fd) override {
    const Passage passage(*this);
    return inner_.OpenDirectoryAt(directory, name, fd);
  }
  int MayWriteIn(const std::string& directory) override {
    const Passage passage(*this);
    return inner_.MayWriteIn(directory);
  }
  // The holder is registered with the inner host and nothing is remembered here, so
  // RemoveDescriptorHolder must reach that same host with the same pointer.
  void AddDescriptorHolder(DescriptorHolder* holder) override {
    const Passage passage(*this);
    inner_.AddDescriptorHolder(holder);
  }
  void RemoveDescriptorHolder(DescriptorHolder* holder) override {
    const Passage passage(*this);
    inner_.RemoveDescriptorHolder(holder);
  }
  bool OnSlowFileSystem(const std::string& directory) override {
    const Passage passage(*this);
    return inner_.OnSlowFileSystem(directory);
  }

  // Terminal.
  bool StdinIsTerminal() override {
    const Passage passage(*this);
    return inner_.StdinIsTerminal();
  }
  bool StdoutIsTerminal() override {
    const Passage passage(*this);
    return inner_.StdoutIsTerminal();
  }
  TerminalSize StdoutTerminalSize() override {
    const Passage passage(*this);
    return inner_.StdoutTerminalSize();
  }
  void WriteStdout(std::string_view bytes) override {
    const Passage passage(*this);
    inner_.WriteStdout(bytes);
  }
  void FlushStdout() override {
    const Passage passage(*this);
    inner_.FlushStdout();
  }
  bool StderrSharesStdoutTerminal() override {
    const Passage passage(*this);
    return inner_.StderrSharesStdoutTerminal();
  }
  void WriteStderr(std::string_view bytes) override {
    const Passage passage(*this);
    inner_.WriteStderr(bytes);
  }
  KeyRead ReadKeyByte(unsigned char& byte) override {
    const Passage passage(*this);
    return inner_.ReadKeyByte(byte);
  }
  // The passage spans the whole wait. A derived host that takes a lock in Enter keeps it for as
  // long as the inner host waits, unless it overrides this call.
  void WaitForKey(int milliseconds) override {
    const Passage passage(*this);
    inner_.WaitForKey(milliseconds);
  }

  // Clock.
  LocalTime Now() override {
    const Passage passage(*this);
    return inner_.Now();
  }
  // Now, the two conversions and the monotonic clock are answered by the same inner host, so a
  // clock faked there shows through the wrapper in all four.
  LocalTime ToLocalTime(int64_t seconds) override {
    const Passage passage(*this);
    return inner_.ToLocalTime(seconds);
  }
  int64_t FromLocalTime(const LocalTime& time) override {
    const Passage passage(*this);
    return inner_.FromLocalTime(time);
  }
  uint64_t MonotonicMilliseconds() override {
    const Passage passage(*this);
    return inner_.MonotonicMilliseconds();
  }
  // As with WaitForKey, Leave runs after the inner sleep has ended, not before it.
  void SleepMilliseconds(int milliseconds) override {
    const Passage passage(*this);
    inner_.SleepMilliseconds(milliseconds);
  }

  // Process.
  std::string CurrentDirectory() override {
    const Passage passage(*this);
    return inner_.CurrentDirectory();
  }
  std::optional<std::string> Environment(const std::string& name) override {
    const Passage passage(*this);
    return inner_.Environment(name);
  }
  uint32_t Umask() override {
    const Passage passage(*this);
    return inner_.Umask();
  }
  uint32_t EffectiveUser() override {
    const Passage passage(*this);
    return inner_.EffectiveUser();
  }
  int ProcessorCount() override {
    const Passage passage(*this);
    return inner_.ProcessorCount();
  }
  // The passage covers the inner NewThread call and not the life of the thread it returns. Calls
  // that work makes through this wrapper take passages of their own. Moving work on avoids a copy
  // of what it has captured.
  std::thread NewThread(std::function<void()> work) override {
    const Passage passage(*this);
    return inner_.NewThread(std::move(work));
  }
  int PendingSignal() override {
    const Passage passage(*this);
    return inner_.PendingSignal();
  }

 protected:
  // An override must not make a forwarded call on this same object: that would build another
  // Passage and enter again without end. If Enter throws, the Passage does not come into being, so
  // neither the inner call nor Leave runs.
  virtual void Enter() {}
  // Runs inside a destructor, which is noexcept by default, so an override that lets an exception
  // out ends the program.
  virtual void Leave() {}

 private:
  // Enter and Leave around one call, Leave also when the call throws.
  class Passage {
   public:
    // Enter is virtual, so the call through host_ reaches the override of the derived host.
    explicit Passage(ForwardingSystem& host) : host_(host) { host_.Enter(); }
    ~Passage() { host_.Leave(); }
    // A copy would run Leave a second time for a single Enter, for instance unlocking a lock that
    // is no longer held.
    Passage(const Passage&) = delete;
    Passage& operator=(const Passage&) = delete;

   private:
    ForwardingSystem& host_;
  };

  // Private, so that a derived host goes through ForwardingSystem:: and gets its passage with the
  // call.
  System& inner_;
};

}  // namespace host
