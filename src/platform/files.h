// Files and names: DOS names turned into host paths, text files read by
// line or in blocks, and created files put in place only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace tvx::platform {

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
  std::string Name;      // as given, for messages
  std::string HostPath;  // what the name became on the host, also when the open failed
  std::vector<char> Buffer;
  size_t Pos = 0;
  size_t Len = 0;
  bool AtPhysicalEnd = false;
  bool SawCtrlZ = false;
  uint64_t Left = UINT64_MAX;  // of the size a regular file had when opened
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
  bool Standard = false;  // standard output, which is neither made nor put in place
};

// Creates (or replaces) the file; stops the program on failure (3, 5, ...).
// Several files may be under way at once, each beside its name.
void CreateFile(const std::string& name, OutFile& file);
// The program's standard output as a created file, for an output that is
// piped; closing it leaves standard output open.
void CreateStandardOutput(OutFile& file);
// Whether two names of files to be made are one file: "-" (standard
// output) only with itself; else the same file where both exist, or the
// same directory and a name that differs at most in case.
bool SameOutput(const std::string& a, const std::string& b);
// A code page 437 text as UTF-8, as names are shown to the host: valid
// UTF-8 passes unchanged, every other byte from 128 on becomes its code page
// 437 character.
std::string Utf8Text(const std::string& text);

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
void ReserveRoom(OutFile& file, uint64_t bytes);
// Writes what is buffered and closes the file, but leaves it beside its
// name; stops the program on failure. Outputs that are all finished first
// are then put in place together (CloseOutFile), so that a failure of one
// leaves every earlier file as it was.
void FinishOutFile(OutFile& file);
// Writes what is buffered, closes and puts the file in place; stops the
// program on failure.
void CloseOutFile(OutFile& file);

}  // namespace tvx::platform
