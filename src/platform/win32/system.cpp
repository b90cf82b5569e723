// Windows: the program's own path, arguments and variables as UTF-8, the
// sleep, the host's identity and the Win32 error numbers.

#include <atomic>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "platform/win32/host.h"

#include <shellapi.h>

namespace tvx::platform {

namespace win32 {

// The text goes through detail::Cp437ToUtf8 first, so Windows sees what that call returns and not
// the caller's own bytes. An empty result leaves early, since MultiByteToWideChar fails on a
// length of zero.
std::wstring ToWide(const std::string& text) {
  const std::string utf8 = detail::Cp437ToUtf8(text);
  if (utf8.empty()) return std::wstring();
  // This call only measures. With an explicit length no terminator is counted, so n is exactly the
  // size of the string; a refusal gives 0 and so an empty string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  return out;
}

// The caller's length decides, not a terminator, and with a length of 0 the pointer is not
// touched. UTF-8 may need more bytes than there are wide characters (U+00E9 takes two), hence a
// measuring call before the converting one.
std::string FromWide(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr,
                        nullptr);
  }
  return out;
}

namespace {

// Errors of the disk itself, which DOS called general failures.
bool IsDeviceError(DWORD error) {
  switch (error) {
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
    case ERROR_SEM_TIMEOUT:
      return true;
    default:
      return false;
  }
}

// OpenErrorResult, CreateErrorResult and IsMissing share this list, so a code added here changes
// the answer of all three.
bool IsPathError(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

// ERROR_DISK_QUOTA_EXCEEDED, which not every set of headers names.
constexpr DWORD kDiskQuotaExceeded = 1295;

// A used-up quota counts as a full disk: the caller can write no more in either case.
bool IsFullError(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
         error == kDiskQuotaExceeded;
}

}  // namespace

namespace {

// The host's error of the last failure turned into a DOS result, whatever
// thread met it: the words for it are asked when the run stops.
std::atomic<DWORD> keptReason{ERROR_SUCCESS};

}  // namespace

// Relaxed order is enough because the number stands alone and announces no other data. A later
// failure on any thread replaces an earlier one.
void KeepReason(DWORD error) { keptReason.store(error, std::memory_order_relaxed); }

// A missing file and a missing path stay apart here, and a file held by someone else has its own
// result. Codes that no test names end as kAccessDenied.
int OpenErrorResult(DWORD error) {
  KeepReason(error);
  if (error == ERROR_FILE_NOT_FOUND) return kFileNotFound;
  if (IsPathError(error)) return kPathNotFound;
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return kInUse;
  if (IsDeviceError(error)) return kIoError;
  return kAccessDenied;  // access denied and the rest
}

// A file to be created cannot itself be missing, so ERROR_FILE_NOT_FOUND counts as a bad path.
// There is no kInUse here: ERROR_SHARING_VIOLATION falls through to kAccessDenied.
int CreateErrorResult(DWORD error) {
  KeepReason(error);
  if (error == ERROR_FILE_NOT_FOUND || IsPathError(error)) return kPathNotFound;
  if (IsFullError(error)) return kDiskFull;
  if (IsDeviceError(error)) return kIoError;
  return kAccessDenied;
}

// Unlike the functions that give a result, this one keeps no reason, so asking it leaves the last
// failure's number in place.
bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || IsPathError(error); }

// The fallback is kIoError, not kAccessDenied as in the other mappings. Absence is not told apart
// either: ERROR_FILE_NOT_FOUND comes out as kIoError, and IsMissing is the test for it.
int LookupErrorResult(DWORD error) {
  KeepReason(error);
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return kAccessDenied;
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return kOutOfMemory;
  return kIoError;
}

// Reads and writes on an open file have no path to blame, so only a full disk and a failing device
// are singled out; ERROR_LOCK_VIOLATION becomes kAccessDenied.
int TransferErrorResult(DWORD error) {
  KeepReason(error);
  if (IsFullError(error)) return kDiskFull;
  if (IsDeviceError(error)) return kIoError;
  return kAccessDenied;
}

}  // namespace win32

namespace detail {

// A DWORD fits into int64_t, so a caller can take the number, do work that may fail, and put it
// back unchanged with HostKeepReasonAgain.
int64_t HostReasonKept() { return win32::keptReason.load(std::memory_order_relaxed); }

void HostKeepReasonAgain(int64_t reason) {
  win32::keptReason.store(static_cast<DWORD>(reason), std::memory_order_relaxed);
}

std::string HostLastReason() {
  const DWORD error = win32::keptReason.load(std::memory_order_relaxed);
  if (error == ERROR_SUCCESS) return std::string();
  // These two numbers are the program's own and must be caught before FormatMessageW, which would
  // look them up among the system's errors.
  if (error == win32::kNeverEndsReason) return "it is a device, which never ends";
  if (error == win32::kClosedReason) return "it is closed";
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in text, hence the cast
  // of &text and the LocalFree below. IGNORE_INSERTS is needed because some messages hold
  // placeholders such as %1 and no arguments are passed.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 && text != nullptr ? win32::FromWide(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line end; "Access is denied.\r\n" becomes "Access is
  // denied", which fits inside a longer sentence.
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "error " + std::to_string(error) : words;
}

std::string HostOwnPath(const char* fallback) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) break;
    // A result equal to the buffer's size means the path was cut off. The buffer then doubles from
    // 260 up to 33280, the first size past 32768, where the loop gives up.
    if (n < buffer.size()) return win32::FromWide(buffer.data(), n);
    if (buffer.size() >= 32768) break;
    buffer.resize(buffer.size() * 2);
  }
  // The fallback is in the ANSI code page like any argument, so it takes the same conversion;
  // without one the result is empty.
  return fallback != nullptr ? HostArgument(fallback) : std::string();
}

// The runtime gives the arguments in the ANSI code page; the program keeps
// host texts as UTF-8.
std::string HostArgument(const char* argument) {
  const std::string text(argument);
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Bytes below 0x80 read the same as UTF-8, so plain names skip the conversion. Text that cannot
  // be converted is also returned as it came.
  if (ascii) return text;
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return win32::FromWide(wide);
}

bool HostProcessArguments(std::vector<std::string>& arguments) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return false;
  // The caller's list is cleared only once the command line is parsed, so a return of false leaves
  // it untouched.
  arguments.clear();
  for (int i = 0; i < count; ++i) arguments.push_back(win32::FromWide(wide[i], wcslen(wide[i])));
  // One block holds both the pointers and the strings, so a single LocalFree releases it, after
  // the loop has copied every argument.
  LocalFree(wide);
  return true;
}

void HostStartup() {
  // No message box for a drive without a disk: the open reports it.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  win32::CatchConsoleEnd();
}

std::string HostVariable(const std::string& name) {
  const std::wstring wideName = win32::ToWide(name);
  std::vector<wchar_t> buffer(512);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n =
        GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // An unset variable and one set to nothing both give an empty string.
    if (n == 0) return std::string();
    // On success n leaves out the terminator; when the buffer is too small n includes it. A value
    // of 600 characters returns 601 first, then 600 on the second round. The loop also copes with
    // a value that grows between the calls.
    if (n < buffer.size()) return win32::FromWide(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

// The time must not be negative: -1 would turn into INFINITE, and the sleep would not end.
void HostSleep(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

std::string HostFullName(const std::string& hostPath) {
  // A name from the top, with a drive or a separator first, stays as the
  // user gave it.
  if (hostPath.empty() || hostPath[0] == '\\' || hostPath[0] == '/' ||
      (hostPath.size() >= 2 && hostPath[1] == ':')) {
    // A name such as "c:log.txt" also stays as it is, though it depends on the current directory
    // of that drive.
    return hostPath;
  }
  const std::wstring wide = win32::ToWide(hostPath);
  std::vector<wchar_t> full(32768);
  const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                   nullptr);
  // If the name cannot be resolved or does not fit, the caller gets its own text back, not an
  // empty one.
  return n > 0 && n < full.size() ? win32::FromWide(full.data(), n) : hostPath;
}

bool HostToday(int& year, int& month, int& day) {
  SYSTEMTIME local{};
  // One call fills all three fields, so the date cannot mix two days around midnight.
  GetLocalTime(&local);
  year = local.wYear;
  month = local.wMonth;
  day = local.wDay;
  return true;
}

std::string HostSystemName() {
  // The version as the system itself knows it: the plain version call
  // answers what the program's manifest claims to support.
  using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  // The size has to be set before the call, which uses it to tell which form of the structure it
  // was given.
  info.dwOSVersionInfoSize = sizeof info;
  bool known = false;
  // GetModuleHandleW takes no reference on the module, so nothing is released afterwards.
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    known = call != nullptr && call(&info) == 0;
  }
  if (!known) return "Windows";
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion) + " build " + std::to_string(info.dwBuildNumber);
}

}  // namespace detail

}  // namespace tvx::platform
