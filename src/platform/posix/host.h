// Shared between the POSIX side's own sources: the host's file, the
// system calls as the platform makes them, and the signals.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tvx::platform {

// An open file: its descriptor, closed with the file.
struct HostFile {
  int Fd = -1;
};

}  // namespace tvx::platform

namespace tvx::platform::detail {

// Removes the file beside the report from a signal's handler, which may
// only do that.
void DiscardUnfinishedFileOnSignal();

// Catches the signals that end a run, so that the end leaves no file beside
// the report and the terminal in its own colour; those the caller ignored
// stay ignored.
void CatchEndingSignals();
// The signals that CatchEndingSignals catches.
void EndingSignals(sigset_t& set);

// The host's calls, tried again when interrupted and open to the test's
// fault hook. They fail as the host does, with errno set.
int HostOpen(const char* path, int flags, mode_t mode = 0);
// pattern ends in "XXXXXX", which the made file's name fills in.
int HostMakeTemp(char* pattern);
ssize_t HostRead(int fd, void* buffer, size_t size);
// Writes all of the bytes, carrying on after a short write.
bool HostWriteAll(int fd, const char* bytes, size_t size);
// Closes the descriptor in every case; -1 when the host reports a failure.
int HostClose(int fd);
int HostRename(const char* from, const char* to);
int HostStat(const char* path, struct stat& st);
int HostLstat(const char* path, struct stat& st);
// The text of a symbolic link, whole; false with errno set on a failure.
bool HostReadLink(const char* path, std::string& target);
int HostFstat(int fd, struct stat& st);
DIR* HostOpenDir(const char* path);
// The next entry; false at the end (error 0) or on a failure (its errno).
bool HostReadDir(DIR* dir, const dirent*& entry, int& error);

// The result of a name lookup that failed other than by a missing entry:
// 5 refused, 203 no memory, 162 any other fault.
int LookupErrorResult(int err);

}  // namespace tvx::platform::detail
