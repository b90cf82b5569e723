// The test helpers on Windows: the same interface as on POSIX. A run "in a
// child" runs in this process with standard output caught in a file and the
// program's end taken by the exit hook, since Windows has no fork.
#include <fcntl.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/testing.h"
#include "testutil.h"
#include "win32_env.h"

int setenv(const char* name, const char* value, int overwrite) {
  // As in POSIX, an existing value is kept and the call still counts as a success.
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  // Both the runtime's copy and the process's own, which the platform reads.
  SetEnvironmentVariableA(name, value);
  return _putenv_s(name, value);
}

int unsetenv(const char* name) {
  // A null value removes the variable from the process's environment; the empty string does the
  // same for the runtime's copy in _putenv_s.
  SetEnvironmentVariableA(name, nullptr);
  return _putenv_s(name, "");
}

namespace tvxtest {

namespace {

// What a test catches of standard output is read back as the bytes the
// program wrote, as on POSIX: files open in binary mode unless told.
const int kBinaryFiles = (_fmode = _O_BINARY);

// Turns UTF-8 into UTF-16 in two calls, the first only to learn the length. Empty text returns
// early, since the conversion treats a length of 0 as an error.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The way back from Wide. The last two arguments have to be null for UTF-8.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::filesystem::path PathOf(const std::string& path) {
  return std::filesystem::path(Wide(path));
}

// Reads until a read fails or brings no bytes. A pipe ends the first way, once its write ends are
// all closed, and a file the second. The leading :: picks the Windows call over this namespace's
// own ReadFile.
std::string DrainHandle(HANDLE h) {
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}

// One argument of a command line, quoted the way the runtime splits it.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back until the next character shows what they mean, as they are special
  // only before a quote.
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // The held backslashes are doubled and one more escapes the quote: one backslash and a quote
    // become three backslashes and a quote.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so backslashes at the end are doubled too; a single one would
  // escape that quote.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// Carries the exit code from the exit hook up to RunInChild.
struct Ended {
  int Code;
};

// Throwing leaves the code under test without ending the test process. A catch-all handler or a
// noexcept function on the way would stop it from reaching RunInChild.
[[noreturn]] void ThrowEnd(int code) { throw Ended{code}; }

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0) throw std::runtime_error("no temporary directory");
  static unsigned counter = 0;
  for (;;) {
    // The process id keeps parallel test processes apart and the counter the directories of one
    // process. A name left over from an earlier process moves on to the next number; other errors
    // throw, as retrying could go on forever.
    std::wstring candidate = std::wstring(base, n) + L"tvxtest." +
                             std::to_wstring(GetCurrentProcessId()) + L"." +
                             std::to_wstring(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = Narrow(candidate);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a temporary directory");
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors go into ec, since a destructor must not throw. A file still held open can leave the
  // directory behind.
  std::filesystem::remove_all(PathOf(path_), ec);
}

void MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(PathOf(path), ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  auto parent = PathOf(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
  }
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty; PathExists tells a missing file from an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) return std::string();
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) {
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(PathOf(dir))) {
    names.push_back(Narrow(e.path().filename().wstring()));
  }
  // The directory iterator promises no order.
  std::sort(names.begin(), names.end());
  return names;
}

// Linux capabilities do not exist here, so the answer is that nothing could be taken away.
bool DropPermissionOverride() { return false; }

// Program, Args, Env and Cwd of job take effect here; its limits, signals and output settings do
// not. The end is told by ExitCode alone, and Signal stays 0.
RunResult Run(const RunSpec& job) {
  const std::string program = job.Program.empty() ? std::string(TVX_BINARY) : job.Program;
  std::wstring command = Quoted(Wide(program));
  for (const auto& a : job.Args) command += L" " + Quoted(Wide(a));
  // A clean environment, but what Windows itself needs stays.
  std::wstring env;
  for (const char* keep : {"SystemRoot", "windir", "TEMP", "TMP", "PATH"}) {
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(Wide(keep).c_str(), value, 32768);
    // n is 0 for a variable that is not set, and the size needed when the buffer is too small;
    // both are passed over.
    if (n > 0 && n < 32768) env += Wide(keep) + L"=" + std::wstring(value, n) + L'\0';
  }
  for (const auto& [name, value] : job.Env) env += Wide(name) + L"=" + Wide(value) + L'\0';
  // Each entry ends in a null and the block in one more, as in "A=1", null, "B=2", null, null.
  env += L'\0';

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    throw std::runtime_error("pipe failed");
  }
  // Both ends were made inheritable; the read ends are for this process alone.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = Wide(job.Cwd);
  // The command line is passed as a writable buffer because CreateProcessW may change it. With no
  // application name given, the program is taken from its first, quoted part.
  const BOOL made = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, env.data(),
                                   cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  // While this process held a write end, DrainHandle would never see the end of the pipe.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(nul);
  if (!made) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    throw std::runtime_error("cannot start " + program);
  }
  RunResult result;
  // Relies on standard error fitting in its pipe's buffer while standard output is read to the
  // end.
  result.Output = DrainHandle(outRead);
  result.Errors = DrainHandle(errRead);
  CloseHandle(outRead);
  CloseHandle(errRead);
  // Comes after the reads, since a program blocked on a full pipe would not end.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.ExitCode = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return result;
}

// fn runs in this process, so what it changes in memory stays changed afterwards, unlike in a
// forked child.
RunResult RunInChild(const std::function<void()>& fn) {
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, dir);
  GetTempFileNameW(dir, L"tvx", 0, name);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE caught = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (caught == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot catch the output");
  // Text already buffered belongs to the old output and goes out before the switch.
  std::fflush(stdout);
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, caught);
  tvx::platform::SetExitHook(ThrowEnd);
  RunResult result;
  result.ExitCode = 0;
  try {
    fn();
  } catch (const Ended& e) {
    result.ExitCode = e.Code;
  }
  tvx::platform::SetExitHook(nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  // The writes have moved the file position to the end, so it goes back to the start before
  // reading.
  SetFilePointer(caught, 0, nullptr, FILE_BEGIN);
  result.Output = DrainHandle(caught);
  CloseHandle(caught);
  DeleteFileW(name);
  return result;
}

// The mailer's way of holding the log on Windows: a handle that lets no
// one else read it. A handle of this process stands in the way of the
// program's open as one of another process would.
LockHolder::LockHolder(const std::string& path, int ms) {
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("lock holder failed on " + path);
  // Windows handles carry no more than 32 significant bits, so the value survives being kept in an
  // int.
  pid_ = static_cast<int>(reinterpret_cast<intptr_t>(h));
  if (ms > 0) {
    std::thread([h, ms] {
      Sleep(static_cast<DWORD>(ms));
      CloseHandle(h);
    }).detach();
    // The thread now owns the handle. With -1 here Release does not close it a second time, and a
    // timed hold runs its full length even after this object is gone.
    pid_ = -1;
  }
}

LockHolder::~LockHolder() { Release(); }

void LockHolder::Release() {
  // Makes a second call do nothing, so the destructor may follow an explicit Release.
  if (pid_ > 0) {
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(pid_)));
    pid_ = -1;
  }
}

}  // namespace tvxtest
