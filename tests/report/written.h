// The outputs of a few calls as a run writes them, read back: for the
// tests of their lines.
#pragma once

#include <string>
#include <vector>

#include "costlog/costrecord.h"
#include "platform/files.h"
#include "report/report.h"
#include "fixture.h"
#include "testutil.h"

namespace tvxtest {

// Writes the outputs asked for (names relative to dir) of the tree's
// calls, as a run does, with nothing asked and no log read.
inline void WriteOutputs(const TempDir& dir, tvx::OutputsAsked asked, tvx::CostTree& tree) {
  // A run of its own: no output that an earlier one checked is in its way.
  SetArgs({});
  for (std::string* name : {&asked.Report, &asked.Summary, &asked.Csv, &asked.Json, &asked.Html}) {
    if (!name->empty() && *name != "-") *name = dir / *name;
  }
  const tvx::RunAsked runAsked;
  const std::vector<tvx::LogFigures> logs;
  tvx::Outputs outputs = tvx::MakeOutputs(asked);
  tvx::CheckOutputs(outputs);
  tvx::WriteCostReport(outputs, tvx::RunFacts{runAsked, logs}, tree);
}

// The report line, CSV row and JSON call of one call, without a line end.
inline std::string OneLine(tvx::CostRecord call, const std::string& kind) {
  const TempDir dir;
  tvx::CostTree tree;
  tree.Insert(&call);
  tvx::OutputsAsked asked;
  (kind == "report" ? asked.Report : kind == "csv" ? asked.Csv : asked.Json) = "out";
  WriteOutputs(dir, asked, tree);
  const std::string text = ReadFile(dir / "out");
  if (kind == "json") {
    const std::string before = "\"calls\": [\n    ";
    const size_t at = text.find(before) + before.size();
    return text.substr(at, text.find('\n', at) - at);
  }
  // The report's lines end in CR LF, the CSV's as the host's do.
  const std::string end = kind == "report" ? "\r\n" : tvx::platform::kHostLineEnd;
  const size_t at = text.find(end) + end.size();
  const size_t second = kind == "report" ? text.find(end, at) + end.size() : at;
  return text.substr(second, text.find(end, second) - second);
}

}  // namespace tvxtest
