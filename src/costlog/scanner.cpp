#include "costlog/scanner.h"

#include <new>

#include "costlog/aka.h"
#include "platform/platform.h"
#include "support/text.h"
#include "support/words.h"

namespace tvx {

namespace {

constexpr uint16_t kMaxWaits = 21;
constexpr int kWaitMs = 500;

// Sums wrap modulo 2^32 as the counters of the mailer's era did.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void WriteDiskError(int result, const std::string& name, uint16_t retries) {
  platform::ConsoleWriteLine("! Disk Error #" + IntToStr(result) + " by File " + name + " (" +
                             IntToStr(retries) + ")");
}

// Opens the log, waiting while the mailer holds it; ends the program when it
// cannot be had.
void OpenCostLog(const std::string& name, platform::TextFile& file) {
  uint16_t retries = 0;
  for (;;) {
    int result = platform::OpenForReading(name, file);
    if (result == 0) return;
    if (result == 5 || result == 162 || result == 163) {
      if (retries < kMaxWaits) {
        ++retries;
        if (retries == 1) {
          platform::SetTextColor(14);
          platform::ConsoleWriteLine("\xFE Logfile in Use, testing for " + IntToStr(10) + " sec.");
          platform::SetTextColor(7);
        }
        platform::Wait(kWaitMs);
        continue;
      }
      WriteDiskError(result, name, retries);
      platform::Exit(result);
    }
    if (result == 2 && retries < kMaxWaits - 1) {
      platform::ConsoleWriteLine("! Disk Read Error #" + IntToStr(result) + " by File " + name);
      platform::Exit(2);
    }
    WriteDiskError(result, name, retries);
    platform::Exit(result);
  }
}

void WriteFileSummary(const FileTotals& totals) {
  platform::ConsoleWriteLine(std::string(74, '-'));
  platform::ConsoleWriteLine(" Total:" + std::string(34, ' ') +
                             platform::NumberToText(totals.Minutes, 4) + "  " +
                             AmountText(totals.Cost) + "  " +
                             platform::NumberToText(totals.KbIn, 8) + "  " +
                             platform::NumberToText(totals.KbOut, 8));
  platform::ConsoleWriteLine(std::string(74, '='));
  platform::ConsoleWriteLine();
}

}  // namespace

std::string AmountText(int32_t hundredths) {
  if (hundredths >= 0) {
    return platform::NumberToText(hundredths / 100, 4) + "." + TwoDigits(static_cast<uint16_t>(hundredths % 100));
  }
  // A negative amount keeps its sign in front of the whole units of its
  // absolute value; the cents are never negative.
  int64_t magnitude = -static_cast<int64_t>(hundredths);
  std::string units = "-" + std::to_string(magnitude / 100);
  if (units.size() < 4) units.insert(0, 4 - units.size(), ' ');
  return units + "." + TwoDigits(static_cast<uint16_t>(magnitude % 100));
}

void ScanCostLog(const std::string& givenName, uint8_t tag, const ScanFilter& filter,
                 CostTree& tree) {
  const std::string name = Cut(givenName, kMaxPath);
  FileTotals totals{0, 0, 0, 0};

  platform::ConsoleWriteLine("\xFE Scanning Logfile (" + ProperCase(name) + ")");
  platform::TextFile file;
  OpenCostLog(name, file);

  // TZ cannot change while one file is read, so it is read once per file.
  const int8_t offset = TimeZoneOffset();
  std::string line;
  WordSpans words;
  bool firstLine = true;
  while (platform::ReadLine(file, line)) {
    int count = SplitWords(line, words);
    if (firstLine) {
      firstLine = false;
      continue;
    }
    if (count != 8) continue;

    auto* record = static_cast<CostRecord*>(platform::Allocate(sizeof(CostRecord)));
    new (record) CostRecord{};
    record->Timestamp = CallTimestamp(words.Word[0], words.Word[1], offset);

    std::string shown = UnixToDateTextAt(offset, record->Timestamp);
    std::string_view dateText = words.Word[0].substr(0, 10);
    std::string_view timeText = words.Word[1].substr(0, 10);
    if (dateText.size() + 1 + timeText.size() != shown.size() ||
        std::string_view(shown).substr(0, dateText.size()) != dateText ||
        shown[dateText.size()] != ' ' ||
        std::string_view(shown).substr(dateText.size() + 1) != timeText) {
      platform::ConsoleWriteLine(std::string(dateText) + " " + std::string(timeText) + " -> " +
                                 shown + "  this Fucking UnixDate UNIT");
    }

    FillCallFields(*record, words.Word[2], words.Word[3], words.Word[4], words.Word[5],
                   words.Word[6], filter.ChangeZeroMinutes, tag);

    bool accepted = record->Timestamp >= filter.DateFrom && record->Timestamp <= filter.DateTo &&
                    (filter.AllAkas || AkaInList(record->Aka, filter.AkaList));
    if (!accepted) {
      platform::Release(record, sizeof(CostRecord));
      continue;
    }
    // The file's totals count a record also when the tree already holds
    // one of the same second.
    totals.Minutes = WrapAdd(totals.Minutes, record->Minutes);
    totals.Cost = WrapAdd(totals.Cost, record->Cost);
    totals.KbIn = WrapAdd(totals.KbIn, record->KbIn);
    totals.KbOut = WrapAdd(totals.KbOut, record->KbOut);
    if (!tree.Insert(record)) platform::Release(record, sizeof(CostRecord));
  }
  platform::CloseFile(file);

  if (filter.Debug) WriteFileSummary(totals);
}

}  // namespace tvx
