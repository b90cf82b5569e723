// The Windows side of the platform: native names with the drive list, the
// DOS results of Win32 errors, opening that never stands in the mailer's
// way, the console, the host line, argument 0 and the memory budget.
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "platform/win32/host.h"
#include "testutil.h"

namespace {

namespace p = tvx::platform;
namespace w = tvx::platform::win32;

std::wstring Wide(const std::string& s) { return w::ToWide(s); }

// A handle on a file of the test, as another program would hold it.
class Held {
 public:
  Held(const std::string& path, DWORD access, DWORD share)
      : h_(CreateFileW(Wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Held() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool Ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return h_; }

 private:
  HANDLE h_;
};

class Win32Test : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TVXCOST_DRIVES"); }
  void TearDown() override {
    unsetenv("TVXCOST_DRIVES");
    p::SetFaultHook(nullptr);
  }
  tvxtest::TempDir dir_;
};

TEST(Win32Errors, BecomeDosResults) {
  struct Case {
    DWORD Error;
    int Open, Create, Transfer;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2, 3, 5},     {ERROR_PATH_NOT_FOUND, 3, 3, 5},
      {ERROR_INVALID_DRIVE, 3, 3, 5},      {ERROR_BAD_NETPATH, 3, 3, 5},
      {ERROR_ACCESS_DENIED, 5, 5, 5},      {ERROR_SHARING_VIOLATION, 163, 5, 5},
      {ERROR_LOCK_VIOLATION, 163, 5, 5},   {ERROR_CRC, 162, 162, 162},
      {ERROR_GEN_FAILURE, 162, 162, 162},  {ERROR_IO_DEVICE, 162, 162, 162},
      {ERROR_DISK_FULL, 5, 101, 101},      {ERROR_HANDLE_DISK_FULL, 5, 101, 101},
      {ERROR_INVALID_PARAMETER, 5, 5, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w::OpenErrorResult(c.Error), c.Open) << c.Error;
    EXPECT_EQ(w::CreateErrorResult(c.Error), c.Create) << c.Error;
    EXPECT_EQ(w::TransferErrorResult(c.Error), c.Transfer) << c.Error;
  }
}

TEST(Win32Texts, NamesBecomeWideByTheConsoleRule) {
  // Code page 437 bytes as their characters, valid UTF-8 as it stands.
  EXPECT_EQ(w::ToWide("K\x81" "ste.LOG"), L"K\u00FCste.LOG");
  EXPECT_EQ(w::ToWide("Gr\xC3\xBC\xC3\x9F" "e"), L"Gr\u00FC\u00DF" L"e");
  EXPECT_EQ(w::FromWide(std::wstring(L"\u25A0 x")), "\xE2\x96\xA0 x");
  EXPECT_EQ(w::ToWide(""), L"");
}

TEST_F(Win32Test, DrivesMapThroughTheListElseStayNative) {
  const std::string top = dir_.Path();
  setenv("TVXCOST_DRIVES", ("Q=" + top + ";r=" + top + "\\").c_str(), 1);
  struct Case {
    std::string In;
    int Result;
    std::string Out;
  } cases[] = {
      {"Q:\\NET\\COST3.LOG", 0, top + "\\NET\\COST3.LOG"},
      {"q:NET/COST3.LOG", 0, top + "\\NET\\COST3.LOG"},
      {"Q:", 0, top},
      {"R:\\\\NET\\\\\\X", 0, top + "\\NET\\X"},
      {"Z:\\tmp//x", 0, "Z:\\tmp\\x"},
      {"\\\\server\\share\\x", 0, "\\\\server\\share\\x"},
      {"rel\\\\name", 0, "rel\\name"},
      {"", 2, ""},
  };
  for (const Case& c : cases) {
    const p::HostName host = p::ResolveName(c.In);
    EXPECT_EQ(host.Result, c.Result) << c.In;
    if (c.Result == 0) {
      EXPECT_EQ(host.Path, c.Out) << c.In;
    }
  }
}

// A letter neither listed nor present: no path leads there, and the user
// hears it once, on standard error.
TEST_F(Win32Test, DriveNeitherListedNorPresent) {
  setenv("TVXCOST_DRIVES", "Q=C:\\", 1);
  char letter = 'Z';
  for (; letter >= 'D'; --letter) {
    const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', L'\0'};
    if (letter != 'Q' && GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) break;
  }
  ASSERT_GE(letter, 'D') << "every drive letter is taken";
  const std::string name = std::string(1, letter) + ":\\COST.LOG";
  testing::internal::CaptureStderr();
  EXPECT_EQ(p::ResolveName(name).Result, 3) << name;
  p::TextFile f;
  EXPECT_EQ(p::OpenForReading(name, f), 3) << name;
  EXPECT_FALSE(p::IsDirectoryName(std::string(1, letter) + ":\\"));
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string l(1, letter);
  EXPECT_EQ(said, "tvxcost: " + l + ": is no drive here and TVXCOST_DRIVES holds \"Q=C:\\\". Map it "
                  "to a directory, such as TVXCOST_DRIVES=" + l + "=D:\\fido, or give the name "
                  "with a drive that is there\n");
}

TEST_F(Win32Test, OpenResults) {
  tvxtest::WriteFile(dir_ / "log.txt", "line\r\n");
  tvxtest::MakeDirs(dir_ / "sub");
  struct Case {
    std::string Name;
    int Result;
  } cases[] = {
      {dir_ / "log.txt", 0},  {dir_ / "LOG.TXT", 0},        {dir_ / "none.txt", 2},
      {dir_ / "no/x.txt", 3}, {dir_ / "log.txt/x.txt", 3},  {dir_ / "sub", 5},
  };
  for (const Case& c : cases) {
    p::TextFile f;
    EXPECT_EQ(p::OpenForReading(c.Name, f), c.Result) << c.Name;
  }
}

// NUL, by any of its names, reads as an empty file; a serial port or a
// console, where the host has one, would never end and is refused at once.
TEST_F(Win32Test, TheNullDeviceIsEmptyOtherDevicesNeverEnd) {
  for (const std::string& name : {std::string("NUL"), std::string("nul.txt"), dir_ / "Nul"}) {
    p::TextFile f;
    ASSERT_EQ(p::OpenForReading(name, f), 0) << name;
    std::string line;
    EXPECT_FALSE(p::ReadLine(f, line)) << name;
    EXPECT_FALSE(f.Endless);
  }
  for (const std::string name : {"COM1", "AUX", "CONIN$"}) {
    p::TextFile device;
    const int result = p::OpenForReading(name, device);
    EXPECT_NE(result, 0) << name << " was opened for reading";
    if (device.Endless) {
      EXPECT_EQ(result, 5) << name;
      EXPECT_EQ(p::FailureWords(), "it is a device, which never ends") << name;
    }
  }
}

// The mailer holding its log so that no one may read it makes the log in
// use; a mailer that lets others read does not, and the open in turn lets
// the mailer go on writing.
TEST_F(Win32Test, SharingWithTheMailer) {
  const std::string log = dir_ / "cost3.log";
  tvxtest::WriteFile(log, "head\r\none\r\n");
  {
    Held mailer(log, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE);
    ASSERT_TRUE(mailer.Ok());
    p::TextFile f;
    EXPECT_EQ(p::OpenForReading(log, f), 163);
  }
  {
    Held mailer(log, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(mailer.Ok());
    p::TextFile f;
    EXPECT_EQ(p::OpenForReading(log, f), 163);
  }
  Held mailer(log, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(mailer.Ok());
  p::TextFile f;
  ASSERT_EQ(p::OpenForReading(log, f), 0);
  // While it is read, the mailer may open it again to append.
  Held again(log, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_TRUE(again.Ok());
  std::string line;
  ASSERT_TRUE(p::ReadLine(f, line));
  EXPECT_EQ(line, "head");
}

TEST_F(Win32Test, ReportReplacesTheFileOfAnyCaseAndLeavesNothingBeside) {
  tvxtest::WriteFile(dir_ / "REPORT.TXT", std::string(5000, 'x'));
  p::OutFile out;
  p::CreateFile(dir_ / "report.txt", out);
  p::WriteLine(out, "new");
  p::CloseAndRenameIntoPlace(out);
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "REPORT.TXT"), "new\r\n");
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW(Wide(dir_ / "*").c_str(), &entry);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> names;
  do {
    if (entry.cFileName[0] != L'.' || (entry.cFileName[1] != L'\0' && entry.cFileName[1] != L'.')) {
      names.emplace_back(entry.cFileName);
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  EXPECT_EQ(names, std::vector<std::wstring>{L"REPORT.TXT"});
}

TEST_F(Win32Test, FilesReadThisRunAreKnownByIdentity) {
  tvxtest::WriteFile(dir_ / "a.log", "a\r\n");
  tvxtest::WriteFile(dir_ / "b.log", "b\r\n");
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
  p::TextFile f;
  ASSERT_EQ(p::OpenForReading(dir_ / "a.log", f), 0);
  p::CloseFile(f);
  EXPECT_TRUE(p::IsReadThisRun(dir_ / "A.LOG"));
  EXPECT_FALSE(p::IsReadThisRun(dir_ / "b.log"));
  EXPECT_FALSE(p::IsReadThisRun(dir_ / "none.log"));
}

// The report is never written over a file the run has read, whatever name
// reaches it.
TEST_F(Win32Test, ReportNeverReplacesAnInput) {
  tvxtest::WriteFile(dir_ / "cost.log", "head\r\n");
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
  p::TextFile f;
  ASSERT_EQ(p::OpenForReading(dir_ / "cost.log", f), 0);
  p::CloseFile(f);
  const auto result = tvxtest::RunInChild([&] {
    p::OutFile out;
    p::CreateFile(dir_ / "COST.LOG", out);
    p::WriteLine(out, "report");
    p::CloseAndRenameIntoPlace(out);
  });
  EXPECT_EQ(result.ExitCode, 5);
  EXPECT_EQ(result.Output, "! Error #5 (access denied)\r\n");
  EXPECT_EQ(tvxtest::ReadFile(dir_ / "cost.log"), "head\r\n");
}

// The test's fault hook answers with errno values; on Windows they stand
// for the Win32 errors that mean the same.
int openError = 0;
int interruptions = 0;
p::FaultAnswer OpenFails(p::Operation op) {
  if (op != p::Operation::Open) return {};
  if (interruptions > 0) {
    --interruptions;
    return {EINTR, 0};
  }
  return {openError, 0};
}

TEST_F(Win32Test, FaultHookAnswersBecomeWin32Errors) {
  tvxtest::WriteFile(dir_ / "log.txt", "line\r\n");
  struct Case {
    int Error;
    int Interruptions;
    int Result;
  } cases[] = {{ENOENT, 0, 2}, {ENOTDIR, 0, 3}, {EACCES, 0, 5},
               {EIO, 0, 162},  {EBUSY, 0, 163}, {0, 3, 0}};
  p::SetFaultHook(OpenFails);
  for (const Case& c : cases) {
    openError = c.Error;
    interruptions = c.Interruptions;
    p::TextFile f;
    EXPECT_EQ(p::OpenForReading(dir_ / "log.txt", f), c.Result) << c.Error;
  }
}

TEST(Win32Console, AttributesKeepTheBackground) {
  struct Case {
    int Color;
    WORD Found, Want;
  } cases[] = {{3, 0x07, 0x03}, {14, 0x07, 0x0E}, {7, 0x07, 0x07},
               {7, 0x1F, 0x1F}, {3, 0x1F, 0x13}, {14, 0x70, 0x7E}};
  for (const Case& c : cases) EXPECT_EQ(w::ConsoleAttribute(c.Color, c.Found), c.Want) << c.Color;
}

// Not a console: the same UTF-8 bytes as on any other host, no colour.
TEST(Win32Console, RedirectedOutputIsTheUtf8Bytes) {
  const auto result = tvxtest::RunInChild([] {
    p::SetTextColor(3);
    p::ConsoleWrite("\xFE x");
    p::ConsoleWriteNumber(-5, 4);
    p::ConsoleWriteLine("y");
    p::SetTextColor(7);
    p::Exit(7);
  });
  EXPECT_EQ(result.ExitCode, 7);
  EXPECT_EQ(result.Output, "\u25A0 x  -5y\r\n");
}

// Redirected, the texts' control bytes are their characters in UTF-8, on
// standard output and on standard error alike; only the line ends that the
// program adds stay.
TEST(Win32Console, RedirectedStreamsGetNoControlBytes) {
  tvxtest::TempDir dir;
  const std::string errors = dir / "errors.txt";
  const auto result = tvxtest::RunInChild([&] {
    const HANDLE caught = CreateFileW(Wide(errors).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_ALWAYS, 0, nullptr);
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, caught);
    p::Note("C:\\\x1b[31mNET\n\x08");
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(caught);
    p::ConsoleWrite("1.\x1b[2J5\r\n");
    p::ConsoleWriteLine("\x1b]0;pwned\x07 \x7f\xC2\x9B");
    p::Exit(0);
  });
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output,
            "1.\u2190[2J5\u266A\u25D9\u2190]0;pwned\u2022 \u2302\u252C\u00A2\r\n");
  EXPECT_EQ(tvxtest::ReadFile(errors), "tvxcost: C:\\\u2190[31mNET\u25D9\u25D8\n");
}

// Runs a disabled test of this program in a copy of it on a console of its
// own (one without a window), with further arguments; the test puts down
// what it found in the file that TVXTEST_SHOWN names. Gives its exit code.
DWORD RunDisabledTest(const std::wstring& test, const std::wstring& more,
                      const std::string& shown) {
  wchar_t self[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return 255;
  std::wstring command = L"\"" + std::wstring(self, n) +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test + more;
  setenv("TVXTEST_SHOWN", shown.c_str(), 1);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const BOOL made = CreateProcessW(self, command.data(), nullptr, nullptr, FALSE,
                                   CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  unsetenv("TVXTEST_SHOWN");
  if (!made) return 254;
  WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

// A console window gets wide characters: a copy of this test program on a
// console of its own (one without a window) runs the disabled test below,
// which writes there and puts down what its screen then shows.
TEST(Win32Console, AConsoleWindowShowsControlBytesAsTheirCharacters) {
  tvxtest::TempDir dir;
  const std::string shown = dir / "shown.txt";
  EXPECT_EQ(RunDisabledTest(L"Win32Console.DISABLED_OnItsOwnConsole", L"", shown), 0u);
  ASSERT_TRUE(tvxtest::PathExists(shown));
  EXPECT_EQ(tvxtest::ReadFile(shown),
            "[A\u2190[2J\u2022\u252C\u00A2\u25CB\u2302B]\n"
            "[tvxcost: \u2190]0;x\u2022\u266A]\n"
            "[]\n");
}

TEST(Win32Console, DISABLED_OnItsOwnConsole) {
  const char* shownTo = std::getenv("TVXTEST_SHOWN");
  ASSERT_NE(shownTo, nullptr);
  // A screen of its own: the test program's lines are on the other one.
  const HANDLE screen =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
  SetStdHandle(STD_OUTPUT_HANDLE, screen);
  SetStdHandle(STD_ERROR_HANDLE, screen);
  p::ConsoleWrite("A\x1b[2J\x07");
  p::ConsoleWriteLine("\xC2\x9B\t\x7f" "B");
  p::Note("\x1b]0;x\x07\r");
  // Each row of the screen, without the blanks after its text.
  std::string rows;
  std::wstring cells(static_cast<size_t>(info.dwSize.X), L' ');
  for (SHORT row = 0; row < 3; ++row) {
    DWORD got = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, cells.data(), info.dwSize.X, COORD{0, row},
                                            &got));
    std::wstring text = cells.substr(0, got);
    text.erase(text.find_last_not_of(L' ') + 1);
    rows += "[" + w::FromWide(text) + "]\n";
  }
  tvxtest::WriteFile(shownTo, rows);
}

TEST(Win32System, HostLineAndOwnPath) {
  const std::string host = p::HostSystemText();
  EXPECT_TRUE(std::regex_match(host, std::regex("Windows [0-9]+\\.[0-9]+ build [0-9]+"))) << host;
  EXPECT_LE(host.size(), 40u);
  const char* argv[] = {"tvxcost", "-Lx"};
  p::InitPlatform(2, argv);
  const std::string self = p::ArgStr(0);
  EXPECT_TRUE(std::regex_match(self, std::regex("[A-Za-z]:\\\\.*\\\\platform_tests\\.exe",
                                                std::regex::icase)))
      << self;
  EXPECT_EQ(p::ArgStr(1), "-Lx");
}

TEST(Win32Memory, BudgetIsTheAvailablePhysicalMemoryCapped) {
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  const uint64_t available = std::min<uint64_t>(std::min(status.ullAvailPhys, status.ullAvailVirtual),
                                                2147483647u);
  const int64_t budget = p::LargestFreeBlock();
  EXPECT_GT(budget, 0);
  // The memory available moves a little between the two looks.
  EXPECT_NEAR(static_cast<double>(budget), static_cast<double>(available),
              static_cast<double>(available) / 20);
}

}  // namespace

namespace {

// The program's own start takes its arguments from the wide command line:
// a name outside the ANSI code page arrives whole, as UTF-8.
TEST(Win32Arguments, WideCommandLineArrivesWhole) {
  tvxtest::TempDir dir;
  const std::string shown = dir / "args.txt";
  EXPECT_EQ(RunDisabledTest(L"Win32Arguments.DISABLED_Child", L" -P\u0416\u65E5.log \"two words\"",
                            shown),
            0u);
  EXPECT_EQ(tvxtest::ReadFile(shown), "[-P\u0416\u65E5.log][two words]");
}

TEST(Win32Arguments, DISABLED_Child) {
  const char* shownTo = std::getenv("TVXTEST_SHOWN");
  ASSERT_NE(shownTo, nullptr);
  p::InitPlatformForProcess(__argc, __argv);
  std::string shown;
  for (int i = p::ArgCount() - 1; i <= p::ArgCount(); ++i) shown += "[" + p::ArgStr(i) + "]";
  tvxtest::WriteFile(shownTo, shown);
}

// No file has a wildcard in its name on Windows: such a name is one that
// is not found, as where it could be a file's.
TEST(Win32Files, AWildcardNameIsNotFound) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "cost1.log", "x\r\n");
  p::TextFile file;
  EXPECT_EQ(p::OpenForReading(dir / "cost*.log", file), p::kFileNotFound);
  EXPECT_EQ(p::OpenForReading(dir / "cost?.log", file), p::kFileNotFound);
  EXPECT_EQ(p::OpenForReading(dir / "cost1.log", file), 0);
}

}  // namespace

namespace {

// Ctrl+C while a set of outputs is put in place, between one output and
// the next: the console's handler waits until the last is in place, then
// ends the program, every file new. A copy of this test program on a
// console of its own runs the disabled test below.
TEST(Win32Console, ACtrlCWaitsForTheSetOfOutputs) {
  tvxtest::TempDir dir;
  tvxtest::WriteFile(dir / "report.txt", "old report\r\n");
  tvxtest::WriteFile(dir / "calls.csv", "old calls\r\n");
  RunDisabledTest(L"Win32Console.DISABLED_CtrlCBetweenTheRenames", L"", dir.Path());
  if (tvxtest::PathExists(dir / "no-break.txt")) {
    GTEST_SKIP() << "this console sends no Ctrl+C to its own processes";
  }
  EXPECT_FALSE(tvxtest::PathExists(dir / "not-ended.txt")) << "the Ctrl+C did not end it";
  EXPECT_EQ(tvxtest::ReadFile(dir / "report.txt"), "new report\r\n");
  EXPECT_EQ(tvxtest::ReadFile(dir / "calls.csv"), "new calls\r\n");
  EXPECT_EQ(tvxtest::Entries(dir.Path()), (std::vector<std::string>{"calls.csv", "report.txt"}));
}

HANDLE breakSeen = nullptr;

// Registered after the program's own handler, so called before it, on the
// same thread: it tells that the Ctrl+C has come, and passes it on.
BOOL WINAPI SeeTheBreak(DWORD event) {
  if (event == CTRL_BREAK_EVENT || event == CTRL_C_EVENT) SetEvent(breakSeen);
  return FALSE;
}

void BreakHere(p::Pause where) {
  if (where != p::Pause::BetweenRenames) return;
  SetConsoleCtrlHandler(nullptr, FALSE);
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  if (WaitForSingleObject(breakSeen, 5000) != WAIT_OBJECT_0) {
    const char* dir = std::getenv("TVXTEST_SHOWN");
    tvxtest::WriteFile(std::string(dir) + "\\no-break.txt", "");
    return;
  }
  // The handler's thread goes on to the program's handler, which waits.
  Sleep(200);
}

TEST(Win32Console, DISABLED_CtrlCBetweenTheRenames) {
  const char* dir = std::getenv("TVXTEST_SHOWN");
  ASSERT_NE(dir, nullptr);
  const char* argv[] = {"tvxcost"};
  p::InitPlatform(1, argv);
  breakSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(SeeTheBreak, TRUE);
  p::OutFile report, calls;
  p::CreateFile(std::string(dir) + "\\report.txt", report);
  p::WriteLine(report, "new report");
  p::CreateFile(std::string(dir) + "\\calls.csv", calls);
  p::WriteLine(calls, "new calls");
  p::SetPauseHook(BreakHere);
  p::RenameIntoPlaceTogether();
  // The Ctrl+C ends the program here.
  Sleep(5000);
  tvxtest::WriteFile(std::string(dir) + "\\not-ended.txt", "");
}

}  // namespace
