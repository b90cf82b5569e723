// The platform's own: what its shared sources give each other, and the one
// set of primitives that each host's side (posix/, win32/) gives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/numbers.h"
#include "platform/startup.h"
#include "platform/testing.h"
#include "platform/threads.h"

namespace tvx::platform {

// The host's lock that guards the outputs of one directory while they are
// put in place; only the host's side knows what it holds.
struct HostLock;

}  // namespace tvx::platform

namespace tvx::platform::detail {

// ---- Shared ----------------------------------------------------------------

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Buffer sizes of the text files.
constexpr size_t kReadBlock = 256 * 1024;
constexpr size_t kWriteBlock = 1024 * 1024;
// Chunks of 2 MiB, from which the small blocks are carved.
constexpr size_t kChunkSize = 2 << 20;
constexpr int kMaxThreads = kMostThreads;
// Created files that may be under way at once, each beside its name.
constexpr int kMostBeside = 8;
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
void OnRefusedMemory();
// For the stop with 203: which limit the run met and how to raise it, as a
// line for standard error, written into out without the heap.
size_t MemoryStopWords(char* out, size_t room);

// The test's fault hook's answer for one try of op; no fault without a hook.
FaultAnswer AskFaultHook(Operation op);
// Whether the hook lets a counted allocation through.
bool AllocationAllowed();

// Ends the process with code, through the exit hook where a test set one.
// Inside a task of a batch it ends only the task (StopInTask).
[[noreturn]] void EndProgram(int code);
// Whether this thread runs a task of a batch.
bool InTask();
// Whether this thread is a helper of the pool.
bool OnHelperThread();
// Writes the stage times of a build that counts them (TVX_STAGE_TIMES) to
// standard error; nothing in any other build.
void ReportStages();
// Ends the task at hand with a stop that the calling thread raises when
// the task's turn comes: the console line of Stop(code) when said.
[[noreturn]] void StopInTask(int code, bool said);

// What an ending signal's handler or the console's handler thread does
// before the host ends the process: the file beside the report goes and the
// colour is put back, with only the calls that such a handler may make.
void TidyUpAtEnd();
// Holds off the ends that come through such a handler while the state that
// it reads is changed, so that an end never misses a file or removes a
// finished one.
class EndsHeld {
 public:
  EndsHeld();
  ~EndsHeld();
  EndsHeld(const EndsHeld&) = delete;
  EndsHeld& operator=(const EndsHeld&) = delete;
};

// A code page 437 name as UTF-8 for the host: valid UTF-8 passes unchanged,
// every other byte from 128 on becomes its code page 437 character, and the
// bytes below 128 stay as they are.
std::string Cp437ToUtf8(const std::string& text);
// The console form of a code page 437 text: valid UTF-8 passes unchanged,
// but for a C1 control; every other byte from 128 on, each byte below 32
// and 127 become their code page 437 characters (0 a blank), so no control
// reaches the terminal.
std::string Cp437ToConsole(const std::string& text);

// Writes bytes to standard output as they are; a failure ends the program,
// after a line on standard error that names it, once.
void ConsoleRawWrite(std::string_view bytes);
// A new run's console, on which nothing has failed yet.
void StartConsole();
// Puts the console's own colour back if the program changed it.
void ResetConsoleColour();

// The host directory that TVXCOST_DRIVES gives the drive letter.
bool DriveDirectory(char letter, std::string& dir);
// "*" any run, "?" one character, case-blind.
bool WildMatch(std::string_view pattern, std::string_view name);

// Writes what the file's buffer holds.
void FlushOutFile(OutFile& file);
// Removes a created file that is not yet in place and closes it, so that
// an end of the program never leaves a half-written one under its name or
// beside it.
void DiscardUnfinishedFile();
// The removal alone, for a handler of the end.
void DiscardBesideAtEnd();
// Starts a new record of the files read and of the outputs checked (a new
// run), and closes what the check kept open.
void ForgetFilesRead();

// The test's pause hook at that point of the putting in place; none
// without a hook.
void AskPauseHook(Pause where);

// What the host tells apart of a file: the same whatever name reaches it.
struct FileId {
  uint64_t Device = 0;
  uint64_t Index = 0;
  bool operator==(const FileId&) const = default;
};

enum class EntryKind { kNone, kDirectory, kRegular, kOther };

// A file opened for reading.
struct Opened {
  HostFile* File = nullptr;
  uint64_t Size = UINT64_MAX;  // what a regular file holds; UINT64_MAX for the rest
  bool Known = false;          // the host told its identity
  FileId Id;
  // Refused (5) as a device that never ends: no wait makes it readable.
  bool Endless = false;
};

// What a name to be created holds now.
struct Target {
  EntryKind Is = EntryKind::kNone;
  bool Known = false;  // the host told its identity
  FileId Id;
  // Something other than a regular file that is a character device (a
  // terminal, /dev/null): written where it is.
  bool Device = false;
  // Reached only through a link that the host itself follows (/proc): it is
  // written through that link.
  bool ThroughHostLink = false;
  // A regular file's mode and owner, where the host keeps them on the file
  // (POSIX): the one that replaces it takes them.
  uint32_t Mode = 0;
  uint32_t Owner = 0;
  uint32_t Group = 0;
  // Why the host refuses the name, in plain words for the user.
  std::string Refusal;
};

// What standard output is now.
struct StandardOutput {
  // A character device that is no terminal (/dev/null) takes any number of
  // outputs; anything else (a regular file, a pipe, a terminal) only one,
  // and every name of it is standard output.
  bool Shared = false;
  bool Known = false;  // the host told its identity
  FileId Id;
};

// How a file written beside was put in place, so that it can be undone
// until the whole set is in place.
struct Swap {
  enum How {
    kNone,
    kExchanged,  // the replaced file is now under the name beside
    kMadeNew,    // there was no file of the name
    kKeptAside,  // the replaced file is kept under Kept
    kForGood,    // replaced for good: the host could keep no copy
  } Is = kNone;
  std::string Kept;
};
// HostSwapIn's answer where the file could be put in place only for good.
constexpr int kOnlyForGood = -1;

// ---- The host's primitives ------------------------------------------------
// Each side defines exactly these, and nothing else outside its own
// namespace. Those that give an int answer with the DOS result (0: done);
// none stops the program: what a result means is decided above them.

// The system's own words for the last failure that a primitive turned into
// a DOS result, empty when there was none.
std::string HostLastReason();
// The failure kept for the words, and putting it back: what is tried and
// given up without a word leaves the words of the last failure as they were.
int64_t HostReasonKept();
void HostKeepReasonAgain(int64_t reason);
// Waits until a background job that a helper runs is over: at the end the
// outputs' files go, which such a job may be writing.
void AwaitBackground();
// Whether a test's hook answers the host's operations.
bool FaultHookSet();
// A host path as the user finds it: from the top, not from the working
// directory.
std::string HostFullName(const std::string& hostPath);

// Start-up and the system.
// Argument 0: the program's own full path, else the fallback.
std::string HostOwnPath(const char* fallback);
// An argument as the program keeps it.
std::string HostArgument(const char* argument);
// The process's arguments, argument 0 among them, in the host's widest form;
// false where argv is that form already.
bool HostProcessArguments(std::vector<std::string>& arguments);
// What the host sets up once at start (the ending signals, the console).
void HostStartup();
// The variable's value, empty when unset.
std::string HostVariable(const std::string& name);
void HostSleep(int milliseconds);
// The host system's name and release.
std::string HostSystemName();
// The host's local date now, by its own time-zone rules: false where the
// host cannot tell.
bool HostToday(int& year, int& month, int& day);
// Holds off and lets through again the ends that come through a handler
// (EndsHeld); holds may nest.
void HostHoldEnds();
void HostReleaseEnds();

// The console.
int HostWriteConsole(std::string_view bytes);
// The console's lines go to standard error (on) or standard output.
void HostConsoleOnStandardError(bool on);
// A line on standard error; one that cannot be written is let be.
void HostWriteNote(std::string_view line);
// Whether standard output is a console that shows colours, ready for them.
bool HostColourConsole();
int HostShowColour(int color);
// The console's own colour again, from a handler of the end.
void HostResetColourAtEnd();

// Memory.
// The memory the process may take, before the cap and the hard limit.
int64_t HostMemoryAvailable();
// The room left under a hard limit of the host (an address-space limit),
// where allocations beyond it fail; -1 when there is none.
int64_t HostHardLimitBytes();
// The address-space limit itself, -1 where none is set; asked without the
// heap.
int64_t HostAddressSpaceLimit();
// Takes bytes of the room under that limit, unused and inaccessible, so
// that nothing else of the run can take them; nullptr when the host takes
// none.
void* HostHoldReserve(size_t bytes);
void HostGiveReserveBack(void* held, size_t bytes);
// Makes bytes of the held room at at usable.
bool HostUseReserve(void* at, size_t bytes);
// A chunk of kChunkSize bytes, or nullptr.
void* HostNewChunk();
// Room of at least bytes in whole large pages where the host has them;
// mapped receives what was mapped (0 with nullptr: the host has none to
// give, and new[] serves). HostDropLargeRoom gives it back.
char* HostNewLargeRoom(size_t bytes, size_t& mapped);
void HostDropLargeRoom(char* room, size_t mapped);

// Threads.
// The cores this process may run on, at least 1.
int HostCoreCount();
// This process's id: a forked child has another.
long HostProcessId();
// The processor time this thread has taken, in nanoseconds (for the stage
// probes).
int64_t HostThreadCpuNanos();
// Starts a helper thread running loop(arg), detached, on the given stack
// of kHelperStack bytes or, for nullptr, on one of its own; false when the
// host grants none.
bool HostStartHelper(void* (*loop)(void*), void* arg, void* stack);

// Names.
// Whether the letter is a drive of the host's own (asked only where the
// list does not map it).
bool HostHasDrive(char letter);
// The plain words for a drive that is neither mapped nor the host's own.
std::string HostNoDriveNote(char upper);
// The host name of rest, a DOS name without its drive: below top, the
// directory of a mapped drive, or, where top is empty, as the host takes
// a name of its own (from the top or the working directory). 2: the last
// component is missing, 3: the path is not found.
HostName HostFindName(const std::string& top, std::string_view rest);
// ShareDirectoryLookups on the host: what it found on the way is forgotten
// when sharing ends.
void HostShareLookups(bool shared);
// What the host name is; kNone, with 0, where nothing is there.
int HostEntryKind(const std::string& hostPath, bool followLinks, EntryKind& kind);
// Whether an entry of the host directory (empty: the working one), but for
// "." and "..", matches the wildcard pattern.
int HostFindMatch(const std::string& hostDir, std::string_view pattern, bool& found);
// The entries of the host directory (empty: the working one) that match
// the wildcard pattern, as ListDirectory gives them. 3: there is no such
// directory.
int HostListDirectory(const std::string& hostDir, std::string_view pattern,
                      std::vector<DirEntry>& entries);
// Whether the links of the name lead through one that the host's rule
// does not follow; refusal, where given, gets the words for the user.
bool HostRefusesLink(const std::string& hostPath, std::string* refusal);

// Files read.
// Opens the file for reading so that others may go on reading and writing
// it. 163: another process holds it so that it may not be read.
int HostOpenForReading(const std::string& hostPath, Opened& opened);
// Reads up to size bytes into into, in one read; got is 0 at the end.
int HostRead(HostFile* file, char* into, size_t size, size_t& got);
// The size of the open file now; false when the host cannot tell.
bool HostSizeNow(const HostFile& file, uint64_t& size);
// The identity of the file that the name leads to; found is false when
// there is none (or none that the host lets the name lead to).
int HostIdentity(const std::string& hostPath, bool& found, FileId& id);
// Closes the file, whatever the close reports, and frees it.
void HostDrop(HostFile*& file);

// Files created.
// What the name holds. hostPath becomes the name that the file is really
// at, where the host knows it better (links followed).
int HostTarget(std::string& hostPath, Target& target);
// Whether the regular file there may be replaced: the right to write it, as
// rewriting it would need. Where the host knows a file only once it has it
// open, its identity and kind come with this, and hostPath becomes the
// name's own spelling.
int HostMayRewrite(std::string& hostPath, Target& target);
// Removes in the directory of hostPath the files beside that runs which
// have ended left there (SIGKILL, a crash): those of the program's name
// pattern, of this user, regular, whose lock it can take; only while it
// holds the directory's lock of the set, so that a run putting its set in
// place keeps every file it has there. Says nothing; a file it cannot
// judge or remove is left.
void HostSweepBeside(const std::string& hostPath);
// Makes a new file beside hostPath, in its directory: where the host can,
// one without a name, which no end of the program leaves behind (named
// false); else one of a name of its own, written in fixed room slot
// (0 .. kMostBeside - 1) first, where a handler of the end reads it. The
// file is locked before any other process can find it by its name, and
// stays so until HostReleaseBeside, so that no sweep removes it.
int HostMakeBeside(int slot, const std::string& hostPath, HostFile*& made, bool& named);
// Whether a new file can be made beside hostPath: one is made and dropped.
int HostProbeBeside(const std::string& hostPath);
// The name of the file beside in the room, as the other primitives take
// names; empty while it has none.
std::string HostBesideName(int slot);
// Gives the file beside what the file it replaces had (its mode and owner).
int HostSetUpBeside(HostFile& file, const Target& target);
// Writes out the file beside: closes it, or keeps it open where it has no
// name yet; a failure is reported.
int HostFinishBeside(HostFile*& file);
// Gives a file beside hostPath that has no name one of its own in the
// room, then closes it; a file that has one is left as it is. Called under
// the directory's lock of the set, just before it is put in place.
int HostNameBeside(int slot, const std::string& hostPath, HostFile*& file);
// Removes the file that the fixed room names, with only the calls that a
// handler of the end may make.
void HostRemoveBeside(int slot);
// Lets go of the lock on the file of the room: it is in place or removed.
void HostReleaseBeside(int slot);
// Standard output as a file to write, which closing leaves open.
int HostStandardOutput(HostFile*& made);
void HostStandardOutputIs(StandardOutput& out);
// Opens what is no regular file (a device, a FIFO) where it is, without
// waiting for a reader: a FIFO that none reads is refused, with the words
// in target.Refusal.
int HostCreateInPlace(const std::string& hostPath, Target& target, HostFile*& made);
// Whether the open file is a terminal.
bool HostIsTerminal(const HostFile& file);
// Writes all of the bytes.
int HostWrite(HostFile* file, const char* bytes, size_t size);
// Takes room on the disk for bytes more after the buffered ones, where the
// host can; only a hint.
void HostReserveDisk(HostFile& file, uint64_t buffered, uint64_t bytes);
// Closes and frees the file; a failure of the close is reported.
int HostClose(HostFile*& file);
// Puts the file written beside in place of target so that it can be
// undone (swap tells how) until the whole set is in place. Where the host
// could only replace the file for good, kOnlyForGood, unless forGood lets
// it.
int HostSwapIn(const std::string& beside, const std::string& target, bool forGood, Swap& swap);
// Undoes that: the earlier file, or none, under target again.
int HostSwapBack(const std::string& beside, const std::string& target, const Swap& swap);
// Removes what the swap kept of the replaced file, once the set is in place;
// a failure is reported.
int HostDropReplaced(const std::string& beside, const Swap& swap);

// The lock of the directory that holds hostPath, and the key by which the
// locks of a set are taken in order; none (nullptr) where the host has none
// to take there.
void HostOpenLock(const std::string& hostPath, HostLock*& lock, std::string& key);
// Takes it without waiting: 0 taken, kInUse held by another process.
int HostTryLock(HostLock& lock);
// Lets it go and closes it.
void HostDropLock(HostLock*& lock);

}  // namespace tvx::platform::detail
