// Shared between the POSIX side's own sources: the host's file, the system
// calls as the platform makes them, the ending signals, the link rule, and
// what the sources of the files share.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/internal.h"

namespace tvx::platform {

// An open file: its descriptor, closed with the file.
struct HostFile {
  int Fd = -1;
  // A file beside an output that has no name yet (O_TMPFILE): it is named
  // only to be put in place, and kept open until then.
  bool Unnamed = false;
  // The owner it is to take once named.
  bool TakeOwner = false;
  uid_t Owner = 0;
  gid_t Group = 0;
};

// The lock of a directory of the outputs: a descriptor of the directory
// itself, on which flock is taken.
struct HostLock {
  int Fd = -1;
};

}  // namespace tvx::platform

namespace tvx::platform::posix {

// Catches the signals that end a run, so that the end leaves no file beside
// the report and the terminal in its own colour; those the caller ignored
// stay ignored. SIGXFSZ is ignored, unless the caller handles it: a write
// past the file size limit then fails (EFBIG).
void CatchEndingSignals();
// The signals that CatchEndingSignals catches.
void EndingSignals(sigset_t& set);
// Fills standard output and standard error where the caller closed them,
// so that no file the run opens becomes either: standard output with the
// reading end of a pipe that no one writes, where every write fails as on
// a closed descriptor and every name of it (/dev/stdout) is still
// standard output; standard error with /dev/null.
void HoldClosedStandardDescriptors();
// Whether standard output was closed when the run began.
bool StandardOutputClosed();

// The host's calls, tried again when interrupted and open to the test's
// fault hook. They fail as the host does, with errno set.
int Open(const char* path, int flags, mode_t mode = 0);
// pattern ends in "XXXXXX", which the made file's name fills in.
int MakeTemp(char* pattern);
ssize_t Read(int fd, void* buffer, size_t size);
// Writes all of the bytes, carrying on after a short write.
bool WriteAll(int fd, const char* bytes, size_t size);
// Closes the descriptor in every case; -1 when the host reports a failure.
int Close(int fd);
int Rename(const char* from, const char* to);
int Remove(const char* path);
// Swaps the two names atomically (both must exist); fails with EINVAL where
// the file system or the host cannot.
int Exchange(const char* a, const char* b);
// Renames from to to only where to does not exist (EEXIST otherwise);
// EINVAL where the file system or the host cannot.
int RenameNoReplace(const char* from, const char* to);
// A new name to for the file at from, or for the open file fd (a file
// without a name among them), as a create.
int Link(const char* from, const char* to);
int LinkDescriptor(int fd, const char* to);
int Stat(const char* path, struct stat& st);
int Lstat(const char* path, struct stat& st);
// The text of a symbolic link, whole; false with errno set on a failure.
bool ReadLink(const char* path, std::string& target);
int Fstat(int fd, struct stat& st);
DIR* OpenDir(const char* path);
// The next entry; false at the end (error 0) or on a failure (its errno).
bool ReadDir(DIR* dir, const dirent*& entry, int& error);

// The result of a name lookup that failed other than by a missing entry:
// 5 refused, 203 no memory, 162 any other fault.
int LookupErrorResult(int err);
// Keeps the host's error of a failure that becomes a DOS result, for the
// words of the stop (HostLastReason).
void KeepReason(int err);
// Reasons that no errno names, kept the same way.
constexpr int kNeverEndsReason = -1;  // a device opened for reading
constexpr int kClosedReason = -2;     // standard output, closed when the run began
// The result of a create, or of a change of names, that failed with err.
int CreateErrorResult(int err);

// What the host tells apart of the file of that state.
detail::FileId IdOf(const struct stat& st);
// The descriptor of an open file, -1 when it is not open.
inline int FdOf(const HostFile* file) { return file != nullptr ? file->Fd : -1; }

// Where the links of a host name lead. A link that lies in a sticky
// directory that others may write to is followed only when it is this
// user's or the directory owner's (the rule of protected symlinks, applied
// here whatever the system's setting), so that a link planted in /tmp by
// another user never decides which file a run replaces or makes.
struct LinkWalk {
  enum Outcome { kReached, kMissing, kPlanted, kFailed } How = kReached;
  // Reached or missing: the name the links lead to, itself free of links;
  // planted: the link not followed.
  std::string Path;
  bool Followed = false;  // a link was followed on the way
  // Reached through a link of /proc whose text names no file (a pipe, a
  // socket): only the kernel can follow it, to the open file itself.
  bool Magic = false;
  struct stat St {};  // reached: the file's state; planted: the link's
  std::string Dir;    // planted: the directory the link lies in
  int Error = 0;      // failed: the host's errno
};
LinkWalk FollowLinks(const std::string& hostPath);
// The plain words for a planted link that is not followed.
std::string PlantedLinkWords(const LinkWalk& walk);

}  // namespace tvx::platform::posix
