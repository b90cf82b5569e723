// The outputs of a few calls as a run writes them, in memory: for the
// tests of their lines.
#pragma once

#include <string>
#include <vector>

#include "costlog/costrecord.h"
#include "platform/files.h"
#include "report/report.h"

namespace tvxtest {

// What a format writes of the tree's calls, with nothing asked and no log
// read.
inline std::string Written(const tvx::OutputFormat& format, tvx::CostTree& tree) {
  const tvx::RunAsked asked;
  const std::vector<tvx::LogFigures> logs;
  return tvx::FormatInMemory(format, tvx::RunFacts{asked, logs}, tree);
}

// The report line, CSV row and JSON call of one call, without a line end.
inline std::string OneLine(tvx::CostRecord call, const std::string& kind) {
  tvx::CostTree tree;
  tree.Insert(&call);
  const std::string text = Written(kind == "report" ? tvx::ReportFormat()
                                   : kind == "csv"  ? tvx::CsvFormat()
                                                    : tvx::JsonFormat(),
                                   tree);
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
