// Shared between the platform's own sources; nothing above includes it.
#pragma once

#include <cstddef>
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

}  // namespace tvx::platform::detail
