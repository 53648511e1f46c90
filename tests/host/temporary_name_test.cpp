/*
 * Checks temporary names, which are a dot, the name, a number and ".tvx-tmp", or, when that is too
 * long, a cut of the name followed by "~" and its hash. The tests build the expected names by
 * hand, then go the other way and ask whether a temporary name belongs to a given name. The hash
 * values are pinned because the cut form and its recognition both rest on them.
 */
#include "host/dosview/temporary_name.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

TEST(TemporaryNameTest, NameHashIsFnv1a) {
  EXPECT_EQ(NameHash(""), 0x811c9dc5u);
  EXPECT_EQ(NameHash("a"), 0xe40c292cu);
  EXPECT_EQ(NameHash("foobar"), 0xbf9cf968u);
}

TEST(TemporaryNameTest, LongNamesAreCutToFitWithTheirHash) {
  // The whole form takes length + 10 bytes plus the digits, so 240 with number 1 makes 251 and 255
  // with 9999 makes 269.
  for (size_t length = 240; length <= 255; ++length) {
    for (const int number : {1, 9, 10, 9999}) {
      const std::string name = std::string(length - 4, 'n') + ".dat";
      const std::string digits = std::to_string(number);
      SCOPED_TRACE(std::to_string(length) + " bytes, number " + digits);
      const std::string temporary = TemporaryName(name, number);
      const std::string whole = "." + name + "." + digits + ".tvx-tmp";
      if (whole.size() <= kMostNameBytes) {
        EXPECT_EQ(temporary, whole);
      } else {
        // Eight hex digits and the closing null; the zero padding keeps the hash at a fixed width.
        char hash[9];
        std::snprintf(hash, sizeof hash, "%08x", NameHash(name));
        const std::string tail = std::string("~") + hash + "." + digits + ".tvx-tmp";
        EXPECT_EQ(temporary.size(), kMostNameBytes);
        EXPECT_EQ(temporary, "." + name.substr(0, kMostNameBytes - 1 - tail.size()) + tail);
      }
      EXPECT_TRUE(IsTemporaryNameFor(temporary, name));
      // Another file whose name begins alike, or is the cut, has other ones.
      EXPECT_FALSE(IsTemporaryNameFor(temporary, name.substr(0, length - 1) + "x"));
      EXPECT_FALSE(IsTemporaryNameFor(temporary, name + "x"));
      EXPECT_FALSE(IsTemporaryNameFor(temporary, name.substr(0, 200)));
    }
  }
}

TEST(TemporaryNameTest, CutFallsOnACharacterBoundary) {
  // 3 bytes each: "€" is E2 82 AC. The cut keeps whole characters only.
  const std::string euro = "\xE2\x82\xAC";
  // Zero to two single-byte letters shift the three-byte characters, so the byte limit falls at a
  // different place inside a character on each pass.
  for (size_t ascii = 0; ascii < 3; ++ascii) {
    SCOPED_TRACE(ascii);
    std::string name(ascii, 'a');
    while (name.size() < 252) name += euro;
    const std::string temporary = TemporaryName(name, 1);
    ASSERT_LE(temporary.size(), kMostNameBytes);
    const std::string_view part = *TemporaryNameFor(temporary);
    const std::string_view cut = part.substr(0, part.size() - 9);
    EXPECT_TRUE(name.starts_with(cut));
    EXPECT_EQ((cut.size() - ascii) % 3, 0u) << cut.size();
    // With number 1, the dot, the "~" with the hash, and ".1.tvx-tmp" take 1, 9 and 10 bytes; at
    // most two more may be given up to reach a boundary.
    EXPECT_GT(cut.size() + 3, kMostNameBytes - 1 - 9 - 10);
    EXPECT_TRUE(IsTemporaryNameFor(temporary, name));
  }
}

TEST(TemporaryNameTest, WhatIsRecognisedForAName) {
  const std::string name = std::string(250, 'x');
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08x", NameHash(name));
  const struct {
    std::string temporary;
    bool forName;
  } cases[] = {
      {"." + name + ".1.tvx-tmp", true},  // the whole form (from a host that allows it)
      {".xxxx~" + std::string(hash) + ".1.tvx-tmp", true},  // any cut
      {".~" + std::string(hash) + ".12.tvx-tmp", true},
      {"." + name + "~" + std::string(hash) + ".1.tvx-tmp", false},  // no cut at all
      {".xxxx~00000000.1.tvx-tmp", false},                           // another hash
      {".xxxx~" + std::string(hash) + ".tvx-tmp", false},            // no number
      {".xxyx~" + std::string(hash) + ".1.tvx-tmp", false},          // not a cut of it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temporary);
    EXPECT_EQ(IsTemporaryNameFor(c.temporary, name), c.forName);
  }
  EXPECT_EQ(CutFormKey(*TemporaryNameFor(".xxxx~" + std::string(hash) + ".1.tvx-tmp")),
            CutFormKeyFor(name));
  // A g is no hex digit, and the second part has no "~" and hash, so neither yields a key.
  EXPECT_FALSE(CutFormKey("xxxx~0000000g"));
  EXPECT_FALSE(CutFormKey("xxxx"));
}

}  // namespace
}  // namespace host
