// The walk over the ordered calls, in batches for the writers.
#include <vector>

#include "platform/stages.h"
#include "report/report.h"

namespace tvx {

namespace {

// Calls handed on at once: a batch keeps a writer's threads busy.
constexpr size_t kBatchCalls = 65536;

}  // namespace

void WalkCalls(CostTree& tree, const std::vector<CallWriter>& writers) {
  std::vector<const CostRecord*> batch;
  const auto handOn = [&] {
    const platform::StageScope stage(platform::Stage::Format);
    for (const CallWriter& writer : writers) writer(CallBatch(batch));
    batch.clear();
  };
  const platform::StageScope stage(platform::Stage::Walk);
  tree.ForEach([&](void* item) {
    batch.push_back(static_cast<const CostRecord*>(item));
    if (batch.size() == kBatchCalls) handOn();
  });
  if (!batch.empty()) handOn();
}

}  // namespace tvx
