// The merge of the records of several logs, kept log by log, into the tree:
// placed as a reading log after log would place them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "costlog/scanning.h"
#include "platform/memory.h"
#include "platform/stages.h"
#include "platform/threads.h"
#include "support/tree.h"

namespace tvx {

namespace scan {

// Places the runs' records in the tree, merged by time.
void PlaceRuns(CostRuns& runs, CostTree& tree) {
  const platform::StageScope stage(platform::Stage::Place);
  // Each log's records in time order; a log not in order is put in order,
  // a call before another of the same second.
  using Entry = CostRuns::Entry;
  const auto earlier = [](const Entry& a, const Entry& b) { return a.Time < b.Time; };
  for (std::vector<Entry>& run : runs.Files) {
    if (!std::is_sorted(run.begin(), run.end(), earlier)) {
      std::stable_sort(run.begin(), run.end(), earlier);
    }
  }
  // Merged by time, a call before one of the same second of a later log:
  // the tree then takes each record as a reading log by log would, the
  // first one read of each second. The times are cut into ranges at a few
  // splitting times, all calls of one second in one range, and the ranges
  // are merged over the threads.
  struct Head {
    UnixTime Time;
    uint32_t Run;
  };
  const size_t files = runs.Files.size();
  std::vector<UnixTime> samples;
  constexpr size_t kSamplesPerRun = 64;
  for (const std::vector<Entry>& run : runs.Files) {
    for (size_t k = 1; k < kSamplesPerRun && !run.empty(); ++k) {
      samples.push_back(run[run.size() * k / kSamplesPerRun].Time);
    }
  }
  std::sort(samples.begin(), samples.end());
  // A small scan is merged in one range, without the threads; a large one
  // in as many as the most threads take, whatever their count here, so that
  // the merge takes the same memory at every thread count.
  constexpr size_t kRangeMin = 32768;
  const size_t ranges = std::min<size_t>({static_cast<size_t>(2 * platform::kMostThreads),
                                          samples.size() + 1, runs.Pending / kRangeMin + 1});
  std::vector<UnixTime> splits;  // range k ends before splits[k]
  for (size_t k = 1; k < ranges; ++k) {
    const UnixTime t = samples[samples.size() * k / ranges];
    if (splits.empty() || t > splits.back()) splits.push_back(t);
  }
  const size_t count = splits.size() + 1;
  // Where each range begins in each run, and in the merged order.
  std::vector<size_t> starts((count + 1) * files);
  auto start = [&](size_t range, size_t file) -> size_t& { return starts[range * files + file]; };
  for (size_t f = 0; f < files; ++f) {
    const std::vector<Entry>& run = runs.Files[f];
    start(0, f) = 0;
    for (size_t k = 1; k < count; ++k) {
      start(k, f) = static_cast<size_t>(
          std::lower_bound(run.begin(), run.end(), splits[k - 1],
                           [](const Entry& e, UnixTime t) { return e.Time < t; }) -
          run.begin());
    }
    start(count, f) = run.size();
  }
  std::vector<size_t> outStart(count + 1, 0);
  for (size_t k = 0; k < count; ++k) {
    size_t n = 0;
    for (size_t f = 0; f < files; ++f) n += start(k + 1, f) - start(k, f);
    outStart[k + 1] = outStart[k] + n;
  }
  std::vector<void*> merged(outStart[count]);
  std::vector<int32_t> times(outStart[count]);
  // Everything the ranges use is made here: the helpers allocate nothing.
  std::vector<std::vector<Head>> headLists(count);
  for (auto& heads : headLists) heads.reserve(files);
  std::vector<size_t> nexts(count * files);
  platform::RunParallel(static_cast<int>(count), [&](int range) {
    const platform::StageScope merging(platform::Stage::Place);
    const auto k = static_cast<size_t>(range);
    // The heads of the runs that still have records in the range, in the
    // order of the runs: the first of the earliest time is the one taken.
    std::vector<Head>& heads = headLists[k];
    size_t* const next = nexts.data() + k * files;
    for (size_t f = 0; f < files; ++f) {
      next[f] = start(k, f);
      if (next[f] < start(k + 1, f)) {
        heads.push_back(Head{runs.Files[f][next[f]].Time, static_cast<uint32_t>(f)});
      }
    }
    size_t out = outStart[k];
    while (!heads.empty()) {
      size_t best = 0;
      for (size_t h = 1; h < heads.size(); ++h) {
        if (heads[h].Time < heads[best].Time) best = h;
      }
      const uint32_t r = heads[best].Run;
      const std::vector<Entry>& run = runs.Files[r];
      const size_t stop = start(k + 1, r);
      size_t i = next[r];
      times[out] = run[i].Time;
      merged[out++] = run[i++].Record;
      next[r] = i;
      if (i < stop) {
        heads[best].Time = run[i].Time;
      } else {
        heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(best));
      }
    }
  });
  std::unique_ptr<bool[]> placed(new bool[merged.size()]);
  tree.InsertMany(merged.data(), merged.size(), placed.get(), times.data());
  for (size_t i = 0; i < merged.size(); ++i) {
    if (!placed[i]) DiscardRecord();
  }
  runs.Files.clear();
  runs.Pending = 0;
}

}  // namespace scan

void InsertRuns(CostRuns& runs, CostTree& tree) {
  platform::PrepareMemory(runs.Pending * OrderedTree::AverageNodeBytes());
  scan::PlaceRuns(runs, tree);
}

}  // namespace tvx
