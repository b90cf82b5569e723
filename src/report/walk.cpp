// The walk over the ordered calls, in batches for the writers, and the
// writing of every output of a run in it.
#include <memory>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/stages.h"
#include "platform/threads.h"
#include "report/outputs.h"

namespace tvx {

namespace {

// Calls handed on at once: a batch keeps a writer's threads busy.
constexpr size_t kBatchCalls = 65536;

}  // namespace

void WalkCalls(CostTree& tree, const std::vector<CallWriter>& writers) {
  // Two batches: the writers take one while the next is collected in the
  // background.
  std::vector<const CostRecord*> batches[2];
  for (auto& batch : batches) batch.reserve(kBatchCalls);
  OrderedTreeNode* at = tree.First();
  const auto collect = [&at](std::vector<const CostRecord*>& into) {
    const platform::StageScope stage(platform::Stage::Walk);
    into.clear();
    at = OrderedTree::WalkFrom(at, kBatchCalls, [&into](void* item) {
      into.push_back(static_cast<const CostRecord*>(item));
    });
  };
  collect(batches[0]);
  for (size_t current = 0; !batches[current].empty(); current ^= 1) {
    std::vector<const CostRecord*>& next = batches[current ^ 1];
    next.clear();
    std::optional<platform::BackgroundJob> collecting;
    if (at != nullptr) collecting.emplace([&] { collect(next); });
    {
      const platform::StageScope stage(platform::Stage::Format);
      for (const CallWriter& writer : writers) writer(CallBatch(batches[current]));
    }
    if (collecting) collecting->Finish();
  }
}

void WriteCostReport(Outputs& outputs, const RunFacts& facts, CostTree& tree) {
  for (Output& out : outputs) {
    if (out.Open) out.Open(facts);
  }
  // The tables are gathered once, beside the lines of the first output
  // that can take them, else on their own.
  std::unique_ptr<CallTables> tables;
  for (const Output& out : outputs) {
    if (out.NeedsTables && !tables) tables = std::make_unique<CallTables>();
    if (out.NeedsMonthNodes) tables->GatherMonthNodes(kMonthSystems);
  }
  std::vector<CallWriter> writers;
  bool gathered = tables == nullptr;
  for (Output& out : outputs) {
    if (!out.Calls) continue;
    CallTables* beside = !gathered && out.GathersTables ? tables.get() : nullptr;
    gathered = gathered || beside != nullptr;
    writers.push_back([&out, beside](CallBatch calls) { out.Calls(calls, beside); });
  }
  if (!gathered) writers.push_back(tables->Writer());
  WalkCalls(tree, writers);
  // All written out before any is put in place.
  for (Output& out : outputs) {
    if (out.Finish) out.Finish(facts, tables.get());
  }
  // As one set: a stop at any moment, or another run on the same names,
  // leaves every file old or every file new.
  platform::PutInPlaceTogether();
  for (Output& out : outputs) {
    if (out.PutInPlace) out.PutInPlace();
  }
}

void WriteAfterRun(Outputs& outputs) {
  for (Output& out : outputs) {
    if (out.AfterRun) out.AfterRun();
  }
}

}  // namespace tvx
