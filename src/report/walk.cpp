// The walk over the ordered calls, in batches for the formats' writers,
// with the tables gathered in it.
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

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

std::unique_ptr<CallTables> TablesFor(const std::vector<FormatAt>& formats, const RunAsked& asked) {
  TablesNeeded most = TablesNeeded::kNone;
  for (const FormatAt& at : formats) most = std::max(most, at.Format->Needs);
  if (most == TablesNeeded::kNone) return nullptr;
  auto tables = std::make_unique<CallTables>(asked.PeriodStart);
  if (most == TablesNeeded::kMonthNodes) tables->GatherMonthNodes(kMonthSystems);
  return tables;
}

std::vector<CallWriter> WritersFor(const std::vector<FormatAt>& formats, CallTables* tables) {
  std::vector<CallWriter> writers;
  bool gathered = tables == nullptr;
  for (const FormatAt& at : formats) {
    if (!at.Format->Calls) continue;
    CallTables* beside = gathered ? nullptr : tables;
    gathered = true;
    writers.push_back(
        [at, beside](CallBatch calls) { at.Format->Calls(*at.Sink, calls, beside); });
  }
  if (!gathered) writers.push_back(tables->Writer());
  return writers;
}

void HandCalls(const std::vector<FormatAt>& formats, CallTables* tables, CostTree& tree) {
  WalkCalls(tree, WritersFor(formats, tables));
}

}  // namespace tvx
