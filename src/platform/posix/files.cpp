// POSIX: text files opened for reading, with the mailer's exclusive lock
// seen as a file in use; created files made beside their name without a
// name of their own where the file system can (so that no end leaves them
// behind), with the mode and owner of the file they replace, then swapped
// into place so that the set can be undone until all of it is in place;
// the flock on an outputs' directory that guards the set meanwhile.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/internal.h"
#include "platform/posix/host.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::EntryKind;
using detail::FileId;
using detail::Swap;

int OpenErrorResult(int err) {
  posix::KeepReason(err);
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EIO: return kIoError;
    case EBUSY: return kInUse;  // held by another process
    default: return kAccessDenied;  // EACCES, EPERM, EISDIR and the rest
  }
}

int CreateErrorResult(int err) {
  posix::KeepReason(err);
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;  // no room, as DOS knew it
    case EIO: return kIoError;
    default: return kAccessDenied;  // EISDIR, EACCES, EPERM, EROFS and the rest
  }
}

int ReadErrorResult(int err) {
  posix::KeepReason(err);
  switch (err) {
    case ENOMEM: return kOutOfMemory;
    case ENOSPC: return kDiskFull;
    case EIO:
    case EAGAIN: return kIoError;
    default: return kAccessDenied;
  }
}

int WriteErrorResult(int err) {
  posix::KeepReason(err);
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO: return kIoError;
    default: return kAccessDenied;
  }
}

// Whether the kernel's lock table shows an exclusive flock on the file: 1
// yes, 0 no, -1 when the table cannot be read. Reading the table takes no
// lock, so the mailer's own locking is never disturbed.
int FlockTableShowsExclusive(const struct stat& st) {
  const StageScope stage(Stage::Locks);
  int fd;
  do {
    fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  std::string table;
  char block[65536];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return -1;
      break;
    }
    table.append(block, static_cast<size_t>(n));
  }
  // Lines such as "3: FLOCK  ADVISORY  WRITE 1234 08:02:131 0 EOF"; lines
  // with "->" are waiters, not holders. Only the lines that name the file's
  // inode are read word by word: a busy host's table is long.
  const std::string needle = ":" + std::to_string(st.st_ino) + " ";
  for (size_t hit = table.find(needle); hit != std::string::npos;
       hit = table.find(needle, hit + 1)) {
    const size_t newline = table.rfind('\n', hit);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    size_t end = table.find('\n', hit);
    if (end == std::string::npos) end = table.size();
    const std::string line = table.substr(start, end - start);
    if (line.find("->") != std::string::npos) continue;
    char kind[16];
    char mode[16];
    char access[16];
    long pid;
    unsigned devMajor;
    unsigned devMinor;
    unsigned long long inode;
    if (std::sscanf(line.c_str(), "%*[^:]: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access,
                    &pid, &devMajor, &devMinor, &inode) != 7) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") == 0 && std::strcmp(access, "WRITE") == 0 &&
        devMajor == major(st.st_dev) && devMinor == minor(st.st_dev) && inode == st.st_ino) {
      return 1;
    }
  }
  return 0;
}

// Whether another process holds a write lock (fcntl or OFD) on any part of
// the file.
bool RecordLockHeld(int fd) {
  struct flock probe;
  std::memset(&probe, 0, sizeof probe);
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
#ifdef F_OFD_GETLK
  const int query = F_OFD_GETLK;
#else
  const int query = F_GETLK;
#endif
  return fcntl(fd, query, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Whether another process holds an exclusive lock on any part of the file.
// The record locks are asked first: where one is held, the lock table,
// whose first reading can cost a wait of many milliseconds, is not read.
bool HeldExclusively(int fd, const struct stat& st) {
  if (RecordLockHeld(fd)) return true;
  const int table = FlockTableShowsExclusive(st);
  if (table == 1) return true;
  if (table < 0) {
    // No lock table to read: a shared lock taken and given back at once
    // tells the same.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return true;
    } else {
      flock(fd, LOCK_UN);
    }
  }
  return false;
}

// The names of the files beside their outputs, made in this fixed room,
// where a signal's handler can read them too.
char besideNames[detail::kMostBeside][4096] = {};

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The descriptor of an open file, -1 when it is not open.
int FdOf(const HostFile* file) { return file != nullptr ? file->Fd : -1; }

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

}  // namespace

namespace detail {

int HostOpenForReading(const std::string& hostPath, Opened& opened) {
  // Non-blocking, so that a FIFO without a writer cannot hang the open; the
  // reads block again as usual.
  const int fd = posix::Open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOMEM ? kOutOfMemory : OpenErrorResult(errno);
  struct stat st {};
  if (posix::Fstat(fd, st) != 0 || S_ISDIR(st.st_mode)) {
    const int result =
        S_ISDIR(st.st_mode) ? OpenErrorResult(EISDIR) : posix::LookupErrorResult(errno);
    ::close(fd);
    return result;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (HeldExclusively(fd, st)) {
    ::close(fd);
    return kInUse;
  }
  opened.File = new HostFile{fd};
  opened.Size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
  opened.Known = true;
  opened.Id = IdOf(st);
  return 0;
}

int HostRead(HostFile* file, char* into, size_t size, size_t& got) {
  const ssize_t n = posix::Read(FdOf(file), into, size);
  if (n < 0) {
    got = 0;
    return ReadErrorResult(errno);
  }
  got = static_cast<size_t>(n);
  return 0;
}

bool HostSizeNow(const HostFile& file, uint64_t& size) {
  struct stat st;
  if (posix::Fstat(file.Fd, st) != 0 || st.st_size < 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

int HostIdentity(const std::string& hostPath, bool& found, FileId& id) {
  const posix::LinkWalk walk = posix::FollowLinks(hostPath);
  found = false;
  switch (walk.How) {
    case posix::LinkWalk::kReached:
      found = true;
      id = IdOf(walk.St);
      return 0;
    case posix::LinkWalk::kMissing:
    case posix::LinkWalk::kPlanted: return 0;
    case posix::LinkWalk::kFailed: break;
  }
  if (walk.Error == ENOENT || walk.Error == ENOTDIR) return 0;
  return posix::LookupErrorResult(walk.Error);
}

void HostDrop(HostFile*& file) {
  if (file == nullptr) return;
  if (file->Fd >= 0) ::close(file->Fd);
  delete file;
  file = nullptr;
}

int HostTarget(std::string& hostPath, Target& target) {
  const posix::LinkWalk walk = posix::FollowLinks(hostPath);
  // Refused before anything is made or replaced.
  if (walk.How == posix::LinkWalk::kPlanted) {
    target.Refusal = posix::PlantedLinkWords(walk);
    return kAccessDenied;
  }
  if (walk.How == posix::LinkWalk::kFailed) {
    const int err = walk.Error;
    posix::KeepReason(err);
    return err == ENOENT || err == ENOTDIR ? kPathNotFound : posix::LookupErrorResult(err);
  }
  // The file a link names is the one replaced or made, under the name
  // that the links led to: what follows then passes no link.
  if (walk.Followed) hostPath = walk.Path;
  if (walk.How == posix::LinkWalk::kMissing) return 0;
  const struct stat& st = walk.St;
  if (S_ISDIR(st.st_mode)) {
    target.Is = EntryKind::kDirectory;
    return 0;
  }
  target.Known = true;
  target.Id = IdOf(st);
  // A file that only the kernel's link leads to has no directory to be
  // written beside in.
  if (!S_ISREG(st.st_mode) || walk.Magic) {
    target.Is = EntryKind::kOther;
    target.Device = S_ISCHR(st.st_mode);
    target.ThroughHostLink = walk.Magic;
    return 0;
  }
  target.Is = EntryKind::kRegular;
  target.Mode = st.st_mode;
  target.Owner = st.st_uid;
  target.Group = st.st_gid;
  return 0;
}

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
  int fd = OpenUnnamed(DirectoryOf(hostPath));
  if (fd >= 0) {
    made = new HostFile{fd};
    made->Unnamed = true;
    return 0;
  }
  if (!NoUnnamedFiles(errno)) return CreateErrorResult(errno);
  // A name of its own: the report's name may already be as long as a name
  // can be.
  if (!PatternBeside(hostPath, room, sizeof besideNames[slot])) {
    return CreateErrorResult(ENAMETOOLONG);
  }
  fd = posix::MakeTemp(room);
  if (fd < 0) {
    const int err = errno;
    room[0] = '\0';
    return CreateErrorResult(err);
  }
  made = new HostFile{fd};
  named = true;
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

int HostStandardOutput(HostFile*& made) {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return WriteErrorResult(errno);
  made = new HostFile{fd};
  return 0;
}

void HostStandardOutputIs(StandardOutput& out) {
  struct stat st;
  if (::fstat(STDOUT_FILENO, &st) != 0) return;
  out.Shared = S_ISCHR(st.st_mode) && ::isatty(STDOUT_FILENO) != 1;
  out.Known = true;
  out.Id = IdOf(st);
}

int HostCreateInPlace(const std::string& hostPath, Target& target, HostFile*& made) {
  // The name holds no link now; one put there since is not followed. A
  // FIFO is opened without waiting for a reader; the writes wait as usual.
  const int follow = target.ThroughHostLink ? 0 : O_NOFOLLOW;
  const int fd = posix::Open(hostPath.c_str(),
                             O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow);
  if (fd < 0) {
    const int err = errno;
    if (err == ENXIO && !target.Device) {
      posix::KeepReason(err);
      target.Refusal = "cannot write " + HostFullName(hostPath) +
                       ": it is a FIFO that no process reads";
      return kAccessDenied;
    }
    return CreateErrorResult(err);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  made = new HostFile{fd};
  return 0;
}

bool HostIsTerminal(const HostFile& file) { return ::isatty(file.Fd) == 1; }

int HostWrite(HostFile* file, const char* bytes, size_t size) {
  return posix::WriteAll(FdOf(file), bytes, size) ? 0 : WriteErrorResult(errno);
}

void HostReserveDisk(HostFile& file, uint64_t buffered, uint64_t bytes) {
#ifdef FALLOC_FL_KEEP_SIZE
  const off_t at = ::lseek(file.Fd, 0, SEEK_CUR);
  if (at < 0) return;
  // Only a hint: where the host takes none, the writes find their room.
  const int ignored = ::fallocate(file.Fd, FALLOC_FL_KEEP_SIZE, at + static_cast<off_t>(buffered),
                                  static_cast<off_t>(bytes));
  static_cast<void>(ignored);
#else
  static_cast<void>(file);
  static_cast<void>(buffered);
  static_cast<void>(bytes);
#endif
}

int HostClose(HostFile*& file) {
  if (file == nullptr) return 0;
  const int fd = file->Fd;
  delete file;
  file = nullptr;
  return posix::Close(fd) != 0 ? WriteErrorResult(errno) : 0;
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

void HostDropReplaced(const std::string& beside, const Swap& swap) {
  if (swap.Is == Swap::kExchanged) ::unlink(beside.c_str());
  if (swap.Is == Swap::kKeptAside) ::unlink(swap.Kept.c_str());
}

void HostRemove(const std::string& hostPath) { ::unlink(hostPath.c_str()); }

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
