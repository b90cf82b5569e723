// The console: code page 437 texts shown as UTF-8 on standard output, in
// colour on a terminal, and plain words for the host's user on stderr.
//
// Control bytes show as the characters a DOS screen gives them; every line
// ends with CR LF; colours appear only on a terminal, without NO_COLOR and
// with a TERM other than "dumb".
#pragma once

#include <string>

#include "platform/dos.h"

namespace tvx::platform {

void ConsoleWrite(const std::string& text);
void ConsoleWriteLine(const std::string& text = std::string());
void ConsoleWriteNumber(int32_t value, int width);
// Foreground colour 0..15 (the TextColour names those in use); 7, the
// normal text, is the terminal's own default colour.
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

}  // namespace tvx::platform
