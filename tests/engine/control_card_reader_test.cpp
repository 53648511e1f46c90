/*
 * Puts control cards as raw bytes on a fake disk, reads them through ControlCardReader and
 * compares the lines it hands out in code page 850. One choice of encoding holds for a whole file:
 * valid UTF-8 up to Ctrl-Z is converted, and a single invalid byte leaves all of it as code page
 * 850. The channel has to be open before the reader is built on it.
 */
#include "engine/control_card_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/dosview/codepage.h"
#include "support/fake_run.h"

namespace tvx {
namespace {

using Lines = std::vector<std::string>;

class ControlCardReaderTest : public testing::Test {
 protected:
  ControlCardReaderTest() {
    fake_.system.AddDirectory("/work");
    fake_.system.SetCurrentDirectory("/work");
  }

  Channels& channels() { return fake_.run->frame.channels(); }

  Lines LinesOf(const std::string& card) {
    fake_.system.AddFile("/work/cards", card);
    fake_.Reset("CARDS");
    channels().OpenChannel("CARDS", 1, ChannelMode::Input);
    ControlCardReader reader(channels(), 1);
    Lines lines;
    while (!reader.AtEnd()) lines.push_back(reader.ReadLine());
    return lines;
  }

  tvxtest::FakeRun fake_;
};

TEST_F(ControlCardReaderTest, LinesInTheEncodingOfTheWholeFile) {
  const std::string bom = "\xef\xbb\xbf";
  // Comment lines that put the é after them across the file's first 65536
  // bytes, which are looked through in one piece.
  std::string comments;
  Lines commentLines;
  while (comments.size() < 65500) {
    commentLines.push_back(";" + std::string(97, 'x'));
    comments += commentLines.back() + "\r\n";
  }
  // The loop stops at 65500 bytes, 655 lines of 100 each, so this line takes 32 y: with its
  // semicolon and line end it is 35 bytes and brings the total to 65535. The é that follows then
  // has C3h as byte 65536 and A9h as the first byte beyond the piece.
  commentLines.push_back(";" + std::string(65535 - comments.size() - 3, 'y'));
  comments += commentLines.back() + "\r\n";
  ASSERT_EQ(comments.size(), 65535u);
  Lines straddling = commentLines;
  straddling.push_back("\x82");
  struct Case {
    const char* what;
    std::string card;
    Lines lines;
  };
  const Case cases[] = {
      {"UTF-8", "caf\xc3\xa9\r\n\xc3\x89T\xc3\x89\r\n", {"caf\x82", "\x90T\x90"}},
      {"code page 850", "caf\x82\r\n", {"caf\x82"}},
      {"one invalid byte makes all of it code page 850",
       "caf\xc3\xa9\r\n; \x82\r\n",
       {"caf\xc3\xa9", "; \x82"}},
      {"a sequence cut short at the end", "caf\xc3\xa9\r\n\xc3", {"caf\xc3\xa9", "\xc3"}},
      {"a sequence cut short by Ctrl-Z", "caf\xc3\xa9\r\n\xc3\x1a\xa9", {"caf\xc3\xa9", "\xc3"}},
      {"bytes after Ctrl-Z do not count", "caf\xc3\xa9\r\n\x1a\xff\xfe", {"caf\x82"}},
      {"a sequence across the first piece", comments + "\xc3\xa9\r\n", straddling},
      {"byte order mark dropped", bom + "caf\xc3\xa9\r\n", {"caf\x82"}},
      {"byte order mark alone", bom, {""}},
      {"byte order mark only before the first line",
       "A\r\n" + bom + "B\r\n",
       {"A", host::Utf8ToCp850(bom) + "B"}},
      {"byte order mark of a code page 850 file stays", bom + "\x82\r\n", {bom + "\x82"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinesOf(c.card), c.lines) << c.what;
}

TEST_F(ControlCardReaderTest, ReadErrorWhileLookingThroughStops) {
  fake_.system.AddFile("/work/cards", "A\r\n");
  channels().OpenChannel("CARDS", 1, ChannelMode::Input);
  // Set after OpenChannel, so that the read that fails is one of the reader's own. Its constructor
  // alone must end the run, as no ReadLine follows.
  fake_.system.FailNext(host::FakeSystem::Op::Read, EIO);
  EXPECT_EQ(fake_.Ending([&] { ControlCardReader reader(channels(), 1); }), 255);
  EXPECT_NE(fake_.system.StdoutBytes().find("Device I/O error"), std::string::npos);
}

}  // namespace
}  // namespace tvx
