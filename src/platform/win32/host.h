// Shared between the Windows side's own sources: the host's file, wide texts,
// the DOS results of Win32 errors, the calls as the platform makes them, and
// what the sources of the files share.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The platform has a CreateFile of its own.
#undef CreateFile

#include <string>

#include "platform/internal.h"

namespace tvx::platform {

// An open file: its handle, closed with the file.
struct HostFile {
  HANDLE Handle = INVALID_HANDLE_VALUE;
};

// The lock of a directory of the outputs: a named mutex whose name is the
// directory's full path, case-folded.
struct HostLock {
  HANDLE Mutex = nullptr;
  bool Held = false;
};

}  // namespace tvx::platform

namespace tvx::platform::win32 {

// A name as the program holds it (code page 437, or UTF-8 where it came
// from the host) as the wide text the system calls take: a valid UTF-8
// sequence is read as such, any other byte from 128 on as its code page 437
// character.
std::wstring ToWide(const std::string& text);
// A wide text from the host as UTF-8.
std::string FromWide(const wchar_t* text, size_t length);
inline std::string FromWide(const std::wstring& text) { return FromWide(text.data(), text.size()); }

// DOS result numbers of Win32 errors: opening for reading, creating, and
// reading or writing.
// Keeps the host's error of a failure that becomes a DOS result, for the
// words of the stop (HostLastReason).
void KeepReason(DWORD error);
// Reasons that no Win32 error names, kept the same way (bit 29 marks an
// error of an application's own).
constexpr DWORD kNeverEndsReason = 0x20000001;  // a device opened for reading
constexpr DWORD kClosedReason = 0x20000002;     // standard output, closed when the run began
int OpenErrorResult(DWORD error);
int CreateErrorResult(DWORD error);
int TransferErrorResult(DWORD error);
// The result of a lookup that failed other than by a missing name: 5
// refused, 203 no memory, 162 any other fault.
int LookupErrorResult(DWORD error);
// Whether the error only says that the name or a directory on its way is
// not there.
bool IsMissing(DWORD error);

// A file opened so that others may read, write, rename and delete it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
inline HANDLE HandleOf(const HostFile* file) {
  return file != nullptr ? file->Handle : INVALID_HANDLE_VALUE;
}
// The volume and file index, which no other name of the file changes.
bool IdentityOf(HANDLE h, detail::FileId& id);

// Ctrl+C, Ctrl+Break and the closing of the console window end the run
// without leaving the files beside the outputs or the console's colour;
// while a set of outputs is put in place, once the last of it is.
void CatchConsoleEnd();

// The host's calls as the platform makes them, open to the test's fault
// hook (whose errno answers become the Win32 errors they stand for). They
// fail as the host does, with the error in GetLastError().
HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
            DWORD flags);
bool Read(HANDLE h, void* into, DWORD size, DWORD& read);
// Writes all of the bytes, carrying on after a short write.
bool WriteAll(HANDLE h, const char* bytes, size_t size);
// Closes the handle in every case; false when the host reports a failure.
bool Close(HANDLE h);
// Puts the file written beside the target in its place, the target there
// replaced; it keeps its attributes and security, and the replaced file
// stays under the name kept.
bool Replace(const std::wstring& target, const std::wstring& beside, const std::wstring& kept);
// MoveFileExW, as a rename.
bool Move(const std::wstring& from, const std::wstring& to, DWORD flags);
bool Delete(const std::wstring& path);
DWORD Attributes(const std::wstring& path);
HANDLE FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& entry);
// The next entry; false at the end (ERROR_NO_MORE_FILES) or on a failure.
bool FindNext(HANDLE find, WIN32_FIND_DATAW& entry);

// The console attribute word of a text colour 0..15, given the attributes
// the console had: the background is kept, colour 7 is those attributes.
WORD ConsoleAttribute(int color, WORD found);

}  // namespace tvx::platform::win32
