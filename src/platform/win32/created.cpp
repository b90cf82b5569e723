// Windows: what a name to be created holds; standard output, and what is
// no file on a disk (a device, a pipe) opened where it is; the writes and
// the close.
#include <cstdint>
#include <string>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

using detail::EntryKind;
using detail::StandardOutput;
using win32::CreateErrorResult;
using win32::HandleOf;
using win32::IdentityOf;
using win32::ToWide;
using win32::TransferErrorResult;

}  // namespace

namespace detail {

int HostTarget(std::string& hostPath, Target& target) {
  const DWORD attributes = win32::Attributes(ToWide(hostPath));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return 0;
    if (win32::IsMissing(error)) return CreateErrorResult(error);
    // A device name, or a name the host will judge when it is made.
    target.Is = EntryKind::kOther;
    return 0;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.Is = EntryKind::kDirectory;
    return 0;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return CreateErrorResult(ERROR_ACCESS_DENIED);
  target.Is = EntryKind::kRegular;
  return 0;
}

int HostStandardOutput(HostFile*& made) {
  const HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
  if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
    win32::KeepReason(win32::kClosedReason);
    return kIoError;
  }
  HANDLE copy = INVALID_HANDLE_VALUE;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, standard, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return TransferErrorResult(GetLastError());
  }
  auto* file = new HostFile{};
  file->Handle = copy;
  made = file;
  return 0;
}

void HostStandardOutputIs(StandardOutput& out) {
  const HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  switch (GetFileType(h)) {
    case FILE_TYPE_CHAR: {
      // NUL takes any number of outputs; the console one.
      DWORD mode;
      out.Shared = GetConsoleMode(h, &mode) == 0;
      return;
    }
    case FILE_TYPE_DISK: out.Known = IdentityOf(h, out.Id); return;
    default: return;
  }
}

int HostCreateInPlace(const std::string& hostPath, Target& target, HostFile*& made) {
  // What is there already: a device (NUL, a console) or a pipe.
  const HANDLE h =
      win32::Open(ToWide(hostPath), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return CreateErrorResult(GetLastError());
  const DWORD type = GetFileType(h);
  // A file on a disk is never written where it stands.
  if (type == FILE_TYPE_DISK) {
    CloseHandle(h);
    return CreateErrorResult(ERROR_ACCESS_DENIED);
  }
  target.Device = type == FILE_TYPE_CHAR;
  made = new HostFile{h};
  return 0;
}

bool HostIsTerminal(const HostFile& file) {
  DWORD mode;
  return GetConsoleMode(file.Handle, &mode) != 0;
}

int HostWrite(HostFile* file, const char* bytes, size_t size) {
  return win32::WriteAll(HandleOf(file), bytes, size) ? 0 : TransferErrorResult(GetLastError());
}

// The writes find their room as the file grows.
void HostReserveDisk(HostFile&, uint64_t, uint64_t) {}

int HostClose(HostFile*& file) {
  if (file == nullptr) return 0;
  const HANDLE h = file->Handle;
  delete file;
  file = nullptr;
  return win32::Close(h) ? 0 : TransferErrorResult(GetLastError());
}

}  // namespace detail

}  // namespace tvx::platform
