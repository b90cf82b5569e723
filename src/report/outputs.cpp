// The list of a run's outputs and the steps that take them all together.
#include "report/outputs.h"

#include <string>

#include "platform/console.h"
#include "platform/startup.h"
#include "report/calltext.h"
#include "support/text.h"

namespace tvx {

void OpenOutput(const std::string& name, platform::OutFile& file) {
  if (name == "-") {
    platform::CreateStandardOutput(file);
  } else {
    platform::CreateFile(name, file);
  }
}

std::string IntegerText(int64_t value) {
  char buffer[24];
  return std::string(buffer, report::PutInteger(buffer, value));
}

Outputs MakeOutputs(const OutputsAsked& asked) {
  Outputs outputs;
  if (!asked.Report.empty()) outputs.push_back(MakeReportOutput(asked.Report));
  if (!asked.Csv.empty()) outputs.push_back(MakeCsvOutput(asked.Csv));
  if (!asked.Json.empty()) outputs.push_back(MakeJsonOutput(asked.Json));
  if (!asked.Summary.empty()) outputs.push_back(MakeSummaryOutput(asked.Summary));
  if (!asked.Html.empty()) outputs.push_back(MakeHtmlOutput(asked.Html));
  return outputs;
}

void CheckOutputs(Outputs& outputs) {
  for (Output& out : outputs) {
    if (out.Check) out.Check();
  }
}

void RefuseLostFiles(const Outputs& outputs) {
  // Writing the report over a file it was made from would lose that file.
  for (const Output& out : outputs) {
    if (out.Option == "-L" && out.Name != "-" && platform::IsReadThisRun(out.Name)) {
      platform::ConsoleWriteLine("! TvxCost Logfile " + ProperCase(out.Name) +
                                 " is a file this run reads, not written");
      platform::ConsoleWriteLine();
      platform::Exit(platform::kAccessDenied);
    }
  }
  // The outputs beyond the report are never written over a file that the
  // run reads, nor two outputs over one file.
  for (const Output& out : outputs) {
    if (out.Option == "-L" || out.Name == "-") continue;
    if (platform::IsReadThisRun(out.Name)) {
      platform::Note(out.Option + " names " + out.Name +
                     ", a file this run reads: it is not written");
      platform::Stop(platform::kAccessDenied);
    }
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    for (size_t j = i + 1; j < outputs.size(); ++j) {
      if (!platform::SameOutput(outputs[i].Name, outputs[j].Name)) continue;
      platform::Note(outputs[i].Name == "-"
                         ? outputs[i].Option + " and " + outputs[j].Option +
                               " both write to standard output: give one of them a file"
                         : outputs[j].Option + " names the same file as " + outputs[i].Option +
                               " (" + outputs[j].Name + "): give each output a file of its own");
      platform::Stop(platform::kAccessDenied);
    }
  }
}

}  // namespace tvx
