// Shared between the platform's own sources; nothing above includes it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tvx::platform::detail {

// Platform sits below the text module, so it keeps its own cut.
inline std::string Cut(std::string_view text, size_t maxLength) {
  return std::string(text.substr(0, maxLength));
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Takes the memory budget from the host (again).
void TakeMemoryBudget();

// The new-handler: a block that the host refuses to any part of the program
// stops it with 203, as the counted allocation does.
void HostRefusedMemory();

// The test hook for opening, or nullptr.
OpenHook CurrentOpenHook();

// Writes bytes to standard output as they are; a failure ends the program.
void ConsoleRawWrite(std::string_view bytes);

// Puts the terminal colour back if the program changed it.
void ResetConsoleColour();

// Removes a created file that was not closed, so that an end of the program
// never leaves a half-written one under its name or beside it.
void DiscardUnfinishedFile();
// The same from a signal's handler: only removes the file.
void DiscardUnfinishedFileOnSignal();

// Starts a new record of the files read (a new run).
void ForgetFilesRead();

// Catches the signals that end a run, so that the end leaves no file beside
// the report and the terminal in its own colour.
void CatchEndingSignals();

// The host's calls, tried again when interrupted and open to the test's
// fault hook. They fail as the host does, with errno set.
int HostOpen(const char* path, int flags, mode_t mode = 0);
int HostMakeTemp(std::string& pattern);
ssize_t HostRead(int fd, void* buffer, size_t size);
// Writes all of the bytes, carrying on after a short write.
bool HostWriteAll(int fd, const char* bytes, size_t size);
// Closes the descriptor in every case; -1 when the host reports a failure.
int HostClose(int fd);
int HostRename(const char* from, const char* to);
int HostStat(const char* path, struct stat& st);
int HostLstat(const char* path, struct stat& st);
int HostFstat(int fd, struct stat& st);
DIR* HostOpenDir(const char* path);
// The next entry; false at the end (error 0) or on a failure (its errno).
bool HostReadDir(DIR* dir, const dirent*& entry, int& error);
// Whether the test's hook lets a counted allocation through.
bool AllocationAllowed();

// The result of a name lookup that failed other than by a missing entry:
// 5 refused, 203 no memory, 162 any other fault.
int LookupErrorResult(int err);

}  // namespace tvx::platform::detail
