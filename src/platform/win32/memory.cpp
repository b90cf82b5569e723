// Windows: the memory available to the process and the chunks for small
// blocks.
#include "platform/win32/host.h"

#include <cstdint>

#include "platform/internal.h"

namespace tvx::platform::detail {

// The available physical memory, lowered to the address space left to the
// process (what a 32-bit address space or a job's limit leaves).
int64_t HostMemoryAvailable() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  uint64_t available = status.ullAvailPhys;
  if (status.ullAvailVirtual < available) available = status.ullAvailVirtual;
  return available > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(available);
}

// A job's limit is on the memory committed, which the budget follows: no
// room is held apart here.
int64_t HostHardLimitBytes() { return -1; }
int64_t HostAddressSpaceLimit() { return -1; }
void* HostHoldReserve(size_t) { return nullptr; }
void HostGiveReserveBack(void*, size_t) {}
bool HostUseReserve(void*, size_t) { return false; }

void* HostNewChunk() {
  return VirtualAlloc(nullptr, kChunkSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Large pages need a privilege that a user's console rarely has: new[]
// serves.
char* HostNewLargeRoom(size_t, size_t& mapped) {
  mapped = 0;
  return nullptr;
}

void HostDropLargeRoom(char*, size_t) {}

}  // namespace tvx::platform::detail
