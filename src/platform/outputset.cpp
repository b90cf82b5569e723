// Files on every host: the create of an output, beside its name where it
// is a regular file, and the putting in place of the outputs as one set,
// put back where an end comes in the middle of it.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/fileparts.h"
#include "platform/memory.h"

namespace tvx::platform {

namespace {

using detail::CloseKept;
using detail::DirectoryOf;
using detail::EndsHeld;
using detail::EntryKind;
using detail::ReachesStandardOutput;
using detail::StandardOutput;
using detail::StandardOutputNow;
using detail::StopSaying;
using detail::Swap;
using detail::TakeKept;
using detail::Target;
using detail::WasRead;

// The waits for another run's lock on the outputs' directory, as for a log
// that another process holds.
constexpr int kLockWaits = 21;
constexpr int kLockWaitMs = 500;

using detail::kMostBeside;

// The created files that are not yet in place, one to each of the host's
// fixed rooms for a name beside: an end of the program removes them
// (module state, since the end comes through Exit, not through scopes).
OutFile* unfinished[kMostBeside] = {};
// Whether each room names a file beside that exists. A handler of the end
// reads them, so they are lock-free; they and unfinished change only while
// the ends are held.
std::atomic<bool> besideNamed[kMostBeside] = {};
static_assert(std::atomic<bool>::is_always_lock_free);

void ForgetUnfinished(int slot) {
  besideNamed[slot] = false;
  unfinished[slot] = nullptr;
  detail::HostReleaseBeside(slot);
}

// The room of a file, or -1.
int SlotOf(const OutFile* file) {
  for (int slot = 0; slot < kMostBeside; ++slot) {
    if (unfinished[slot] == file) return slot;
  }
  return -1;
}

// What the name holds decides how the file is made: a directory is
// refused, and a file this run reads is never replaced.
Target TargetOf(std::string& hostPath) {
  Target target;
  const int result = detail::HostTarget(hostPath, target);
  if (!target.Refusal.empty()) StopSaying(result != 0 ? result : kAccessDenied, target.Refusal);
  if (result != 0) StopOnFile(result, "cannot create", hostPath);
  if (target.Is == EntryKind::kDirectory) {
    StopSaying(kAccessDenied, "cannot create " + hostPath + ": it is a directory");
  }
  // The last guard for the inputs: the report never replaces one.
  const auto refuseInput = [&] {
    if (!target.Known) return;
    if (WasRead(target.Id)) {
      StopSaying(kAccessDenied, hostPath + " is a file this run reads: it is not replaced");
    }
    if (detail::WasNamedInput(target.Id)) {
      StopSaying(kAccessDenied,
                 hostPath + " is an input that the configuration names: it is not replaced");
    }
  };
  refuseInput();
  if (target.Is == EntryKind::kRegular) {
    if (const int refused = detail::HostMayRewrite(hostPath, target); refused != 0) {
      StopOnFile(refused, "cannot replace", hostPath);
    }
    refuseInput();
  }
  return target;
}

// Opens what is no regular file where it is; stops when it cannot be.
HostFile* OpenInPlace(const std::string& hostPath, Target& target) {
  HostFile* made = nullptr;
  const int result = detail::HostCreateInPlace(hostPath, target, made);
  if (!target.Refusal.empty()) StopSaying(result != 0 ? result : kAccessDenied, target.Refusal);
  if (result != 0) StopOnFile(result, "cannot create", hostPath);
  return made;
}

// Makes the file beside its final name in the slot and marks it unfinished
// the moment it exists: nothing in between can stop the program. What
// ended runs left in the directory goes before the first file of this run
// there.
int MakeBeside(OutFile& file, int slot) {
  const std::string dir = DirectoryOf(file.HostPath);
  if (std::none_of(std::begin(unfinished), std::end(unfinished), [&](const OutFile* other) {
        return other != nullptr && DirectoryOf(other->HostPath) == dir;
      })) {
    detail::HostSweepBeside(file.HostPath);
  }
  HostFile* made = nullptr;
  bool named = false;
  int result;
  {
    EndsHeld held;
    result = detail::HostMakeBeside(slot, file.HostPath, made, named);
    if (result == 0) {
      file.Host = made;
      file.Pending = true;
      unfinished[slot] = &file;
      besideNamed[slot] = named;
    }
  }
  if (result == 0) file.Beside = named ? detail::HostBesideName(slot) : std::string();
  return result;
}

// Makes the file beside its final name. One that cannot be made is
// refused: a file is never rewritten where it stands, where a stop would
// leave it half written.
void StartBeside(OutFile& file, const Target& target) {
  const int slot = SlotOf(nullptr);
  // More outputs at once than the rooms hold is a fault of the program.
  if (slot < 0) StopSaying(kAccessDenied, "too many files being written at once");
  if (const int result = MakeBeside(file, slot); result != 0) {
    StopOnFile(result, "cannot make the temporary file beside", file.HostPath);
  }
  if (const int set = detail::HostSetUpBeside(*file.Host, target); set != 0) {
    StopOnFile(set, "cannot give the new file the mode of", file.HostPath);
  }
}

// A file about to be made for name, with nothing of an earlier one.
void StartAnew(OutFile& file, const std::string& name, const std::string& hostPath) {
  file.Name = name;
  file.Used = 0;
  file.HostPath = hostPath;
  file.Beside.clear();
  file.Pending = false;
  detail::HostDrop(file.Host);
}

}  // namespace

OutFile::~OutFile() {
  detail::HostDrop(Host);
  EndsHeld held;
  if (const int slot = SlotOf(this); slot >= 0) {
    if (besideNamed[slot].exchange(false)) detail::HostRemoveBeside(slot);
    ForgetUnfinished(slot);
  }
}

void CreateFile(const std::string& name, OutFile& file) {
  if (ReachesStandardOutput(name, StandardOutputNow())) {
    CreateStandardOutput(file);
    return;
  }
  file.Standard = false;
  const HostName host = ResolveName(name);
  // A lookup that failed on the way through a link that the host does not
  // follow (its own guard, or a missing directory behind the link) names
  // that link all the same.
  std::string refusal;
  if (host.Result > kFileNotFound && host.Result != kOutOfMemory &&
      detail::HostRefusesLink(host.Path, &refusal)) {
    StopSaying(kAccessDenied, refusal);
  }
  if (host.Result > kFileNotFound) StopOnFile(host.Result, "cannot create", host.Path);
  StartAnew(file, name, host.Path);
  // A regular file is written beside its name and put in place when
  // complete; what is no regular file (a device, a FIFO) is written there.
  Target target = TargetOf(file.HostPath);
  if (target.Is == EntryKind::kOther) {
    file.Host = TakeKept(target);
    if (file.Host == nullptr) file.Host = OpenInPlace(file.HostPath, target);
  } else {
    StartBeside(file, target);
  }
  if (file.Buffer.size() < detail::kWriteBlock) file.Buffer.resize(detail::kWriteBlock);
}

bool MayCreateEarly() { return !MemoryHardLimited() && !detail::FaultHookSet(); }

namespace {

// A regular file or none that TargetOf would take without a word.
bool TakesEarly(std::string& hostPath, Target& target) {
  if (detail::HostTarget(hostPath, target) != 0 || !target.Refusal.empty()) return false;
  if (target.Is == EntryKind::kDirectory || target.Is == EntryKind::kOther) return false;
  const auto input = [&] {
    return target.Known && (WasRead(target.Id) || detail::WasNamedInput(target.Id));
  };
  if (input()) return false;
  return target.Is != EntryKind::kRegular ||
         (detail::HostMayRewrite(hostPath, target) == 0 && !input());
}

}  // namespace

bool TryCreateEarly(const std::string& name, OutFile& file) {
  if (!MayCreateEarly() || name == "-" || ReachesStandardOutput(name, StandardOutputNow())) return false;
  const int64_t reason = detail::HostReasonKept();
  const auto giveUp = [reason] {
    detail::HostKeepReasonAgain(reason);
    return false;
  };
  const HostName host = ResolveName(name);
  if (host.Result != 0 && host.Result != kFileNotFound) return giveUp();
  file.Standard = false;
  StartAnew(file, name, host.Path);
  Target target;
  const int slot = SlotOf(nullptr);
  if (slot < 0 || !TakesEarly(file.HostPath, target) || MakeBeside(file, slot) != 0) return giveUp();
  if (detail::HostSetUpBeside(*file.Host, target) != 0) {
    detail::HostDrop(file.Host);
    EndsHeld held;
    if (besideNamed[slot].exchange(false)) detail::HostRemoveBeside(slot);
    ForgetUnfinished(slot);
    file.Pending = false;
    file.Beside.clear();
    return giveUp();
  }
  file.Early = true;
  file.EarlyError = 0;
  if (file.Buffer.size() < detail::kWriteBlock) file.Buffer.resize(detail::kWriteBlock);
  return true;
}

void CreateStandardOutput(OutFile& file) {
  file.Name = "-";
  file.Used = 0;
  file.HostPath.clear();
  file.Beside.clear();
  file.Pending = false;
  file.Standard = true;
  detail::HostDrop(file.Host);
  // Appending to a file that the run reads would change an input.
  const StandardOutput standard = StandardOutputNow();
  if (standard.Known && WasRead(standard.Id)) {
    StopSaying(kAccessDenied, "standard output is a file this run reads: it is not written");
  }
  if (const int result = detail::HostStandardOutput(file.Host); result != 0) {
    StopOnOutFile(result, "cannot write", file);
  }
  if (file.Buffer.size() < detail::kWriteBlock) file.Buffer.resize(detail::kWriteBlock);
}

void ReserveDisk(OutFile& file, uint64_t bytes) {
  if (file.Host == nullptr || bytes == 0) return;
  detail::HostReserveDisk(*file.Host, file.Used, bytes);
}

void CloseOutFile(OutFile& file) {
  if (file.Host == nullptr) return;
  detail::FlushOutFile(file);
  const int result =
      file.Pending ? detail::HostFinishBeside(file.Host) : detail::HostClose(file.Host);
  if (result != 0) StopOnOutFile(result, "cannot write", file);
}

namespace {

// The locks of the directories of a set, taken in the order of their keys
// so that two runs never wait for each other's; given back when it goes.
class SetLocks {
 public:
  SetLocks() = default;
  ~SetLocks() {
    for (Held& held : held_) detail::HostDropLock(held.Lock);
  }
  SetLocks(const SetLocks&) = delete;
  SetLocks& operator=(const SetLocks&) = delete;

  void Take(const std::vector<OutFile*>& set) {
    for (const OutFile* file : set) {
      Held held;
      detail::HostOpenLock(file->HostPath, held.Lock, held.Key);
      if (held.Lock == nullptr) continue;
      const bool twice = std::any_of(held_.begin(), held_.end(),
                                     [&](const Held& other) { return other.Key == held.Key; });
      if (twice) {
        detail::HostDropLock(held.Lock);
        continue;
      }
      std::string dir = DirectoryOf(file->HostPath);
      if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\') &&
          dir[dir.size() - 2] != ':') {
        dir.pop_back();
      }
      held.Place = ShownPath(dir);
      held_.push_back(std::move(held));
    }
    std::sort(held_.begin(), held_.end(),
              [](const Held& a, const Held& b) { return a.Key < b.Key; });
    int waits = 0;
    for (Held& held : held_) {
      while (detail::HostTryLock(*held.Lock) == kInUse) {
        if (waits == kLockWaits) {
          const int tenths = kLockWaits * kLockWaitMs / 100;
          Note("another run is renaming its outputs into place in " + held.Place +
               ": still so after " + std::to_string(kLockWaits) + " waits of half a second, " +
               std::to_string(tenths / 10) +
               (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
               " s in all; none of this run's outputs was renamed into place");
          Stop(kInUse);
        }
        detail::AskPauseHook(Pause::LockWait);
        Wait(kLockWaitMs);
        ++waits;
      }
    }
  }

 private:
  struct Held {
    HostLock* Lock = nullptr;
    std::string Key;
    std::string Place;
  };
  std::vector<Held> held_;
};

// Undoes the swaps of the files that were put in place, the last first. A
// file that cannot be put back stays new, and its earlier one is kept
// where the swap left it.
void Undo(const std::vector<OutFile*>& set, const std::vector<Swap>& swaps,
          const std::vector<size_t>& done) {
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    OutFile& file = *set[*it];
    const Swap& swap = swaps[*it];
    if (swap.Is == Swap::kForGood) {
      Note(ShownPath(file.HostPath) +
           " stays new: its file system keeps no copy of the earlier file to put back");
    } else if (detail::HostSwapBack(file.Beside, file.HostPath, swap) == 0) {
      continue;
    } else {
      const std::string words = detail::HostLastReason();
      const std::string keptAs = swap.Is == Swap::kExchanged ? file.Beside : swap.Kept;
      Note("cannot put the earlier file back as " + ShownPath(file.HostPath) +
           (words.empty() ? std::string() : ": " + words) +
           (keptAs.empty() ? std::string()
                           : "; it is kept as " + ShownPath(keptAs) +
                                 ", which the next run in that directory removes"));
    }
    if (const int slot = SlotOf(&file); slot >= 0) ForgetUnfinished(slot);
    file.Beside.clear();
    file.Pending = false;
  }
}

// The set whose files are being swapped into place, for an end in the
// middle of it to put back what was swapped: a failure, a stop for memory
// or any other. (Module state, since the end comes through Exit.)
struct UnderWay {
  const std::vector<OutFile*>* Set = nullptr;
  const std::vector<Swap>* Swaps = nullptr;
  const std::vector<size_t>* Done = nullptr;
};
UnderWay underWay;

void UndoUnderWay() {
  if (underWay.Set == nullptr) return;
  // Taken first: a stop while it is undone finds nothing more to undo.
  const UnderWay taken = underWay;
  underWay = UnderWay{};
  Undo(*taken.Set, *taken.Swaps, *taken.Done);
}

// Puts the files of the set in place together: all written out, the
// directories locked, the ends held until the last is in place; an end on
// the way puts back every earlier file that was replaced. Between the
// first swap and the last nothing allocates, but on a failure.
void RenameSetIntoPlace(const std::vector<OutFile*>& set) {
  for (OutFile* file : set) CloseOutFile(*file);
  if (set.empty()) return;
  SetLocks locks;
  locks.Take(set);
  EndsHeld held;
  for (OutFile* file : set) {
    const int slot = SlotOf(file);
    if (const int result = detail::HostNameBeside(slot, file->HostPath, file->Host); result != 0) {
      StopOnFile(result, "cannot make the temporary file beside", file->HostPath);
    }
    // Marked before the name is copied, which takes memory: a stop there
    // must still remove the file.
    if (file->Beside.empty()) {
      besideNamed[slot] = true;
      file->Beside = detail::HostBesideName(slot);
    }
  }
  std::vector<Swap> swaps(set.size());
  for (Swap& swap : swaps) swap.Kept.reserve(4096);
  std::vector<size_t> done, forGood;
  done.reserve(set.size());
  forGood.reserve(set.size());
  underWay = UnderWay{&set, &swaps, &done};
  const auto swapIn = [&](size_t i, bool mayBeForGood) {
    if (!done.empty()) detail::AskPauseHook(Pause::BetweenRenames);
    OutFile& file = *set[i];
    const int result = detail::HostSwapIn(file.Beside, file.HostPath, mayBeForGood, swaps[i]);
    if (result == detail::kOnlyForGood) {
      forGood.push_back(i);
      return;
    }
    if (result != 0) {
      UndoUnderWay();
      const std::string words = detail::HostLastReason();
      Note("cannot put the new file in place as " + ShownPath(file.HostPath) +
           (words.empty() ? std::string() : ": " + words));
      Stop(result);
    }
    done.push_back(i);
  };
  // The files that only the host's replacing for good can put in place go
  // last: until then, every one before can still be put back.
  for (size_t i = 0; i < set.size(); ++i) swapIn(i, false);
  for (size_t k = 0; k < forGood.size(); ++k) swapIn(forGood[k], true);
  underWay = UnderWay{};
  // All in place: what is left of the replaced files goes. One that stays
  // is named, but the run has done what it was asked.
  for (size_t i = 0; i < set.size(); ++i) {
    OutFile& file = *set[i];
    if (const int slot = SlotOf(&file); slot >= 0) ForgetUnfinished(slot);
    if (detail::HostDropReplaced(file.Beside, swaps[i]) != 0) {
      const std::string words = detail::HostLastReason();
      const std::string& left = swaps[i].Is == Swap::kExchanged ? file.Beside : swaps[i].Kept;
      Note("cannot remove " + ShownPath(left) + ", the earlier file of " +
           ShownPath(file.HostPath) + (words.empty() ? std::string() : ": " + words) +
           "; it is left there");
    }
    file.Beside.clear();
    file.Pending = false;
  }
}

}  // namespace

void CloseAndRenameIntoPlace(OutFile& file) {
  CloseOutFile(file);
  if (file.Pending) RenameSetIntoPlace({&file});
}

void RenameIntoPlaceTogether() {
  std::vector<OutFile*> set;
  for (OutFile* file : unfinished) {
    if (file != nullptr) set.push_back(file);
  }
  RenameSetIntoPlace(set);
  CloseKept();
}

namespace detail {

EndsHeld::EndsHeld() { HostHoldEnds(); }
EndsHeld::~EndsHeld() { HostReleaseEnds(); }

void DiscardUnfinishedFile() {
  EndsHeld held;
  UndoUnderWay();
  for (int slot = 0; slot < kMostBeside; ++slot) {
    OutFile* file = unfinished[slot];
    unfinished[slot] = nullptr;
    // A file without a name goes with its descriptor.
    if (file != nullptr) HostDrop(file->Host);
    if (besideNamed[slot].exchange(false)) HostRemoveBeside(slot);
    HostReleaseBeside(slot);
    if (file != nullptr) {
      file->Beside.clear();
      file->Pending = false;
    }
  }
  CloseKept();
}

void DiscardBesideAtEnd() {
  for (int slot = 0; slot < kMostBeside; ++slot) {
    if (besideNamed[slot].exchange(false)) HostRemoveBeside(slot);
  }
}

}  // namespace detail

}  // namespace tvx::platform
