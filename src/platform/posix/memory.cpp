// POSIX: the memory available to the process and the chunks for small
// blocks.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/internal.h"

namespace tvx::platform::detail {

namespace {

int64_t AvailablePhysical() {
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, f) != nullptr) {
      if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
      kb = -1;
    }
    std::fclose(f);
    if (kb >= 0) return static_cast<int64_t>(kb) * 1024;
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<int64_t>(pages) * pageSize;
  return 0;
}

int64_t AddressSpaceInUse() {
  long long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

}  // namespace

int64_t HostAddressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX
                                                         : static_cast<int64_t>(limit.rlim_cur);
}

int64_t HostHardLimitBytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  const int64_t cur = limit.rlim_cur > static_cast<rlim_t>(INT64_MAX)
                          ? INT64_MAX
                          : static_cast<int64_t>(limit.rlim_cur);
  const int64_t room = cur - AddressSpaceInUse();
  return room > 0 ? room : 0;
}

int64_t HostMemoryAvailable() { return AvailablePhysical(); }

void* HostHoldReserve(size_t bytes) {
#ifdef M_ARENA_MAX
  // The helpers allocate from the one heap: a heap of a helper's own holds
  // tens of megabytes of the limit, wherever a helper happened to allocate
  // first, and the run would stop where the threads decide.
  mallopt(M_ARENA_MAX, 1);
#endif
  // Address space without pages: it counts against the limit alone.
  void* held = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return held == MAP_FAILED ? nullptr : held;
}

void HostGiveReserveBack(void* held, size_t bytes) { munmap(held, bytes); }

bool HostUseReserve(void* at, size_t bytes) { return mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0; }

// A chunk on a 2 MiB boundary, which the host may back with one large page:
// the records and nodes of a big scan then cost a few page faults instead
// of one per 4 KiB. Twice its size is mapped and the ends outside the
// boundary are given back; where the host has no room for the double size,
// an unaligned chunk serves.
void* HostNewChunk() {
  void* raw = mmap(nullptr, 2 * kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (raw == MAP_FAILED) {
    raw = mmap(nullptr, kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return raw == MAP_FAILED ? nullptr : raw;
  }
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kChunkSize - 1) & ~uintptr_t{kChunkSize - 1};
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + 2 * kChunkSize;
  if (end > aligned + kChunkSize) {
    munmap(reinterpret_cast<void*>(aligned + kChunkSize), end - (aligned + kChunkSize));
  }
  void* chunk = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(chunk, kChunkSize, MADV_HUGEPAGE);
#endif
  return chunk;
}

char* HostNewLargeRoom(size_t bytes, size_t& mapped) {
  mapped = 0;
  const size_t size = (bytes + kChunkSize - 1) & ~(kChunkSize - 1);
  void* raw = mmap(nullptr, size + kChunkSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kChunkSize - 1) & ~uintptr_t{kChunkSize - 1};
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + size + kChunkSize;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  auto* room = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  madvise(room, size, MADV_HUGEPAGE);
#endif
  mapped = size;
  return room;
}

void HostDropLargeRoom(char* room, size_t mapped) { munmap(room, mapped); }

}  // namespace tvx::platform::detail
