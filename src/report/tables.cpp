// The totals by month, year, net, node and task, gathered as the calls
// pass, and the texts the outputs share.
#include <algorithm>
#include <array>

#include "report/calltext.h"
#include "report/outputs.h"
#include "support/text.h"

namespace tvx {

using report::LocalTimeOf;
using report::MonthKey;

namespace {

constexpr uint64_t NodeKey(const AkaAddress& aka) {
  return (uint64_t{aka.Zone} << 32) | (uint64_t{aka.Net} << 16) | aka.Node;
}

std::string MonthText(int32_t key) {
  const int32_t year = key / 12;
  const int32_t month = key % 12 + 1;
  return IntToStr(year) + (month < 10 ? "-0" : "-") + IntToStr(month);
}

std::string NetText(uint64_t key) {
  return IntToStr(static_cast<int32_t>(key >> 32)) + ":" +
         IntToStr(static_cast<int32_t>((key >> 16) & 0xFFFF));
}

std::string NodeText(uint64_t key) {
  return NetText(key) + "/" + IntToStr(static_cast<int32_t>(key & 0xFFFF));
}

}  // namespace

CallTables::CallTables() : offset_(TimeZoneOffset()), haveOffset_(true) {}

CallWriter CallTables::Writer() {
  return [this](CallBatch calls) { Add(calls); };
}

void CallTables::Add(CallBatch calls) {
  for (const CostRecord* call : calls) {
    totals_.Add(*call);
    const int64_t seconds = report::LocalSeconds(offset_, call->Timestamp);
    const int64_t day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    if (!haveDay_ || day != day_) {
      month_ = &months_[MonthKey(LocalTimeOf(offset_, call->Timestamp))];
      day_ = day;
      haveDay_ = true;
    }
    month_->Add(*call);
    const uint64_t key = NodeKey(call->Aka);
    if (key != nodeKey_) {
      node_ = &nodes_[key];
      nodeKey_ = key;
    }
    node_->Add(*call);
    tasks_[call->TaskTag].Add(*call);
    taskSeen_[call->TaskTag] = true;
  }
}

std::vector<TableRow> CallTables::ByMonth() const {
  std::vector<TableRow> rows;
  for (const auto& [key, sums] : months_) rows.push_back(TableRow{MonthText(key), sums});
  return rows;
}

std::vector<TableRow> CallTables::MonthSpan() const {
  std::vector<TableRow> rows;
  if (months_.empty()) return rows;
  const int32_t first = months_.begin()->first;
  const int32_t last = months_.rbegin()->first;
  for (int32_t key = first; key <= last; ++key) {
    const auto it = months_.find(key);
    rows.push_back(TableRow{MonthText(key), it != months_.end() ? it->second : ExactSums{}});
  }
  return rows;
}

std::vector<TableRow> CallTables::ByYear() const {
  std::map<int32_t, ExactSums> years;
  for (const auto& [key, sums] : months_) years[key / 12].Add(sums);
  std::vector<TableRow> rows;
  for (const auto& [year, sums] : years) rows.push_back(TableRow{IntToStr(year), sums});
  return rows;
}

std::vector<TableRow> CallTables::ByNet() const {
  std::map<uint64_t, ExactSums> nets;
  for (const auto& [key, sums] : nodes_) nets[key >> 16].Add(sums);
  std::vector<TableRow> rows;
  for (const auto& [net, sums] : nets) rows.push_back(TableRow{NetText(net << 16), sums});
  return rows;
}

std::vector<TableRow> CallTables::ByNode(ExactSums& rest, int64_t& restNodes) const {
  std::vector<std::pair<uint64_t, const ExactSums*>> nodes;
  nodes.reserve(nodes_.size());
  for (const auto& [key, sums] : nodes_) nodes.emplace_back(key, &sums);
  const auto before = [](const auto& a, const auto& b) {
    if (a.second->Cost != b.second->Cost) return a.second->Cost > b.second->Cost;
    if (a.second->Calls != b.second->Calls) return a.second->Calls > b.second->Calls;
    return a.first < b.first;
  };
  const size_t shown = std::min(nodes.size(), kTopNodes);
  std::partial_sort(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(shown), nodes.end(),
                    before);
  std::vector<TableRow> rows;
  for (size_t i = 0; i < shown; ++i) rows.push_back(TableRow{NodeText(nodes[i].first), *nodes[i].second});
  rest = ExactSums{};
  for (size_t i = shown; i < nodes.size(); ++i) rest.Add(*nodes[i].second);
  restNodes = static_cast<int64_t>(nodes.size() - shown);
  return rows;
}

std::vector<TableRow> CallTables::ByTask() const {
  std::vector<TableRow> rows;
  for (int tag = 0; tag < 128; ++tag) {
    if (taskSeen_[tag]) rows.push_back(TableRow{IntToStr(tag), tasks_[tag]});
  }
  // Every tag from 128 on is the private log's, shown as PVT.
  ExactSums pvt;
  bool any = false;
  for (int tag = 128; tag < 256; ++tag) {
    if (!taskSeen_[tag]) continue;
    pvt.Add(tasks_[tag]);
    any = true;
  }
  if (any) rows.push_back(TableRow{"PVT", pvt});
  return rows;
}

std::string DecimalAmount(int64_t hundredths) {
  char buffer[32];
  return std::string(buffer, report::PutDecimal(buffer, hundredths));
}

std::string IsoDate(int8_t offset, UnixTime t) {
  const report::LocalTime local = LocalTimeOf(offset, t);
  return IntToStr(local.Year) + (local.Month < 10 ? "-0" : "-") + IntToStr(local.Month) +
         (local.Day < 10 ? "-0" : "-") + IntToStr(local.Day);
}

std::string AskedText(const RunAsked& asked) {
  const int8_t offset = TimeZoneOffset();
  std::string text = "calls from " + IsoDate(offset, asked.DateFrom) + " to the start of " +
                     IsoDate(offset, asked.DateTo);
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
