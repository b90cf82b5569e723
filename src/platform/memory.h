// The memory budget and the counted allocation: what "largest free block"
// and the stop for memory mean on a host with more than DOS had.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx::platform {

// The budget less what is allocated now, in bytes.
int32_t LargestFreeBlock();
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

}  // namespace tvx::platform
