// POSIX: text files opened for reading, with the mailer's exclusive lock
// seen as a file in use, and created files written beside their name and
// renamed into place.
#include <fcntl.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#endif
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

using detail::kReadBlock;
using detail::kWriteBlock;

int OpenErrorResult(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EIO: return kIoError;
    case EBUSY: return kInUse;  // held by another process
    default: return kAccessDenied;  // EACCES, EPERM, EISDIR and the rest
  }
}

int CreateErrorResult(int err) {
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
  switch (err) {
    case ENOMEM: return kOutOfMemory;
    case ENOSPC: return kDiskFull;
    case EIO:
    case EAGAIN: return kIoError;
    default: return kAccessDenied;
  }
}

int WriteErrorResult(int err) {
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

// Whether another process holds an exclusive lock on any part of the file.
bool HeldExclusively(int fd, const struct stat& st) {
  int table = FlockTableShowsExclusive(st);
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

// The created file that is not yet in place: an end of the program removes
// it (module state, since the end comes through Exit, not through scopes).
// Its name is made in this fixed buffer, where a signal's handler can read
// it too, so that it is known from the moment the file exists.
OutFile* unfinished = nullptr;
char unfinishedPath[4096] = {};

// The files this run opened for reading, by device and inode.
std::vector<std::pair<dev_t, ino_t>> filesRead;

bool WasRead(const struct stat& st) {
  for (const auto& [dev, ino] : filesRead) {
    if (dev == st.st_dev && ino == st.st_ino) return true;
  }
  return false;
}

// Holds off the ending signals while the state that their handler reads is
// changed, so that an end never misses a file or removes a finished one.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    detail::EndingSignals(set);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void ForgetUnfinished() {
  unfinished = nullptr;
  unfinishedPath[0] = '\0';
}

// How a created file reaches its name: written beside it and renamed into
// place, or, for what is no regular file (a device, a FIFO), written there.
struct Placement {
  enum Kind { kBeside, kInPlace } How = kBeside;
  bool Exists = false;  // a regular file of the name is there
  bool Magic = false;   // the name is a /proc link that the open follows
  struct stat Old {};   // its state then
};

// Where the links of a host name lead. A link that lies in a sticky
// directory that others may write to is followed only when it is this
// user's or the directory owner's (the rule of protected symlinks, applied
// here whatever the system's setting), so that a link planted in /tmp by
// another user never decides which file a run replaces or makes. Every link
// on the way is judged: those of the directories and those that a link's
// text leads to as well as the name's own.
struct LinkWalk {
  enum Outcome { kReached, kMissing, kPlanted, kFailed } How = kReached;
  // Reached or missing: the name the links lead to, itself free of links;
  // planted: the link not followed.
  std::string Path;
  bool Followed = false;  // a link was followed on the way
  // Reached through a link of /proc whose text names no file (a pipe, a
  // socket): only the kernel can follow it, to the open file itself.
  bool Magic = false;
  struct stat St {};      // reached: the file's state; planted: the link's
  std::string Dir;        // planted: the directory the link lies in
  int Error = 0;          // failed: the host's errno
};

// As many links as the kernel follows for one name.
constexpr int kMaxLinks = 40;

std::string JoinPath(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  return dir.back() == '/' ? dir + part : dir + "/" + part;
}

// The directory above dir, which holds no links; "" is the working
// directory, so the walk needs no lookup outside the name.
std::string ParentPath(const std::string& dir) {
  if (dir == "/") return dir;
  const size_t slash = dir.rfind('/');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (dir.empty() || last == "..") return JoinPath(dir, "..");
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// Puts the components of path on the stack, the first on top.
void PushComponents(const std::string& path, std::vector<std::string>& pending) {
  size_t end = path.size();
  while (end > 0) {
    const size_t slash = path.rfind('/', end - 1);
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (end > start) pending.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    end = slash;
  }
}

// Whether dir lies on /proc, whose links lead to open files themselves.
// A directory that cannot be asked is taken for an ordinary one.
bool OnProcFs(const std::string& dir) {
#if defined(__linux__)
  struct statfs fs;
  int r;
  do {
    r = ::statfs(dir.empty() ? "." : dir.c_str(), &fs);
  } while (r != 0 && errno == EINTR);
  return r == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
  static_cast<void>(dir);
  return false;
#endif
}

bool MayFollow(const struct stat& link, const struct stat& dir) {
  if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

LinkWalk FollowLinks(const std::string& hostPath) {
  LinkWalk walk;
  std::string dir = !hostPath.empty() && hostPath[0] == '/' ? "/" : "";
  std::vector<std::string> pending;
  PushComponents(hostPath, pending);
  auto fail = [&walk](int err) {
    walk.How = LinkWalk::kFailed;
    walk.Error = err;
    return walk;
  };
  int links = 0;
  bool known = false;  // walk.St is the state of dir
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "." || part == "..") {
      if (part == "..") dir = ParentPath(dir);
      known = false;
      continue;
    }
    const std::string here = JoinPath(dir, part);
    struct stat st;
    if (detail::HostLstat(here.c_str(), st) != 0) {
      if (errno != ENOENT || !pending.empty()) return fail(errno);
      walk.How = LinkWalk::kMissing;
      walk.Path = here;
      return walk;
    }
    if (S_ISLNK(st.st_mode)) {
      struct stat where;
      if (detail::HostStat(dir.empty() ? "." : dir.c_str(), where) != 0) return fail(errno);
      if (!MayFollow(st, where)) {
        walk.How = LinkWalk::kPlanted;
        walk.Path = here;
        walk.Dir = dir.empty() ? "." : dir;
        walk.St = st;
        return walk;
      }
      if (++links > kMaxLinks) return fail(ELOOP);
      std::string target;
      if (!detail::HostReadLink(here.c_str(), target)) return fail(errno);
      if (target.empty()) return fail(ENOENT);
      if (pending.empty() && target[0] != '/' && OnProcFs(dir)) {
        struct stat object;
        if (detail::HostStat(here.c_str(), object) == 0 && !S_ISDIR(object.st_mode)) {
          walk.Path = here;
          walk.St = object;
          walk.Followed = true;
          walk.Magic = true;
          return walk;
        }
      }
      if (target[0] == '/') dir = "/";
      PushComponents(target, pending);
      walk.Followed = true;
      known = false;
      continue;
    }
    if (!pending.empty() && !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
    dir = here;
    walk.St = st;
    known = true;
  }
  // A name that ends in "." or "..", or names the top, is a directory.
  if (!known && detail::HostLstat(dir.empty() ? "." : dir.c_str(), walk.St) != 0) {
    return fail(errno);
  }
  walk.Path = dir.empty() ? "." : dir;
  return walk;
}

// A name as the user knows it: whole, from the top.
std::string FullName(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::error_code failed;
  const std::string cwd = std::filesystem::current_path(failed).string();
  if (failed || cwd.empty()) return path;
  return path == "." ? cwd : JoinPath(cwd, path);
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(4096);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (err == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (err == 0 && found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
      return found->pw_name;
    }
    return std::to_string(uid);
  }
}

// Stops the run with 5 when the links of hostPath lead through one that
// another user planted, before anything is made or replaced.
void RefusePlanted(const LinkWalk& walk) {
  if (walk.How != LinkWalk::kPlanted) return;
  Note(FullName(walk.Path) + " is a symbolic link of user " + UserName(walk.St.st_uid) +
       " in the sticky directory " + FullName(walk.Dir) +
       " that others may write to: not followed");
  Stop(kAccessDenied);
}

// Whether the name leads through a link that the rule does not follow.
bool LeadsThroughPlantedLink(const std::string& hostPath) {
  return !hostPath.empty() && FollowLinks(hostPath).How == LinkWalk::kPlanted;
}

Placement PlaceFor(std::string& hostPath) {
  Placement place;
  const LinkWalk walk = FollowLinks(hostPath);
  RefusePlanted(walk);
  if (walk.How == LinkWalk::kFailed) {
    const int err = walk.Error;
    Stop(err == ENOENT || err == ENOTDIR ? kPathNotFound : detail::LookupErrorResult(err));
  }
  // The file a link names is the one replaced or made, under the name
  // that the links led to: what follows then passes no link.
  if (walk.Followed) hostPath = walk.Path;
  if (walk.How == LinkWalk::kMissing) return place;
  const struct stat& st = walk.St;
  if (S_ISDIR(st.st_mode)) Stop(CreateErrorResult(EISDIR));
  // The last guard for the inputs: the report never replaces one.
  if (WasRead(st)) Stop(kAccessDenied);
  // A file that only the kernel's link leads to has no directory to be
  // written beside in.
  if (!S_ISREG(st.st_mode) || walk.Magic) {
    place.How = Placement::kInPlace;
    place.Magic = walk.Magic;
    return place;
  }
  // Replacing needs the right to write the file, as rewriting it would.
  const int probe =
      detail::HostOpen(hostPath.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (probe < 0) Stop(CreateErrorResult(errno));
  ::close(probe);
  place.Exists = true;
  place.Old = st;
  return place;
}

// Makes the file beside its final name, with the mode and owner that the
// file replaced had, else those of a new file, and marks it unfinished the
// moment it exists: nothing in between can stop the program. Gives false
// when the directory takes no new file although an existing one may be
// rewritten.
bool StartBeside(OutFile& file, const Placement& place) {
  // A name of its own: the report's name may already be as long as a name
  // can be.
  static constexpr char kPattern[] = ".tvxcost.XXXXXX";
  const size_t slash = file.HostPath.rfind('/');
  const size_t dirLength = slash == std::string::npos ? 0 : slash + 1;
  if (dirLength + sizeof kPattern > sizeof unfinishedPath) Stop(CreateErrorResult(ENAMETOOLONG));
  auto* host = new HostFile{-1};
  int fd;
  int err = 0;
  {
    SignalsHeld held;
    std::memcpy(unfinishedPath, file.HostPath.data(), dirLength);
    std::memcpy(unfinishedPath + dirLength, kPattern, sizeof kPattern);
    fd = detail::HostMakeTemp(unfinishedPath);
    if (fd >= 0) {
      host->Fd = fd;
      file.Host = host;
      unfinished = &file;
    } else {
      err = errno;
      unfinishedPath[0] = '\0';
    }
  }
  if (fd < 0) {
    delete host;
    if (place.Exists && (err == EACCES || err == EPERM)) return false;
    Stop(CreateErrorResult(err));
  }
  file.Beside = unfinishedPath;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  mode_t mode;
  if (place.Exists) {
    mode = place.Old.st_mode & 0777;
    // Where this user may not keep the owner, the file becomes this user's.
    const int kept = ::fchown(fd, place.Old.st_uid, place.Old.st_gid);
    static_cast<void>(kept);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) Stop(CreateErrorResult(errno));
  return true;
}

// The descriptor of an open file, -1 when it is not open.
int FdOf(const HostFile* host) { return host != nullptr ? host->Fd : -1; }

// Closes the file's descriptor, whatever the close reports.
void Drop(HostFile*& host) {
  if (host == nullptr) return;
  if (host->Fd >= 0) ::close(host->Fd);
  delete host;
  host = nullptr;
}

}  // namespace

TextFile::~TextFile() { Drop(Host); }

OutFile::~OutFile() {
  Drop(Host);
  SignalsHeld held;
  if (!Beside.empty()) ::unlink(Beside.c_str());
  if (unfinished == this) ForgetUnfinished();
}

int OpenForReading(const std::string& name, TextFile& file) {
  CloseFile(file);
  file.Name = name;
  file.Pos = 0;
  file.Len = 0;
  file.AtPhysicalEnd = false;
  file.SawCtrlZ = false;
  file.ReadABlock = false;
  file.LfWithoutCr = false;
  const HostName host = ResolveName(name);
  if (host.Result == kOutOfMemory) Stop(kOutOfMemory);
  if (host.Result != 0) return host.Result;
  // Non-blocking, so that a FIFO without a writer cannot hang the open; the
  // reads block again as usual.
  const int fd = detail::HostOpen(host.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOMEM) Stop(kOutOfMemory);
    return OpenErrorResult(errno);
  }
  struct stat st {};
  if (detail::HostFstat(fd, st) != 0 || S_ISDIR(st.st_mode)) {
    const int result = S_ISDIR(st.st_mode) ? kAccessDenied : detail::LookupErrorResult(errno);
    ::close(fd);
    if (result == kOutOfMemory) Stop(kOutOfMemory);
    return result;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (HeldExclusively(fd, st)) {
    ::close(fd);
    return kInUse;
  }
  file.Host = new HostFile{fd};
  // A log that the mailer appends to while it is read is taken as it stood
  // at the open, so the scan comes to an end.
  file.Left = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
  filesRead.emplace_back(st.st_dev, st.st_ino);
  if (file.Buffer.size() < kReadBlock) file.Buffer.resize(kReadBlock);
  return 0;
}

uint64_t FileSizeNow(const TextFile& file) {
  struct stat st;
  if (file.Host == nullptr || detail::HostFstat(file.Host->Fd, st) != 0 || st.st_size < 0) return 0;
  return std::min(static_cast<uint64_t>(st.st_size), file.Left);
}

void ReserveRoom(OutFile& file, uint64_t bytes) {
#ifdef FALLOC_FL_KEEP_SIZE
  if (file.Host == nullptr || bytes == 0) return;
  const int fd = file.Host->Fd;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return;
  // Only a hint: where the host takes none, the writes find their room.
  const int ignored = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, at + static_cast<off_t>(file.Used),
                                  static_cast<off_t>(bytes));
  static_cast<void>(ignored);
#else
  static_cast<void>(file);
  static_cast<void>(bytes);
#endif
}

bool IsReadThisRun(const std::string& name) {
  // A name that cannot be looked at must not pass for a new one; one that
  // leads through a planted link is no input, since the create refuses it
  // (also where the host's own guard made the lookup fail).
  const HostName host = ResolveName(name);
  if (host.Result > kPathNotFound) {
    if (host.Result != kOutOfMemory && LeadsThroughPlantedLink(host.Path)) return false;
    Stop(host.Result);
  }
  if (host.Result != 0) return false;
  const LinkWalk walk = FollowLinks(host.Path);
  switch (walk.How) {
    case LinkWalk::kReached: return WasRead(walk.St);
    case LinkWalk::kMissing:
    case LinkWalk::kPlanted: return false;
    case LinkWalk::kFailed: break;
  }
  if (walk.Error == ENOENT || walk.Error == ENOTDIR) return false;
  Stop(detail::LookupErrorResult(walk.Error));
}

void CloseFile(TextFile& file) {
  Drop(file.Host);
  file.Pos = 0;
  file.Len = 0;
}

void CreateFile(const std::string& name, OutFile& file) {
  const HostName host = ResolveName(name);
  // A lookup that failed on the way through a planted link (the host's own
  // guard, or a missing directory behind it) names that link all the same.
  if (host.Result > kFileNotFound && host.Result != kOutOfMemory && !host.Path.empty()) {
    RefusePlanted(FollowLinks(host.Path));
  }
  if (host.Result == kPathNotFound) Stop(kPathNotFound);
  if (host.Result > kPathNotFound) Stop(host.Result);
  file.Name = name;
  file.Used = 0;
  file.HostPath = host.Path;
  file.Beside.clear();
  Drop(file.Host);
  switch (const Placement place = PlaceFor(file.HostPath); place.How) {
    case Placement::kBeside:
      if (StartBeside(file, place)) break;
      // A directory that takes no new file may still let an existing one be
      // rewritten, as a plain create would.
      [[fallthrough]];
    case Placement::kInPlace: {
      // The name holds no link now; one put there since is not followed.
      const int follow = place.Magic ? 0 : O_NOFOLLOW;
      auto* host = new HostFile{-1};
      host->Fd = detail::HostOpen(file.HostPath.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | follow, 0666);
      if (host->Fd < 0) {
        const int err = errno;
        delete host;
        Stop(CreateErrorResult(err));
      }
      file.Host = host;
      break;
    }
  }
  if (file.Buffer.size() < kWriteBlock) {
    file.Buffer.resize(kWriteBlock);
  }
}

void CloseOutFile(OutFile& file) {
  if (file.Host == nullptr) return;
  detail::FlushOutFile(file);
  const int fd = file.Host->Fd;
  delete file.Host;
  file.Host = nullptr;
  if (detail::HostClose(fd) != 0) Stop(WriteErrorResult(errno));
  if (file.Beside.empty()) return;
  int failure = 0;
  {
    SignalsHeld held;
    if (detail::HostRename(file.Beside.c_str(), file.HostPath.c_str()) == 0) {
      file.Beside.clear();
      if (unfinished == &file) ForgetUnfinished();
    } else {
      failure = errno;
    }
  }
  if (failure != 0) Stop(CreateErrorResult(failure));
}

namespace detail {

void DiscardUnfinishedFile() {
  SignalsHeld held;
  OutFile* file = unfinished;
  if (unfinishedPath[0] != '\0') ::unlink(unfinishedPath);
  ForgetUnfinished();
  if (file == nullptr) return;
  Drop(file->Host);
  file->Beside.clear();
}

void DiscardUnfinishedFileOnSignal() {
  if (unfinishedPath[0] != '\0') ::unlink(unfinishedPath);
  unfinishedPath[0] = '\0';
}

void ForgetFilesRead() { filesRead.clear(); }

bool IsOpen(const TextFile& file) { return file.Host != nullptr; }

int ReadRaw(TextFile& file, char* into, size_t size, size_t& got) {
  const ssize_t n = HostRead(FdOf(file.Host), into, size);
  if (n < 0) {
    got = 0;
    return ReadErrorResult(errno);
  }
  got = static_cast<size_t>(n);
  return 0;
}

size_t ReadBlock(TextFile& file, char* into, size_t size) {
  const ssize_t n = HostRead(FdOf(file.Host), into, size);
  if (n < 0) Stop(ReadErrorResult(errno));
  return static_cast<size_t>(n);
}

void WriteBlock(OutFile& file, const char* bytes, size_t size) {
  // A file never created has no descriptor: the write fails as the host's.
  if (!HostWriteAll(FdOf(file.Host), bytes, size)) Stop(WriteErrorResult(errno));
}

}  // namespace detail

}  // namespace tvx::platform
