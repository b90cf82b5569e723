// The scan over the cost logs of tasks 0 to 99, each named by the cost log
// template, with the length test of the template's name part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "costlog/scanner.h"

namespace tvx {

// The configured expansion of "$P" and "$T" for a task.
using TemplateExpander = std::string (*)(const std::string& pathTemplate, uint8_t task);

// The names of the task logs that ScanAllTasks tries, task 0 on: of the
// template cut to 79, up to the first task that the "T$" length test stops.
std::vector<std::string> AllTaskLogNames(const std::string& costLogTemplate,
                                         TemplateExpander expand);

// Scans every task log of the template (cut to 79) that exists, tagged with
// its task number; stops early when the "T$" length test fails. Gives what
// each log's scan found, in the order read.
std::vector<LogFigures> ScanAllTasks(const std::string& costLogTemplate, TemplateExpander expand,
                  const ScanFilter& filter, CostTree& tree);

}  // namespace tvx
