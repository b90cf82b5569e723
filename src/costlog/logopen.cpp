// The opening of a cost log, with the wait while the mailer holds it.
#include <cstdint>
#include <string>

#include "costlog/scanning.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "support/text.h"

namespace tvx::scan {

namespace {

constexpr uint16_t kMaxWaits = 21;
constexpr int kWaitMs = 500;
// The wait the notice speaks of, fixed whatever the limits above.
constexpr int kShownWaitSeconds = 10;

void WriteDiskError(int result, const std::string& name, uint16_t retries) {
  platform::ConsoleWriteLine("! Disk Error #" + IntToStr(result) + " by File " + name + " (" +
                             IntToStr(retries) + ")");
}

// The plain words for a log that could not be had: where it is on the
// host and why; after the waits, what the count in brackets is.
void NoteRefusedLog(int result, const platform::TextFile& file, uint16_t retries) {
  if (file.HostPath.empty()) return;  // an unmapped drive has its note
  const std::string where = platform::ShownPath(file.HostPath);
  const std::string waited = IntToStr(retries) + " waits of half a second, " +
                             IntToStr(retries / 2) + (retries % 2 != 0 ? ".5" : "") +
                             " s in all (the count in brackets)";
  if (result == platform::kInUse) {
    platform::Note(where + " was still held by another process after " + waited);
    return;
  }
  const std::string words = platform::FailureWords();
  platform::Note("cannot open " + where + (words.empty() ? std::string() : ": " + words) +
                 (retries > 0 ? ", also after " + waited : std::string()));
}

}  // namespace

void OpenCostLog(const std::string& name, const std::string& givenName, platform::TextFile& file) {
  uint16_t retries = 0;
  for (;;) {
    int result = platform::OpenForReading(name, file);
    if (result == 0) return;
    // A device that never ends is refused at once: no wait changes it.
    const bool passing = result == platform::kAccessDenied || result == platform::kIoError ||
                         result == platform::kInUse;
    if (passing && !file.Endless) {
      if (retries < kMaxWaits) {
        ++retries;
        if (retries == 1) {
          platform::SetTextColor(platform::kYellow);
          platform::ConsoleWriteLine("\xFE Logfile in Use, testing for " +
                                     IntToStr(kShownWaitSeconds) + " sec.");
          platform::SetTextColor(platform::kLightGrey);
        }
        platform::Wait(kWaitMs);
        continue;
      }
      NoteRefusedLog(result, file, retries);
      WriteDiskError(result, name, retries);
      platform::Exit(result);
    }
    const bool missing =
        result == platform::kFileNotFound || result == platform::kPathNotFound;
    NoteCutName(givenName, kMaxPath, missing ? "was not found" : "was not read");
    NoteRefusedLog(result, file, retries);
    if (result == platform::kFileNotFound && retries < kMaxWaits - 1) {
      platform::ConsoleWriteLine("! Disk Read Error #" + IntToStr(result) + " by File " + name);
      platform::Exit(platform::kFileNotFound);
    }
    WriteDiskError(result, name, retries);
    platform::Exit(result);
  }
}

}  // namespace tvx::scan
