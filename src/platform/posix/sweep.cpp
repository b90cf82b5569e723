// POSIX: the files beside that runs which ended without tidying up
// (SIGKILL, a crash, a power cut) left in a directory of outputs, removed
// by the next run that makes its files there. A live run holds a lock on
// each of its own, and the directory's lock while it puts a set in place,
// so that none of its files is ever taken.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/internal.h"
#include "platform/posix/host.h"

namespace tvx::platform {

namespace {

// ".tvxcost." and six characters of mkstemp's alphabet, as the files beside
// are named; nothing else is taken for one.
bool OfThePattern(const char* name) {
  static constexpr char kLead[] = ".tvxcost.";
  constexpr size_t kLeadLength = sizeof kLead - 1;
  if (std::strncmp(name, kLead, kLeadLength) != 0) return false;
  const char* const end = name + kLeadLength;
  for (int i = 0; i < 6; ++i) {
    const char c = end[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      return false;
    }
  }
  return end[6] == '\0';
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the entry of dir if it is a regular file of this user that no
// live run holds: its lock is taken first, and the name must still be that
// file when it goes. No link is followed.
void RemoveIfLeft(int dir, const char* name, uid_t user) {
  struct stat before;
  if (::fstatat(dir, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
      before.st_uid != user) {
    return;
  }
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held, now;
  if (::fstat(fd, &held) == 0 && SameFile(held, before) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, held)) {
    // Removed while the lock is held: a run that made the file under this
    // name meanwhile finds it gone once it has the lock, and makes another.
    ::unlinkat(dir, name, 0);
  }
  ::close(fd);
}

}  // namespace

namespace detail {

void HostSweepBeside(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  const std::string dirName =
      slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  const int dir = ::open(dirName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  // Where the set's lock cannot be had, another run may be putting its set
  // in place, its earlier files kept under such names: nothing is taken.
  const int listed = ::flock(dir, LOCK_EX | LOCK_NB) == 0 ? ::fcntl(dir, F_DUPFD_CLOEXEC, 3) : -1;
  DIR* const entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    ::close(dir);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(entries)) {
    if (OfThePattern(entry->d_name)) RemoveIfLeft(dir, entry->d_name, user);
  }
  ::closedir(entries);
  ::close(dir);  // the lock goes with the last descriptor
}

}  // namespace detail

}  // namespace tvx::platform
