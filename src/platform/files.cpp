// Files on every host: what an open, a create and a close decide, the files
// this run reads, the check of the outputs before the scan, and the putting
// in place of the outputs as one set.
#include <algorithm>
#include <atomic>
#include <map>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/internal.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::EndsHeld;
using detail::EntryKind;
using detail::FileId;
using detail::StandardOutput;
using detail::Swap;
using detail::Target;

// A usage error: the exit code of the command line's own faults.
constexpr int kUsageError = 1;
// The waits for another run's lock on the outputs' directory, as for a log
// that another process holds.
constexpr int kLockWaits = 21;
constexpr int kLockWaitMs = 500;

// The files this run opened for reading, or is going to.
std::vector<FileId> filesRead;

bool WasRead(const FileId& id) {
  return std::find(filesRead.begin(), filesRead.end(), id) != filesRead.end();
}

// The outputs checked so far, each by what it reaches: standard output, an
// existing file, or a new name in a directory.
struct Checked {
  enum class Reach { kStandard, kFile, kNew } Is = Reach::kFile;
  std::string Option;
  std::string Name;
  FileId Id;            // the file, or the directory of a new one
  std::string NewName;  // the new one's name, in the case that DOS ignores
};
std::vector<Checked> checked;

// The devices and FIFOs that the check opened, for the create of the same
// file: a FIFO opened twice would tell its reader of an end between.
struct Kept {
  FileId Id;
  HostFile* File = nullptr;
};
std::vector<Kept> kept;

void CloseKept() {
  for (Kept& k : kept) detail::HostDrop(k.File);
  kept.clear();
}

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
}

// The room of a file, or -1.
int SlotOf(const OutFile* file) {
  for (int slot = 0; slot < kMostBeside; ++slot) {
    if (unfinished[slot] == file) return slot;
  }
  return -1;
}

// A stop about a name with words of its own.
[[noreturn]] void StopSaying(int result, const std::string& words) {
  Note(words);
  Stop(result);
}

// The line of a stop about a file, after lead where it is not empty: what
// failed, where, and the system's words for why.
[[noreturn]] void StopOnFileAfter(const std::string& lead, int result, const std::string& what,
                                  const std::string& hostPath) {
  // The stop for memory needs no heap, and no words beyond its own line.
  if (result == kOutOfMemory) Stop(result);
  const std::string words = detail::HostLastReason();
  Note(lead + what + " " + ShownPath(hostPath) + (words.empty() ? std::string() : ": " + words));
  Stop(result);
}

std::string DirectoryOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
}

std::string FoldedName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  for (char& c : name) c = detail::AsciiLower(c);
  return name;
}

StandardOutput StandardOutputNow() {
  StandardOutput out;
  detail::HostStandardOutputIs(out);
  return out;
}

// Whether a name other than "-" leads to the file that standard output
// is, where that takes one output only.
bool ReachesStandardOutput(const std::string& name, const StandardOutput& standard) {
  if (name == "-" || standard.Shared || !standard.Known) return false;
  const HostName host = ResolveName(name);
  if (host.Result != 0) return false;
  bool found = false;
  FileId id;
  return detail::HostIdentity(host.Path, found, id) == 0 && found && id == standard.Id;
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
  const std::string input = hostPath + " is a file this run reads: it is not replaced";
  if (target.Known && WasRead(target.Id)) StopSaying(kAccessDenied, input);
  if (target.Is == EntryKind::kRegular) {
    if (const int refused = detail::HostMayRewrite(hostPath, target); refused != 0) {
      StopOnFile(refused, "cannot replace", hostPath);
    }
    if (target.Known && WasRead(target.Id)) StopSaying(kAccessDenied, input);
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

// Makes the file beside its final name and marks it unfinished the moment
// it exists: nothing in between can stop the program. One that cannot be
// made is refused: a file is never rewritten where it stands, where a stop
// would leave it half written.
void StartBeside(OutFile& file, const Target& target) {
  HostFile* made = nullptr;
  bool named = false;
  const int slot = SlotOf(nullptr);
  // More outputs at once than the rooms hold is a fault of the program.
  if (slot < 0) StopSaying(kAccessDenied, "too many files being written at once");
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
  if (result != 0) StopOnFile(result, "cannot make the new file beside", file.HostPath);
  file.Beside = named ? detail::HostBesideName(slot) : std::string();
  if (const int set = detail::HostSetUpBeside(*file.Host, target); set != 0) {
    StopOnFile(set, "cannot give the new file the mode of", file.HostPath);
  }
}

// ---- The check before the scan ----------------------------------------------

// Keeps an output for the checks of those after it; one that reaches the
// file of an earlier one ends the run as a usage error.
void KeepChecked(Checked out) {
  for (const Checked& earlier : checked) {
    if (earlier.Is != out.Is) continue;
    if (out.Is == Checked::Reach::kStandard) {
      Note(earlier.Option + " and " + out.Option +
           " both write to standard output: give one of them a file");
      Exit(kUsageError);
    }
    if (earlier.Id == out.Id && earlier.NewName == out.NewName) {
      Note(out.Option + " names the same file as " + earlier.Option + " (" + out.Name +
           "): give each output a file of its own");
      Exit(kUsageError);
    }
  }
  checked.push_back(std::move(out));
}

// What a checked output stops with: the option leads its line.
[[noreturn]] void StopChecked(const std::string& option, int result, const std::string& words) {
  StopSaying(result, option + ": " + words);
}

[[noreturn]] void StopCheckedOnFile(const std::string& option, int result,
                                    const std::string& what, const std::string& hostPath) {
  StopOnFileAfter(option + ": ", result, what, hostPath);
}

// A device or FIFO of the check, open: a character device that is no
// terminal takes any number of outputs.
bool TakesAny(const Target& target, const HostFile* file) {
  return target.Device && file != nullptr && !detail::HostIsTerminal(*file);
}

}  // namespace

TextFile::~TextFile() { detail::HostDrop(Host); }

OutFile::~OutFile() {
  detail::HostDrop(Host);
  EndsHeld held;
  if (const int slot = SlotOf(this); slot >= 0) ForgetUnfinished(slot);
  if (Pending && !Beside.empty()) detail::HostRemove(Beside);
}

int OpenForReading(const std::string& name, TextFile& file) {
  const StageScope stage(Stage::Open);
  CloseFile(file);
  file.Name = name;
  file.Pos = 0;
  file.Len = 0;
  file.AtPhysicalEnd = false;
  file.SawCtrlZ = false;
  const HostName host = ResolveName(name);
  file.HostPath = host.Path;
  // Only the want of memory stops here: every other result is the caller's.
  if (host.Result == kOutOfMemory) Stop(kOutOfMemory);
  if (host.Result != 0) return host.Result;
  detail::Opened opened;
  const int result = detail::HostOpenForReading(host.Path, opened);
  if (result == kOutOfMemory) Stop(kOutOfMemory);
  if (result != 0) return result;
  file.Host = opened.File;
  // A log that the mailer appends to while it is read is taken as it stood
  // at the open, so the scan comes to an end.
  file.Left = opened.Size;
  if (opened.Known) filesRead.push_back(opened.Id);
  if (file.Buffer.size() < detail::kReadBlock) file.Buffer.resize(detail::kReadBlock);
  return 0;
}

uint64_t FileSizeNow(const TextFile& file) {
  uint64_t size = 0;
  if (file.Host == nullptr || !detail::HostSizeNow(*file.Host, size)) return 0;
  return std::min(size, file.Left);
}

void CloseFile(TextFile& file) {
  detail::HostDrop(file.Host);
  file.Pos = 0;
  file.Len = 0;
}

bool IsReadThisRun(const std::string& name) {
  // A name that cannot be looked at must not pass for a new one; one that
  // leads through a link that the host does not follow is no input, since
  // the create refuses it (also where the host's own guard made the lookup
  // fail).
  const HostName host = ResolveName(name);
  if (host.Result > kPathNotFound) {
    if (host.Result != kOutOfMemory && detail::HostRefusesLink(host.Path, nullptr)) return false;
    StopOnFile(host.Result, "cannot look at", host.Path);
  }
  if (host.Result != 0) return false;
  bool found = false;
  FileId id;
  if (const int result = detail::HostIdentity(host.Path, found, id); result != 0) {
    StopOnFile(result, "cannot look at", host.Path);
  }
  return found && WasRead(id);
}

void PlanToRead(const std::string& name) {
  // What cannot be looked at now is the scan's to report.
  const HostName host = ResolveName(name);
  if (host.Result != 0) return;
  bool found = false;
  FileId id;
  if (detail::HostIdentity(host.Path, found, id) == 0 && found && !WasRead(id)) {
    filesRead.push_back(id);
  }
}

void PlanToReadAll(const std::vector<std::string>& names) {
  // By the directory each lies in, as it is written: the names of -SALL
  // mostly share one.
  std::map<std::string, std::vector<std::string>> byDir;
  for (const std::string& name : names) {
    size_t cut = name.find_last_of("\\/");
    cut = cut == std::string::npos ? 0 : cut + 1;
    if (cut == 0 && name.size() >= 2 && name[1] == ':' && detail::IsAsciiLetter(name[0])) cut = 2;
    if (cut == name.size()) continue;
    byDir[name.substr(0, cut)].push_back(name.substr(cut));
  }
  for (auto& [dir, files] : byDir) {
    const HostName host = ResolveName(dir.empty() ? "." : dir);
    if (host.Result != 0) continue;
    std::vector<DirEntry> entries;
    if (ListDirectory(dir, "*", entries) != 0) continue;
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
    const auto same = [](const std::string& a, const std::string& b) {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        if (detail::AsciiLower(a[i]) != detail::AsciiLower(b[i])) return false;
      }
      return true;
    };
    std::string base = host.Path;
    // Both hosts take "/" between the directory and the name.
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    for (const std::string& file : files) {
      const DirEntry* match = nullptr;
      for (const DirEntry& entry : entries) {
        if (entry.Name == file) {
          match = &entry;
          break;
        }
        if (match == nullptr && same(entry.Name, file)) match = &entry;
      }
      if (match == nullptr || match->Directory) continue;
      bool found = false;
      FileId id;
      if (detail::HostIdentity(base + match->Name, found, id) == 0 && found && !WasRead(id)) {
        filesRead.push_back(id);
      }
    }
  }
}

bool IsStandardOutput(const std::string& name) {
  return name == "-" || ReachesStandardOutput(name, StandardOutputNow());
}

void CheckOutput(const std::string& option, const std::string& name, bool namesOnly) {
  Checked out;
  out.Option = option;
  out.Name = name;
  const StandardOutput standard = StandardOutputNow();
  if (name == "-" || ReachesStandardOutput(name, standard)) {
    // A device that takes any number of outputs, as >/dev/null does.
    if (standard.Shared) return;
    out.Is = Checked::Reach::kStandard;
    KeepChecked(std::move(out));
    if (!namesOnly && standard.Known && WasRead(standard.Id)) {
      StopChecked(option, kAccessDenied,
                  "standard output is a file this run reads: it is not written");
    }
    return;
  }
  // The report's own failures show where its console lines put them
  // (namesOnly): it takes part only in the comparison of the names.
  const HostName host = ResolveName(name);
  std::string refusal;
  if (host.Result > kFileNotFound && host.Result != kOutOfMemory &&
      detail::HostRefusesLink(host.Path, &refusal)) {
    if (namesOnly) return;
    StopChecked(option, kAccessDenied, refusal);
  }
  if (host.Result > kFileNotFound) {
    if (namesOnly) return;
    StopCheckedOnFile(option, host.Result, "cannot create", host.Path);
  }
  std::string path = host.Path;
  Target target;
  const int result = detail::HostTarget(path, target);
  if (!target.Refusal.empty() || result != 0 || target.Is == EntryKind::kDirectory) {
    if (namesOnly) return;
    if (!target.Refusal.empty()) {
      StopChecked(option, result != 0 ? result : kAccessDenied, target.Refusal);
    }
    if (result != 0) StopCheckedOnFile(option, result, "cannot create", path);
    StopChecked(option, kAccessDenied, "cannot create " + path + ": it is a directory");
  }
  const std::string input =
      option + " names " + name + ", a file this run reads: it is not written";
  if (!namesOnly && target.Known && WasRead(target.Id)) StopSaying(kAccessDenied, input);
  if (!namesOnly && target.Is == EntryKind::kRegular) {
    const int refused = detail::HostMayRewrite(path, target);
    if (refused != 0) StopCheckedOnFile(option, refused, "cannot replace", path);
    if (target.Known && WasRead(target.Id)) StopSaying(kAccessDenied, input);
  }
  if (target.Is == EntryKind::kOther) {
    // Opened now, without waiting for a reader, and kept for the create.
    // Of the report's own only a device is opened, to ask whether it is a
    // terminal; its failures show when it is made.
    HostFile* file = nullptr;
    Target opened = target;
    if (!namesOnly || target.Device) {
      const int failed = detail::HostCreateInPlace(path, opened, file);
      if (!namesOnly && !opened.Refusal.empty()) {
        StopChecked(option, failed != 0 ? failed : kAccessDenied, opened.Refusal);
      }
      if (!namesOnly && failed != 0) StopCheckedOnFile(option, failed, "cannot create", path);
      if (failed != 0) file = nullptr;
    }
    const bool takesAny = TakesAny(opened, file);
    if (!namesOnly && target.Known) {
      kept.push_back(Kept{target.Id, file});
    } else {
      detail::HostDrop(file);
    }
    if (takesAny) return;
  } else if (!namesOnly) {
    if (const int made = detail::HostProbeBeside(path); made != 0) {
      StopCheckedOnFile(option, made, "cannot make the new file beside", path);
    }
  }
  if (target.Is == EntryKind::kNone) {
    // A new name: one directory holds one file of it, in any case.
    bool found = false;
    if (detail::HostIdentity(DirectoryOf(path), found, out.Id) != 0 || !found) return;
    out.Is = Checked::Reach::kNew;
    out.NewName = FoldedName(path);
  } else {
    bool found = target.Known;
    out.Id = target.Id;
    if (!found && (detail::HostIdentity(path, found, out.Id) != 0 || !found)) return;
    out.Is = Checked::Reach::kFile;
  }
  KeepChecked(std::move(out));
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
  file.Name = name;
  file.Used = 0;
  file.HostPath = host.Path;
  file.Beside.clear();
  file.Pending = false;
  detail::HostDrop(file.Host);
  // A regular file is written beside its name and put in place when
  // complete; what is no regular file (a device, a FIFO) is written there.
  Target target = TargetOf(file.HostPath);
  if (target.Is == EntryKind::kOther) {
    const auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) {
      return target.Known && k.Id == target.Id && k.File != nullptr;
    });
    if (found != kept.end()) {
      file.Host = found->File;
      kept.erase(found);
    } else {
      file.Host = OpenInPlace(file.HostPath, target);
    }
  } else {
    StartBeside(file, target);
  }
  if (file.Buffer.size() < detail::kWriteBlock) file.Buffer.resize(detail::kWriteBlock);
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

void FinishOutFile(OutFile& file) {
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
          Note("another run is putting its outputs in place in " + held.Place +
               ": still so after " + std::to_string(kLockWaits) + " waits of half a second, " +
               std::to_string(tenths / 10) +
               (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
               " s in all; nothing of this run was put in place");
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
           (keptAs.empty() ? std::string() : "; it is kept as " + ShownPath(keptAs)));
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
void PutSetInPlace(const std::vector<OutFile*>& set) {
  for (OutFile* file : set) FinishOutFile(*file);
  if (set.empty()) return;
  SetLocks locks;
  locks.Take(set);
  EndsHeld held;
  for (OutFile* file : set) {
    const int slot = SlotOf(file);
    if (const int result = detail::HostNameBeside(slot, file->HostPath, file->Host); result != 0) {
      StopOnFile(result, "cannot make the new file beside", file->HostPath);
    }
    if (file->Beside.empty()) {
      file->Beside = detail::HostBesideName(slot);
      besideNamed[slot] = true;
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
  // All in place: what is left of the replaced files goes.
  for (size_t i = 0; i < set.size(); ++i) {
    OutFile& file = *set[i];
    if (const int slot = SlotOf(&file); slot >= 0) ForgetUnfinished(slot);
    detail::HostDropReplaced(file.Beside, swaps[i]);
    file.Beside.clear();
    file.Pending = false;
  }
}

}  // namespace

void CloseOutFile(OutFile& file) {
  FinishOutFile(file);
  if (file.Pending) PutSetInPlace({&file});
}

void PutInPlaceTogether() {
  std::vector<OutFile*> set;
  for (OutFile* file : unfinished) {
    if (file != nullptr) set.push_back(file);
  }
  PutSetInPlace(set);
  CloseKept();
}

std::string FailureWords() { return detail::HostLastReason(); }

std::string ShownPath(const std::string& hostPath) { return detail::HostFullName(hostPath); }

void StopOnFile(int result, const std::string& what, const std::string& hostPath) {
  StopOnFileAfter(std::string(), result, what, hostPath);
}

void StopOnOutFile(int result, const std::string& what, const OutFile& file) {
  if (!file.Standard) StopOnFile(result, what, file.HostPath);
  if (result == kOutOfMemory) Stop(result);
  const std::string words = detail::HostLastReason();
  Note(what + " to standard output" + (words.empty() ? std::string() : ": " + words));
  Stop(result);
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

void ForgetFilesRead() {
  filesRead.clear();
  checked.clear();
  CloseKept();
}

}  // namespace detail

}  // namespace tvx::platform
