// Files on every host: what an open, a create and a close decide, the files
// this run read, and the file beside the report that an end removes.
#include <algorithm>
#include <atomic>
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
using detail::Target;

// The files this run opened for reading.
std::vector<FileId> filesRead;

bool WasRead(const FileId& id) {
  return std::find(filesRead.begin(), filesRead.end(), id) != filesRead.end();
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

// What the name holds decides how the file is made: a directory is
// refused, and a file this run read is never replaced.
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

// Makes the file beside its final name and marks it unfinished the moment
// it exists: nothing in between can stop the program. Gives false when the
// directory takes no new file although the existing one may be rewritten.
bool StartBeside(OutFile& file, const Target& target) {
  HostFile* made = nullptr;
  bool refused = false;
  const int slot = SlotOf(nullptr);
  // More outputs at once than the rooms hold is a fault of the program.
  if (slot < 0) StopSaying(kAccessDenied, "too many files being written at once");
  int result;
  {
    EndsHeld held;
    result = detail::HostMakeBeside(slot, file.HostPath, made, refused);
    if (result == 0) {
      file.Host = made;
      unfinished[slot] = &file;
      besideNamed[slot] = true;
    }
  }
  if (result != 0) {
    // As a plain create would, a file there may still be rewritten.
    if (refused && target.Is == EntryKind::kRegular) return false;
    StopOnFile(result, "cannot make the new file beside", file.HostPath);
  }
  file.Beside = detail::HostBesideName(slot);
  if (const int kept = detail::HostSetUpBeside(*file.Host, target); kept != 0) {
    StopOnFile(kept, "cannot give the new file the mode of", file.HostPath);
  }
  return true;
}

}  // namespace

TextFile::~TextFile() { detail::HostDrop(Host); }

OutFile::~OutFile() {
  detail::HostDrop(Host);
  EndsHeld held;
  if (const int slot = SlotOf(this); slot >= 0) ForgetUnfinished(slot);
  if (!Beside.empty()) detail::HostRemove(Beside);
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

void CreateFile(const std::string& name, OutFile& file) {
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
  detail::HostDrop(file.Host);
  // A regular file is written beside its name and put in place when
  // complete; what is no regular file (a device, a FIFO) is written there.
  const Target target = TargetOf(file.HostPath);
  if (target.Is == EntryKind::kOther || !StartBeside(file, target)) {
    if (const int result = detail::HostCreateInPlace(file.HostPath, target, file.Host);
        result != 0) {
      StopOnFile(result, "cannot create", file.HostPath);
    }
  }
  if (file.Buffer.size() < detail::kWriteBlock) file.Buffer.resize(detail::kWriteBlock);
}

void CreateStandardOutput(OutFile& file) {
  file.Name = "-";
  file.Used = 0;
  file.HostPath.clear();
  file.Beside.clear();
  file.Standard = true;
  detail::HostDrop(file.Host);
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
  if (const int result = detail::HostClose(file.Host); result != 0) {
    StopOnOutFile(result, "cannot write", file);
  }
}

void CloseOutFile(OutFile& file) {
  FinishOutFile(file);
  if (file.Beside.empty()) return;
  int result;
  {
    EndsHeld held;
    result = detail::HostPutInPlace(file.Beside, file.HostPath);
    if (result == 0) {
      file.Beside.clear();
      if (const int slot = SlotOf(&file); slot >= 0) ForgetUnfinished(slot);
    }
  }
  if (result != 0) StopOnFile(result, "cannot put the new file in place as", file.HostPath);
}

std::string FailureWords() { return detail::HostLastReason(); }

std::string ShownPath(const std::string& hostPath) { return detail::HostFullName(hostPath); }

void StopOnFile(int result, const std::string& what, const std::string& hostPath) {
  // The stop for memory needs no heap, and no words beyond its own line.
  if (result == kOutOfMemory) Stop(result);
  const std::string words = detail::HostLastReason();
  Note(what + " " + ShownPath(hostPath) + (words.empty() ? std::string() : ": " + words));
  Stop(result);
}

void StopOnOutFile(int result, const std::string& what, const OutFile& file) {
  if (!file.Standard) StopOnFile(result, what, file.HostPath);
  if (result == kOutOfMemory) Stop(result);
  const std::string words = detail::HostLastReason();
  Note(what + " to standard output" + (words.empty() ? std::string() : ": " + words));
  Stop(result);
}

bool SameOutput(const std::string& a, const std::string& b) {
  if (a == "-" || b == "-") return a == b;
  const HostName one = ResolveName(a);
  const HostName two = ResolveName(b);
  if (one.Result > kFileNotFound || two.Result > kFileNotFound) return false;
  bool foundOne = false, foundTwo = false;
  FileId idOne, idTwo;
  if (detail::HostIdentity(one.Path, foundOne, idOne) == 0 &&
      detail::HostIdentity(two.Path, foundTwo, idTwo) == 0 && foundOne && foundTwo) {
    return idOne == idTwo;
  }
  // Names yet to be made: one directory has one name for both cases.
  const auto split = [](const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::make_pair(std::string(), path)
                                    : std::make_pair(path.substr(0, cut), path.substr(cut + 1));
  };
  const auto [dirOne, nameOne] = split(one.Path);
  const auto [dirTwo, nameTwo] = split(two.Path);
  if (nameOne.size() != nameTwo.size()) return false;
  for (size_t i = 0; i < nameOne.size(); ++i) {
    if (detail::AsciiLower(nameOne[i]) != detail::AsciiLower(nameTwo[i])) return false;
  }
  if (dirOne == dirTwo) return true;
  // One directory by two spellings (".\", "sub\..", a link) is one all the
  // same.
  const auto dirOf = [](const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut + 1);
  };
  bool foundDirOne = false, foundDirTwo = false;
  FileId dirIdOne, dirIdTwo;
  return detail::HostIdentity(dirOf(one.Path), foundDirOne, dirIdOne) == 0 &&
         detail::HostIdentity(dirOf(two.Path), foundDirTwo, dirIdTwo) == 0 && foundDirOne &&
         foundDirTwo && dirIdOne == dirIdTwo;
}

namespace detail {

EndsHeld::EndsHeld() { HostHoldEnds(); }
EndsHeld::~EndsHeld() { HostReleaseEnds(); }

void DiscardUnfinishedFile() {
  EndsHeld held;
  for (int slot = 0; slot < kMostBeside; ++slot) {
    OutFile* file = unfinished[slot];
    unfinished[slot] = nullptr;
    if (besideNamed[slot].exchange(false)) {
      if (file != nullptr) HostDrop(file->Host);
      HostRemoveBeside(slot);
    }
    if (file != nullptr) file->Beside.clear();
  }
}

void DiscardBesideAtEnd() {
  for (int slot = 0; slot < kMostBeside; ++slot) {
    if (besideNamed[slot].exchange(false)) HostRemoveBeside(slot);
  }
}

void ForgetFilesRead() { filesRead.clear(); }

}  // namespace detail

}  // namespace tvx::platform
