#pragma once

#include <cerrno>

// System calls made again when a signal cuts them short. Only real_*.cpp
// include it.
namespace host {

// Makes the call (a system call that fails with -1 and errno) again while it
// fails with an errno value for which again holds; its last result, with
// errno as the call left it.
template <typename Again, typename Call>
auto RetryWhile(Again again, Call call) {
  auto result = call();
  while (result == -1 && again(errno)) result = call();
  return result;
}

// The same again while the call fails with EINTR.
template <typename Call>
auto RetryInterrupted(Call call) {
  return RetryWhile([](int error) { return error == EINTR; }, call);
}

}  // namespace host
