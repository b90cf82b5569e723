// The memory budget and the counted allocation.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal.h"
#include "platform/platform.h"

namespace tvx::platform {

namespace {

constexpr int64_t kBudgetCap = 2147483647;
constexpr size_t kSmallLimit = 256;
constexpr size_t kGrain = 8;
constexpr size_t kClasses = kSmallLimit / kGrain;
// Chunks of 2 MiB on a 2 MiB boundary, which the host may back with one
// large page: the records and nodes of a big scan then cost a few page
// faults instead of one per 4 KiB.
constexpr size_t kChunkSize = 2 << 20;

struct FreeBlock {
  FreeBlock* Next;
};

// Chunks are chained through their first word and never given back: the
// blocks in them stay valid until the process ends.
struct ChunkHeader {
  ChunkHeader* Previous;
  uint64_t Padding;  // keeps the blocks after the header 16-byte aligned
};

bool budgetTaken = false;
int64_t budget = 0;
int64_t inUse = 0;
FreeBlock* freeLists[kClasses] = {};
ChunkHeader* lastChunk = nullptr;
char* carvePos = nullptr;
char* carveEnd = nullptr;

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

void EnsureBudget() {
  if (!budgetTaken) detail::TakeMemoryBudget();
}

// A chunk mapped on its own boundary: twice its size is mapped and the ends
// outside the boundary are given back. Where the host has no room for the
// double size, an unaligned chunk serves.
void* NewChunk() {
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

// Chunks mapped and touched ahead of their use (PrepareMemory), taken in
// turn by the carving.
constexpr size_t kMaxReady = 128;
void* readyChunks[kMaxReady] = {};
size_t readyFirst = 0;
size_t readyCount = 0;

void* NextChunk() {
  if (readyFirst < readyCount) return readyChunks[readyFirst++];
  return NewChunk();
}

void* CarveSmall(size_t classBytes) {
  if (static_cast<size_t>(carveEnd - carvePos) < classBytes) {
    void* raw = NextChunk();
    if (raw == nullptr) Stop(203);
    auto* chunk = static_cast<ChunkHeader*>(raw);
    chunk->Previous = lastChunk;
    lastChunk = chunk;
    carvePos = static_cast<char*>(raw) + sizeof(ChunkHeader);
    carveEnd = static_cast<char*>(raw) + kChunkSize;
  }
  void* block = carvePos;
  carvePos += classBytes;
  return block;
}

}  // namespace

namespace detail {

void TakeMemoryBudget() {
  int64_t available = AvailablePhysical();
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const int64_t cur = limit.rlim_cur > static_cast<rlim_t>(INT64_MAX)
                            ? INT64_MAX
                            : static_cast<int64_t>(limit.rlim_cur);
    int64_t room = cur - AddressSpaceInUse();
    if (room < 0) room = 0;
    if (room < available) available = room;
  }
  if (available > kBudgetCap) available = kBudgetCap;
  if (available < 0) available = 0;
  budget = available;
  budgetTaken = true;
}

void HostRefusedMemory() { Stop(203); }

}  // namespace detail

void SetFreeMemory(int32_t free) {
  EnsureBudget();
  budget = inUse + free;
}

int32_t LargestFreeBlock() {
  EnsureBudget();
  const int64_t free = budget - inUse;
  return free > 0 ? static_cast<int32_t>(free) : 0;
}

void* Allocate(size_t size) {
  EnsureBudget();
  if (!detail::AllocationAllowed()) Stop(203);
  const int64_t room = budget - inUse;
  if (room < 0 || size > static_cast<uint64_t>(room)) Stop(203);
  void* block = nullptr;
  if (size <= kSmallLimit) {
    const size_t cls = size == 0 ? 0 : (size - 1) / kGrain;
    if (freeLists[cls] != nullptr) {
      block = freeLists[cls];
      freeLists[cls] = freeLists[cls]->Next;
    } else {
      block = CarveSmall((cls + 1) * kGrain);
    }
  } else {
    block = std::malloc(size);
    if (block == nullptr) Stop(203);
  }
  inUse += static_cast<int64_t>(size);
  return block;
}

void PrepareMemory(size_t bytes) {
  constexpr size_t kUsable = kChunkSize - sizeof(ChunkHeader);
  size_t have = static_cast<size_t>(carveEnd - carvePos) + (readyCount - readyFirst) * kUsable;
  if (have >= bytes) return;
  if (readyFirst == readyCount) readyFirst = readyCount = 0;
  const size_t first = readyCount;
  while (have < bytes && readyCount < kMaxReady) {
    void* chunk = NewChunk();
    if (chunk == nullptr) break;  // the carving will ask again, and stop then
    readyChunks[readyCount++] = chunk;
    have += kUsable;
  }
  // The host clears each page when it is first touched; over the threads,
  // the clearing of a large scan's memory costs a fraction of its time.
  RunParallel(static_cast<int>(readyCount - first), [first](int i) {
    volatile char* page = static_cast<char*>(readyChunks[first + static_cast<size_t>(i)]);
    for (size_t at = 0; at < kChunkSize; at += 4096) page[at] = 0;
  });
}

void Release(void* block, size_t size) {
  if (block == nullptr) return;
  if (size <= kSmallLimit) {
    const size_t cls = size == 0 ? 0 : (size - 1) / kGrain;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->Next = freeLists[cls];
    freeLists[cls] = freed;
  } else {
    std::free(block);
  }
  inUse -= static_cast<int64_t>(size);
  if (inUse < 0) inUse = 0;
}

}  // namespace tvx::platform
