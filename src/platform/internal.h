// Shared between the platform's own sources; nothing above includes it.
// The sources in this folder hold what every host shares; posix/ and win32/
// each give the host's side declared at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "platform/threads.h"

namespace tvx::platform::detail {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Buffer sizes of the text files.
constexpr size_t kReadBlock = 256 * 1024;
constexpr size_t kWriteBlock = 1024 * 1024;
// Chunks of 2 MiB, from which the small blocks are carved.
constexpr size_t kChunkSize = 2 << 20;
constexpr int kMaxThreads = kMostThreads;
// A helper's stack: the tasks are shallow.
constexpr size_t kHelperStack = 256 * 1024;
// What is kept of the host's memory for one helper: a guard page, its
// stack, and the buffers the work keeps per thread.
constexpr size_t kHelperGuard = 4096;
constexpr size_t kHelperMemory = kHelperGuard + kHelperStack + kThreadBufferBytes;

// Takes the memory budget from the host (again).
void TakeMemoryBudget();
// The helpers that the memory lets the run start, whatever the thread count.
int HelpersAllowed();
// The stack kept for helper k (kHelperStack bytes, a guard page below it),
// or nullptr when the host keeps none apart: the helper then gets one of
// its own.
void* HelperStack(int k);

// The new-handler: a block that the host refuses to any part of the program
// stops it with 203, as the counted allocation does.
void HostRefusedMemory();

// The test's fault hook's answer for one try of op; no fault without a hook.
FaultAnswer AskFaultHook(Operation op);

// Ends the process with code, through the exit hook where a test set one.
// Inside a task of a batch it ends only the task (StopInTask).
[[noreturn]] void EndProgram(int code);

// Whether this thread runs a task of a batch.
bool InTask();
// Ends the task at hand with a stop that the calling thread raises when
// the task's turn comes: the console line of Stop(code) when said.
[[noreturn]] void StopInTask(int code, bool said);

// A code page 437 name as UTF-8 for the host: valid UTF-8 passes unchanged,
// every other byte from 128 on becomes its code page 437 character, and the
// bytes below 128 stay as they are.
std::string Cp437ToUtf8(const std::string& text);
// The console form of a code page 437 text: valid UTF-8 passes unchanged,
// but for a C1 control; every other byte from 128 on, each byte below 32
// and 127 become their code page 437 characters (0 a blank), so no control
// reaches the terminal.
std::string Cp437ToConsole(const std::string& text);

// The host directory that TVXCOST_DRIVES gives the drive letter.
bool DriveDirectory(char letter, std::string& dir);
// "*" any run, "?" one character, case-blind.
bool WildMatch(std::string_view pattern, std::string_view name);

// Writes what the file's buffer holds.
void FlushOutFile(OutFile& file);

// ---- The host's side ------------------------------------------------------

// Writes bytes to standard output as they are; a failure ends the program.
void ConsoleRawWrite(std::string_view bytes);

// Puts the terminal colour back if the program changed it.
void ResetConsoleColour();

// Removes a created file that was not closed, so that an end of the program
// never leaves a half-written one under its name or beside it.
void DiscardUnfinishedFile();

// Starts a new record of the files read (a new run).
void ForgetFilesRead();

// Argument 0: the program's own full path, else the fallback.
std::string OwnPath(const char* fallback);
// An argument as the program keeps it.
std::string HostArgument(const char* argument);
// What the host sets up once at start (signals, the console).
void HostStartup();
// The variable's value, empty when unset.
std::string HostVariable(const std::string& name);
void HostSleep(int milliseconds);

// The memory the process may take, before the cap and the hard limit.
int64_t HostMemoryAvailable();
// The room left under a hard limit of the host (an address-space limit),
// where allocations beyond it fail; -1 when there is none.
int64_t HostHardLimitRoom();
// Takes bytes of the room under that limit, unused and inaccessible, so
// that nothing else of the run can take them; nullptr when the host takes
// none.
void* HostHoldRoom(size_t bytes);
void HostGiveRoomBack(void* held, size_t bytes);
// Makes bytes of the held room at at usable.
bool HostUseRoom(void* at, size_t bytes);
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
// The same in one read that reports a failure: 0 with got the bytes read,
// else the DOS error number.
int ReadRaw(TextFile& file, char* into, size_t size, size_t& got);
// Writes all of the bytes; a failure stops the program.
void WriteBlock(OutFile& file, const char* bytes, size_t size);

// Whether the test's fault hook lets a counted allocation through.
bool AllocationAllowed();

// The cores this process may run on, at least 1.
int HostCoreCount();
// This process's id: a forked child has another.
long HostProcessId();
// Starts a helper thread running loop(arg), detached, on the given stack
// of kHelperStack bytes or, for nullptr, on one of its own; false when the
// host grants none.
bool HostStartHelper(void* (*loop)(void*), void* arg, void* stack);

}  // namespace tvx::platform::detail
