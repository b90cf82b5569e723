// The scan in windows, pieces and threads against a plain reading line by
// line: the same console lines, records, memory count and point of a memory
// stop for every window size, piece size and thread count.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "costlog/alltasks.h"
#include "costlog/scanner.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "support/text.h"
#include "support/words.h"
#include "fixture.h"
#include "testutil.h"

namespace {

using tvx::CostRecord;
using tvx::CostTree;
using tvx::ScanFilter;
using tvxtest::TempDir;
using tvxtest::WriteFile;
namespace platform = tvx::platform;

int32_t Wrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The scan as the format describes it, one line after the other through the
// platform's line reader: the reference that every way of reading must meet.
void PlainScan(const std::string& name, uint8_t tag, const ScanFilter& filter, CostTree& tree) {
  platform::ConsoleWriteLine("\xFE Scanning Logfile (" + tvx::ProperCase(name) + ")");
  platform::TextFile file;
  if (platform::OpenForReading(name, file) != 0) platform::Exit(2);
  const int8_t offset = tvx::TimeZoneOffset();
  int32_t sums[4] = {0, 0, 0, 0};
  std::string line;
  int count = 0;
  while (platform::ReadLine(file, line)) {
    if (tvx::WordCount(line) != 8 || ++count <= 1) {
      if (count == 0) count = 1;
      continue;
    }
    auto* record = new (platform::Allocate(sizeof(CostRecord))) CostRecord{};
    const std::string date = tvx::Cut(tvx::ExtractWords(1, 1, line), 10);
    const std::string time = tvx::Cut(tvx::ExtractWords(2, 1, line), 10);
    record->Timestamp = tvx::CallTimestamp(date, time, offset);
    const std::string shown = tvx::UnixToDateTextAt(offset, record->Timestamp);
    if (date + " " + time != shown) {
      platform::ConsoleWriteLine(date + " " + time + " -> " + shown +
                                 "  this Fucking UnixDate UNIT");
    }
    bool accepted = record->Timestamp >= filter.DateFrom && record->Timestamp <= filter.DateTo;
    if (accepted) {
      tvx::FillCallFields(*record, tvx::ExtractWords(3, 1, line), tvx::ExtractWords(4, 1, line),
                          tvx::ExtractWords(5, 1, line), tvx::ExtractWords(6, 1, line),
                          tvx::ExtractWords(7, 1, line), filter.ChangeZeroMinutes, tag);
      accepted = filter.AllAkas || tvx::AkaInList(record->Aka, std::string_view(filter.AkaList));
    }
    if (!accepted) {
      platform::Release(record, sizeof(CostRecord));
      continue;
    }
    sums[0] = Wrap(sums[0], record->Minutes);
    sums[1] = Wrap(sums[1], record->Cost);
    sums[2] = Wrap(sums[2], record->KbIn);
    sums[3] = Wrap(sums[3], record->KbOut);
    if (!tree.Insert(record)) platform::Release(record, sizeof(CostRecord));
  }
  platform::CloseFile(file);
  if (filter.Debug) {
    platform::ConsoleWriteLine(std::string(74, '-'));
    platform::ConsoleWriteLine(" Total:" + std::string(34, ' ') + platform::NumberToText(sums[0], 4) +
                               "  " + tvx::AmountText(sums[1]) + "  " +
                               platform::NumberToText(sums[2], 8) + "  " +
                               platform::NumberToText(sums[3], 8));
    platform::ConsoleWriteLine(std::string(74, '='));
    platform::ConsoleWriteLine();
  }
}

// A random log: mostly plain calls in time order, with damaged dates and
// times, other word counts, long lines, the three line ends, repeated
// seconds, logs whose times interleave with the others, and odd numbers.
std::string RandomLog(std::mt19937& rng, int lines, int start, int step, int damaged = 40) {
  std::string log = "Tarvex cost log\r\n";
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int t = 100000 + start;
  char text[400];
  for (int i = 0; i < lines; ++i) {
    t += pick(3) == 0 ? 0 : 1 + pick(step);  // sometimes the same second again
    if (pick(50) == 0) t -= pick(5000);       // out of order now and then
    if (t < 0) t = 0;
    const int day = 1 + t / 86400 % 28, month = 1 + t / (86400 * 28) % 12;
    const int year = 94 + t / (86400 * 28 * 12) % 6;
    std::snprintf(text, sizeof text, "%02d.%02d.%02d %02d:%02d:%02d", day, month, year,
                  t / 3600 % 24, t / 60 % 60, t % 60);
    std::string date = text;
    switch (pick(damaged)) {
      case 0: date = "1.3.94 10:00:00"; break;                  // no leading zeros
      case 1: date = "01.01.00 " + date.substr(9); break;        // the year 2000
      case 2: date = "29.02.96 " + date.substr(9); break;        // a real leap day
      case 3: date = "31.02.97 25:61:61"; break;                 // no such day or time
      case 4: date = "21.03.1994 09:15:02"; break;               // four digits
      case 5: date = "aa.bb.cc dd:ee:ff"; break;
      default: break;
    }
    std::string aka = "2:" + std::to_string(240 + pick(20)) + "/" + std::to_string(pick(500));
    if (pick(3) == 0) aka += "." + std::to_string(pick(30));
    if (pick(20) == 0) aka += "@net";
    if (pick(40) == 0) aka = "65535:65535/65535.65535@averylongdomain";
    std::string minutes = std::to_string(pick(30));
    if (pick(30) == 0) minutes = "70000";
    if (pick(30) == 0) minutes = "-1";
    std::string cost = std::to_string(pick(5000));
    if (pick(30) == 0) cost = "$1F";
    if (pick(30) == 0) cost = "abc";
    if (pick(30) == 0) cost = "-105";
    std::string line = date + (pick(10) == 0 ? "   " : " ") + aka + " " + minutes + " " + cost +
                       " " + std::to_string(pick(900)) + " " + std::to_string(pick(900)) + " 1";
    switch (pick(60)) {
      case 0: line += " extra"; break;                                    // nine words
      case 1: line = line.substr(0, line.rfind(' ')); break;             // seven words
      case 2: line = "  " + line + "  "; break;
      case 3: line += std::string(300 + pick(3000), 'x'); break;         // cut at 255
      case 4: line = std::string(250, 'y') + " " + line; break;          // the cut in a word
      case 5: line.replace(line.find(' '), 1, "\t"); break;
      case 6: line.clear(); break;
      case 7:  // an eighth word that only a cut after 255 characters would keep
        line = line.substr(0, line.rfind(' '));
        line += std::string(255 - std::min<size_t>(line.size(), 254), ' ') + "w" +
                std::string(pick(2) == 0 ? 1 : 2000, 'z');
        break;
      case 8:  // the eighth word begins at the 255th character
        line = line.substr(0, line.rfind(' '));
        line += std::string(254 - std::min<size_t>(line.size(), 253), ' ') + "w" +
                std::string(pick(2) == 0 ? 1 : 2000, 'z');
        break;
      default: break;
    }
    const int end = pick(30);
    log += line + (end == 0 ? "\n" : end == 1 ? "\r" : end == 2 ? "\r\r\n" : "\r\n");
  }
  return log;
}

struct Outcome {
  std::string Console;
  std::vector<std::string> Records;
  int32_t FreeAfter = 0;
  int ExitCode = 0;
  bool operator==(const Outcome&) const = default;
};

std::vector<std::string> RecordTexts(CostTree& tree) {
  static std::vector<std::string>* sink;
  std::vector<std::string> out;
  sink = &out;
  tree.ForEach([](void* item) {
    const auto& r = *static_cast<const CostRecord*>(item);
    sink->push_back(std::to_string(r.Timestamp) + " " + tvx::AkaToStr(r.Aka) + " " +
                    std::to_string(r.Minutes) + " " + std::to_string(r.Cost) + " " +
                    std::to_string(r.KbIn) + " " + std::to_string(r.KbOut) + " " +
                    std::to_string(r.TaskTag));
  });
  return out;
}

class ThreadsTest : public tvxtest::ModuleTest {
 protected:

  // Scans the logs, each with its index as tag, as one scan of all tasks
  // does (plain: line by line), in a child whose memory budget leaves free
  // bytes (0: as it is); gives what it showed and placed.
  Outcome Run(const std::vector<std::string>& logs, const ScanFilter& filter, bool plain,
              int32_t free) {
    std::string records;
    const tvxtest::RunResult r = tvxtest::RunInChild([&] {
      if (free > 0) platform::SetFreeMemory(free);
      CostTree tree;
      tvx::CostRuns runs;
      for (size_t i = 0; i < logs.size(); ++i) {
        if (plain) {
          PlainScan(logs[i], static_cast<uint8_t>(i), filter, tree);
        } else {
          tvx::ScanCostLog(logs[i], static_cast<uint8_t>(i), filter, tree,
                           logs.size() > 1 ? &runs : nullptr);
        }
      }
      if (logs.size() > 1) tvx::InsertRuns(runs, tree);
      platform::ConsoleWriteLine("free " + std::to_string(platform::LargestFreeBlock()));
      for (const std::string& line : RecordTexts(tree)) platform::ConsoleWriteLine(line);
    });
    Outcome out;
    out.Console = r.Output;
    out.ExitCode = r.ExitCode;
    return out;
  }

  TempDir dir;
};

ScanFilter AllCalls(bool debug) {
  return ScanFilter{tvx::DateTextToUnix("01.01.70"), tvx::DateTextToUnix("31.12.99"), "", {},
                    true, true, debug};
}

TEST_F(ThreadsTest, EveryWayOfReadingMeetsThePlainReading) {
#ifdef _WIN32
  GTEST_SKIP() << "the runs compare their memory counts, and on Windows they share this "
                  "process (no fork), so each starts with what the one before left";
#endif
  std::mt19937 rng(13);
  std::vector<std::string> logs;
  for (int i = 0; i < 3; ++i) {
    logs.push_back(dir / ("cost" + std::to_string(i) + ".log"));
    WriteFile(logs.back(), RandomLog(rng, 2500 + 1000 * i, 1000 * i, 40));
  }
  // Sorted, unsorted and filtered runs; a date range and an address list.
  std::vector<ScanFilter> filters = {AllCalls(true)};
  filters.push_back(ScanFilter{tvx::DateTextToUnix("05.01.94"), tvx::DateTextToUnix("20.06.95"),
                               "2:24;2:250/1", tvx::PrepareAkaList("2:24;2:250/1"), false,
                               false, false});
  struct Way {
    int Threads;
    platform::WindowTuning Tuning;
  };
  const std::vector<Way> ways = {{1, {0, 0}},      {2, {0, 200}},    {3, {300, 64}},
                                 {8, {1000, 100}}, {8, {4096, 0}},   {3, {0, 64}},
                                 {1, {300, 0}},    {2, {777, 128}}};
  for (const ScanFilter& filter : filters) {
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{logs[0]}, logs}) {
      platform::SetThreadCount(1);
      platform::SetWindowTuning({0, 0});
      const Outcome plain = Run(set, filter, true, 0);
      ASSERT_EQ(plain.ExitCode, 0) << plain.Console;
      ASSERT_NE(plain.Console.find("this Fucking UnixDate UNIT"), std::string::npos);
      for (const Way& way : ways) {
        SCOPED_TRACE("threads " + std::to_string(way.Threads) + ", window " +
                     std::to_string(way.Tuning.WindowBytes) + ", pieces " +
                     std::to_string(way.Tuning.PieceBytes) + ", logs " +
                     std::to_string(set.size()));
        platform::SetThreadCount(way.Threads);
        platform::SetWindowTuning(way.Tuning);
        const Outcome got = Run(set, filter, false, 0);
        EXPECT_EQ(got.ExitCode, 0);
        EXPECT_EQ(got.Console, plain.Console);
      }
    }
  }
}

// Where the memory runs out, the scan stops after the same lines as the
// plain reading, whatever the threads: the budget is met record by record.
TEST_F(ThreadsTest, MemoryRunsOutAtTheSameLine) {
  std::mt19937 rng(2);
  std::vector<std::string> logs;
  for (int i = 0; i < 2; ++i) {
    logs.push_back(dir / ("cost" + std::to_string(i) + ".log"));
    WriteFile(logs.back(), RandomLog(rng, 3000, 500 * i, 30, 8));
  }
  int stops = 0;
  for (int32_t free = 1000; free < 330000; free += 13331) {
    for (const std::vector<std::string>& set : {std::vector<std::string>{logs[0]}, logs}) {
      platform::SetThreadCount(1);
      platform::SetWindowTuning({0, 0});
      const Outcome plain = Run(set, AllCalls(false), true, free);
      if (plain.ExitCode == 203) ++stops;
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE("free " + std::to_string(free) + ", threads " + std::to_string(threads) +
                     ", logs " + std::to_string(set.size()));
        platform::SetThreadCount(threads);
        platform::SetWindowTuning({threads == 3 ? 1000u : 0u, 256});
        const Outcome got = Run(set, AllCalls(false), false, free);
        EXPECT_EQ(got.ExitCode, plain.ExitCode);
        EXPECT_EQ(got.Console, plain.Console);
      }
    }
  }
  EXPECT_GT(stops, 4);
}

}  // namespace
