// Times what reading a nodelist adds to a run: one read of the file as the
// NODELIST line names it, in this fresh process, as a run would do it once;
// then a lookup of every address the list names.
//
//   tvxcost-nodelist-bench NAME
//     ->  "entries 39990 malformed 0 repeated 10 read_ms 6.123 lookup_ns 41.2"
//
// NAME is what a NODELIST line could hold: the file, or its directory.
//
// bench/run.sh runs it several times and takes the best.
#include <chrono>
#include <cstdio>
#include <string>

#include "nodelist/nodelist.h"
#include "platform/startup.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tvxcost-nodelist-bench NAME\n");
    return 2;
  }
  tvx::platform::InitPlatformForProcess(1, argv);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const tvx::Nodelist list = tvx::ReadConfiguredNodelist(argv[1]);
  const Clock::time_point read = Clock::now();
  if (list.Count == 0) {
    std::fprintf(stderr, "tvxcost-nodelist-bench: no entries read from %s\n", argv[1]);
    return 1;
  }
  // Every listed address, and as many that are not, in the list's order
  // turned about, so that the searches do not follow one another.
  size_t found = 0;
  for (size_t i = list.Count; i-- > 0;) {
    const uint64_t key = list.Nodes[i].Address;
    const auto zone = static_cast<uint16_t>(key >> 32);
    const auto net = static_cast<uint16_t>(key >> 16);
    const auto node = static_cast<uint16_t>(key);
    found += tvx::FindNode(list, tvx::AkaAddress{zone, net, node, 3}).has_value();
    found += tvx::FindNode(list, tvx::AkaAddress{zone, net, static_cast<uint16_t>(node + 40000), 0})
                 .has_value();
  }
  const Clock::time_point looked = Clock::now();
  if (found < list.Count) {
    std::fprintf(stderr, "tvxcost-nodelist-bench: %zu of %zu entries found\n", found, list.Count);
    return 1;
  }
  const double readMs = std::chrono::duration<double, std::milli>(read - start).count();
  const double lookupNs =
      std::chrono::duration<double, std::nano>(looked - read).count() / (2.0 * list.Count);
  std::printf("entries %u malformed %u repeated %u read_ms %.3f lookup_ns %.1f\n",
              list.Figures.Entries, list.Figures.Malformed, list.Figures.Repeated, readMs,
              lookupNs);
  return 0;
}
