// Windows: text files opened for reading so that they never stand in the
// mailer's way (others may read, write, rename and delete); the identity
// of a file.
#include <cstdint>
#include <string>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

using detail::FileId;
using win32::HandleOf;
using win32::IdentityOf;
using win32::kShareAll;
using win32::ToWide;
using win32::TransferErrorResult;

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

// Whether a character device is the null device, by the name that DOS and
// Windows give it in any directory and with any extension: NUL, C:\x\nul.txt,
// \\.\NUL.
bool IsNullDevice(const std::string& hostPath) {
  const size_t last = hostPath.find_last_of("\\/:");
  std::string name = hostPath.substr(last == std::string::npos ? 0 : last + 1);
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name.size() == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' &&
         (name[2] | 0x20) == 'l';
}

bool IsOutOfMemory(DWORD error) {
  return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY;
}

}  // namespace

namespace win32 {

// The volume and file index, which no other name of the file changes.
bool IdentityOf(HANDLE h, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id = FileId{info.dwVolumeSerialNumber,
              (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace win32

namespace detail {

int HostOpenForReading(const std::string& hostPath, Opened& opened) {
  // No file has a wildcard in its name here: such a name is not found, as
  // on a host where it could be one.
  const size_t last = hostPath.find_last_of("\\/:");
  if (hostPath.find_first_of("*?", last == std::string::npos ? 0 : last + 1) != std::string::npos) {
    return win32::OpenErrorResult(ERROR_FILE_NOT_FOUND);
  }
  // A directory cannot be opened this way: it gives access denied, as DOS.
  const HANDLE h = win32::Open(ToWide(hostPath), GENERIC_READ, kShareAll, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return IsOutOfMemory(error) ? kOutOfMemory : win32::OpenErrorResult(error);
  }
  const DWORD type = GetFileType(h);
  // A console or a serial port read never ends; NUL reads as an empty file.
  if (type == FILE_TYPE_CHAR && !IsNullDevice(hostPath)) {
    CloseHandle(h);
    win32::KeepReason(win32::kNeverEndsReason);
    opened.Endless = true;
    return kAccessDenied;
  }
  const bool disk = type == FILE_TYPE_DISK;
  if (disk && LockedAtStart(h)) {
    CloseHandle(h);
    return win32::OpenErrorResult(ERROR_SHARING_VIOLATION);
  }
  opened.File = new HostFile{h};
  LARGE_INTEGER size{};
  opened.Size = disk && GetFileSizeEx(h, &size) ? static_cast<uint64_t>(size.QuadPart) : UINT64_MAX;
  opened.Known = IdentityOf(h, opened.Id);
  return 0;
}

int HostRead(HostFile* file, char* into, size_t size, size_t& got) {
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  got = 0;
  if (!win32::Read(HandleOf(file), into, ask, n)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone has ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return IsOutOfMemory(error) ? kOutOfMemory : TransferErrorResult(error);
  }
  got = n;
  return 0;
}

bool HostSizeNow(const HostFile& file, uint64_t& size) {
  LARGE_INTEGER now{};
  if (!GetFileSizeEx(file.Handle, &now) || now.QuadPart < 0) return false;
  size = static_cast<uint64_t>(now.QuadPart);
  return true;
}

int HostIdentity(const std::string& hostPath, bool& found, FileId& id) {
  found = false;
  const HANDLE h = CreateFileW(ToWide(hostPath).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return win32::IsMissing(error) ? 0 : win32::LookupErrorResult(error);
  }
  found = IdentityOf(h, id);
  CloseHandle(h);
  return 0;
}

void HostDrop(HostFile*& file) {
  if (file == nullptr) return;
  if (file->Handle != INVALID_HANDLE_VALUE) CloseHandle(file->Handle);
  delete file;
  file = nullptr;
}

// Windows has no rule of links that are not followed.
bool HostRefusesLink(const std::string&, std::string*) { return false; }

}  // namespace detail

}  // namespace tvx::platform
