// The record file (/J) of real runs, read line by line with the JSON library:
// what it says against the file list file and the trees, the list-only run's
// record, a run killed outright, names that are no plain text.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/record_text.h"
#include "support/process.h"
#include "support/record_lines.h"
#include "support/text_lines.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tvxtest::ReadFile;
using tvxtest::RecordEvents;
using tvxtest::RecordLines;
using tvxtest::Utc;
using tvxtest::WriteFile;

// Runs the built program with /J and checks the JSON lines it records against the file list file,
// the trees on disk and a second run. A shared fixture builds a source and destination pair whose
// dates bring about the different dispositions, and small helpers turn stamps and record objects
// into the form they are compared in. The remaining tests cover list-only runs, names with control
// characters or invalid UTF-8, refused record files and runs killed at random moments. Expected
// paths are made canonical first, because the record holds resolved paths.
const int64_t kSourceTime = Utc(2024, 2, 3, 4, 5, 6);
constexpr int64_t kDay = 86400;

// RFC 3339 in UTC, as the program writes it under TZ=UTC.
std::string UtcStamp(int64_t seconds, long nanoseconds) {
  // gmtime_r keeps the result independent of the test process's own time zone. tm_year counts from
  // 1900 and tm_mon from 0, hence the additions. The fraction is padded to nine digits, so
  // kSourceTime with 250,000,000 ns becomes 2024-02-03T04:05:06.250000000+00:00.
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts = {};
  gmtime_r(&t, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09ld+00:00",
                parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                parts.tm_sec, nanoseconds);
  return text;
}

// Uses lstat, so a symbolic link would give its own stamp and not its target's. A failure is
// recorded against the test but does not stop it.
std::string MtimeStamp(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return UtcStamp(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// The list line's words of a file object: its disposition as the list gives it.
std::string ListText(const Json& file) {
  // The texts stand without the list's trailing blanks, so the list side has to go through Trimmed
  // before comparing. A failed copy is decided by its action before the reason is looked at. An
  // unknown reason makes at() throw, so a new reason needs an entry here.
  static const std::map<std::string, std::string> kTexts = {
      {"not_there_before", "Copied:  Not there bef"},
      {"newer_date", "Copied:  Newer date"},
      {"newer_time", "Copied:  Newer time"},
      {"all", "Copied:  Same anyway"},
      {"same_versions", "Skipped: Same versions"},
      {"destination_is_newer", "Skipped: Destination i"},
  };
  if (file["action"] == "copy_failed") return "Copy failed";
  return kTexts.at(file["reason"].get<std::string>());
}

// Takes off the blanks that pad the list's fixed-width fields. Text of nothing but blanks becomes
// empty.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class RecordE2eTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_ / name; }
  // Resolves symbolic links in the part of the path that exists and accepts a path that does not
  // exist yet. A temporary directory reached through a link therefore still compares equal to the
  // path in the record.
  std::string Real(const std::string& name) const {
    return fs::weakly_canonical(Path(name)).string();
  }
  // The same quarter second goes on every file, so two files differ only by the whole seconds a
  // test chooses, and the expected stamps can use a constant fraction.
  void File(const std::string& name, const std::string& contents, int64_t time) {
    tvxtest::WriteDatedFile(Path(name), contents, time, 250'000'000);
  }
  // One file of every disposition, an excluded one and a missing specification.
  void EveryDisposition() {
    // The dates against kSourceTime choose the reason: no destination, a day older, 4 seconds
    // older on the same date, equal, and a day newer. The lengths of the first, second and fourth
    // texts matter too, because the end line's byte count is checked against them.
    File("src/new.txt", "new file", kSourceTime);
    File("src/date.txt", "newer by a day", kSourceTime);
    File("dst/date.txt", "old", kSourceTime - kDay);
    File("src/time.txt", "newer by seconds", kSourceTime);
    File("dst/time.txt", "old", kSourceTime - 4);
    File("src/same.txt", "same", kSourceTime);
    File("dst/same.txt", "same", kSourceTime);
    File("src/newer.txt", "older here", kSourceTime);
    File("dst/newer.txt", "newer there", kSourceTime + kDay);
    File("src/skip.bak", "excluded", kSourceTime);
    WriteFile(Path("cards.txt"), "-F src\r\n-T dst\r\n-X *.BAK\r\n*.*\r\nNONE.TXT\r\n");
  }
  // Returns the parsed lines in file order. A later run with the same record name replaces the
  // content, so read it before running again.
  std::vector<Json> Record(const std::string& name = "rec.json") {
    return RecordLines(ReadFile(Path(name)));
  }

  tvxtest::TempDir dir_;
};

TEST_F(RecordE2eTest, EveryDispositionAgreesWithTheFileListAndTheTrees) {
  EveryDisposition();
  const auto result =
      tvxtest::RunTovrinax(dir_.path(), {"cards.txt", "/Flist.txt", "/Q", "/Jrec.json"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::vector<Json> lines = Record();
  // Needed before front() and back() are used, and it makes sure that the start and end lines are
  // two different lines.
  ASSERT_GE(lines.size(), 2u);

  const Json& start = lines.front();
  EXPECT_EQ(start["version"], "1.0.0");
  EXPECT_EQ(start["control_card"], Real("cards.txt"));
  // The options are recorded in capitals and without the control card, which has a field of its
  // own.
  EXPECT_EQ(start["options"], Json::array({"/FLIST.TXT", "/Q", "/JREC.JSON"}));
  EXPECT_EQ(start["list_only"], false);
  // The start time has whole seconds only: 19 characters of date and time and 6 of offset make 25,
  // against 35 for a file's stamp.
  EXPECT_EQ(start["time"].get<std::string>().size(), 25u) << start["time"];

  // The file and missing objects are the list's lines, in its order.
  const std::vector<std::string> list = tvxtest::CrLfLines(ReadFile(Path("list.txt")));
  std::vector<Json> listed;
  for (const Json& line : lines) {
    if (line["event"] == "file" || line["event"] == "missing") listed.push_back(line);
  }
  // The loop below uses one index for both vectors, so unequal sizes have to end the test here.
  ASSERT_EQ(listed.size(), list.size());
  std::map<std::string, std::string> reasons;
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i]);
    const Json& line = listed[i];
    if (line["event"] == "missing") {
      // A list line has its name field in front, then two directory fields of 21, and its
      // disposition from column 58: 14 + 21 + 1 + 21 + 1. For a missing specification the name
      // field holds the specification itself.
      EXPECT_EQ(Trimmed(list[i].substr(0, 13)), line["spec"]);
      EXPECT_EQ(Trimmed(list[i].substr(58)), "Missing");
      EXPECT_EQ(line["source_dir"], Real("src"));
      EXPECT_EQ(line["dest_dir"], Real("dst"));
      continue;
    }
    EXPECT_EQ(Trimmed(list[i].substr(0, 13)), line["name"]);
    EXPECT_EQ(Trimmed(list[i].substr(58)), ListText(line));
    // The record's name is in capitals, as in the list; only the source path still has the host's
    // spelling, which is needed to find the files on disk.
    const std::string host = fs::path(line["source"].get<std::string>()).filename().string();
    reasons[host] = line["reason"];
    EXPECT_EQ(line["spec"], "*.*");
    EXPECT_EQ(line["source"], Real("src/" + host));
    EXPECT_EQ(line["dest"], Real("dst/" + host));
    EXPECT_EQ(line["size"], fs::file_size(Path("src/" + host)));
    EXPECT_EQ(line["source_mtime"], UtcStamp(kSourceTime, 250'000'000));
    EXPECT_EQ(line["action"],
              line["reason"] == "same_versions" || line["reason"] == "destination_is_newer"
                  ? "skipped"
                  : "copied");
    // A destination that did not exist has no earlier stamp, and the record says so with null.
    if (host == "new.txt") {
      EXPECT_TRUE(line["dest_mtime"].is_null());
    } else {
      // What the destination held before the run.
      const int64_t before = host == "date.txt"    ? kSourceTime - kDay
                             : host == "time.txt"  ? kSourceTime - 4
                             : host == "newer.txt" ? kSourceTime + kDay
                                                   : kSourceTime;
      EXPECT_EQ(line["dest_mtime"], UtcStamp(before, 250'000'000));
    }
    // A copied file is in the destination now, with the stamp the record gives.
    if (line["action"] == "copied") {
      // The stamp in dest_mtime is the one from before the run, so the file now on disk is
      // compared with source_mtime instead.
      EXPECT_EQ(MtimeStamp(Path("dst/" + host)), line["source_mtime"]);
    }
  }
  // Shows that the five reasons went to the files set up for them; the checks in the loop alone
  // would also pass if a disposition never occurred.
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{{"new.txt", "not_there_before"},
                                                         {"date.txt", "newer_date"},
                                                         {"time.txt", "newer_time"},
                                                         {"same.txt", "same_versions"},
                                                         {"newer.txt", "destination_is_newer"}}));

  const std::vector<Json> excluded = RecordEvents(lines, "excluded");
  ASSERT_EQ(excluded.size(), 1u);
  // The whole object is compared, so an additional field would fail as well.
  EXPECT_EQ(excluded[0], (Json{{"event", "excluded"},
                               {"name", "SKIP.BAK"},
                               {"source", Real("src/skip.bak")},
                               {"pattern", "*.BAK"}}));

  const Json& end = lines.back();
  EXPECT_EQ(end["event"], "end");
  // Neither the excluded file nor the specification that found nothing turns the exit status into
  // a failure.
  EXPECT_EQ(end["exit_status"], 0);
  EXPECT_EQ(end["files_created"], 1);
  // Updated includes the created file: new.txt, date.txt and time.txt make 3, and their 8, 14 and
  // 16 bytes make 38.
  EXPECT_EQ(end["files_updated"], 3);
  EXPECT_EQ(end["files_skipped"], 2);
  EXPECT_EQ(end["bytes_copied"], 8 + 14 + 16);
  EXPECT_EQ(end["copies_failed"], 0);
  // The duration differs from run to run, so only its type can be checked.
  EXPECT_TRUE(end["seconds"].is_number());

  // Under /ALL the files that were not older are copied "all" the same.
  ASSERT_EQ(tvxtest::RunTovrinax(dir_.path(), {"cards.txt", "/ALL", "/Q", "/Jrec.json"}).exitStatus,
            0);
  // The first run's record had skipped files. That every file is now "copied" also shows that the
  // record was replaced and not added to.
  for (const Json& file : RecordEvents(Record(), "file")) {
    EXPECT_EQ(file["action"], "copied");
    const std::string host = fs::path(file["source"].get<std::string>()).filename().string();
    if (host == "same.txt" || host == "newer.txt") {
      EXPECT_EQ(file["reason"], "all") << host;
    }
  }
}

TEST_F(RecordE2eTest, ListOnlyRecordIsTheRealRunsButForWouldCopy) {
  EveryDisposition();
  // The list-only run must come before the real one, which changes the destination and would leave
  // nothing to copy.
  ASSERT_EQ(tvxtest::RunTovrinax(dir_.path(), {"cards.txt", "/L", "/Q", "/Jplan.json"}).exitStatus,
            0);
  ASSERT_EQ(tvxtest::RunTovrinax(dir_.path(), {"cards.txt", "/Q", "/Jreal.json"}).exitStatus, 0);
  std::vector<Json> plan = Record("plan.json");
  std::vector<Json> real = Record("real.json");
  ASSERT_EQ(plan.size(), real.size());
  EXPECT_EQ(plan.front()["list_only"], true);
  EXPECT_EQ(real.front()["list_only"], false);
  int wouldCopy = 0;
  // The first and last lines are left out because they hold what may differ, such as the options
  // and the duration. Writing i + 1 < size avoids the wrap that size - 1 would have for an empty
  // vector.
  for (size_t i = 1; i + 1 < plan.size(); ++i) {
    // value() with a default is used because excluded and missing objects have no action, and it
    // does not add the key to the object.
    if (plan[i].value("action", "") == "would_copy") {
      ++wouldCopy;
      plan[i]["action"] = "copied";
    }
    EXPECT_EQ(plan[i], real[i]);
  }
  EXPECT_EQ(wouldCopy, 3);
  // With the duration removed the end lines must be equal, so a list-only run gives the same
  // counts and bytes that the real run then reaches.
  plan.back().erase("seconds");
  real.back().erase("seconds");
  EXPECT_EQ(plan.back(), real.back());
}

TEST_F(RecordE2eTest, NamesWithControlCharactersAndBytesThatAreNotUtf8) {
  // A line feed would split a record line if written raw, an ESC could act on a terminal, and the
  // byte E9 followed by a full stop is not valid UTF-8. Each file's content is its own name, so
  // swapped copies would show.
  const std::vector<std::string> names = {"a\nb.txt", "e\x1B[2J.txt", "caf\xE9.txt"};
  for (const std::string& name : names) File("src/" + name, name, kSourceTime);
  WriteFile(Path("cards.txt"), "-F src\r\n-T dst\r\n*.*\r\n");
  tvxtest::MakeDirectories(Path("dst"));
  ASSERT_EQ(tvxtest::RunTovrinax(dir_.path(), {"cards.txt", "/Jrec.json"}).exitStatus, 0);
  const std::string text = ReadFile(Path("rec.json"));
  EXPECT_EQ(text.find('\x1B'), std::string::npos) << "a raw ESC in the record";
  const std::vector<Json> files = RecordEvents(RecordLines(text), "file");
  ASSERT_EQ(files.size(), names.size());
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string source = Real("src") + "/" + name;
    const std::string dest = Real("dst") + "/" + name;
    bool seen = false;
    for (const Json& file : files) {
      // A valid name is matched by its plain path and must have no base64 field. For an invalid
      // one the plain text is only a substitute, so the exact bytes in source_base64 identify the
      // file.
      if (tvx::IsValidUtf8(name)) {
        if (file["source"] != source) continue;
        EXPECT_FALSE(file.contains("source_base64"));
        EXPECT_EQ(file["dest"], dest);
      } else {
        // contains() comes first because reading an absent key from a const JSON object is not
        // allowed.
        if (!file.contains("source_base64") || file["source_base64"] != tvx::Base64(source))
          continue;
        EXPECT_EQ(file["source"], tvx::ValidUtf8(source));
        EXPECT_EQ(file["dest_base64"], tvx::Base64(dest));
      }
      seen = true;
      EXPECT_EQ(file["action"], "copied");
    }
    // Without this flag a name that matched no object would pass, since the checks inside the loop
    // would never run.
    EXPECT_TRUE(seen);
    EXPECT_EQ(ReadFile(Path("dst/" + name)), name);
  }
}

TEST_F(RecordE2eTest, RefusedRecordFilesEndTheRunWithStatusOne) {
  WriteFile(Path("cards.txt"), "-F src\r\n-T dst\r\n*.*\r\n");
  File("src/a.txt", "a", kSourceTime);
  tvxtest::MakeDirectories(Path("dst"));
  tvxtest::MakeDirectories(Path("adir"));
  // Serves as the file list file in one case and must be unchanged after all of them.
  WriteFile(Path("list.txt"), "kept\r\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // a part of the standard error line
  } cases[] = {
      {"no name", {"cards.txt", "/J"}, ""},
      {"no name, minus form", {"cards.txt", "-j"}, ""},
      {"the file list file",
       {"cards.txt", "/Flist.txt", "/APPEND", "/JLIST.TXT"},
       "record file LIST.TXT: " + Real("list.txt") + ": is the file list file"},
      {"a missing directory", {"cards.txt", "/Jnone/rec.json"}, "record file NONE/REC.JSON"},
      {"a directory", {"cards.txt", "/Jadir"}, "record file ADIR: " + Real("adir")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = tvxtest::RunTovrinax(dir_.path(), c.args);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    // The record file has to be refused before the first copy, so the destination must still be
    // empty.
    EXPECT_FALSE(fs::exists(Path("dst/a.txt"))) << "the run went on";
    EXPECT_EQ(ReadFile(Path("list.txt")), "kept\r\n");
  }
}

// Starts the run without waiting and returns its process id. The caller has to pass it to
// WaitForProcess, which gives the exit status.
int Start(const std::string& workDir) {
  return tvxtest::StartTovrinax(workDir, {"cards.txt", "/Jrec.json"});
}

TEST_F(RecordE2eTest, AKilledRunLeavesOnlyWholeLines) {
  std::string cards = "-F src\r\n-T dst\r\n";
  for (int i = 0; i < 200; ++i) {
    // Long names make long lines, which may cross a page of the file.
    const std::string name = "file" + std::to_string(i) + std::string(100, 'x') + ".txt";
    // Sizes grow by 97 bytes from an empty file to 19,303, so the copies take different times and
    // a kill can fall at different stages.
    File("src/" + name, std::string(static_cast<size_t>(i) * 97, 'c'), kSourceTime);
  }
  cards += "*.TXT\r\n";
  WriteFile(Path("cards.txt"), cards);
  // Each run needs an empty destination: files left by the last one would be skipped, and the
  // check below expects every file to be copied.
  const auto fresh = [&] {
    fs::remove_all(Path("dst"));
    tvxtest::MakeDirectories(Path("dst"));
  };
  fresh();
  const auto started = std::chrono::steady_clock::now();
  // A complete run first, to measure how long one takes; the delays before the kills are drawn
  // from 0 up to that time.
  ASSERT_EQ(tvxtest::WaitForProcess(Start(dir_.path())), 0);
  const long runTime = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                             std::chrono::steady_clock::now() - started)
                                             .count());
  EXPECT_EQ(RecordEvents(Record(), "file").size(), 200u);

  // The fixed seed gives the generator the same sequence each time, but the moments of the kills
  // still vary with the measured run time.
  std::mt19937 random(20270102);
  int killed = 0;
  for (int trial = 0; trial < 20 && !HasFailure(); ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fresh();
    // A run killed before it made its record must not leave the last one.
    fs::remove(Path("rec.json"));
    const int pid = Start(dir_.path());
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, runTime)(random)));
    // The process may have ended already. It has not been waited for yet, so its id still belongs
    // to it, and the wait then reports its normal status.
    kill(pid, SIGKILL);
    const int status = tvxtest::WaitForProcess(pid);
    if (status == 128 + SIGKILL) ++killed;
    // A run killed very early may not have made its record, which is a valid outcome.
    if (!fs::exists(Path("rec.json"))) continue;
    // Parsing takes in every line, so one cut off by the kill would show here.
    const std::vector<Json> lines = Record();
    // Whatever the record holds is whole; a finished run has its end.
    if (status == 0) {
      EXPECT_EQ(lines.back()["event"], "end");
    }
    for (const Json& line : lines) {
      if (line["event"] != "file") continue;
      EXPECT_EQ(line["action"], "copied");
      // A file the record calls copied is in the destination.
      const std::string dest = line["dest"];
      // This holds only if the program puts a copy in place before it records it; the reverse
      // order could leave a line for a file that is not there.
      EXPECT_TRUE(fs::exists(dest)) << dest;
    }
  }
  // The count is printed and not checked, because it depends on timing how many runs end before
  // their kill.
  std::printf("%d of 20 runs killed before their end\n", killed);
}

}  // namespace
