// The scan command run as a process, as a person runs it.
#include <gtest/gtest.h>
#include <json/json.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "api/PackageTypes.h"
#include "common/BackupFiles.h"
#include "kit/BackupBuilder.h"
#include "kit/CommandRun.h"
#include "kit/ParseJson.h"
#include "kit/TestKit.h"

namespace {

kit::CommandRun Scan(const std::vector<std::string>& args) { return kit::RunCommand(BRINDLE_SCAN_PATH, args); }

using kit::Lines;

// Message counts the summary on standard error lists by code.
std::map<int, int> SummaryCounts(const std::string& err) {
  std::map<int, int> counts;
  // Takes only the table rows of the summary: "    46  messages  3" gives counts[46] = 3. The
  // heading has no number in front, and the "errors:" line does not start with a blank, so neither
  // matches.
  const std::regex row(R"(^\s+(\d+)\s+[a-z_]+\s+(\d+)$)");
  for (const std::string& line : Lines(err)) {
    std::smatch m;
    if (std::regex_match(line, m, row)) counts[std::stoi(m[1])] = std::stoi(m[2]);
  }
  return counts;
}

TEST(BrindleScan, ScansTheSampleBackupWithoutAFolder) {
  const kit::CommandRun run = Scan({});
  ASSERT_EQ(0, run.exit) << run.err;

  std::map<int, int> counts;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    const Json::Value message = kit::ParseJson(line);
    ASSERT_TRUE(message.isObject()) << line;
    ASSERT_TRUE(message["code"].isInt()) << line;
    EXPECT_TRUE(message["message"].isString()) << line;
    EXPECT_TRUE(message.isMember("document")) << line;
    const int code = message["code"].asInt();
    ++counts[code];
    // The package end is the one message without a document; the others must carry an object.
    if (code == kMsgPackageEnd) {
      EXPECT_TRUE(message["document"].isNull());
    } else {
      EXPECT_TRUE(message["document"].isObject()) << line;
    }
  }
  EXPECT_EQ(kMsgProgressBegin, kit::ParseJson(lines.front())["code"].asInt());
  EXPECT_EQ(1, counts[kMsgPackageEnd]);
  // Asked with count() and not with [], which would add a zero entry for the error code and make
  // the map differ from the summary's below.
  EXPECT_EQ(0u, counts.count(kMsgError)) << run.out;
  // Every data type of the sample, and the chat apps' media.
  for (int code : {kMsgCallHistory, kMsgContacts, kMsgMessages, kMsgNotes, kMsgCalendar, kMsgReminders,
                   kMsgVoicemail, kMsgVoiceMemos, kMsgOtherNotes, kMsgWhatsAppMedia, kMsgLineMedia,
                   kMsgKikMediaFile, kMsgViberMedia, kMsgWeChatMedia, kMsgMediaSummary1, kMsgMediaSummary2,
                   kMsgMediaSummary3, kMsgMediaSummary4}) {
    EXPECT_EQ(1u, counts.count(code)) << code;
  }

  // The summary counts what was printed.
  EXPECT_EQ(counts, SummaryCounts(run.err));
  // One printed line stands for one message, so the number of lines must be the total in the
  // summary.
  EXPECT_NE(std::string::npos, run.err.find("brindle-scan: " + std::to_string(lines.size()) + " messages in "));
  EXPECT_NE(std::string::npos, run.err.find("errors: 0"));
  EXPECT_NE(std::string::npos, run.err.find("scanning the sample backup"));
}

// Runs the command with standard error on a terminal; returns what the
// terminal showed, and in `printed` what went to standard output.
std::string ScanOnATerminal(const std::string& folder, int& exitCode, std::string& printed) {
  kit::TempDir dir;
  int master = -1;
  int slave = -1;
  // The child gets the slave end as its standard error, so the command's isatty test succeeds;
  // this side reads what was shown from the master end. On failure exitCode keeps the caller's
  // value.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "";
  // Standard output goes to a file, which keeps the JSON lines apart from the progress text and
  // needs no second reader.
  const std::string out = dir.Path("out");
  const pid_t child = fork();
  if (child == 0) {
    const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    close(master);
    execl(BRINDLE_SCAN_PATH, BRINDLE_SCAN_PATH, folder.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit leaves without running the exit handlers or flushing
    // the buffers that the child inherited from the test process.
    _exit(127);
  }
  // The parent's copy has to go: while it is open the terminal still has a writer, and the read
  // loop would not end after the child exits.
  close(slave);
  std::string shown;
  char buffer[4096];
  // Once the last slave end is closed, Linux reports an error on the master instead of an end of
  // file. The loop therefore stops at zero and at -1 alike.
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) shown.append(buffer, static_cast<size_t>(n));
  close(master);
  int status = 0;
  // Waited for after the reading: a child that fills the terminal's buffer blocks until someone
  // reads, so waiting first could hang both.
  waitpid(child, &status, 0);
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Read after the child has ended, when the file is complete.
  printed = kit::ReadFile(out);
  return shown;
}

TEST(BrindleScan, ShowsProgressOnlyOnATerminal) {
  // Enough files that some still wait when the input is declared complete:
  // only those count as progress steps.
  kit::TempDir backup;
  std::vector<kit::BackupFile> files;
  for (int i = 0; i < 2000; ++i) {
    files.push_back(kit::BackupFile::Bytes("HomeDomain", "Library/Caches/f" + std::to_string(i) + ".bin", "x"));
  }
  ASSERT_EQ("", kit::BuildBackup(backup.path(), files, kit::BackupLayout::kSubfolders));
  int exitCode = -1;
  std::string printed;
  const std::string shown = ScanOnATerminal(backup.path(), exitCode, printed);
  EXPECT_EQ(0, exitCode);
  EXPECT_NE(std::string::npos, shown.find("scanning..."));
  // How many items were still waiting when the input was declared complete
  // depends on how fast the workers are; every step sent is shown, the last
  // one as N/N.
  const bool stepped = printed.find("\"code\":76") != std::string::npos;
  if (stepped) {
    // The back reference asks for equal numbers: "7/7 items" matches, "7/12 items" does not.
    EXPECT_TRUE(std::regex_search(shown, std::regex(R"(\r  (\d+)/\1 items)"))) << shown;
  } else {
    EXPECT_EQ(std::string::npos, shown.find(" items")) << shown;
  }
  EXPECT_NE(std::string::npos, shown.find("all input taken up"));
  EXPECT_NE(std::string::npos, shown.find("errors: 0"));

  // The same folder with standard error captured instead of shown on a terminal: neither the
  // opening line nor the item counter may appear.
  const kit::CommandRun piped = Scan({backup.path()});
  EXPECT_EQ(std::string::npos, piped.err.find("scanning..."));
  EXPECT_EQ(std::string::npos, piped.err.find(" items"));
}

TEST(BrindleScan, ScansAFolderForTheTypesNamed) {
  kit::TempDir backup;
  ASSERT_EQ("", kit::BuildSampleBackup(backup.path(), kit::BackupLayout::kFlat));
  const kit::CommandRun run = Scan({"--type", "messages,calendar", backup.path()});
  ASSERT_EQ(0, run.exit) << run.err;
  std::set<int> codes;
  for (const std::string& line : Lines(run.out)) codes.insert(kit::ParseJson(line)["code"].asInt());
  // Progress steps depend on how fast the workers are, so they are taken out before the exact
  // comparison.
  codes.erase(kMsgProgressStep);
  EXPECT_EQ((std::set<int>{kMsgMessages, kMsgCalendar, kMsgProgressBegin, kMsgPackageEnd}), codes);
  // The calendar still finds its attachment through the manifest.
  EXPECT_NE(std::string::npos, run.out.find("agenda.pdf"));
}

TEST(BrindleScan, WritesOneFilePerMessageIntoAFolder) {
  kit::TempDir dir;
  // Not created here: the command has to make the folder itself.
  const std::string out = dir.Path("messages");
  const kit::CommandRun run = Scan({"-o", out});
  ASSERT_EQ(0, run.exit) << run.err;
  EXPECT_EQ("", run.out);
  int total = 0;
  // The expected number of files comes from the summary, since with -o nothing is printed on
  // standard output.
  for (const auto& entry : SummaryCounts(run.err)) total += entry.second;
  std::vector<std::string> files;
  ASSERT_TRUE(GetFiles(out, files));
  EXPECT_EQ(static_cast<size_t>(total), files.size());
  // Numbered in arrival order, each holding the document as the host got it.
  const std::regex name(R"(.*/(\d{6})-(\d+)-[a-z_]+\.json)");
  // A set drops repeats, so its size equals the total only when no two files share a number.
  std::set<int> numbers;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(file, m, name));
    numbers.insert(std::stoi(m[1]));
    const Json::Value doc = kit::ParseJson(kit::ReadFile(file));
    // The package end has no document and its file holds the word null; a null in another file, or
    // a document in this one, fails.
    EXPECT_EQ(std::stoi(m[2]) == kMsgPackageEnd, doc.isNull());
  }
  EXPECT_EQ(static_cast<size_t>(total), numbers.size());
  EXPECT_EQ(0, kit::ParseJson(kit::ReadFile(out + "/000001-75-progress_begin.json"))["total"].asInt());
}

TEST(BrindleScan, FailsClearlyOnFoldersItCannotScan) {
  kit::TempDir dir;
  ASSERT_TRUE(kit::MakeDirs(dir.Path("empty")));
  ASSERT_TRUE(kit::MakeDirs(dir.Path("locked/Manifest.db")));  // SQLite cannot open a folder
  ASSERT_TRUE(kit::WriteFile(dir.Path("notmbdb/Manifest.mbdb"), "not a manifest"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit;
    const char* says;
  };
  // The unknown type and the two folders are refused while the options are read, before a folder
  // is looked at. The configuration is checked before the manifest, so the last case gives 3
  // although its folder has no manifest either.
  const Case cases[] = {
      {"no such folder", {dir.Path("missing")}, 4, "no such folder"},
      {"no manifest", {dir.Path("empty")}, 5, "not a backup folder (70)"},
      {"a manifest SQLite cannot open", {dir.Path("locked")}, 6, "cannot be read (72)"},
      {"a manifest that is no Manifest.mbdb", {dir.Path("notmbdb")}, 6, "cannot be read (71)"},
      {"an unknown data type", {"--type", "fax", dir.Path("empty")}, 2, "unknown data type 'fax'"},
      {"two folders", {dir.Path("empty"), dir.Path("empty")}, 2, "one backup folder at most"},
      {"no configuration", {"--config", dir.Path("empty"), dir.Path("empty")}, 3, "no KoConfiger.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kit::CommandRun run = Scan(c.args);
    EXPECT_EQ(c.exit, run.exit);
    EXPECT_NE(std::string::npos, run.err.find(c.says)) << run.err;
  }
}

}  // namespace
