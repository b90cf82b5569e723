#include "testutil.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef TVX_LAUNCHER
#define TVX_LAUNCHER ""
#endif

namespace tvxtest {

TempDir::TempDir() {
  char tmpl[] = "/tmp/tvxtest.XXXXXX";
  char* p = mkdtemp(tmpl);
  if (p == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = p;
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission that a test may have taken away.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

void MakeDirs(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) MakeDirs(parent.string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Reads fd to its end; once the text holds cue (when given), calls onCue.
std::string Drain(int fd, const std::string& cue = std::string(),
                  const std::function<void()>& onCue = nullptr) {
  std::string out;
  char buf[65536];
  bool cued = cue.empty();
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      if (!cued && out.find(cue) != std::string::npos) {
        cued = true;
        onCue();
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return out;
}

// Reads fd until a line end has come, or its end.
std::string ToFirstLineEnd(int fd) {
  std::string out;
  char block[4096];
  while (out.find('\n') == std::string::npos) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n > 0) {
      out.append(block, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return out;
}

// Waits for the child and puts its exit code or signal into result.
void WaitFor(pid_t pid, RunResult& result) {
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.PeakKb = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Signal = WTERMSIG(status);
  }
}

}  // namespace

bool DropPermissionOverride() {
  constexpr int kCaps[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  // An exec by root gets the bounding and the inheritable set back as its
  // permitted set, and an ambient capability survives any exec: all three
  // must lose them. Dropping from the bounding set needs CAP_SETPCAP, which
  // an ordinary user lacks and does not need, since its exec gains nothing.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  for (int cap : kCaps) {
    if (prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 &&
        prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && geteuid() == 0) {
      return false;
    }
  }
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : kCaps) {
    const uint32_t bit = 1u << (cap % 32);
    auto& d = data[cap / 32];
    d.effective &= ~bit;
    d.permitted &= ~bit;
    d.inheritable &= ~bit;
  }
  if (syscall(SYS_capset, &header, data) != 0) return false;
  // Prove it: a file of mode 0 must now be out of reach.
  char probe[] = "/tmp/tvxtest-probe.XXXXXX";
  const int made = mkstemp(probe);
  if (made < 0) return false;
  close(made);
  chmod(probe, 0);
  const int fd = open(probe, O_RDONLY);
  const bool refused = fd < 0 && errno == EACCES;
  if (fd >= 0) close(fd);
  unlink(probe);
  return refused;
}

namespace {

// Forks the program of job with its standard output and error on the
// write ends given (standard output on job.OutputFile where it names one);
// gives its process id.
pid_t Spawn(const RunSpec& job, int outFd, int errFd, int closeFirst, int closeSecond) {
  std::string program = job.Program.empty() ? std::string(TVX_BINARY) : job.Program;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;
  if (!job.OutputFile.empty()) {
    const int flags = O_WRONLY | O_CREAT | (job.OutputTruncated ? O_TRUNC : O_APPEND);
    const int file = open(job.OutputFile.c_str(), flags, 0644);
    if (file < 0) _exit(122);
    dup2(file, 1);
    close(file);
  } else if (!job.OutputClosed) {
    dup2(outFd, 1);
  }
  dup2(errFd, 2);
  close(closeFirst);
  close(closeSecond);
  close(outFd);
  close(errFd);
  int devnull = open("/dev/null", O_RDONLY);
  if (devnull >= 0) dup2(devnull, 0);
  // Last, so that no descriptor of the child's own lands there.
  if (job.OutputClosed) close(1);
  if (job.ErrorsClosed) close(2);
  if (!job.Cwd.empty() && chdir(job.Cwd.c_str()) != 0) _exit(120);
  // A clean environment, but the sanitizer settings and the thread count
  // of the test run stay.
  std::vector<std::pair<std::string, std::string>> kept;
  for (const char* keep :
       {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "TVXCOST_THREADS"}) {
    if (const char* v = getenv(keep)) kept.emplace_back(keep, v);
  }
  clearenv();
  setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
  for (const auto& [name, value] : kept) setenv(name.c_str(), value.c_str(), 1);
  for (const auto& [name, value] : job.Env) setenv(name.c_str(), value.c_str(), 1);
  if (job.AddressSpaceLimit > 0) {
    struct rlimit rl;
    rl.rlim_cur = static_cast<rlim_t>(job.AddressSpaceLimit);
    rl.rlim_max = static_cast<rlim_t>(job.AddressSpaceLimit);
    setrlimit(RLIMIT_AS, &rl);
  }
  for (const int ignored : job.Ignored) signal(ignored, SIG_IGN);
  if (job.FileSizeLimit > 0) {
    // Ignored, SIGXFSZ lets the write fail with EFBIG instead of ending the program.
    if (!job.FileSizeSignal) signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl;
    rl.rlim_cur = static_cast<rlim_t>(job.FileSizeLimit);
    rl.rlim_max = static_cast<rlim_t>(job.FileSizeLimit);
    setrlimit(RLIMIT_FSIZE, &rl);
  }
  if (job.Unprivileged && !DropPermissionOverride()) _exit(121);
  if (job.KillAfterSeconds > 0) alarm(job.KillAfterSeconds);  // kept across the exec
  std::vector<char*> argv;
  // The built program may need a launcher (Wine, for the Windows build).
  const std::string launcher = job.Program.empty() ? std::string(TVX_LAUNCHER) : std::string();
  if (!launcher.empty()) argv.push_back(const_cast<char*>(launcher.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : job.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

RunResult Run(const RunSpec& job) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = Spawn(job, outPipe[1], errPipe[1], outPipe[0], errPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  // Standard error is small; read standard output first, then the rest.
  if (job.OutputFirstLineOnly) {
    result.Output = ToFirstLineEnd(outPipe[0]);
  } else {
    result.Output = Drain(outPipe[0], job.SignalAfter, [&] { kill(pid, job.Signal); });
  }
  close(outPipe[0]);
  result.Errors = Drain(errPipe[0]);
  close(errPipe[0]);
  WaitFor(pid, result);
  return result;
}

struct Started::Readers {
  std::thread Out, Err;
};

Started::Started(const RunSpec& job) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = Spawn(job, outPipe[1], errPipe[1], outPipe[0], errPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  readers_ = new Readers;
  const int out = outPipe[0], err = errPipe[0];
  readers_->Out = std::thread([this, out] {
    result_.Output = Drain(out);
    close(out);
  });
  readers_->Err = std::thread([this, err] {
    result_.Errors = Drain(err);
    close(err);
  });
}

Started::~Started() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    Finish();
  }
  delete readers_;
}

bool Started::WaitStopped() {
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid_, &status, WUNTRACED);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (WIFSTOPPED(status)) return true;
    ended_ = true;
    if (WIFEXITED(status)) result_.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.Signal = WTERMSIG(status);
    return false;
  }
}

void Started::Signal(int signal) { kill(pid_, signal); }

void Started::Continue() { kill(pid_, SIGCONT); }

RunResult Started::Finish() {
  if (!ended_) {
    WaitFor(pid_, result_);
    ended_ = true;
  }
  if (readers_->Out.joinable()) readers_->Out.join();
  if (readers_->Err.joinable()) readers_->Err.join();
  return result_;
}

RunResult RunInChild(const std::function<void()>& fn) {
  int outPipe[2];
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(outPipe[1], 1);
    close(outPipe[0]);
    close(outPipe[1]);
    fn();
    fflush(stdout);
    _exit(0);
  }
  close(outPipe[1]);
  RunResult result;
  result.Output = Drain(outPipe[0]);
  close(outPipe[0]);
  WaitFor(pid, result);
  return result;
}

LockHolder::LockHolder(const std::string& path, int ms) {
  int ready[2];
  if (pipe(ready) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(ready[0]);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    close(ready[1]);
    if (ms > 0) {
      usleep(static_cast<useconds_t>(ms) * 1000);
    } else {
      pause();
    }
    _exit(0);
  }
  close(ready[1]);
  char c;
  if (read(ready[0], &c, 1) != 1) {
    close(ready[0]);
    throw std::runtime_error("lock holder failed on " + path);
  }
  close(ready[0]);
}

LockHolder::~LockHolder() { Release(); }

void LockHolder::Release() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace tvxtest
