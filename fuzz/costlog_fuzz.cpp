// A cost log's bytes through the scanner into the tree and out as the report.
//
// Input: a flags byte, the tag, then the optional parts the flags name (the
// -A list, a date range as texts or as raw values, the block shift), then the
// log's bytes. A model of the line format computes which records must end up
// in the tree; the report must hold exactly those.
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "costlog/aka.h"
#include "costlog/scanner.h"
#include "fuzz_common.h"
#include "report/report.h"
#include "support/text.h"
#include "support/words.h"

namespace {

using tvx::CostRecord;
using tvx::UnixTime;

constexpr size_t kReadBlock = 256 * 1024;

std::string logPath;
std::string reportPath;

std::vector<const CostRecord*>* collected = nullptr;
void Collect(void* item) { collected->push_back(static_cast<const CostRecord*>(item)); }
// The scan makes its records in counted runs.
void ReleaseRecord(void*) { tvx::platform::ReleaseRun(sizeof(CostRecord)); }

// Lines as the format defines them: the file ends at a Ctrl-Z, a line at CR
// or LF (an LF right after a CR belongs to it), and only the first 255
// characters count.
std::vector<std::string> ModelLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t stop = bytes.find_first_of("\r\n", pos);
    const size_t end = stop == std::string_view::npos ? bytes.size() : stop;
    lines.emplace_back(bytes.substr(pos, std::min<size_t>(end - pos, 255)));
    pos = end + 1;
    if (stop != std::string_view::npos && bytes[stop] == '\r' && pos < bytes.size() &&
        bytes[pos] == '\n') {
      ++pos;
    }
  }
  return lines;
}

std::vector<std::string_view> BlankWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const size_t begin = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    if (pos > begin) words.push_back(line.substr(begin, pos - begin));
  }
  return words;
}

// StrToInt of the two characters from position from (1-based).
uint16_t Two(std::string_view text, size_t from) {
  const std::string_view part = from <= text.size() ? text.substr(from - 1, 2) : std::string_view();
  return static_cast<uint16_t>(tvx::StrToInt(part));
}

CostRecord ModelRecord(const std::vector<std::string_view>& w, int8_t offset, bool changeZero,
                       uint8_t tag) {
  const std::string_view date = w[0].substr(0, 10);
  const std::string_view time = w[1].substr(0, 10);
  CostRecord r{};
  // Two digits 00 to 37 in a date of at most 8 characters are 2000 to 2037.
  const auto yy = static_cast<int16_t>(Two(date, 7));
  const int century = date.size() <= 8 && yy >= 0 && yy <= 37 ? 2000 : 1900;
  r.Timestamp = tvx::DateToUnixAt(offset, static_cast<uint16_t>(yy + century),
                                  Two(date, 4), Two(date, 1), Two(time, 1), Two(time, 4),
                                  Two(time, 7));
  r.Aka = tvx::StrToAka(w[2]);
  r.Minutes = static_cast<uint16_t>(tvx::StrToLong(w[3]));
  if (changeZero && r.Minutes == 0) r.Minutes = 1;
  r.Cost = tvx::StrToLong(w[4]);
  r.KbIn = tvx::StrToLong(w[5]);
  r.KbOut = tvx::StrToLong(w[6]);
  r.TaskTag = tag;
  // The date check wrote a line: the words do not read back as themselves.
  r.DateChecked = std::string(date) + " " + std::string(time) !=
                  tvx::UnixToDateTextAt(offset, r.Timestamp);
  return r;
}

bool SameRecord(const CostRecord& a, const CostRecord& b) {
  return a.Timestamp == b.Timestamp && a.Cost == b.Cost && a.KbIn == b.KbIn &&
         a.KbOut == b.KbOut && a.Aka.Zone == b.Aka.Zone && a.Aka.Net == b.Aka.Net &&
         a.Aka.Node == b.Aka.Node && a.Aka.Point == b.Aka.Point && a.Minutes == b.Minutes &&
         a.TaskTag == b.TaskTag;
}

int32_t Wrap(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A number right-justified in width, written whole when longer.
std::string Field(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Whole units right-justified in 4 with the sign, "." and two digits.
std::string Amount(int32_t cost) {
  const int64_t magnitude = cost < 0 ? -int64_t{cost} : cost;
  std::string units = (cost < 0 ? "-" : "") + std::to_string(magnitude / 100);
  if (units.size() < 4) units.insert(0, 4 - units.size(), ' ');
  return units + "." + static_cast<char>('0' + magnitude % 100 / 10) +
         static_cast<char>('0' + magnitude % 10);
}

// The report line of a record from the texts of its fields.
std::string ExpectedLine(const CostRecord& r) {
  std::string aka = tvx::AkaToStr(r.Aka).substr(0, 20);
  aka.resize(20, ' ');
  return (r.TaskTag >= 128 ? std::string("PVT") : Field(r.TaskTag, 3)) + "  " +
         tvx::UnixToDateText(r.Timestamp) + "  " + aka + " " + Field(r.Minutes, 4) + "  " +
         Amount(r.Cost) + "  " + Field(r.KbIn, 8) + "  " + Field(r.KbOut, 8);
}

std::vector<std::string> ReportLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    TVX_FUZZ_CHECK(end != std::string::npos);  // every line ends with CR LF
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& dir = tvxfuzz::SetUp("costlog");
  logPath = dir + "/COST.LOG";
  reportPath = dir + "/REPORT.TXT";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Started with the first input, when the fuzzer's own signal handlers are
  // in place: the platform then leaves them alone.
  static const bool started = [] {
    const char* argv[] = {"tvxcost"};
    tvx::platform::InitPlatform(1, argv);
    return true;
  }();
  static_cast<void>(started);
  tvxfuzz::Bytes in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t tag = in.Byte();
  tvx::ScanFilter filter{tvx::DateTextToUnix("01.01.70"), tvx::DateTextToUnix("31.12.37"), "",
                         {}, true, (flags & 2) != 0, (flags & 4) != 0};
  if (flags & 1) {
    filter.AkaList = in.Text(in.Byte());
    filter.AkaPatterns = tvx::PrepareAkaList(filter.AkaList);
    filter.AllAkas = filter.AkaList.empty();
  }
  static const char* const kZones[] = {nullptr, "CET-1", "pst08pdt", "EST-10"};
  if (const char* zone = kZones[(flags >> 5) & 3]) {
    setenv("TZ", zone, 1);
  } else {
    unsetenv("TZ");
  }
  if (flags & 8) {
    filter.DateFrom = tvx::DateTextToUnix(in.Text(8));
    filter.DateTo = tvx::DateTextToUnix(in.Text(8));
  } else if (flags & 16) {
    filter.DateFrom = static_cast<int32_t>(in.U32());
    filter.DateTo = static_cast<int32_t>(in.U32());
  }
  std::string bytes;
  if (flags & 128) {
    // Puts the first read block's end at a chosen place in the lines.
    bytes.assign(kReadBlock - in.Byte(), 'x');
  }
  bytes += in.Rest();
  tvxfuzz::WriteBytes(logPath, bytes);
  // The reading's window, its pieces and the threads vary with the tag, so
  // the lines meet their edges everywhere.
  tvx::platform::SetWindowTuning(
      {size_t{300} + 37u * (tag % 64u), size_t{64} + 16u * (tag % 8u)});
  // Unless TVXCOST_THREADS fixes them, as the check's runs do: the
  // coverage of more threads follows their timing, and so would the inputs
  // that the fuzzer makes from it.
  static const bool threadsFixed = getenv("TVXCOST_THREADS") != nullptr;
  if (!threadsFixed) tvx::platform::SetThreadCount(1 + tag % 3);

  // What the scan must place: the records of the call lines that pass the
  // filters, those of one second in the order read, but for one that
  // repeats another of its second (the same fields but the task).
  const int8_t offset = tvx::TimeZoneOffset();
  std::multimap<UnixTime, CostRecord> expected;
  int32_t sums[4] = {0, 0, 0, 0};
  const std::vector<std::string> lines = ModelLines(bytes);
  for (size_t i = 1; i < lines.size(); ++i) {
    const auto words = BlankWords(lines[i]);
    if (words.size() != 8) continue;
    const CostRecord r = ModelRecord(words, offset, filter.ChangeZeroMinutes, tag);
    if (r.Timestamp < filter.DateFrom || r.Timestamp > filter.DateTo) continue;
    if (!filter.AllAkas && !tvx::AkaInList(r.Aka, filter.AkaList)) continue;
    const auto [first, last] = expected.equal_range(r.Timestamp);
    if (std::any_of(first, last, [&r](const auto& kept) { return SameRecord(kept.second, r); })) {
      continue;
    }
    expected.emplace(r.Timestamp, r);
    sums[0] = Wrap(sums[0], r.Minutes);
    sums[1] = Wrap(sums[1], r.Cost);
    sums[2] = Wrap(sums[2], r.KbIn);
    sums[3] = Wrap(sums[3], r.KbOut);
  }

  const int firstFree = tvxfuzz::LowestFreeFd();
  const int32_t freeBefore = tvx::platform::LargestFreeBlock();
  {
    tvx::CostTree tree;
    try {
      tvx::ScanCostLog(logPath, tag, filter, tree);
      tvx::WriteCostReport(reportPath, tree);
    } catch (const tvxfuzz::ExitCalled& e) {
      // An existing log and a writable report never end the run.
      std::fprintf(stderr, "the run ended with %d\n", e.Code);
      std::abort();
    }

    std::vector<const CostRecord*> got;
    collected = &got;
    tree.ForEach(Collect);
    collected = nullptr;
    TVX_FUZZ_CHECK(got.size() == expected.size());
    size_t k = 0;
    for (const auto& [t, want] : expected) {
      TVX_FUZZ_CHECK(SameRecord(*got[k], want));
      TVX_FUZZ_CHECK(got[k++]->DateChecked == want.DateChecked);
    }


    const std::vector<std::string> report = ReportLines(tvxfuzz::ReadBytes(reportPath));
    TVX_FUZZ_CHECK(report.size() == got.size() + 5);
    TVX_FUZZ_CHECK(report[0] ==
                   "Line Date     Time      AKA                  Mins     Cost      InKB     OutKB");
    TVX_FUZZ_CHECK(report[1] == std::string(79, '-'));
    for (size_t i = 0; i < got.size(); ++i) {
      const std::string& line = report[i + 2];
      TVX_FUZZ_CHECK(line == ExpectedLine(*got[i]));
      // The fixed columns hold while the numbers fit their fields.
      const CostRecord& r = *got[i];
      if (r.Minutes < 10000 && r.Cost >= 0 && r.Cost < 1000000 && r.KbIn >= 0 &&
          r.KbIn < 100000000 && r.KbOut >= 0 && r.KbOut < 100000000) {
        TVX_FUZZ_CHECK(line.size() == 78);
      }
    }
    TVX_FUZZ_CHECK(report[got.size() + 2] == std::string(79, '-'));
    // The totals of the records the tree holds, wrapped.
    TVX_FUZZ_CHECK(report[got.size() + 3] ==
                   " Total: " + Field(static_cast<int32_t>(got.size()), 6) + std::string(31, ' ') +
                       Field(sums[0], 4) + "  " + Amount(sums[1]) + "  " + Field(sums[2], 8) +
                       "  " + Field(sums[3], 8));
    TVX_FUZZ_CHECK(report[got.size() + 4] == std::string(79, '='));

    tree.ForEach(ReleaseRecord);
  }
  // Every block of the run is given back, and no file stays open.
  TVX_FUZZ_CHECK(tvx::platform::LargestFreeBlock() == freeBefore);
  TVX_FUZZ_CHECK(tvxfuzz::LowestFreeFd() == firstFree);
  return 0;
}
