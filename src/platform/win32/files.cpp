// Windows: text files opened for reading so that they never stand in the
// mailer's way (others may read, write and rename), and created files
// written beside their name and put in place when complete.

#include <cstdint>
#include <string>

#include "platform/internal.h"
#include "platform/platform.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

using win32::CreateErrorResult;
using win32::OpenErrorResult;
using win32::ToWide;
using win32::TransferErrorResult;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The handle as the file keeps it. Kernel handles hold their value in 32
// bits on every Windows, so the descriptor field carries it.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }
int KeptHandle(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

void CloseKept(int& fd) {
  if (fd >= 0) CloseHandle(HandleOf(fd));
  fd = -1;
}

// The created file that is not yet in place: an end of the program removes
// it (module state, since the end comes through Exit, not through scopes).
OutFile* unfinished = nullptr;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t NameStart(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? 0 : cut + 1;
}

// Whether a reading is refused because another process holds a lock on the
// start of the file. One byte is read and the position put back.
bool LockedAtStart(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  char byte;
  DWORD n = 0;
  const bool read = ReadFile(h, &byte, 1, &n, nullptr) != 0;
  const DWORD error = read ? ERROR_SUCCESS : GetLastError();
  LARGE_INTEGER start{};
  SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
  return !read && error == ERROR_LOCK_VIOLATION;
}

}  // namespace

TextFile::~TextFile() { CloseKept(Fd); }

OutFile::~OutFile() {
  CloseKept(Fd);
  if (!Beside.empty()) DeleteFileW(ToWide(Beside).c_str());
  if (unfinished == this) unfinished = nullptr;
}

int OpenForReading(const std::string& name, TextFile& file) {
  if (OpenHook hook = detail::CurrentOpenHook()) return hook(name, file);
  CloseFile(file);
  file.Name = name;
  file.Pos = 0;
  file.Len = 0;
  file.AtPhysicalEnd = false;
  file.SawCtrlZ = false;
  const HostName host = ResolveName(name);
  if (host.Result != 0) return host.Result;
  // A directory cannot be opened this way: it gives access denied, as DOS.
  const HANDLE h = CreateFileW(ToWide(host.Path).c_str(), GENERIC_READ, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return OpenErrorResult(GetLastError());
  if (LockedAtStart(h)) {
    CloseHandle(h);
    return 163;
  }
  file.Fd = KeptHandle(h);
  if (file.Buffer.size() < detail::kReadBlock) file.Buffer.resize(detail::kReadBlock);
  return 0;
}

void CloseFile(TextFile& file) {
  CloseKept(file.Fd);
  file.Pos = 0;
  file.Len = 0;
}

void CreateFile(const std::string& name, OutFile& file) {
  const HostName host = ResolveName(name);
  if (host.Result == 3) Stop(3);
  file.Name = name;
  file.Used = 0;
  file.HostPath = host.Path;
  file.Beside.clear();
  std::wstring wide = ToWide(file.HostPath);
  bool exists = false;
  bool inPlace = false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      if (CreateErrorResult(error) == 3) Stop(3);
      // A device name, or a name the host will judge when it is made.
      inPlace = true;
    }
  } else {
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) Stop(5);
    // Replacing needs the right to write the file, as rewriting it would.
    const HANDLE probe =
        CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) Stop(CreateErrorResult(GetLastError()));
    const DWORD type = GetFileType(probe);
    CloseHandle(probe);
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
    // be as long as a name can be.
    std::string dir = file.HostPath.substr(0, NameStart(file.HostPath));
    if (!dir.empty() && !IsSeparator(dir.back()) && dir.back() != ':') dir += '\\';
    for (unsigned attempt = 0; attempt < 1000 && h == INVALID_HANDLE_VALUE; ++attempt) {
      const std::string temp = dir + ".tvxcost." + std::to_string(GetCurrentProcessId()) + "." +
                               std::to_string(attempt);
      h = CreateFileW(ToWide(temp).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        file.Beside = temp;
        break;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      // A directory that takes no new file may still let an existing one be
      // rewritten, as a plain create would.
      if (exists && error == ERROR_ACCESS_DENIED) {
        inPlace = true;
        break;
      }
      Stop(CreateErrorResult(error));
    }
    if (h == INVALID_HANDLE_VALUE && !inPlace) Stop(5);
  }
  if (inPlace) {
    h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) Stop(CreateErrorResult(GetLastError()));
  }
  file.Fd = KeptHandle(h);
  if (!file.Beside.empty()) unfinished = &file;
  if (file.Buffer.size() < detail::kWriteBlock + detail::kLineRoomMax + 2) {
    file.Buffer.resize(detail::kWriteBlock + detail::kLineRoomMax + 2);
  }
}

void CloseOutFile(OutFile& file) {
  if (file.Fd < 0) return;
  detail::FlushOutFile(file);
  const HANDLE h = HandleOf(file.Fd);
  file.Fd = -1;
  if (!CloseHandle(h)) Stop(TransferErrorResult(GetLastError()));
  if (file.Beside.empty()) return;
  const std::wstring target = ToWide(file.HostPath);
  const std::wstring beside = ToWide(file.Beside);
  // A file replaced keeps its attributes and security; a new one is moved
  // into place.
  bool placed = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
                ReplaceFileW(target.c_str(), beside.c_str(), nullptr,
                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  if (!placed) {
    placed = MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }
  if (!placed) Stop(CreateErrorResult(GetLastError()));
  file.Beside.clear();
  if (unfinished == &file) unfinished = nullptr;
}

namespace detail {

void DiscardUnfinishedFile() {
  OutFile* file = unfinished;
  unfinished = nullptr;
  if (file == nullptr) return;
  CloseKept(file->Fd);
  if (!file->Beside.empty()) DeleteFileW(ToWide(file->Beside).c_str());
  file->Beside.clear();
}

bool IsOpen(const TextFile& file) { return file.Fd >= 0; }

size_t ReadBlock(TextFile& file, char* into, size_t size) {
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!ReadFile(HandleOf(file.Fd), into, ask, &n, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone has ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    Stop(TransferErrorResult(error));
  }
  return n;
}

void WriteBlock(OutFile& file, const char* bytes, size_t size) {
  while (size > 0) {
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (file.Fd < 0) Stop(5);
    if (!WriteFile(HandleOf(file.Fd), bytes, chunk, &written, nullptr)) {
      Stop(TransferErrorResult(GetLastError()));
    }
    if (written == 0) Stop(101);
    bytes += written;
    size -= written;
  }
}

}  // namespace detail

}  // namespace tvx::platform
