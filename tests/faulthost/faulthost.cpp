// The program as it is built, with the platform's test hooks set from the
// environment, so that the end-to-end tests can make a host operation
// fail, a signal come or a helper lag at a chosen point of a real run and
// see the process end as the program itself ends it.
//
//   TVXTEST_FAULT=KIND:N:ERRNO   the Nth operation of KIND (open, read, create,
//                                write, close, rename, allocate, lookup, spare,
//                                remove) fails with ERRNO (a number)
//   TVXTEST_SIGNAL=KIND:N:SIGNAL that operation raises SIGNAL instead
//   TVXTEST_REFUSE_NEW=N         the Nth host allocation after the first
//                                create is refused, as by a host out of memory
//   TVXTEST_SLOW_HELPERS=MS      every task a helper takes waits MS first, or
//                                until the process has begun to end and run
//                                the destructors of its statics: a helper that
//                                then goes on reaches what those freed
//   TVXTEST_PAUSE=POINT:N        the Nth time the putting in place of the
//                                outputs reaches POINT (between-renames,
//                                lock-wait), the process stops itself
//                                (SIGSTOP) until the test lets it go on
//   TVXTEST_WAIT_LOG=FILE        every wait appends its milliseconds and a
//                                line end to FILE instead of waiting
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "driver/driver.h"
#include "platform/startup.h"
#include "platform/testing.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TVX_FAULTHOST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TVX_FAULTHOST_TSAN 1
#endif

namespace {

namespace p = tvx::platform;

struct Plan {
  p::Operation Kind = p::Operation::Open;
  long Nth = 0;
  int Error = 0;
  int Signal = 0;
};
Plan plan;
std::atomic<long> seen{0};
// Host allocations left before the refused one, counted once armed.
std::atomic<long> newsLeft{0};
long refuseNew = 0;
int slowMs = 0;
p::Pause pauseAt = p::Pause::BetweenRenames;
long pauseNth = 0;
long pausesSeen = 0;
const char* waitLog = nullptr;

bool KindOf(const std::string& name, p::Operation& kind) {
  static const struct {
    const char* Name;
    p::Operation Kind;
  } kKinds[] = {{"open", p::Operation::Open},       {"read", p::Operation::Read},
                {"create", p::Operation::Create},   {"write", p::Operation::Write},
                {"close", p::Operation::Close},     {"rename", p::Operation::Rename},
                {"allocate", p::Operation::Allocate}, {"lookup", p::Operation::Lookup},
                {"spare", p::Operation::Spare},       {"remove", p::Operation::Remove}};
  for (const auto& k : kKinds) {
    if (name == k.Name) {
      kind = k.Kind;
      return true;
    }
  }
  return false;
}

// "KIND:N:NUMBER" into the plan; false when it is malformed.
bool ReadPlan(const char* text, bool signal) {
  const std::string s = text;
  const size_t a = s.find(':');
  const size_t b = a == std::string::npos ? a : s.find(':', a + 1);
  if (b == std::string::npos || !KindOf(s.substr(0, a), plan.Kind)) return false;
  plan.Nth = std::atol(s.substr(a + 1, b - a - 1).c_str());
  (signal ? plan.Signal : plan.Error) = std::atoi(s.substr(b + 1).c_str());
  return plan.Nth > 0;
}

p::FaultAnswer Hook(p::Operation op) {
  if (op == p::Operation::Create && refuseNew > 0 && newsLeft.load() == 0) newsLeft = refuseNew;
  if (plan.Nth == 0 || op != plan.Kind) return p::FaultAnswer{};
  if (++seen != plan.Nth) return p::FaultAnswer{};
  if (plan.Signal != 0) {
    raise(plan.Signal);
    return p::FaultAnswer{};
  }
  return p::FaultAnswer{plan.Error, 0};
}

// Lets the helpers held up in their tasks go on once the end of the
// process has run the destructors of the program's statics, and gives them
// a moment to work then. Made before any other static, so it goes last.
struct EndWatch {
  std::mutex Lock;
  std::condition_variable Ended;
  bool Ending = false;
  int Waiting = 0;
  ~EndWatch() {
    bool held;
    {
      std::lock_guard<std::mutex> hold(Lock);
      Ending = true;
      held = Waiting > 0;
    }
    Ended.notify_all();
    if (held) usleep(100 * 1000);
  }
};
EndWatch endWatch __attribute__((init_priority(101)));

void SlowHelper(int) {
  std::unique_lock<std::mutex> hold(endWatch.Lock);
  ++endWatch.Waiting;
  endWatch.Ended.wait_for(hold, std::chrono::milliseconds(slowMs), [] { return endWatch.Ending; });
  --endWatch.Waiting;
}

// "POINT:N" into the pause; false when it is malformed.
bool ReadPause(const char* text) {
  const std::string s = text;
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  const std::string point = s.substr(0, colon);
  if (point == "between-renames") {
    pauseAt = p::Pause::BetweenRenames;
  } else if (point == "lock-wait") {
    pauseAt = p::Pause::LockWait;
  } else {
    return false;
  }
  pauseNth = std::atol(s.substr(colon + 1).c_str());
  return pauseNth > 0;
}

void PauseHere(p::Pause where) {
  if (where == pauseAt && ++pausesSeen == pauseNth) raise(SIGSTOP);
}

void LogTheWait(int milliseconds) {
  const std::string line = std::to_string(milliseconds) + "\n";
  const int fd = open(waitLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = write(fd, line.data(), line.size());
  static_cast<void>(written);
  close(fd);
}

}  // namespace

#ifndef TVX_FAULTHOST_TSAN
// The host's allocation, refused once where the plan says: the program's
// new-handler then takes it as a host out of memory does.
void* operator new(std::size_t size) {
  for (;;) {
    long left = newsLeft.load();
    const bool refused = left > 0 && newsLeft.compare_exchange_strong(left, left - 1) && left == 1;
    if (!refused) {
      if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    }
    if (refused) newsLeft = -1;  // once
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
#endif

int main(int argc, char** argv) {
  if (const char* fault = std::getenv("TVXTEST_FAULT")) {
    if (!ReadPlan(fault, false)) return 125;
  } else if (const char* signal = std::getenv("TVXTEST_SIGNAL")) {
    if (!ReadPlan(signal, true)) return 125;
  }
  if (const char* refuse = std::getenv("TVXTEST_REFUSE_NEW")) {
#ifdef TVX_FAULTHOST_TSAN
    static_cast<void>(refuse);
    return 124;  // the sanitizer's own allocation cannot be replaced
#else
    refuseNew = std::atol(refuse);
#endif
  }
  if (const char* slow = std::getenv("TVXTEST_SLOW_HELPERS")) slowMs = std::atoi(slow);
  if (const char* pause = std::getenv("TVXTEST_PAUSE")) {
    if (!ReadPause(pause)) return 125;
  }
  waitLog = std::getenv("TVXTEST_WAIT_LOG");
  p::InitPlatformForProcess(argc, argv);
  p::SetFaultHook(Hook);
  if (slowMs > 0) p::SetTaskHook(SlowHelper);
  if (pauseNth > 0) p::SetPauseHook(PauseHere);
  if (waitLog != nullptr) p::SetWaitHook(LogTheWait);
  p::Exit(tvx::RunProgram());
}
