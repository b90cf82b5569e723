/*
 * Checks how DOS-style names, with drive letters, backslashes and any letter case, are found in a
 * case-sensitive tree, and how wildcard search, a search along a directory list and the splitting
 * of paths treat them. The fixture builds a small tree for each of its tests and maps drive
 * letters to it through an environment variable. Most tests walk a table in which a leading "@" is
 * replaced by the tree's real path. Drive map, lookup sharing, fault hook and working directory
 * belong to the whole process, so they are put back before a test ends.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/testing.h"
#include "testutil.h"

namespace {

using tvx::platform::DirSearch;
using tvx::platform::PathSearch;
using tvx::platform::PathSplit;
using tvx::platform::ResolveName;

// A temporary tree with lower- and mixed-case names, addressed through its
// real path (the test never upper-cases the part above it).
class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char real[PATH_MAX];
    ASSERT_NE(realpath(dir_.Path().c_str(), real), nullptr);
    base_ = real;
    tvxtest::WriteFile(base_ + "/net/cost3.log", "x");
    // These three differ only in case. "CASE.log" equals none of them exactly, so byte order
    // decides: 'A' sorts before 'a', which makes CASE.LOG the first.
    tvxtest::WriteFile(base_ + "/net/Case.log", "exact");
    tvxtest::WriteFile(base_ + "/net/CASE.LOG", "upper");
    tvxtest::WriteFile(base_ + "/net/case.LOG", "mixed");
    tvxtest::WriteFile(base_ + "/net/notes.txt", "n");
    tvxtest::MakeDirs(base_ + "/net/Sub");
    // The letters are given in both cases and used in the other one too. Q leads nowhere, F to a
    // plain file, and Z stays unmapped for the tests that need an unknown drive.
    setenv("TVXCOST_DRIVES", ("q=/no/such/dir;X=" + base_ + ";f=" + base_ + "/net/cost3.log").c_str(), 1);
  }
  void TearDown() override { unsetenv("TVXCOST_DRIVES"); }

  tvxtest::TempDir dir_;
  // Has no slash at its end, so names are appended with a leading "/".
  std::string base_;
};

TEST_F(NamesTest, ResolvesCaseBlindWithDrivesAndEitherSeparator) {
  struct Case {
    std::string name;  // "@" stands for the real path of the temp dir
    // 0: the name exists; 2: only its last component is missing, or the name is empty; 3: the way
    // to it is missing or is no directory.
    int result;
    // With result 2 the directories found take their real case and the last component stays as
    // typed, so NET\NEW.TXT becomes net/NEW.TXT. It is not compared for result 3.
    std::string path;
  } cases[] = {
      {"@/NET/COST3.LOG", 0, "@/net/cost3.log"},
      {"@\\NET\\\\COST3.LOG", 0, "@/net/cost3.log"},
      {"@//net/cost3.log", 0, "@/net/cost3.log"},
      {"@/NET/Case.log", 0, "@/net/Case.log"},   // exact match wins
      {"@/NET/CASE.log", 0, "@/net/CASE.LOG"},   // first variant in byte order
      {"@/NET/sub/", 0, "@/net/Sub"},
      {"@/NET/MISSING.LOG", 2, "@/net/MISSING.LOG"},
      {"@/NOPE/COST3.LOG", 3, ""},
      {"@/NET/COST3.LOG/X", 3, ""},               // a file on the way
      {"X:\\NET\\COST3.LOG", 0, "@/net/cost3.log"},
      {"x:net\\cost3.log", 0, "@/net/cost3.log"},
      {"X:", 0, "@"},
      {"X:\\NET\\NEW.TXT", 2, "@/net/NEW.TXT"},
      {"Q:", 3, ""},                              // mapped to a missing dir
      {"Q:\\A.LOG", 3, ""},
      {"F:\\A.LOG", 3, ""},                       // mapped to a file
      {"Z:\\A.LOG", 3, ""},                       // not mapped
      {"", 2, ""},
  };
  // Twice over with the lookups on the way shared: the same answers.
  for (const bool shared : {false, true, true}) {
    tvx::platform::ShareDirectoryLookups(shared);
    for (const Case& c : cases) {
      std::string name = c.name, path = c.path;
      if (name.rfind('@', 0) == 0) name = base_ + name.substr(1);
      if (path.rfind('@', 0) == 0) path = base_ + path.substr(1);
      const auto host = ResolveName(name);
      EXPECT_EQ(host.Result, c.result) << name << (shared ? ", shared" : "");
      if (c.result != 3) {
        EXPECT_EQ(host.Path, path) << name;
      }
    }
  }
  // The last round leaves sharing on, which would carry over into later tests.
  tvx::platform::ShareDirectoryLookups(false);
}

// Shared lookups look into each directory on the way once, the names
// themselves every time; what they found is forgotten when sharing ends.
TEST_F(NamesTest, SharedLookupsLookAtTheWayOnce) {
  namespace p = tvx::platform;
  // Static, so the hook's lambda can count without a capture.
  static int lookups;
  p::SetFaultHook([](p::Operation op) {
    if (op == p::Operation::Lookup) ++lookups;
    return p::FaultAnswer{};
  });
  const auto count = [&](const std::string& name) {
    lookups = 0;
    EXPECT_EQ(ResolveName(base_ + name).Result, 0) << name;
    return lookups;
  };
  // The baseline, taken while nothing is shared.
  const int alone = count("/NET/SUB/");
  p::ShareDirectoryLookups(true);
  // Walks the way to /NET first, so the next count can do without those lookups.
  count("/NET/COST3.LOG");
  EXPECT_LT(count("/NET/SUB/"), alone);
  // Found a moment ago under sharing, yet its removal must show at once.
  ASSERT_EQ(std::remove((base_ + "/net/cost3.log").c_str()), 0);
  EXPECT_EQ(ResolveName(base_ + "/NET/COST3.LOG").Result, 2);
  p::ShareDirectoryLookups(false);
  // A directory remembered as "net" would now give a wrong path, since only "Net" is left to
  // match.
  ASSERT_EQ(std::rename((base_ + "/net").c_str(), (base_ + "/old").c_str()), 0);
  tvxtest::WriteFile(base_ + "/Net/cost3.log", "new");
  EXPECT_EQ(ResolveName(base_ + "/NET/COST3.LOG").Path, base_ + "/Net/cost3.log");
  p::SetFaultHook(nullptr);
}

TEST_F(NamesTest, RelativeNamesStartAtTheCurrentDirectory) {
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(base_.c_str()), 0);
  const auto found = ResolveName("NET\\COST3.LOG");
  const auto missing = ResolveName("NET\\NONE\\X");
  // Goes back before the results are checked, so a failed check can't leave later tests in the
  // temporary directory.
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(found.Result, 0);
  // A relative name stays relative; the working directory is not put in front.
  EXPECT_EQ(found.Path, "net/cost3.log");
  EXPECT_EQ(missing.Result, 3);
}

TEST_F(NamesTest, DirSearchMatchesWildcardsInTheLastComponent) {
  struct Case {
    std::string name;
    bool found;
  } cases[] = {
      {"@/NET/*.LOG", true},
      {"@/NET/COST?.LOG", true},
      {"@/NET/C*3.L?G", true},
      {"@/NET/*", true},
      {"@/NET/*.DAT", false},
      {"@/NET/COST??.LOG", false},
      {"@/NET/*S*.TXT", true},
      {"@/NET/S?B", true},                // directories count
      {"@/NET", true},
      {"@/NET/NOTES.TXT", true},
      {"@/NET/NOTES.TX", false},
      {"@/N?T/*.LOG", false},             // wildcards only in the last component
      {"@/NOPE/*.LOG", false},
      {"X:NET\\*.txt", true},
      {"Z:\\*.*", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    if (name.rfind('@', 0) == 0) name = base_ + name.substr(1);
    EXPECT_EQ(DirSearch(name), c.found) << name;
  }
  // Only the first 79 characters take part.
  const std::string longName = "X:\\NET\\NOTES.TXT" + std::string(80, 'Z');
  // The cut still leaves 63 of the Z's, so the name matches nothing.
  EXPECT_FALSE(DirSearch(longName));
  // The first part has 8 characters and 71 asterisks fill it up to 79, so IGNORED falls away; with
  // it, no name in the tree would match.
  EXPECT_TRUE(DirSearch("X:\\NET\\*" + std::string(79 - 8, '*') + "IGNORED"));
}

TEST_F(NamesTest, PathSearchTakesTheFirstPlainFile) {
  // A name that exists as given is returned unchanged, before the list is tried.
  EXPECT_EQ(PathSearch(base_ + "/NET/COST3.LOG", "X:\\NET"), base_ + "/NET/COST3.LOG");
  // A missing directory and an empty entry are passed over. The hit is the entry and the name
  // joined as text, with a backslash between them, not the resolved path.
  EXPECT_EQ(PathSearch("COST3.LOG", base_ + "\\NOPE;;" + base_ + "/NET"),
            base_ + "/NET\\COST3.LOG");
  EXPECT_EQ(PathSearch("cost3.log", "X:;X:NET"), "X:NET\\cost3.log");
  EXPECT_EQ(PathSearch("NET\\NOTES.TXT", "X:"), "X:NET\\NOTES.TXT");  // no "\\" after ":"
  EXPECT_EQ(PathSearch("NOTES.TXT", "X:\\NET\\"), "X:\\NET\\NOTES.TXT");
  EXPECT_EQ(PathSearch("SUB", "X:\\NET"), "");  // a directory is no hit
  EXPECT_EQ(PathSearch("NONE.TXT", "X:\\NET;" + base_), "");
  EXPECT_EQ(PathSearch("", "X:\\NET"), "");
}

TEST(PathSplitTest, SplitsAtTheLastSeparatorAndTheFirstDot) {
  struct Case {
    // Dir keeps at most 67 characters, name 8 and ext 4 with its dot: 70 D's and a backslash are
    // cut to 67 D's. A colon also ends the directory, and dots inside the directory don't count.
    // The three parts joined give the path back only when none was cut.
    std::string path, dir, name, ext;
  } cases[] = {
      {"C:\\NET\\COST3.LOG", "C:\\NET\\", "COST3", ".LOG"},
      {"C:COST3.LOG", "C:", "COST3", ".LOG"},
      {"/srv/fido/tarvex.cfg", "/srv/fido/", "tarvex", ".cfg"},
      {"C:\\NET/MIXED.TXT", "C:\\NET/", "MIXED", ".TXT"},
      {"TARVEX", "", "TARVEX", ""},
      {"A.B.C", "", "A", ".B.C"},
      {"VERYLONGNAME.EXTENSION", "", "VERYLONG", ".EXT"},
      {"DIR.D\\FILE", "DIR.D\\", "FILE", ""},
      {"C:\\NET\\", "C:\\NET\\", "", ""},
      {".CFG", "", "", ".CFG"},
      {"", "", "", ""},
      {std::string(70, 'D') + "\\F.X", std::string(67, 'D'), "F", ".X"},
  };
  for (const Case& c : cases) {
    const auto parts = PathSplit(c.path);
    EXPECT_EQ(parts.Dir, c.dir) << c.path;
    EXPECT_EQ(parts.Name, c.name) << c.path;
    EXPECT_EQ(parts.Ext, c.ext) << c.path;
  }
}

}  // namespace
