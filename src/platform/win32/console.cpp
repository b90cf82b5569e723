// Windows: the console. On a console window the UTF-8 texts go out as wide
// characters, so the box characters show whatever the console's code page,
// and colours are console attributes; redirected, the bytes are the same
// UTF-8 as on any other host and no colour is written.

#include <atomic>
#include <cstdlib>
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
std::atomic<bool> colourChanged{false};

HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool IsConsole(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

bool ColourWanted() {
  const std::string noColour = detail::HostVariable("NO_COLOR");
  if (!noColour.empty()) return false;
  if (detail::HostVariable("TERM") == "dumb") return false;
  return IsConsole(Output());
}

void WriteBytes(HANDLE h, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      // The console is gone: there is no way left to say why.
      const DWORD error = GetLastError();
      detail::EndProgram(error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? kDiskFull : kIoError);
    }
    p += written;
    left -= written;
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

namespace {

// Runs on a thread of its own while the program goes on: it only removes
// the file beside the report and puts the colour back; the default handler
// then ends the process.
BOOL WINAPI EndByConsole(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      detail::DiscardBesideAtEnd();
      if (colourChanged.exchange(false)) SetConsoleTextAttribute(Output(), original);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

void CatchConsoleEnd() { SetConsoleCtrlHandler(EndByConsole, TRUE); }

}  // namespace win32

namespace detail {

void ConsoleRawWrite(std::string_view bytes) {
  if (bytes.empty()) return;
  const HANDLE h = Output();
  if (!IsConsole(h)) {
    WriteBytes(h, bytes);
    return;
  }
  // The texts come in their console form already, UTF-8 that ToWide takes
  // as it stands.
  const std::wstring wide = win32::ToWide(std::string(bytes));
  const wchar_t* p = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) EndProgram(kIoError);
    p += written;
    left -= written;
  }
}

void ResetConsoleColour() {
  if (!colourChanged.exchange(false)) return;
  SetConsoleTextAttribute(Output(), original);
}

}  // namespace detail

void Note(const std::string& text) {
  // A word that cannot be said changes nothing of the run.
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  const std::string line = "tvxcost: " + detail::Cp437ToConsole(text) + "\n";
  if (IsConsole(h)) {
    const std::wstring wide = win32::ToWide(line);
    DWORD written = 0;
    WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  static_cast<void>(win32::WriteAll(h, line.data(), line.size()));
}

void SetTextColor(int color) {
  if (color < 0 || color > 15 || !ColourWanted()) return;
  const HANDLE h = Output();
  if (!haveOriginal) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(h, &info)) return;
    original = info.wAttributes;
    haveOriginal = true;
  }
  // Marked first: an end in between must still put the colour back.
  colourChanged = true;
  SetConsoleTextAttribute(h, win32::ConsoleAttribute(color, original));
}

}  // namespace tvx::platform
