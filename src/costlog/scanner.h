// The scan of one cost log into the tree: the file read in windows, its
// lines in pieces over the threads, the filters, the date check and totals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "costlog/aka.h"
#include "costlog/costrecord.h"
#include "platform/files.h"
#include "unixdate/unixdate.h"

namespace tvx {

// What the scan takes of the run's options.
struct ScanFilter {
  UnixTime DateFrom;
  UnixTime DateTo;
  std::string AkaList;
  // The -A list taken apart once, by whoever makes the filter, for every
  // log that the scan reads; empty with AllAkas.
  AkaPatternList AkaPatterns;
  bool AllAkas;
  bool ChangeZeroMinutes;
  bool Debug;
};

// The records of a scan of several logs, kept log by log and placed in the
// tree when the scan is over (InsertRuns), as long as the memory budget
// leaves no doubt that they fit; from the first doubt on (Exact) every
// record goes to the tree as it is read.
struct CostRuns {
  // A record with its time beside it, so that the merge reads the runs
  // alone.
  struct Entry {
    UnixTime Time;
    CostRecord* Record;
  };
  // A log's records, in room made for the most it may hold: room that no
  // record takes is never touched.
  struct Run {
    std::unique_ptr<Entry[]> Room;
    size_t Size = 0;
    size_t Capacity = 0;
    Entry* begin() const { return Room.get(); }
    Entry* end() const { return Room.get() + Size; }
    size_t size() const { return Size; }
    bool empty() const { return Size == 0; }
    Entry& operator[](size_t i) const { return Room[i]; }
  };
  std::vector<Run> Files;
  size_t Pending = 0;  // records in Files
  bool Exact = false;
  // The reading's buffers, handed on from log to log: fresh memory costs
  // the host its clearing.
  struct Spare {
    platform::WindowData Data;
    size_t Bytes = 0;
  };
  // The logs whose first line was named as a call, once for each.
  std::vector<std::string> FirstLinesNoted;
  Spare Spares[4];
};
// Places the records kept in runs as reading log after log would have: of
// the records of one second, the first read.
void InsertRuns(CostRuns& runs, CostTree& tree);

// A call line whose date and time words did not read back as themselves
// (the date check wrote a line for it).
struct DateCheckedCall {
  std::string DateWord;  // the date and time words as the line had them (each cut to 10)
  std::string TimeWord;
  UnixTime Timestamp = 0;  // the time they were taken as
  std::string Address;     // the address word, cut to 23
  bool Taken = false;      // the call passed the date and address filters
};

// The date-checked calls a log's figures list; the rest are only counted.
constexpr size_t kMostDateCheckedListed = 50;

// What the scan of one log found, for the outputs beyond the report.
struct LogFigures {
  std::string Name;      // as the scan took it (cut to 67)
  std::string HostPath;  // where it is on the host, from the top
  uint8_t Tag = 0;
  int64_t Lines = 0;       // read, the first one included
  int64_t CallsTaken = 0;  // call lines that passed the date and address filters
  int64_t DateChecks = 0;  // date-check lines written
  // The first kMostDateCheckedListed of those calls, in the order of the
  // lines.
  std::vector<DateCheckedCall> DateChecked;
};

// What a window added to the tree: where every call of it went after all
// before it in blocks of records in order (All), those blocks; otherwise
// the tree tells.
struct WindowCalls {
  struct Block {
    const CostRecord* Records;
    size_t Count;
  };
  const std::vector<Block>* Blocks;
  bool All;
  OrderedTreeNode* Last;  // the node of the last of them, with All
};
// Called on the calling thread each time a window's calls are in the tree,
// with nothing under way that changes it.
using WindowTaken = std::function<void(const WindowCalls& calls)>;

// Reads the named file (cut to 67) into tree with tag, or into runs when
// given; ends the program when the file cannot be opened. taken, where
// given, hears of each window read into the tree.
LogFigures ScanCostLog(const std::string& name, uint8_t tag, const ScanFilter& filter,
                       CostTree& tree, CostRuns* runs = nullptr,
                       const WindowTaken* taken = nullptr);

}  // namespace tvx
