// Shared between the platform's own sources; nothing above includes it.
// The sources in this folder hold what every host shares; posix/ and win32/
// each give the host's side declared at the end.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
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
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Buffer sizes of the text files.
constexpr size_t kReadBlock = 256 * 1024;
constexpr size_t kWriteBlock = 1024 * 1024;
// Room beyond a block for a line built in place and its line end.
constexpr size_t kLineRoomMax = 4096;
// Chunks of 2 MiB, from which the small blocks are carved.
constexpr size_t kChunkSize = 2 << 20;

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

// Ends the process with code, through the exit hook where a test set one.
[[noreturn]] void EndProgram(int code);

// The host directory that TVXCOST_DRIVES gives the drive letter.
bool DriveDirectory(char letter, std::string& dir);
// "*" any run, "?" one character, case-blind.
bool WildMatch(std::string_view pattern, std::string_view name);

// Writes what the file's buffer holds.
void FlushOutFile(OutFile& file);

// ---- The host's side ------------------------------------------------------

// Argument 0: the program's own full path, else the fallback.
std::string OwnPath(const char* fallback);
// An argument as the program keeps it.
std::string HostArgument(const char* argument);
// What the host sets up once at start (signals, the console).
void HostStartup();
// The variable's value, empty when unset.
std::string HostVariable(const std::string& name);
void HostSleep(int milliseconds);

// The memory the process may take, before the cap.
int64_t HostMemoryAvailable();
// A chunk of kChunkSize bytes, or nullptr.
void* NewChunk();

// Whether the name (a DOS name) is an entry of any kind.
bool EntryExists(const std::string& dosName);
// Whether an entry of the directory (a DOS name, empty: the current one)
// matches the wildcard pattern.
bool DirectoryHasMatch(const std::string& dosDir, std::string_view pattern);
// Whether the name is an existing entry that is no directory.
bool IsPlainEntry(const std::string& dosName);

// Whether the file is open on the host.
bool IsOpen(const TextFile& file);
// Reads up to size bytes; 0 at the end. A failure stops the program.
size_t ReadBlock(TextFile& file, char* into, size_t size);
// Writes all of the bytes; a failure stops the program.
void WriteBlock(OutFile& file, const char* bytes, size_t size);

}  // namespace tvx::platform::detail
