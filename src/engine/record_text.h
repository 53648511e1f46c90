#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/os/system.h"

// The texts of the record file that do not depend on the run: host bytes made
// into JSON strings, and stamps in RFC 3339.
namespace tvx {

// The bytes as UTF-8: every byte that is not part of a valid UTF-8 sequence
// (overlong forms, surrogates and code points past U+10FFFF included) becomes
// U+FFFD. Valid text comes back as it is.
std::string ValidUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// Base64 (RFC 4648, with padding) of the bytes.
std::string Base64(std::string_view bytes);

// A local time as RFC 3339 with its offset from UTC ("2024-01-10T09:00:00+01:00"),
// the offset being how far local lies from the UTC time of epochSeconds; with
// nanoseconds, nine digits of them after the seconds.
std::string Rfc3339(const host::LocalTime& local, int64_t epochSeconds,
                    std::optional<int32_t> nanoseconds = std::nullopt);

}  // namespace tvx
