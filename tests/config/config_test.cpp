/*
 * Exercises how the mailer configuration is located, read, expanded and, when it is broken,
 * refused. Most cases write small files into a temporary directory, load them and compare the
 * fields of the one object behind Config(). That object outlives a load, and a field that no file
 * names keeps its old value, so a case that needs a clean start assigns a fresh MailerConfig
 * first. Directory, environment and arguments have to be set before the start call, because the
 * task number and the file's place depend on them. Loads that are expected to end the process go
 * through RunInChild, which gives back output and exit code.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/startup.h"
#include "fixture.h"
#include "support/text.h"
#include "testutil.h"

namespace {

using tvx::Config;
using tvx::MailerConfig;
using tvxtest::RunInChild;
using tvxtest::TempDir;

// The console shows code page 437 byte 254 as UTF-8.
const std::string kNotFound = "\xE2\x96\xA0 Could not find TARVEX.CFG !\r\n";
// Only the fixed part of the message; the rows append the file name and CR LF. It is compared byte
// for byte, spelling included.
const std::string kDuplicate =
    "! Error, Duplicate Includefile, possibel endless Loop detectet\r\n"
    "! Check Include command in file ";

// Every element gets a CR LF, the last one too. An element may itself hold an LF or CR, which is
// how a row puts a lone line end into a file.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// "@" in a text stands for the test's directory.
std::string At(std::string text, const std::string& dir) {
  // The search goes on behind the inserted directory, so an "@" in the directory's own name is not
  // replaced again and the loop ends.
  for (size_t p = text.find('@'); p != std::string::npos; p = text.find('@', p + dir.size())) {
    text.replace(p, 1, dir);
  }
  return text;
}

using tvxtest::SetArgs;

// An empty value removes the variable instead of setting it to nothing, so a row with an empty
// task runs with no TASK at all.
void SetEnv(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

// Each test runs in a fresh directory that is also the current one, with
// TVX pointing at it, no arguments, task 1 and an empty configuration.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    // Kept for TearDown, because the tests change the current directory of the whole process.
    savedCwd_ = buffer;
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    // Values from the shell that runs the tests must not reach them. This comes before Start,
    // where TASK can decide the task number.
    unsetenv("TASK");
    unsetenv("TVXCOST_DRIVES");
    setenv("TVX", dir_.Path().c_str(), 1);
    Start({});
    // Tests in one process share this object, so what an earlier test loaded would otherwise show
    // up here.
    Config() = MailerConfig{};
  }
  // Runs before the members are destroyed, so the process has left the temporary directory by the
  // time dir_ goes.
  void TearDown() override { ASSERT_EQ(chdir(savedCwd_.c_str()), 0); }

  // The arguments must be in place before the task number is asked for, since an -N among them
  // decides it.
  static void Start(const std::vector<std::string>& args) {
    SetArgs(args);
    tvx::StartConfig(tvx::TaskNumberFromInputs());
  }
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    tvxtest::WriteFile(dir_ / name, Lines(lines));
  }
  const std::string& Dir() const { return dir_.Path(); }

  TempDir dir_;
  std::string savedCwd_;
};

// ---- Reader -----------------------------------------------------------------

using Field = std::function<std::string(const MailerConfig&)>;
// The getters give text even for numbers, so that one row type with one expected string serves
// every field.
const Field kComPort = [](const MailerConfig& c) { return std::to_string(c.ComPort); };
const Field kCostLog = [](const MailerConfig& c) { return c.CostLogFile; };
const Field kSysop = [](const MailerConfig& c) { return c.Sysop; };
const Field kMailExit = [](const MailerConfig& c) { return c.MailExitExt; };
const Field kMailer = [](const MailerConfig& c) { return c.Mailer; };
const Field kNodelist = [](const MailerConfig& c) { return c.Nodelist; };
// The count comes first, so a row checks number and entries together: two equal AKA lines give "2
// 2:240/1 2:240/1".
const Field kAkas = [](const MailerConfig& c) {
  std::string all = std::to_string(c.AkaCount);
  for (int i = 0; i < c.AkaCount; ++i) all += " " + c.Akas[i];
  return all;
};

// Each row is a complete file. Many set COMPORT 7 first, so that a line which must be ignored
// shows as a 7 that stays, and not as a default value.
TEST_F(ConfigTest, LineRules) {
  struct Row {
    std::vector<std::string> lines;
    Field field;
    std::string expected;
  };
  // A number is kept in a byte: 300 gives 300 - 256 = 44, and a value that is no number gives 255.
  // Only a blank parts keyword and value, so a tab after COMPORT or before NODELIST makes the line
  // count for nothing. A keyword without a value leaves the field as it was.
  const std::vector<Row> rows = {
      {{"COMPORT 7", "comport 2"}, kComPort, "2"},
      {{"COMPORT 7", "COMPORT"}, kComPort, "7"},
      {{"COMPORT 7", "COMPORT\t2"}, kComPort, "7"},
      {{"COMPORT 7", "COMPORT   "}, kComPort, "7"},
      {{"COMPORT 7", "COMPORT X"}, kComPort, "255"},
      {{"COMPORT 300"}, kComPort, "44"},
      {{"COMPORT 7", "; COMPORT 3"}, kComPort, "7"},
      {{"COMPORT 7", ";COMPORT 3"}, kComPort, "7"},
      {{"COMPORT 1", "", "   ", "COMPORT 2"}, kComPort, "2"},
      {{"   COMPORT   3   "}, kComPort, "3"},
      // An LF alone ends a line too.
      {{"COMPORT 7", "COMPORT 3\nCOMPORT 4"}, kComPort, "4"},
      {{"COMPORT 7", "COMPORT 3\rCOMPORT 5"}, kComPort, "5"},
      // The rest of a line cut at 255 characters goes up to its LF.
      {{"COMPORT 7", "COMPORT 3" + std::string(300, ' ') + "x\nCOMPORT 6"}, kComPort, "6"},
      // Ctrl-Z ends the file.
      {{"COMPORT 1", "\x1a", "COMPORT 2"}, kComPort, "1"},
      {{"COSTLOGFILE C:\\NET\\COST$T.LOG OLD"}, kCostLog, "C:\\NET\\COST$T.LOG"},
      {{"SYSOP  john   smith  "}, kSysop, "John   Smith"},
      {{"SYSOP ann", "SYSOP  "}, kSysop, "Ann"},
      {{"MAILEXITEXT  .mo?  .tu?   .we? "}, kMailExit, ".MO?  .TU?   .WE?"},
      {{"MAILER a:\\x.exe", "MAILER"}, kMailer, "A:\\X.EXE"},
      {{"NODELIST A", "\tNODELIST B"}, kNodelist, "A"},
      {{"AKA 2:240/1", "aka 2:240/1 extra"}, kAkas, "2 2:240/1 2:240/1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Lines(row.lines));
    Config() = MailerConfig{};
    Write("TARVEX.CFG", row.lines);
    // With false the $T in CostLogFile stays as written, which the COSTLOGFILE row relies on.
    tvx::LoadMailerConfig(false);
    EXPECT_EQ(row.field(Config()), row.expected);
  }
}

TEST_F(ConfigTest, EveryKeywordFillsItsFieldUpperCasedAndCut) {
  // Pointers to members let one table both write the file and check the result. A new path keyword
  // needs only a row here.
  const std::pair<const char*, std::string MailerConfig::*> paths[] = {
      {"mailer", &MailerConfig::Mailer},
      {"outbound", &MailerConfig::Outbound},
      {"inbound", &MailerConfig::Inbound},
      {"secureinbound", &MailerConfig::SecureInbound},
      {"unknowninbound", &MailerConfig::UnknownInbound},
      {"faxinbound", &MailerConfig::FaxInbound},
      {"netmail", &MailerConfig::Netmail},
      {"routeinfo", &MailerConfig::RouteInfo},
      {"semaphor", &MailerConfig::Semaphor},
      {"deftransdir", &MailerConfig::DefTransDir},
      {"nodelist", &MailerConfig::Nodelist},
      {"costdatfile", &MailerConfig::CostDatFile},
      {"mailflag", &MailerConfig::MailFlag},
      {"translatfile", &MailerConfig::TranslatFile},
      {"requestcfg", &MailerConfig::RequestCfg},
      {"requestfooter", &MailerConfig::RequestFooter},
      {"failedreqfooter", &MailerConfig::FailedReqFooter},
      {"norequestbanner", &MailerConfig::NoRequestBanner},
      {"reqprocessor", &MailerConfig::ReqProcessor},
      {"logfile", &MailerConfig::LogFile},
      {"costlogfile", &MailerConfig::CostLogFile},
      {"pktviewer", &MailerConfig::PktViewer},
      {"bbsviewer", &MailerConfig::BbsViewer},
  };
  // The keyword is part of the value, so two swapped fields would be noticed. Each value is longer
  // than the 67 characters a path keeps: for "mailer" it is 3 + 6 + 1 + 70 = 80, of which 57 of
  // the x remain.
  auto value = [](const std::string& key) { return "c:\\" + key + "\\" + std::string(70, 'x'); };
  std::vector<std::string> lines;
  for (const auto& [key, field] : paths) lines.push_back(std::string(key) + " " + value(key));
  lines.push_back("comport 3");
  lines.push_back("sysop " + std::string(50, 'q'));
  lines.push_back("aka 2:240/1.0@fidonet.org.example");
  lines.push_back("mailexitext a  b");
  Write("TARVEX.CFG", lines);
  tvx::LoadMailerConfig(false);

  const MailerConfig& c = Config();
  for (const auto& [key, field] : paths) {
    std::string expected = value(key).substr(0, 67);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& ch : expected) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(c.*field, expected) << key;
  }
  EXPECT_EQ(c.ComPort, 3);
  // The limits differ by field: 40 characters for the sysop and 23 for an AKA, against 67 for a
  // path. The sysop is put in proper case, not upper case.
  EXPECT_EQ(c.Sysop, "Q" + std::string(39, 'q'));
  EXPECT_EQ(c.AkaCount, 1);
  EXPECT_EQ(c.Akas[0], "2:240/1.0@FIDONET.ORG.E");
  EXPECT_EQ(c.MailExitExt, "A  B");
}

TEST_F(ConfigTest, LongLineIsTakenAsItsFirst255Characters) {
  // Every word added below carries the line's length at that point, so a cut in the wrong place
  // gives a visibly different text.
  std::string line = "MAILEXITEXT";
  while (line.size() < 300) line += " w" + std::to_string(line.size());
  Write("TARVEX.CFG", {line, "COMPORT 3"});
  tvx::LoadMailerConfig(false);
  // Keyword and blank take 12 characters, which leaves 255 - 12 = 243 for the value. Blanks left
  // at the cut are trimmed, as the reader is expected to do.
  std::string expected = line.substr(12, 255 - 12);
  while (expected.back() == ' ') expected.pop_back();
  for (char& ch : expected) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(Config().MailExitExt, expected);
  EXPECT_EQ(Config().ComPort, 3);  // the rest of the long line is no line of its own
}

// Every field of the configuration, one line each.
std::string Dump(const MailerConfig& c) {
  std::string out;
  // A string field added to MailerConfig has to be added here as well, or a difference in it goes
  // unnoticed by the line-end test.
  for (const std::string* field :
       {&c.IncludeFile, &c.Mailer, &c.Outbound, &c.Inbound, &c.SecureInbound, &c.UnknownInbound,
        &c.FaxInbound, &c.Netmail, &c.RouteInfo, &c.Semaphor, &c.DefTransDir, &c.Nodelist,
        &c.CostDatFile, &c.MailFlag, &c.TranslatFile, &c.RequestCfg, &c.RequestFooter,
        &c.FailedReqFooter, &c.NoRequestBanner, &c.ReqProcessor, &c.LogFile, &c.CostLogFile,
        &c.PktViewer, &c.BbsViewer, &c.MailExitExt, &c.Sysop}) {
    out += *field + "\n";
  }
  out += std::to_string(c.ComPort) + " " + std::to_string(c.AkaCount) + "\n";
  for (int i = 0; i < c.AkaCount; ++i) out += c.Akas[i] + "\n";
  return out;
}

// A file whose lines end in LF alone, in CR alone, or in a mix of the
// three gives the configuration of its CR LF copy, its included file too.
TEST_F(ConfigTest, EveryLineEndGivesTheConfigurationOfCrLf) {
  const std::vector<std::string> main = {
      "; Tarvex configuration", "", "SYSOP  test  operator", "COMPORT 2",
      "AKA 2:2454/101.0@kelpnet", "  ;  COSTLOGFILE C:\\NET\\WRONG$T.LOG",
      "MAILEXITEXT" + std::string(200, ' ') + "cut" + std::string(100, 'x'), "NETMAIL C:\\NET\\MAIL",
      "INCLUDE more.cfg", "Outbound C:\\NET\\OUT", "COSTLOGFILE C:\\NET\\COST$T.LOG"};
  const std::vector<std::string> more = {"AKA 2:2454/102", "", "INBOUND C:\\IN", "AKA 1:1/1"};
  auto joined = [](const std::vector<std::string>& lines, int ends) {
    static const char* const kEnds[] = {"\r\n", "\n", "\r"};
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Values 0 to 2 use one line end throughout; 3 goes through CR LF, LF, CR in turn. In that
      // order a line ended by CR is followed by one ended by CR LF, so even an empty line there
      // cannot fuse with the CR before it into a single line end.
      text += lines[i] + kEnds[ends < 3 ? ends : i % 3];
    }
    return text;
  };
  std::string crLf;
  for (int ends = 0; ends < 4; ++ends) {
    SCOPED_TRACE(ends);
    tvxtest::WriteFile(Dir() + "/TARVEX.CFG", joined(main, ends));
    tvxtest::WriteFile(Dir() + "/more.cfg", joined(more, ends));
    Config() = MailerConfig{};
    tvx::LoadMailerConfig(false);
    // The CR LF pass has to come first, as it supplies the reference for the others. It is also
    // checked against fixed values, since four equally empty configurations would compare equal.
    if (ends == 0) {
      crLf = Dump(Config());
      EXPECT_EQ(Config().AkaCount, 3);
      EXPECT_EQ(Config().Inbound, "C:\\IN");
      EXPECT_EQ(Config().CostLogFile, "C:\\NET\\COST$T.LOG");
      // Keyword, 200 blanks and "cut" take 11 + 200 + 3 = 214 characters, so 255 - 214 = 41 of the
      // x are left.
      EXPECT_EQ(Config().MailExitExt, "CUT" + std::string(41, 'X'));  // cut at 255
    } else {
      EXPECT_EQ(Dump(Config()), crLf);
    }
  }
}

TEST_F(ConfigTest, FortyAkasAreKeptAndLaterOnesDropped) {
  std::vector<std::string> lines;
  // One more than the table holds. The surplus line is dropped without a message, and the load
  // goes on.
  for (int i = 1; i <= 41; ++i) lines.push_back("AKA 2:240/" + std::to_string(i));
  Write("TARVEX.CFG", lines);
  tvx::LoadMailerConfig(false);
  EXPECT_EQ(Config().AkaCount, 40);
  EXPECT_EQ(Config().Akas[0], "2:240/1");
  EXPECT_EQ(Config().Akas[39], "2:240/40");
  // A second load starts the table again instead of adding to it.
  tvx::LoadMailerConfig(false);
  EXPECT_EQ(Config().AkaCount, 40);
}

TEST_F(ConfigTest, IncludedLinesTakeEffectWhereTheIncludeStands) {
  // A later line overwrites an earlier one across files: NETMAIL goes from OUTER to INNER and ends
  // as AFTER, while COMPORT and MAILER keep what the included file set.
  Write("TARVEX.CFG", {"COMPORT 1", "MAILER OUTER", "NETMAIL OUTER", "INCLUDE sub/extra.cfg",
                       "NETMAIL AFTER"});
  // INCLUDE names are relative to the current directory, not the including file.
  Write("sub/extra.cfg", {"COMPORT 2", "MAILER INNER", "NETMAIL INNER", "INCLUDE deeper.cfg",
                          "INBOUND INNER"});
  Write("deeper.cfg", {"INBOUND DEEP", "OUTBOUND DEEP"});
  // A decoy: were the name taken relative to sub/extra.cfg, OUTBOUND would come out as WRONG.
  Write("sub/deeper.cfg", {"OUTBOUND WRONG"});
  tvx::LoadMailerConfig(false);
  const MailerConfig& c = Config();
  EXPECT_EQ(c.ComPort, 2);
  EXPECT_EQ(c.Mailer, "INNER");
  EXPECT_EQ(c.Netmail, "AFTER");
  EXPECT_EQ(c.Inbound, "INNER");
  EXPECT_EQ(c.Outbound, "DEEP");
  // The field holds the last include name met, in upper case, and is not put back when the reader
  // returns to the outer file.
  EXPECT_EQ(c.IncludeFile, "DEEPER.CFG");
}

TEST_F(ConfigTest, TwelveFilesInOneLoadAreAccepted) {
  std::vector<std::string> main;
  // The main file counts too, so eleven includes make the twelve files allowed. The stop at
  // thirteen is tested further down.
  for (int i = 1; i <= 11; ++i) {
    const std::string name = "I" + std::to_string(i) + ".CFG";
    Write(name, {"AKA 1:1/" + std::to_string(i)});
    main.push_back("INCLUDE " + name);
  }
  Write("TARVEX.CFG", main);
  tvx::LoadMailerConfig(false);
  EXPECT_EQ(Config().AkaCount, 11);
  EXPECT_EQ(Config().Akas[10], "1:1/11");
  // The count starts again with each load.
  tvx::LoadMailerConfig(false);
  EXPECT_EQ(Config().AkaCount, 11);
}

TEST_F(ConfigTest, LoadExpandsTaskPathsAndProperCasesTheSysop) {
  setenv("TASK", "5", 1);
  Start({"-N3"});
  ASSERT_EQ(tvx::TaskNumberFromInputs(), 3);  // -N wins over TASK
  Write("TARVEX.CFG", {"COMPORT 2", "COSTLOGFILE c:\\net\\cost$t.log",
                       "COSTDATFILE c:\\net\\cost$p$t.dat", "LOGFILE c:\\net\\tvx$t.log",
                       "SYSOP JOHN o'neil-SMITH", "MAILER KEEP"});
  // With false only the cost log keeps its $T. The other paths are expanded with port 2 and task
  // 3, so cost$p$t.dat becomes COST23.DAT.
  tvx::LoadMailerConfig(false);
  EXPECT_EQ(Config().CostLogFile, "C:\\NET\\COST$T.LOG");
  EXPECT_EQ(Config().CostDatFile, "C:\\NET\\COST23.DAT");
  EXPECT_EQ(Config().LogFile, "C:\\NET\\TVX3.LOG");
  EXPECT_EQ(Config().Sysop, "John O'Neil-Smith");

  // A field that no file names keeps what it had.
  Write("TARVEX.CFG", {"COSTLOGFILE c:\\net\\cost$t.log", "LOGFILE $T" + std::string(65, 'x')});
  setenv("TASK", "250", 1);
  // Drops the earlier -N3, which would otherwise still win over TASK.
  Start({});
  // With true the cost log is expanded as well.
  tvx::LoadMailerConfig(true);
  EXPECT_EQ(Config().CostLogFile, "C:\\NET\\COST250.LOG");
  // The template is exactly 67 characters and so is read whole. Expanded it has 3 + 65 = 68, and
  // the cut back to 67 leaves 64 of the x.
  EXPECT_EQ(Config().LogFile, "250" + std::string(64, 'X'));
  EXPECT_EQ(Config().Mailer, "KEEP");
}

// ---- Stops ------------------------------------------------------------------

TEST_F(ConfigTest, BrokenConfigurationsStopWithMessageAndCode) {
  // With this directory the name is cut to 60 + 1 + 6 = 67 characters, just before ".CFG", so the
  // file opened is one that does not exist.
  const std::string longDir(60, 'a');
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    std::vector<std::string> args;
    std::string output;
    int code;
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> twelve = {{"TARVEX.CFG", {}}};
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "I" + std::to_string(i) + ".CFG";
    // Indexed afresh on each pass, because the push_back below can move the vector's elements and
    // would leave a kept reference dangling.
    twelve[0].second.push_back("INCLUDE " + name);
    twelve.push_back({name, {"AKA 1:1/1"}});
  }
  // Files that cannot be found or opened end with code 2, broken include rules with code 1. Names
  // are compared without regard to case and reported in upper case. A first argument is taken as a
  // directory, so one that names the file itself finds nothing.
  const std::vector<Row> rows = {
      {"missing include",
       {{"TARVEX.CFG", {"COMPORT 1", "include missing.cfg"}}},
       {},
       "! Disk Error #2 by File MISSING.CFG\r\n",
       2},
      {"include of a directory",
       {{"TARVEX.CFG", {"INCLUDE SUBDIR"}}, {"subdir/x", {}}},
       {},
       "! Disk Error #5 by File SUBDIR\r\n",
       2},
      {"main file includes itself",
       {{"TARVEX.CFG", {"INCLUDE TARVEX.CFG"}}},
       {},
       kDuplicate + "TARVEX.CFG\r\n",
       1},
      {"included file includes itself",
       {{"TARVEX.CFG", {"INCLUDE A.CFG"}}, {"A.CFG", {"include a.cfg"}}},
       {},
       kDuplicate + "A.CFG\r\n",
       1},
      {"loop through three files",
       {{"TARVEX.CFG", {"INCLUDE A.CFG"}},
        {"A.CFG", {"INCLUDE B.CFG"}},
        {"B.CFG", {"INCLUDE C.CFG"}},
        {"C.CFG", {"INCLUDE A.CFG"}}},
       {},
       kDuplicate + "A.CFG\r\n",
       1},
      {"thirteen files", twelve, {}, "! Sorry, you can only include max. 12 Files\r\n", 1},
      {"no configuration file", {}, {}, kNotFound, 2},
      {"first argument names a file",
       {{"cfg/TARVEX.CFG", {"COMPORT 1"}}},
       {"cfg/tarvex.cfg"},
       kNotFound,
       2},
      {"main name longer than 67 characters",
       {{longDir + "/TARVEX.CFG", {"COMPORT 1"}}},
       {longDir},
       "! Disk Error #2 by File " + std::string(60, 'A') + "\\TARVEX\r\n",
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row gets its own directory, so files of an earlier row cannot satisfy an include that
    // must fail.
    TempDir dir;
    for (const auto& [name, lines] : row.files) tvxtest::WriteFile(dir / name, Lines(lines));
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    setenv("TVX", dir.Path().c_str(), 1);
    // Directory and TVX are already set at this point. Start is called inside, so that the row's
    // arguments stay with the load they belong to.
    auto result = RunInChild([&] {
      Start(row.args);
      tvx::LoadMailerConfig(false);
    });
    EXPECT_EQ(result.Output, row.output);
    EXPECT_EQ(result.ExitCode, row.code);
  }
}

// ---- Location ---------------------------------------------------------------

TEST_F(ConfigTest, LocatesTheTasksOwnOrTheCommonFile) {
  struct Row {
    const char* what;
    std::string task;
    std::string tvx;  // "@": the test's directory
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::string expected;
  };
  // An argument that begins with "-" or "/" is an option and is not taken as the directory; any
  // other first argument goes before TVX. It appears in upper case in the result, while the
  // directory from TVX keeps its case. The file name is given in upper case even where the file on
  // disk is in lower case.
  const std::vector<Row> rows = {
      {"own file wins", "3", "@", {}, {"TARVEX3.CFG", "TARVEX.CFG"}, "@\\TARVEX3.CFG"},
      {"common file", "3", "@", {}, {"TARVEX.CFG", "TARVEX4.CFG"}, "@\\TARVEX.CFG"},
      {"task 100", "100", "@", {}, {"TARVEX100.CFG", "TARVEX.CFG"}, "@\\TARVEX100.CFG"},
      {"found case-blind", "", "@", {}, {"tarvex.cfg"}, "@\\TARVEX.CFG"},
      {"TVX with backslash", "", "@\\", {}, {"TARVEX.CFG"}, "@\\TARVEX.CFG"},
      {"option first", "", "@", {"-Lout.txt"}, {"TARVEX.CFG"}, "@\\TARVEX.CFG"},
      {"slash option first", "", "@", {"/DEBUG"}, {"TARVEX.CFG"}, "@\\TARVEX.CFG"},
      {"lower-case directory argument", "", "/nowhere", {"cfg", "-Lx"}, {"cfg/tarvex.cfg"},
       "CFG\\TARVEX.CFG"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    // Empty files are enough, since only their names matter here.
    for (const auto& name : row.files) tvxtest::WriteFile(dir / name, "");
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    SetEnv("TASK", row.task);
    SetEnv("TVX", At(row.tvx, dir.Path()));
    Start(row.args);
    EXPECT_EQ(tvx::LocateConfigFile(), At(row.expected, dir.Path()));
  }
}

TEST_F(ConfigTest, HomeDirectory) {
  setenv("TVX", "C:\\NET\\", 1);
  EXPECT_EQ(tvx::MailerHomeDir(), "C:\\NET\\");
  // The drive part has 3 characters, so 64 of the 70 remain within 67. No start call lies between
  // the two settings: TVX is read when the home is asked for.
  setenv("TVX", ("C:\\" + std::string(70, 'D')).c_str(), 1);
  EXPECT_EQ(tvx::MailerHomeDir(), "C:\\" + std::string(64, 'D'));

  // The separator before the program name is dropped, except for the root "/", which would
  // otherwise become an empty text. A name without any directory gives an empty home.
  const std::pair<std::string, std::string> programs[] = {
      {"C:\\NET\\TVXCOST.EXE", "C:\\NET"},
      {"C:\\TVXCOST.EXE", "C:"},
      {"/srv/fido/tvxcost", "/srv/fido"},
      {"/tvxcost", "/"},
      {"TVXCOST.EXE", ""},
      {"", ""},
  };
  for (const auto& [program, home] : programs) EXPECT_EQ(tvx::ProgramHomeDir(program), home);
}

// Without TVX the program's own directory is the home. A copy of this test
// program, started from a directory that holds a configuration, runs the
// disabled test below and shows what it read.
TEST_F(ConfigTest, HomeIsTheProgramsDirectoryWithoutTvx) {
#ifdef _WIN32
  GTEST_SKIP() << "the copy is made from /proc/self/exe, which Windows has not";
#endif
  const std::string bin = Dir() + "/bin";
  tvxtest::MakeDirs(bin);
  std::filesystem::copy_file("/proc/self/exe", bin + "/config_tests");
  std::filesystem::permissions(bin + "/config_tests", std::filesystem::perms::owner_all);
  Write("bin/TARVEX.CFG", {"MAILER FROM-HOME"});
  tvxtest::RunSpec job;
  job.Program = bin + "/config_tests";
  // Both options are needed: the filter picks the child, and without the other one it would be
  // skipped as disabled.
  job.Args = {"--gtest_also_run_disabled_tests", "--gtest_filter=ConfigHome.DISABLED_Child"};
  // The current directory is one above bin and holds no configuration, so the file can be found
  // only through the program's place.
  job.Cwd = Dir();
  auto result = tvxtest::Run(job);
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  // Has to match the format that the child test prints.
  EXPECT_NE(result.Output.find("[home " + bin + "] [mailer FROM-HOME]"), std::string::npos)
      << result.Output;
}

TEST(ConfigHome, DISABLED_Child) {
  SetArgs({});
  tvx::StartConfig(tvx::TaskNumberFromInputs());
  // If no configuration is found, this ends the process with a code other than 0, which the parent
  // test notices before it looks at the text.
  tvx::LoadMailerConfig(false);
  std::printf("[home %s] [mailer %s]\n", tvx::MailerHomeDir().c_str(), Config().Mailer.c_str());
}

// ---- Path templates ---------------------------------------------------------

TEST(ExpandPathTemplate, PlaceholdersForPortAndTask) {
  struct Row {
    std::string pathTemplate;
    uint8_t task;
    uint8_t port;
    std::string expected;
  };
  // Only the first of each placeholder is replaced, in either case, and a zero is replaced by
  // nothing. The port goes before the task: "$$PT" with port 0 becomes "$T" and then "3", but with
  // port 2 it becomes "$2T", which holds no placeholder. The last row grows from 255 to 256
  // characters and loses its final x.
  const std::vector<Row> rows = {
      {"C:\\NET\\COST$T.LOG", 3, 2, "C:\\NET\\COST3.LOG"},
      {"C:\\NET\\COST$T.LOG", 0, 2, "C:\\NET\\COST.LOG"},
      {"C:\\NET\\COST$T.LOG", 250, 2, "C:\\NET\\COST250.LOG"},
      {"C:\\NET\\PORT$P\\COST$T.LOG", 12, 2, "C:\\NET\\PORT2\\COST12.LOG"},
      {"COST$T$P.LOG", 3, 2, "COST32.LOG"},
      {"cost$t.log", 3, 2, "cost3.log"},
      {"$T\\COST$T.LOG", 3, 2, "3\\COST$T.LOG"},
      {"C:\\NET\\COST.LOG", 3, 2, "C:\\NET\\COST.LOG"},
      {"COST$P.LOG", 3, 0, "COST.LOG"},
      {"$$PT", 3, 0, "3"},
      {"$$PT", 3, 2, "$2T"},
      {"$p$P", 0, 255, "255$P"},
      {"$T" + std::string(253, 'x'), 250, 2, "250" + std::string(252, 'x')},
  };
  // These tests have no fixture to reset the configuration, so the port is put back by hand. The
  // loop uses EXPECT, which does not return on failure, so the restore is always reached.
  const uint8_t saved = Config().ComPort;
  for (const Row& row : rows) {
    Config().ComPort = row.port;
    EXPECT_EQ(tvx::ExpandPathTemplate(row.pathTemplate, row.task), row.expected)
        << row.pathTemplate << " task " << int{row.task} << " port " << int{row.port};
  }
  Config().ComPort = saved;
}

}  // namespace
