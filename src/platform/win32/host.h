// Shared between the Windows side's own sources: texts between the program
// and the wide-character calls, and the DOS result of a Win32 error.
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
int OpenErrorResult(DWORD error);
int CreateErrorResult(DWORD error);
int TransferErrorResult(DWORD error);

// The console attribute word of a text colour 0..15, given the attributes
// the console had: the background is kept, colour 7 is those attributes.
WORD ConsoleAttribute(int color, WORD found);

}  // namespace tvx::platform::win32
