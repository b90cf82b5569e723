// Windows: created files made beside their name and put in place over it,
// which keeps the replaced file's attributes and security, the replaced
// file kept aside until the whole set is in place; the named mutex that
// guards an outputs' directory meanwhile.
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

using detail::EntryKind;
using detail::Swap;
using win32::CreateErrorResult;
using win32::IdentityOf;
using win32::kShareAll;
using win32::ToWide;

// The names of the files beside their outputs, written here before each
// file is made, so that the console's handler thread can read them.
wchar_t besideNames[detail::kMostBeside][32768] = {};
// A second handle of each file beside, which lets no one delete or rename
// it: the lock by which a sweep of another run knows a live run's file.
// nullptr for none.
HANDLE besideLocks[detail::kMostBeside] = {};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t NameStart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

// Whether an error may be a moment's: another run putting its report in
// place, or a virus scanner looking at the new file, holds it briefly.
bool Passing(DWORD error) {
  switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:  // also a file whose replacing is under way
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      return true;
    default:
      return false;
  }
}

// Tries an operation on the report's name again for up to a second while
// it fails with such an error; gives whether it succeeded, the error set.
template <typename Try>
bool Patiently(Try attempt) {
  for (int tries = 1;; ++tries) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (tries == 100 || !Passing(error)) return false;
    Sleep(10);
    SetLastError(error);
  }
}

// The directory part of a host path, ending in a separator where it is not
// empty.
std::string DirectoryPart(const std::string& hostPath) {
  std::string dir = hostPath.substr(0, NameStart(hostPath));
  if (!dir.empty() && !IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
  return dir;
}

// Makes the file name by a handle that lets no one delete or rename it,
// kept in lock, then opens it for writing; INVALID_HANDLE_VALUE with the
// error set.
HANDLE CreateLocked(const std::wstring& name, DWORD access, DWORD flags, HANDLE& lock) {
  const HANDLE held = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
  const HANDLE h = win32::Open(name, access, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | flags);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    CloseHandle(held);
    DeleteFileW(name.c_str());
    SetLastError(error);
    return h;
  }
  lock = held;
  return h;
}

// Makes a new file of a name of its own beside hostPath (".tvxcost.", the
// process and a count), the name written in room first; the file's handle,
// or INVALID_HANDLE_VALUE with the error set. Where lock is given, the file
// is made by a handle that lets no one delete it, kept there, before it is
// opened for writing.
HANDLE MakeBeside(const std::string& hostPath, wchar_t* room, size_t roomSize, DWORD flags,
                  HANDLE* lock = nullptr) {
  const std::string dir = DirectoryPart(hostPath);
  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring name = ToWide(dir + ".tvxcost." + std::to_string(GetCurrentProcessId()) +
                                     "." + std::to_string(attempt));
    if (attempt == 1000 || name.size() >= roomSize) {
      room[0] = L'\0';
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    name.copy(room, name.size());
    room[name.size()] = L'\0';
    const DWORD access =
        GENERIC_WRITE | ((flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 ? DELETE : 0);
    const HANDLE h = lock != nullptr
                         ? CreateLocked(name, access, flags, *lock)
                         : win32::Open(name, access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL | flags);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    room[0] = L'\0';
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
}

// A name of its own beside target for the file that a replace keeps.
std::string KeptName(const std::string& target) {
  static unsigned count = 0;
  const std::string dir = DirectoryPart(target);
  for (;;) {
    const std::string name = dir + ".tvxcost." + std::to_string(GetCurrentProcessId()) + ".k" +
                             std::to_string(++count);
    if (GetFileAttributesW(ToWide(name).c_str()) == INVALID_FILE_ATTRIBUTES) return name;
  }
}

// Replaces target by beside, the replaced file kept; where the replace
// failed after it had moved the replaced file aside, it is put back.
bool ReplaceKeeping(const std::wstring& target, const std::wstring& beside,
                    const std::wstring& kept) {
  if (win32::Replace(target, beside, kept)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) MoveFileExW(kept.c_str(), target.c_str(), 0);
  SetLastError(error);
  return false;
}

}  // namespace

namespace detail {

int HostMayRewrite(std::string& hostPath, Target& target) {
  const std::wstring wide = ToWide(hostPath);
  HANDLE probe = INVALID_HANDLE_VALUE;
  if (!Patiently([&] {
        probe = win32::Open(wide, GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0);
        return probe != INVALID_HANDLE_VALUE;
      })) {
    const DWORD error = GetLastError();
    // Put in place by another run meanwhile: then this one replaces it.
    if (error != ERROR_FILE_NOT_FOUND) return CreateErrorResult(error);
  }
  if (probe != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(probe);
    target.Known = IdentityOf(probe, target.Id);
    CloseHandle(probe);
    if (type != FILE_TYPE_DISK) {
      target.Is = EntryKind::kOther;
      target.Device = type == FILE_TYPE_CHAR;
      return 0;
    }
  }
  // DOS has one name for both cases: the file keeps the name it has.
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(wide.c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    hostPath = hostPath.substr(0, NameStart(hostPath)) +
               win32::FromWide(found.cFileName, wcslen(found.cFileName));
  }
  return 0;
}

int HostMakeBeside(int slot, const std::string& hostPath, HostFile*& made, bool& named) {
  // Taken before the file is made: a refusal after it has a name would
  // leave it behind.
  auto* const file = new HostFile{};
  // The handle that writes lets others delete the file, so that the
  // console's handler can remove it while it is open, once it has let go
  // of the lock.
  const HANDLE h =
      MakeBeside(hostPath, besideNames[slot], std::size(besideNames[slot]), 0, &besideLocks[slot]);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    delete file;
    return CreateErrorResult(error);
  }
  file->Handle = h;
  made = file;
  named = true;
  return 0;
}

int HostProbeBeside(const std::string& hostPath) {
  wchar_t room[32768];
  const HANDLE h = MakeBeside(hostPath, room, std::size(room), FILE_FLAG_DELETE_ON_CLOSE);
  if (h == INVALID_HANDLE_VALUE) return CreateErrorResult(GetLastError());
  CloseHandle(h);
  return 0;
}

std::string HostBesideName(int slot) {
  return win32::FromWide(besideNames[slot], wcslen(besideNames[slot]));
}

// Putting the file in place keeps what the replaced one had.
int HostSetUpBeside(HostFile&, const Target&) { return 0; }

int HostFinishBeside(HostFile*& file) { return HostClose(file); }

// The file beside has its name from the start. Its lock goes here, under
// the directory's lock of the set: putting it in place deletes its name.
int HostNameBeside(int slot, const std::string&, HostFile*&) {
  HostReleaseBeside(slot);
  return 0;
}

void HostRemoveBeside(int slot) {
  HostReleaseBeside(slot);
  DeleteFileW(besideNames[slot]);
}

void HostReleaseBeside(int slot) {
  if (besideLocks[slot] == nullptr) return;
  CloseHandle(besideLocks[slot]);
  besideLocks[slot] = nullptr;
}

int HostSwapIn(const std::string& beside, const std::string& target, bool, Swap& swap) {
  const std::wstring from = ToWide(beside);
  const std::wstring to = ToWide(target);
  for (int tries = 0; tries < 8; ++tries) {
    if (win32::Attributes(to) == INVALID_FILE_ATTRIBUTES) {
      // No file of the name: it is made, unless one came meanwhile.
      if (win32::Move(from, to, 0)) {
        swap.Is = Swap::kMadeNew;
        return 0;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
      return CreateErrorResult(error);
    }
    // The replaced file is kept under a name of its own until the set is
    // in place.
    const std::string kept = KeptName(target);
    const std::wstring keptWide = ToWide(kept);
    if (Patiently([&] { return ReplaceKeeping(to, from, keptWide); })) {
      swap.Is = Swap::kKeptAside;
      swap.Kept = kept;
      return 0;
    }
    const DWORD error = GetLastError();
    // Gone meanwhile: then this one is made.
    if (error == ERROR_FILE_NOT_FOUND) continue;
    return CreateErrorResult(error);
  }
  return CreateErrorResult(ERROR_SHARING_VIOLATION);
}

int HostSwapBack(const std::string& beside, const std::string& target, const Swap& swap) {
  bool back = false;
  switch (swap.Is) {
    case Swap::kKeptAside:
      back = Patiently([&] {
        return win32::Move(ToWide(swap.Kept), ToWide(target), MOVEFILE_REPLACE_EXISTING);
      });
      break;
    case Swap::kMadeNew:
      back = Patiently([&] { return win32::Move(ToWide(target), ToWide(beside), 0); });
      break;
    default: SetLastError(ERROR_INVALID_FUNCTION); break;
  }
  return back ? 0 : CreateErrorResult(GetLastError());
}

int HostDropReplaced(const std::string&, const Swap& swap) {
  if (swap.Is != Swap::kKeptAside || win32::Delete(ToWide(swap.Kept))) return 0;
  return CreateErrorResult(GetLastError());
}

void HostOpenLock(const std::string& hostPath, HostLock*& lock, std::string& key) {
  lock = nullptr;
  std::string dir = hostPath.substr(0, NameStart(hostPath));
  if (dir.empty()) dir = ".";
  std::vector<wchar_t> full(32768);
  const DWORD n = GetFullPathNameW(ToWide(dir).c_str(), static_cast<DWORD>(full.size()),
                                   full.data(), nullptr);
  if (n == 0 || n >= full.size()) return;
  std::wstring path(full.data(), n);
  while (path.size() > 3 && IsSeparator(static_cast<char>(path.back()))) path.pop_back();
  // One directory by any spelling of its case.
  std::wstring folded(path.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(),
                    static_cast<int>(path.size()), folded.data(), static_cast<int>(folded.size()),
                    nullptr, nullptr, 0) == 0) {
    folded = path;
  }
  // A mutex's name holds no "\": the path goes in as its hash.
  uint64_t hash = 1469598103934665603ull;
  for (const wchar_t c : folded) hash = (hash ^ static_cast<uint16_t>(c)) * 1099511628211ull;
  wchar_t name[64];
  swprintf(name, std::size(name), L"Global\\tvxcost.outputs.%016llx",
           static_cast<unsigned long long>(hash));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    swprintf(name, std::size(name), L"Local\\tvxcost.outputs.%016llx",
             static_cast<unsigned long long>(hash));
    mutex = CreateMutexW(nullptr, FALSE, name);
  }
  if (mutex == nullptr) return;
  key = win32::FromWide(folded);
  lock = new HostLock{};
  lock->Mutex = mutex;
}

int HostTryLock(HostLock& lock) {
  switch (WaitForSingleObject(lock.Mutex, 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // its holder ended without letting it go
      lock.Held = true;
      return 0;
    case WAIT_TIMEOUT: return kInUse;
    default: return 0;  // none to be had: the set goes on without it
  }
}

void HostDropLock(HostLock*& lock) {
  if (lock == nullptr) return;
  if (lock->Held) ReleaseMutex(lock->Mutex);
  CloseHandle(lock->Mutex);
  delete lock;
  lock = nullptr;
}

}  // namespace detail

}  // namespace tvx::platform
