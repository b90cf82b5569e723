// POSIX: text files opened for reading, with the mailer's exclusive lock
// seen as a file in use, and created files made beside their name with the
// mode and owner of the file they replace, then renamed into place.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/posix/host.h"
#include "platform/stages.h"

namespace tvx::platform {

namespace {

using detail::EntryKind;
using detail::FileId;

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

int HostMakeBeside(int slot, const std::string& hostPath, HostFile*& made, bool& refused) {
  char* const room = besideNames[slot];
  // A name of its own: the report's name may already be as long as a name
  // can be.
  static constexpr char kPattern[] = ".tvxcost.XXXXXX";
  const size_t slash = hostPath.rfind('/');
  const size_t dirLength = slash == std::string::npos ? 0 : slash + 1;
  if (dirLength + sizeof kPattern > sizeof besideNames[slot]) {
    return CreateErrorResult(ENAMETOOLONG);
  }
  auto* file = new HostFile{-1};
  std::memcpy(room, hostPath.data(), dirLength);
  std::memcpy(room + dirLength, kPattern, sizeof kPattern);
  const int fd = posix::MakeTemp(room);
  if (fd < 0) {
    const int err = errno;
    delete file;
    refused = err == EACCES || err == EPERM;
    return CreateErrorResult(err);
  }
  file->Fd = fd;
  made = file;
  return 0;
}

std::string HostBesideName(int slot) { return besideNames[slot]; }

int HostSetUpBeside(HostFile& file, const Target& target) {
  ::fcntl(file.Fd, F_SETFD, FD_CLOEXEC);
  mode_t mode;
  if (target.Is == EntryKind::kRegular) {
    mode = static_cast<mode_t>(target.Mode) & 0777;
    // Where this user may not keep the owner, the file becomes this user's.
    const int kept = ::fchown(file.Fd, static_cast<uid_t>(target.Owner),
                              static_cast<gid_t>(target.Group));
    static_cast<void>(kept);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(file.Fd, mode) != 0) return CreateErrorResult(errno);
  return 0;
}

void HostRemoveBeside(int slot) { ::unlink(besideNames[slot]); }

int HostStandardOutput(HostFile*& made) {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return WriteErrorResult(errno);
  made = new HostFile{fd};
  return 0;
}

int HostCreateInPlace(const std::string& hostPath, const Target& target, HostFile*& made) {
  // The name holds no link now; one put there since is not followed.
  const int follow = target.ThroughHostLink ? 0 : O_NOFOLLOW;
  auto* file = new HostFile{-1};
  file->Fd = posix::Open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | follow, 0666);
  if (file->Fd < 0) {
    const int err = errno;
    delete file;
    return CreateErrorResult(err);
  }
  made = file;
  return 0;
}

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

int HostPutInPlace(const std::string& beside, const std::string& target) {
  return posix::Rename(beside.c_str(), target.c_str()) == 0 ? 0 : CreateErrorResult(errno);
}

void HostRemove(const std::string& hostPath) { ::unlink(hostPath.c_str()); }

}  // namespace detail

}  // namespace tvx::platform
