// The tables' sums of each node, kept where a call finds them at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "report/outputs.h"

namespace tvx::report {

// The sums of each node in a table of open addressing, each beside its key
// (a node's key is below 2^48, so all ones marks a free slot): a call finds
// its node's sums in one place.
class NodeSums {
 public:
  // Asks the memory for the slot of a key that comes soon.
  void Prefetch(uint64_t key) const {
#if defined(__GNUC__) || defined(__clang__)
    if (!slots_.empty()) __builtin_prefetch(&slots_[Index(key)], 1);
#else
    static_cast<void>(key);
#endif
  }
  ExactSums& operator[](uint64_t key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t at = Index(key);
    while (slots_[at].Key != key) {
      if (slots_[at].Key == kFree) {
        slots_[at].Key = key;
        ++count_;
        break;
      }
      at = (at + 1) & (slots_.size() - 1);
    }
    return slots_[at].Sums;
  }
  size_t Size() const { return count_; }
  // Empty again, the room kept.
  void Clear() {
    if (count_ == 0) return;
    for (Slot& slot : slots_) slot = Slot{};
    count_ = 0;
  }
  template <typename Each>
  void ForEach(Each each) const {
    for (const Slot& slot : slots_) {
      if (slot.Key != kFree) each(slot.Key, slot.Sums);
    }
  }

 private:
  static constexpr uint64_t kFree = ~uint64_t{0};
  struct Slot {
    uint64_t Key = kFree;
    ExactSums Sums;
  };
  size_t Index(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const size_t size = old.empty() ? 256 : old.size() * 2;
    shift_ = 64;
    for (size_t n = size; n > 1; n >>= 1) --shift_;
    slots_.assign(size, Slot{});
    for (const Slot& slot : old) {
      if (slot.Key == kFree) continue;
      size_t at = Index(slot.Key);
      while (slots_[at].Key != kFree) at = (at + 1) & (size - 1);
      slots_[at] = slot;
    }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
  int shift_ = 64;
};

}  // namespace tvx::report
