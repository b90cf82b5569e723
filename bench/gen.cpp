// Writes a mailer installation for the benchmark: a TARVEX.CFG whose
// COSTLOGFILE names C:\LOGS\COST$T.LOG, and the cost logs of tasks 1 to
// LOGS under DIR/LOGS. The calls are spread evenly over 1994 to 1999 with
// distinct seconds; with several logs each call goes to one of them, so the
// logs' times interleave. Same seed and size, same bytes.
//
//   gen DIR SEED CALLS LOGS
//
// Also writes DIR/AKAS: ten address patterns (whole nets) for -A.
//
//   gen --nodelist FILE SEED ENTRIES
//
// writes a nodelist of ENTRIES entries instead (code page 437, CR LF, a
// Ctrl-Z at the end): the zones, regions and nets of the calls above and as
// many more nets as the entries fill, with hubs, private, held and down
// nodes, flags and comment lines among them, as a network's weekly list
// has them.

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

struct Rng {
  uint64_t state;
  uint64_t Next() {  // splitmix64: the same sequence on every host
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

struct Net {
  int Zone;
  int Number;
  int Weight;
};

// A hobbyist network's mix: most calls stay in the home region.
constexpr Net kNets[] = {
    {2, 2454, 18}, {2, 240, 12}, {2, 2457, 9}, {2, 2426, 7}, {2, 2410, 6}, {2, 2437, 6},
    {2, 2401, 5},  {2, 246, 5},  {2, 2448, 4}, {2, 2432, 4}, {2, 280, 3},  {2, 292, 3},
    {2, 310, 3},   {2, 320, 2},  {1, 106, 3},  {1, 396, 2},  {3, 640, 2},  {44, 101, 3},
    {44, 102, 2},  {2, 5020, 1},
};
// The -A list: ten of the nets above, about half of the calls.
constexpr int kPatternNets[] = {1, 2, 4, 6, 8, 11, 14, 16, 17, 19};
constexpr const char* kDomains[] = {"fidonet", "kelpnet", "quillnet"};

// 01.01.1994 00:00:00 and the seconds up to the end of 30.12.1999 (the
// last day lies outside the program's default range).
constexpr int64_t kStart = 757382400;
constexpr int64_t kSpan = 2190LL * 86400;

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "gen: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

FILE* Create(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail(path);
  // Buffers live until the end of the program, past every fclose.
  static std::vector<std::unique_ptr<char[]>> buffers;
  buffers.push_back(std::make_unique<char[]>(1 << 20));
  std::setvbuf(f, buffers.back().get(), _IOFBF, 1 << 20);
  return f;
}

void Close(FILE* f, const std::string& path) {
  if (std::fclose(f) != 0) Fail(path);
}

int PickNet(Rng& rng) {
  int total = 0;
  for (const Net& n : kNets) total += n.Weight;
  int r = static_cast<int>(rng.Below(static_cast<uint32_t>(total)));
  for (int i = 0;; ++i) {
    r -= kNets[i].Weight;
    if (r < 0) return i;
  }
}

constexpr const char* kWords[] = {"Harbour", "Lantern", "Driftwood", "Salt",  "Quay",
                                   "Moor",    "Tide",    "Gull",      "Ferry", "Dune",
                                   "Beacon",  "Kelp",    "Reef",      "Cove",  "Br\x81" "cke"};
constexpr const char* kKinds[] = {"BBS", "Mailbox", "Point", "Board", "Node"};
constexpr const char* kFirst[] = {"Ann", "Ben", "Cara", "Dirk", "Edda", "Finn", "Greta", "Hal"};
constexpr const char* kLast[] = {"Marsh", "Quarry", "Holm", "Tamm", "Brack", "Fenske", "Rohr"};
constexpr const char* kFlags[] = {"CM,XA,V34,V42B", "XA,V32B", "CM,XA,V34,U,ICM", "XA",
                                  "CM,XA,VFC,V32B,V42B,MNP,U,IBN:24554"};

// One entry: keyword, number, system, location, sysop, phone, speed, flags.
void WriteEntry(FILE* f, Rng& rng, const char* keyword, int number) {
  std::fprintf(f, "%s,%d,%s_%s_%s,%s_%s,%s_%s,%d-%d-555-%04u,%s,%s\r\n", keyword, number,
               kWords[rng.Below(15)], kWords[rng.Below(15)], kKinds[rng.Below(5)],
               kWords[rng.Below(15)], rng.Below(2) == 0 ? "Bay" : "Hill", kFirst[rng.Below(8)],
               kLast[rng.Below(7)], 10 + static_cast<int>(rng.Below(89)),
               100 + static_cast<int>(rng.Below(899)), rng.Below(10000),
               rng.Below(3) == 0 ? "9600" : "33600", kFlags[rng.Below(5)]);
}

// The nodelist of gen --nodelist.
int WriteNodelist(const std::string& path, uint64_t seed, int64_t entries) {
  if (entries < 1 || entries > 10000000) {
    std::fprintf(stderr, "gen: ENTRIES 1..10000000\n");
    return 2;
  }
  Rng rng{seed};
  FILE* f = Create(path);
  std::fprintf(f, ";A Kelpnet Nodelist for Friday, 14 October 1994 -- Day number 287 : 00000\r\n"
                  ";A\r\n;A Made up for the benchmark: every name in it is invented.\r\n;A\r\n");
  // Each zone a quarter of the entries: the nets of the calls first, then
  // further nets, sixty to two hundred nodes each, eight nets to a region.
  constexpr int kZones[] = {1, 2, 3, 44};
  int64_t left = entries;
  int nextNet = 6000;  // above the nets of the calls
  for (int z = 0; z < 4 && left > 0; ++z) {
    const int zone = kZones[z];
    int64_t quota = z == 3 ? left : entries / 4;
    left -= quota;
    std::vector<int> callNets;
    for (const Net& n : kNets) {
      if (n.Zone == zone) callNets.push_back(n.Number);
    }
    size_t taken = 0;
    std::fprintf(f, ";S Zone %d\r\n", zone);
    WriteEntry(f, rng, "Zone", zone);
    --quota;
    for (int region = 10; quota > 0; ++region) {
      WriteEntry(f, rng, "Region", region);
      --quota;
      for (int k = 0; k < 8 && quota > 0; ++k) {
        const int number = taken < callNets.size() ? callNets[taken++] : nextNet++;
        WriteEntry(f, rng, "Host", number);
        --quota;
        const int nodes = 60 + static_cast<int>(rng.Below(140));
        for (int node = 1; node <= nodes && quota > 0; ++node, --quota) {
          const uint32_t pick = rng.Below(100);
          const char* keyword = pick < 3   ? "Hub"
                                : pick < 6 ? "Pvt"
                                : pick < 8 ? "Hold"
                                : pick < 10 ? "Down"
                                            : "";
          if (rng.Below(200) == 0) std::fprintf(f, ";S The next one moves soon\r\n");
          WriteEntry(f, rng, keyword, node);
        }
      }
    }
  }
  std::fprintf(f, ";A End of the list\r\n\x1a");
  Close(f, path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--nodelist") == 0) {
    return WriteNodelist(argv[2], std::strtoull(argv[3], nullptr, 10),
                         std::strtoll(argv[4], nullptr, 10));
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: gen DIR SEED CALLS LOGS | gen --nodelist FILE SEED ENTRIES\n");
    return 2;
  }
  const std::string dir = argv[1];
  Rng rng{std::strtoull(argv[2], nullptr, 10)};
  const int64_t calls = std::strtoll(argv[3], nullptr, 10);
  const int logs = std::atoi(argv[4]);
  if (calls < 1 || calls > kSpan || logs < 1 || logs > 64) {
    std::fprintf(stderr, "gen: CALLS 1..%" PRId64 ", LOGS 1..64\n", kSpan);
    return 2;
  }
  mkdir(dir.c_str(), 0777);
  mkdir((dir + "/LOGS").c_str(), 0777);

  {
    const std::string path = dir + "/TARVEX.CFG";
    FILE* f = Create(path);
    std::fprintf(f,
                 "; Benchmark system\r\nSysop          bench user\r\nComPort        1\r\n"
                 "AKA            2:2454/101@kelpnet\r\nLogFile        C:\\LOGS\\TARVEX$T.LOG\r\n"
                 "CostLogFile    C:\\LOGS\\COST$T.LOG\r\n");
    Close(f, path);
  }
  {
    const std::string path = dir + "/AKAS";
    FILE* f = Create(path);
    for (size_t i = 0; i < sizeof kPatternNets / sizeof kPatternNets[0]; ++i) {
      const Net& n = kNets[kPatternNets[i]];
      std::fprintf(f, "%s%d:%d/", i == 0 ? "" : ";", n.Zone, n.Number);
    }
    std::fprintf(f, "\n");
    Close(f, path);
  }

  std::vector<FILE*> files;
  std::vector<std::string> names;
  for (int t = 1; t <= logs; ++t) {
    names.push_back(dir + "/LOGS/COST" + std::to_string(t) + ".LOG");
    files.push_back(Create(names.back()));
    std::fprintf(files.back(),
                 "Tarvex CostLog of Task %d - Date Time Address Min Cost KbIn KbOut Flag\r\n", t);
  }

  // Call i falls in its own slice of the span, so the seconds are distinct
  // and rising; each block of LOGS calls is dealt out to the logs in a
  // shuffled order, so every log gets the same number of calls.
  std::vector<int> order(static_cast<size_t>(logs));
  for (int64_t i = 0; i < calls; ++i) {
    const int64_t slice = i * kSpan / calls;
    const int64_t width = (i + 1) * kSpan / calls - slice;
    const int64_t t = kStart + slice + rng.Below(static_cast<uint32_t>(width));
    const int k = static_cast<int>(i % logs);
    if (k == 0) {
      for (int j = 0; j < logs; ++j) order[static_cast<size_t>(j)] = j;
      for (int j = logs - 1; j > 0; --j) {
        std::swap(order[static_cast<size_t>(j)], order[rng.Below(static_cast<uint32_t>(j + 1))]);
      }
    }
    FILE* f = files[static_cast<size_t>(order[static_cast<size_t>(k)])];

    int y, mo, d;
    CivilFromDays(t / 86400, y, mo, d);
    const int s = static_cast<int>(t % 86400);
    const Net& net = kNets[PickNet(rng)];
    const int node = 1 + static_cast<int>(rng.Below(rng.Below(4) == 0 ? 999 : 120));
    char aka[64];
    int len = std::snprintf(aka, sizeof aka, "%d:%d/%d", net.Zone, net.Number, node);
    const uint32_t shape = rng.Below(100);
    if (shape < 25) {
      len += std::snprintf(aka + len, sizeof aka - len, ".%u", 1 + rng.Below(30));
    } else if (shape < 32) {
      len += std::snprintf(aka + len, sizeof aka - len, ".0");
    }
    if (shape >= 20 && shape < 35) {
      std::snprintf(aka + len, sizeof aka - len, "@%s", kDomains[rng.Below(3)]);
    }
    const uint32_t minutes = 1 + rng.Below(4) + (rng.Below(5) == 0 ? rng.Below(40) : 0);
    const uint32_t rate = 12 + rng.Below(37);
    const uint32_t kbIn = rng.Below(90 * minutes + 100);
    const uint32_t kbOut = rng.Below(30 * minutes + 30);
    std::fprintf(f, "%02d.%02d.%02d %02d:%02d:%02d %s %u %u %u %u %u\r\n", d, mo, y % 100,
                 s / 3600, s / 60 % 60, s % 60, aka, minutes, minutes * rate, kbIn, kbOut,
                 rng.Below(4) == 0 ? 0u : 1u);
  }
  for (size_t i = 0; i < files.size(); ++i) Close(files[i], names[i]);
  return 0;
}
