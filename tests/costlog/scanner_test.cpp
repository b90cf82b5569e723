/*
 * Runs ScanCostLog and ScanAllTasks on small log files written to a temporary directory, and
 * checks the records in the tree, the console lines and the exit codes. A scan that succeeds runs
 * in the test process with its output captured. One that may fail ends its process, so it runs in
 * a child whose output and exit code are examined. Several tests repeat a scan with other window
 * sizes and thread counts, which must not change the result. The busy-file tests replace opening
 * and waiting by hooks, except for one that meets a real lock.
 */
#include "costlog/scanner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdlib.h>

#include <string>
#include <vector>

#include "costlog/aka.h"
#include "costlog/alltasks.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "support/text.h"
#include "fixture.h"
#include "testutil.h"

namespace {

using tvx::CostRecord;
using tvx::CostTree;
using tvx::ScanFilter;
using tvxtest::Lines;
using tvxtest::RunInChild;
using tvxtest::TempDir;
using tvxtest::WriteFile;

// Stands first in most of the logs below, because the scan never takes a first line as a call.
// Without it the first call of a test would be missing.
const std::string kHeader = "Tarvex cost log\r\n";

ScanFilter DefaultFilter() {
  // The values go by position, so they depend on the order of ScanFilter's members. The upper
  // limit is the first second of 31.12.99, not its last: a call at noon on that day is already
  // outside. By default all addresses pass, zero minutes count as one, and there is no debug
  // summary.
  return ScanFilter{tvx::DateTextToUnix("01.01.70"), tvx::DateTextToUnix("31.12.99"), "", {},
                    true, true, false};
}

std::vector<CostRecord> Collect(CostTree& tree) {
  // The callback has no room for a context pointer, so the lambda may capture nothing and reaches
  // the result through this static pointer. It is set anew on each call, which rules out two
  // collections at the same time. The records are copied, so the result does not depend on the
  // tree.
  static std::vector<CostRecord>* sink;
  std::vector<CostRecord> out;
  sink = &out;
  tree.ForEach([](void* item) { sink->push_back(*static_cast<CostRecord*>(item)); });
  return out;
}

class ScannerTest : public tvxtest::ModuleTest {
 protected:

  // Scans path with the filter in this process; gives the console lines.
  std::vector<std::string> Scan(const std::string& path, uint8_t tag, const ScanFilter& filter,
                                CostTree& tree) {
    // Only standard output is caught here; a test that cares about standard error has to capture
    // it around this call. The figures that ScanCostLog returns are dropped, and a failing scan
    // must not come this way, as it would end the test program.
    testing::internal::CaptureStdout();
    tvx::ScanCostLog(path, tag, filter, tree);
    return Lines(testing::internal::GetCapturedStdout());
  }

  TempDir dir;
};

TEST_F(ScannerTest, WorkedExampleLinesBecomeRecords) {
  std::string path = dir / "cost3.log";
  // Three blanks in a row after the first time separate words just as one does, and the first line
  // still has its eight words.
  WriteFile(path, kHeader + "21.03.94 09:15:02   2:2454/101.0 3 148 25 7 1\r\n"
                            "21.03.94 09:20:40 2:2454/101 0 0 1 0 1\r\n");
  CostTree tree;
  auto lines = Scan(path, 3, DefaultFilter(), tree);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "\xE2\x96\xA0 Scanning Logfile (" + tvx::ProperCase(path) + ")");
  auto records = Collect(tree);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Timestamp, tvx::DateToUnix(1994, 3, 21, 9, 15, 2));
  EXPECT_EQ(records[0].Cost, 148);
  EXPECT_EQ(records[0].KbIn, 25);
  EXPECT_EQ(records[0].KbOut, 7);
  EXPECT_EQ(records[0].Aka.Zone, 2);
  EXPECT_EQ(records[0].Aka.Net, 2454);
  EXPECT_EQ(records[0].Aka.Node, 101);
  EXPECT_EQ(records[0].Aka.Point, 0);
  EXPECT_EQ(records[0].Minutes, 3);
  EXPECT_EQ(records[0].TaskTag, 3);
  EXPECT_EQ(records[1].Minutes, 1);  // zero minutes count as one
  EXPECT_EQ(records[1].Cost, 0);
  EXPECT_EQ(records[1].KbIn, 1);

  // The second scan needs a tree of its own. In the first one the call with 148 would be refused
  // as a repeat, and the other call would stand there twice, with 1 and with 0 minutes.
  ScanFilter exact = DefaultFilter();
  exact.ChangeZeroMinutes = false;
  CostTree second;
  Scan(path, 3, exact, second);
  EXPECT_EQ(Collect(second)[1].Minutes, 0);
}

TEST_F(ScannerTest, OnlyEightWordLinesAfterTheFirstAreCalls) {
  // A tab joins date and time into one word, which leaves seven. The text after \x1A is a literal
  // of its own because a hex escape takes in all hex digits that follow, so the 01 of the date
  // would become part of it.
  struct Case {
    const char* name;
    std::string bytes;
    size_t records;
  } cases[] = {
      {"first line is never a call", "01.02.94 10:00:00 2:240/5 1 2 3 4 1\r\n", 0},
      {"seven and nine words", kHeader + "01.02.94 10:00:00 2:240/5 1 2 3 4\r\n"
                                         "01.02.94 10:00:00 2:240/5 1 2 3 4 1 9\r\n", 0},
      {"tabs are no separators", kHeader + "01.02.94\t10:00:00 2:240/5 1 2 3 4 1\r\n", 0},
      {"blanks around words", kHeader + "   01.02.94  10:00:00 2:240/5 1 2 3 4 1   \r\n", 1},
      {"LF alone ends a line",
       "head\n01.02.94 10:00:00 2:240/5 1 2 3 4 1\n01.02.94 10:00:01 2:240/5 1 2 3 4 1\n", 2},
      {"Ctrl-Z ends the file", kHeader + "01.02.94 10:00:00 2:240/5 1 2 3 4 1\r\n\x1A"
                                         "01.02.94 10:00:01 2:240/5 1 2 3 4 1\r\n", 1},
      {"last line needs no line end", kHeader + "01.02.94 10:00:00 2:240/5 1 2 3 4 1", 1},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    // One name serves all cases, since each writes its file anew. The tree is new each time as
    // well, or the records of earlier cases would be counted again.
    std::string path = dir / "case.log";
    WriteFile(path, c.bytes);
    CostTree tree;
    Scan(path, 1, DefaultFilter(), tree);
    EXPECT_EQ(Collect(tree).size(), c.records) << c.name;
  }
}

std::vector<std::string> RecordTexts(CostTree& tree) {
  std::vector<std::string> texts;
  for (const CostRecord& r : Collect(tree)) {
    // The task and the date check's flag are left out. As text, a whole list can be compared at
    // once, and a failure shows the records in readable form.
    texts.push_back(std::to_string(r.Timestamp) + " " + tvx::AkaToStr(r.Aka) + " " +
                    std::to_string(r.Minutes) + " " + std::to_string(r.Cost) + " " +
                    std::to_string(r.KbIn) + " " + std::to_string(r.KbOut));
  }
  return texts;
}

// A log whose lines end in LF alone, in CR alone, or in a mix of the three
// gives the records and console of its CR LF copy, in windows of any room
// and pieces over threads: a first line, a line cut at 255 characters and
// a CR LF across two windows end where their line ends are.
TEST_F(ScannerTest, EveryLineEndGivesTheRecordsOfCrLf) {
  std::vector<std::string> lines = {"Tarvex CostLog of Task 1 - Date Time Address Min Cost"};
  // The number makes the day and the second, so no two calls share a time and none is lost as a
  // repeat: 125 gives 03.02.94 10:00:05. It also gives the node and the cost, so a record that is
  // out of place can be traced to its line.
  for (int i = 0; i < 300; ++i) {
    const std::string second = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    const std::string call = "0" + std::to_string(1 + i / 60) + ".02.94 10:00:" + second +
                             " 2:240/" + std::to_string(i) + " 1 " + std::to_string(i) + " 3 4 1";
    // Cases 3, 7 and 11 each occur twelve times in 300. In case 3 the letters run on from the last
    // word, so the line still has eight words after the cut; cases 7 and 11 are the 24 lines
    // without a call. Case 12 is changed only for 12, 37 and 62.
    switch (i % 25) {
      case 3: lines.push_back(call + std::string(300 + i, 'w')); break;  // a call when cut
      case 7: lines.push_back(std::string(400 + i, 'x')); break;         // one long word
      case 11: lines.push_back(""); break;
      case 12:  // a date check, as few as give no note
        lines.push_back(i < 75 ? "1.3.94 10:00:00 2:240/5 1 2 3 4 1" : call);
        break;
      default: lines.push_back(call); break;
    }
  }
  auto joined = [&](int ends) {
    static const char* const kEnds[] = {"\r\n", "\n", "\r"};
    std::string text;
    // Values 0 to 2 pick one line end for the whole file; 3 changes it from line to line, so CR
    // LF, LF and CR follow one another.
    for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + kEnds[ends < 3 ? ends : i % 3];
    return text;
  };
  const std::string path = dir / "ends.log";
  WriteFile(path, joined(0));
  CostTree plain;
  // The CR LF file, read with the usual settings, is the measure for all the runs below.
  const std::vector<std::string> console = Scan(path, 1, DefaultFilter(), plain);
  const std::vector<std::string> records = RecordTexts(plain);
  // Of the 300, 24 hold no call and 3 a call whose date reads as one out of
  // the range.
  ASSERT_EQ(records.size(), 273u);
  // The line that names the file and one for each of the three dates that were checked.
  ASSERT_EQ(console.size(), 1u + 3u);
  for (int ends = 1; ends < 4; ++ends) {
    WriteFile(path, joined(ends));
    for (const tvx::platform::WindowTuning& tuning :
         {tvx::platform::WindowTuning{0, 0}, {300, 64}, {301, 0}, {333, 100}, {4096, 64}}) {
      SCOPED_TRACE("ends " + std::to_string(ends) + ", window " +
                   std::to_string(tuning.WindowBytes));
      tvx::platform::SetWindowTuning(tuning);
      // Threads are used only where the tuning asks for pieces; the other settings read with one
      // thread, so both ways are held against the same result.
      tvx::platform::SetThreadCount(tuning.PieceBytes != 0 ? 3 : 1);
      CostTree tree;
      EXPECT_EQ(Scan(path, 1, DefaultFilter(), tree), console);
      EXPECT_EQ(RecordTexts(tree), records);
    }
  }
}

// The first line is the mailer's header: one that reads as a call line
// (eight words, a date and a time of the mailer's form first) is named on
// standard error, once, in whole words of at most 60 characters, as the
// console shows them.
TEST_F(ScannerTest, FirstLineThatReadsAsACallIsNamedOnce) {
  const std::string call = "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1";
  // A proper call for the second line. It shows that the scan goes on normally after a first line
  // that was named, so most cases expect one record.
  const std::string next = "22.03.94 18:01:30 2:240/5 12 1234 310 42 1\r\n";
  // The note leaves out a word that would go beyond 60 characters and puts "..." in its place: the
  // last word with its 300 letters disappears whole, although its first character would fit. With
  // a window of 300 bytes the first line is longer than the window and must still count as one
  // line.
  struct Case {
    const char* Name;
    std::string Bytes;
    size_t Window;  // 0: the usual room
    std::string Shown;  // empty: no note
    size_t Records;
  } cases[] = {
      {"a call", call + "\r\n" + next, 0, call, 1},
      {"a call alone", call, 0, call, 0},
      {"ended by LF", call + "\n" + next, 0, call, 1},
      {"ended by CR", "  " + call + "  \r" + next, 0, call, 1},
      {"the header", kHeader + next, 0, "", 1},
      {"eight words of a header", "Tarvex cost log of task 3 for 1994\r\n" + next, 0, "", 1},
      {"no plain date", "1.3.94 09:15:02 2:2454/101.0 3 148 25 7 1\r\n" + next, 0, "", 1},
      {"no real time", "21.03.94 09:15:72 2:2454/101.0 3 148 25 7 1\r\n" + next, 0, "", 1},
      {"nine words", call + " 9\r\n" + next, 0, "", 1},
      {"a long last word", call + std::string(300, 'w') + "\r\n" + next, 0,
       "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 ...", 1},
      {"longer than a window", call + std::string(1000, 'w') + "\n" + next, 300,
       "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 ...", 1},
      {"a control byte", "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 \x1b\r\n" + next, 0,
       "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 \xE2\x86\x90", 1},
      {"empty", "", 0, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir / "first.log";
    WriteFile(path, c.Bytes);
    tvx::platform::SetWindowTuning({c.Window, 0});
    CostTree tree;
    // Standard error is caught here while Scan catches standard output, so the two do not mix.
    testing::internal::CaptureStderr();
    Scan(path, 1, DefaultFilter(), tree);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The whole of standard error is compared, so a note given twice fails as surely as a missing
    // one.
    EXPECT_EQ(errors, c.Shown.empty() ? std::string()
                                      : "tvxcost: " + path +
                                            ": its first line reads as a call (\"" + c.Shown +
                                            "\"), but the first line of a cost log is the "
                                            "mailer's header and is never taken; a log cut "
                                            "with grep loses its first call so\n");
    EXPECT_EQ(Collect(tree).size(), c.Records);
  }
}

TEST_F(ScannerTest, DateCheckLineForTextsThatDoNotComeBack) {
  std::string path = dir / "dates.log";
  // The first and last lines name real days, as 1996 and 2000 are leap years, and get no console
  // line. The three between them do.
  WriteFile(path, kHeader + "29.02.96 10:00:00 2:240/5 1 2 3 4 1\r\n"
                            "1.3.94 10:00:00 2:240/5 1 2 3 4 1\r\n"
                            "01.01.50 00:00:05 2:240/5 1 2 3 4 1\r\n"
                            "29.02.38 00:00:06 2:240/5 1 2 3 4 1\r\n"
                            "29.02.00 00:00:07 2:240/5 1 2 3 4 1\r\n");
  // The date range is opened to all 32-bit times so that no record is lost to it. Otherwise a call
  // whose odd date reads as a time far outside would be missing from the count at the end.
  ScanFilter everything = DefaultFilter();
  everything.DateFrom = INT32_MIN;
  everything.DateTo = INT32_MAX;
  CostTree tree;
  auto lines = Scan(path, 1, everything, tree);
  ASSERT_EQ(lines.size(), 4u);
  const std::string suffix = "  this Fucking UnixDate UNIT";
  // Only the beginning and the end of this line are checked; the time that the scan made of 1.3.94
  // is left open. The 19 characters are the two words, the blanks and the arrow.
  EXPECT_EQ(lines[1].substr(0, 19), "1.3.94 10:00:00 -> ");
  EXPECT_EQ(lines[1].substr(lines[1].size() - suffix.size()), suffix);
  // 1950 counts no whole years: the call comes back as 1970; 1938 has no
  // 29 February, so that day runs on into March.
  EXPECT_EQ(lines[2], "01.01.50 00:00:05 -> 01.01.70 00:00:05" + suffix);
  EXPECT_EQ(lines[3], "29.02.38 00:00:06 -> 01.03.70 00:00:06" + suffix);
  // The records go on to the filters all the same; 29.02.00 is a day.
  EXPECT_EQ(Collect(tree).size(), 5u);
}

// The date-checked calls are listed in the order of their lines, the first
// fifty of them, with their words, the time they were taken as and whether
// the filters took them; every record whose date was checked carries the
// flag. The same in windows of any room and over threads.
TEST_F(ScannerTest, DateCheckedCallsAreListedAndFlagged) {
  std::string text = kHeader;
  for (int i = 0; i < 100; ++i) {
    const std::string second = (i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    // Every third line a plain call; the others name no day of the time
    // and are taken as days of 1970 (29.02.38 as 01.03.70, 01.01.50 as
    // 01.01.70, which falls before the range).
    const std::string date = i % 3 == 0 ? "02.03.94" : (i % 5 == 0 ? "01.01.50" : "29.02.38");
    // The minute changes at 60, so all hundred calls have different times of day. The node is the
    // number of the call, and the checks below use it to find out which date a record had.
    text += date + " 10:" + (i < 60 ? "00" : "01") + ":" + second + " 2:240/" +
            std::to_string(i) + " 1 2 3 4 1\r\n";
  }
  const std::string path = dir / "checked.log";
  WriteFile(path, text);
  ScanFilter filter = DefaultFilter();
  // One day later than usual, so that the calls taken as 01.01.70 fall out while those taken as
  // 01.03.70 stay. The list then has to show both kinds.
  filter.DateFrom = tvx::DateToUnix(1970, 1, 2, 0, 0, 0);
  tvx::LogFigures first;
  std::vector<CostRecord> firstRecords;
  for (const tvx::platform::WindowTuning& tuning :
       {tvx::platform::WindowTuning{0, 0}, {300, 64}, {1000, 100}}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE("window " + std::to_string(tuning.WindowBytes) + ", threads " +
                   std::to_string(threads));
      tvx::platform::SetWindowTuning(tuning);
      tvx::platform::SetThreadCount(threads);
      CostTree tree;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      // Called directly and not through Scan, which would throw away the figures that this test is
      // about.
      const tvx::LogFigures figures = tvx::ScanCostLog(path, 1, filter, tree);
      const std::vector<std::string> console = Lines(testing::internal::GetCapturedStdout());
      testing::internal::GetCapturedStderr();
      // 66 lines of a date check, of which 13 fall before the range.
      EXPECT_EQ(figures.DateChecks, 66);
      EXPECT_EQ(console.size(), 1u + 66u);
      // The list stops at its limit, while the count and the console go on to all 66.
      ASSERT_EQ(figures.DateChecked.size(), tvx::kMostDateCheckedListed);
      const tvx::DateCheckedCall& one = figures.DateChecked[0];
      EXPECT_EQ(one.DateWord, "29.02.38");
      EXPECT_EQ(one.TimeWord, "10:00:01");
      EXPECT_EQ(one.Timestamp, tvx::DateToUnix(1970, 3, 1, 10, 0, 1));
      EXPECT_EQ(one.Address, "2:240/1");
      EXPECT_TRUE(one.Taken);
      // Calls 0 and 3 have plain dates and are not listed, so the entries begin with calls 1, 2, 4
      // and 5, and index 3 is call 5. It is listed although the filter refused it.
      const tvx::DateCheckedCall& early = figures.DateChecked[3];  // line 5
      EXPECT_EQ(early.DateWord, "01.01.50");
      EXPECT_EQ(early.Timestamp, tvx::DateToUnix(1970, 1, 1, 10, 0, 5));
      EXPECT_EQ(early.Address, "2:240/5");
      EXPECT_FALSE(early.Taken);
      // The console's lines are those of the list, in its order.
      for (size_t i = 0; i < figures.DateChecked.size(); ++i) {
        const tvx::DateCheckedCall& call = figures.DateChecked[i];
        EXPECT_EQ(console[1 + i].substr(0, call.DateWord.size() + call.TimeWord.size() + 5),
                  call.DateWord + " " + call.TimeWord + " -> ");
      }
      const std::vector<CostRecord> records = Collect(tree);
      ASSERT_EQ(records.size(), 100u - 13u);
      int flagged = 0;
      for (const CostRecord& r : records) {
        const bool plain = r.Aka.Node % 3 == 0;
        EXPECT_EQ(r.DateChecked, !plain) << r.Aka.Node;
        flagged += r.DateChecked ? 1 : 0;
      }
      // The 13 early calls were checked too, but they never reached the tree, so 53 flagged
      // records remain beside the 34 plain ones.
      EXPECT_EQ(flagged, 66 - 13);
      // The name is still empty until the first run has stored its figures. That run, with the
      // usual window and one thread, becomes the measure for the other five.
      if (first.Name.empty()) {
        first = figures;
        firstRecords = records;
        continue;
      }
      for (size_t i = 0; i < figures.DateChecked.size(); ++i) {
        EXPECT_EQ(figures.DateChecked[i].DateWord, first.DateChecked[i].DateWord);
        EXPECT_EQ(figures.DateChecked[i].TimeWord, first.DateChecked[i].TimeWord);
        EXPECT_EQ(figures.DateChecked[i].Timestamp, first.DateChecked[i].Timestamp);
        EXPECT_EQ(figures.DateChecked[i].Address, first.DateChecked[i].Address);
        EXPECT_EQ(figures.DateChecked[i].Taken, first.DateChecked[i].Taken);
      }
    }
  }
}

TEST_F(ScannerTest, DateAndAddressFilters) {
  std::string path = dir / "range.log";
  WriteFile(path, kHeader + "01.01.70 00:00:00 2:240/5 1 2 3 4 1\r\n"
                            "31.12.99 00:00:00 2:240/5.1 1 2 3 4 1\r\n"
                            "31.12.99 12:00:00 2:241/7 1 2 3 4 1\r\n");
  // Both limits belong to the range: the first call falls exactly on the lower one and the second
  // exactly on the upper one, and both are taken.
  CostTree all;
  Scan(path, 1, DefaultFilter(), all);
  EXPECT_EQ(Collect(all).size(), 2u);  // the noon call of the last day is out

  ScanFilter onlyNode = DefaultFilter();
  // Now both limits are the same second, and only the call at the very start of 1970 falls on it.
  onlyNode.DateTo = tvx::DateTextToUnix("01.01.38");  // 1938: the start of 1970
  CostTree first;
  Scan(path, 1, onlyNode, first);
  EXPECT_EQ(Collect(first).size(), 1u);

  ScanFilter noPattern = DefaultFilter();
  // This list holds nothing but empty entries, and those match no address, so no call passes. It
  // must not be mistaken for having no list at all, which is what AllAkas stands for.
  noPattern.AkaList = ";";
  noPattern.AkaPatterns = tvx::PrepareAkaList(noPattern.AkaList);
  noPattern.AllAkas = false;
  CostTree none;
  Scan(path, 1, noPattern, none);
  EXPECT_EQ(Collect(none).size(), 0u);

  ScanFilter point = DefaultFilter();
  point.AkaList = "1:1/1;2:240/5.1";
  // The patterns are made from the list, so they have to be prepared again whenever the list
  // changes, and AllAkas has to be off for them to count. Of the two patterns only the second fits
  // a call, and the same node without a point is not taken.
  point.AkaPatterns = tvx::PrepareAkaList(point.AkaList);
  point.AllAkas = false;
  CostTree one;
  Scan(path, 1, point, one);
  auto records = Collect(one);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Aka.Point, 1);
}

TEST_F(ScannerTest, DebugSummaryCountsRepeatsTheTreeLeavesOut) {
  std::string path = dir / "dup.log";
  WriteFile(path, kHeader + "22.03.94 18:01:30 2:240/5 6 1000 300 70 1\r\n"
                            "22.03.94 18:01:30 2:240/5 6 1000 300 70 9\r\n"
                            "22.03.94 18:01:30 2:240/6 6 234 50 5 1\r\n");
  ScanFilter debug = DefaultFilter();
  debug.Debug = true;
  CostTree tree;
  auto lines = Scan(path, 1, debug, tree);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], std::string(74, '-'));
  // The sums include the repeat that the tree refuses: minutes 6 + 6 + 6 = 18, cost 1000 + 1000 +
  // 234 = 2234, shown as 22.34, kilobytes 300 + 300 + 50 = 650 and 70 + 70 + 5 = 145. They
  // therefore tell what the file holds, not what was placed.
  EXPECT_EQ(lines[2],
            " Total:                                    18    22.34       650       145");
  EXPECT_EQ(lines[3], std::string(74, '='));
  EXPECT_EQ(lines[4], "");
  // The repeat (the same fields; the last word is not read) is left out;
  // the other call of that second is placed after the first.
  auto records = Collect(tree);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Cost, 1000);
  EXPECT_EQ(records[1].Cost, 234);
}

TEST_F(ScannerTest, DebugSummaryOfAnEmptyFile) {
  std::string path = dir / "empty.log";
  WriteFile(path, kHeader);
  ScanFilter debug = DefaultFilter();
  debug.Debug = true;
  CostTree tree;
  auto lines = Scan(path, 1, debug, tree);
  ASSERT_EQ(lines.size(), 5u);
  // A file without calls still gets its summary. The label with its blanks takes 41 characters and
  // the columns 4, 9, 10 and 10, together the 74 of the rules above and below.
  EXPECT_EQ(lines[2], " Total:" + std::string(34, ' ') + "   0" + "     0.00" +
                          "         0" + "         0");
}

TEST(AmountText, PositiveAndNegativeAmounts) {
  // Amounts are filled up to seven characters, and longer ones are not cut. For -5 the whole part
  // is 0 and carries no sign, so the minus has to be added separately. INT32_MIN has no positive
  // counterpart in 32 bits, so simply negating it would overflow.
  struct Case {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "   0.00"},       {5, "   0.05"},         {100, "   1.00"},
      {1234, "  12.34"},    {123456, "1234.56"},    {1000000, "10000.00"},
      {-5, "  -0.05"},      {-105, "  -1.05"},      {-123456, "-1234.56"},
      {INT32_MIN, "-21474836.48"},
  };
  for (const auto& c : cases) EXPECT_EQ(tvx::AmountText(c.value), c.text) << c.value;
}

TEST_F(ScannerTest, NameIsCutTo67Characters) {
  std::string longDir = dir.Path() + "/" + std::string(80, 'd');
  std::string name = longDir + "/cost.log";
  CostTree tree;
  // Run in a child because the scan ends the process on this error.
  auto result = RunInChild([&] { tvx::ScanCostLog(name, 1, DefaultFilter(), tree); });
  std::string cut = name.substr(0, 67);
  auto lines = Lines(result.Output);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\xE2\x96\xA0 Scanning Logfile (" + tvx::ProperCase(cut) + ")");
  // Error 2 shows that the cut name was really opened. Cut within the row of d's, it is a missing
  // file in a directory that exists; the full name lies in a directory that does not, and that
  // would give error 3. This needs a temporary path shorter than the cut.
  EXPECT_EQ(lines[1], "! Disk Read Error #2 by File " + cut);
  EXPECT_EQ(result.ExitCode, 2);
}

TEST_F(ScannerTest, MissingFileAndMissingDirectory) {
  std::string missing = dir / "nothere.log";
  CostTree tree;
  auto result = RunInChild([&] { tvx::ScanCostLog(missing, 3, DefaultFilter(), tree); });
  auto lines = Lines(result.Output);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "! Disk Read Error #2 by File " + missing);
  EXPECT_EQ(result.ExitCode, 2);

  // A missing directory gives another number and another wording than a missing file. The number
  // in brackets is the count of waits before the error, here none.
  std::string noDir = dir / "nodir/cost.log";
  result = RunInChild([&] { tvx::ScanCostLog(noDir, 3, DefaultFilter(), tree); });
  lines = Lines(result.Output);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "! Disk Error #3 by File " + noDir + " (0)");
  EXPECT_EQ(result.ExitCode, 3);
}

// The retry answered without real waiting: the fault hook refuses the
// opens and counts them.
struct RetryScript {
  // All of this is static because the hooks are plain functions without an object. Counters and
  // script are therefore shared, and Reset has to run before each use.
  static inline int opens = 0;
  static inline int waits = 0;
  static inline int refusals = 0;   // opens answered with refusal
  static inline int refusal = 163;
  static inline int after = 0;      // result after the refusals; 0: the real open

  // The host's error for each result the scan meets.
  static int ErrorFor(int result) {
    // The host errors are chosen so that the scan reports the number given here; the table below
    // checks this for 2, 3, 5, 162 and 163.
    switch (result) {
      case 2: return ENOENT;
      case 3: return ENOTDIR;
      case 5: return EACCES;
      case 162: return EIO;
      case 163: return EBUSY;
      default: return EMFILE;
    }
  }
  // Operations other than opening are neither counted nor disturbed, so a file that was opened is
  // read as usual.
  static tvx::platform::FaultAnswer Open(tvx::platform::Operation op) {
    if (op != tvx::platform::Operation::Open) return {};
    ++opens;
    // The open is counted first, so 20 refusals cover opens 1 to 20, and open 21 is the first to
    // get the later result.
    if (opens <= refusals) return {ErrorFor(refusal), 0};
    if (after != 0) return {ErrorFor(after), 0};
    return {};
  }
  static void Wait(int ms) {
    // The wait returns at once but insists on the length asked for. Twenty waits of 500 ms make up
    // the 10 seconds that the console notice promises.
    EXPECT_EQ(ms, 500);
    ++waits;
  }
  static void Reset(int n, int code, int then) {
    opens = 0;
    waits = 0;
    refusals = n;
    refusal = code;
    after = then;
    // The hooks go in only after the counters and the script are set, so the first open already
    // finds the new values.
    tvx::platform::SetFaultHook(Open);
    tvx::platform::SetWaitHook(Wait);
  }
};

TEST_F(ScannerTest, RetryTable) {
  std::string path = dir / "busy.log";
  WriteFile(path, kHeader + "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1\r\n");
  const std::string notice = "\xE2\x96\xA0 Logfile in Use, testing for 10 sec.";
  // A hundred refusals are more than the scan ever tries, so it gives up by itself after 22 opens
  // and 21 waits. Errors 5 and 162 are retried just like 163. Error 2 has its own wording up to 19
  // waits and the general one, with the count, from 20 on.
  struct Case {
    const char* name;
    int refusals, code, after;
    int exitCode;       // 0: read normally
    std::string last;   // the last console line
    int opens, waits;
  } cases[] = {
      {"released after 20 waits", 20, 163, 0, 0, notice, 21, 20},
      {"refused throughout", 100, 163, 0, 163, "! Disk Error #163 by File " + path + " (21)", 22,
       21},
      {"access denied throughout", 100, 5, 0, 5, "! Disk Error #5 by File " + path + " (21)", 22,
       21},
      {"general failure throughout", 100, 162, 0, 162,
       "! Disk Error #162 by File " + path + " (21)", 22, 21},
      {"gone after 19 waits", 19, 163, 2, 2, "! Disk Read Error #2 by File " + path, 20, 19},
      {"gone after 20 waits", 20, 163, 2, 2, "! Disk Error #2 by File " + path + " (20)", 21, 20},
      {"another error after a wait", 1, 163, 3, 3, "! Disk Error #3 by File " + path + " (1)", 2,
       1},
  };
  for (const auto& c : cases) {
    auto result = RunInChild([&] {
      // Set up inside the child, because the scan and its hooks run there. The counters change
      // only in that process, so they can reach the test only as printed text.
      RetryScript::Reset(c.refusals, c.code, c.after);
      CostTree tree;
      tvx::ScanCostLog(path, 1, DefaultFilter(), tree);
      // Only a normal read gets here: report the counts through the exit.
      std::string counts = std::to_string(RetryScript::opens) + "/" +
                           std::to_string(RetryScript::waits) + "/" +
                           std::to_string(Collect(tree).size());
      tvx::platform::ConsoleWriteLine(counts);
    });
    auto lines = Lines(result.Output);
    ASSERT_GE(lines.size(), 2u) << c.name;
    // The notice must be there even when a single wait was enough, and the exact line counts below
    // prove that it is not repeated with each further try.
    EXPECT_EQ(lines[1], notice) << c.name;
    if (c.exitCode == 0) {
      EXPECT_EQ(result.ExitCode, 0) << c.name;
      ASSERT_EQ(lines.size(), 3u) << c.name;
      // The final 1 is the number of records: after all the refusals the file was read completely,
      // and its call was placed once.
      EXPECT_EQ(lines[2], std::to_string(c.opens) + "/" + std::to_string(c.waits) + "/1")
          << c.name;
    } else {
      EXPECT_EQ(result.ExitCode, c.exitCode) << c.name;
      ASSERT_EQ(lines.size(), 3u) << c.name;
      EXPECT_EQ(lines[2], c.last) << c.name;
    }
  }
}

TEST_F(ScannerTest, WaitsForARealLockToGo) {
  std::string path = dir / "locked.log";
  WriteFile(path, kHeader + "21.03.94 09:15:02 2:2454/101.0 3 148 25 7 1\r\n");
  // No hooks are set here, so the scan really waits and tries again until the holder lets the file
  // go.
  tvxtest::LockHolder lock(path, 1000);
  CostTree tree;
  auto lines = Scan(path, 1, DefaultFilter(), tree);
  // However many tries were needed, the console has only the line with the file's name and one
  // notice.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "\xE2\x96\xA0 Logfile in Use, testing for 10 sec.");
  EXPECT_EQ(Collect(tree).size(), 1u);
}

std::string ExpandForTest(const std::string& pathTemplate, uint8_t task) {
  // "$T" alone, as the configured expansion does with port 0.
  std::string out = pathTemplate;
  // Only the first placeholder is replaced. A template without one comes back unchanged, so every
  // task then gets the same name.
  size_t at = out.find("$T");
  if (at != std::string::npos) out.replace(at, 2, task == 0 ? "" : std::to_string(task));
  return out;
}

TEST_F(ScannerTest, AllTasksScansEveryExistingLogWithItsTag) {
  WriteFile(dir / "COST.LOG", kHeader + "01.02.94 10:00:00 2:240/1 1 2 3 4 1\r\n");
  WriteFile(dir / "COST7.LOG", kHeader + "01.02.94 11:00:00 2:240/7 1 2 3 4 1\r\n");
  WriteFile(dir / "COST42.LOG", kHeader + "01.02.94 09:00:00 2:240/42 1 2 3 4 1\r\n");
  CostTree tree;
  testing::internal::CaptureStdout();
  // Tasks without a log are passed over without a console line, although scanning a missing file
  // directly ends the program. Hence three lines for three files.
  tvx::ScanAllTasks(dir / "COST$T.LOG", ExpandForTest, DefaultFilter(), tree);
  auto lines = Lines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(lines.size(), 3u);
  auto records = Collect(tree);
  ASSERT_EQ(records.size(), 3u);
  // The order is that of the call times, 09:00, 10:00 and 11:00, not that of the tasks. The log
  // without a number belongs to task 0.
  EXPECT_EQ(records[0].TaskTag, 42);
  EXPECT_EQ(records[1].TaskTag, 0);
  EXPECT_EQ(records[2].TaskTag, 7);
}

TEST_F(ScannerTest, AllTasksLengthTestStopsAtTaskTen) {
  // A name part whose seventh and eighth characters are "T$".
  for (int t : {0, 9, 10}) {
    // Task 9 gives ABCDEFT9, exactly eight characters, and task 10 gives ABCDEFT10 with nine. The
    // seconds 10, 19 and 20 keep the calls apart, so a missing record cannot be explained as a
    // repeat.
    std::string name = "ABCDEFT" + (t == 0 ? std::string() : std::to_string(t)) + ".LOG";
    WriteFile(dir / name, kHeader + "01.02.94 10:00:" + std::to_string(10 + t) +
                              " 2:240/1 1 2 3 4 1\r\n");
  }
  CostTree tree;
  std::string pattern = dir / "ABCDEFT$T.LOG";
  testing::internal::CaptureStdout();
  // Runs without a child: a name that is too long ends the search through the tasks but not the
  // program.
  tvx::ScanAllTasks(pattern, ExpandForTest, DefaultFilter(), tree);
  auto lines = Lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "! Costfile Name has more than 8 Characters (" +
                          ExpandForTest(pattern, 10) + ")");
  auto records = Collect(tree);
  // The log of task 10 exists and holds a valid call, so its absence here comes from the length
  // test alone.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].TaskTag, 0);
  EXPECT_EQ(records[1].TaskTag, 9);
}

TEST_F(ScannerTest, AllTasksWithoutPlaceholderScansOneFileAHundredTimes) {
  std::string path = dir / "SAME.LOG";
  WriteFile(path, kHeader + "01.02.94 10:00:00 2:240/1 1 2 3 4 1\r\n");
  CostTree tree;
  testing::internal::CaptureStdout();
  tvx::ScanAllTasks(path, ExpandForTest, DefaultFilter(), tree);
  auto lines = Lines(testing::internal::GetCapturedStdout());
  // Each of the hundred tasks finds the same file and scans it again, with its own console line.
  EXPECT_EQ(lines.size(), 100u);
  auto records = Collect(tree);
  // The later scans bring the same call with another task, and the task takes no part in the
  // comparison. The tree therefore refuses them and keeps the record of the first scan, task 0.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].TaskTag, 0);
}

}  // namespace
