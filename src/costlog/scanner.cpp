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
// cannot be had. givenName is the name before its cut.
void OpenCostLog(const std::string& name, const std::string& givenName, platform::TextFile& file) {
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
    NoteCutName(givenName, kMaxPath, result == 2 || result == 3 ? "was not found" : "was not read");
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

CostRecord* NewRecord() {
  return new (platform::Allocate(sizeof(CostRecord))) CostRecord{};
}

// More date-check lines than this in one file get a word of their own.
constexpr int32_t kFewDateChecks = 3;

// The line that the date and time words were misread, unless they read
// back as themselves; gives whether it was written. A plain date and time
// of 1970 to 2037 always does; any other pair is converted back and
// compared.
bool CheckDateText(std::string_view dateWord, std::string_view timeWord, int8_t offset,
                   UnixTime timestamp) {
  const std::string_view dateText = CutView(dateWord, 10);
  const std::string_view timeText = CutView(timeWord, 10);
  if (IsPlainDateTime(dateText, timeText)) return false;
  char shownBuffer[kDateTextMax];
  const std::string_view shown(shownBuffer, FormatDateText(offset, timestamp, shownBuffer));
  if (dateText.size() + 1 + timeText.size() != shown.size() ||
      shown.substr(0, dateText.size()) != dateText || shown[dateText.size()] != ' ' ||
      shown.substr(dateText.size() + 1) != timeText) {
    platform::ConsoleWriteLine(std::string(dateText) + " " + std::string(timeText) + " -> " +
                               std::string(shown) + "  this Fucking UnixDate UNIT");
    return true;
  }
  return false;
}

}  // namespace

char* PutAmount(char* out, int32_t hundredths) {
  if (hundredths >= 0) {
    out = PutNumber(out, hundredths / 100, 4);
    *out++ = '.';
    return PutTwoDigits(out, static_cast<uint16_t>(hundredths % 100));
  }
  // A negative amount keeps its sign in front of the whole units of its
  // absolute value; the cents are never negative.
  const uint32_t magnitude = 0u - static_cast<uint32_t>(hundredths);
  char units[12];
  char* end = PutNumber(units, static_cast<int32_t>(magnitude / 100), 0);
  const auto length = static_cast<size_t>(end - units) + 1;
  for (size_t i = length; i < 4; ++i) *out++ = ' ';
  *out++ = '-';
  for (const char* p = units; p != end; ++p) *out++ = *p;
  *out++ = '.';
  return PutTwoDigits(out, static_cast<uint16_t>(magnitude % 100));
}

std::string AmountText(int32_t hundredths) {
  char buffer[16];
  return std::string(buffer, static_cast<size_t>(PutAmount(buffer, hundredths) - buffer));
}

void ScanCostLog(const std::string& givenName, uint8_t tag, const ScanFilter& filter,
                 CostTree& tree) {
  const std::string name = Cut(givenName, kMaxPath);
  FileTotals totals{0, 0, 0, 0};

  platform::ConsoleWriteLine("\xFE Scanning Logfile (" + ProperCase(name) + ")");
  platform::TextFile file;
  OpenCostLog(name, givenName, file);

  // TZ cannot change while one file is read, so it is read once per file;
  // the same holds for the patterns of the address list.
  const int8_t offset = TimeZoneOffset();
  const AkaPatternList patterns =
      filter.AllAkas ? AkaPatternList{} : PrepareAkaList(filter.AkaList);
  std::string_view line;
  WordSpans words;
  CallLineReader reader;
  reader.Offset = offset;
  bool firstLine = true;
  int32_t dateChecks = 0;
  while (platform::ReadLineView(file, line)) {
    if (firstLine) {
      firstLine = false;
      if (file.LfWithoutCr) NoteLfLineEnds(name, "no call in it is taken");
      continue;
    }
    CostRecord* record;
    bool accepted;
    if (PlainCall call; ReadPlainCallLine(line, reader, call)) {
      record = NewRecord();
      record->Timestamp = call.Timestamp;
      accepted = record->Timestamp >= filter.DateFrom && record->Timestamp <= filter.DateTo;
      if (accepted) {
        SetPlainCallFields(*record, call, filter.ChangeZeroMinutes, tag);
        accepted = filter.AllAkas || AkaInList(record->Aka, patterns);
      }
    } else {
      if (SplitWords(line, words) != 8) continue;
      record = NewRecord();
      record->Timestamp = CallTimestamp(words.Word[0], words.Word[1], offset);
      if (CheckDateText(words.Word[0], words.Word[1], offset, record->Timestamp)) ++dateChecks;

      // A record outside the date range is discarded before the rest of it
      // is read; nothing else sees it.
      accepted = record->Timestamp >= filter.DateFrom && record->Timestamp <= filter.DateTo;
      if (accepted) {
        FillCallFields(*record, words.Word[2], words.Word[3], words.Word[4], words.Word[5],
                       words.Word[6], filter.ChangeZeroMinutes, tag);
        accepted = filter.AllAkas || AkaInList(record->Aka, patterns);
      }
    }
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
  if (dateChecks > kFewDateChecks) {
    platform::Note(name + ": " + IntToStr(dateChecks) +
                   " call lines whose date and time read back otherwise (the lines ending in "
                   "\"UnixDate UNIT\"); the mailer writes dd.mm.yy hh:mm:ss, two digits each, "
                   "of 1970 to 2037");
  }

  if (filter.Debug) WriteFileSummary(totals);
}

}  // namespace tvx
