/*
 * Both sides of the fake terminal meet in one shared state: a test stores what the program's
 * queries later return, and the program's output gathers there for the test to look at. Key bytes
 * go into one string that is consumed through a read position, so bytes queued after some were
 * read come next in line. Standard output and error are kept apart and grow until each is cleared.
 */
#include <string>
#include <string_view>

#include "support/fake/fake_state.h"
#include "support/fake/fake_system.h"

// The fake host's terminal: scripted keys, captured standard output and error, and
// signals that a test raises.
namespace host {

void FakeSystem::SetStdinTerminal(bool terminal) {
  state_->stdinTerminal = terminal;
}

void FakeSystem::SetStdoutTerminal(bool terminal) {
  state_->stdoutTerminal = terminal;
}

void FakeSystem::SetStdoutTerminalSize(int columns, int rows) {
  state_->stdoutSize = {columns, rows};
}

void FakeSystem::QueueKeys(const std::string& bytes) {
  state_->keys += bytes;
}

void FakeSystem::EndKeys() {
  state_->keysEnded = true;
}

const std::string& FakeSystem::StdoutBytes() const {
  return state_->stdoutBytes;
}

void FakeSystem::ClearStdout() {
  state_->stdoutBytes.clear();
}

const std::string& FakeSystem::StderrBytes() const {
  return state_->stderrBytes;
}

void FakeSystem::ClearStderr() {
  state_->stderrBytes.clear();
}

void FakeSystem::SetStderrSharesStdoutTerminal(bool shares) {
  state_->stderrSharesTerminal = shares;
}

void FakeSystem::RaiseSignal(int signal) {
  // There is one slot, so a second signal replaces the first, and PendingSignal leaves it in
  // place.
  state_->pendingSignal = signal;
}

bool FakeSystem::StdinIsTerminal() {
  return state_->stdinTerminal;
}
bool FakeSystem::StdoutIsTerminal() {
  return state_->stdoutTerminal;
}
TerminalSize FakeSystem::StdoutTerminalSize() {
  // The stored size is hidden while stdout is no terminal, so a test may set size and terminal in
  // either order.
  return state_->stdoutTerminal ? state_->stdoutSize : TerminalSize{};
}
void FakeSystem::WriteStdout(std::string_view bytes) {
  state_->stdoutBytes.append(bytes);
}
void FakeSystem::FlushStdout() {}
bool FakeSystem::StderrSharesStdoutTerminal() {
  return state_->stderrSharesTerminal;
}
void FakeSystem::WriteStderr(std::string_view bytes) {
  state_->stderrBytes.append(bytes);
}

KeyRead FakeSystem::ReadKeyByte(unsigned char& byte) {
  byte = 0;
  if (state_->keyPosition < state_->keys.size()) {
    byte = static_cast<unsigned char>(state_->keys[state_->keyPosition++]);
    return KeyRead::Byte;
  }
  // Queued bytes come before the end: after QueueKeys("ab") and EndKeys(), two reads give 'a' and
  // 'b' and the third gives End. Without EndKeys the third gives None.
  return state_->keysEnded ? KeyRead::End : KeyRead::None;
}

// Returns at once when a key (or the end of input) is waiting; otherwise the
// whole wait passes on the fake clock.
void FakeSystem::WaitForKey(int milliseconds) {
  if (state_->keyPosition < state_->keys.size() || state_->keysEnded) return;
  SleepMilliseconds(milliseconds);
}

int FakeSystem::PendingSignal() {
  return state_->pendingSignal;
}

}  // namespace host
