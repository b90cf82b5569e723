// POSIX: what a name to be created holds, its links followed; standard
// output, and what is no regular file (a device, a FIFO) opened where it
// is without waiting for a reader; the writes and the close.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

using detail::EntryKind;
using posix::CreateErrorResult;
using posix::FdOf;
using posix::IdOf;

int WriteErrorResult(int err) {
  posix::KeepReason(err);
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO:
    case EPIPE: return kIoError;  // a pipe whose reader has gone, SIGPIPE ignored
    default: return kAccessDenied;
  }
}

}  // namespace

namespace posix {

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

}  // namespace posix

namespace detail {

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

int HostStandardOutput(HostFile*& made) {
  if (posix::StandardOutputClosed()) {
    posix::KeepReason(posix::kClosedReason);
    return kIoError;
  }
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

}  // namespace detail

}  // namespace tvx::platform
