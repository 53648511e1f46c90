#include "host/dosview/fnv1a.h"

#include <gtest/gtest.h>

#include <string_view>

namespace host {
namespace {

struct HashCase {
  std::string_view bytes;
  uint32_t hash32;
  uint64_t hash64;
};

// The published values of FNV-1a, and bytes above 0x7F (Latin-1 "été"),
// which a signed char must not spread into the high bits.
constexpr HashCase kHashCases[] = {
    {"", 0x811C9DC5u, 0xCBF29CE484222325u},
    {"a", 0xE40C292Cu, 0xAF63DC4C8601EC8Cu},
    {"foobar", 0xBF9CF968u, 0x85944171F73967E8u},
    {"\xE9t\xE9", 0xA39E1B7Bu, 0x8072001B9FE5A1FBu},
};

TEST(Fnv1a, HashesAreThePublishedOnes) {
  for (const HashCase& c : kHashCases) {
    EXPECT_EQ(Fnv1a32(c.bytes), c.hash32) << c.bytes;
    EXPECT_EQ(Fnv1a64(c.bytes), c.hash64) << c.bytes;
  }
}

TEST(Fnv1a, AHashContinuesAsTheBytesFollowingOn) {
  EXPECT_EQ(Fnv1a32("bar", Fnv1a32("foo")), Fnv1a32("foobar"));
  EXPECT_EQ(Fnv1a64("bar", Fnv1a64("foo")), Fnv1a64("foobar"));
  EXPECT_EQ(Fnv1a32Step(Fnv1a32("fooba"), 'r'), Fnv1a32("foobar"));
  EXPECT_EQ(Fnv1a64Step(Fnv1a64("\xE9t"), 0xE9), Fnv1a64("\xE9t\xE9"));
}

}  // namespace
}  // namespace host
