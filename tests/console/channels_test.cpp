/*
 * Checks how numbered channels read, write, scan, create and delete files through a DOS name view
 * laid over a fake host system. A test puts files into system, drives channels(), then compares
 * the text returned, the bytes on the fake disk or the message that StopMessage gives back for a
 * call that ends in a stop. Tables of cases share one test body; Rebuild between cases frees the
 * channels, while files added earlier stay. Host failures are armed with FailNext or
 * SetDiskCapacity, which must come before the call that is to meet them.
 */
#include "console/channels.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "fileservices/file_services.h"

namespace tvxtest {
namespace {

using tvx::ChannelMode;

class ChannelsTest : public ConsoleTest {
 protected:
  // Every line of a file read on channel 1, until AtEndOfChannel.
  std::vector<std::string> ReadAllLines(const std::string& contents) {
    // Adding a path that exists already replaces its contents, which lets a table of cases use the
    // same name again and again.
    system.AddFile("/work/card.txt", contents);
    channels().OpenChannel("CARD.TXT", 1, ChannelMode::Input);
    std::vector<std::string> lines;
    // The limit of 100 turns an end that is never reported into a failed comparison instead of a
    // loop without end. It must stay above the longest expected list, which has six lines.
    while (!channels().AtEndOfChannel(1) && lines.size() < 100) {
      lines.push_back(channels().ReadLine(1));
    }
    return lines;
  }
};

using Lines = std::vector<std::string>;

// A line end is CR LF, a lone LF or a lone CR, and a CR looks only at the byte right after it. In
// "A\r\r\nB" the first CR ends "A" because no LF follows it, and the second CR and the LF together
// end one empty line.
TEST_F(ChannelsTest, LineReadingRules) {
  struct Case {
    std::string contents;
    Lines lines;
  };
  // Contents with a NUL need the std::string constructor with a length, since a plain literal
  // would end at the first NUL. The length counts every byte: "A\0B\r\n\0\r\n" is 8.
  const Case cases[] = {
      {"ONE\r\nTWO\r\n", {"ONE", "TWO"}},
      // An LF alone ends a line, and so does a CR alone.
      {"ONE\nTWO\nTHREE\n", {"ONE", "TWO", "THREE"}},
      {"ONE\rTWO\r", {"ONE", "TWO"}},
      // A last line without a line end is a line.
      {"ONE\r\nTWO", {"ONE", "TWO"}},
      {"ONE\nTWO", {"ONE", "TWO"}},
      // After an LF a CR starts the next line and ends it: an empty line.
      {"A\n\rB\r\nC\r\n", {"A", "", "B", "C"}},
      {"A\n\r\nB", {"A", "", "B"}},
      {"A\r\r\nB", {"A", "", "B"}},
      {"A\n\nB\n", {"A", "", "B"}},
      // Mixtures.
      {"A\r\nB\nC\rD\n\rE", {"A", "B", "C", "D", "", "E"}},
      {"\r\n\r\n", {"", ""}},
      {"\n\n", {"", ""}},
      {"\r\r", {"", ""}},
      // Ctrl-Z ends the file; nothing after it is read.
      {"ONE\r\n\x1a", {"ONE"}},
      {"ONE\n\x1a\n", {"ONE"}},
      {"ONE\r\x1a\n", {"ONE"}},
      {"ONE\r\nTW\x1aO\r\nTHREE\r\n", {"ONE", "TW"}},
      {"\x1aONE\r\n", {}},
      // NUL bytes are dropped; a NUL between CR and LF parts them.
      {std::string("A\0B\r\n\0\r\n", 8), {"AB", ""}},
      {std::string("A\0\nB", 4), {"A", "B"}},
      {std::string("A\r\0\nB", 5), {"A", "", "B"}},
      // A lone NUL at the end still makes a line, an empty one.
      {std::string("A\r\n\0", 4), {"A", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    Rebuild();
    EXPECT_EQ(ReadAllLines(c.contents), c.lines) << testing::PrintToString(c.contents);
    channels().CloseChannel(1);
  }
}

// The file is read 512 bytes at a time; line ends at the edge of a read.
TEST_F(ChannelsTest, LineEndsAcrossTheBuffer) {
  struct Case {
    const char* what;
    std::string contents;
    Lines lines;
  };
  // With 511 characters in front, the line end's first byte is at offset 511, the last byte of the
  // first 512-byte read, and what follows it at offset 512 needs the second read.
  const std::string first(511, 'a');
  // The same edge one read later: offset 1023 is the last byte of the second read.
  const std::string twice(1023, 'b');
  // A reader must remember across a read that it has just seen a CR, or the LF at offset 512 would
  // give an extra empty line. In the last case the CR LF fills offsets 510 and 511, so the LF at
  // 512 is a line end of its own.
  const Case cases[] = {
      {"CR LF split", first + "\r\nB\r\n", {first, "B"}},
      {"CR LF split after two reads", twice + "\r\nB", {twice, "B"}},
      {"CR then a character", first + "\rB", {first, "B"}},
      {"CR then the end", first + "\r", {first}},
      {"CR then Ctrl-Z", first + "\r\x1a\n", {first}},
      {"LF then CR", first + "\n\rB", {first, "", "B"}},
      {"LF then LF", first + "\n\nB", {first, "", "B"}},
      {"LF then the end", first + "\n", {first}},
      {"CR LF before the edge",
       std::string(510, 'c') + "\r\n\nB",
       {std::string(510, 'c'), "", "B"}},
  };
  for (const Case& c : cases) {
    Rebuild();
    EXPECT_EQ(ReadAllLines(c.contents), c.lines) << c.what;
    channels().CloseChannel(1);
  }
}

// Files of CR LF lines give the lines between the line ends, wherever the
// ends fall in the reads, as they always did.
TEST_F(ChannelsTest, CrLfFilesGiveTheirLinesWhereverTheEndsFall) {
  // The range moves the line ends across both edges. At length 509 the empty line's CR is at 511
  // and its LF at 512, while the third line's CR is at 2 * 509 + 5 = 1023 and its LF at 1024. At
  // length 511 the first line's own CR LF is split.
  for (size_t length = 505; length <= 515; ++length) {
    const Lines lines = {std::string(length, 'a'), "", std::string(length + 1, 'b'), "c"};
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    // The tails are nothing, a closing Ctrl-Z, and a Ctrl-Z with text behind it; none of them may
    // add a line to the four.
    for (const std::string& tail : {std::string(), std::string("\x1a"), std::string("\x1a\r\nd")}) {
      Rebuild();
      EXPECT_EQ(ReadAllLines(text + tail), lines) << length << " " << testing::PrintToString(tail);
      channels().CloseChannel(1);
    }
    Rebuild();
    // Cutting two bytes takes off the last CR LF, so "c" ends with the file and must still come
    // out as a line.
    EXPECT_EQ(ReadAllLines(text.substr(0, text.size() - 2)), lines)
        << length << " without the last end";
    channels().CloseChannel(1);
  }
}

TEST_F(ChannelsTest, AtEndAfterTheLastLineAndAfterCtrlZ) {
  system.AddFile("/work/a.txt", "LAST");
  system.AddFile("/work/b.txt", "X\r\n\x1aMORE\r\n");
  channels().OpenChannel("A.TXT", 1, ChannelMode::Input);
  EXPECT_FALSE(channels().AtEndOfChannel(1));
  EXPECT_EQ(channels().ReadLine(1), "LAST");
  EXPECT_TRUE(channels().AtEndOfChannel(1));
  // Asked a second time because the question must not move the channel or change its own answer.
  EXPECT_TRUE(channels().AtEndOfChannel(1));
  channels().OpenChannel("B.TXT", 2, ChannelMode::Input);
  EXPECT_EQ(channels().ReadLine(2), "X");
  EXPECT_TRUE(channels().AtEndOfChannel(2));
  // Reading at the end is a stop and not an empty line, so a caller has to ask AtEndOfChannel
  // first. The text after the Ctrl-Z does not count as more input.
  EXPECT_EQ(StopMessage([&] { channels().ReadLine(2); }), "Input past end of file");
}

TEST_F(ChannelsTest, EmptyFileIsAtEndAndReadingStops) {
  system.AddFile("/work/empty.txt", "");
  channels().OpenChannel("EMPTY.TXT", 1, ChannelMode::Input);
  EXPECT_TRUE(channels().AtEndOfChannel(1));
  EXPECT_EQ(StopMessage([&] { channels().ReadLine(1); }), "Input past end of file");
  // The test closes nothing itself, yet no host file is left open after the stop.
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(ChannelsTest, LongestLine) {
  // 32767 characters is the longest line that can be read, with the line end not counted.
  const std::string longest(32767, 'x');
  for (const char* end : {"\r\n", "\n", "\r"}) {
    Rebuild();
    EXPECT_EQ(ReadAllLines(longest + end + "NEXT" + end), (Lines{longest, "NEXT"}))
        << testing::PrintToString(end);
    channels().CloseChannel(1);
    Rebuild();
    // One character more, 32768, must stop the read instead of giving a shortened line, whichever
    // line end follows.
    system.AddFile("/work/long.txt", longest + "x" + end);
    channels().OpenChannel("LONG.TXT", 1, ChannelMode::Input);
    EXPECT_EQ(StopMessage([&] { channels().ReadLine(1); }), "Illegal function call")
        << testing::PrintToString(end);
  }
}

// Input is not converted: the two UTF-8 bytes of the accented letter come back as two bytes.
// Output does convert, as the next test shows.
TEST_F(ChannelsTest, ReadLineGivesTheBytesAsTheyAre) {
  EXPECT_EQ(ReadAllLines("caf\xc3\xa9\r\n"), (Lines{"caf\xc3\xa9"}));
}

TEST_F(ChannelsTest, OutputWritesCp850TextAsUtf8WithCrLf) {
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  // Byte 0x82 is an e with an acute accent in code page 850 and becomes the two bytes C3 A9 in the
  // file.
  channels().WriteLine(2, "caf\x82");
  channels().WriteLine(2, "");
  // 0x7F is a control character in ASCII, but the PC character set shows a small house for it, so
  // U+2302 is written.
  channels().WriteLine(2, "\x7F*.TXT");
  // Text waits in the channel's buffer until it is full or the channel closes.
  EXPECT_EQ(system.Contents("/work/list.txt"), "");
  channels().CloseChannel(2);
  EXPECT_EQ(system.Contents("/work/list.txt"), "caf\xc3\xa9\r\n\r\n\u2302*.TXT\r\n");
}

TEST_F(ChannelsTest, FullBufferReachesTheDisk) {
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  // 98 characters and CR LF make 100 bytes a line, so six lines are 600 bytes: more than one
  // buffer of 512 and less than two.
  const std::string line(98, 'L');
  for (int i = 0; i < 6; ++i) channels().WriteLine(2, line);
  EXPECT_GE(system.Contents("/work/list.txt").size(), 512u);
  // The length counts the text that still waits in the buffer, so it is 600 before the close
  // although the disk may hold less.
  EXPECT_EQ(channels().ChannelLength(2), 600);
  channels().CloseChannel(2);
  EXPECT_EQ(system.Contents("/work/list.txt").size(), 600u);
}

// Opening for output empties the file by itself; nothing is written here before the close.
TEST_F(ChannelsTest, OutputLeavesAnExistingFileEmpty) {
  system.AddFile("/work/old.txt", "old contents\r\n");
  channels().OpenChannel("OLD.TXT", 1, ChannelMode::Output);
  channels().CloseChannel(1);
  EXPECT_TRUE(system.Exists("/work/old.txt"));
  EXPECT_EQ(system.Contents("/work/old.txt"), "");
}

TEST_F(ChannelsTest, AppendKeepsTheFileAndCutsAtCtrlZ) {
  struct Case {
    std::string before;
    std::string after;
  };
  // The Ctrl-Z is at offset 1 of 202 bytes, and the last 128 bytes begin at offset 74, so the
  // search for it does not reach it. The string is built in two parts because a b right after \x1a
  // would be read as another hex digit.
  const std::string far = "A\x1a" + std::string(200, 'b');
  const Case cases[] = {
      {"ONE\r\n", "ONE\r\nNEW\r\n"},
      {"ONE\r\n\x1a", "ONE\r\nNEW\r\n"},
      // The first Ctrl-Z of the last 128 bytes, and what follows it goes.
      {"ONE\r\n\x1aXYZ\x1a", "ONE\r\nNEW\r\n"},
      // A Ctrl-Z further back is old text like any other.
      {far, far + "NEW\r\n"},
      {"", "NEW\r\n"},
  };
  for (const Case& c : cases) {
    Rebuild();
    system.AddFile("/work/log.txt", c.before);
    channels().OpenChannel("LOG.TXT", 2, ChannelMode::Append);
    channels().WriteLine(2, "NEW");
    channels().CloseChannel(2);
    EXPECT_EQ(system.Contents("/work/log.txt"), c.after) << testing::PrintToString(c.before);
  }
}

TEST_F(ChannelsTest, AppendAndOutputCreateAMissingFileInLowerCase) {
  channels().OpenChannel("NEW.LST", 2, ChannelMode::Append);
  channels().WriteLine(2, "X");
  channels().OpenChannel("OTHER.LST", 3, ChannelMode::Output);
  // Closing all channels also writes out what waits in their buffers: the "X" line reaches new.lst
  // only here.
  channels().CloseAllChannels();
  EXPECT_EQ(system.Contents("/work/new.lst"), "X\r\n");
  EXPECT_TRUE(system.Exists("/work/other.lst"));
  // The DOS view knows the new file at once.
  EXPECT_EQ(dos->Resolve("NEW.LST").status, host::PathStatus::Found);
}

TEST_F(ChannelsTest, FreeChannelIsTheLowestFree) {
  system.AddFile("/work/a.txt", "A");
  EXPECT_EQ(channels().FreeChannel(), 1);
  channels().OpenChannel("A.TXT", 1, ChannelMode::Input);
  // Two input channels may share one file, so the second open succeeds and takes number 2.
  channels().OpenChannel("A.TXT", 2, ChannelMode::Input);
  EXPECT_EQ(channels().FreeChannel(), 3);
  channels().CloseChannel(2);
  // The number given back is used again before higher ones: with 1 open and 2 closed the answer is
  // 2, not 3.
  EXPECT_EQ(channels().FreeChannel(), 2);
}

// Binary and input channels may hold the same file together, but an output open is refused while
// they do, and a file open for append refuses an input open. The rule goes by the file, not the
// spelling: lower case and the full path name the same one.
TEST_F(ChannelsTest, SharingRule) {
  system.AddFile("/work/data.bin", "DATA");
  channels().OpenChannel("DATA.BIN", 3, ChannelMode::Binary);
  channels().OpenChannel("data.bin", 4, ChannelMode::Binary);
  channels().OpenChannel("C:\\WORK\\DATA.BIN", 5, ChannelMode::Input);
  EXPECT_EQ(StopMessage([&] { channels().OpenChannel("DATA.BIN", 6, ChannelMode::Output); }),
            "File already open");

  Rebuild();
  system.AddFile("/work/list.txt", "");
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Append);
  EXPECT_EQ(StopMessage([&] { channels().OpenChannel("LIST.TXT", 3, ChannelMode::Input); }),
            "File already open");
}

TEST_F(ChannelsTest, OpeningAnOpenChannelStops) {
  system.AddFile("/work/a.txt", "A");
  channels().OpenChannel("A.TXT", 1, ChannelMode::Input);
  // Input channels may share a file, so what is refused here is the channel number that is still
  // in use.
  EXPECT_EQ(StopMessage([&] { channels().OpenChannel("A.TXT", 1, ChannelMode::Input); }),
            "File already open");
}

TEST_F(ChannelsTest, BlocksOfBinaryChannels) {
  system.AddFile("/work/src.bin", std::string(5000, 's'));
  channels().OpenChannel("SRC.BIN", 3, ChannelMode::Binary);
  EXPECT_EQ(channels().ReadBlock(3, 0), "");
  // A request for more than is left gives what is left, 5000 of the 12000 bytes asked for; the
  // next read gives an empty block, which is how the end shows.
  EXPECT_EQ(channels().ReadBlock(3, 12000).size(), 5000u);
  EXPECT_EQ(channels().ReadBlock(3, 12000), "");
  EXPECT_EQ(channels().Position(3), 5000);
  EXPECT_EQ(channels().ChannelLength(3), 5000);
  EXPECT_EQ(StopMessage([&] { channels().ReadBlock(3, -1); }), "Illegal function call");

  Rebuild();
  channels().OpenChannel("DST.BIN", 4, ChannelMode::Binary);
  EXPECT_TRUE(system.Exists("/work/dst.bin"));
  channels().WriteBlock(4, "0123456789");
  // Positions count from 0, so "ab" replaces the bytes "2" and "3" and leaves the position at 4.
  // The bytes behind it stay.
  channels().SetPosition(4, 2);
  channels().WriteBlock(4, "ab");
  EXPECT_EQ(channels().Position(4), 4);
  channels().CloseChannel(4);
  EXPECT_EQ(system.Contents("/work/dst.bin"), "01ab456789");
}

TEST_F(ChannelsTest, BinaryNeverShortensAFile) {
  system.AddFile("/work/keep.bin", "KEEPME");
  channels().OpenChannel("KEEP.BIN", 3, ChannelMode::Binary);
  channels().WriteBlock(3, "ab");
  channels().CloseChannel(3);
  EXPECT_EQ(system.Contents("/work/keep.bin"), "abEPME");
}

TEST_F(ChannelsTest, BinaryOnAReadOnlyFileReadsOnly) {
  system.AddFile("/work/ro.bin", "RO", 0, 0444);
  // A file that may not be written still opens for binary; the stop comes at the first write, so a
  // caller that only reads is not disturbed.
  channels().OpenChannel("RO.BIN", 3, ChannelMode::Binary);
  EXPECT_EQ(channels().ReadBlock(3, 10), "RO");
  EXPECT_EQ(StopMessage([&] { channels().WriteBlock(3, "x"); }), "Path/File access error");
  EXPECT_EQ(system.Contents("/work/ro.bin"), "RO");
}

TEST_F(ChannelsTest, BinaryFallsBackWhenWritingIsRefused) {
  system.AddFile("/work/prog.exe", "MZ");
  const int refusals[] = {EACCES, EROFS, ETXTBSY};
  for (const int refusal : refusals) {
    Rebuild();
    // The next two opens are refused, so the third try, for reading only, is the one that
    // succeeds. The file was added before the loop and outlives each Rebuild.
    system.FailNext(host::FakeSystem::Op::Open, refusal, 2);
    channels().OpenChannel("PROG.EXE", 3, ChannelMode::Binary);
    EXPECT_EQ(channels().ReadBlock(3, 10), "MZ") << refusal;
    EXPECT_EQ(StopMessage([&] { channels().WriteBlock(3, "x"); }), "Path/File access error");
  }
  // Refused once: write only.
  Rebuild();
  system.FailNext(host::FakeSystem::Op::Open, EACCES, 1);
  channels().OpenChannel("PROG.EXE", 3, ChannelMode::Binary);
  channels().WriteBlock(3, "ZM");
  EXPECT_EQ(StopMessage([&] { channels().ReadBlock(3, 1); }), "Path/File access error");
  // The channel is still open, so a block goes to the file at once and does not wait for the close
  // as lines of text do.
  EXPECT_EQ(system.Contents("/work/prog.exe"), "ZM");
}

TEST_F(ChannelsTest, ShortBlockWriteClosesTheChannelAndStops) {
  system.SetDiskCapacity(100);
  channels().OpenChannel("BIG.BIN", 3, ChannelMode::Binary);
  channels().WriteBlock(3, std::string(60, 'a'));
  // The disk takes 100 bytes and 60 are used, so 40 of the second 60 still fit. They stay in the
  // file, while the channel is closed along with the stop.
  EXPECT_EQ(StopMessage([&] { channels().WriteBlock(3, std::string(60, 'b')); }), "Disk full");
  EXPECT_FALSE(channels().IsOpen(3));
  EXPECT_EQ(system.Contents("/work/big.bin"), std::string(60, 'a') + std::string(40, 'b'));
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(ChannelsTest, TextThatTheDiskCannotTakeStopsAtClose) {
  system.SetDiskCapacity(10);
  channels().OpenChannel("LIST.TXT", 2, ChannelMode::Output);
  // The line is 19 characters and CR LF, 21 bytes for a disk of 10, but it only enters the buffer,
  // so the write itself does not stop. A caller learns of the full disk at the close, and the
  // channel is free afterwards all the same.
  channels().WriteLine(2, "more than ten bytes");
  EXPECT_EQ(StopMessage([&] { channels().CloseChannel(2); }), "Disk full");
  EXPECT_FALSE(channels().IsOpen(2));
}

TEST_F(ChannelsTest, BadChannelNumbersAndModes) {
  system.AddFile("/work/a.txt", "A\r\n");
  struct Case {
    const char* what;
    // The call is kept and run later inside StopMessage, so channels() is looked up after the
    // Rebuild of its own case.
    std::function<void()> call;
    const char* message;
  };
  // Numbers 0 and 256 get the same message as a channel that is not open. The mode cases open the
  // channel first, since a closed one would give the number message instead of "Bad file mode".
  const Case cases[] = {
      {"open 0", [&] { channels().OpenChannel("A.TXT", 0, ChannelMode::Input); },
       "Bad file name or number"},
      {"open 256", [&] { channels().OpenChannel("A.TXT", 256, ChannelMode::Input); },
       "Bad file name or number"},
      {"empty name", [&] { channels().OpenChannel("   ", 1, ChannelMode::Output); },
       "Bad file name or number"},
      {"read closed", [&] { channels().ReadLine(7); }, "Bad file name or number"},
      {"write 256", [&] { channels().WriteLine(256, "x"); }, "Bad file name or number"},
      {"block closed", [&] { channels().ReadBlock(9, 1); }, "Bad file name or number"},
      {"length closed", [&] { channels().ChannelLength(0); }, "Bad file name or number"},
      {"write on input",
       [&] {
         channels().OpenChannel("A.TXT", 1, ChannelMode::Input);
         channels().WriteLine(1, "x");
       },
       "Bad file mode"},
      {"end of output",
       [&] {
         channels().OpenChannel("B.TXT", 1, ChannelMode::Output);
         channels().AtEndOfChannel(1);
       },
       "Bad file mode"},
      {"block on input",
       [&] {
         channels().OpenChannel("A.TXT", 1, ChannelMode::Input);
         channels().WriteBlock(1, "x");
       },
       "Bad file mode"},
      {"line on binary",
       [&] {
         channels().OpenChannel("A.TXT", 1, ChannelMode::Binary);
         channels().ReadLine(1);
       },
       "Bad file mode"},
  };
  for (const Case& c : cases) {
    Rebuild();
    EXPECT_EQ(StopMessage(c.call), c.message) << c.what;
  }
}

TEST_F(ChannelsTest, OpenFailuresFromTheFileSystem) {
  system.AddFile("/work/a.txt", "A");
  system.AddFile("/work/ro.txt", "RO", 0, 0444);
  system.AddDirectory("/work/sub");
  system.AddSpecial("/work/fifo");
  struct Case {
    const char* name;
    ChannelMode mode;
    host::FakeSystem::Op failOp;
    int failError;
    const char* message;
  };
  // A filler for the cases whose failure comes from the name or the file itself. Their failError
  // is 0, so the loop does not arm it.
  const auto none = host::FakeSystem::Op::SetTime;
  // The first ten cases fail on the files set up above or on the name; the last six fail in the
  // host's open, and show which message each errno value becomes. EROFS and EBUSY share
  // "Permission denied".
  const Case cases[] = {
      {"MISSING.TXT", ChannelMode::Input, none, 0, "File not found"},
      {"NODIR\\A.TXT", ChannelMode::Input, none, 0, "Path not found"},
      {"NODIR\\A.TXT", ChannelMode::Output, none, 0, "Path not found"},
      {"Q:\\A.TXT", ChannelMode::Input, none, 0, "Path not found"},
      {"A*.TXT", ChannelMode::Output, none, 0, "Bad file name"},
      {"SUB", ChannelMode::Input, none, 0, "Path/File access error"},
      {"SUB", ChannelMode::Output, none, 0, "Path/File access error"},
      {"RO.TXT", ChannelMode::Output, none, 0, "Path/File access error"},
      {"RO.TXT", ChannelMode::Append, none, 0, "Path/File access error"},
      {"FIFO", ChannelMode::Output, none, 0, "Path/File access error"},
      {"A.TXT", ChannelMode::Input, host::FakeSystem::Op::Open, EMFILE, "Too many files"},
      {"NEW.TXT", ChannelMode::Output, host::FakeSystem::Op::Open, EROFS, "Permission denied"},
      {"A.TXT", ChannelMode::Input, host::FakeSystem::Op::Open, EIO, "Device I/O error"},
      {"NEW.TXT", ChannelMode::Output, host::FakeSystem::Op::Open, ENOSPC, "Disk full"},
      {"A.TXT", ChannelMode::Input, host::FakeSystem::Op::Open, ENAMETOOLONG, "Bad file name"},
      {"A.TXT", ChannelMode::Input, host::FakeSystem::Op::Open, EBUSY, "Permission denied"},
  };
  for (const Case& c : cases) {
    Rebuild();
    if (c.failError != 0) system.FailNext(c.failOp, c.failError);
    EXPECT_EQ(StopMessage([&] { channels().OpenChannel(c.name, 1, c.mode); }), c.message)
        << c.name << " error " << c.failError;
    EXPECT_FALSE(channels().IsOpen(1));
  }
  EXPECT_EQ(system.Contents("/work/ro.txt"), "RO");
}

// Opening for append reads the file's tail; a failure there stops the run with
// the file as it was and no descriptor left open.
TEST_F(ChannelsTest, AppendThatCannotReadTheTailStops) {
  // The Ctrl-Z lies within the last 128 bytes, so a successful open would cut the file there.
  // Unchanged contents show that nothing is cut before the tail has been read.
  const std::string before = "ONE\r\n\x1aXYZ";
  system.AddFile("/work/log.txt", before);
  system.FailNext(host::FakeSystem::Op::Read, EIO);
  EXPECT_EQ(StopMessage([&] { channels().OpenChannel("LOG.TXT", 2, ChannelMode::Append); }),
            "Device I/O error");
  EXPECT_FALSE(channels().IsOpen(2));
  EXPECT_EQ(system.OpenFileCount(), 0);
  EXPECT_EQ(system.Contents("/work/log.txt"), before);
}

TEST_F(ChannelsTest, ReadErrorStops) {
  system.AddFile("/work/a.txt", "A\r\n");
  channels().OpenChannel("A.TXT", 1, ChannelMode::Input);
  // Armed after the open, so it is ReadLine's own read that fails; opening for input has not yet
  // fetched the line.
  system.FailNext(host::FakeSystem::Op::Read, EIO);
  EXPECT_EQ(StopMessage([&] { channels().ReadLine(1); }), "Device I/O error");
}

// The bytes ScanInput hands over, joined, and how many pieces they came in.
struct Scanned {
  // What ScanInput returned: false when the channel's file cannot be scanned, as with a FIFO. It
  // tells that case from an empty file, which also gives no bytes.
  bool scanned = false;
  std::string bytes;
  int pieces = 0;
};

Scanned ScanOf(tvx::Channels& channels, int channel) {
  Scanned result;
  result.scanned = channels.ScanInput(channel, [&](std::string_view piece) {
    result.bytes += piece;
    ++result.pieces;
  });
  return result;
}

TEST_F(ChannelsTest, ScanInputHandsTheTextUpToCtrlZAndGoesBack) {
  std::string big;
  // Over 200000 bytes, far more than one 512-byte read, so the scan has to go well past what the
  // channel holds already.
  for (int i = 0; big.size() < 200000; ++i) big += "LINE " + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    std::string contents;
    size_t linesBefore;  // read before the scan
    std::string scanned;
  };
  const Case cases[] = {
      {"whole file", "ONE\r\nTWO\r\n", 0, "ONE\r\nTWO\r\n"},
      {"up to Ctrl-Z", "ONE\r\nTW\x1aO\r\n", 0, "ONE\r\nTW"},
      {"from the position", "ONE\r\nTWO\r\nTHREE", 1, "TWO\r\nTHREE"},
      {"after Ctrl-Z", "ONE\r\n\x1aTWO\r\n", 1, ""},
      {"empty file", "", 0, ""},
      {"many pieces", big + "\x1a" + "after", 2, big.substr(big.find("LINE 2"))},
  };
  for (const Case& c : cases) {
    Rebuild();
    system.AddFile("/work/card.txt", c.contents);
    channels().OpenChannel("CARD.TXT", 1, ChannelMode::Input);
    Lines before;
    // Reading a line fetches more of the file than that line, so the scan must start at the
    // reader's place and not where the host's file offset stands.
    for (size_t i = 0; i < c.linesBefore; ++i) before.push_back(channels().ReadLine(1));
    const Scanned scan = ScanOf(channels(), 1);
    EXPECT_TRUE(scan.scanned) << c.what;
    EXPECT_EQ(scan.bytes, c.scanned) << c.what;
    // The lines after the scan are those of a reader without it.
    channels().OpenChannel("CARD.TXT", 2, ChannelMode::Input);
    Lines lines = before;
    Lines unscanned;
    while (!channels().AtEndOfChannel(1)) lines.push_back(channels().ReadLine(1));
    while (!channels().AtEndOfChannel(2)) unscanned.push_back(channels().ReadLine(2));
    // Channel 2 reads the file from its start without a scan. Equal lists show that the scan put
    // channel 1 back where it was, with no line lost or given twice.
    EXPECT_EQ(lines, unscanned) << c.what;
  }
}

TEST_F(ChannelsTest, ScanInputOfALargeFileComesInPieces) {
  system.AddFile("/work/big.txt", std::string(300000, 'x'));
  channels().OpenChannel("BIG.TXT", 1, ChannelMode::Input);
  const Scanned scan = ScanOf(channels(), 1);
  EXPECT_EQ(scan.bytes.size(), 300000u);
  // The size of a piece is left open; a caller may rely on getting the pieces in order, not on
  // getting the text whole.
  EXPECT_GT(scan.pieces, 1);
}

TEST_F(ChannelsTest, ScanInputFailures) {
  system.AddFile("/work/a.txt", "A\r\n");
  system.AddSpecial("/work/fifo");
  // A FIFO opens for input, though not for output. The scan has to go back afterwards, which a
  // FIFO does not allow, so it answers false and hands over nothing.
  channels().OpenChannel("FIFO", 1, ChannelMode::Input);
  const Scanned scan = ScanOf(channels(), 1);
  EXPECT_FALSE(scan.scanned);
  EXPECT_EQ(scan.pieces, 0);
  channels().OpenChannel("A.TXT", 2, ChannelMode::Input);
  system.FailNext(host::FakeSystem::Op::Read, EIO);
  EXPECT_EQ(StopMessage([&] { ScanOf(channels(), 2); }), "Device I/O error");
  Rebuild();
  channels().OpenChannel("A.TXT", 1, ChannelMode::Binary);
  EXPECT_EQ(StopMessage([&] { ScanOf(channels(), 1); }), "Bad file mode");
}

TEST_F(ChannelsTest, InputOpensByTheAnswerOfTheExistenceTest) {
  system.AddDirectory("/work/sub");
  system.AddFile("/work/sub/Card.Txt", "A\r\n");
  tvx::FileServices files(*dos);
  ASSERT_EQ(files.FileExists("SUB\\CARD.TXT"), -1);
  // The counts are taken after the existence test, so they show what the open alone costs. The
  // host's spelling is "Card.Txt", and finding it again would take a new listing or stat; one host
  // open must be enough.
  const int stats = system.statCalls;
  const int listings = system.listDirectoryCalls;
  const int opens = system.openCalls;
  channels().OpenChannel("SUB\\CARD.TXT", 1, ChannelMode::Input);
  EXPECT_EQ(system.statCalls, stats);
  EXPECT_EQ(system.listDirectoryCalls, listings);
  EXPECT_EQ(system.openCalls, opens + 1);
  EXPECT_EQ(channels().ReadLine(1), "A");
}

TEST_F(ChannelsTest, InputFileGoneSinceTheExistenceTestStops) {
  system.AddFile("/work/card.txt", "A\r\n");
  tvx::FileServices files(*dos);
  ASSERT_EQ(files.FileExists("CARD.TXT"), -1);
  // The file stays on the fake disk and the open reports ENOENT, as if it had gone in between. The
  // answer remembered from FileExists must not hide that.
  system.FailNext(host::FakeSystem::Op::Open, ENOENT);
  EXPECT_EQ(StopMessage([&] { channels().OpenChannel("CARD.TXT", 1, ChannelMode::Input); }),
            "File not found");
  EXPECT_FALSE(channels().IsOpen(1));
}

TEST_F(ChannelsTest, DeleteFileWithWildcards) {
  system.AddFile("/work/a.bak", "1");
  system.AddFile("/work/b.bak", "2");
  system.AddFile("/work/.hidden.bak", "3");
  system.AddFile("/work/c.txt", "4");
  channels().DeleteFile("*.BAK");
  EXPECT_FALSE(system.Exists("/work/a.bak"));
  EXPECT_FALSE(system.Exists("/work/b.bak"));
  EXPECT_TRUE(system.Exists("/work/.hidden.bak"));
  EXPECT_TRUE(system.Exists("/work/c.txt"));
  // The DOS view must forget a deleted name too, or a later lookup would still find it.
  EXPECT_EQ(dos->Resolve("A.BAK").status, host::PathStatus::Missing);
  EXPECT_EQ(StopMessage([&] { channels().DeleteFile("*.BAK"); }), "File not found");
  // A missing directory gives "File not found" here, where opening a channel gives "Path not
  // found".
  EXPECT_EQ(StopMessage([&] { channels().DeleteFile("NODIR\\*.*"); }), "File not found");
}

TEST_F(ChannelsTest, DeleteFileRefusesOpenAndReadOnlyFiles) {
  system.AddFile("/work/a.dat", "1");
  system.AddFile("/work/b.dat", "2");
  system.AddFile("/work/ro.txt", "3", 0, 0444);
  channels().OpenChannel("B.DAT", 1, ChannelMode::Input);
  // The pattern matches a.dat as well, which is not open. It survives because the matches are
  // checked before the first one is deleted.
  EXPECT_EQ(StopMessage([&] { channels().DeleteFile("*.DAT"); }), "File already open");
  // Nothing is deleted when one match is refused.
  EXPECT_TRUE(system.Exists("/work/a.dat"));
  EXPECT_EQ(StopMessage([&] { channels().DeleteFile("RO.TXT"); }), "Path/File access error");
  EXPECT_TRUE(system.Exists("/work/ro.txt"));
}

TEST_F(ChannelsTest, NewHostFileIsExclusive) {
  system.AddFile("/work/.taken", "");
  host::HeldDirectory work;
  ASSERT_EQ(work.Open(system, "/work"), 0);
  // A name that is taken comes back as an errno value and not as a stop, so the caller can try
  // another name. The existing file is not opened.
  EXPECT_EQ(channels().OpenNewHostFile(work, ".taken", 3, 0600), EEXIST);
  EXPECT_FALSE(channels().IsOpen(3));
  EXPECT_EQ(channels().OpenNewHostFile(work, ".fresh", 3, 0600), 0);
  EXPECT_TRUE(channels().IsOpen(3));
  EXPECT_EQ(channels().HostPath(3), "/work/.fresh");
  EXPECT_GE(channels().HostDescriptor(3), 0);
  channels().WriteBlock(3, "abc");
  // Discarding closes the host file but does not delete it: the three bytes are still there, and a
  // caller that wants the file gone must remove it itself.
  channels().DiscardChannel(3);
  EXPECT_FALSE(channels().IsOpen(3));
  EXPECT_EQ(system.Contents("/work/.fresh"), "abc");
  EXPECT_EQ(system.OpenFileCount(), 0);
}

TEST_F(ChannelsTest, ClosingAFreeChannelDoesNothing) {
  channels().CloseChannel(5);
  // 0 is no valid number for opening or reading, yet closing it is accepted, so cleanup code may
  // close without asking first.
  channels().CloseChannel(0);
  channels().CloseAllChannels();
  EXPECT_EQ(Out(), "");
}

}  // namespace
}  // namespace tvxtest
