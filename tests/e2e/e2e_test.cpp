// End-to-end runs of the built program that need more around them than the
// golden cases of tests/golden can hold: other time zones compared with each
// other, a lock held by another process, links of other users, and a memory
// limit.
//
// Each test builds a DOS drive C: in a temporary directory (mapped through
// TVXCOST_DRIVES, the mailer's home C:\TARVEX), runs tvxcost there and
// compares the console and the report byte for byte. Every run also checks
// that no input file changed and that no file appeared but the expected report.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/expected.h"
#include "fixture.h"
#include "testutil.h"

namespace {

using tvxtest::Lines;
using tvxtest::RunResult;
using tvxtest::RunSpec;

// Console text is code page 437 shown as UTF-8: 254 is U+25A0, 226 is U+0393.
const std::string kBox = "\xE2\x96\xA0 ";
const std::string kVersion = "v" TVX_VERSION "\xCE\x93";
const std::string kNotice = "Free software by the tvxcost developers";

// A marker in expected console lines: the memory line, whose numbers vary.
const std::string kUsed = "<used>";

using tvxtest::Dos;
using tvxtest::PrintTo;
using tvxtest::Report;

std::string Show(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "  [" + line + "]\n";
  return out;
}

void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  EXPECT_EQ(got.size(), want.size()) << "console after the banner:\n" << Show(got);
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    if (want[i] == kUsed) {
      EXPECT_TRUE(std::regex_match(got[i], tvxtest::UsedLine())) << "line " << i << ": " << got[i];
    } else {
      EXPECT_EQ(got[i], want[i]) << "line " << i;
    }
  }
}

// Checks the six banner lines and gives the console lines after them.
std::vector<std::string> AfterBanner(const RunResult& r) {
  EXPECT_TRUE(r.Output.size() >= 2 && r.Output.compare(r.Output.size() - 2, 2, "\r\n") == 0)
      << "console does not end with CR LF";
  std::vector<std::string> lines = Lines(r.Output);
  if (lines.size() < 6) {
    ADD_FAILURE() << "no banner:\n" << Show(lines);
    return {};
  }
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], kBox + "Tarvex Cost-Calculator " + kVersion);
  EXPECT_EQ(lines[2], kBox + kNotice);
  const std::string running = kBox + "Running under ";
  EXPECT_EQ(lines[3].compare(0, running.size(), running), 0) << lines[3];
  EXPECT_GT(lines[3].size(), running.size()) << lines[3];
  EXPECT_LE(lines[3].size(), running.size() + 40) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(kBox + "[0-9]+K Memory Available")))
      << lines[4];
  EXPECT_EQ(lines[5], "");
  return {lines.begin() + 6, lines.end()};
}

int UsedBytes(const RunResult& r) {
  std::smatch m;
  std::vector<std::string> lines = Lines(r.Output);
  if (lines.empty() || !std::regex_match(lines.back(), m, std::regex(kBox + "Used ([0-9]+) .*")))
    return -1;
  return std::stoi(m[1].str());
}

using Snapshot = std::map<std::string, std::string>;

// The installation as found in the test: a host COST3.LOG in lower case, as
// files copied from a DOS disk often are; the names in the configuration are
// upper case and reach it through the case-blind lookup.
const std::vector<std::string> kMainConfig = {
    "; Tarvex configuration of the test system",
    "",
    "SYSOP  test  operator",
    "COMPORT 2",
    "AKA 2:2454/101.0@kelpnet",
    "  ;  COSTLOGFILE C:\\NET\\WRONG$T.LOG",
    "Outbound C:\\NET\\OUT",
    "COSTLOGFILE C:\\NET\\COST$T.LOG",
};

// The first line is a well-formed call line: it is never read as one.
// Its first line is the mailer's header, as a log begins (one that reads as
// a call is named on standard error: the golden cases show that).
const std::vector<std::string> kTask3Log = {
    "Tarvex CostLog of task 3",
    "21.03.94 09:15:02   2:2454/101.0 3 148 25 7 1",
    "02.05.94 23:10:00 1:3614/20@kelpnet 8 1040 354 94 1",
    "21.03.94 09:20:40 2:2454/101 0 0 1 0 0",
    "15.04.94 02:14:07 2:2454/130.4@kelpnet 4 48 112 7 1",
    "--- Task 3 restarted ---",
    "22.03.94 18:01:30 2:240/5 12 1234 310 42 1",
    "07.03.95 03:23:49 44:101/7.2@quillnet 2 70 44 2 1",
};

const std::string kTask3Report = Report(
    {
        "  3  21.03.94 09:15:02  2:2454/101.0            3     1.48        25         7",
        "  3  21.03.94 09:20:40  2:2454/101.0            1     0.00         1         0",
        "  3  22.03.94 18:01:30  2:240/5.0              12    12.34       310        42",
        "  3  15.04.94 02:14:07  2:2454/130.4            4     0.48       112         7",
        "  3  02.05.94 23:10:00  1:3614/20.0             8    10.40       354        94",
        "  3  07.03.95 03:23:49  44:101/7.2              2     0.70        44         2",
    },
    " Total:      6                                 30    25.40       846       152");

const std::string kScan3 = kBox + "Scanning Logfile (C:\\Net\\Cost3.Log)";

class E2e : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("c/tarvex/TARVEX.CFG", Dos(kMainConfig));
    Put("c/net/cost3.log", Dos(kTask3Log));
  }

  std::string Host(const std::string& rel) const { return dir_ / rel; }
  void Put(const std::string& rel, const std::string& bytes) { tvxtest::WriteFile(Host(rel), bytes); }

  // TASK 3, home C:\TARVEX, working directory at the top of the tree.
  RunSpec Job(const std::vector<std::string>& args) const {
    RunSpec job;
    job.Args = args;
    job.Cwd = dir_.Path();
    job.Env = {{"TVXCOST_DRIVES", "C=" + Host("c")}, {"TVX", "C:\\TARVEX"}, {"TASK", "3"}};
    return job;
  }
  static void SetEnv(RunSpec& job, const std::string& name, const std::string& value) {
    UnsetEnv(job, name);
    job.Env.emplace_back(name, value);
  }
  static void UnsetEnv(RunSpec& job, const std::string& name) {
    std::erase_if(job.Env, [&](const auto& e) { return e.first == name; });
  }

  Snapshot Take() const {
    Snapshot files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
      if (e.is_regular_file()) {
        files[std::filesystem::relative(e.path(), dir_.Path()).string()] =
            tvxtest::ReadFile(e.path().string());
      }
    }
    return files;
  }

  // Runs the program; only the files named in written (relative to the
  // top) may be made or changed, and standard error stays empty, or holds
  // one line of the words given.
  RunResult Tvx(const RunSpec& job, const std::vector<std::string>& written = {},
                const std::regex& errors = std::regex("")) {
    const Snapshot before = Take();
    RunResult r = tvxtest::Run(job);
    const Snapshot after = Take();
    auto mayWrite = [&](const std::string& rel) {
      return std::find(written.begin(), written.end(), rel) != written.end();
    };
    for (const auto& [rel, bytes] : before) {
      if (mayWrite(rel)) continue;
      auto it = after.find(rel);
      EXPECT_TRUE(it != after.end() && it->second == bytes) << rel << " was changed";
    }
    for (const auto& [rel, bytes] : after) {
      EXPECT_TRUE(before.count(rel) != 0 || mayWrite(rel)) << rel << " was made";
    }
    EXPECT_EQ(r.Signal, 0);
    EXPECT_TRUE(std::regex_match(r.Errors, errors)) << r.Errors;
    EXPECT_EQ(r.Output.find('\x1b'), std::string::npos) << "colour codes on a pipe";
    return r;
  }

  tvxtest::TempDir dir_;
};

// ---- The typical run, by the clock and by the lock ------------------------

const std::string kWritingReport = kBox + "Writing TvxCost Logfile Report.Txt ...";

// The line times are local both ways, so no zone changes the report; the
// memory the run takes is the same on every run.
TEST_F(E2e, TimeZoneLeavesTheReportAlone) {
  RunResult plain = Tvx(Job({"-Lreport.txt"}), {"report.txt"});
  ASSERT_EQ(plain.ExitCode, 0);
  ASSERT_EQ(tvxtest::ReadFile(Host("report.txt")), kTask3Report);
  for (const char* zone : {"CET-1", "est05edt", "WST-08", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    RunSpec job = Job({"-Lreport.txt"});
    SetEnv(job, "TZ", zone);
    RunResult r = Tvx(job, {"report.txt"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(tvxtest::ReadFile(Host("report.txt")), kTask3Report);
    EXPECT_EQ(UsedBytes(r), UsedBytes(plain));
    EXPECT_GT(UsedBytes(r), 0);
  }
}

TEST_F(E2e, WaitsWhileTheMailerHoldsTheLog) {
  if (tvxtest::UnderWine()) {
    GTEST_SKIP() << "a Windows program does not see flock; WindowsSharing holds the log the "
                    "Windows way";
  }
  tvxtest::LockHolder lock(Host("c/net/cost3.log"), 1000);
  RunResult r = Tvx(Job({"-Lreport.txt"}), {"report.txt"});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), {kScan3, kBox + "Logfile in Use, testing for 10 sec.", "",
                               kWritingReport, "", kUsed});
  EXPECT_EQ(tvxtest::ReadFile(Host("report.txt")), kTask3Report);
}

// ---- A report name that is a symbolic link -------------------------------

// A link in a sticky directory that others may write to (/tmp) is followed
// only when it is the caller's or the directory owner's: one that another
// user planted there neither replaces the file it points to nor makes one
// where it points. Links elsewhere are followed: the file they point to is
// replaced and the link kept.
enum class LinkOwner { Caller, Other };

struct LinkSpec {
  std::string Rel;   // where the link lies
  std::string Text;  // what it points to; "<top>": the test's top directory
  LinkOwner Owner;
};

struct ReportLinkCase {
  const char* Name;
  std::vector<LinkSpec> Links;
  std::string OutLog;   // the -L value
  std::string Shown;
  std::string Written;  // the file the report goes to; empty: the run is refused
  std::string Planted;  // refused: the link named on standard error
};

// One entry of the tree as it stands, links not followed.
struct Entry {
  char Kind;  // 'f' file, 'l' link, 'd' directory
  mode_t Mode;
  uid_t Owner;
  std::string Bytes;  // a file's contents, a link's text
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.Kind << " mode " << std::oct << e.Mode << std::dec << " uid " << e.Owner << " "
      << (e.Kind == 'l' ? e.Bytes : std::to_string(e.Bytes.size()) + " bytes");
}

class ReportLink : public E2e, public ::testing::WithParamInterface<ReportLinkCase> {
 protected:
  void SetUp() override {
    E2e::SetUp();
    other_ = geteuid() == 65534 ? 65533 : 65534;
    for (const char* sticky : {"sticky", "theirs"}) {
      tvxtest::MakeDirs(Host(sticky));
      chmod(Host(sticky).c_str(), 01777);
    }
    // Where the caller is not root, the test skips before this counts.
    const int given = chown(Host("theirs").c_str(), other_, static_cast<gid_t>(-1));
    static_cast<void>(given);
    tvxtest::MakeDirs(Host("open"));
    chmod(Host("open").c_str(), 0777);
    Put("outside/target.txt", "the file the link points to\r\n");
    chmod(Host("outside/target.txt").c_str(), 0640);
  }

  // The tree by lstat alone: where the system guards links of others, a
  // stat through a planted one is refused even to root.
  std::map<std::string, Entry> Tree() const {
    std::map<std::string, Entry> tree;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
      const std::string path = e.path().string();
      struct stat st {};
      lstat(path.c_str(), &st);
      Entry entry{'d', st.st_mode & 07777, st.st_uid, ""};
      if (S_ISLNK(st.st_mode)) {
        entry.Kind = 'l';
        entry.Bytes = std::filesystem::read_symlink(e.path()).string();
      } else if (S_ISREG(st.st_mode)) {
        entry.Kind = 'f';
        entry.Bytes = tvxtest::ReadFile(path);
      }
      // Lexically: relative() would resolve the links.
      tree[e.path().lexically_relative(dir_.Path()).string()] = entry;
    }
    return tree;
  }

  // The name of a user as the system gives it, else the number.
  static std::string UserName(uid_t uid) {
    const struct passwd* pw = getpwuid(uid);
    return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
  }

  uid_t other_ = 0;
};

TEST_P(ReportLink, FollowsOnlyTrustedLinks) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "the rule of sticky directories is a POSIX one";
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user is made by root only (lchown)";
  const ReportLinkCase& c = GetParam();
  const std::string top = std::filesystem::canonical(dir_.Path()).string();
  for (const LinkSpec& link : c.Links) {
    std::string text = link.Text;
    if (text.rfind("<top>", 0) == 0) text.replace(0, 5, top);
    ASSERT_EQ(symlink(text.c_str(), Host(link.Rel).c_str()), 0) << link.Rel;
    const uid_t owner = link.Owner == LinkOwner::Other ? other_ : geteuid();
    ASSERT_EQ(lchown(Host(link.Rel).c_str(), owner, static_cast<gid_t>(-1)), 0) << link.Rel;
  }
  const std::map<std::string, Entry> before = Tree();
  const RunResult r = tvxtest::Run(Job({"-L" + c.OutLog}));
  std::map<std::string, Entry> after = Tree();
  EXPECT_EQ(r.Signal, 0);
  const std::string writing = kBox + "Writing TvxCost Logfile " + c.Shown + " ...";
  if (c.Written.empty()) {
    EXPECT_EQ(r.ExitCode, 5);
    ExpectLines(AfterBanner(r), {kScan3, "", writing, "! Error #5 (access denied)"});
    const std::string planted = top + "/" + c.Planted;
    EXPECT_EQ(r.Errors, "tvxcost: " + planted + " is a symbolic link of user " +
                            UserName(other_) + " in the sticky directory " +
                            planted.substr(0, planted.rfind('/')) +
                            " that others may write to: not followed\n");
    // Byte for byte as it was, and nothing beside it.
    EXPECT_EQ(after, before);
    return;
  }
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), {kScan3, "", writing, "", kUsed});
  EXPECT_EQ(r.Errors, "");
  // Only the file the links lead to holds the report; an earlier one keeps
  // its mode, and every link stays as it was.
  ASSERT_EQ(after.count(c.Written), 1u) << c.Written;
  EXPECT_EQ(after[c.Written].Kind, 'f');
  EXPECT_EQ(after[c.Written].Bytes, kTask3Report);
  if (before.count(c.Written) != 0) {
    EXPECT_EQ(after[c.Written].Mode, before.at(c.Written).Mode);
    EXPECT_EQ(after[c.Written].Owner, before.at(c.Written).Owner);
  }
  after.erase(c.Written);
  std::map<std::string, Entry> unchanged = before;
  unchanged.erase(c.Written);
  EXPECT_EQ(after, unchanged);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ReportLink,
    ::testing::ValuesIn(std::vector<ReportLinkCase>{
        {"PlantedInSticky", {{"sticky/report.txt", "<top>/outside/target.txt", LinkOwner::Other}},
         "sticky/report.txt", "Sticky/Report.Txt", "", "sticky/report.txt"},
        {"PlantedDangling", {{"sticky/report.txt", "../outside/new.txt", LinkOwner::Other}},
         "sticky/report.txt", "Sticky/Report.Txt", "", "sticky/report.txt"},
        // The caller's own link in the name leads to one that another planted.
        {"ChainThroughPlanted",
         {{"sticky/planted", "../outside/target.txt", LinkOwner::Other},
          {"report.txt", "sticky/planted", LinkOwner::Caller}},
         "report.txt", "Report.Txt", "", "sticky/planted"},
        {"PlantedDirectory", {{"sticky/out", "../outside", LinkOwner::Other}},
         "sticky/out/target.txt", "Sticky/Out/Target.Txt", "", "sticky/out"},
        {"CallersOwnInSticky", {{"sticky/report.txt", "../outside/target.txt", LinkOwner::Caller}},
         "sticky/report.txt", "Sticky/Report.Txt", "outside/target.txt", ""},
        {"CallersOwnDangling", {{"sticky/report.txt", "../outside/new.txt", LinkOwner::Caller}},
         "sticky/report.txt", "Sticky/Report.Txt", "outside/new.txt", ""},
        // The directory is that user's, and so is the link.
        {"DirectoryOwners", {{"theirs/report.txt", "../outside/target.txt", LinkOwner::Other}},
         "theirs/report.txt", "Theirs/Report.Txt", "outside/target.txt", ""},
        // Writable by others but not sticky: anyone could replace the name.
        {"NotSticky", {{"open/report.txt", "../outside/target.txt", LinkOwner::Other}},
         "open/report.txt", "Open/Report.Txt", "outside/target.txt", ""},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

// ---- Memory ---------------------------------------------------------------

TEST_F(E2e, MemoryExhaustedStopsBeforeTheReport) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "Wine cannot start under an address-space limit";
#ifdef TVXTEST_SANITIZED
  GTEST_SKIP() << "a sanitizer's runtime cannot run under an address-space limit";
#else
  // Two million calls of distinct seconds, in a scattered order, need far
  // more than 64 MiB as records and tree nodes.
  constexpr long kCalls = 2000000;
  std::string log = "big log\r\n";
  log.reserve(static_cast<size_t>(kCalls) * 48);
  char line[96];
  for (long i = 0; i < kCalls; ++i) {
    const long s = (i * 7919) % kCalls;
    std::snprintf(line, sizeof line, "%02ld.01.94 %02ld:%02ld:%02ld 2:2454/%ld 3 36 10 2 1\r\n",
                  1 + s / 86400, s / 3600 % 24, s / 60 % 60, s % 60, i % 500);
    log += line;
  }
  Put("c/net/cost3.log", log);
  log.clear();
  RunSpec job = Job({"-Lreport.txt"});
  job.AddressSpaceLimit = 64L << 20;
  // Standard error says which limit was met and how to raise it.
  RunResult r = Tvx(job, {}, std::regex("tvxcost: out of memory: [^\n]*address-space limit of "
                                        "[0-9]+ MB \\(ulimit -v\\): raise it[^\n]*\n"));
  EXPECT_EQ(r.ExitCode, 203);
  ExpectLines(AfterBanner(r), {kScan3, "! Error #203 (out of memory)"});
  EXPECT_FALSE(tvxtest::PathExists(Host("report.txt")));
#endif
}

}  // namespace
