// The lines of a batch of calls built in blocks over the threads and
// written to a file in order, for the outputs with a line per call.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "report/calltext.h"
#include "report/report.h"

namespace tvx::report {

class LineBlocks {
 public:
  // Writes the line of one call at out, at most maxLine characters; gives
  // its end.
  using Format = char* (*)(IsoTimeWriter& writer, const CostRecord& call, char* out);
  LineBlocks(Format format, size_t maxLine, int8_t offset);
  // Other work on the batch that runs over the threads beside the lines:
  // task(0) .. task(Count - 1), all done when the batch is written.
  struct SideWork {
    int Count = 0;
    std::function<void(int)> Task;
  };
  // Writes the lines of the batch; the first skipFirst characters of the
  // very first line of all are left out.
  void Write(platform::OutFile& file, CallBatch calls, size_t skipFirst = 0,
             const SideWork* side = nullptr);

 private:
  struct Block {
    std::unique_ptr<char[]> Own;
    char* Text = nullptr;
    size_t Lines = 0;  // the room of Text
    size_t Length = 0;
  };
  void MakeRoom(Block& block, size_t i, size_t lines, size_t ownLines);
  Format format_;
  size_t maxLine_;
  int8_t offset_;
  bool first_ = true;
  std::vector<Block> ring_;
};

}  // namespace tvx::report
