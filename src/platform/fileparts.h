// The files' own: what the shared sources of the files (the reading, the
// check of the outputs, the create and the putting in place of the set)
// give each other. No host's side sees it.
#pragma once

#include <string>

#include "platform/internal.h"

namespace tvx::platform::detail {

// Whether the file is one that this run opened for reading, or is going
// to.
bool WasRead(const FileId& id);
// Whether it is one that the configuration or the command line names as an
// input (NameAsInputs).
bool WasNamedInput(const FileId& id);

// A stop about a name with words of its own.
[[noreturn]] void StopSaying(int result, const std::string& words);

// The line of a stop about a file, after lead where it is not empty: what
// failed, where, and the system's words for why.
[[noreturn]] void StopOnFileAfter(const std::string& lead, int result, const std::string& what,
                                  const std::string& hostPath);

// The directory that a new file of the name goes in, with its separator
// ("." for none).
std::string DirectoryOf(const std::string& path);

// What standard output is now.
StandardOutput StandardOutputNow();
// Whether a name other than "-" leads to the file that standard output
// is, where that takes one output only.
bool ReachesStandardOutput(const std::string& name, const StandardOutput& standard);

// The device or FIFO of the target that the check opened, no longer kept;
// nullptr where it kept none.
HostFile* TakeKept(const Target& target);
// Closes what the check kept open.
void CloseKept();
// Forgets the outputs checked, and closes what the check kept open.
void ForgetChecked();

}  // namespace tvx::platform::detail
