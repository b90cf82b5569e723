// The outputs written while the logs are read: made before the scan, and
// each window's calls written in the background of the next window's
// reading, as long as every call goes after all those before it. The
// tables are gathered beside them, so that what the other outputs need
// at the end is there.
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/stages.h"
#include "platform/threads.h"
#include "report/outputs.h"

namespace tvx {

void StreamEnd::operator()(StreamedOutputs* stream) const { delete stream; }

Stream StartStream(AskedOutputs& outputs, int periodStart, const Nodelist* names, CostTree& tree) {
  // On one thread nothing goes on beside the scan, and the lines cost more
  // written between its windows than after it.
  if (!platform::MayCreateEarly() || platform::ThreadCount() < 2) return nullptr;
  Stream stream(new StreamedOutputs);
  stream->Tree = &tree;
  const RunAsked asked = [periodStart] {
    RunAsked a;
    a.PeriodStart = periodStart;
    return a;
  }();
  const std::vector<LogFigures> noLogs;
  const RunFacts facts{asked, noLogs, names};
  std::vector<FormatAt> all;
  // The files are put in place in the order they were made: only the
  // outputs before the first that cannot be written so are.
  bool taking = true;
  for (AskedOutput& out : outputs) {
    all.push_back(FormatAt{&out.Format, nullptr});
    if (!taking || out.Format.WritesNoFile || (out.Format.AfterTheRun && out.Name == "-")) continue;
    auto file = std::make_unique<StreamedOutputs::File>();
    taking = out.Format.Build && out.Make != nullptr;
    if (taking) {
      const platform::StageScope stage(platform::Stage::Write);
      taking = platform::TryCreateEarly(out.Name, file->Out);
    }
    if (!taking) continue;
    file->Output = &out;
    file->Format = out.Make();
    file->Sink.File = &file->Out;
    if (file->Format.Before) file->Format.Before(file->Sink, facts);
    stream->Files.push_back(std::move(file));
  }
  if (stream->Files.empty()) return nullptr;
  stream->Tables = TablesFor(all, asked);
  return stream;
}

namespace {

// Hands on the calls placed since the last, from the window's blocks where
// they are all it placed, else from the tree: their lines built over the
// threads, then written in the background of the scan where a helper takes
// it (at once when last); false once a call went elsewhere.
bool HandOn(StreamedOutputs& s, const WindowCalls& calls, bool last) {
  if (!s.InOrder) return false;
  if (s.Tree->PlacedWithin()) {
    // Nothing more is written so; the platform's one background job is
    // free again for the end.
    s.InOrder = false;
    s.Writing.reset();
    return false;
  }
  std::vector<const CostRecord*>& batch = s.Batch;
  {
    const platform::StageScope stage(platform::Stage::Walk);
    batch.clear();
    if (calls.All) {
      for (const WindowCalls::Block& block : *calls.Blocks) {
        for (size_t i = 0; i < block.Count; ++i) batch.push_back(block.Records + i);
      }
      if (!batch.empty()) s.Last = calls.Last;
    } else {
      for (OrderedTreeNode* node = s.Last != nullptr ? s.Last->Next()[0] : s.Tree->First();
           node != nullptr; node = node->Next()[0]) {
        batch.push_back(static_cast<const CostRecord*>(node->Item));
        s.Last = node;
      }
    }
  }
  // The lines built before are written before the room is built again.
  if (s.Writing) {
    s.Writing->Finish();
    s.Writing.reset();
  }
  if (batch.empty()) return true;
  CallTables* tables = s.Tables.get();
  for (const std::unique_ptr<StreamedOutputs::File>& file : s.Files) {
    file->Format.Build(CallBatch(batch), tables);
    tables = nullptr;
  }
  const auto put = [&s] {
    for (const std::unique_ptr<StreamedOutputs::File>& file : s.Files) file->Format.Put(file->Sink);
  };
  if (last) {
    put();
  } else {
    s.Writing.emplace(put);
  }
  return true;
}

}  // namespace

WindowTaken StreamTaker(StreamedOutputs& stream) {
  return [&stream](const WindowCalls& calls) { HandOn(stream, calls, false); };
}

bool StreamHolds(StreamedOutputs& stream) {
  // What no window said is in the tree still.
  if (!HandOn(stream, WindowCalls{nullptr, false, nullptr}, true)) return false;
  for (const std::unique_ptr<StreamedOutputs::File>& file : stream.Files) {
    if (file->Out.EarlyError != 0) return false;
  }
  for (const std::unique_ptr<StreamedOutputs::File>& file : stream.Files) file->Out.Early = false;
  return true;
}

StreamedOutputs::File* StreamedFile(StreamedOutputs& stream, const AskedOutput& out) {
  for (const std::unique_ptr<StreamedOutputs::File>& file : stream.Files) {
    if (file->Output == &out) return file.get();
  }
  return nullptr;
}

}  // namespace tvx
