// Where a run's threads spend their time, stage by stage: probes that a
// build with TVX_STAGE_TIMES counts and writes to standard error at the end
// of the process; in any other build they are nothing.
#pragma once

#include <cstdint>

namespace tvx::platform {

enum class Stage : uint8_t {
  Start,    // from the start to the first log: options, configuration, banner
  Open,     // opening a file and a log's buffers
  Locks,    // reading the host's lock table at an open
  Read,     // reading a window of a log
  Parse,    // reading call lines into calls
  Take,     // taking the parsed calls in order: records, totals, date checks
  Place,    // placing records in the tree, merging the logs of -SALL
  Walk,     // walking the tree for the outputs
  Format,   // building report lines
  Write,    // writing and closing the report
  Wait,     // waiting for helpers
  Batch,    // calling helpers to a batch and handing out its tasks
  Between,  // the scan's steps between its windows, and after it until the outputs
  Exit,     // from the tree's disposal to the end of the process
  Count
};

#if defined(TVX_STAGE_TIMES)
// The thread is in stage for the scope's life, then back where it was.
class StageScope {
 public:
  explicit StageScope(Stage stage);
  ~StageScope();
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;

 private:
  Stage outer_;
};
// The thread is in stage from now on.
void EnterStage(Stage stage);
#else
class StageScope {
 public:
  explicit StageScope(Stage) {}
  StageScope(const StageScope&) = delete;
  StageScope& operator=(const StageScope&) = delete;
};
inline void EnterStage(Stage) {}
#endif

}  // namespace tvx::platform
