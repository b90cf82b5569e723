// The slips that users make on the command line, on the sample
// installation: each either gives the report that was meant, or stops
// with exit code 1 and says why on standard error; none gives another
// report with exit code 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using tvxtest::RunResult;
using tvxtest::RunSpec;

const std::string kSample = std::string(TVX_SOURCE_DIR) + "/examples/c";

struct Slip {
  std::vector<std::string> Args;
  int Exit;
  const char* Total;   // the report's total line ("" for none)
  const char* Notes;  // the plain words on standard error, whole
};

void PrintTo(const Slip& slip, std::ostream* os) {
  for (const std::string& arg : slip.Args) *os << arg << ' ';
}

// The calls of the sample's nets 2:240 and 2:2454, from 1995 on, and of all
// of it.
const char* const kBothNets =
    " Total:     37                                170    33.96      4391      1512";
const char* const kNet2454 =
    " Total:     29                                132    15.72      3152      1136";
const char* const kNet240 =
    " Total:      8                                 38    18.24      1239       376";
const char* const kFrom95 =
    " Total:     31                                152    65.80      4084      1239";
const char* const kAll =
    " Total:     55                                263    99.46      7190      2165";

class Slips : public ::testing::TestWithParam<Slip> {};

TEST_P(Slips, GiveTheReportMeantOrAUsageError) {
  const Slip& slip = GetParam();
  const tvxtest::TempDir dir;
  RunSpec job;
  job.Args = {"-SALL", "--quiet"};
  job.Args.insert(job.Args.end(), slip.Args.begin(), slip.Args.end());
  job.Env = {{"TVXCOST_DRIVES", "C=" + kSample}, {"TVX", "C:\\TARVEX"}};
  job.Cwd = dir.Path();
  const RunResult r = tvxtest::Run(job);
  EXPECT_EQ(r.ExitCode, slip.Exit);
  // The console's lines go to standard error beside the notes while the
  // report is on standard output.
  std::string notes;
  for (size_t at = 0; at < r.Errors.size();) {
    const size_t end = std::min(r.Errors.find('\n', at), r.Errors.size() - 1) + 1;
    if (r.Errors.compare(at, 9, "tvxcost: ") == 0) notes += r.Errors.substr(at, end - at);
    at = end;
  }
  EXPECT_EQ(notes, slip.Notes);
  std::string total;
  for (const std::string& line : tvxtest::Lines(r.Output)) {
    if (line.starts_with(" Total:")) total = line;
  }
  EXPECT_EQ(total, slip.Total);
}

const std::string k260(260, 'x');

INSTANTIATE_TEST_SUITE_P(
    Sample, Slips,
    ::testing::Values(
        // Every -A counts, in order, as if joined by ";"; an empty one is
        // left out.
        Slip{{"-L-", "-A2:240", "-A2:2454"}, 0, kBothNets, ""},
        Slip{{"-L-", "-A", "2:240", "-A=", "-a2:2454"}, 0, kBothNets, ""},
        // An attached value loses one "=".
        Slip{{"-L-", "-A=2:2454"}, 0, kNet2454, ""},
        Slip{{"-L=-", "-A=2:240"}, 0, kNet240, ""},
        // Of the other options given twice the first value counts; another
        // later one is named.
        Slip{{"-L-", "-L", "b.txt"},
             0,
             kAll,
             "tvxcost: -L is given more than once: the first value, \"-\", is used\n"},
        Slip{{"-L-", "-l-"}, 0, kAll, ""},
        Slip{{"-L-", "-DF1995-01-01", "-DF01.01.95"}, 0, kFrom95, ""},
        Slip{{"-L-", "-DF1995-01-01", "-DF01.01.96"},
             0,
             kFrom95,
             "tvxcost: -DF is given more than once: the first value, \"1995-01-01\", is used\n"},
        Slip{{"-L-", "-N3", "-N03"}, 0, kAll, ""},
        Slip{{"-L-", "-N3", "-N4"},
             0,
             kAll,
             "tvxcost: -N is given more than once: the first value, \"3\", is used\n"},
        // "-" alone is no option, and "--" ends them.
        Slip{{"-L", "-"}, 0, kAll, ""},
        Slip{{"-L-", "--", "-A2:240"},
             0,
             kAll,
             "tvxcost: \"-A2:240\" comes after --, which ends the options, and is ignored\n"},
        // Two outputs on standard output, a value too long to take whole.
        Slip{{"-L-", "--csv", "-"},
             1,
             "",
             "tvxcost: -L and --csv both write to standard output: give one of them a file\n"},
        Slip{{"-L-", "-A" + k260},
             1,
             "",
             "tvxcost: the value of -A has 260 characters, more than the 255 that are taken\n"},
        Slip{{"-L-", "-A" + std::string(150, '2'), "-A" + std::string(150, '2')},
             1,
             "",
             "tvxcost: the -A patterns have 301 characters together, more than the 255 that are "
             "taken: give fewer of them, or shorter ones (2:2454 takes every node of the net)\n"},
        Slip{{"-L" + k260},
             1,
             "",
             "tvxcost: the value of -L has 260 characters, more than the 255 that are taken\n"}));

}  // namespace

namespace {

// The nodelist is read for the answers alone; one that the user names and
// that cannot be read stops the run with 2, where a configured one that is
// not there leaves the answers without names.
TEST(NodelistOption, IsReadForTheAnswersAlone) {
  const tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "list.txt", ";A\r\nZone,2,Two_Zone,Z,Sy,-,9600\r\nHost,240,Net,X,S,-,9600\r\n"
                                       ",5,Own_Name,Here,Me,-,9600\r\n");
  const auto run = [&](std::vector<std::string> args) {
    RunSpec job;
    job.Args = {"-SALL", "--quiet"};
    job.Args.insert(job.Args.end(), args.begin(), args.end());
    job.Env = {{"TVXCOST_DRIVES", "C=" + kSample}, {"TVX", "C:\\TARVEX"}};
    job.Cwd = dir.Path();
    return tvxtest::Run(job);
  };
  // The report alone reads none, so names none that is not there.
  RunResult r = run({"-Lr.txt", "--nodelist", "nowhere.txt"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Errors, "");
  // Named and not there: exit 2 after a word with the host path.
  r = run({"--csv=c.csv", "--nodelist=nowhere.txt"});
  EXPECT_EQ(r.ExitCode, 2);
  // The Windows side names the path and the reason its own way.
  const std::string said = "tvxcost: cannot read the nodelist nowhere.txt (on this host ";
  EXPECT_EQ(r.Errors.substr(0, said.size()), said);
  if (!tvxtest::UnderWine()) {
    EXPECT_EQ(r.Errors, said + dir.Path() + "/nowhere.txt): No such file or directory\n");
  }
  EXPECT_FALSE(tvxtest::PathExists(dir / "c.csv"));
  // Named, in place of the sample's own: its names, and no others.
  r = run({"--csv=c.csv", "--nodelist", "list.txt"});
  EXPECT_EQ(r.ExitCode, 0) << r.Errors;
  const std::string end = tvxtest::UnderWine() ? "\r\n" : "\n";
  const std::string csv = tvxtest::ReadFile(dir / "c.csv");
  EXPECT_NE(csv.find(",2:240/5.0,4,1.92,140,58,0,Own Name" + end), std::string::npos) << csv;
  EXPECT_EQ(csv.find("Hollmark"), std::string::npos);
  EXPECT_NE(csv.find(",2:2454/0.0,6,0.72,74,18,0," + end), std::string::npos);
  // The nodelist is an input: no output is written over it.
  const std::string list = tvxtest::ReadFile(dir / "list.txt");
  r = run({"--csv=list.txt", "--nodelist", "list.txt"});
  EXPECT_EQ(r.ExitCode, 5);
  EXPECT_EQ(r.Errors, "tvxcost: --csv names list.txt, a file this run reads: it is not written\n");
  EXPECT_EQ(tvxtest::ReadFile(dir / "list.txt"), list);
}

// The systems' fields follow the nodes that the calls reach, not the
// list: beside a nodelist of a million entries the CSV takes no more
// memory than the JSON document.
TEST(NodelistOption, TheCsvsMemoryFollowsTheCallsNotTheList) {
  if (tvxtest::UnderWine()) GTEST_SKIP() << "Wine's resident memory is not the program's";
  const tvxtest::TempDir dir;
  std::string list = "Zone,2,Two_Zone,Z,Sy,-,9600\r\n";
  list.reserve(48u << 20);
  for (int net = 1001; net <= 2000; ++net) {
    list += "Host," + std::to_string(net) + ",Net,X,S,-,9600\r\n";
    for (int node = 1; node < 1000; ++node) {
      list += "," + std::to_string(node) + ",System_" + std::to_string(node) + ",Place,Op,-,9600\r\n";
    }
  }
  tvxtest::WriteFile(dir / "list.txt", list);
  list.clear();
  list.shrink_to_fit();
  const auto peak = [&](const std::string& output) {
    RunSpec job;
    job.Args = {"-SALL", "--quiet", output, "--nodelist=list.txt"};
    job.Env = {{"TVXCOST_DRIVES", "C=" + kSample}, {"TVX", "C:\\TARVEX"}};
    job.Cwd = dir.Path();
    const RunResult r = tvxtest::Run(job);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Errors, "");
    return r.PeakKb;
  };
  const long csv = peak("--csv=c.csv");
  const long json = peak("--json=j.json");
  ASSERT_GT(json, 0);
  EXPECT_LE(csv, json + json / 10) << "kB at the peak";
}

}  // namespace
