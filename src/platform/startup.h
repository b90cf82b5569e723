// The run's start and end on the host: the arguments, the environment, the
// wait, the host's identity, and the exit with its stop line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace tvx::platform {

// Keeps the arguments and takes the memory budget. Called once by main();
// tests may call it again to set other arguments.
void InitPlatform(int argc, const char* const* argv);
// The same for the program's own start: the arguments as the host gave them
// to the process, where it has them in a wider form than argv (Windows: the
// wide command line, so that a name outside the ANSI code page arrives
// whole).
void InitPlatformForProcess(int argc, const char* const* argv);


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

// The host's name and release, cut to 40 characters: the DOS environment
// queries have no answer outside DOS.
std::string HostSystemText();

// A local date of the host.
struct HostDate {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};
// Today, by the host's own time-zone rules (not TZ's DOS offsets); a test
// sets it from outside with TVXTEST_TODAY=yyyy-mm-dd. Year 0 where the host
// cannot tell.
HostDate Today();

// Where the manual is on this host, as the help names it: the command that
// shows it, or the file beside the program.
#if defined(_WIN32)
inline constexpr char kManualPlace[] = "tvxcost-manual.txt beside tvxcost.exe";
#else
inline constexpr char kManualPlace[] = "man tvxcost";
#endif
inline std::string ManualPlace() { return kManualPlace; }


[[noreturn]] void Exit(int code);
// One console line "! ..." naming the error number, then that exit code.
[[noreturn]] void Stop(int errorNumber);

}  // namespace tvx::platform
