// POSIX: the console is standard output; colours are ANSI sequences on a
// terminal. The signals that end a run are caught here.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey)
// to the ANSI one.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The sequence that gives the terminal its own colour back.
constexpr std::string_view kPlainColour = "\x1b[0m";

// Where the console's lines go: standard output, or standard error while
// an output of the run is piped through standard output. Set before any
// helper starts.
int consoleFd = STDOUT_FILENO;

// Whether the caller closed standard output; once found, it stays so for
// the process, whatever holds the descriptor now.
bool outputClosed = false;

bool Closed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Holds within holds count once: the mask before the first is put back.
thread_local int endsHeld = 0;
thread_local sigset_t beforeHeld;

}  // namespace

extern "C" {

// Only calls that are safe in a handler: the file beside the report goes,
// the colour is put back, and the signal then ends the program as it would
// have, so the shell sees it.
static void EndBySignal(int signal) {
  const int savedErrno = errno;
  detail::TidyUpAtEnd();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  errno = savedErrno;
  raise(signal);
}

}  // extern "C"

namespace posix {

void EndingSignals(sigset_t& set) {
  // Every signal whose default action ends the process, but those of a
  // crash, which no handler can meet safely.
  static constexpr int kEnding[] = {
      SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
      SIGVTALRM, SIGPROF,
#ifdef SIGIO
      SIGIO,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
  };
  sigemptyset(&set);
  for (const int signal : kEnding) sigaddset(&set, signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
}

void CatchEndingSignals() {
  sigset_t ending;
  EndingSignals(ending);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ending, signal) != 1) continue;
    struct sigaction current {};
    // A signal that the caller had ignored stays ignored, as for nohup; one
    // that a host of this process handles (a fuzzer, a sanitizer) stays its.
    // (A handler caught at an earlier start is this one already.)
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction caught {};
    // A write past the file size limit then fails as a full disk does, and
    // the run stops with its own line instead of dying unseen.
    caught.sa_handler = signal == SIGXFSZ ? SIG_IGN : EndBySignal;
    caught.sa_mask = ending;
    sigaction(signal, &caught, nullptr);
  }
}

void HoldClosedStandardDescriptors() {
  if (Closed(STDOUT_FILENO)) {
    outputClosed = true;
    int ends[2];
    if (::pipe(ends) == 0) {
      if (ends[0] != STDOUT_FILENO) {
        ::dup2(ends[0], STDOUT_FILENO);
        ::close(ends[0]);
      }
      if (ends[1] != STDOUT_FILENO) ::close(ends[1]);
    }
  }
  if (Closed(STDERR_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY | O_NOCTTY);
    if (null >= 0 && null != STDERR_FILENO) {
      ::dup2(null, STDERR_FILENO);
      ::close(null);
    }
  }
}

bool StandardOutputClosed() { return outputClosed; }

}  // namespace posix

namespace detail {

int HostWriteConsole(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(consoleFd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      posix::KeepReason(consoleFd == STDOUT_FILENO && outputClosed ? posix::kClosedReason : err);
      return err == ENOSPC ? kDiskFull : kIoError;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

void HostWriteNote(std::string_view line) {
  static_cast<void>(posix::WriteAll(STDERR_FILENO, line.data(), line.size()));
}

void HostConsoleOnStandardError(bool on) { consoleFd = on ? STDERR_FILENO : STDOUT_FILENO; }

bool HostColourConsole() { return isatty(consoleFd) == 1; }

int HostShowColour(int color) {
  // The normal text is whatever the user's terminal shows by default.
  if (color == kLightGrey) return HostWriteConsole(kPlainColour);
  const int code = (color < 8 ? 30 : 90) + kAnsiColour[color & 7];
  return HostWriteConsole("\x1b[" + std::to_string(code) + "m");
}

void HostResetColourAtEnd() {
  const ssize_t ignored = ::write(consoleFd, kPlainColour.data(), kPlainColour.size());
  static_cast<void>(ignored);
}

void HostHoldEnds() {
  if (endsHeld++ > 0) return;
  sigset_t set;
  posix::EndingSignals(set);
  pthread_sigmask(SIG_BLOCK, &set, &beforeHeld);
}

void HostReleaseEnds() {
  if (--endsHeld > 0) return;
  pthread_sigmask(SIG_SETMASK, &beforeHeld, nullptr);
}

}  // namespace detail

}  // namespace tvx::platform
