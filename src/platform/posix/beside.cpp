// POSIX: created files made beside their name without a name of their own
// where the file system can (so that no end leaves them behind), with the
// mode and owner of the file they replace, then swapped into place so that
// the set can be undone until all of it is in place; the flock on an
// outputs' directory that guards the set meanwhile.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

using detail::EntryKind;
using detail::Swap;
using posix::CreateErrorResult;

// The names of the files beside their outputs, made in this fixed room,
// where a signal's handler can read them too.
char besideNames[detail::kMostBeside][4096] = {};

// A second descriptor of each file beside, -1 for none: its flock goes only
// with the last descriptor of the file, and the first is closed once the
// file is written.
constexpr std::array<int, detail::kMostBeside> NoLocks() {
  std::array<int, detail::kMostBeside> none{};
  for (int& fd : none) fd = -1;
  return none;
}
std::array<int, detail::kMostBeside> besideLocks = NoLocks();

// The directory of a host path, as a name of its own ("." for none).
std::string DirectoryOf(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : hostPath.substr(0, slash);
}

// Where an unnamed file cannot be had, the file system or the kernel says
// so with one of these; the file beside then gets a name of its own.
bool NoUnnamedFiles(int err) {
  return err == EOPNOTSUPP || err == ENOTSUP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

// Opens a file without a name in dir, or -1 with errno set. One that could
// not be given a name later, since neither the power to link a descriptor
// nor /proc is at hand, is no use: EOPNOTSUPP then.
int OpenUnnamed(const std::string& dir) {
#ifdef O_TMPFILE
  const int fd = posix::Open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  struct stat viaProc, own;
  if (::stat(self, &viaProc) == 0 && ::fstat(fd, &own) == 0 && viaProc.st_ino == own.st_ino &&
      viaProc.st_dev == own.st_dev) {
    return fd;
  }
  ::close(fd);
#else
  static_cast<void>(dir);
#endif
  errno = EOPNOTSUPP;
  return -1;
}

// Fills the last six characters of room (a name's "XXXXXX") anew.
void NewNameEnd(char* room) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t count = 0;
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(now.tv_sec) << 20) ^ (++count * 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 31)) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  char* end = room + std::strlen(room) - 6;
  for (int i = 0; i < 6; ++i) {
    end[i] = kLetters[x % (sizeof kLetters - 1)];
    x /= sizeof kLetters - 1;
  }
}

// A name of its own beside hostPath, written into room: the name pattern
// after the directory, its end still to be filled in.
bool PatternBeside(const std::string& hostPath, char* room, size_t size) {
  static constexpr char kPattern[] = ".tvxcost.XXXXXX";
  const size_t slash = hostPath.rfind('/');
  const size_t dirLength = slash == std::string::npos ? 0 : slash + 1;
  if (dirLength + sizeof kPattern > size) return false;
  std::memcpy(room, hostPath.data(), dirLength);
  std::memcpy(room + dirLength, kPattern, sizeof kPattern);
  return true;
}

// Gives what fn makes under a new name of its own beside hostPath, tried
// again while the name is taken; the name is left in room.
template <typename Make>
int UnderNewName(const std::string& hostPath, char* room, size_t size, Make make) {
  if (!PatternBeside(hostPath, room, size)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (int tries = 0; tries < 1000; ++tries) {
    NewNameEnd(room);
    if (make(room) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool Exists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

// Locks the new file beside and keeps the lock in slot: 0, EEXIST where
// the sweep of another run took a named file first (and removes it), or
// the failure. A file system that takes no lock gives none, which no sweep
// takes either.
int LockBeside(int slot, int fd, bool named) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return EEXIST;
  } else if (named) {
    // Taken only after the sweep had removed the name.
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) return EEXIST;
  }
  besideLocks[slot] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  return besideLocks[slot] >= 0 ? 0 : errno;
}

}  // namespace

namespace detail {

int HostMayRewrite(std::string& hostPath, Target&) {
  const int probe = posix::Open(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (probe < 0) return CreateErrorResult(errno);
  ::close(probe);
  return 0;
}

int HostMakeBeside(int slot, const std::string& hostPath, HostFile*& made, bool& named) {
  char* const room = besideNames[slot];
  room[0] = '\0';
  named = false;
  // Taken before the file is made: a refusal after it has a name would
  // leave it behind.
  auto* const file = new HostFile{};
  const std::string dir = DirectoryOf(hostPath);
  int fd = OpenUnnamed(dir);
  int err = fd >= 0 ? LockBeside(slot, fd, false) : errno;
  if (fd < 0 && NoUnnamedFiles(err)) {
    // A name of its own: the report's name may already be as long as a name
    // can be. Until it is locked, a sweep may take it: then another.
    err = PatternBeside(hostPath, room, sizeof besideNames[slot]) ? EEXIST : ENAMETOOLONG;
    for (int tries = 0; err == EEXIST && tries < 100; ++tries) {
      fd = posix::MakeTemp(room);
      if (fd < 0) {
        err = errno;
        break;
      }
      err = LockBeside(slot, fd, true);
      if (err == 0) {
        named = true;
        break;
      }
      // The sweep that holds it removes it; any other failure is this run's.
      if (err != EEXIST) ::unlink(room);
      ::close(fd);
      fd = -1;
    }
    if (!named) room[0] = '\0';
  }
  if (err != 0) {
    if (fd >= 0) ::close(fd);
    delete file;
    return CreateErrorResult(err);
  }
  file->Fd = fd;
  file->Unnamed = !named;
  made = file;
  return 0;
}

int HostProbeBeside(const std::string& hostPath) {
  const int fd = OpenUnnamed(DirectoryOf(hostPath));
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  if (!NoUnnamedFiles(errno)) return CreateErrorResult(errno);
  char room[4096];
  if (!PatternBeside(hostPath, room, sizeof room)) return CreateErrorResult(ENAMETOOLONG);
  const int named = posix::MakeTemp(room);
  if (named < 0) return CreateErrorResult(errno);
  ::close(named);
  ::unlink(room);
  return 0;
}

std::string HostBesideName(int slot) { return besideNames[slot]; }

int HostSetUpBeside(HostFile& file, const Target& target) {
  ::fcntl(file.Fd, F_SETFD, FD_CLOEXEC);
  mode_t mode;
  if (target.Is == EntryKind::kRegular) {
    mode = static_cast<mode_t>(target.Mode) & 0777;
    // A file without a name takes the owner once it has one: the kernel
    // lets this user link a file only of its own (or one it may read and
    // write). Where this user may not keep the owner, the file becomes
    // this user's.
    if (file.Unnamed) {
      file.TakeOwner = true;
      file.Owner = static_cast<uid_t>(target.Owner);
      file.Group = static_cast<gid_t>(target.Group);
    } else {
      const int kept = ::fchown(file.Fd, static_cast<uid_t>(target.Owner),
                                static_cast<gid_t>(target.Group));
      static_cast<void>(kept);
    }
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(file.Fd, mode) != 0) return CreateErrorResult(errno);
  return 0;
}

int HostFinishBeside(HostFile*& file) {
  if (file != nullptr && file->Unnamed) return 0;
  return HostClose(file);
}

int HostNameBeside(int slot, const std::string& hostPath, HostFile*& file) {
  if (file == nullptr || !file->Unnamed) return 0;
  char* const room = besideNames[slot];
  const int fd = file->Fd;
  if (UnderNewName(hostPath, room, sizeof besideNames[slot],
                   [fd](const char* name) { return posix::LinkDescriptor(fd, name); }) != 0) {
    const int err = errno;
    room[0] = '\0';
    return CreateErrorResult(err);
  }
  if (file->TakeOwner) {
    const int kept = ::fchown(fd, file->Owner, file->Group);
    static_cast<void>(kept);
  }
  if (const int closed = HostClose(file); closed != 0) {
    ::unlink(room);
    room[0] = '\0';
    return closed;
  }
  return 0;
}

void HostRemoveBeside(int slot) { ::unlink(besideNames[slot]); }

void HostReleaseBeside(int slot) {
  if (besideLocks[slot] < 0) return;
  ::close(besideLocks[slot]);
  besideLocks[slot] = -1;
}

namespace {

// Whether the error says only that the host or the file system cannot
// swap two names (or rename without replacing).
bool CannotSwap(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

int HostSwapIn(const std::string& beside, const std::string& target, bool forGood, Swap& swap) {
  const char* const from = beside.c_str();
  const char* const to = target.c_str();
  for (int tries = 0; tries < 8; ++tries) {
    // One step that keeps the earlier file, under the name beside.
    if (posix::Exchange(from, to) == 0) {
      swap.Is = Swap::kExchanged;
      return 0;
    }
    int err = errno;
    if (err == ENOENT && Exists(from)) {
      // No file of the name: it is made, unless one came meanwhile.
      if (posix::RenameNoReplace(from, to) == 0) {
        swap.Is = Swap::kMadeNew;
        return 0;
      }
      err = errno;
      if (err == EEXIST) continue;
    }
    if (!CannotSwap(err)) return CreateErrorResult(err);
    break;
  }
  // The host cannot swap: the earlier file is kept by a second name of it.
  if (Exists(to)) {
    char kept[4096];
    if (UnderNewName(target, kept, sizeof kept,
                     [to](const char* name) { return posix::Link(to, name); }) == 0) {
      if (posix::Rename(from, to) == 0) {
        swap.Is = Swap::kKeptAside;
        swap.Kept = kept;
        return 0;
      }
      const int err = errno;
      ::unlink(kept);
      return CreateErrorResult(err);
    }
    // A file system without second names: the file can only be replaced.
    if (!forGood) return kOnlyForGood;
    if (posix::Rename(from, to) != 0) return CreateErrorResult(errno);
    swap.Is = Swap::kForGood;
    return 0;
  }
  // A second name makes the file only where none came meanwhile.
  if (posix::Link(from, to) == 0) {
    ::unlink(from);
    swap.Is = Swap::kMadeNew;
    return 0;
  }
  if (posix::Rename(from, to) != 0) return CreateErrorResult(errno);
  swap.Is = Swap::kMadeNew;
  return 0;
}

int HostSwapBack(const std::string& beside, const std::string& target, const Swap& swap) {
  int r = -1;
  switch (swap.Is) {
    case Swap::kExchanged: r = posix::Exchange(beside.c_str(), target.c_str()); break;
    case Swap::kMadeNew: r = posix::Rename(target.c_str(), beside.c_str()); break;
    case Swap::kKeptAside: r = posix::Rename(swap.Kept.c_str(), target.c_str()); break;
    case Swap::kNone:
    case Swap::kForGood: errno = EINVAL; break;
  }
  return r == 0 ? 0 : CreateErrorResult(errno);
}

int HostDropReplaced(const std::string& beside, const Swap& swap) {
  const char* kept = nullptr;
  if (swap.Is == Swap::kExchanged) kept = beside.c_str();
  if (swap.Is == Swap::kKeptAside) kept = swap.Kept.c_str();
  if (kept == nullptr || posix::Remove(kept) == 0) return 0;
  return CreateErrorResult(errno);
}

void HostOpenLock(const std::string& hostPath, HostLock*& lock, std::string& key) {
  lock = nullptr;
  // A directory that this user may not read takes no lock; its outputs go
  // in place without one.
  const int fd = posix::Open(DirectoryOf(hostPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%016llx:%016llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  key = text;
  lock = new HostLock{fd};
}

int HostTryLock(HostLock& lock) {
  for (;;) {
    if (::flock(lock.Fd, LOCK_EX | LOCK_NB) == 0) {
      return 0;
    }
    if (errno == EINTR) continue;
    // A file system that takes no lock on a directory: none is had.
    return errno == EWOULDBLOCK ? kInUse : 0;
  }
}

void HostDropLock(HostLock*& lock) {
  if (lock == nullptr) return;
  ::close(lock->Fd);  // the lock goes with the descriptor
  delete lock;
  lock = nullptr;
}

}  // namespace detail

}  // namespace tvx::platform
