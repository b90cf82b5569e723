// The totals by month, year, net, node and task, gathered as the calls
// pass, and the texts the outputs share.
#include <algorithm>
#include <array>
#include <map>

#include "platform/memory.h"
#include "platform/threads.h"
#include "report/calltext.h"
#include "report/nodesums.h"
#include "report/outputs.h"
#include "support/text.h"

namespace tvx {

using report::LocalTimeOf;

namespace {

constexpr uint64_t NodeKey(const AkaAddress& aka) {
  return (uint64_t{aka.Zone} << 32) | (uint64_t{aka.Net} << 16) | aka.Node;
}

std::string NetText(uint64_t key) {
  return IntToStr(static_cast<int32_t>(key >> 32)) + ":" +
         IntToStr(static_cast<int32_t>((key >> 16) & 0xFFFF));
}

std::string NodeText(uint64_t key) {
  return NetText(key) + "/" + IntToStr(static_cast<int32_t>(key & 0xFFFF));
}

// A batch smaller than this is gathered on the calling thread alone.
constexpr size_t kParallelCalls = 8192;


}  // namespace

namespace {

// The one order of every ranked table: the higher cost first, then more
// calls, then the lower key (an address by its numbers, a day).
template <typename Key>
bool CostlierFirst(const ExactSums& a, Key keyA, const ExactSums& b, Key keyB) {
  if (a.Cost != b.Cost) return a.Cost > b.Cost;
  if (a.Calls != b.Calls) return a.Calls > b.Calls;
  return keyA < keyB;
}

// The most costly nodes, at most most of them, as the table by node orders
// them.
std::vector<std::pair<uint64_t, ExactSums>> MostCostly(
    std::vector<std::pair<uint64_t, ExactSums>> nodes, size_t most) {
  const size_t shown = std::min(nodes.size(), most);
  std::partial_sort(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(shown), nodes.end(),
                    [](const auto& a, const auto& b) {
                      return CostlierFirst(a.second, a.first, b.second, b.first);
                    });
  nodes.resize(shown);
  return nodes;
}

}  // namespace

// The part that gathers a node: each node in one part, so that the parts
// together take each node's room once. (Another hash than the table's.)
size_t OwnerOf(uint64_t key, size_t parts) {
  return static_cast<size_t>(((key * 0xD6E8FEB86659FD93ull) >> 32) % parts);
}

struct CallTables::Part {
  ExactSums Totals;
  UnixTime First = 0;  // of the calls that Totals counts
  UnixTime Last = 0;
  // The local days' sums, of which the months, the years and the days are
  // made: their number follows the time, not the calls.
  std::map<int64_t, ExactSums> Days;
  int PeriodStart = 1;  // the day of the month that the months begin with
  std::array<ExactSums, 7 * 24> WeekHours{};  // Monday 0:00 first
  report::NodeSums Nodes;
  // Where asked for: the most costly nodes of each month among those this
  // part owns, taken as the calls pass month after month (they come in time
  // order), from the sums of the nodes of the month under way; the months'
  // most costly of all are among the parts' most costly.
  size_t MostOfMonth = 0;
  bool HaveOpenMonth = false;
  int32_t OpenMonth = 0;
  report::NodeSums MonthNodes;  // of OpenMonth
  std::vector<std::pair<int32_t, std::vector<std::pair<uint64_t, ExactSums>>>> MonthTops;
  std::array<ExactSums, 256> Tasks{};
  // The last day and node met: calls in time order mostly share them.
  bool HaveDay = false;
  int64_t Day = 0;
  int32_t MonthOfDay = 0;
  int WeekdayOfDay = 0;
  ExactSums* DaySums = nullptr;
  uint64_t NodeKey = ~uint64_t{0};
  ExactSums* Node = nullptr;

  // The month (the period from PeriodStart on) of a call, from the last day
  // met where it is that one; second is the call's second of its day.
  int32_t MonthOf(int8_t offset, UnixTime time, int64_t& second) {
    const int64_t seconds = report::LocalSeconds(offset, time);
    const int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    second = seconds - day * 86400;
    if (!HaveDay || day != Day) {
      const report::LocalTime local = LocalTimeOf(offset, time);
      MonthOfDay = report::PeriodKey(local.Year, local.Month, local.Day, PeriodStart);
      WeekdayOfDay = static_cast<int>(((day + 3) % 7 + 7) % 7);
      DaySums = nullptr;
      Day = day;
      HaveDay = true;
    }
    return MonthOfDay;
  }

  // Adds the batch's calls to the sums of the nodes this part owns (part k
  // of parts); part 0 also adds every call to the totals, months and tasks.
  // The open month's most costly nodes, put among the months done.
  void CloseMonth() {
    if (!HaveOpenMonth) return;
    std::vector<std::pair<uint64_t, ExactSums>> nodes;
    nodes.reserve(MonthNodes.Size());
    MonthNodes.ForEach([&nodes](uint64_t key, const ExactSums& sums) { nodes.emplace_back(key, sums); });
    MonthTops.emplace_back(OpenMonth, MostCostly(std::move(nodes), MostOfMonth));
    MonthNodes.Clear();
    HaveOpenMonth = false;
  }

  void Add(int8_t offset, CallBatch calls, size_t k, size_t parts) {
    const size_t count = calls.size();
    for (size_t i = 0; i < count; ++i) {
      const CostRecord* call = calls[i];
      const uint64_t key = tvx::NodeKey(call->Aka);
      if (k == 0) {
        const UnixTime time = call->Timestamp;
        First = Totals.Calls == 0 ? time : std::min(First, time);
        Last = Totals.Calls == 0 ? time : std::max(Last, time);
        Totals.Add(*call);
        int64_t second = 0;
        MonthOf(offset, time, second);
        if (DaySums == nullptr) DaySums = &Days[Day];
        DaySums->Add(*call);
        WeekHours[static_cast<size_t>(WeekdayOfDay * 24 + second / 3600)].Add(*call);
        Tasks[call->TaskTag].Add(*call);
      }
      if (OwnerOf(key, parts) != k) continue;
      if (key != NodeKey || Node == nullptr) Node = &Nodes[key];
      NodeKey = key;
      Node->Add(*call);
      if (MostOfMonth > 0) {
        int64_t second = 0;
        const int32_t month = MonthOf(offset, call->Timestamp, second);
        if (!HaveOpenMonth || month != OpenMonth) {
          CloseMonth();
          OpenMonth = month;
          HaveOpenMonth = true;
        }
        MonthNodes[key].Add(*call);
      }
    }
    // The tables may grow and move their sums before the next batch.
    Node = nullptr;
    DaySums = nullptr;
  }
};

struct CallTables::Merged {
  ExactSums Totals;
  UnixTime First = 0;
  UnixTime Last = 0;
  std::map<int64_t, ExactSums> Days;
  std::map<int32_t, ExactSums> Months;  // by PeriodKey
  std::array<ExactSums, 7 * 24> WeekHours{};
  std::vector<std::pair<uint64_t, ExactSums>> Nodes;  // in the order of their keys
  std::array<ExactSums, 256> Tasks{};
};

// The parts a batch is gathered in, each reading all of it: more would
// read it more often for little time.
constexpr int kMostParts = 4;

CallTables::CallTables(int periodStart) : offset_(TimeZoneOffset()), periodStart_(periodStart) {
  // Under a hard memory limit the tables grow in one part, on one thread at
  // a time, as they do on one thread.
  const int parts =
      platform::MemoryHardLimited() ? 1 : std::min(platform::ThreadCount(), kMostParts);
  for (int k = 0; k < parts; ++k) {
    parts_.push_back(std::make_unique<Part>());
    parts_.back()->PeriodStart = periodStart;
  }
}

CallTables::~CallTables() = default;

void CallTables::GatherMonthNodes(size_t most) {
  for (const auto& part : parts_) part->MostOfMonth = most;
}

CallWriter CallTables::Writer() {
  return [this](CallBatch calls) { Add(calls); };
}

void CallTables::Add(CallBatch calls) {
  merged_.reset();
  if (calls.size() < kParallelCalls || parts_.size() == 1) {
    for (int k = 0; k < Parts(); ++k) AddPart(calls, k);
    return;
  }
  platform::RunParallel(Parts(), [&](int k) { AddPart(calls, k); });
}

void CallTables::Forget() { merged_.reset(); }

void CallTables::AddPart(CallBatch calls, int k) {
  // Each part reads the whole batch and adds what it owns: the sums are
  // the same whatever runs when. (The merged tables are dropped by the
  // caller: the parts run at once.)
  parts_[static_cast<size_t>(k)]->Add(offset_, calls, static_cast<size_t>(k), parts_.size());
}

const CallTables::Merged& CallTables::All() const {
  if (merged_) return *merged_;
  merged_ = std::make_unique<Merged>();
  // Every part's nodes, put in the order of their keys, each node once.
  std::vector<std::pair<uint64_t, ExactSums>>& nodes = merged_->Nodes;
  size_t most = 0;
  for (const auto& part : parts_) most += part->Nodes.Size();
  nodes.reserve(most);
  for (const auto& part : parts_) {
    if (part->Totals.Calls > 0) {
      const bool none = merged_->Totals.Calls == 0;
      merged_->First = none ? part->First : std::min(merged_->First, part->First);
      merged_->Last = none ? part->Last : std::max(merged_->Last, part->Last);
    }
    merged_->Totals.Add(part->Totals);
    for (const auto& [day, sums] : part->Days) merged_->Days[day].Add(sums);
    for (size_t i = 0; i < part->WeekHours.size(); ++i) merged_->WeekHours[i].Add(part->WeekHours[i]);
    part->Nodes.ForEach([&nodes](uint64_t key, const ExactSums& sums) { nodes.emplace_back(key, sums); });
    for (size_t tag = 0; tag < 256; ++tag) merged_->Tasks[tag].Add(part->Tasks[tag]);
  }
  std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t kept = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (kept > 0 && nodes[kept - 1].first == nodes[i].first) {
      nodes[kept - 1].second.Add(nodes[i].second);
    } else {
      nodes[kept++] = nodes[i];
    }
  }
  nodes.resize(kept);
  for (const auto& [day, sums] : merged_->Days) {
    int32_t year = 0, month = 0, dayOfMonth = 0;
    report::DateOfDay(day, year, month, dayOfMonth);
    merged_->Months[report::PeriodKey(year, month, dayOfMonth, periodStart_)].Add(sums);
  }
  return *merged_;
}

const ExactSums& CallTables::Totals() const { return All().Totals; }
UnixTime CallTables::FirstCall() const { return All().First; }
UnixTime CallTables::LastCall() const { return All().Last; }

std::vector<TableRow> CallTables::ByMonth() const {
  std::vector<TableRow> rows;
  for (const auto& [key, sums] : All().Months) {
    rows.push_back(TableRow{report::PeriodText(key, periodStart_), sums});
  }
  return rows;
}

std::map<std::string, std::vector<TableRow>> CallTables::TopNodesByMonth() const {
  // Of every part the months done and the one under way; a month met again
  // (only where the local times wrap at the ends of the time) adds to what
  // it had.
  std::map<int32_t, std::vector<std::pair<uint64_t, ExactSums>>> months;
  for (const auto& part : parts_) {
    part->CloseMonth();
    for (const auto& [month, nodes] : part->MonthTops) {
      std::vector<std::pair<uint64_t, ExactSums>>& into = months[month];
      for (const auto& [key, sums] : nodes) {
        const auto it = std::find_if(into.begin(), into.end(),
                                     [key = key](const auto& node) { return node.first == key; });
        if (it != into.end()) {
          it->second.Add(sums);
        } else {
          into.emplace_back(key, sums);
        }
      }
    }
  }
  std::map<std::string, std::vector<TableRow>> top;
  const size_t most = parts_.front()->MostOfMonth;
  for (auto& [month, nodes] : months) {
    std::vector<TableRow>& rows = top[report::PeriodText(month, periodStart_)];
    for (const auto& [key, sums] : MostCostly(std::move(nodes), most)) {
      rows.push_back(TableRow{NodeText(key), sums});
    }
  }
  return top;
}

std::vector<TableRow> CallTables::MonthSpan() const {
  const std::map<int32_t, ExactSums>& months = All().Months;
  std::vector<TableRow> rows;
  if (months.empty()) return rows;
  const int32_t first = months.begin()->first;
  const int32_t last = months.rbegin()->first;
  for (int32_t key = first; key <= last; ++key) {
    const auto it = months.find(key);
    rows.push_back(TableRow{report::PeriodText(key, periodStart_),
                            it != months.end() ? it->second : ExactSums{}});
  }
  return rows;
}

std::vector<CallTables::Period> CallTables::Periods() const {
  std::vector<Period> periods;
  for (const auto& [key, sums] : All().Months) {
    periods.push_back(Period{report::PeriodText(key, periodStart_),
                             report::PeriodFirstDay(key, periodStart_),
                             report::PeriodLastDay(key, periodStart_), sums});
  }
  return periods;
}

std::vector<TableRow> CallTables::TopDays(size_t most) const {
  std::vector<std::pair<int64_t, const ExactSums*>> days;
  days.reserve(All().Days.size());
  for (const auto& [day, sums] : All().Days) days.emplace_back(day, &sums);
  const size_t shown = std::min(days.size(), most);
  std::partial_sort(days.begin(), days.begin() + static_cast<std::ptrdiff_t>(shown), days.end(),
                    [](const auto& a, const auto& b) {
                      return CostlierFirst(*a.second, a.first, *b.second, b.first);
                    });
  std::vector<TableRow> rows;
  for (size_t i = 0; i < shown; ++i) {
    rows.push_back(TableRow{report::DayText(days[i].first), *days[i].second});
  }
  return rows;
}

const std::array<ExactSums, 7 * 24>& CallTables::WeekHours() const { return All().WeekHours; }

std::vector<TableRow> CallTables::ByYear() const {
  // Calendar years, whatever day the months begin with.
  std::map<int32_t, ExactSums> years;
  for (const auto& [day, sums] : All().Days) {
    int32_t year = 0, month = 0, dayOfMonth = 0;
    report::DateOfDay(day, year, month, dayOfMonth);
    years[year].Add(sums);
  }
  std::vector<TableRow> rows;
  for (const auto& [year, sums] : years) rows.push_back(TableRow{IntToStr(year), sums});
  return rows;
}

std::vector<TableRow> CallTables::ByNet() const {
  // The nodes of a net lie together in the order of their keys.
  std::vector<TableRow> rows;
  uint64_t net = ~uint64_t{0};
  for (const auto& [key, sums] : All().Nodes) {
    if (key >> 16 != net) {
      net = key >> 16;
      rows.push_back(TableRow{NetText(key), ExactSums{}});
    }
    rows.back().Sums.Add(sums);
  }
  return rows;
}

std::vector<TableRow> CallTables::ByNode(ExactSums& rest, int64_t& restNodes) const {
  std::vector<std::pair<uint64_t, const ExactSums*>> nodes;
  nodes.reserve(All().Nodes.size());
  for (const auto& [key, sums] : All().Nodes) nodes.emplace_back(key, &sums);
  const auto before = [](const auto& a, const auto& b) {
    return CostlierFirst(*a.second, a.first, *b.second, b.first);
  };
  const size_t shown = std::min(nodes.size(), kTopNodes);
  std::partial_sort(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(shown), nodes.end(),
                    before);
  std::vector<TableRow> rows;
  for (size_t i = 0; i < shown; ++i) {
    rows.push_back(TableRow{NodeText(nodes[i].first), *nodes[i].second});
  }
  rest = ExactSums{};
  for (size_t i = shown; i < nodes.size(); ++i) rest.Add(*nodes[i].second);
  restNodes = static_cast<int64_t>(nodes.size() - shown);
  return rows;
}

std::vector<TableRow> CallTables::ByTask() const {
  const Merged& all = All();
  std::vector<TableRow> rows;
  for (size_t tag = 0; tag < 128; ++tag) {
    if (all.Tasks[tag].Calls > 0) rows.push_back(TableRow{IntToStr(static_cast<int32_t>(tag)), all.Tasks[tag]});
  }
  // Every tag from 128 on is the private log's, shown as PVT.
  ExactSums pvt;
  for (size_t tag = 128; tag < 256; ++tag) pvt.Add(all.Tasks[tag]);
  if (pvt.Calls > 0) rows.push_back(TableRow{"PVT", pvt});
  return rows;
}

std::string IsoDate(int8_t offset, UnixTime t) {
  const report::LocalTime local = LocalTimeOf(offset, t);
  return IntToStr(local.Year) + (local.Month < 10 ? "-0" : "-") + IntToStr(local.Month) +
         (local.Day < 10 ? "-0" : "-") + IntToStr(local.Day);
}

std::string AskedText(const RunAsked& asked) {
  const int8_t offset = TimeZoneOffset();
  // The bounds as the filter takes them: from the first instant to the
  // last, both taken.
  const auto instant = [offset](UnixTime t) {
    const report::LocalTime local = LocalTimeOf(offset, t);
    return IsoDate(offset, t) + " " + (local.Hour < 10 ? "0" : "") + IntToStr(local.Hour) +
           (local.Minute < 10 ? ":0" : ":") + IntToStr(local.Minute);
  };
  std::string text = asked.RangeGiven ? "calls from " + instant(asked.DateFrom) + " to " +
                                            instant(asked.DateTo) + " (both instants included)"
                                      : "calls of all dates";
  if (asked.AllAddresses) {
    text += ", all addresses";
  } else if (asked.Addresses.empty()) {
    text += ", no address (-A without a pattern)";
  } else {
    text += ", addresses";
    for (size_t i = 0; i < asked.Addresses.size(); ++i) {
      text += (i == 0 ? " " : "; ") + asked.Addresses[i];
    }
  }
  switch (asked.Scope) {
    case RunAsked::Scan::kTask: text += ", the log of task " + IntToStr(asked.Task); break;
    case RunAsked::Scan::kAllTasks: text += ", the logs of all tasks"; break;
    case RunAsked::Scan::kPrivate: text += ", the private log " + asked.PrivateLog; break;
  }
  text += asked.ZeroMinutesStay ? ", calls of 0 minutes as 0 (-CHNO)"
                                : ", calls of 0 minutes as 1";
  return text;
}

}  // namespace tvx
