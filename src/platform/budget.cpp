// The memory budget and the counted allocation, the same on every host; the
// host gives the memory available and the chunks for small blocks.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

constexpr int64_t kBudgetCap = 2147483647;
constexpr size_t kSmallLimit = 256;
constexpr size_t kGrain = 8;
constexpr size_t kClasses = kSmallLimit / kGrain;

struct FreeBlock {
  FreeBlock* Next;
};

// Chunks are never given back: the blocks in them stay valid until the
// process ends. The carving begins a header's room into each (where the
// chunks were once chained) and writes nothing there, so that a fresh
// chunk's memory is first touched by the work that fills its blocks.
// Runs larger than a chunk's carving takes are chained through the header.
struct ChunkHeader {
  ChunkHeader* Previous;
  uint64_t Padding;  // keeps the blocks after the header 16-byte aligned
};

bool budgetTaken = false;
int64_t budget = 0;
// What bounds the budget, for the words of a stop with 203.
enum class Bound { kAvailable, kAddressSpace, kCap, kSet } bound = Bound::kAvailable;
// The budget was met, rather than the host refusing memory.
std::atomic<bool> budgetMet{false};

[[noreturn]] void StopBudgetMet() {
  budgetMet.store(true, std::memory_order_relaxed);
  Stop(kOutOfMemory);
}
bool hardLimit = false;  // the host bounds the process's memory
// The helpers the memory allows, and the reserve kept for their stacks and
// buffers under a hard limit: one slot each, made usable as it is first
// used. Once a helper runs on its slot the reserve stays to the end.
constexpr int kMostHelpers = detail::kMaxThreads - 1;
int helpersAllowed = kMostHelpers;
char* helperReserve = nullptr;
int helperSlots = 0;
bool slotInUse[kMostHelpers] = {};
bool reserveInUse = false;
int64_t inUse = 0;
FreeBlock* freeLists[kClasses] = {};
// The spare allocations under way on this thread (TryNewArray).
thread_local int refusalsGiveNull = 0;
// What takes the memory on this thread where it is not the calls, and what
// to do about it (MemoryTakenFor).
thread_local const char* memoryWhat = nullptr;
thread_local const char* memoryAdvice = nullptr;
ChunkHeader* largeRuns = nullptr;  // runs larger than a chunk's carving takes
char* carvePos = nullptr;
char* carveEnd = nullptr;
// Host memory held back for the end of a run whose outputs are in place,
// and whether a refusal may take it now. A handler of a refusal on any
// thread reads them, so they are atomic.
constexpr size_t kEndReserve = detail::kWriteBlock + (256 << 10);
std::atomic<void*> endReserve{nullptr};
std::atomic<bool> endReserveOpen{false};

void GiveHelperReserveBack() {
  if (helperReserve == nullptr || reserveInUse) return;
  detail::HostGiveReserveBack(helperReserve, static_cast<size_t>(helperSlots) * detail::kHelperMemory);
  helperReserve = nullptr;
  helperSlots = 0;
}

void EnsureBudget() {
  if (!budgetTaken) detail::TakeMemoryBudget();
}

// Slot k of the reserve, made usable, at offset; nullptr without one.
char* Slot(int k, size_t offset) {
  EnsureBudget();
  if (helperReserve == nullptr || k < 0 || k >= helperSlots) return nullptr;
  char* slot = helperReserve + static_cast<size_t>(k) * detail::kHelperMemory;
  if (!slotInUse[k]) {
    // The guard page below the stack stays inaccessible.
    if (!detail::HostUseReserve(slot + detail::kHelperGuard,
                             detail::kHelperMemory - detail::kHelperGuard)) {
      return nullptr;
    }
    slotInUse[k] = true;
    reserveInUse = true;
  }
  return slot + offset;
}

void* CarveSmall(size_t classBytes) {
  if (static_cast<size_t>(carveEnd - carvePos) < classBytes) {
    void* raw = detail::HostNewChunk();
    if (raw == nullptr) Stop(kOutOfMemory);
    carvePos = static_cast<char*>(raw) + sizeof(ChunkHeader);
    carveEnd = static_cast<char*>(raw) + detail::kChunkSize;
  }
  void* block = carvePos;
  carvePos += classBytes;
  return block;
}

}  // namespace

namespace detail {

void TakeMemoryBudget() {
  GiveHelperReserveBack();
  endReserveOpen = false;
  if (endReserve.load() == nullptr) endReserve = std::malloc(kEndReserve);
  int64_t available = HostMemoryAvailable();
  helpersAllowed = kMostHelpers;
  const int64_t limit = HostHardLimitBytes();
  hardLimit = limit >= 0;
  if (limit >= 0) {
    // Under a hard limit the helpers' stacks and buffers are kept out of
    // the budget, the same at every thread count, and held apart so that
    // nothing else takes their memory: the run then stops at the same point
    // on one thread as on many. Where the limit is small, fewer helpers are
    // allowed.
    const int64_t affordable = limit / 16 / static_cast<int64_t>(kHelperMemory);
    helpersAllowed = static_cast<int>(std::min<int64_t>(kMostHelpers, affordable));
    if (reserveInUse) helpersAllowed = std::min(helpersAllowed, helperSlots);
    const size_t kept = static_cast<size_t>(helpersAllowed) * kHelperMemory;
    if (helperReserve == nullptr && kept > 0) {
      helperReserve = static_cast<char*>(HostHoldReserve(kept));
      helperSlots = helperReserve != nullptr ? helpersAllowed : 0;
    }
    if (limit - static_cast<int64_t>(kept) < available) {
      available = limit - static_cast<int64_t>(kept);
      bound = Bound::kAddressSpace;
    } else {
      bound = Bound::kAvailable;
    }
  } else {
    bound = Bound::kAvailable;
  }
  if (available > kBudgetCap) {
    available = kBudgetCap;
    bound = Bound::kCap;
  }
  if (available < 0) available = 0;
  budget = available;
  budgetTaken = true;
}

int HelpersAllowed() {
  EnsureBudget();
  return helpersAllowed;
}

void* HelperStack(int k) { return Slot(k, kHelperGuard); }

void OnRefusedMemory() {
  // The nothrow allocation takes this as its refusal and gives nullptr.
  if (refusalsGiveNull > 0) throw std::bad_alloc();
  // The allocation is tried again once the reserve is given back.
  if (endReserveOpen.load()) {
    if (void* reserve = endReserve.exchange(nullptr)) {
      std::free(reserve);
      return;
    }
  }
  Stop(kOutOfMemory);
}

bool SpareAllowed() { return AskFaultHook(Operation::Spare).Error == 0; }

RefusalGivesNull::RefusalGivesNull() { ++refusalsGiveNull; }
RefusalGivesNull::~RefusalGivesNull() { --refusalsGiveNull; }

size_t MemoryStopWords(char* out, size_t room) {
  const char* const kNarrow =
      memoryAdvice != nullptr ? memoryAdvice : "or read fewer calls (-DF, -DT, -A, one task's log)";
  if (memoryWhat != nullptr) {
    const int n = std::snprintf(out, room,
                                "tvxcost: out of memory: %s take more than is left: free memory, "
                                "%s\n",
                                memoryWhat, kNarrow);
    return n > 0 ? std::min(static_cast<size_t>(n), room - 1) : 0;
  }
  const long long mb = static_cast<long long>(budget / (1024 * 1024));
  const int64_t limit = detail::HostAddressSpaceLimit();
  const long long limitMb = static_cast<long long>(limit / (1024 * 1024));
  int n = 0;
  if (!budgetMet.load(std::memory_order_relaxed)) {
    n = limit >= 0 ? std::snprintf(out, room,
                                  "tvxcost: out of memory: the host refused more under the "
                                  "address-space limit of %lld MB (ulimit -v): raise it, %s\n",
                                  limitMb, kNarrow)
                  : std::snprintf(out, room,
                                  "tvxcost: out of memory: the host refused more: free memory, "
                                  "%s\n",
                                  kNarrow);
  } else if (bound == Bound::kAddressSpace) {
    n = std::snprintf(out, room,
                      "tvxcost: out of memory: the address-space limit (ulimit -v) leaves the "
                      "run %lld MB, which it has used: raise the limit, %s\n",
                      mb, kNarrow);
  } else if (bound == Bound::kCap) {
    n = std::snprintf(out, room,
                      "tvxcost: out of memory: the run has used the %lld MB that it counts in, "
                      "its own limit, which cannot be raised: %s\n",
                      mb, kNarrow);
  } else if (bound == Bound::kSet) {
    n = std::snprintf(out, room, "tvxcost: out of memory: the run has used the memory left to it\n");
  } else {
    n = std::snprintf(out, room,
                      "tvxcost: out of memory: the run has used the %lld MB that were free on "
                      "this host when it began: free memory, %s\n",
                      mb, kNarrow);
  }
  return n > 0 ? std::min(static_cast<size_t>(n), room - 1) : 0;
}

}  // namespace detail

void* ThreadBuffer(int k) {
  return Slot(k, detail::kHelperGuard + detail::kHelperStack);
}

void SetFreeMemory(int32_t free) {
  EnsureBudget();
  budget = inUse + free;
  bound = Bound::kSet;
}

bool MemoryHardLimited() {
  EnsureBudget();
  return hardLimit;
}

void DrawOnTheEndReserve() { endReserveOpen = true; }

MemoryTakenFor::MemoryTakenFor(const char* what, const char* advice)
    : what_(memoryWhat), advice_(memoryAdvice) {
  memoryWhat = what;
  memoryAdvice = advice;
}

MemoryTakenFor::~MemoryTakenFor() {
  memoryWhat = what_;
  memoryAdvice = advice_;
}

int32_t LargestFreeBlock() {
  EnsureBudget();
  const int64_t free = budget - inUse;
  return free > 0 ? static_cast<int32_t>(free) : 0;
}

void* Allocate(size_t size) {
  EnsureBudget();
  if (!detail::AllocationAllowed()) Stop(kOutOfMemory);
  const int64_t room = budget - inUse;
  if (room < 0 || size > static_cast<uint64_t>(room)) StopBudgetMet();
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
    if (block == nullptr) Stop(kOutOfMemory);
  }
  inUse += static_cast<int64_t>(size);
  return block;
}

void* AllocateRun(size_t size) {
  EnsureBudget();
  if (!detail::AllocationAllowed()) Stop(kOutOfMemory);
  const int64_t room = budget - inUse;
  if (room < 0 || size > static_cast<uint64_t>(room)) StopBudgetMet();
  const size_t bytes = (size + kGrain - 1) / kGrain * kGrain;
  void* block = nullptr;
  if (bytes <= (detail::kChunkSize - sizeof(ChunkHeader)) / 4) {
    block = CarveSmall(bytes == 0 ? kGrain : bytes);
  } else {
    // A run too large for the chunks is a block of its own, chained as
    // they are and kept to the end.
    void* raw = std::malloc(sizeof(ChunkHeader) + bytes);
    if (raw == nullptr) Stop(kOutOfMemory);
    auto* own = static_cast<ChunkHeader*>(raw);
    own->Previous = largeRuns;
    largeRuns = own;
    block = own + 1;
  }
  inUse += static_cast<int64_t>(size);
  return block;
}

void ReleaseRun(size_t size) {
  inUse -= static_cast<int64_t>(size);
  if (inUse < 0) inUse = 0;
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
