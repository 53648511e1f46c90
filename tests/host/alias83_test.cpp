#include "host/dosview/alias83.h"

#include <gtest/gtest.h>

#include <string>

#include "host/dosview/name83.h"

namespace host {
namespace {

ShortName AliasOfName(std::string_view hostName, int round = 0) {
  return AliasOf(AliasStemOf(hostName, FoldHostName(hostName)), round);
}

struct AliasCase {
  const char* hostName;
  const char* alias;
};

// The expected aliases were worked out by hand and by a separate program from
// the formula: code page 850 capitals, the last dot, the kept characters, and
// FNV-1a of the host name's bytes modulo 36^4 in base 36.
class AliasFormula : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasFormula, FormsTheAlias) {
  EXPECT_EQ(AliasOfName(GetParam().hostName).view(), GetParam().alias);
  // Also without the folded name at hand.
  EXPECT_EQ(AliasOf(AliasStemOf(GetParam().hostName), 0).view(), GetParam().alias);
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, AliasFormula,
    ::testing::Values(
        AliasCase{"Annual Report 2026.docx", "ANN~DALE.DOC"},
        AliasCase{"notes-march.txt", "NOT~AE86.TXT"},
        AliasCase{"photo 001.jpg", "PHO~GMYT.JPG"},               // a blank
        AliasCase{"archive.tar.gz", "ARC~IBY7.GZ"},               // the last dot counts
        AliasCase{"a.b.c", "AB~KL8F.C"},                          // dots of the base go
        AliasCase{"+.txt", "_~8SWC.TXT"},                         // nothing kept of the base
        AliasCase{"\xE6\x97\xA5\xE6\x9C\xAC.txt", "_~34LZ.TXT"},  // no code page 850 form
        AliasCase{"with blank", "WIT~M83B"},                      // no extension
        AliasCase{"longfilename", "LON~9UVI"},
        AliasCase{"name.", "NAM~OKWO"},     // an empty extension
        AliasCase{"file.+++", "FIL~ZZDE"},  // nothing kept of the extension
        AliasCase{"a+b+c+d.tx+t", "ABC~TLAD.TXT"},
        AliasCase{"\xC3\xA9lan vital.doc", "\x90LA~2LBY.DOC"},  // code page 850 capitals
        AliasCase{"na\xC3\xAFve r\xC3\xA9sum\xC3\xA9.txt", "NA\xD8~N8V2.TXT"},
        AliasCase{"\xCE\xA9mega.txt", "MEG~TSGO.TXT"},  // Omega has no form: left out
        AliasCase{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E notes.txt", "NOT~KZ8S.TXT"},
        AliasCase{"bad\xFF\xFEname.txt", "BAD~4GWS.TXT"},  // bytes that are no UTF-8
        AliasCase{"ab\xE6\x97.x\xC3", "AB~1AOC.X"},        // sequences cut short by the dot
        AliasCase{"document.html", "DOC~XZTF.HTM"},  // 8-character base, 4-character extension
        AliasCase{"~$budget.xlsx", "~$B~TXMZ.XLS"}, AliasCase{"x.y z", "X~ZQ2W.YZ"},
        AliasCase{"IMG_00001.jpeg", "IMG~DQ60.JPE"}));

TEST(AliasRounds, LaterRoundsHashTheNameFollowedByOneByte) {
  EXPECT_EQ(AliasOfName("Annual Report 2026.docx", 1).view(), "ANN~KFH5.DOC");
  EXPECT_EQ(AliasOfName("Annual Report 2026.docx", 255).view(), "ANN~V63R.DOC");
  EXPECT_EQ(AliasHash(""), 2166136261u);
  EXPECT_EQ(AliasHash("a"), 0xE40C292Cu);
}

TEST(AliasShape, TellsWhichNamesAnAliasCouldEqual) {
  struct Case {
    const char* name;
    bool shape;
  };
  const Case cases[] = {
      {"ANN~DALE.DOC", true}, {"A~0000", true},        {"~$B~TXMZ.XLS", true},
      {"ABC~Z9Z9.T", true},   {"ABCD~1234", false},    {"~1234", false},
      {"ANN~DAL.DOC", false}, {"ANN~DA_E.DOC", false}, {"ANN~dale", false},
      {"README.TXT", false},  {"AN~DALEX", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasAliasShape(c.name), c.shape) << c.name;
}

}  // namespace
}  // namespace host
