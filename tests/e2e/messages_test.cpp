// The lines on standard error that tell a newcomer what to do: each a row of
// arguments and environment, the exit status and the line, on the sample
// installation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testutil.h"

namespace {

using tvxtest::RunResult;
using tvxtest::RunSpec;

// The std::string around the macro is needed: + cannot join two string literals.
const std::string kSample = std::string(TVX_SOURCE_DIR) + "/examples/c";

// The rows below fill this by position, so a change in the order of the fields must be made in
// each row too.
struct Row {
  const char* About;
  std::vector<std::string> Args;  // "@DIR@" is a directory of the test's own
  // One row expects the words "TVXCOST_DRIVES is not set", so a variable left out here must not
  // reach the program from elsewhere.
  std::vector<std::pair<std::string, std::string>> Env;
  int Exit;
  std::string Errors;  // every line, "@DIR@" filled in
};

std::string Filled(std::string text, const std::string& dir) {
  // The search starts again at the front after each replacement, so a directory whose own path
  // held "@DIR@" would never end the loop. With /tmp/x, "@DIR@/nowhere" becomes "/tmp/x/nowhere".
  for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

// Starts with a blank and ends the line, so that "tvxcost: -A foo" + kNoMatch is one whole line.
const std::string kNoMatch =
    " matches no address: an address reads zone:net/node.point, as 2:2454/101.0, and a "
    "pattern is the beginning of one\n";

TEST(Messages, SayWhatToDo) {
  const tvxtest::TempDir dir;
  // The file has to exist: its row is about a path that is there but is no directory.
  tvxtest::WriteFile(dir / "afile", "not a directory\n");
  const std::vector<std::pair<std::string, std::string>> sample = {
      {"TVXCOST_DRIVES", "C=" + kSample}, {"TVX", "C:\\TARVEX"}};
  // Of the ten patterns below, eight get a line. "2:2454/" and "2:2454/101." get none, as each is
  // the beginning of an address. "-A 2:2454" is a single argument whose value keeps its blank,
  // hence the two blanks in its line.
  const Row rows[] = {
      {"no output", {"-SALL"}, sample, 1,
       "tvxcost: no output is asked for: give -L with a file for the report (-L- for standard "
       "output), or --summary[=FILE], --csv=FILE, --json=FILE or --html=FILE\n"},
      {"no configuration", {"-SALL", "-Lr.txt"}, {{"TVX", "@DIR@/nowhere"}}, 2,
       "tvxcost: found neither TARVEX1.CFG nor TARVEX.CFG in @DIR@/nowhere (on this host "
       "@DIR@/nowhere, which does not exist); TVX holds \"@DIR@/nowhere\", TVXCOST_DRIVES is not "
       "set: set TVX to the mailer's directory, with TVXCOST_DRIVES for a DOS one (as "
       "TVXCOST_DRIVES=C=/srv/fido/c TVX='C:\\TARVEX'), or give the directory as the first "
       "argument\n"},
      {"a path that is no directory", {"@DIR@/afile", "-SALL", "-Lr.txt"}, sample, 0,
       "tvxcost: \"@DIR@/afile\" is no directory, so it cannot name the configuration's; it is "
       "ignored\n"},
      {"patterns of no address",
       {"-SALL", "-Lr.txt", "-A", "2/2454", "-A2:2454x", "-Afoo", "-A2:2454/101@kelpnet",
        "-A 2:2454", "-A2:02454", "-A2:70000", "-A2:2454/101.0.1", "-A2:2454/", "-A2:2454/101."},
       sample, 0,
       "tvxcost: -A 2/2454" + kNoMatch + "tvxcost: -A 2:2454x" + kNoMatch + "tvxcost: -A foo" +
           kNoMatch + "tvxcost: -A 2:2454/101@kelpnet" + kNoMatch + "tvxcost: -A  2:2454" +
           kNoMatch + "tvxcost: -A 2:02454" + kNoMatch + "tvxcost: -A 2:70000" + kNoMatch +
           "tvxcost: -A 2:2454/101.0.1" + kNoMatch},
      {"a private log of one character", {"-Pp", "-Lr.txt"}, sample, 0,
       "tvxcost: -Pp is skipped: a private log's name has two characters at least, so the task's "
       "own log is read\n"},
  };
  for (const Row& row : rows) {
    // The Windows side names its paths its own way.
    if (tvxtest::UnderWine() && row.Errors.find("@DIR@") != std::string::npos) continue;
    RunSpec job;
    for (const std::string& arg : row.Args) job.Args.push_back(Filled(arg, dir.Path()));
    for (const auto& [name, value] : row.Env) job.Env.emplace_back(name, Filled(value, dir.Path()));
    // The rows share this directory, so a relative r.txt lands here and not in the source tree,
    // and is still there for the next row.
    job.Cwd = dir.Path();
    const RunResult r = tvxtest::Run(job);
    EXPECT_EQ(r.ExitCode, row.Exit) << row.About;
    // Compared whole, so an extra line fails a row as a missing one does.
    EXPECT_EQ(r.Errors, Filled(row.Errors, dir.Path())) << row.About;
  }
}

}  // namespace
