#pragma once

// Forced into every file of the fuzz build. libstdc++ declares
// std::source_location only for compilers with __builtin_source_location,
// which clang gained in version 15; for older clang this gives the same
// file and line, taken at the call site with __builtin_FILE and
// __builtin_LINE. The program itself is left as it is.
#include <cstdint>
#include <version>

#ifndef __cpp_lib_source_location
namespace std {

struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           uint_least32_t line = __builtin_LINE()) noexcept {
    source_location where;
    where.file_ = file;
    where.line_ = line;
    return where;
  }
  constexpr source_location() noexcept = default;
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return ""; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return 0; }

 private:
  const char* file_ = "";
  uint_least32_t line_ = 0;
};

}  // namespace std
#endif
