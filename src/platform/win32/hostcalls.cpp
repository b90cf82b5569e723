// Windows: the host's calls as the rest of the platform uses them. A test
// may make any of them fail through the same hook as on POSIX; its errno
// answers are turned into the Win32 errors that mean the same.
#include <cerrno>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

DWORD Win32ErrorOf(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EFBIG: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case EAGAIN: return ERROR_SHARING_VIOLATION;
    default: return ERROR_IO_DEVICE;  // EIO and the rest
  }
}

// The hook's answer for one try: false with the error set when the try is
// to fail. An interrupted try (EINTR) is made again, as on POSIX; Win32
// calls are not interrupted by themselves.
bool Allowed(Operation op, size_t& count) {
  for (;;) {
    const FaultAnswer answer = detail::AskFaultHook(op);
    if (answer.Error == EINTR) continue;
    if (answer.Error != 0) {
      SetLastError(Win32ErrorOf(answer.Error));
      return false;
    }
    if (answer.Limit != 0 && answer.Limit < count) count = answer.Limit;
    return true;
  }
}

bool Allowed(Operation op) {
  size_t none = 0;
  return Allowed(op, none);
}

}  // namespace

namespace win32 {

HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
            DWORD flags) {
  const Operation op = (access & GENERIC_WRITE) != 0 ? Operation::Create : Operation::Open;
  if (!Allowed(op)) return INVALID_HANDLE_VALUE;
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

bool Read(HANDLE h, void* into, DWORD size, DWORD& read) {
  size_t want = size;
  read = 0;
  if (!Allowed(Operation::Read, want)) return false;
  return ReadFile(h, into, static_cast<DWORD>(want), &read, nullptr) != 0;
}

bool WriteAll(HANDLE h, const char* bytes, size_t size) {
  while (size > 0) {
    size_t want = size > (1u << 30) ? (1u << 30) : size;
    if (!Allowed(Operation::Write, want)) return false;
    DWORD written = 0;
    if (!WriteFile(h, bytes, static_cast<DWORD>(want), &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool Close(HANDLE h) {
  if (!Allowed(Operation::Close)) {
    const DWORD error = GetLastError();
    CloseHandle(h);  // the handle goes whatever the close reports
    SetLastError(error);
    return false;
  }
  return CloseHandle(h) != 0;
}

bool Replace(const std::wstring& target, const std::wstring& beside, const std::wstring& kept) {
  if (!Allowed(Operation::Rename)) return false;
  return ReplaceFileW(target.c_str(), beside.c_str(), kept.c_str(),
                      REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
}

bool Move(const std::wstring& from, const std::wstring& to, DWORD flags) {
  if (!Allowed(Operation::Rename)) return false;
  return MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
}

bool Delete(const std::wstring& path) {
  if (!Allowed(Operation::Remove)) return false;
  return DeleteFileW(path.c_str()) != 0;
}

DWORD Attributes(const std::wstring& path) {
  if (!Allowed(Operation::Lookup)) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(path.c_str());
}

HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
  if (!Allowed(Operation::Lookup)) return INVALID_HANDLE_VALUE;
  return FindFirstFileW(pattern.c_str(), &entry);
}

bool FindNext(HANDLE find, WIN32_FIND_DATAW& entry) {
  if (!Allowed(Operation::Lookup)) return false;
  return FindNextFileW(find, &entry) != 0;
}

}  // namespace win32

}  // namespace tvx::platform
