// POSIX: text files opened for reading, with the mailer's exclusive lock
// seen as a file in use; the identity of a file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/posix/host.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::FileId;
using posix::FdOf;
using posix::IdOf;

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

// Whether the file is a device that a read never comes to the end of: any
// character or block device but /dev/null, which reads as an empty file.
bool NeverEnds(const struct stat& st) {
  if (S_ISBLK(st.st_mode)) return true;
  if (!S_ISCHR(st.st_mode)) return false;
  struct stat null {};
  return ::stat("/dev/null", &null) != 0 || !S_ISCHR(null.st_mode) || null.st_rdev != st.st_rdev;
}

// Refused at once: no wait makes such a device end.
int RefuseEndless(detail::Opened& opened) {
  posix::KeepReason(posix::kNeverEndsReason);
  opened.Endless = true;
  return kAccessDenied;
}

}  // namespace

namespace posix {

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace posix

namespace detail {

int HostOpenForReading(const std::string& hostPath, Opened& opened) {
  // A device is refused before it is opened: opening some (a serial line, a
  // watchdog) already does something.
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) == 0 && NeverEnds(st)) return RefuseEndless(opened);
  // Non-blocking, so that a FIFO without a writer cannot hang the open; the
  // reads block again as usual.
  const int fd = posix::Open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOMEM ? kOutOfMemory : OpenErrorResult(errno);
  if (posix::Fstat(fd, st) != 0 || S_ISDIR(st.st_mode)) {
    const int result =
        S_ISDIR(st.st_mode) ? OpenErrorResult(EISDIR) : posix::LookupErrorResult(errno);
    ::close(fd);
    return result;
  }
  // The name may have changed since it was looked at.
  if (NeverEnds(st)) {
    ::close(fd);
    return RefuseEndless(opened);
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

}  // namespace detail

}  // namespace tvx::platform
