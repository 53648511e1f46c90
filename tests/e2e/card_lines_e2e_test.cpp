#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using tvxtest::Names;
using tvxtest::ReadFile;
using tvxtest::Utc;
using tvxtest::WriteFile;

// The lines of a control card file, joined by the line ends of a case.
const std::vector<std::string> kCardLines = {
    "; nightly update",
    "-F src",
    "-T dst",
    "-X *.BAK",
    "*.TXT",
    "NOTES.DOC   ; the notes",
    "*.BAK",
    "*.CSV",
    "NOTHING.XYZ: not there",
};

// What a control card file of these lines with CR LF line ends gives.
const std::string kList =
    "README.TXT    SRC\\                  DST\\                  Copied:  Not there bef (S)D= "
    "44,622 T= 18,368  (D)D=      0 T=      0\r\n"
    "NOTES.DOC     SRC\\                  DST\\                  Copied:  Not there bef (S)D= "
    "44,622 T= 25,200  (D)D=      0 T=      0\r\n"
    "DATA.CSV      SRC\\                  DST\\                  Copied:  Newer date    (S)D= "
    "45,289 T= 86,398  (D)D= 45,288 T= 36,000\r\n"
    "NOTHING.XYZ   SRC\\                  DST\\                  Missing                (S)D=      "
    "0 T=      0  (D)D=      0 T=      0\r\n";

struct LineEndCase {
  const char* name;
  std::vector<std::string> ends;  // the line end after each line, in turn
  bool commentFirst;
  std::string start = "";  // bytes before the first line
};

void PrintTo(const LineEndCase& c, std::ostream* out) {
  *out << c.name;
}

class CardE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    tvxtest::MakeDirectories(dir_ / "src");
    tvxtest::MakeDirectories(dir_ / "dst");
    File("src/readme.txt", "read me\n", Utc(2021, 3, 4, 5, 6, 8));
    File("src/notes.doc", "notes", Utc(2021, 3, 4, 7, 0, 0));
    File("src/old.bak", "backup", Utc(2021, 3, 4, 7, 0, 0));
    File("src/data.csv", "a,b\n1,2\n", Utc(2022, 12, 31, 23, 59, 58));
    File("dst/data.csv", "old", Utc(2022, 12, 30, 10, 0, 0));
  }

  void File(const std::string& name, const std::string& contents, int64_t seconds) {
    WriteFile(dir_ / name, contents);
    tvxtest::SetTime(dir_ / name, seconds);
  }

  tvxtest::ProcessResult Run(const std::vector<std::string>& args) {
    return tvxtest::RunTovrinax(dir_.path(), args);
  }

  tvxtest::TempDir dir_;
};

class CardLinesE2eTest : public CardE2eTest, public testing::WithParamInterface<LineEndCase> {};

TEST_P(CardLinesE2eTest, DoesTheWorkOfItsLines) {
  const LineEndCase& c = GetParam();
  std::string card = c.start;
  for (size_t i = c.commentFirst ? 0 : 1; i < kCardLines.size(); ++i) {
    card += kCardLines[i] + c.ends[i % c.ends.size()];
  }
  WriteFile(dir_ / "cards.txt", card);

  const tvxtest::ProcessResult result = Run({"cards.txt", "/Fout.lst", "/FULL"});

  ASSERT_EQ(result.exitStatus, 0) << result.out;
  EXPECT_EQ(ReadFile(dir_ / "out.lst"), kList);
  EXPECT_EQ(Names(dir_ / "dst"), (std::vector<std::string>{"data.csv", "notes.doc", "readme.txt"}));
  EXPECT_EQ(ReadFile(dir_ / "dst/data.csv"), "a,b\n1,2\n");
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, CardLinesE2eTest,
    testing::Values(LineEndCase{"CrLf", {"\r\n"}, true},
                    LineEndCase{"CrLfDirectiveFirst", {"\r\n"}, false},
                    LineEndCase{"Lf", {"\n"}, true}, LineEndCase{"LfDirectiveFirst", {"\n"}, false},
                    LineEndCase{"Cr", {"\r"}, true}, LineEndCase{"CrDirectiveFirst", {"\r"}, false},
                    LineEndCase{"Mixed", {"\n", "\r\n", "\r"}, true},
                    LineEndCase{"MixedDirectiveFirst", {"\r", "\n", "\n", "\r\n"}, false},
                    // An LF then a CR: the CR ends an empty line of its own.
                    LineEndCase{"LfCr", {"\n\r"}, true},
                    LineEndCase{"LfCrDirectiveFirst", {"\n\r", "\r\n"}, false},
                    // A UTF-8 editor's byte order mark is no part of the first line.
                    LineEndCase{"ByteOrderMarkDirectiveFirst", {"\n"}, false, "\xEF\xBB\xBF"}),
    [](const testing::TestParamInfo<LineEndCase>& test) { return std::string(test.param.name); });

// A directory ends with either separator: "src/" is the directory src.
TEST_F(CardE2eTest, DirectoriesEndedByEitherSeparatorAreTheSame) {
  for (const char* card : {"-F src/\n-T dst/\nREADME.TXT\n", "-F src\\\n-T dst\\\nREADME.TXT\n",
                           "-F ./src/\n-T ./dst/\nREADME.TXT\n"}) {
    SCOPED_TRACE(card);
    std::remove((dir_ / "dst/readme.txt").c_str());
    WriteFile(dir_ / "cards.txt", card);
    const tvxtest::ProcessResult result = Run({"cards.txt"});
    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadFile(dir_ / "dst/readme.txt"), "read me\n");
  }
}

// Card mistakes: the screen and the run as they always were, and a line on
// standard error for each, with the line's number.
TEST_F(CardE2eTest, CardMistakesAreToldOnStandardError) {
  WriteFile(dir_ / "cards.txt", "-F src\n-T dst\n-E *.BAK\n*.BAK\n# nightly backup\nA.TXT\n");

  const tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.out.ends_with("\r\nInvalid input \"# NIGHTLY BACKUP\"\r\n")) << result.out;
  EXPECT_EQ(result.err,
            "tovrinax: CARDS.TXT line 3: \"-E *.BAK\" begins with - but is no directive (-F, -S, "
            "-T, -D, -X): taken as a file specification\n"
            "tovrinax: CARDS.TXT line 5: \"# nightly backup\" is no file specification: longer "
            "than 12 characters; comments begin with ; or :\n");
  EXPECT_EQ(ReadFile(dir_ / "dst/old.bak"), "backup");
}

// A path too long for the host is a bad name; it is never cut into a path
// that then finds nothing.
TEST_F(CardE2eTest, ADirectoryTooLongForTheHostIsABadName) {
  std::string directory = "src";
  while (directory.size() < 4100) directory += "/.";
  WriteFile(dir_ / "cards.txt", "-F " + directory + "/\n-T dst\nREADME.TXT\n");

  const tvxtest::ProcessResult result = Run({"cards.txt"});

  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_NE(result.out.find("\r\nBad file name in module TOVRINAX at address "), std::string::npos)
      << result.out.substr(result.out.size() - 200);
  EXPECT_EQ(result.out.find("Missing"), std::string::npos);
  std::string dosDirectory = directory;
  for (char& c : dosDirectory) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(result.err, "tovrinax: source directory " + dosDirectory +
                            "/: longer than the 4095 bytes of a host path\n");
  EXPECT_EQ(Names(dir_ / "dst"), (std::vector<std::string>{"data.csv"}));
}

// Control characters of card lines and names reach neither the terminal that
// shows the stream nor the file list file as such: they are written as the
// PC's glyphs for them. Only the program's own line ends are CR LF.
TEST_F(CardE2eTest, ControlCharactersAreWrittenAsTheirGlyphs) {
  WriteFile(dir_ / "cards.txt", "-F src\n-T dst\nX\x1b[2J\x08\n-F nosuch\x1b]2;PWNED\x07\n");

  const tvxtest::ProcessResult result = Run({"cards.txt", "/Fout.lst"});

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.out.ends_with(
      "\r\nSource subdirectory NOSUCH\u2190]2;PWNED\u2022\\ does not exist\r\n"))
      << result.out;
  EXPECT_NE(result.out.find("X\u2190[2J\u25D8"), std::string::npos) << result.out;
  const std::string lines = ReadFile(dir_ / "out.lst");
  EXPECT_EQ(lines,
            "X\u2190[2J\u25D8        SRC\\                  DST\\                  Missing"
            "               \r\n");
  for (const std::string& text : {result.out, lines}) {
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20) {
        EXPECT_TRUE(c == '\r' || c == '\n') << int{byte};
      }
    }
  }
}

// The euro sign has no code page 850 form. It becomes byte 7Fh, which no name
// holds and which no longer works as the wildcard "?" did; it is shown and
// written as the PC's glyph for that byte.
TEST_F(CardE2eTest, CharacterWithoutACodePageFormMatchesNothing) {
  File("src/cafe.txt", "e", Utc(2021, 3, 4, 5, 6, 8));
  tvxtest::MakeDirectories(dir_ / "src\u20ac");
  WriteFile(dir_ / "cards.txt",
            "-F src\n-T dst\n-X CAF\u20ac.TXT\ncaf\u20ac.txt\nCAF?.TXT\n-F src\u20ac\n");

  const tvxtest::ProcessResult result = Run({"cards.txt", "/Fout.lst"});

  EXPECT_EQ(result.exitStatus, 1) << result.out;
  EXPECT_TRUE(result.out.ends_with("\r\nSource subdirectory SRC\u2302\\ does not exist\r\n"))
      << result.out;
  EXPECT_EQ(
      ReadFile(dir_ / "out.lst"),
      "CAF\u2302.TXT      SRC\\                  DST\\                  Missing               \r\n"
      "CAFE.TXT      SRC\\                  DST\\                  Copied:  Not there bef\r\n");
  EXPECT_EQ(ReadFile(dir_ / "dst/cafe.txt"), "e");

  const tvxtest::ProcessResult named = Run({"cards\u20ac.txt"});
  EXPECT_EQ(named.exitStatus, 1);
  EXPECT_NE(named.out.find("\r\nCould not find CARDS\u2302.TXT\r\n"), std::string::npos)
      << named.out;
}

}  // namespace
