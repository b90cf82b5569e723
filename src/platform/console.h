// The console: code page 437 texts on standard output with their colours,
// and the plain words for the host's user on standard error.
#pragma once

#include <string>

#include "platform/dos.h"

namespace tvx::platform {

// Shown as UTF-8, control bytes as the characters a DOS screen gives them;
// a line ends with CR LF.
void ConsoleWrite(const std::string& text);
void ConsoleWriteLine(const std::string& text = std::string());
// A line that is written also when the console is quiet.
void ConsoleWriteKept(const std::string& text);
void ConsoleWriteNumber(int32_t value, int width);
// Foreground colour 0..15 (the TextColour names those in use); 7, the
// normal text, is the terminal's own default colour. Colours show only on a
// terminal, without NO_COLOR and with a TERM other than "dumb".
void SetTextColor(int color);

// The console's lines go to standard error (on) or standard output, so
// that an output written to standard output can be piped.
void ConsoleOnStandardError(bool on);
// Quiet: of the lines only those that begin with "! " and those written
// as kept; no colours.
void SetConsoleQuiet(bool on);

// A plain-word line for the host's user on standard error: "tvxcost: ",
// the text shown as the console shows it, and LF. Standard output is not
// touched; a standard error that cannot be written is let be.
void Note(const std::string& text);

}  // namespace tvx::platform
