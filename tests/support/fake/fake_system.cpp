/*
 * Sets up the fake host with an empty root directory and holds the switches that decide how its
 * other operations behave. The setters mostly just store a value in the shared state, which the
 * file operations read at each call. Two pieces do more: Fault counts down the failures planned by
 * FailNext, and RoomForDescriptor enforces the descriptor limit, asking the registered holders to
 * give theirs up first.
 */
#include "support/fake/fake_system.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake/fake_state.h"

// The fake host's making, its surroundings and its faults.
namespace host {

FakeSystem::FakeSystem() : state_(std::make_unique<State>()) {
  // A fresh Node is a regular file with 0644, so the root has to be turned into a directory. Its
  // inode is 1 because the state's counter starts at 2.
  state_->root->type = FileType::Directory;
  state_->root->permissions = 0755;
  state_->root->inode = 1;
}

FakeSystem::~FakeSystem() = default;

void FakeSystem::SetCurrentDirectory(const std::string& path) {
  bool trailing = false;
  state_->currentDirectory = state_->Normalise(path, trailing);
  // Makes the directory as well, so that the current one exists in the tree.
  state_->MakeDirectories(state_->currentDirectory);
}

void FakeSystem::SetEnvironment(const std::string& name, const std::string& value) {
  state_->environment[name] = value;
}

void FakeSystem::SetUmask(uint32_t mask) {
  state_->umask = mask & 0777;
}

void FakeSystem::SetProcessorCount(int count) {
  state_->processors = count;
}

// The path is remembered even when nothing is there yet, but only entries that exist now get the
// new device.
void FakeSystem::SetSlowFileSystem(const std::string& path) {
  bool trailing = false;
  state_->slowFileSystems.push_back(state_->Normalise(path, trailing));
  // A file system of its own: its entries are on another device.
  fake::Place place;
  if (state_->Lookup(path, place) != 0) return;
  // The list has already grown, so the first slow file system is device 2 and the next 3; 1 stays
  // the ordinary one.
  const uint64_t device = 1 + state_->slowFileSystems.size();
  std::vector<fake::Node*> pending{place.node.get()};
  while (!pending.empty()) {
    fake::Node* node = pending.back();
    pending.pop_back();
    node->device = device;
    for (auto& child : node->children) pending.push_back(child.second.get());
  }
}

int FakeSystem::ProcessorCount() {
  return state_->processors;
}

bool FakeSystem::OnSlowFileSystem(const std::string& directory) {
  bool trailing = false;
  const std::string path = state_->Normalise(directory, trailing);
  for (const std::string& slow : state_->slowFileSystems) {
    // Compares whole components: "/net" covers "/net/a" but not "/network". The root needs its own
    // case, as its slash is already part of the prefix.
    if (path == slow || (path.size() > slow.size() && path.compare(0, slow.size(), slow) == 0 &&
                         (slow == "/" || path[slow.size()] == '/'))) {
      return true;
    }
  }
  return false;
}

// A real thread, which the caller must join or detach before the object goes.
std::thread FakeSystem::NewThread(std::function<void()> work) {
  return std::thread(std::move(work));
}

void FakeSystem::SetIdentity(uint32_t user, uint32_t group, std::vector<uint32_t> otherGroups,
                             bool privileged) {
  state_->user = user;
  state_->group = group;
  state_->otherGroups = std::move(otherGroups);
  state_->privileged = privileged;
}

std::string FakeSystem::CurrentDirectory() {
  return state_->currentDirectory;
}

std::optional<std::string> FakeSystem::Environment(const std::string& name) {
  auto it = state_->environment.find(name);
  if (it == state_->environment.end()) return std::nullopt;
  return it->second;
}

uint32_t FakeSystem::EffectiveUser() {
  return state_->user;
}

uint32_t FakeSystem::Umask() {
  return state_->umask;
}

// Replaces what was planned for the operation and does not add to it; 0 or fewer times cancels it.
void FakeSystem::FailNext(Op op, int error, int times) {
  if (times <= 0) {
    state_->faults.erase(op);
    return;
  }
  state_->faults[op] = {error, times};
}

// Asking uses up one failure. Planned for 2 times, it answers true twice and then false, leaving
// error untouched.
bool FakeSystem::State::Fault(Op op, int& error) {
  auto it = faults.find(op);
  if (it == faults.end()) return false;
  error = it->second.first;
  if (--it->second.second <= 0) faults.erase(it);
  return true;
}

void FakeSystem::SetDiskCapacity(int64_t bytes) {
  state_->capacity = bytes;
}

void FakeSystem::EnableCopyRange(bool enabled) {
  state_->copyRange = enabled;
}

void FakeSystem::EnableLocks(bool enabled) {
  state_->locks = enabled;
}

void FakeSystem::SetDescriptorLimit(int most) {
  state_->mostDescriptors = most;
}

int FakeSystem::State::RoomForDescriptor() {
  // Counted afresh at each call, because the holders close descriptors between the two checks.
  const auto open = [this] {
    return static_cast<int>(files.size() + directories.size() + listings.size());
  };
  if (mostDescriptors < 0 || open() < mostDescriptors) return 0;
  // As the real host does: what is held for the program's own purposes goes
  // first, and only at the run thread's call.
  if (std::this_thread::get_id() != madeOn) return EMFILE;
  // Holders must not register or unregister from within LetGo, as the list is being walked.
  for (DescriptorHolder* holder : holders) holder->LetGo();
  return open() < mostDescriptors ? 0 : EMFILE;
}

// The pointer is borrowed: a holder has to be removed before it is destroyed.
void FakeSystem::AddDescriptorHolder(DescriptorHolder* holder) {
  state_->holders.push_back(holder);
}

void FakeSystem::RemoveDescriptorHolder(DescriptorHolder* holder) {
  std::erase(state_->holders, holder);
}

void FakeSystem::StampOnRename(bool enabled) {
  state_->stampOnRename = enabled;
}

void FakeSystem::ListTypesUnknown(bool unknown) {
  state_->listedTypesUnknown = unknown;
}

void FakeSystem::EnableUnnamedFiles(bool enabled) {
  state_->unnamedFiles = enabled;
}

}  // namespace host
