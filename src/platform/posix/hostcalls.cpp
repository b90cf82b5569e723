// The host's system calls as the rest of the platform uses them: an
// interrupted call is tried again, a short transfer is carried on, and a
// test may make any of them fail.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

// The answer of the test's hook for one try of an operation; false with
// errno set when the try is to fail.
bool Allowed(Operation op, size_t& count) {
  const FaultAnswer answer = detail::AskFaultHook(op);
  if (answer.Error != 0) {
    errno = answer.Error;
    return false;
  }
  if (answer.Limit != 0 && answer.Limit < count) count = answer.Limit;
  return true;
}

bool Allowed(Operation op) {
  size_t none = 0;
  return Allowed(op, none);
}

}  // namespace

namespace posix {

int Open(const char* path, int flags, mode_t mode) {
  const Operation op = (flags & (O_WRONLY | O_RDWR)) != 0 ? Operation::Create : Operation::Open;
  for (;;) {
    const int fd = Allowed(op) ? ::open(path, flags, mode) : -1;
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

int MakeTemp(char* pattern) {
  // mkstemp fills in the pattern even when it fails; a new try needs it whole.
  char* const x = pattern + std::strlen(pattern) - 6;
  char blank[6];
  std::memcpy(blank, x, sizeof blank);
  for (;;) {
    std::memcpy(x, blank, sizeof blank);
    const int fd = Allowed(Operation::Create) ? ::mkstemp(pattern) : -1;
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

ssize_t Read(int fd, void* buffer, size_t size) {
  for (;;) {
    size_t want = size;
    const ssize_t n = Allowed(Operation::Read, want) ? ::read(fd, buffer, want) : -1;
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool WriteAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    size_t want = size;
    const ssize_t n = Allowed(Operation::Write, want) ? ::write(fd, bytes, want) : -1;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int Close(int fd) {
  if (!Allowed(Operation::Close)) {
    const int err = errno;
    ::close(fd);  // the descriptor goes whatever the close reports
    errno = err;
    return err == EINTR ? 0 : -1;
  }
  // After EINTR the descriptor is gone on Linux; trying again could close
  // another one.
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return -1;
}

int Rename(const char* from, const char* to) {
  for (;;) {
    const int r = Allowed(Operation::Rename) ? ::rename(from, to) : -1;
    if (r == 0 || errno != EINTR) return r;
  }
}

int Remove(const char* path) {
  for (;;) {
    const int r = Allowed(Operation::Remove) ? ::unlink(path) : -1;
    if (r == 0 || errno != EINTR) return r;
  }
}

int Exchange(const char* a, const char* b) {
#ifdef RENAME_EXCHANGE
  for (;;) {
    const int r =
        Allowed(Operation::Rename) ? ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) : -1;
    if (r == 0 || errno != EINTR) return r;
  }
#else
  static_cast<void>(a);
  static_cast<void>(b);
  errno = EINVAL;
  return -1;
#endif
}

int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  for (;;) {
    const int r = Allowed(Operation::Rename)
                      ? ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE)
                      : -1;
    if (r == 0 || errno != EINTR) return r;
  }
#else
  static_cast<void>(from);
  static_cast<void>(to);
  errno = EINVAL;
  return -1;
#endif
}

int Link(const char* from, const char* to) {
  for (;;) {
    const int r = Allowed(Operation::Create) ? ::link(from, to) : -1;
    if (r == 0 || errno != EINTR) return r;
  }
}

int LinkDescriptor(int fd, const char* to) {
  for (;;) {
    if (!Allowed(Operation::Create)) {
      if (errno == EINTR) continue;
      return -1;
    }
#ifdef AT_EMPTY_PATH
    // The descriptor itself where this user may (it takes the power to
    // search any directory); else the kernel's link to it in /proc.
    if (::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != ENOENT && errno != EPERM && errno != EACCES && errno != EINVAL) return -1;
#endif
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

int Stat(const char* path, struct stat& st) {
  for (;;) {
    const int r = Allowed(Operation::Lookup) ? ::stat(path, &st) : -1;
    if (r == 0 || errno != EINTR) return r;
  }
}

int Lstat(const char* path, struct stat& st) {
  for (;;) {
    const int r = Allowed(Operation::Lookup) ? ::lstat(path, &st) : -1;
    if (r == 0 || errno != EINTR) return r;
  }
}

bool ReadLink(const char* path, std::string& target) {
  target.resize(256);
  for (;;) {
    const ssize_t n =
        Allowed(Operation::Lookup) ? ::readlink(path, target.data(), target.size()) : -1;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A text that fills the room may have been cut: read it again with more.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return true;
    }
    target.resize(target.size() * 2);
  }
}

int Fstat(int fd, struct stat& st) {
  for (;;) {
    const int r = Allowed(Operation::Lookup) ? ::fstat(fd, &st) : -1;
    if (r == 0 || errno != EINTR) return r;
  }
}

DIR* OpenDir(const char* path) {
  for (;;) {
    DIR* d = Allowed(Operation::Lookup) ? ::opendir(path) : nullptr;
    if (d != nullptr || errno != EINTR) return d;
  }
}

bool ReadDir(DIR* dir, const dirent*& entry, int& error) {
  for (;;) {
    if (!Allowed(Operation::Lookup)) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    errno = 0;
    entry = ::readdir(dir);
    if (entry != nullptr) return true;
    if (errno == EINTR) continue;
    error = errno;  // 0 at the end of the directory
    return false;
  }
}

namespace {

// The host's error of the last failure turned into a DOS result, whatever
// thread met it: the words for it are asked when the run stops.
std::atomic<int> keptReason{0};

}  // namespace

void KeepReason(int err) { keptReason.store(err, std::memory_order_relaxed); }

int LookupErrorResult(int err) {
  KeepReason(err);
  switch (err) {
    case EACCES:
    case EPERM:
    case ELOOP:
    case ENAMETOOLONG: return kAccessDenied;  // as opening the name would report
    case ENOMEM: return kOutOfMemory;
    default: return kIoError;  // EIO, EINTR from a hook, EOVERFLOW and the rest
  }
}

}  // namespace posix

namespace detail {

int64_t HostReasonKept() { return posix::keptReason.load(std::memory_order_relaxed); }

void HostKeepReasonAgain(int64_t reason) {
  posix::keptReason.store(static_cast<int>(reason), std::memory_order_relaxed);
}

std::string HostLastReason() {
  const int err = posix::keptReason.load(std::memory_order_relaxed);
  if (err == 0) return std::string();
  if (err == posix::kNeverEndsReason) return "it is a device, which never ends";
  if (err == posix::kClosedReason) return "it is closed";
  char buffer[256];
  // The GNU strerror_r gives its text back; the POSIX one fills the buffer.
  const auto text = strerror_r(err, buffer, sizeof buffer);
  if constexpr (std::is_same_v<decltype(text), const int>) {
    return text == 0 ? std::string(buffer) : "error " + std::to_string(err);
  } else {
    return text != nullptr ? std::string(text) : "error " + std::to_string(err);
  }
}

}  // namespace detail

}  // namespace tvx::platform
