// POSIX: the console is standard output; colours are ANSI sequences on a
// terminal. The signals that end a run are caught here.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

// DOS colour order (black, blue, green, cyan, red, magenta, brown, grey)
// to the ANSI one.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Whether an escape sequence changed the terminal's colour; a signal's
// handler reads it too.
volatile std::sig_atomic_t colourChanged = 0;

bool ColourWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && noColour[0] != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::string_view(term) == "dumb") return false;
  return isatty(STDOUT_FILENO) == 1;
}

}  // namespace

namespace detail {

void ConsoleRawWrite(std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The console is gone: there is no way left to say why.
      EndProgram(errno == ENOSPC ? kDiskFull : kIoError);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Only calls that are safe in a handler: the file beside the report goes,
// the colour is put back, and the signal then ends the program as it would
// have, so the shell sees it.
extern "C" void EndBySignal(int signal) {
  const int savedErrno = errno;
  DiscardBesideAtEnd();
  if (colourChanged != 0) {
    colourChanged = 0;
    const ssize_t ignored = ::write(STDOUT_FILENO, "\x1b[0m", 4);
    static_cast<void>(ignored);
  }
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  errno = savedErrno;
  raise(signal);
}

void ResetConsoleColour() {
  if (colourChanged == 0) return;
  colourChanged = 0;
  ConsoleRawWrite("\x1b[0m");
}

// Holds within holds count once: the mask before the first is put back.
thread_local int endsHeld = 0;
thread_local sigset_t beforeHeld;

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
    caught.sa_handler = detail::EndBySignal;
    caught.sa_mask = ending;
    sigaction(signal, &caught, nullptr);
  }
}

}  // namespace posix

void SetTextColor(int color) {
  if (color < 0 || color > 15 || !ColourWanted()) return;
  // The normal text is whatever the user's terminal shows by default.
  if (color == kLightGrey) {
    detail::ConsoleRawWrite("\x1b[0m");
    colourChanged = 0;
    return;
  }
  const int code = (color < 8 ? 30 : 90) + kAnsiColour[color & 7];
  // Marked first: a signal in between must still put the colour back.
  colourChanged = 1;
  detail::ConsoleRawWrite("\x1b[" + std::to_string(code) + "m");
}

void Note(const std::string& text) {
  const std::string line = "tvxcost: " + detail::Cp437ToConsole(text) + "\n";
  // A word that cannot be said changes nothing of the run.
  static_cast<void>(posix::WriteAll(STDERR_FILENO, line.data(), line.size()));
}

}  // namespace tvx::platform
