// The memory budget and the counted allocation: what "largest free block"
// and the stop for memory mean on a host with more than DOS had.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace tvx::platform {

// The budget less what is allocated now, in bytes.
int32_t LargestFreeBlock();
// Once the run's outputs are in place, what is left to do (the lines that
// say what it did) must not stop with 203 over new files: from then on the
// first refusal of the host is met by memory held back for it.
void DrawOnTheEndReserve();
// Whether a hard limit of the host bounds the memory: work whose use of the
// host's memory would then depend on how it is spread over the threads is
// done in one piece, so that a run stops at the same point at every thread
// count.
bool MemoryHardLimited();
// A block of size bytes, counted against the budget; stops with 203 when it
// does not fit or the host refuses.
void* Allocate(size_t size);
void Release(void* block, size_t size);
// A block for many small objects at once (records, nodes), counted like
// Allocate and carved from the same prepared memory. Its room is never
// reused: ReleaseRun gives back the count of any part of it, and the
// memory stays until the process ends.
void* AllocateRun(size_t size);
void ReleaseRun(size_t size);

// While one lives on a thread, a stop for memory there says what took it
// and what to do instead of the usual advice: "the nodelist's system
// names", "or name a smaller nodelist".
class MemoryTakenFor {
 public:
  MemoryTakenFor(const char* what, const char* advice);
  ~MemoryTakenFor();
  MemoryTakenFor(const MemoryTakenFor&) = delete;
  MemoryTakenFor& operator=(const MemoryTakenFor&) = delete;

 private:
  const char* what_;
  const char* advice_;
};

namespace detail {
// Whether the test's hook lets a spare allocation through.
bool SpareAllowed();
// While one lives on a thread, a block that the host refuses to a
// new (std::nothrow) there is nullptr instead of the stop for memory.
class RefusalGivesNull {
 public:
  RefusalGivesNull();
  ~RefusalGivesNull();
  RefusalGivesNull(const RefusalGivesNull&) = delete;
  RefusalGivesNull& operator=(const RefusalGivesNull&) = delete;
};
}  // namespace detail

// Memory that a run can do without, such as the nodelist's: taken from the
// host beside the budget, so it is no part of "Used", and a block that the
// host refuses is nullptr, never the stop for memory.
template <typename T>
std::unique_ptr<T[]> TryNewArray(size_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  if (count > SIZE_MAX / sizeof(T) || !detail::SpareAllowed()) return nullptr;
  const detail::RefusalGivesNull soft;
  return std::unique_ptr<T[]>(new (std::nothrow) T[count == 0 ? 1 : count]);
}

}  // namespace tvx::platform
