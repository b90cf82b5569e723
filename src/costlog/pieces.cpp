// The reading of a piece of a log's lines into calls, the same on any
// thread, and the date check of a call line's words.
#include <algorithm>
#include <string>
#include <string_view>

#include "costlog/scanning.h"
#include "platform/console.h"
#include "platform/stages.h"
#include "support/text.h"
#include "support/words.h"

namespace tvx::scan {

bool DateTextDiffers(std::string_view dateText, std::string_view timeText, int8_t offset,
                     UnixTime timestamp, char* shown, size_t& shownLength) {
  if (IsPlainDateTime(dateText, timeText)) return false;
  shownLength = FormatDateText(offset, timestamp, shown);
  const std::string_view back(shown, shownLength);
  return dateText.size() + 1 + timeText.size() != back.size() ||
         back.substr(0, dateText.size()) != dateText || back[dateText.size()] != ' ' ||
         back.substr(dateText.size() + 1) != timeText;
}

void CheckDateText(std::string_view dateWord, std::string_view timeWord, int8_t offset,
                   UnixTime timestamp) {
  const std::string_view dateText = CutView(dateWord, kMaxDateWord);
  const std::string_view timeText = CutView(timeWord, kMaxDateWord);
  char shown[kDateTextMax];
  size_t length = 0;
  if (DateTextDiffers(dateText, timeText, offset, timestamp, shown, length)) {
    // Shown also on a quiet console: the call is taken as misread.
    platform::ConsoleWriteKept(std::string(dateText) + " " + std::string(timeText) + " -> " +
                               std::string(shown, length) + "  this Fucking UnixDate UNIT");
  }
}

// Reads the lines of piece from from on into its calls, until its end or
// until the calls are full. Touches nothing but the piece.
void ParsePiece(const ParseContext& context, Piece& piece, size_t from) {
  const platform::StageScope stage(platform::Stage::Parse);
  const char* const data = context.Data;
  const ScanFilter& filter = *context.Filter;
  size_t p = from;
  size_t count = 0;
  size_t accepted = 0;
  size_t lines = 0;
  size_t dateChecks = 0;
  Sums totals{0, 0, 0, 0, 0};
  bool rising = true;
  UnixTime first = 0;
  UnixTime last = 0;
  WordSpans words;
  CallLineReader reader;
  reader.Offset = context.Offset;
  while (p < piece.End && count < piece.Capacity) {
    const size_t at = p;
    ++lines;
    const size_t length = platform::TakeLine(data, p, piece.End);
    const std::string_view text(data + at, std::min(length, kMaxLine));
    ParsedCall& call = piece.Calls[count];
    CostRecord& record = call.Record;
    uint32_t flags = static_cast<uint32_t>(at);
    bool passes;
    if (PlainCall plain; ReadPlainCallLine(text, reader, plain)) {
      record.Timestamp = plain.Timestamp;
      passes = record.Timestamp >= filter.DateFrom && record.Timestamp <= filter.DateTo;
      if (passes) {
        SetPlainCallFields(record, plain, filter.ChangeZeroMinutes, context.Tag);
        passes = filter.AllAkas || AkaInList(record.Aka, filter.AkaPatterns);
      }
    } else {
      if (SplitWords(text, words) != 8) continue;
      record.Timestamp = CallTimestamp(words.Word[0], words.Word[1], context.Offset);
      char shown[kDateTextMax];
      size_t shownLength = 0;
      if (DateTextDiffers(CutView(words.Word[0], kMaxDateWord), CutView(words.Word[1], kMaxDateWord),
                          context.Offset, record.Timestamp, shown, shownLength)) {
        flags |= kDateCheck;
        ++dateChecks;
      }
      // A record outside the date range is discarded before the rest of it
      // is read; nothing else sees it.
      passes = record.Timestamp >= filter.DateFrom && record.Timestamp <= filter.DateTo;
      if (passes) {
        FillCallFields(record, words.Word[2], words.Word[3], words.Word[4], words.Word[5],
                       words.Word[6], filter.ChangeZeroMinutes, context.Tag);
        record.DateChecked = (flags & kDateCheck) != 0;
        passes = filter.AllAkas || AkaInList(record.Aka, filter.AkaPatterns);
      }
    }
    if (passes) {
      flags |= kAccepted;
      if (accepted == 0) {
        first = record.Timestamp;
      } else if (record.Timestamp <= last) {
        rising = false;
      }
      last = record.Timestamp;
      AddCall(totals, record);
      ++accepted;
    }
    call.Where = flags;
    ++count;
  }
  piece.Stopped = p;
  piece.Count = count;
  piece.Accepted = accepted;
  piece.Lines = lines;
  piece.DateChecks = dateChecks;
  piece.Totals = totals;
  piece.Rising = rising;
  piece.First = first;
  piece.Last = last;
}

}  // namespace tvx::scan
