// The console on every host: texts in their console form, a console that
// cannot be written ending the run, the colours and when they are wanted,
// the plain words on standard error, and what an abrupt end puts back.
#include <atomic>
#include <string>
#include <string_view>

#include "platform/internal.h"

namespace tvx::platform {

namespace {

// Whether the console shows a colour other than its own. A handler of the
// end reads it too, so it is lock-free.
std::atomic<bool> colourChanged{false};
static_assert(std::atomic<bool>::is_always_lock_free);

bool ColourWanted() {
  if (!detail::HostVariable("NO_COLOR").empty()) return false;
  if (detail::HostVariable("TERM") == "dumb") return false;
  return detail::HostColourConsole();
}

// A quiet console writes only the lines that must be seen.
bool quiet = false;
// Whether the console's lines go to standard error.
bool onStandardError = false;
// Whether a write of the console has failed and been said.
std::atomic<bool> consoleFailed{false};

// The console cannot be written: standard error says why, once, where the
// console is standard output; a stop line could not reach it.
void Shown(int result) {
  if (result == 0) return;
  if (!consoleFailed.exchange(true) && !onStandardError) {
    const std::string words = detail::HostLastReason();
    Note("cannot write to standard output" + (words.empty() ? std::string() : ": " + words));
  }
  detail::EndProgram(result);
}

}  // namespace

void ConsoleWrite(const std::string& text) {
  if (quiet) return;
  detail::ConsoleRawWrite(detail::Cp437ToConsole(text));
}

void ConsoleWriteLine(const std::string& text) {
  if (quiet && !text.starts_with("! ")) return;
  ConsoleWriteKept(text);
}

void ConsoleWriteKept(const std::string& text) {
  std::string out = detail::Cp437ToConsole(text);
  out += "\r\n";
  detail::ConsoleRawWrite(out);
}

void ConsoleWriteNumber(int32_t value, int width) {
  if (quiet) return;
  detail::ConsoleRawWrite(NumberToText(value, width));
}

void SetTextColor(int color) {
  if (quiet || color < 0 || color > 15 || !ColourWanted()) return;
  // The normal text is the console's own colour.
  if (color == kLightGrey) {
    Shown(detail::HostShowColour(color));
    colourChanged = false;
    return;
  }
  // Marked first: an end in between must still put the colour back.
  colourChanged = true;
  Shown(detail::HostShowColour(color));
}

void ConsoleOnStandardError(bool on) {
  onStandardError = on;
  detail::HostConsoleOnStandardError(on);
}

void SetConsoleQuiet(bool on) { quiet = on; }

void Note(const std::string& text) {
  // A word that cannot be said changes nothing of the run.
  detail::HostWriteNote("tvxcost: " + detail::Cp437ToConsole(text) + "\n");
}

namespace detail {

void ConsoleRawWrite(std::string_view bytes) { Shown(HostWriteConsole(bytes)); }

void StartConsole() { consoleFailed = false; }

void ResetConsoleColour() {
  if (colourChanged.exchange(false)) Shown(HostShowColour(kLightGrey));
}

void TidyUpAtEnd() {
  DiscardBesideAtEnd();
  if (colourChanged.exchange(false)) HostResetColourAtEnd();
}

}  // namespace detail

}  // namespace tvx::platform
