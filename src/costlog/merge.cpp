// The merge of the records of several logs, kept log by log, into the tree:
// placed as a reading log after log would place them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "costlog/scanning.h"
#include "platform/memory.h"
#include "platform/stages.h"
#include "platform/threads.h"
#include "support/tree.h"

namespace tvx {

namespace scan {

namespace {

using Entry = CostRuns::Entry;

// Each log's records in time order; a log not in order is put in order, a
// call before another of the same second.
void SortRuns(CostRuns& runs) {
  const auto earlier = [](const Entry& a, const Entry& b) { return a.Time < b.Time; };
  for (CostRuns::Run& run : runs.Files) {
    if (!std::is_sorted(run.begin(), run.end(), earlier)) {
      std::stable_sort(run.begin(), run.end(), earlier);
    }
  }
}

// The times at which the merge is cut into ranges, all calls of one second
// in one range (range k ends before the k-th). A small scan is merged in one
// range, without the threads; a large one in as many as the most threads
// take, whatever their count here, so that the merge takes the same memory
// at every thread count.
std::vector<UnixTime> SplitTimes(const CostRuns& runs) {
  std::vector<UnixTime> samples;
  constexpr size_t kSamplesPerRun = 64;
  for (const CostRuns::Run& run : runs.Files) {
    for (size_t k = 1; k < kSamplesPerRun && !run.empty(); ++k) {
      samples.push_back(run[run.size() * k / kSamplesPerRun].Time);
    }
  }
  std::sort(samples.begin(), samples.end());
  constexpr size_t kRangeMin = 32768;
  const size_t ranges = std::min<size_t>({static_cast<size_t>(2 * platform::kMostThreads),
                                          samples.size() + 1, runs.Pending / kRangeMin + 1});
  std::vector<UnixTime> splits;
  for (size_t k = 1; k < ranges; ++k) {
    const UnixTime t = samples[samples.size() * k / ranges];
    if (splits.empty() || t > splits.back()) splits.push_back(t);
  }
  return splits;
}

// The runs' records merged by time into merged and times, a call before one
// of the same second of a later log: the tree then takes each record as a
// reading log by log would, the first one read of each second. The ranges
// between the splitting times are merged over the threads.
void MergeRuns(const CostRuns& runs, const std::vector<UnixTime>& splits,
               std::vector<void*>& merged, std::vector<int32_t>& times) {
  struct Head {
    UnixTime Time;
    uint32_t Run;
  };
  const size_t files = runs.Files.size();
  const size_t count = splits.size() + 1;
  // Where each range begins in each run, and in the merged order.
  std::vector<size_t> starts((count + 1) * files);
  auto start = [&](size_t range, size_t file) -> size_t& { return starts[range * files + file]; };
  for (size_t f = 0; f < files; ++f) {
    const CostRuns::Run& run = runs.Files[f];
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
  merged.resize(outStart[count]);
  times.resize(outStart[count]);
  // Everything the ranges use is made here: the helpers allocate nothing.
  // Each range's heads and places in the runs are apart from the next
  // range's by a cache line at least: ranges merged side by side on two
  // threads would otherwise write the same lines at every step.
  constexpr size_t kLine = 64;
  const size_t headStride = (files * sizeof(Head) + kLine - 1) / kLine * kLine / sizeof(Head) +
                            kLine / sizeof(Head);
  const size_t nextStride = (files * sizeof(size_t) + kLine - 1) / kLine * kLine / sizeof(size_t) +
                            kLine / sizeof(size_t);
  std::vector<Head> headRoom(count * headStride);
  std::vector<size_t> nexts(count * nextStride);
  platform::RunParallel(static_cast<int>(count), [&](int range) {
    const platform::StageScope merging(platform::Stage::Place);
    const auto k = static_cast<size_t>(range);
    // The heads of the runs that still have records in the range, in the
    // order of the runs: the first of the earliest time is the one taken.
    Head* const heads = headRoom.data() + k * headStride;
    size_t live = 0;
    size_t* const next = nexts.data() + k * nextStride;
    for (size_t f = 0; f < files; ++f) {
      next[f] = start(k, f);
      if (next[f] < start(k + 1, f)) {
        heads[live++] = Head{runs.Files[f][next[f]].Time, static_cast<uint32_t>(f)};
      }
    }
    size_t out = outStart[k];
    while (live > 0) {
      size_t best = 0;
      for (size_t h = 1; h < live; ++h) {
        if (heads[h].Time < heads[best].Time) best = h;
      }
      const uint32_t r = heads[best].Run;
      const CostRuns::Run& run = runs.Files[r];
      const size_t stop = start(k + 1, r);
      size_t i = next[r];
      times[out] = run[i].Time;
      merged[out++] = run[i++].Record;
      next[r] = i;
      if (i < stop) {
        heads[best].Time = run[i].Time;
      } else {
        // The heads keep the order of the runs.
        for (size_t h = best + 1; h < live; ++h) heads[h - 1] = heads[h];
        --live;
      }
    }
  });
}

// Places the merged records in the tree. Times that rise strictly after
// every call in the tree, as calls in distinct seconds do, have their nodes
// planned in order and written over the threads.
void PlaceMerged(const std::vector<void*>& merged, const std::vector<int32_t>& times,
                 CostTree& tree) {
  bool rising = true;
  for (size_t i = 1; i < times.size() && rising; ++i) rising = times[i] > times[i - 1];
  int32_t greatest;
  if (rising && !times.empty() && !(tree.GreatestKey(greatest) && times.front() <= greatest)) {
    std::unique_ptr<uint8_t[]> levels(new uint8_t[times.size()]);
    std::vector<OrderedTree::AppendPlan> plans;
    plans.reserve((times.size() + OrderedTree::kMostPlanned - 1) / OrderedTree::kMostPlanned);
    for (size_t at = 0; at < times.size(); at += OrderedTree::kMostPlanned) {
      const size_t n = std::min(times.size() - at, OrderedTree::kMostPlanned);
      plans.push_back(tree.PlanAppends(n, levels.get() + at, merged.back(), times.back()));
    }
    // The nodes fill large pages of fresh memory, which the host clears at
    // the first touch: threads that touch one such page at once each clear
    // it, and all but one throw their work away. Each thread takes a run of
    // kPlansTogether plans, a large page's worth of nodes or more.
    constexpr size_t kPlansTogether = 32;
    const size_t tasks = (plans.size() + kPlansTogether - 1) / kPlansTogether;
    platform::RunParallel(static_cast<int>(tasks), [&](int t) {
      const platform::StageScope filling(platform::Stage::Place);
      const size_t first = static_cast<size_t>(t) * kPlansTogether;
      const size_t last = std::min(plans.size(), first + kPlansTogether);
      for (size_t p = first; p < last; ++p) {
        const size_t from = p * OrderedTree::kMostPlanned;
        OrderedTree::FillAppends(plans[p], [&](size_t k) {
          return std::pair<void*, int32_t>{merged[from + k], times[from + k]};
        });
      }
    });
    tree.LinkAppends(plans.data(), plans.size());
    return;
  }
  std::unique_ptr<bool[]> placed(new bool[merged.size()]);
  tree.InsertMany(merged.data(), merged.size(), placed.get(), times.data());
  for (size_t i = 0; i < merged.size(); ++i) {
    if (!placed[i]) DiscardRecord();
  }
}

}  // namespace

// Places the runs' records in the tree, merged by time.
void PlaceRuns(CostRuns& runs, CostTree& tree) {
  const platform::StageScope stage(platform::Stage::Place);
  SortRuns(runs);
  std::vector<void*> merged;
  std::vector<int32_t> times;
  MergeRuns(runs, SplitTimes(runs), merged, times);
  runs.Files.clear();
  runs.Pending = 0;
  PlaceMerged(merged, times, tree);
}

}  // namespace scan

void InsertRuns(CostRuns& runs, CostTree& tree) { scan::PlaceRuns(runs, tree); }

}  // namespace tvx
