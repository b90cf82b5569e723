// End-to-end runs of the built program on small installations.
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
#include "testutil.h"

namespace {

using tvxtest::Lines;
using tvxtest::RunResult;
using tvxtest::RunSpec;

// Console text is code page 437 shown as UTF-8: 254 is U+25A0, 226 is U+0393.
const std::string kBox = "\xE2\x96\xA0 ";
const std::string kVersion = "v" TVX_VERSION "\xCE\x93";
const std::string kNotice = "Free software by the tvxcost developers";

// Markers in expected console lines for the parts that vary by host.
const std::string kUsed = "<used>";
std::string StopLine(int number) { return "<stop " + std::to_string(number) + ">"; }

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
  static const std::regex used(kBox + "Used [0-9]+ bytes, -?[0-9]+ bytes memory remaining");
  static const std::regex stop("<stop ([0-9]+)>");
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    std::smatch m;
    if (want[i] == kUsed) {
      EXPECT_TRUE(std::regex_match(got[i], used)) << "line " << i << ": " << got[i];
    } else if (std::regex_match(want[i], m, stop)) {
      // The platform's stop line: "! ", then text that names the number.
      const std::regex form("! (.*[^0-9])?" + m[1].str() + "([^0-9].*)?");
      EXPECT_TRUE(std::regex_match(got[i], form)) << "line " << i << ": " << got[i];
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
const std::vector<std::string> kTask3Log = {
    "01.01.94 00:00:00 2:2454/1 1 100 1 1 1",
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
    tvxtest::MakeDirs(Host("c/out"));
  }

  std::string Host(const std::string& rel) const { return dir_ / rel; }
  // Texts with "<c>" standing for the host directory of drive C:.
  std::vector<std::string> OnHost(std::vector<std::string> texts) const {
    for (std::string& text : texts) {
      for (size_t at; (at = text.find("<c>")) != std::string::npos;) text.replace(at, 3, Host("c"));
    }
    return texts;
  }
  void Put(const std::string& rel, const std::string& bytes) { tvxtest::WriteFile(Host(rel), bytes); }
  void Drop(const std::string& rel) { std::filesystem::remove(Host(rel)); }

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
  // top) may be made or changed, and standard error holds exactly the notes
  // (each "tvxcost: " and the text, then LF).
  RunResult Tvx(const RunSpec& job, const std::vector<std::string>& written = {},
                const std::vector<std::string>& notes = {}) {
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
    std::string errors;
    for (const std::string& note : notes) errors += "tvxcost: " + note + "\n";
    EXPECT_EQ(r.Errors, errors);
    EXPECT_EQ(r.Output.find('\x1b'), std::string::npos) << "colour codes on a pipe";
    return r;
  }

  tvxtest::TempDir dir_;
};

// ---- The typical run and its variants -------------------------------------

struct TypicalCase {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::pair<std::string, std::string>> Env;  // value "-" unsets
  std::vector<std::pair<std::string, std::vector<std::string>>> Files;
  std::vector<std::string> Console;  // after the banner
  std::string ReportRel;             // the report's host name
  std::string Report;
};

const std::string kWritingReport = kBox + "Writing TvxCost Logfile Report.Txt ...";

const std::vector<TypicalCase> kTypicalCases = {
    {"CommonConfig", {"-Lreport.txt"}, {}, {},
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt", kTask3Report},
    // The task's own file wins; the common one would name a missing log.
    {"TaskConfigPreferred", {"-Lreport.txt"}, {},
     {{"c/tarvex/TARVEX.CFG", {"COSTLOGFILE C:\\NET\\WRONG$T.LOG"}},
      {"c/tarvex/tarvex3.cfg", kMainConfig}},
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt", kTask3Report},
    {"Debug", {"-Lreport.txt", "-DEBUG"}, {}, {},
     {kScan3, std::string(74, '-'),
      " Total:                                    30    25.40       846       152",
      std::string(74, '='), "", "", kBox + "Tarvex Cost Close", kWritingReport, "", kUsed},
     "report.txt", kTask3Report},
    // A report name in drive form is made under the name as written and
    // shown in proper case.
    {"DriveFormDirectoryArgument", {"C:\\TARVEX", "-Lc:\\out\\costs.txt"}, {{"TVX", "-"}}, {},
     {kScan3, "", kBox + "Writing TvxCost Logfile C:\\Out\\Costs.Txt ...", "", kUsed},
     "c/out/costs.txt", kTask3Report},
    {"RelativeDirectoryArgument", {"c/tarvex", "-Lreport.txt"}, {{"TVX", "-"}}, {},
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt", kTask3Report},
    {"KeepZeroMinutes", {"-Lreport.txt", "-CHNO"}, {}, {},
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt",
     Report(
         {
             "  3  21.03.94 09:15:02  2:2454/101.0            3     1.48        25         7",
             "  3  21.03.94 09:20:40  2:2454/101.0            0     0.00         1         0",
             "  3  22.03.94 18:01:30  2:240/5.0              12    12.34       310        42",
             "  3  15.04.94 02:14:07  2:2454/130.4            4     0.48       112         7",
             "  3  02.05.94 23:10:00  1:3614/20.0             8    10.40       354        94",
             "  3  07.03.95 03:23:49  44:101/7.2              2     0.70        44         2",
         },
         " Total:      6                                 29    25.40       846       152")},
    {"DateAndAddressFilter", {"-A2:2454;1:", "-DF22.03.94", "-DT01.01.95", "-Lreport.txt"}, {},
     {}, {kScan3, "", kWritingReport, "", kUsed}, "report.txt",
     Report(
         {
             "  3  15.04.94 02:14:07  2:2454/130.4            4     0.48       112         7",
             "  3  02.05.94 23:10:00  1:3614/20.0             8    10.40       354        94",
         },
         " Total:      2                                 12    10.88       466       101")},
};

class TypicalRun : public E2e, public ::testing::WithParamInterface<TypicalCase> {};

TEST_P(TypicalRun, WritesTheReport) {
  const TypicalCase& c = GetParam();
  for (const auto& [rel, lines] : c.Files) Put(rel, Dos(lines));
  RunSpec job = Job(c.Args);
  for (const auto& [name, value] : c.Env) {
    if (value == "-") {
      UnsetEnv(job, name);
    } else {
      SetEnv(job, name, value);
    }
  }
  RunResult r = Tvx(job, {c.ReportRel});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), c.Console);
  EXPECT_EQ(tvxtest::ReadFile(Host(c.ReportRel)), c.Report);
}

INSTANTIATE_TEST_SUITE_P(E2e, TypicalRun, ::testing::ValuesIn(kTypicalCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(E2e, ReplacesAnOlderLongerReport) {
  Put("REPORT.TXT", std::string(5000, 'x') + "\r\n");
  RunResult r = Tvx(Job({"-Lreport.txt"}), {"REPORT.TXT"});
  EXPECT_EQ(r.ExitCode, 0);
  // The file that differs only in case is the one replaced.
  EXPECT_EQ(tvxtest::ReadFile(Host("REPORT.TXT")), kTask3Report);
  EXPECT_FALSE(tvxtest::PathExists(Host("report.txt")));
}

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

// ---- Calls after 1999 -----------------------------------------------------

// The mailer writes two-digit years: 00 to 37 are 2000 to 2037.
const std::vector<std::string> kCenturyLog = {
    "Tarvex cost log",
    "23.12.26 14:00:00 2:2454/101 3 148 25 7 1",
    "31.12.99 12:00:00 2:240/5 2 96 20 4 1",
    "15.06.98 10:00:00 1:3614/20 1 40 10 2 1",
    "29.02.00 08:00:00 2:2454/130.4 4 48 112 7 1",
    "01.01.00 00:00:00 2:240/5 1 12 3 1 1",
    "29.02.24 09:30:00 44:101/7.2 2 70 44 2 1",
    "31.12.37 00:00:00 2:240/5 5 240 100 20 1",
    // After the start of the default range's last day.
    "31.12.37 12:00:00 2:240/5 6 288 70 30 1",
};

TEST_F(E2e, CallsSortAcrossTheCenturyWithTheirOwnYears) {
  Put("c/net/cost3.log", Dos(kCenturyLog));
  RunResult r = Tvx(Job({"-Lreport.txt"}), {"report.txt"});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), {kScan3, "", kWritingReport, "", kUsed});
  EXPECT_EQ(
      tvxtest::ReadFile(Host("report.txt")),
      Report({"  3  15.06.98 10:00:00  1:3614/20.0             1     0.40        10         2",
              "  3  31.12.99 12:00:00  2:240/5.0               2     0.96        20         4",
              "  3  01.01.00 00:00:00  2:240/5.0               1     0.12         3         1",
              "  3  29.02.00 08:00:00  2:2454/130.4            4     0.48       112         7",
              "  3  29.02.24 09:30:00  44:101/7.2              2     0.70        44         2",
              "  3  23.12.26 14:00:00  2:2454/101.0            3     1.48        25         7",
              "  3  31.12.37 00:00:00  2:240/5.0               5     2.40       100        20"},
             " Total:      7                                 18     6.54       314        43"));
}

TEST_F(E2e, DateOptionsReadTheSameCentury) {
  Put("c/net/cost3.log", Dos(kCenturyLog));
  RunResult r = Tvx(Job({"-DF01.01.00", "-DT01.01.27", "-Lreport.txt"}), {"report.txt"});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), {kScan3, "", kWritingReport, "", kUsed});
  EXPECT_EQ(
      tvxtest::ReadFile(Host("report.txt")),
      Report({"  3  01.01.00 00:00:00  2:240/5.0               1     0.12         3         1",
              "  3  29.02.00 08:00:00  2:2454/130.4            4     0.48       112         7",
              "  3  29.02.24 09:30:00  44:101/7.2              2     0.70        44         2",
              "  3  23.12.26 14:00:00  2:2454/101.0            3     1.48        25         7"},
             " Total:      4                                 10     2.78       184        17"));
}

// Years 38 to 69, and the "19" of a four-digit year, stay before the
// calendar's start; more than a few such lines get a word on standard error.
TEST_F(E2e, YearsOutsideTheWindowKeepTheirDateCheck) {
  Put("c/net/cost3.log", Dos({"Tarvex cost log", "29.02.38 08:00:00 2:240/5 1 10 1 1 1",
                              "15.06.45 10:00:00 2:240/5 2 20 2 2 1",
                              "21.03.1994 09:15:02 2:240/5 3 30 3 3 1",
                              "01.01.69 00:00:01 2:240/5 4 40 4 4 1"}));
  const std::string unit = "  this Fucking UnixDate UNIT";
  RunResult r = Tvx(Job({"-Lreport.txt"}), {"report.txt"},
                    {"C:\\NET\\COST3.LOG: 4 call lines whose date and time read back otherwise "
                     "(the lines ending in \"UnixDate UNIT\"); the mailer writes dd.mm.yy "
                     "hh:mm:ss, two digits each, of 1970 to 2037"});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), {kScan3, "29.02.38 08:00:00 -> 01.03.70 08:00:00" + unit,
                               "15.06.45 10:00:00 -> 15.06.70 10:00:00" + unit,
                               "21.03.1994 09:15:02 -> 21.03.70 09:15:02" + unit,
                               "01.01.69 00:00:01 -> 01.01.70 00:00:01" + unit, "",
                               kWritingReport, "", kUsed});
  EXPECT_EQ(
      tvxtest::ReadFile(Host("report.txt")),
      Report({"  3  01.01.70 00:00:01  2:240/5.0               4     0.40         4         4",
              "  3  01.03.70 08:00:00  2:240/5.0               1     0.10         1         1",
              "  3  21.03.70 09:15:02  2:240/5.0               3     0.30         3         3",
              "  3  15.06.70 10:00:00  2:240/5.0               2     0.20         2         2"},
             " Total:      4                                 10     1.00        10        10"));
}

// ---- Help screen ----------------------------------------------------------

const std::vector<std::string> kHelp = {
    "Command Line Parameters",
    "",
    "eg. TVXCOST [<TARVEX.CFG>] {-N<Task>|-SALL|-P<Log>} -L<OutLog> [-A<Akas>] [-?]",
    "",
    "-N<task>    or %TASK% will used",
    "-A<AKAStr;AKAStr...>    one or more AKA's",
    "-DF<tt.mm.jj>           Date from",
    "-DT<tt.mm.jj>           Date to",
    "-SALL                   Scan all Costfiles",
    "-L<OutLog>              Set Output Logfile",
    "-P<PrivatCostLog>       Scan Privat Tarvex Costlogfile",
    "-CHNO                   Do not change 0 minutes to 1 minutes",
    "",
};

class HelpScreen : public E2e, public ::testing::WithParamInterface<std::vector<std::string>> {};

// No configuration could be found: the help ends the run before it is
// looked for.
TEST_P(HelpScreen, EndsWithCodeOne) {
  RunSpec job = Job(GetParam());
  SetEnv(job, "TVX", "C:\\NOWHERE");
  RunResult r = Tvx(job);
  EXPECT_EQ(r.ExitCode, 1);
  ExpectLines(AfterBanner(r), kHelp);
}

INSTANTIATE_TEST_SUITE_P(E2e, HelpScreen,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-L"},
                                           std::vector<std::string>{"-Lreport.txt", "-?"},
                                           std::vector<std::string>{"/?", "-SALL"}));

// ---- Private cost log -----------------------------------------------------

TEST_F(E2e, PrivateLogAloneIsScanned) {
  Put("private.log", Dos({"Private CostLog",
                          "07.01.95 18:02:40 2:2454/101 2 24 49 2 1",
                          "16.02.95 22:03:17 44:101/0@quillnet 4 140 111 9 1",
                          "03.01.95 20:48:51 2:2454/0@kelpnet 3 36 156 33 1"}));
  Put("c/net/cost.log", Dos(kTask3Log));
  RunResult r = Tvx(Job({"-SALL", "-Pprivate.log", "-Lreport.txt"}), {"report.txt"});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), {kBox + "Scanning Logfile (Private.Log)", "", kWritingReport, "",
                               kUsed});
  EXPECT_EQ(
      tvxtest::ReadFile(Host("report.txt")),
      Report({"PVT  03.01.95 20:48:51  2:2454/0.0              3     0.36       156        33",
              "PVT  07.01.95 18:02:40  2:2454/101.0            2     0.24        49         2",
              "PVT  16.02.95 22:03:17  44:101/0.0              4     1.40       111         9"},
             " Total:      3                                  9     2.00       316        44"));
}

TEST_F(E2e, MissingPrivateLogKeepsTheOlderReport) {
  Put("report.txt", "an older report\r\n");
  RunResult r = Tvx(Job({"-Pnothere.log", "-Lreport.txt"}));
  EXPECT_EQ(r.ExitCode, 2);
  ExpectLines(AfterBanner(r), {"! Privat CostLog not found (nothere.log)", ""});
  EXPECT_EQ(tvxtest::ReadFile(Host("report.txt")), "an older report\r\n");
}

// ---- Configuration --------------------------------------------------------

struct ConfigCase {
  const char* Name;
  std::vector<std::string> Args;  // before -Lreport.txt
  std::string Tvx;                // "-": unset
  std::vector<std::string> Notes;  // "<c>": the host directory of C:
};

class ConfigMissing : public E2e, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigMissing, EndsWithCodeTwo) {
  const ConfigCase& c = GetParam();
  tvxtest::MakeDirs(Host("c/empty"));
  std::vector<std::string> args = c.Args;
  args.push_back("-Lreport.txt");
  RunSpec job = Job(args);
  if (c.Tvx == "-") {
    UnsetEnv(job, "TVX");
  } else {
    SetEnv(job, "TVX", c.Tvx);
  }
  RunResult r = Tvx(job, {}, OnHost(c.Notes));
  EXPECT_EQ(r.ExitCode, 2);
  ExpectLines(AfterBanner(r), {kBox + "Could not find TARVEX.CFG !"});
}

const std::string kDrivesHeld = "TVXCOST_DRIVES holds \"C=<c>\"";

INSTANTIATE_TEST_SUITE_P(
    E2e, ConfigMissing,
    ::testing::ValuesIn(std::vector<ConfigCase>{
        {"HomeWithoutConfig", {}, "C:\\EMPTY",
         {"found neither TARVEX3.CFG nor TARVEX.CFG in C:\\EMPTY (on this host <c>/empty)",
          "TVX holds \"C:\\EMPTY\"; " + kDrivesHeld}},
        {"MissingHome", {}, "C:\\NOWHERE\\",
         {"found neither TARVEX3.CFG nor TARVEX.CFG in C:\\NOWHERE\\ (on this host "
          "<c>/NOWHERE, which does not exist)",
          "TVX holds \"C:\\NOWHERE\\\"; " + kDrivesHeld}},
        {"UnmappedDrive", {}, "Q:\\TARVEX",
         {"Q: is no drive here: " + kDrivesHeld +
              ". Map it to a host directory, such as TVXCOST_DRIVES='Q=/srv/fido', or give the "
              "name as a host path",
          "found neither TARVEX3.CFG nor TARVEX.CFG in Q:\\TARVEX",
          "TVX holds \"Q:\\TARVEX\"; " + kDrivesHeld}},
        // The first argument is a directory, never the file itself.
        {"FileAsArgument", {"C:\\TARVEX\\TARVEX.CFG"}, "-",
         {"found neither TARVEX3.CFG nor TARVEX.CFG in C:\\TARVEX\\TARVEX.CFG (on this host "
          "<c>/tarvex/TARVEX.CFG, which is no directory)",
          "the first argument names the directory; " + kDrivesHeld}},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

struct IncludeCase {
  const char* Name;
  std::vector<std::pair<std::string, std::vector<std::string>>> Files;
  int ExitCode;
  std::vector<std::string> Console;
};

std::vector<std::pair<std::string, std::vector<std::string>>> IncludeList(int includes) {
  std::vector<std::string> main = {"; one file after the other"};
  std::vector<std::pair<std::string, std::vector<std::string>>> files;
  for (int i = 1; i <= includes; ++i) {
    const std::string name = "INC" + std::to_string(i) + ".CFG";
    main.push_back("INCLUDE C:\\TARVEX\\" + name);
    files.push_back({"c/tarvex/" + name, {"; part " + std::to_string(i)}});
  }
  // The log's name comes from the last file read.
  files.back().second.push_back("COSTLOGFILE C:\\NET\\COST$T.LOG");
  files.push_back({"c/tarvex/TARVEX.CFG", main});
  return files;
}

const std::vector<IncludeCase> kIncludeCases = {
    {"MissingFile",
     {{"c/tarvex/TARVEX.CFG", {"COMPORT 1", "include c:\\tarvex\\missing.cfg"}}},
     2,
     {"! Disk Error #2 by File C:\\TARVEX\\MISSING.CFG"}},
    {"MissingDirectory",
     {{"c/tarvex/TARVEX.CFG", {"INCLUDE C:\\GONE\\PATHS.CFG"}}},
     2,
     {"! Disk Error #3 by File C:\\GONE\\PATHS.CFG"}},
    {"LoopThroughThreeFiles",
     {{"c/tarvex/TARVEX.CFG", {"INCLUDE C:\\TARVEX\\A.CFG"}},
      {"c/tarvex/a.cfg", {"include c:\\tarvex\\b.cfg"}},
      {"c/tarvex/b.cfg", {"INCLUDE C:\\TARVEX\\TARVEX.CFG"}}},
     1,
     {"! Error, Duplicate Includefile, possibel endless Loop detectet",
      "! Check Include command in file C:\\TARVEX\\TARVEX.CFG"}},
    {"TwelveFiles", IncludeList(11), 0, {kScan3, "", kWritingReport, "", kUsed}},
    {"ThirteenFiles", IncludeList(12), 1, {"! Sorry, you can only include max. 12 Files"}},
};

class Includes : public E2e, public ::testing::WithParamInterface<IncludeCase> {};

TEST_P(Includes, ReadOrStop) {
  const IncludeCase& c = GetParam();
  for (const auto& [rel, lines] : c.Files) Put(rel, Dos(lines));
  RunResult r = Tvx(Job({"-Lreport.txt"}), c.ExitCode == 0 ? std::vector<std::string>{"report.txt"}
                                                             : std::vector<std::string>{});
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  ExpectLines(AfterBanner(r), c.Console);
  if (c.ExitCode == 0) {
    EXPECT_EQ(tvxtest::ReadFile(Host("report.txt")), kTask3Report);
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, Includes, ::testing::ValuesIn(kIncludeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- All tasks ------------------------------------------------------------

struct AllTasksCase {
  const char* Name;
  std::string Template;
  std::vector<std::pair<std::string, std::vector<std::string>>> Logs;
  std::vector<std::string> Console;
  std::string Report;
  std::vector<std::string> Notes = {};  // "<c>": the host directory of C:
};

const std::string kEmptyReport =
    Report({}, " Total:      0                                  0     0.00         0         0");

const std::vector<AllTasksCase> kAllTasksCases = {
    // Task 2 has no log; task 100 is beyond the scan. Task 12's first call
    // has the second of one of task 1, which was read first: both are
    // reported, in that order. The call of 01.01.00 is one of 2000.
    {"EveryTaskLog",
     "C:\\NET\\COST$T.LOG",
     {{"c/net/cost.log", {"task 0", "10.10.94 02:00:00 2:2454/0@kelpnet 2 24 10 5 1"}},
      {"c/net/cost1.log",
       {"task 1", "01.01.00 00:00:05 2:2454/17 1 12 3 1 1", "05.11.94 03:00:12 2:240/5 5 240 100 20 1"}},
      {"c/net/cost3.log", {"task 3", "20.10.94 23:30:00 44:101/7.2@quillnet 3 105 40 8 1"}},
      {"c/net/COST12.LOG",
       {"task 12", "05.11.94 03:00:12 1:3614/20@kelpnet 4 520 50 10 1",
        "30.12.94 22:00:00 2:2410/1@kelpnet 6 288 70 30 1"}},
      {"c/net/cost100.log", {"task 100", "01.02.95 10:00:00 2:240/5 1 48 1 1 1"}}},
     {kBox + "Scanning Logfile (C:\\Net\\Cost.Log)", kBox + "Scanning Logfile (C:\\Net\\Cost1.Log)",
      kBox + "Scanning Logfile (C:\\Net\\Cost3.Log)", kBox + "Scanning Logfile (C:\\Net\\Cost12.Log)",
      "", kWritingReport, "", kUsed},
     Report(
         {
             "  0  10.10.94 02:00:00  2:2454/0.0              2     0.24        10         5",
             "  3  20.10.94 23:30:00  44:101/7.2              3     1.05        40         8",
             "  1  05.11.94 03:00:12  2:240/5.0               5     2.40       100        20",
             " 12  05.11.94 03:00:12  1:3614/20.0             4     5.20        50        10",
             " 12  30.12.94 22:00:00  2:2410/1.0              6     2.88        70        30",
             "  1  01.01.00 00:00:05  2:2454/17.0             1     0.12         3         1",
         },
         " Total:      6                                 21    11.89       273        74")},
    // "T$" as the 7th and 8th characters of the name part leaves no room for
    // a task of two digits: the scan ends before task 10.
    {"NameTooLongFromTaskTen",
     "C:\\NET\\NETLOGT$T.LOG",
     {{"c/net/netlogt.log", {"task 0", "11.11.94 11:11:11 2:2454/0@kelpnet 1 12 5 1 1"}},
      {"c/net/netlogt5.log", {"task 5", "12.12.94 12:12:12 2:240/5 2 96 20 4 1"}},
      {"c/net/netlogt12.log", {"task 12", "13.12.94 13:13:13 2:240/5 3 144 30 6 1"}}},
     {kBox + "Scanning Logfile (C:\\Net\\Netlogt.Log)",
      kBox + "Scanning Logfile (C:\\Net\\Netlogt5.Log)",
      "! Costfile Name has more than 8 Characters (C:\\NET\\NETLOGT10.LOG)", "", kWritingReport, "",
      kUsed},
     Report(
         {
             "  0  11.11.94 11:11:11  2:2454/0.0              1     0.12         5         1",
             "  5  12.12.94 12:12:12  2:240/5.0               2     0.96        20         4",
         },
         " Total:      2                                  3     1.08        25         5")},
    {"NoLogForAnyTask",
     "C:\\NET\\COST$T.LOG",
     {{"c/net/cost100.log", {"task 100", "01.02.95 10:00:00 2:240/5 1 48 1 1 1"}}},
     {"", kWritingReport, "", kUsed},
     kEmptyReport,
     {"-SALL found no cost log for any task; for task 1 the name is C:\\NET\\COST1.LOG (on this "
      "host <c>/net/COST1.LOG)"}},
};

class AllTasks : public E2e, public ::testing::WithParamInterface<AllTasksCase> {};

TEST_P(AllTasks, ScansTheLogsThatExist) {
  const AllTasksCase& c = GetParam();
  Drop("c/net/cost3.log");
  Put("c/tarvex/TARVEX.CFG", Dos({"COMPORT 2", "COSTLOGFILE " + c.Template}));
  for (const auto& [rel, lines] : c.Logs) Put(rel, Dos(lines));
  RunResult r = Tvx(Job({"-SALL", "-Lreport.txt"}), {"report.txt"}, OnHost(c.Notes));
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), c.Console);
  EXPECT_EQ(tvxtest::ReadFile(Host("report.txt")), c.Report);
}

INSTANTIATE_TEST_SUITE_P(E2e, AllTasks, ::testing::ValuesIn(kAllTasksCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- The current task's log cannot be read --------------------------------

struct LogFailureCase {
  const char* Name;
  std::string CostLogLine;  // the COSTLOGFILE line, empty for none
  int ExitCode;
  std::vector<std::string> Console;
  std::vector<std::string> Notes;
  std::vector<std::string> Args = {};  // before -Lreport.txt
};

class LogFailure : public E2e, public ::testing::WithParamInterface<LogFailureCase> {};

const std::string kNoCostLogFile =
    "the configuration C:\\TARVEX\\TARVEX.CFG has no COSTLOGFILE line, so it names no cost log "
    "(such as COSTLOGFILE C:\\NET\\COST$T.LOG)";

TEST_P(LogFailure, StopsWithoutReport) {
  const LogFailureCase& c = GetParam();
  Drop("c/net/cost3.log");
  std::vector<std::string> config = {"COMPORT 2"};
  if (!c.CostLogLine.empty()) config.push_back(c.CostLogLine);
  Put("c/tarvex/TARVEX.CFG", Dos(config));
  std::vector<std::string> args = c.Args;
  args.push_back("-Lreport.txt");
  RunResult r = Tvx(Job(args), {}, OnHost(c.Notes));
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  ExpectLines(AfterBanner(r), c.Console);
  EXPECT_FALSE(tvxtest::PathExists(Host("report.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    E2e, LogFailure,
    ::testing::ValuesIn(std::vector<LogFailureCase>{
        {"MissingFile", "COSTLOGFILE C:\\NET\\COST$T.LOG", 2,
         {kScan3, "! Disk Read Error #2 by File C:\\NET\\COST3.LOG"}, {}},
        {"MissingDirectory", "COSTLOGFILE C:\\GONE\\COST$T.LOG", 3,
         {kBox + "Scanning Logfile (C:\\Gone\\Cost3.Log)",
          "! Disk Error #3 by File C:\\GONE\\COST3.LOG (0)"}, {}},
        {"UnmappedDrive", "COSTLOGFILE Q:\\COST$T.LOG", 3,
         {kBox + "Scanning Logfile (Q:\\Cost3.Log)", "! Disk Error #3 by File Q:\\COST3.LOG (0)"},
         {"Q: is no drive here: " + kDrivesHeld +
          ". Map it to a host directory, such as TVXCOST_DRIVES='Q=/srv/fido', or give the name "
          "as a host path"}},
        // Without a COSTLOGFILE line the name is empty; standard input is
        // never read in its place.
        {"NoCostLogLine", "", 2,
         {kBox + "Scanning Logfile ()", "! Disk Read Error #2 by File "}, {kNoCostLogFile}},
        // Nor is there a log for any task: the scan of all of them stops as
        // that of the current task does.
        {"NoCostLogLineForAllTasks", "", 2,
         {kBox + "Scanning Logfile ()", "! Disk Read Error #2 by File "}, {kNoCostLogFile},
         {"-SALL"}},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(E2e, WaitsWhileTheMailerHoldsTheLog) {
  tvxtest::LockHolder lock(Host("c/net/cost3.log"), 1000);
  RunResult r = Tvx(Job({"-Lreport.txt"}), {"report.txt"});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r), {kScan3, kBox + "Logfile in Use, testing for 10 sec.", "",
                               kWritingReport, "", kUsed});
  EXPECT_EQ(tvxtest::ReadFile(Host("report.txt")), kTask3Report);
}

// ---- Plain words on standard error ----------------------------------------

// Standard output stays as it is; standard error says what the run passed
// over.
struct NoteCase {
  const char* Name;
  std::vector<std::string> Args;  // "<c>": the host directory of C:
  std::vector<std::pair<std::string, std::string>> Env;
  std::vector<std::pair<std::string, std::string>> Files;  // the bytes as they stand
  int ExitCode;
  std::vector<std::string> Console;  // after the banner
  std::string ReportRel;             // empty: no report is made
  std::string Report;
  std::vector<std::string> Notes;
};

std::string LfOnly(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

const std::string kAdvice =
    "a drive mapped in TVXCOST_DRIVES (such as C=/srv/fido, then C:\\...) or a shorter TVX keeps "
    "host paths within the limit";
const std::string kDeepDir = "deep/" + std::string(55, 'd');  // 60 characters
const std::string kLongLog = "logs/" + std::string(70, 'a') + ".log";  // 79 characters
const std::string kLongReport = "out/" + std::string(81, 'r');  // 85 characters

const std::vector<NoteCase> kNoteCases = {
    {"UnknownArguments", {"-SAL", "-Lreport.txt", "-X", "extra"}, {}, {}, 0,
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt", kTask3Report,
     {"\"-SAL\" matches no option and is ignored", "\"-X\" matches no option and is ignored",
      "\"extra\" matches no option and is ignored"}},
    // An absolute host path is the configuration's directory.
    {"HostDirectoryFirst", {"<c>/tarvex", "-Lreport.txt"}, {}, {}, 0,
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt", kTask3Report, {}},
    // A date that is no day stops the run before anything is read.
    {"DatesThatAreNoDays", {"-DF32.01.94", "-DT31.04.95", "-Lreport.txt"}, {}, {}, 1, {}, "", "",
     {"\"32.01.94\" is no date for -DF: give it as dd.mm.yy, dd.mm.yyyy or yyyy-mm-dd, a day of "
      "1970 to 2037 (in dd.mm.yy, 00 to 37 are 2000 to 2037)"}},
    {"RangeStartsAfterItsEnd", {"-DF01.01.95", "-DT01.01.94", "-Lreport.txt"}, {}, {}, 0,
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt", kEmptyReport,
     {"the date range from 01.01.95 to 01.01.94 is empty, since its start lies after its end: no "
      "call is taken"}},
    {"CostLogWithLfLineEnds", {"-Lreport.txt"}, {}, {{"c/net/cost3.log", LfOnly(kTask3Log)}}, 0,
     {kScan3, "", kWritingReport, "", kUsed}, "report.txt", kEmptyReport,
     {"C:\\NET\\COST3.LOG has lines ended by LF alone, without CR (as a Linux editor or a "
      "conversion writes them), so it reads as one line and no call in it is taken; give it CR LF "
      "line ends again, for instance with unix2dos"}},
    // The one line is the comment that the file begins with.
    {"ConfigWithLfLineEnds", {"-Lreport.txt"}, {}, {{"c/tarvex/TARVEX.CFG", LfOnly(kMainConfig)}},
     2, {kBox + "Scanning Logfile ()", "! Disk Read Error #2 by File "}, "", "",
     {"C:\\TARVEX\\TARVEX.CFG has lines ended by LF alone, without CR (as a Linux editor or a "
      "conversion writes them), so it reads as one line and the lines after its first are not "
      "seen; give it CR LF line ends again, for instance with unix2dos",
      kNoCostLogFile}},
    // Found under its whole name, opened under its first 67 characters.
    {"DeepConfigDirectory", {"-Lreport.txt"}, {{"TVX", kDeepDir}},
     {{kDeepDir + "/tarvex.cfg", Dos(kMainConfig)}}, 2,
     {"! Disk Error #2 by File " + kDeepDir + "\\TARVEX"}, "", "",
     {kDeepDir + "\\TARVEX.CFG has 71 characters, more than the 67 a DOS name holds here, so it "
                 "was cut to " + kDeepDir + "\\TARVEX, which was not found",
      kAdvice}},
    {"LongPrivateLog", {"-P" + kLongLog, "-Lreport.txt"}, {},
     {{kLongLog, Dos({"Private CostLog", "07.01.95 18:02:40 2:2454/101 2 24 49 2 1"})}}, 2,
     {kBox + "Scanning Logfile (Logs/" + "A" + std::string(61, 'a') + ")",
      "! Disk Read Error #2 by File " + kLongLog.substr(0, 67)},
     "", "",
     {kLongLog + " has 79 characters, more than the 67 a DOS name holds here, so it was cut to " +
          kLongLog.substr(0, 67) + ", which was not found",
      kAdvice}},
    {"LongReportName", {"-L" + kLongReport}, {}, {}, 0,
     {kScan3, "", kBox + "Writing TvxCost Logfile Out/R" + std::string(74, 'r') + " ...", "",
      kUsed},
     kLongReport.substr(0, 79), kTask3Report,
     {kLongReport + " has 85 characters, more than the 79 a DOS name holds here, so it was cut "
                    "to " + kLongReport.substr(0, 79) + ", which is the name the report is made "
                    "under",
      kAdvice}},
};

class Notes : public E2e, public ::testing::WithParamInterface<NoteCase> {};

TEST_P(Notes, StandardOutputStaysAndStandardErrorSays) {
  const NoteCase& c = GetParam();
  for (const auto& [rel, bytes] : c.Files) Put(rel, bytes);
  tvxtest::MakeDirs(Host("out"));
  RunSpec job = Job(OnHost(c.Args));
  for (const auto& [name, value] : c.Env) SetEnv(job, name, value);
  std::vector<std::string> written;
  if (!c.ReportRel.empty()) written.push_back(c.ReportRel);
  RunResult r = Tvx(job, written, OnHost(c.Notes));
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  ExpectLines(AfterBanner(r), c.Console);
  if (!c.ReportRel.empty()) {
    EXPECT_EQ(tvxtest::ReadFile(Host(c.ReportRel)), c.Report);
  }
}

INSTANTIATE_TEST_SUITE_P(E2e, Notes, ::testing::ValuesIn(kNoteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Control bytes in what is read ----------------------------------------

// The first control byte in a stream other than its line ends (CR LF, or
// LF alone), a C1 control in UTF-8 counted too; npos when there is none.
size_t ControlByteAt(const std::string& text, bool crLf) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool lineEnd = crLf ? (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                                    (c == '\n' && i > 0 && text[i - 1] == '\r')
                              : c == '\n';
    if (lineEnd) continue;
    if (c < 0x20 || c == 0x7F) return i;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return i;
    }
  }
  return std::string::npos;
}

// ESC, BEL, BS, TAB, DEL and an 8-bit CSI in the date and time words, and
// an ESC sequence in the configuration's name of the log (beyond the cut,
// so that the name opened is one the host allows): the console and the
// notes show them as their code page 437 characters, and the report is
// what it always was.
TEST_F(E2e, ControlBytesReachNeitherStreamAsControls) {
  const std::string logName = "C:\\NET\\" + std::string(56, 'L') + ".LOG";  // 67 characters
  Put("c/tarvex/TARVEX.CFG",
      Dos({"COMPORT 2", "COSTLOGFILE " + logName + "\x1b]0;pwned\x07"}));
  Drop("c/net/cost3.log");
  Put("c/net/" + std::string(56, 'l') + ".log",
      Dos({"Tarvex cost log", "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1",
           "1.\x1b[2J5 08:30:00 2:240/5.0 4 192 140 58 1",
           "\x1b]0;pwned\x07 08:30:00 2:240/5 1 10 1 1 1",
           "22.03.94 0\x08" "8:\x7f" "0:00 2:240/5 2 20 2 2 1",
           "23.03\t.94 09:00:00 2:240/5 3 30 3 3 1",
           "24.03.94\xC2\x9B 10:00:00 2:240/5 5 50 5 5 1"}));
  const std::string shownName = "C:\\NET\\" + std::string(56, 'L') + ".LOG\u2190]0;PWNED\u2022";
  const std::string unit = "  this Fucking UnixDate UNIT";
  RunResult r = Tvx(
      Job({"-Lreport.txt"}), {"report.txt"},
      {shownName + " has 77 characters, more than the 67 a DOS name holds here, so it was cut to " +
           logName + ", which is the cost log's name from now on",
       kAdvice,
       logName + ": 5 call lines whose date and time read back otherwise (the lines ending in "
                 "\"UnixDate UNIT\"); the mailer writes dd.mm.yy hh:mm:ss, two digits each, of "
                 "1970 to 2037"});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectLines(AfterBanner(r),
              {kBox + "Scanning Logfile (C:\\Net\\L" + std::string(55, 'l') + ".Log)",
               "1.\u2190[2J5 08:30:00 -> 44.01.70 65:65:65" + unit,
               "\u2190]0;pwned\u2022 08:30:00 -> 29.04.14 02:01:44" + unit,
               "22.03.94 0\u25D8" "8:\u2302" "0:00 -> 27.10.01 21:27:15" + unit,
               "23.03\u25CB.94 09:00:00 -> 23.03.70 09:00:00" + unit,
               "24.03.94\u252C\u00A2 10:00:00 -> 24.03.94 10:00:00" + unit, "", kWritingReport, "",
               kUsed});
  EXPECT_EQ(ControlByteAt(r.Output, true), std::string::npos) << r.Output;
  EXPECT_EQ(ControlByteAt(r.Errors, false), std::string::npos) << r.Errors;
  EXPECT_EQ(
      tvxtest::ReadFile(Host("report.txt")),
      Report({"  3  23.03.70 09:00:00  2:240/5.0               3     0.30         3         3",
              "  3  21.03.94 09:15:02  2:2454/101.0            3     1.48        25         7",
              "  3  24.03.94 10:00:00  2:240/5.0               5     0.50         5         5",
              "  3  27.10.01 21:27:15  2:240/5.0               2     0.20         2         2",
              "  3  29.04.14 02:01:44  2:240/5.0               1     0.10         1         1"},
             " Total:      5                                 14     2.58        36        18"));
}

// ---- The report cannot be written -----------------------------------------

struct ReportFailureCase {
  const char* Name;
  std::string OutLog;  // the -L value
  std::string Shown;
  bool Unprivileged;
  int ExitCode;
};

class ReportFailure : public E2e, public ::testing::WithParamInterface<ReportFailureCase> {};

TEST_P(ReportFailure, StopsAfterTheWritingLine) {
  const ReportFailureCase& c = GetParam();
  RunSpec job = Job({"-L" + c.OutLog});
  job.Unprivileged = c.Unprivileged;
  if (c.Unprivileged) chmod(dir_.Path().c_str(), 0555);
  RunResult r = Tvx(job);
  chmod(dir_.Path().c_str(), 0755);
  EXPECT_EQ(r.ExitCode, c.ExitCode);
  ExpectLines(AfterBanner(r), {kScan3, "", kBox + "Writing TvxCost Logfile " + c.Shown + " ...",
                               StopLine(c.ExitCode)});
}

INSTANTIATE_TEST_SUITE_P(
    E2e, ReportFailure,
    ::testing::ValuesIn(std::vector<ReportFailureCase>{
        {"MissingDirectory", "nodir\\report.txt", "Nodir\\Report.Txt", false, 3},
        {"NameIsADirectory", "C:\\NET", "C:\\Net", false, 5},
        // The working directory is read-only; only root's override could write there.
        {"NoPermission", "report.txt", "Report.Txt", true, 5},
        {"DiskFull", "/dev/full", "/Dev/Full", false, 101},
    }),
    [](const auto& info) { return std::string(info.param.Name); });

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
  RunResult r = Tvx(job);
  EXPECT_EQ(r.ExitCode, 203);
  ExpectLines(AfterBanner(r), {kScan3, StopLine(203)});
  EXPECT_FALSE(tvxtest::PathExists(Host("report.txt")));
#endif
}

}  // namespace
