// System services: the one place that talks to the operating system and the
// console. Everything above speaks DOS names, DOS result numbers and code page
// 437 texts; this module maps them onto the host, POSIX or Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::platform {

// ---- Start-up -------------------------------------------------------------

// Keeps the arguments and takes the memory budget. Called once by main();
// tests may call it again to set other arguments.
void InitPlatform(int argc, const char* const* argv);

// ---- Console --------------------------------------------------------------
// Texts are code page 437 bytes; the console shows them as UTF-8, control
// bytes as the characters a DOS screen gives them. Every line ends with CR
// LF. Colours appear only on a terminal, without NO_COLOR and with a TERM
// other than "dumb".

void ConsoleWrite(const std::string& text);
void ConsoleWriteLine(const std::string& text = std::string());
void ConsoleWriteNumber(int32_t value, int width);
// Foreground colour 0..15 (3 cyan, 7 light grey, 14 yellow); 7, the normal
// text, is the terminal's own default colour.
void SetTextColor(int color);

// A plain-word line for the host's user on standard error: "tvxcost: ",
// the text shown as the console shows it, and LF. Standard output is not
// touched; a standard error that cannot be written is let be.
void Note(const std::string& text);

// The console form of a code page 437 text: valid UTF-8 passes unchanged,
// but for a C1 control; every other byte from 128 on, each byte below 32
// and 127 become their code page 437 characters (0 a blank), so no control
// reaches the terminal.
std::string Cp437ToConsole(const std::string& text);

// Decimal text of value, right-justified with blanks in width (0: none);
// a longer value is written whole.
std::string NumberToText(int32_t value, int width);

// ---- Time, environment, arguments ----------------------------------------

void Wait(int milliseconds);

// Value of the variable (name upper-cased a..z), at most 255 characters,
// empty when unset.
std::string GetEnv(const std::string& name);

// Number of arguments after argument 0.
int ArgCount();
// Argument i (1..ArgCount()); argument 0 is the program's own full path.
// Empty when i is out of range.
std::string ArgStr(int i);

struct DosVersionInfo {
  uint8_t Major;
  uint8_t Minor;
};
// 5.0 on a host without DOS.
DosVersionInfo DosVersion();

// Whether the host offers the DOS environment queries. On POSIX it does not,
// and HostSystemText() names the system instead.
bool HasDosQueries();
// "sysname release" of the host, cut to 40 characters.
std::string HostSystemText();

// ---- Names ----------------------------------------------------------------

// Directory search with attribute mask 63: whether an entry matches the name
// (at most 79 characters; "*" and "?" in the last component).
bool DirSearch(const std::string& name);

// The name itself, then name in each directory of the ";" list; the first
// that exists and is no directory, or an empty text.
std::string PathSearch(const std::string& name, const std::string& dirList);

struct PathParts {
  std::string Dir;   // up to the last "\", "/" or ":" inclusive, at most 67
  std::string Name;  // up to the next ".", at most 8
  std::string Ext;   // from that "." on, at most 4
};
PathParts PathSplit(const std::string& path);

// Host path of a DOS name (drives through TVXCOST_DRIVES, case-blind lookup).
// result is 0, or 2 (last component missing) or 3 (path not found).
struct HostName {
  int Result;
  std::string Path;
};
// A drive that TVXCOST_DRIVES does not map is named once on standard error.
HostName ResolveName(const std::string& dosName);
// Whether the name is an existing directory.
bool IsDirectoryName(const std::string& dosName);

// ---- Reading text files ---------------------------------------------------

// The host's side of an open file; only the platform knows what it holds.
struct HostFile;

// A text file open for reading, read in large blocks. It closes itself when
// it goes out of scope, so a stop that unwinds (the exit hook) leaves no
// file open behind.
struct TextFile {
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  HostFile* Host = nullptr;  // nullptr when not open
  std::string Name;  // as given, for messages
  std::vector<char> Buffer;
  size_t Pos = 0;
  size_t Len = 0;
  bool AtPhysicalEnd = false;
  bool SawCtrlZ = false;
  uint64_t Left = UINT64_MAX;  // of the size a regular file had when opened
  std::string Carry;  // a line that runs across two blocks
  bool ReadABlock = false;
  // The first block holds LF but no CR: lines ended on a host that writes
  // LF alone, which all read as one line.
  bool LfWithoutCr = false;
};

// DOS result: 0 opened, 2 not found, 3 path not found, 5 access denied or a
// directory, 162 input/output error, 163 held under an exclusive lock.
int OpenForReading(const std::string& name, TextFile& file);

// Reads one line into line (at most 255 characters kept). A line ends at CR;
// an LF right after it is consumed. Gives false at the end of the file (its
// physical end or a Ctrl-Z). A read error stops the program (162).
bool ReadLine(TextFile& file, std::string& line);
// The same line as a view into the file's buffers, valid until the next
// read of the file; nothing is copied when the line lies in one block.
bool ReadLineView(TextFile& file, std::string_view& line);

// Reads up to size bytes into out, in as few reads as the host allows, and
// sets got to the count read: less than size only at the physical end of
// the file. Gives 0, or the DOS error number of a failed read (162, 5), with
// got the bytes read before it. The file's own line buffer is not used; a
// regular file ends where it ended when it was opened.
int ReadBytes(TextFile& file, char* out, size_t size, size_t& got);

// The size of the open file now, 0 when the host cannot tell.
uint64_t FileSizeNow(const TextFile& file);

void CloseFile(TextFile& file);

// Whether the name is a file that this run has opened for reading (the same
// device and inode, whatever it is called).
bool IsReadThisRun(const std::string& name);

// ---- Writing text files ---------------------------------------------------

// A created file. A regular file is written beside its final name and put
// in place when it is closed, so a stop before that leaves an earlier file
// of the name as it was. Going out of scope unclosed (a stop that unwinds),
// or the end of the program, drops what was written and closes the file.
struct OutFile {
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  HostFile* Host = nullptr;  // nullptr when not open
  std::string Name;
  std::string Buffer;  // its size is the room; Used of it is taken
  size_t Used = 0;
  std::string HostPath;  // the final name on the host
  std::string Beside;    // the file being written, empty when written in place
};

// Creates (or replaces) the file; stops the program on failure (3, 5, ...).
void CreateFile(const std::string& name, OutFile& file);
void WriteText(OutFile& file, const std::string& text);
void WriteLine(OutFile& file, const std::string& text = std::string());
// The same from a character buffer.
void WriteLineChars(OutFile& file, const char* text, size_t length);
// Room in the file's buffer for a line of at most maxLength characters,
// built there in place; EndLine(file, end) then takes the characters up to
// end and adds the line end. Nothing else is written to the file between
// the two calls.
char* LineRoom(OutFile& file, size_t maxLength);
void EndLine(OutFile& file, const char* end);
void WriteNumber(OutFile& file, int32_t value, int width);
// Characters as they stand, after what is buffered; a large block goes to
// the file at once.
void WriteBytes(OutFile& file, const char* bytes, size_t length);
// Takes room on the disk for bytes more where the host can, so that the
// writes need not find it one by one; the file's size does not change.
void ReserveRoom(OutFile& file, uint64_t bytes);
// Writes what is buffered, closes and puts the file in place; stops the
// program on failure.
void CloseOutFile(OutFile& file);

// ---- Numbers --------------------------------------------------------------

// Leading blanks, optional sign, decimal digits or "$" and hex digits, nothing
// after. errorPos is 0 on success, else the 1-based position of the failure
// (one past the end when the text ends too early) and the value is 0.
int32_t TextToNumber(const std::string& text, int& errorPos);

// ---- Memory ---------------------------------------------------------------

// The budget less what is allocated now, in bytes.
int32_t LargestFreeBlock();
// A block of size bytes, counted against the budget; stops with 203 when it
// does not fit or the host refuses.
void* Allocate(size_t size);
void Release(void* block, size_t size);
// A block for many small objects at once (records, nodes), counted like
// Allocate and carved from the same prepared memory. Its room is never
// reused: ReleaseRun gives back the count of any part of it, and the
// memory stays until the process ends.
void* AllocateRun(size_t size);
void ReleaseRun(size_t size);
// Makes the memory of the next small blocks, up to bytes in all, ready over
// the threads before they are allocated; counts nothing. Where the host has
// no more, it prepares less.
void PrepareMemory(size_t bytes);

// ---- Threads --------------------------------------------------------------

// How many threads the run spreads its work over, the calling thread
// included: TVXCOST_THREADS when it is a number from 1 on, else the cores
// this process may run on; at most kMostThreads, and fewer where the memory
// under a hard limit is short.
constexpr int kMostThreads = 16;
int ThreadCount();
// What the work may keep in buffers of its own for each thread beyond the
// first. Under a hard memory limit the platform keeps that much for every
// helper it may start out of the budget, at any thread count, so that a
// run stops at the same point on one thread as on many.
constexpr size_t kThreadBufferBytes = 256 * 1024;
// The buffer kept for thread k + 1 (k from 0 to ThreadCount() - 2), of
// kThreadBufferBytes; nullptr when none is kept, and the work takes its
// own.
void* ThreadBuffer(int k);
// Runs task(0) .. task(count - 1) over the threads and returns when all are
// done; with one thread, in order on the calling thread. A task must not
// write to the console or allocate through Allocate. A stop inside a task
// ends that task; the calling thread raises the first such stop, by task
// number, once the helpers are out of the batch.
void RunParallel(int count, const std::function<void(int)>& task);
// Runs task(0) .. task(count - 1) over the other threads, at most ahead of
// them beyond the last one done, and done(i) on the calling thread, in order
// of i, each once task(i) has finished. With one thread: task(0), done(0),
// task(1), done(1) and so on. done may do anything the calling thread may.
// A stop inside task(i) is raised on the calling thread after done(i - 1).
void RunInOrder(int count, int ahead, const std::function<void(int)>& task,
                const std::function<void(int)>& done);

// ---- Ending ---------------------------------------------------------------

[[noreturn]] void Exit(int code);
// One console line "! ..." naming the error number, then that exit code.
[[noreturn]] void Stop(int errorNumber);

// ---- Test hooks -----------------------------------------------------------
// A test may answer the opening and count the waits of the scanner's retry.
using OpenHook = int (*)(const std::string& name, TextFile& file);
using WaitHook = void (*)(int milliseconds);
void SetOpenHook(OpenHook hook);  // nullptr: the real open
void SetWaitHook(WaitHook hook);  // nullptr: the real wait
// A test may take the end of the program: Exit (and a console that cannot be
// written) then calls the hook instead of ending the process. The hook must
// not return; it may throw, and the program's own frames unwind cleanly.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);  // nullptr: the real exit
// A test may set the thread count (0: back to the run's own choice).
void SetThreadCount(int count);
// A test may hold the helpers up: the hook runs on a helper before each
// task it takes, given the task's number.
using TaskHook = void (*)(int task);
void SetTaskHook(TaskHook hook);  // nullptr: none
// A test may set the budget so that free bytes are left beyond what is in use.
void SetFreeMemory(int32_t free);

// A test may make the host's operations fail. The hook is asked before each
// try of one and answers with an errno value for the try to fail with
// (EINTR: interrupted, so it is tried again), or 0 to let it run, moving at
// most Limit bytes when Limit is not 0 (a short read or write). Lookup is any
// stat, lstat, fstat, readlink, opendir or readdir; Allocate a counted allocation,
// which fails whatever the error.
enum class Operation { Open, Read, Create, Write, Close, Rename, Allocate, Lookup };
struct FaultAnswer {
  int Error = 0;
  size_t Limit = 0;
};
using FaultHook = FaultAnswer (*)(Operation op);
void SetFaultHook(FaultHook hook);  // nullptr: no faults

}  // namespace tvx::platform
