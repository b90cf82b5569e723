// The summary's text tables, the CSV of the calls and the JSON document.
#include "report/outputs.h"

#include <string>

#include "report/calltext.h"
#include "report/lineblocks.h"
#include "support/text.h"

namespace tvx {

void OpenOutput(const std::string& name, platform::OutFile& file) {
  if (name == "-") {
    platform::CreateStandardOutput(file);
  } else {
    platform::CreateFile(name, file);
  }
}

// ---- The summary ------------------------------------------------------------

namespace {

std::string Integer(int64_t value) {
  char buffer[24];
  return std::string(buffer, report::PutInteger(buffer, value));
}

std::string Right(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Left(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A row of the text tables: the key in 18 columns, then the five sums; 79
// columns when they fit, a wider number written whole.
std::string SummaryRow(const std::string& key, const ExactSums& sums) {
  return Left(key, 18) + " " + Right(Integer(sums.Calls), 9) + " " +
         Right(Integer(sums.Minutes), 10) + " " + Right(DecimalAmount(sums.Cost), 13) + " " +
         Right(Integer(sums.KbIn), 12) + " " + Right(Integer(sums.KbOut), 12);
}

void AddTable(std::string& out, const std::string& title, const std::vector<TableRow>& rows,
              const ExactSums& total, const TableRow* rest = nullptr) {
  const std::string rule(79, '-');
  out += Left(title, 18) + " " + Right("Calls", 9) + " " + Right("Minutes", 10) + " " +
         Right("Cost", 13) + " " + Right("kB in", 12) + " " + Right("kB out", 12) + "\r\n";
  out += rule + "\r\n";
  for (const TableRow& row : rows) out += SummaryRow(row.Key, row.Sums) + "\r\n";
  if (rest != nullptr) out += SummaryRow(rest->Key, rest->Sums) + "\r\n";
  out += rule + "\r\n";
  out += SummaryRow("Total", total) + "\r\n";
  out += "\r\n";
}

}  // namespace

std::string SummaryText(const RunAsked& asked, const CallTables& tables) {
  // The patterns and the private log's name as given: shown as the console
  // shows them, since the summary may go to a terminal.
  std::string out = "Summary of the " + platform::ShownText(AskedText(asked)) + "\r\n\r\n";
  const ExactSums& total = tables.Totals();
  AddTable(out, "Month", tables.ByMonth(), total);
  AddTable(out, "Year", tables.ByYear(), total);
  AddTable(out, "Net", tables.ByNet(), total);
  ExactSums rest;
  int64_t restNodes = 0;
  const std::vector<TableRow> nodes = tables.ByNode(rest, restNodes);
  const TableRow restRow{"Other " + Integer(restNodes) + (restNodes == 1 ? " node" : " nodes"), rest};
  AddTable(out, "Node", nodes, total, restNodes > 0 ? &restRow : nullptr);
  AddTable(out, "Task", tables.ByTask(), total);
  return out;
}

// ---- CSV ----------------------------------------------------------------------

struct CsvOutput {
  platform::OutFile File;
  report::LineBlocks Lines{report::PutCsvRow, report::kMaxCsvRow, TimeZoneOffset()};
};

void CsvOutputEnd::operator()(CsvOutput* csv) const { delete csv; }

CsvOutputFile OpenCsvOutput(const std::string& name) {
  CsvOutputFile csv(new CsvOutput);
  OpenOutput(name, csv->File);
  platform::WriteText(csv->File, "time,task,address,minutes,cost,kb_in,kb_out\r\n");
  return csv;
}

namespace {

// The tables' parts of a batch as work beside its lines.
report::LineBlocks::SideWork TablesAsSideWork(CallTables* tables, CallBatch calls) {
  report::LineBlocks::SideWork side;
  if (tables == nullptr) return side;
  tables->Forget();
  side.Count = tables->Parts();
  side.Task = [tables, calls](int k) { tables->AddPart(calls, k); };
  return side;
}

}  // namespace

CallWriter CsvLines(CsvOutput& csv, CallTables* tables) {
  return [&csv, tables](CallBatch calls) {
    const report::LineBlocks::SideWork side = TablesAsSideWork(tables, calls);
    csv.Lines.Write(csv.File, calls, 0, &side);
  };
}

void FinishCsvOutput(CsvOutput& csv) { platform::FinishOutFile(csv.File); }

void CloseCsvOutput(CsvOutput& csv) { platform::CloseOutFile(csv.File); }

std::string CsvRowText(const CostRecord& call) {
  char buffer[report::kMaxCsvRow];
  report::IsoTimeWriter writer;
  writer.Offset = TimeZoneOffset();
  const char* end = report::PutCsvRow(writer, call, buffer);
  return std::string(buffer, static_cast<size_t>(end - buffer) - 2);
}

// ---- JSON ---------------------------------------------------------------------

namespace {

// A JSON string of a code page 437 text.
std::string JsonString(const std::string& text) {
  const std::string utf8 = platform::Utf8Text(text);
  std::string out = "\"";
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      static const char kHex[] = "0123456789abcdef";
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
  return "\"calls\": " + Integer(sums.Calls) + ", \"minutes\": " + Integer(sums.Minutes) +
         ", \"cost\": " + DecimalAmount(sums.Cost) + ", \"kb_in\": " + Integer(sums.KbIn) +
         ", \"kb_out\": " + Integer(sums.KbOut);
}

// A table as an array of objects; the key written as a string, or as it
// stands where numbered says so of it.
std::string JsonTable(const std::string& name, const std::string& field,
                      const std::vector<TableRow>& rows, bool (*numbered)(const std::string&)) {
  std::string out = "    \"" + name + "\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key =
        numbered != nullptr && numbered(rows[i].Key) ? rows[i].Key : JsonString(rows[i].Key);
    out += (i == 0 ? "\n" : ",\n");
    out += "      {\"" + field + "\": " + key + ", " + JsonSums(rows[i].Sums) + "}";
  }
  return out + (rows.empty() ? "]" : "\n    ]");
}

bool AlwaysNumber(const std::string&) { return true; }
bool TaskNumber(const std::string& key) { return key != "PVT"; }

}  // namespace

struct JsonOutput {
  platform::OutFile File;
  report::LineBlocks Calls{report::PutJsonCall, report::kMaxJsonCall, TimeZoneOffset()};
};

void JsonOutputEnd::operator()(JsonOutput* json) const { delete json; }

JsonOutputFile OpenJsonOutput(const std::string& name, const RunAsked& asked,
                              const std::vector<LogFigures>& logs) {
  JsonOutputFile json(new JsonOutput);
  OpenOutput(name, json->File);
  const int8_t offset = TimeZoneOffset();
  std::string out = "{\n  \"schema\": 1,\n  \"program\": " + JsonString(asked.Program) + ",\n";
  out += "  \"asked\": {\n";
  out += "    \"date_from\": \"" + IsoDate(offset, asked.DateFrom) + "\",\n";
  out += "    \"date_to\": \"" + IsoDate(offset, asked.DateTo) + "\",\n";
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
  out += "    \"task\": " + Integer(asked.Task) + ",\n";
  out += "    \"private_log\": " +
         (asked.Scope == RunAsked::Scan::kPrivate ? JsonString(asked.PrivateLog) : "null") + ",\n";
  out += std::string("    \"chno\": ") + (asked.ZeroMinutesStay ? "true" : "false") + "\n";
  out += "  },\n  \"logs\": [";
  for (size_t i = 0; i < logs.size(); ++i) {
    const LogFigures& log = logs[i];
    char task[8];
    out += (i == 0 ? "\n" : ",\n");
    out += "    {\"name\": " + JsonString(log.Name) + ", \"host_path\": " +
           JsonString(log.HostPath) + ", \"task\": " +
           (log.Tag >= 128 ? std::string("\"PVT\"")
                           : std::string(task, report::PutTask(task, log.Tag))) +
           ", \"lines\": " + Integer(log.Lines) + ", \"calls_taken\": " + Integer(log.CallsTaken) +
           ", \"lines_not_taken\": " + Integer(log.Lines - log.CallsTaken) +
           ", \"date_checks\": " + Integer(log.DateChecks) + "}";
  }
  out += logs.empty() ? "],\n" : "\n  ],\n";
  out += "  \"call_fields\": [\"time\", \"task\", \"address\", \"minutes\", \"cost\", "
         "\"kb_in\", \"kb_out\"],\n";
  out += "  \"calls\": [";
  platform::WriteText(json->File, out);
  return json;
}

CallWriter JsonCalls(JsonOutput& json, CallTables* tables) {
  // Each call comes after a comma but the first.
  return [&json, tables](CallBatch calls) {
    const report::LineBlocks::SideWork side = TablesAsSideWork(tables, calls);
    json.Calls.Write(json.File, calls, 1, &side);
  };
}

void FinishJsonOutput(JsonOutput& json, const CallTables& tables) {
  std::string out = tables.Totals().Calls > 0 ? "\n  ],\n" : "],\n";
  out += "  \"totals\": {" + JsonSums(tables.Totals()) + "},\n";
  out += "  \"summary\": {\n";
  out += JsonTable("by_month", "month", tables.ByMonth(), nullptr) + ",\n";
  out += JsonTable("by_year", "year", tables.ByYear(), AlwaysNumber) + ",\n";
  out += JsonTable("by_net", "net", tables.ByNet(), nullptr) + ",\n";
  ExactSums rest;
  int64_t restNodes = 0;
  out += JsonTable("by_node", "node", tables.ByNode(rest, restNodes), nullptr) + ",\n";
  out += "    \"other_nodes\": {\"nodes\": " + Integer(restNodes) + ", " + JsonSums(rest) + "},\n";
  out += JsonTable("by_task", "task", tables.ByTask(), TaskNumber) + "\n";
  out += "  }\n}\n";
  platform::WriteText(json.File, out);
  platform::FinishOutFile(json.File);
}

void CloseJsonOutput(JsonOutput& json) { platform::CloseOutFile(json.File); }

std::string JsonCallText(const CostRecord& call) {
  char buffer[report::kMaxJsonCall];
  report::IsoTimeWriter writer;
  writer.Offset = TimeZoneOffset();
  const char* end = report::PutJsonCall(writer, call, buffer);
  // Without the comma and the line end before it.
  const std::string text(buffer, static_cast<size_t>(end - buffer));
  return text.substr(text.find('['));
}

}  // namespace tvx
