#pragma once

#include <cstdint>
#include <string_view>

// FNV-1a, the one hash of byte strings that names, tables and addresses are
// made from: fast and well spread, no defence against chosen collisions.
namespace host {

inline constexpr uint32_t kFnv1a32Start = 2166136261u;
inline constexpr uint64_t kFnv1a64Start = 14695981039346656037u;

// The hash with one byte more.
constexpr uint32_t Fnv1a32Step(uint32_t hash, unsigned char byte) {
  return (hash ^ byte) * 16777619u;
}
constexpr uint64_t Fnv1a64Step(uint64_t hash, unsigned char byte) {
  return (hash ^ byte) * 1099511628211u;
}

// The hash of the bytes; given a hash, the hash of what it was taken of
// followed by the bytes.
constexpr uint32_t Fnv1a32(std::string_view bytes, uint32_t hash = kFnv1a32Start) {
  for (const char c : bytes) hash = Fnv1a32Step(hash, static_cast<unsigned char>(c));
  return hash;
}
constexpr uint64_t Fnv1a64(std::string_view bytes, uint64_t hash = kFnv1a64Start) {
  for (const char c : bytes) hash = Fnv1a64Step(hash, static_cast<unsigned char>(c));
  return hash;
}

}  // namespace host
