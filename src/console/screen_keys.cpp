#include <string>

#include "console/run_stop.h"
#include "console/screen.h"
#include "host/dosview/codepage.h"

namespace tvx {
namespace {

// How long the rest of an escape sequence (or of a UTF-8 character) may take
// to arrive after its first byte; a lone ESC key has nothing behind it.
constexpr int kSequenceWaitMs = 40;
// The longest escape sequence looked at; anything longer is dropped.
constexpr size_t kLongestSequence = 16;
// A program that polls again right after an empty answer waits this long for a
// key, so that its loop does not spin.
constexpr int kIdlePollWaitMs = 10;

std::string Extended(unsigned char scanCode) {
  std::string key(1, '\0');
  key += static_cast<char>(scanCode);
  return key;
}

// ESC [ n ~ (and ESC [ n ; modifiers ~).
unsigned char TildeScanCode(int number) {
  switch (number) {
    case 1:
    case 7:
      return 0x47;  // Home
    case 2:
      return 0x52;  // Ins
    case 3:
      return 0x53;  // Del
    case 4:
    case 8:
      return 0x4F;  // End
    case 5:
      return 0x49;  // PgUp
    case 6:
      return 0x51;  // PgDn
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<unsigned char>(0x3B + number - 11);  // F1-F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<unsigned char>(0x40 + number - 17);  // F6-F10
    case 23:
      return 0x85;  // F11
    case 24:
      return 0x86;  // F12
    default:
      return 0;
  }
}

// The final letter of ESC [ ... x or ESC O x.
unsigned char LetterScanCode(unsigned char final) {
  switch (final) {
    case 'A':
      return 0x48;  // Up
    case 'B':
      return 0x50;  // Down
    case 'C':
      return 0x4D;  // Right
    case 'D':
      return 0x4B;  // Left
    case 'H':
      return 0x47;  // Home
    case 'F':
      return 0x4F;  // End
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<unsigned char>(0x3B + final - 'P');  // F1-F4
    default:
      return 0;
  }
}

}  // namespace

host::KeyRead Screen::NextByte(unsigned char& byte, int waitMilliseconds) {
  if (!pendingKeys_.empty()) {
    byte = static_cast<unsigned char>(pendingKeys_.front());
    pendingKeys_.erase(0, 1);
    return host::KeyRead::Byte;
  }
  host::KeyRead read = system_.ReadKeyByte(byte);
  if (read == host::KeyRead::None && waitMilliseconds > 0) {
    system_.WaitForKey(waitMilliseconds);
    read = system_.ReadKeyByte(byte);
  }
  return read;
}

void Screen::StopOnSignal() {
  if (const int signal = system_.PendingSignal(); signal != 0) {
    throw RunStop::ForSignal(signal);
  }
}

std::string Screen::ReadKey() {
  bool inputEnded = false;
  std::string key = ReadKey(inputEnded);
  if (inputEnded) throw RunStop::ForInputEnd();
  return key;
}

std::string Screen::ReadKey(bool& inputEnded) {
  inputEnded = false;
  StopOnSignal();
  unsigned char byte = 0;
  host::KeyRead read = NextByte(byte, 0);
  if (read == host::KeyRead::None) {
    // The program is about to wait for a key: show what it has printed.
    Flush();
    if (lastPollEmpty_) {
      system_.WaitForKey(kIdlePollWaitMs);
      StopOnSignal();
      read = NextByte(byte, 0);
    }
    if (read == host::KeyRead::None) {
      lastPollEmpty_ = true;
      return std::string();
    }
  }
  lastPollEmpty_ = false;
  if (read == host::KeyRead::End) {
    inputEnded = true;
    return std::string();
  }
  if (!stdinTerminal_) return std::string(1, static_cast<char>(byte));
  if (byte == 0x1B) return EscapeKey();
  if (byte >= 0xC0) return Utf8Key(byte);
  return std::string(1, static_cast<char>(byte));
}

std::string Screen::EscapeKey() {
  unsigned char introducer = 0;
  if (NextByte(introducer, kSequenceWaitMs) != host::KeyRead::Byte) return "\x1b";
  if (introducer != '[' && introducer != 'O') {
    // ESC and then an ordinary key (Alt held, or ESC typed quickly before it).
    pendingKeys_.insert(0, 1, static_cast<char>(introducer));
    return "\x1b";
  }
  std::string parameters;
  unsigned char final = 0;
  bool linuxFunctionKey = false;
  while (parameters.size() < kLongestSequence) {
    unsigned char byte = 0;
    if (NextByte(byte, kSequenceWaitMs) != host::KeyRead::Byte) break;
    if (introducer == '[' && parameters.empty() && byte == '[' && !linuxFunctionKey) {
      linuxFunctionKey = true;  // the Linux console's ESC [ [ A to E for F1-F5
      continue;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
      final = byte;
      break;
    }
    parameters += static_cast<char>(byte);
  }
  if (final == 0) {
    // Not a sequence after all: ESC, and the bytes typed behind it stay keys.
    std::string rest(1, static_cast<char>(introducer));
    if (linuxFunctionKey) rest += '[';
    pendingKeys_.insert(0, rest + parameters);
    return "\x1b";
  }
  unsigned char scanCode = 0;
  if (linuxFunctionKey) {
    if (final >= 'A' && final <= 'E') scanCode = static_cast<unsigned char>(0x3B + final - 'A');
  } else if (final == '~') {
    int number = 0;
    for (const char c : parameters) {
      if (c < '0' || c > '9') break;
      number = number * 10 + (c - '0');
    }
    scanCode = TildeScanCode(number);
  } else {
    scanCode = LetterScanCode(final);
  }
  // A sequence that is no key (a mouse or focus report) is dropped.
  if (scanCode == 0) return std::string();
  return Extended(scanCode);
}

std::string Screen::Utf8Key(unsigned char lead) {
  const int continuation = lead >= 0xF0 ? 3 : (lead >= 0xE0 ? 2 : 1);
  std::string sequence(1, static_cast<char>(lead));
  for (int i = 0; i < continuation; ++i) {
    unsigned char byte = 0;
    if (NextByte(byte, kSequenceWaitMs) != host::KeyRead::Byte) break;
    if ((byte & 0xC0) != 0x80) {
      pendingKeys_.insert(0, 1, static_cast<char>(byte));
      break;
    }
    sequence += static_cast<char>(byte);
  }
  const std::string key = host::Utf8ToCp850(sequence);
  return key.empty() ? std::string("?") : key.substr(0, 1);
}

}  // namespace tvx
