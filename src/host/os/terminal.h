#pragma once

#include <string_view>

// The host's terminal and standard streams: output, the keys typed, and what
// each stream is connected to.
namespace host {

enum class KeyRead { None, Byte, End };  // End: standard input has no more data

// A terminal's size in character cells; 0 by 0 when it tells none.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

class Terminal {
 public:
  virtual ~Terminal() = default;

  virtual bool StdinIsTerminal() = 0;
  virtual bool StdoutIsTerminal() = 0;
  // The size of the terminal on standard output (0 by 0 for a file or pipe).
  virtual TerminalSize StdoutTerminalSize() = 0;
  virtual void WriteStdout(std::string_view bytes) = 0;  // buffered
  virtual void FlushStdout() = 0;
  // Whether standard error is a terminal and the same one as standard output.
  virtual bool StderrSharesStdoutTerminal() = 0;
  // Writes to standard error at once (unbuffered); a failure is not reported.
  virtual void WriteStderr(std::string_view bytes) = 0;
  // Reads one byte of standard input without waiting (raw, no echo on a terminal).
  virtual KeyRead ReadKeyByte(unsigned char& byte) = 0;
  // Waits up to the given time for standard input to have a byte ready.
  virtual void WaitForKey(int milliseconds) = 0;
};

}  // namespace host
