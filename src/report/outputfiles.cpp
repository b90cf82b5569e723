// The one owner of the outputs' files: checked before the scan, made after
// it, closed once written and renamed into place together; or, in a test,
// memory.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/stages.h"
#include "platform/startup.h"
#include "report/outputs.h"

namespace tvx {

void SinkWrite(OutputSink& sink, const char* bytes, size_t length) {
  if (sink.Memory != nullptr) {
    sink.Memory->append(bytes, length);
  } else {
    platform::WriteBytes(*sink.File, bytes, length);
  }
}

void SinkWrite(OutputSink& sink, std::string_view text) {
  SinkWrite(sink, text.data(), text.size());
}

void SinkReserve(OutputSink& sink, uint64_t bytes) {
  if (sink.File != nullptr) platform::ReserveDisk(*sink.File, bytes);
}

void OrderOutputs(AskedOutputs& outputs) {
  const auto rank = [](const AskedOutput& out) {
    return out.Format.NameCheckedOnly ? 0 : out.Format.Calls ? 1 : 2;
  };
  std::stable_sort(outputs.begin(), outputs.end(),
                   [&rank](const AskedOutput& a, const AskedOutput& b) { return rank(a) < rank(b); });
}

void CheckOutputs(const AskedOutputs& outputs) {
  for (const AskedOutput& out : outputs) {
    if (!out.Format.WritesNoFile) platform::CheckOutput(out.Option, out.Name, out.Format.NameCheckedOnly);
  }
}

void CheckOutputsAfterScan(const AskedOutputs& outputs) {
  for (const AskedOutput& out : outputs) {
    if (out.Format.AfterScan) out.Format.AfterScan(out.Name);
  }
}

namespace {

// An output being written: its file, or its text until the run's lines
// are out.
struct Writing {
  AskedOutput* Output = nullptr;
  platform::OutFile File;
  OutputSink Sink;
};

bool WaitsForTheRun(const AskedOutput& out) { return out.Format.AfterTheRun && out.Name == "-"; }

}  // namespace

void WriteOutputs(AskedOutputs& outputs, const RunFacts& facts, CostTree& tree, Stream stream) {
  // What the stream wrote goes where it does not hold: the files beside are
  // removed, and every output is written as if there had been none.
  if (stream != nullptr && !StreamHolds(*stream)) stream.reset();
  // The files' places stay put while they are under way.
  std::vector<std::unique_ptr<Writing>> writing;
  std::vector<FormatAt> formats;
  std::vector<FormatAt> walked;  // those whose calls the walk hands on
  for (AskedOutput& out : outputs) {
    auto& w = *writing.emplace_back(std::make_unique<Writing>());
    w.Output = &out;
    if (StreamedOutputs::File* streamed = stream ? StreamedFile(*stream, out) : nullptr) {
      // Made and written already: its state is the stream's.
      out.Format = std::move(streamed->Format);
      w.Sink = streamed->Sink;
      formats.push_back(FormatAt{&out.Format, &w.Sink});
      continue;
    }
    if (WaitsForTheRun(out) || out.Format.WritesNoFile) {
      out.Later.clear();
      w.Sink.Memory = &out.Later;
    } else {
      const platform::StageScope stage(platform::Stage::Write);
      if (out.Name == "-") {
        platform::CreateStandardOutput(w.File);
      } else {
        platform::CreateFile(out.Name, w.File);
      }
      w.Sink.File = &w.File;
    }
    if (out.Format.Before) out.Format.Before(w.Sink, facts);
    formats.push_back(FormatAt{&out.Format, &w.Sink});
    walked.push_back(formats.back());
  }
  std::unique_ptr<CallTables> tables;
  if (stream != nullptr) {
    // Gathered as the calls passed.
    tables = std::move(stream->Tables);
    const auto hasCalls = [](const FormatAt& at) { return at.Format->Calls != nullptr; };
    if (std::any_of(walked.begin(), walked.end(), hasCalls)) HandCalls(walked, nullptr, tree);
  } else {
    tables = TablesFor(formats, facts.Asked);
    HandCalls(formats, tables.get(), tree);
  }
  // All written and closed before any is renamed into place.
  for (const std::unique_ptr<Writing>& w : writing) {
    const OutputFormat& format = w->Output->Format;
    if (format.After) format.After(w->Sink, facts, tables.get());
    if (w->Sink.File != nullptr) {
      const platform::StageScope stage(platform::Stage::Write);
      platform::CloseOutFile(*w->Sink.File);
    }
    if (format.Written) format.Written(w->Output->Name);
  }
  // As one set: a stop at any moment, or another run on the same names,
  // leaves every file old or every file new.
  const platform::StageScope stage(platform::Stage::Write);
  platform::RenameIntoPlaceTogether();
  platform::DrawOnTheEndReserve();
}

void WriteAfterTheRun(AskedOutputs& outputs) {
  for (AskedOutput& out : outputs) {
    if (!WaitsForTheRun(out)) continue;
    platform::OutFile file;
    platform::CreateStandardOutput(file);
    platform::WriteText(file, out.Later);
    platform::CloseAndRenameIntoPlace(file);
  }
}

int EndingStatus(const AskedOutputs& outputs) {
  for (const AskedOutput& out : outputs) {
    if (!out.Format.Ending) continue;
    if (const int status = out.Format.Ending(); status != 0) return status;
  }
  return 0;
}

void WriteCostReport(const std::string& name, CostTree& tree) {
  AskedOutputs outputs{AskedOutput{"-L", name, ReportFormat(), {}}};
  const RunAsked asked;
  const std::vector<LogFigures> logs;
  WriteOutputs(outputs, RunFacts{asked, logs}, tree);
}

std::string FormatInMemory(const OutputFormat& format, const RunFacts& facts, CostTree& tree) {
  std::string text;
  OutputSink sink;
  sink.Memory = &text;
  if (format.Before) format.Before(sink, facts);
  const std::vector<FormatAt> formats{FormatAt{&format, &sink}};
  const std::unique_ptr<CallTables> tables = TablesFor(formats, facts.Asked);
  HandCalls(formats, tables.get(), tree);
  if (format.After) format.After(sink, facts, tables.get());
  return text;
}

}  // namespace tvx
