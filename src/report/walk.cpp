// The walk over the ordered calls, in batches for the writers.
#include <optional>
#include <vector>

#include "platform/stages.h"
#include "platform/threads.h"
#include "report/report.h"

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

}  // namespace tvx
