// The JSON document: what was asked and read, the calls as the walk passes,
// then the totals and tables.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/startup.h"
#include "report/calltext.h"
#include "report/lineblocks.h"
#include "report/outputs.h"
#include "support/text.h"

namespace tvx {

namespace {

// A JSON string of a code page 437 text; the control characters (C0, DEL
// and C1) escaped, so that none reaches a terminal.
std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  const std::string utf8 = platform::Utf8Text(text);
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    auto b = static_cast<unsigned char>(c);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    const bool c1 = b == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F || c1) {
      if (c1) b = static_cast<unsigned char>(utf8[++i]);
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string JsonSums(const ExactSums& sums) {
  return "\"calls\": " + IntegerText(sums.Calls) + ", \"minutes\": " + IntegerText(sums.Minutes) +
         ", \"cost\": " + DecimalAmount(sums.Cost) + ", \"cents\": " + IntegerText(sums.Cost) +
         ", \"kb_in\": " + IntegerText(sums.KbIn) +
         ", \"kb_out\": " + IntegerText(sums.KbOut);
}

bool AlwaysNumber(const std::string&) { return true; }

// The system, location and sysop of a node as the nodelist lists them;
// null where it does not, or where none was read.
std::string JsonNames(const Nodelist* names, const std::string& node) {
  const std::optional<NodeEntry> entry =
      names != nullptr ? FindNode(*names, StrToAka(node)) : std::nullopt;
  if (!entry) return ", \"name\": null, \"location\": null, \"sysop\": null";
  return ", \"name\": " + JsonString(std::string(entry->System)) +
         ", \"location\": " + JsonString(std::string(entry->Location)) +
         ", \"sysop\": " + JsonString(std::string(entry->Sysop));
}

// A node's address as numbers, for the order of its table: cost, calls,
// then zone, net, node and point.
std::string JsonAddress(const std::string& node) {
  const AkaAddress aka = StrToAka(node);
  return ", \"address\": {\"zone\": " + IntegerText(aka.Zone) + ", \"net\": " +
         IntegerText(aka.Net) + ", \"node\": " + IntegerText(aka.Node) + ", \"point\": " +
         IntegerText(aka.Point) + "}";
}

// A table as an array of objects; the key written as a string, or as it
// stands where numbered says so of it; after it the fields that extra
// gives of the row, where given.
std::string JsonTable(const std::string& name, const std::string& field,
                      const std::vector<TableRow>& rows, bool (*numbered)(const std::string&),
                      const std::function<std::string(size_t)>& extra = nullptr) {
  std::string out = "    \"" + name + "\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key =
        numbered != nullptr && numbered(rows[i].Key) ? rows[i].Key : JsonString(rows[i].Key);
    out += (i == 0 ? "\n" : ",\n");
    out += "      {\"" + field + "\": " + key + (extra ? extra(i) : std::string()) + ", " +
           JsonSums(rows[i].Sums) + "}";
  }
  return out + (rows.empty() ? "]" : "\n    ]");
}

// An amount and its hundredths under the names given, or both null.
std::string JsonAmount(const std::string& name, bool given, int64_t hundredths) {
  return ", \"" + name + "\": " + (given ? DecimalAmount(hundredths) : "null") + ", \"" + name +
         "_cents\": " + (given ? IntegerText(hundredths) : "null");
}

// When the money goes: by the hour of the day, the day of the week, and
// the hours of each day of the week.
std::string JsonWeek(const CallTables& tables) {
  const std::array<ExactSums, 7 * 24>& week = tables.WeekHours();
  std::vector<TableRow> hours(24), days(7);
  for (size_t i = 0; i < week.size(); ++i) {
    hours[i % 24].Sums.Add(week[i]);
    days[i / 24].Sums.Add(week[i]);
  }
  for (size_t h = 0; h < 24; ++h) hours[h].Key = IntegerText(static_cast<int64_t>(h));
  for (size_t d = 0; d < 7; ++d) days[d].Key = kWeekdays[d];
  std::string out = JsonTable("by_hour", "hour", hours, AlwaysNumber) + ",\n";
  out += JsonTable("by_weekday", "weekday", days, nullptr) + ",\n";
  out += "    \"by_weekday_hour\": [";
  for (size_t d = 0; d < 7; ++d) {
    out += std::string(d == 0 ? "\n" : ",\n") + "      {\"weekday\": \"" + kWeekdays[d] +
           "\", \"hours\": [";
    for (size_t h = 0; h < 24; ++h) {
      out += std::string(h == 0 ? "" : ", ") + "{" + JsonSums(week[d * 24 + h]) + "}";
    }
    out += "]}";
  }
  return out + "\n    ]";
}

// The month under way with its estimate, or null.
std::string JsonUnderWay(const RunAsked& asked, const CallTables& tables) {
  const MonthUnderWay under = UnderWayOf(asked, tables);
  if (!under.Is) return "null";
  return "{\"month\": " + JsonString(under.Month.Key) + ", \"from\": \"" +
         report::DayText(under.Month.FirstDay) + "\", \"to\": \"" +
         report::DayText(under.Month.LastDay) + "\", \"days\": " + IntegerText(under.Days) +
         ", \"days_gone\": " + IntegerText(under.DaysGone) + ", " + JsonSums(under.Month.Sums) +
         JsonAmount("estimate", true, under.Estimate) +
         JsonAmount("estimate_budget_left", asked.HaveBudget, asked.Budget - under.Estimate) + "}";
}


bool TaskNumber(const std::string& key) { return key != "PVT"; }

// A local time as ISO 8601, yyyy-mm-ddThh:mm:ss.
std::string IsoTime(int8_t offset, UnixTime t) {
  report::IsoTimeWriter writer;
  writer.Offset = offset;
  char text[20];
  return std::string(text, report::PutIsoTime(writer, t, text));
}

// What comes before the calls: the asked and the logs read.
std::string HeadText(const RunAsked& asked, const std::vector<LogFigures>& logs,
                     const Nodelist* names) {
  const int8_t offset = TimeZoneOffset();
  std::string out = "{\n  \"schema\": 3,\n  \"program\": " + JsonString(asked.Program) + ",\n";
  // The times are the mailer's wall-clock times as it logged them, not
  // instants of any zone.
  out += "  \"times\": \"local wall-clock time of the mailer, as logged\",\n";
  out += "  \"asked\": {\n";
  out += "    \"date_from\": \"" + IsoDate(offset, asked.DateFrom) + "\",\n";
  out += "    \"date_to\": \"" + IsoDate(offset, asked.DateTo) + "\",\n";
  // The range as the filter takes it: from the first instant to the last,
  // both taken.
  out += "    \"time_from\": \"" + IsoTime(offset, asked.DateFrom) + "\",\n";
  out += "    \"time_to\": \"" + IsoTime(offset, asked.DateTo) + "\",\n";
  const std::string tz = platform::GetEnv("TZ");
  out += "    \"tz\": " + (tz.empty() ? std::string("null") : JsonString(tz)) + ",\n";
  out += std::string("    \"all_addresses\": ") + (asked.AllAddresses ? "true" : "false") + ",\n";
  out += "    \"addresses\": [";
  for (size_t i = 0; i < asked.Addresses.size(); ++i) {
    out += (i == 0 ? "" : ", ") + JsonString(asked.Addresses[i]);
  }
  out += "],\n";
  const char* scope = asked.Scope == RunAsked::Scan::kAllTasks  ? "all_tasks"
                      : asked.Scope == RunAsked::Scan::kPrivate ? "private"
                                                                : "task";
  out += std::string("    \"scan\": \"") + scope + "\",\n";
  out += "    \"task\": " + IntegerText(asked.Task) + ",\n";
  out += "    \"private_log\": " +
         (asked.Scope == RunAsked::Scan::kPrivate ? JsonString(asked.PrivateLog) : "null") + ",\n";
  out += std::string("    \"chno\": ") + (asked.ZeroMinutesStay ? "true" : "false") + ",\n";
  out += "    \"period_start\": " + IntegerText(asked.PeriodStart);
  out += JsonAmount("budget", asked.HaveBudget, asked.Budget) + ",\n";
  // The host's date that the month under way is judged by.
  out += "    \"today\": " +
         (asked.TodayYear == 0 ? std::string("null")
                               : "\"" + report::DayText(report::DayOf(asked.TodayYear, asked.TodayMonth,
                                                                      asked.TodayDay)) + "\"") +
         "\n";
  out += "  },\n  \"logs\": [";
  for (size_t i = 0; i < logs.size(); ++i) {
    const LogFigures& log = logs[i];
    char task[8];
    out += (i == 0 ? "\n" : ",\n");
    out += "    {\"name\": " + JsonString(log.Name) + ", \"host_path\": " +
           JsonString(HostPathText(log.HostPath)) + ", \"task\": " +
           (log.Tag >= 128 ? std::string("\"PVT\"")
                           : std::string(task, report::PutTask(task, log.Tag))) +
           ", \"lines\": " + IntegerText(log.Lines) + ", \"calls_taken\": " + IntegerText(log.CallsTaken) +
           ", \"lines_not_taken\": " + IntegerText(log.Lines - log.CallsTaken) +
           ", \"date_checks\": " + IntegerText(log.DateChecks) + "}";
  }
  out += logs.empty() ? "],\n" : "\n  ],\n";
  // The nodelist the names come from, or null where none was read.
  if (names == nullptr || names->Figures.Name.empty()) {
    out += "  \"nodelist\": null,\n";
  } else {
    const NodelistFigures& list = names->Figures;
    out += "  \"nodelist\": {\"name\": " + JsonString(list.Name) + ", \"host_path\": " +
           JsonString(HostPathText(list.HostPath)) + ", \"entries\": " +
           IntegerText(list.Entries) + ", \"malformed\": " + IntegerText(list.Malformed) +
           ", \"repeated\": " + IntegerText(list.Repeated) + "},\n";
  }
  out += "  \"calls\": [";
  return out;
}

// The totals and tables after the calls.
std::string TailText(const RunAsked& asked, const CallTables& tables, const Nodelist* names) {
  std::string out = tables.Totals().Calls > 0 ? "\n  ],\n" : "],\n";
  out += "  \"totals\": {" + JsonSums(tables.Totals()) + "},\n";
  out += "  \"summary\": {\n";
  // Each month with its span and what the budget left, where one is asked.
  const std::vector<CallTables::Period> months = tables.Periods();
  out += JsonTable("by_month", "month", tables.ByMonth(), nullptr, [&](size_t i) {
           return ", \"from\": \"" + report::DayText(months[i].FirstDay) + "\", \"to\": \"" +
                  report::DayText(months[i].LastDay) + "\"" +
                  JsonAmount("budget_left", asked.HaveBudget, asked.Budget - months[i].Sums.Cost);
         }) +
         ",\n";
  out += "    \"under_way\": " + JsonUnderWay(asked, tables) + ",\n";
  out += JsonTable("by_year", "year", tables.ByYear(), AlwaysNumber) + ",\n";
  out += JsonTable("by_net", "net", tables.ByNet(), nullptr) + ",\n";
  ExactSums rest;
  int64_t restNodes = 0;
  const std::vector<TableRow> nodes = tables.ByNode(rest, restNodes);
  out += JsonTable("by_node", "node", nodes, nullptr, [&](size_t i) {
           return JsonAddress(nodes[i].Key) + JsonNames(names, nodes[i].Key);
         }) +
         ",\n";
  out += "    \"other_nodes\": {\"nodes\": " + IntegerText(restNodes) + ", " + JsonSums(rest) + "},\n";
  out += JsonTable("by_task", "task", tables.ByTask(), TaskNumber) + ",\n";
  out += JsonTable("top_days", "day", tables.TopDays(kTopDays), nullptr) + ",\n";
  out += JsonWeek(tables) + "\n";
  out += "  }\n}\n";
  return out;
}

char* PutCall(report::LineContext& dates, const CostRecord& call, char* out) {
  return report::PutJsonCall(dates.Iso, call, out);
}

}  // namespace

OutputFormat JsonFormat() {
  const auto calls = std::make_shared<report::LineBlocks>(PutCall, report::kMaxJsonCall, 0,
                                                          TimeZoneOffset());
  OutputFormat format;
  format.Needs = TablesNeeded::kTables;
  format.Before = [](OutputSink& sink, const RunFacts& facts) {
    SinkWrite(sink, HeadText(facts.Asked, facts.Logs, facts.Names));
  };
  // Each call comes after a comma but the first.
  format.Calls = [calls](OutputSink& sink, CallBatch batch, CallTables* tables) {
    calls->Write(sink, batch, 1, tables);
  };
  format.After = [](OutputSink& sink, const RunFacts& facts, const CallTables* tables) {
    SinkWrite(sink, TailText(facts.Asked, *tables, facts.Names));
  };
  return format;
}

}  // namespace tvx
