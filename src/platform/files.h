// Files and names: DOS names as host paths, text files read by line or in
// windows of lines, and created files put in place only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/lines.h"

namespace tvx::platform {

// How the host ends the lines of its own text files: the answers that
// people's tools read line by line (the CSV, the summary) end theirs so.
#if defined(_WIN32)
inline constexpr char kHostLineEnd[] = "\r\n";
#else
inline constexpr char kHostLineEnd[] = "\n";
#endif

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

// Host path of a DOS name (drives through TVXCOST_DRIVES, case-blind lookup
// where the host tells case apart). Result is 0, 2 (last component missing),
// 3 (path not found) or the failure of a lookup (5, 162, 203).
struct HostName {
  int Result;
  std::string Path;
};
// A drive that is neither mapped nor the host's own is named once on
// standard error.
HostName ResolveName(const std::string& dosName);
// Whether the name is an existing directory.
bool IsDirectoryName(const std::string& dosName);
// While shared, the directories on the way to a name are looked up once
// for all names, on a host that looks up each component case-blind: a loop
// over many names of a few directories looks into each directory once. The
// names themselves are looked up every time.
void ShareDirectoryLookups(bool shared);

// An entry of a directory: its name as the host spells it, whether it is a
// directory, and when it was last written (nanoseconds since 1970, UTC).
struct DirEntry {
  std::string Name;
  bool Directory = false;
  int64_t Written = 0;
};
// The entries of the directory (a DOS name; empty: the current one) whose
// names match the wildcard pattern ("*" and "?", case-blind), but for "."
// and "..", in no set order; a link is taken as what it leads to, one that
// leads nowhere is left out. Gives 0, 3 when there is no such directory, or
// the failure of the lookup (5, 162, 203); FailureWords then says why.
int ListDirectory(const std::string& dosDir, std::string_view pattern,
                  std::vector<DirEntry>& entries);


// The host's side of an open file; only the platform knows what it holds.
struct HostFile;

// A text file open for reading: by line (ReadLine), or in windows of many
// lines (ReadWindow). It closes itself when it goes out of scope, so a stop
// that unwinds (the exit hook) leaves no file open behind.
struct TextFile {
  TextFile() = default;
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  HostFile* Host = nullptr;  // nullptr when not open
  std::string Name;      // as given, for messages
  std::string HostPath;  // what the name became on the host, also when the open failed
  std::vector<char> Buffer;
  size_t Pos = 0;
  size_t Len = 0;
  bool AtPhysicalEnd = false;
  bool SawCtrlZ = false;
  uint64_t Left = UINT64_MAX;  // of the size a regular file had when opened
  // The open gave 5 for a device that never ends (any but the null
  // device): trying again cannot help.
  bool Endless = false;
};

// DOS result: 0 opened, 2 not found, 3 path not found, 5 access denied, a
// directory or a device that never ends (Endless), 162 input/output error,
// 163 held under an exclusive lock.
int OpenForReading(const std::string& name, TextFile& file);

// Reads one line into line (at most 255 characters kept), by the rules of
// lines.h. Gives false at the end of the file (its physical end or a
// Ctrl-Z). A read error stops the program (162).
bool ReadLine(TextFile& file, std::string& line);

// The room of a window: where the host has large pages and the memory is
// not hard-limited, in whole ones, so that its first touch costs a fault
// for every 2 MiB instead of every 4 KiB.
struct WindowRelease {
  size_t Mapped = 0;  // 0: made by new[]
  void operator()(char* data) const;
};
using WindowData = std::unique_ptr<char[], WindowRelease>;
WindowData NewWindowData(size_t bytes);

// A stretch of a text file read in one go: its complete lines, then the
// start of a line that goes on in the next window. Data (Room bytes) is the
// caller's, so that it may serve file after file.
struct TextWindow {
  WindowData Data;
  size_t Room = 0;
  size_t Length = 0;  // the bytes held
  size_t Lines = 0;   // the complete lines end here
  bool AtEnd = false;  // the file ends after Length: its physical end or a Ctrl-Z
  int Error = 0;       // the DOS error of a failed read, after which no window comes
  // How the next window goes on.
  bool Skipping = false;  // inside a line cut to its first 255 characters
  bool DropLf = false;    // the last line ended at a CR that was the last byte
};

// The largest room of a window.
inline constexpr size_t kMostWindowRoom = 2 << 20;
// The room of the windows of a file of fileSize bytes: a small file is held
// whole; less where the memory is scarce, so that it leaves the records
// their room.
size_t WindowRoom(uint64_t fileSize);

// Reads the file on into window, after previous (nullptr: the file's first
// window): the incomplete line at the end of previous (of a line too long
// for a window its first 255 characters), then the file's bytes until the
// window is full or the file ends. After a failed read the complete lines
// are those that ReadLine would have given before it met the failure.
// Writes only window and the file and reads previous, so another thread may
// read previous's lines meanwhile. A regular file ends where it ended when
// it was opened.
void ReadWindow(TextFile& file, const TextWindow* previous, TextWindow& window);

// Cuts the complete lines data[begin, end) into runs for the threads: at
// most most of them, of about equal length, none of them but one shorter
// than 64 KiB, each ending where a line begins. Gives the count; ends[i] is
// where run i ends (the last one at end).
size_t CutIntoRuns(const char* data, size_t begin, size_t end, size_t most, size_t* ends);

// The size of the open file now, 0 when the host cannot tell.
uint64_t FileSizeNow(const TextFile& file);

void CloseFile(TextFile& file);

// Whether the name is a file that this run has opened for reading, or is
// going to (PlanToRead): the same device and inode, whatever it is called.
bool IsReadThisRun(const std::string& name);
// Registers a file that this run is going to read, such as a cost log that
// the scan will open, by its identity, so that no output is made over it
// before it is read. A name that leads to no existing file is passed over.
void PlanToRead(const std::string& name);
// The same for many names (every task's log of -SALL): each directory is
// looked up and listed once, the names matched in it as a lookup matches
// them (an exact name first, else the first case variant in byte order).
void PlanToReadAll(const std::vector<std::string>& names);
// Registers files that the configuration or the command line names as
// inputs, read by this run or not (every task's cost log, the nodelist),
// so that no output is made over one. Names that lead to no existing file
// are passed over.
void NameAsInputs(const std::vector<std::string>& names);
// Whether the name is one of those files.
bool IsNamedInput(const std::string& name);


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
  // Written beside its name and not yet put in place.
  bool Pending = false;
  // The name of the file beside; empty while it has none (the host makes it
  // without a name where it can, and names it only to put it in place).
  std::string Beside;
  bool Standard = false;  // standard output, which is neither made nor put in place
  // Made before the scan (TryCreateEarly): a write that fails says nothing
  // and stops nothing; its result is kept and the rest is not written.
  bool Early = false;
  int EarlyError = 0;
};

// Whether the name is standard output: "-", or, while standard output is a
// regular file, a pipe or a terminal, any other name of that file
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, the file's own path).
bool IsStandardOutput(const std::string& name);
// Checks an output's name before anything is read or written, and keeps it
// for the checks of the outputs after it. Two outputs that reach one file
// (by any spelling, link, dangling link or case variant; standard output by
// any of its names, unless it is a character device that is no terminal)
// end the run with a line on standard error and exit code 1. Unless
// namesOnly, the output must also be one that can be made: a missing
// directory stops the run with 3; a directory, a file that may not be
// replaced, a directory that takes no new file beside it, a link that
// another user planted, a FIFO that no process reads, or a file this run
// reads (standard output among them) with 5, after a line that begins with
// the option. A device or FIFO is opened here and kept for its create.
void CheckOutput(const std::string& option, const std::string& name, bool namesOnly = false);
// Creates (or replaces) the file; stops the program on failure (3, 5, ...).
// Several files may be under way at once, each beside its name; one that
// cannot be made beside its name is refused (5), never rewritten where it
// stands. A name of standard output is standard output (as
// CreateStandardOutput); a device or a FIFO is written where it is.
void CreateFile(const std::string& name, OutFile& file);
// Whether outputs may be made before the scan: not under a hard memory
// limit, where their room would move the point where a run stops, nor while
// a test's hook answers the host's operations, whose count would change.
bool MayCreateEarly();
// Makes a regular file beside its name before the scan, as CreateFile
// would: false, having said and left nothing, where it cannot be made so
// (also where the name is standard output, a device or a FIFO), and the
// run makes it at its usual place, where its failure shows. Its writes say
// nothing (OutFile::Early).
bool TryCreateEarly(const std::string& name, OutFile& file);
// The program's standard output as a created file, for an output that is
// piped; closing it leaves standard output open. Standard output that is a
// file this run reads is refused (5).
void CreateStandardOutput(OutFile& file);
// A code page 437 text as UTF-8, as names are shown to the host: valid
// UTF-8 passes unchanged, every other byte from 128 on becomes its code page
// 437 character.
std::string Utf8Text(const std::string& text);
// The same with the control bytes and the C1 controls as their code page
// 437 characters, as the console shows them: for a text of an output that
// may reach a terminal.
std::string ShownText(const std::string& text);

// The system's own words for the last failure of a host operation that
// gave a DOS result ("Permission denied"); empty when there was none.
std::string FailureWords();
// A host path as the user finds it, from the top.
std::string ShownPath(const std::string& hostPath);
// Stops the program with the result of a failed operation on a file, after
// a line on standard error that says what failed, on which host path, and
// why, such as "cannot create /srv/ro/r.txt: Permission denied".
[[noreturn]] void StopOnFile(int result, const std::string& what, const std::string& hostPath);
// The same for a created file, standard output among them.
[[noreturn]] void StopOnOutFile(int result, const std::string& what, const OutFile& file);
void WriteText(OutFile& file, const std::string& text);
void WriteLine(OutFile& file, const std::string& text = std::string());
void WriteNumber(OutFile& file, int32_t value, int width);
// Characters as they stand, after what is buffered; a large block goes to
// the file at once.
void WriteBytes(OutFile& file, const char* bytes, size_t length);
// Takes room on the disk for bytes more where the host can, so that the
// writes need not find it one by one; the file's size does not change.
void ReserveDisk(OutFile& file, uint64_t bytes);
// Writes what is buffered and closes the file; a regular file stays beside
// its name, for RenameIntoPlaceTogether once every output is closed, so
// that a failure of one leaves every earlier file as it was. Stops the
// program on failure.
void CloseOutFile(OutFile& file);
// Closes the file and renames it into place at once; stops the program on
// failure.
void CloseAndRenameIntoPlace(OutFile& file);
// Renames every created file that is not yet in place into place as one set,
// each written out first: a stop at any moment (a failure, or an ending
// signal, which waits until the set is in place) leaves every file of the
// set old or every file new. While it does, it holds a lock on each
// directory of the set, so that a second run on the same names puts its
// set in place before or after, never between; a lock that another run
// still holds after 21 waits of half a second stops the program with 163.
void RenameIntoPlaceTogether();

}  // namespace tvx::platform
