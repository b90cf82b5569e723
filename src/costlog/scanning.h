// Shared between the scanner's own sources: the opening of a log with its
// wait, the reading of a piece of lines into calls, and the merge of logs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "costlog/aka.h"
#include "costlog/costrecord.h"
#include "costlog/scanner.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/lines.h"
#include "platform/memory.h"
#include "unixdate/unixdate.h"

namespace tvx::scan {

// Opens the log, waiting while the mailer holds it; ends the program when it
// cannot be had. givenName is the name before its cut.
void OpenCostLog(const std::string& name, const std::string& givenName, platform::TextFile& file);

// Records are made in counted runs, one or many at a time; they stay to the
// end of the run, and one given back (a rejected call, a second already in
// the tree) gives back its count alone.
inline CostRecord* NewRecord() {
  return new (platform::AllocateRun(sizeof(CostRecord))) CostRecord{};
}
inline void DiscardRecord() { platform::ReleaseRun(sizeof(CostRecord)); }

// Whether the date and time words read back as themselves, unless they
// plainly do: a plain date and time of 1970 to 2037 always does; any other
// pair is converted back and compared. shown receives the text read back.
bool DateTextDiffers(std::string_view dateText, std::string_view timeText, int8_t offset,
                     UnixTime timestamp, char* shown, size_t& shownLength);

// Writes the date-check line when the date and time words were misread.
void CheckDateText(std::string_view dateWord, std::string_view timeWord, int8_t offset,
                   UnixTime timestamp);

using platform::kMaxLine;

// A call line as read from its words: the record, and where the line lies
// in the window with what is to be done with it.
struct ParsedCall {
  CostRecord Record;
  uint32_t Where;
};
constexpr uint32_t kAccepted = 1u << 31;   // passes the date and address filters
constexpr uint32_t kDateCheck = 1u << 30;  // the date check has a line to write
constexpr uint32_t kOffsetMask = kDateCheck - 1;

// What the reading of the lines needs, the same for every piece.
struct ParseContext {
  const char* Data;
  int8_t Offset;
  const ScanFilter* Filter;
  const AkaPatternList* Patterns;
  uint8_t Tag;
};

struct Piece {
  size_t Begin = 0;
  size_t End = 0;
  size_t Stopped = 0;  // where the reading stopped: End, or where Calls were full
  ParsedCall* Calls = nullptr;
  size_t Capacity = 0;
  size_t Count = 0;
  size_t Accepted = 0;
  size_t Lines = 0;  // read by the last reading
  // Of the calls read: how many have a date-check line, the sums of those
  // accepted, and whether the times of those rise strictly, from First to
  // Last.
  size_t DateChecks = 0;
  Sums Totals{0, 0, 0, 0, 0};
  bool Rising = true;
  UnixTime First = 0;
  UnixTime Last = 0;
};

// Reads the lines of piece from from on into its calls, until its end or
// until the calls are full. Touches nothing but the piece.
void ParsePiece(const ParseContext& context, Piece& piece, size_t from);

// Places the runs' records in the tree, merged by time.
void PlaceRuns(CostRuns& runs, CostTree& tree);

}  // namespace tvx::scan
