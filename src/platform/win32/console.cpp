// Windows: the console. On a console window the UTF-8 texts go out as wide
// characters, so the box characters show whatever the console's code page,
// and colours are console attributes; redirected, the bytes are the same
// UTF-8 as on any other host and no colour is written.

#include <atomic>
#include <string>
#include <string_view>

#include "platform/internal.h"
#include "platform/win32/host.h"

namespace tvx::platform {

namespace {

// The console's attributes at the first colour, put back at the end; the
// console's handler thread reads them too.
std::atomic<bool> haveOriginal{false};
std::atomic<WORD> original{0};

// Where the console's lines go: standard output, or standard error while
// an output of the run is piped through standard output.
std::atomic<DWORD> consoleHandle{STD_OUTPUT_HANDLE};

HANDLE Output() { return GetStdHandle(consoleHandle); }

bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

int WriteBytes(HANDLE h, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      win32::KeepReason(error);
      return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? kDiskFull : kIoError;
    }
    p += written;
    left -= written;
  }
  return 0;
}

// Held while the state that the console's handler reads changes, and
// while a set of outputs is put in place: the handler waits for it. Holds
// of one thread nest, as a critical section's entries do.
struct EndsGuard {
  CRITICAL_SECTION Section;
  EndsGuard() { InitializeCriticalSection(&Section); }
};
EndsGuard& Guard() {
  static EndsGuard guard;
  return guard;
}

// Runs on a thread of its own while the program goes on: once no set of
// outputs is being put in place, it only removes the files beside them and
// puts the colour back; the default handler then ends the process. It
// keeps the guard, so that nothing is begun after it.
BOOL WINAPI EndByConsole(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      EnterCriticalSection(&Guard().Section);
      detail::TidyUpAtEnd();
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

namespace win32 {

// The attribute word for a colour: the DOS colour numbers are the console's
// foreground bits; colour 7 is the console's own colour as found.
WORD ConsoleAttribute(int color, WORD found) {
  if (color == kLightGrey) return found;
  return static_cast<WORD>((found & ~WORD{0x0F}) | static_cast<WORD>(color & 0x0F));
}

void CatchConsoleEnd() {
  Guard();
  SetConsoleCtrlHandler(EndByConsole, TRUE);
}

}  // namespace win32

namespace detail {

int HostWriteConsole(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const HANDLE h = Output();
  // A process started without standard output has no handle for it.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    win32::KeepReason(consoleHandle == STD_OUTPUT_HANDLE ? win32::kClosedReason
                                                         : ERROR_INVALID_HANDLE);
    return kIoError;
  }
  if (!IsConsole(h)) return WriteBytes(h, bytes);
  // The texts come in their console form already, UTF-8 that ToWide takes
  // as it stands.
  const std::wstring wide = win32::ToWide(std::string(bytes));
  const wchar_t* p = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) {
      win32::KeepReason(GetLastError());
      return kIoError;
    }
    p += written;
    left -= written;
  }
  return 0;
}

void HostConsoleOnStandardError(bool on) {
  consoleHandle = on ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
}

void HostWriteNote(std::string_view line) {
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  if (IsConsole(h)) {
    const std::wstring wide = win32::ToWide(std::string(line));
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  static_cast<void>(win32::WriteAll(h, line.data(), line.size()));
}

bool HostColourConsole() {
  const HANDLE h = Output();
  if (!IsConsole(h)) return false;
  if (!haveOriginal) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(h, &info)) return false;
    original = info.wAttributes;
    haveOriginal = true;
  }
  return true;
}

int HostShowColour(int color) {
  SetConsoleTextAttribute(Output(), win32::ConsoleAttribute(color, original));
  return 0;
}

void HostResetColourAtEnd() { SetConsoleTextAttribute(Output(), original); }

void HostHoldEnds() { EnterCriticalSection(&Guard().Section); }
void HostReleaseEnds() { LeaveCriticalSection(&Guard().Section); }

}  // namespace detail

}  // namespace tvx::platform
