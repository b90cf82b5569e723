// Windows: text files opened for reading so that they never stand in the
// mailer's way (others may read, write, rename and delete), and created
// files written beside their name and put in place when complete.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

using win32::CreateErrorResult;
using win32::OpenErrorResult;
using win32::ToWide;
using win32::TransferErrorResult;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(const HostFile* host) {
  return host != nullptr ? host->Handle : INVALID_HANDLE_VALUE;
}

// Closes the file's handle, whatever the close reports.
void Drop(HostFile*& host) {
  if (host == nullptr) return;
  if (host->Handle != INVALID_HANDLE_VALUE) CloseHandle(host->Handle);
  delete host;
  host = nullptr;
}

// The created file that is not yet in place: an end of the program removes
// it (module state, since the end comes through Exit, not through scopes).
OutFile* unfinished = nullptr;
// Its name, for the console's handler thread too, written before the file
// is made: from the moment it exists nothing can stop the program before
// it is named here.
wchar_t unfinishedPath[32768] = {};
std::atomic<bool> unfinishedNamed{false};

void ForgetUnfinished() {
  unfinishedNamed = false;
  unfinished = nullptr;
}

// The files this run opened for reading, by volume and file index.
struct FileIdentity {
  DWORD Volume;
  DWORD High;
  DWORD Low;
};
std::vector<FileIdentity> filesRead;

bool IdentityOf(HANDLE h, FileIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

bool WasRead(HANDLE h) {
  FileIdentity id;
  if (!IdentityOf(h, id)) return false;
  for (const FileIdentity& read : filesRead) {
    if (read.Volume == id.Volume && read.High == id.High && read.Low == id.Low) return true;
  }
  return false;
}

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

// Whether another process holds a lock on the start of the file, which
// refuses reading there. One byte is read and the position put back.
bool LockedAtStart(HANDLE h) {
  char byte;
  DWORD n = 0;
  const bool read = ReadFile(h, &byte, 1, &n, nullptr) != 0;
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  LARGE_INTEGER start{};
  SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
  return !read && error == ERROR_LOCK_VIOLATION;
}

}  // namespace

TextFile::~TextFile() { Drop(Host); }

OutFile::~OutFile() {
  Drop(Host);
  if (unfinished == this) ForgetUnfinished();
  if (!Beside.empty()) DeleteFileW(ToWide(Beside).c_str());
}

int OpenForReading(const std::string& name, TextFile& file) {
  CloseFile(file);
  file.Name = name;
  file.Pos = 0;
  file.Len = 0;
  file.AtPhysicalEnd = false;
  file.SawCtrlZ = false;
  file.ReadABlock = false;
  file.LfWithoutCr = false;
  const HostName host = ResolveName(name);
  if (host.Result == kOutOfMemory) Stop(kOutOfMemory);
  if (host.Result != 0) return host.Result;
  // A directory cannot be opened this way: it gives access denied, as DOS.
  const HANDLE h = win32::HostCreateFile(ToWide(host.Path), GENERIC_READ, kShareAll,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) Stop(kOutOfMemory);
    return OpenErrorResult(error);
  }
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  if (disk && LockedAtStart(h)) {
    CloseHandle(h);
    return kInUse;
  }
  file.Host = new HostFile{h};
  // A log that the mailer appends to while it is read is taken as it stood
  // at the open, so the scan comes to an end.
  LARGE_INTEGER size{};
  file.Left = disk && GetFileSizeEx(h, &size) ? static_cast<uint64_t>(size.QuadPart) : UINT64_MAX;
  FileIdentity id;
  if (IdentityOf(h, id)) filesRead.push_back(id);
  if (file.Buffer.size() < detail::kReadBlock) file.Buffer.resize(detail::kReadBlock);
  return 0;
}

bool IsReadThisRun(const std::string& name) {
  // A name that cannot be looked at must not pass for a new one.
  const HostName host = ResolveName(name);
  if (host.Result > kPathNotFound) Stop(host.Result);
  if (host.Result != 0) return false;
  const HANDLE h = CreateFileW(ToWide(host.Path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (win32::IsMissing(error)) return false;
    Stop(win32::LookupErrorResult(error));
  }
  const bool read = WasRead(h);
  CloseHandle(h);
  return read;
}

uint64_t FileSizeNow(const TextFile& file) {
  LARGE_INTEGER size{};
  if (file.Host == nullptr || !GetFileSizeEx(file.Host->Handle, &size) || size.QuadPart < 0) return 0;
  return std::min(static_cast<uint64_t>(size.QuadPart), file.Left);
}

// Only a hint elsewhere; here the writes find their room as the file grows.
void ReserveRoom(OutFile& file, uint64_t bytes) {
  static_cast<void>(file);
  static_cast<void>(bytes);
}

void CloseFile(TextFile& file) {
  Drop(file.Host);
  file.Pos = 0;
  file.Len = 0;
}

void CreateFile(const std::string& name, OutFile& file) {
  const HostName host = ResolveName(name);
  if (host.Result == kPathNotFound) Stop(kPathNotFound);
  if (host.Result > kPathNotFound) Stop(host.Result);
  file.Name = name;
  file.Used = 0;
  file.HostPath = host.Path;
  file.Beside.clear();
  Drop(file.Host);
  std::wstring wide = ToWide(file.HostPath);
  bool exists = false;
  bool inPlace = false;
  const DWORD attributes = win32::HostAttributes(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      if (win32::IsMissing(error)) Stop(kPathNotFound);
      // A device name, or a name the host will judge when it is made.
      inPlace = true;
    }
  } else {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) Stop(kAccessDenied);
    // Replacing needs the right to write the file, as rewriting it would.
    HANDLE probe = INVALID_HANDLE_VALUE;
    if (!Patiently([&] {
          probe = win32::HostCreateFile(wide, GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0);
          return probe != INVALID_HANDLE_VALUE;
        })) {
      const DWORD error = GetLastError();
      // Put in place by another run meanwhile: then this one replaces it.
      if (error != ERROR_FILE_NOT_FOUND) Stop(CreateErrorResult(error));
    }
    const DWORD type = probe == INVALID_HANDLE_VALUE ? FILE_TYPE_DISK : GetFileType(probe);
    // The last guard for the inputs: the report never replaces one.
    const bool input = probe != INVALID_HANDLE_VALUE && WasRead(probe);
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    if (input) Stop(kAccessDenied);
    if (type != FILE_TYPE_DISK) {
      inPlace = true;
    } else {
      exists = true;
      // DOS has one name for both cases: the file keeps the name it has.
      WIN32_FIND_DATAW found;
      const HANDLE find = FindFirstFileW(wide.c_str(), &found);
      if (find != INVALID_HANDLE_VALUE) {
        FindClose(find);
        file.HostPath = file.HostPath.substr(0, NameStart(file.HostPath)) +
                        win32::FromWide(found.cFileName, wcslen(found.cFileName));
        wide = ToWide(file.HostPath);
      }
    }
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  if (!inPlace) {
    // A name of its own beside the report: the report's name may already
    // be as long as a name can be. Others may delete it, so that the
    // console's handler can remove it while it is open.
    std::string dir = file.HostPath.substr(0, NameStart(file.HostPath));
    if (!dir.empty() && !IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
    auto* host = new HostFile{};
    for (unsigned attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
      const std::string temp = dir + ".tvxcost." + std::to_string(GetCurrentProcessId()) + "." +
                               std::to_string(attempt);
      const std::wstring wideTemp = ToWide(temp);
      if (attempt == 1000 || wideTemp.size() >= std::size(unfinishedPath)) {
        delete host;
        Stop(kAccessDenied);
      }
      wideTemp.copy(unfinishedPath, wideTemp.size());
      unfinishedPath[wideTemp.size()] = L'\0';
      h = win32::HostCreateFile(wideTemp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
      if (h != INVALID_HANDLE_VALUE) {
        host->Handle = h;
        file.Host = host;
        unfinished = &file;
        unfinishedNamed = true;
        file.Beside = temp;
        break;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      delete host;
      // A directory that takes no new file may still let an existing one be
      // rewritten, as a plain create would.
      if (exists && error == ERROR_ACCESS_DENIED) {
        inPlace = true;
        break;
      }
      Stop(CreateErrorResult(error));
    }
  }
  if (inPlace) {
    auto* host = new HostFile{};
    h = win32::HostCreateFile(wide, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      delete host;
      Stop(CreateErrorResult(error));
    }
    host->Handle = h;
    file.Host = host;
  }
  if (file.Buffer.size() < detail::kWriteBlock) {
    file.Buffer.resize(detail::kWriteBlock);
  }
}

void CloseOutFile(OutFile& file) {
  if (file.Host == nullptr) return;
  detail::FlushOutFile(file);
  const HANDLE h = file.Host->Handle;
  delete file.Host;
  file.Host = nullptr;
  if (!win32::HostCloseHandle(h)) Stop(TransferErrorResult(GetLastError()));
  if (file.Beside.empty()) return;
  const std::wstring beside = ToWide(file.Beside);
  const std::wstring target = ToWide(file.HostPath);
  if (!Patiently([&] { return win32::HostPutInPlace(beside, target); })) {
    Stop(CreateErrorResult(GetLastError()));
  }
  file.Beside.clear();
  if (unfinished == &file) ForgetUnfinished();
}

namespace win32 {

void DiscardUnfinishedFileOnConsoleEnd() {
  if (unfinishedNamed.exchange(false)) DeleteFileW(unfinishedPath);
}

}  // namespace win32

namespace detail {

void DiscardUnfinishedFile() {
  OutFile* file = unfinished;
  if (unfinishedNamed.exchange(false)) {
    if (file != nullptr) Drop(file->Host);
    DeleteFileW(unfinishedPath);
  }
  ForgetUnfinished();
  if (file != nullptr) file->Beside.clear();
}

void ForgetFilesRead() { filesRead.clear(); }

bool IsOpen(const TextFile& file) { return file.Host != nullptr; }

int ReadRaw(TextFile& file, char* into, size_t size, size_t& got) {
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  got = 0;
  if (!win32::HostReadFile(HandleOf(file.Host), into, ask, n)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return kOutOfMemory;
    return TransferErrorResult(error);
  }
  got = n;
  return 0;
}

size_t ReadBlock(TextFile& file, char* into, size_t size) {
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!win32::HostReadFile(HandleOf(file.Host), into, ask, n)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone has ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) Stop(kOutOfMemory);
    Stop(TransferErrorResult(error));
  }
  return n;
}

void WriteBlock(OutFile& file, const char* bytes, size_t size) {
  // A file never created has no handle: the write fails as the host's.
  if (!win32::HostWriteAll(HandleOf(file.Host), bytes, size)) {
    Stop(TransferErrorResult(GetLastError()));
  }
}

}  // namespace detail

}  // namespace tvx::platform
