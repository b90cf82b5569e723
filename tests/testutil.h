// Helpers shared by the tests: temporary directories, files, child runs.
#pragma once

#include <functional>
#include <string>
#include <vector>
#include <utility>

// The programs under test carry a sanitizer's runtime, built as the tests
// are: such a runtime cannot start under an address-space limit, and
// ThreadSanitizer's cannot have the allocation replaced.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TVXTEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TVXTEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TVXTEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVXTEST_TSAN 1
#endif
#endif

namespace tvxtest {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes bytes to path, making the directories on the way.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);
void MakeDirs(const std::string& path);
// The names in a directory, in byte order.
std::vector<std::string> Entries(const std::string& dir);

struct RunResult {
  int ExitCode = -1;       // -1 when killed by a signal
  int Signal = 0;
  std::string Output;      // standard output
  std::string Errors;      // standard error
  long PeakKb = 0;         // the highest resident memory, in kB, where the host tells
};

struct RunSpec {
  std::vector<std::string> Args;  // without argument 0
  std::vector<std::pair<std::string, std::string>> Env;  // added to a clean environment
  std::string Cwd;
  std::string Program;      // default: the built tvxcost
  long AddressSpaceLimit = 0;  // RLIMIT_AS in bytes, 0: none
  long FileSizeLimit = 0;      // RLIMIT_FSIZE in bytes (a write past it fails), 0: none
  bool FileSizeSignal = false;  // a write past that limit raises SIGXFSZ instead
  std::vector<int> Ignored;     // signals the program starts with ignored
  bool Unprivileged = false;   // run without the power to pass permission checks
  // Signal is sent to the program once its standard output holds SignalAfter.
  std::string SignalAfter;
  int Signal = 0;
  unsigned KillAfterSeconds = 0;  // SIGALRM ends a program that runs longer, 0: never
  // Standard output goes to this file instead of the pipe (Output stays
  // empty): appended to, as ">>" does, or, with OutputTruncated, emptied
  // first, as ">" does. "/dev/null" is that device.
  std::string OutputFile;
  bool OutputTruncated = false;
  // Standard output closed, as ">&-" leaves it; standard error so, as
  // "2>&-" does (Errors stays empty).
  bool OutputClosed = false;
  bool ErrorsClosed = false;
  // The pipe of standard output is read to its first line end, then its
  // reader goes, as "| head -1" does; Output holds what was read.
  bool OutputFirstLineOnly = false;
};

// Takes away from this process, and from what it executes, what lets root
// pass file permission checks (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH,
// CAP_FOWNER); the user stays the same, so the program stays reachable
// wherever the build lies. An ordinary user has nothing to give up. False
// when the power could not be taken away.
bool DropPermissionOverride();

// Runs the program with only PATH and the given variables set.
RunResult Run(const RunSpec& job);

// A run of the program in the background, for a test that acts while it
// runs: when it stops itself (SIGSTOP, the fault host's pauses), and with
// another run beside it. Its output is read meanwhile.
class Started {
 public:
  explicit Started(const RunSpec& job);
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  // Waits until the program has stopped itself; false when it ended
  // instead (Finish then gives how).
  bool WaitStopped();
  void Signal(int signal);
  // Lets a stopped program go on.
  void Continue();
  // Waits for its end.
  RunResult Finish();

 private:
  int pid_ = -1;
  bool ended_ = false;
  RunResult result_;
  struct Readers;
  Readers* readers_ = nullptr;
};

// True where the program under test is the Windows build, run under Wine
// by its launcher: the end-to-end tests built once more for that side.
inline bool UnderWine() {
#ifdef TVX_LAUNCHER
  return TVX_LAUNCHER[0] != '\0';
#else
  return false;
#endif
}

// Runs fn in a forked child with standard output captured; the child ends
// with exit code 0 when fn returns.
RunResult RunInChild(const std::function<void()>& fn);

// Splits console output into lines at CR LF; the same on either host.
inline std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = output.find("\r\n", start);
    if (end == std::string::npos) {
      if (start < output.size()) lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Holds an flock LOCK_EX on path in a child process for ms milliseconds
// (0: until Release). The lock is held when the constructor returns.
class LockHolder {
 public:
  LockHolder(const std::string& path, int ms);
  ~LockHolder();
  void Release();

 private:
  int pid_ = -1;
};

}  // namespace tvxtest
