// The hooks through which tests drive the platform: the host's faults, the
// end, the waits, the threads, the budget, the windows and the pauses where
// the outputs are put in place; the program sets none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvx::platform {

// A test may count the waits of the scanner's retry instead of waiting.
using WaitHook = void (*)(int milliseconds);
void SetWaitHook(WaitHook hook);  // nullptr: the real wait
// A test may take the end of the program: Exit (and a console that cannot be
// written) then calls the hook instead of ending the process. The hook must
// not return; it may throw, and the program's own frames unwind cleanly.
using ExitHook = void (*)(int code);
void SetExitHook(ExitHook hook);  // nullptr: the real exit
// A test may set the thread count (0: back to the run's own choice).
void SetThreadCount(int count);
// A test may hold the helpers up: the hook runs on a helper before each
// task it takes, given the task's number, and with -1 each time it wakes.
using TaskHook = void (*)(int task);
void SetTaskHook(TaskHook hook);  // nullptr: none
// What the helpers did in the last batch, for tests: the helpers started
// so far, the seats of the batch (the most helpers it might take), the
// helpers asleep that it woke, and those that came to it; and the helpers
// asleep now.
struct HelperFigures {
  int Started = 0;
  int Seats = 0;
  int Woken = 0;
  int Came = 0;
  int Asleep = 0;
};
HelperFigures LastBatchHelpers();
// A test may set the budget so that free bytes are left beyond what is in use.
void SetFreeMemory(int32_t free);
// A test may size the reading in windows: the room of a window and the
// shortest run of its lines that CutIntoRuns gives a thread (0: the usual
// ones).
struct WindowTuning {
  size_t WindowBytes;
  size_t PieceBytes;
};
void SetWindowTuning(const WindowTuning& sizes);

// A test may make the host's operations fail. The hook is asked before each
// try of one and answers with an errno value for the try to fail with
// (EINTR: interrupted, so it is tried again), or 0 to let it run, moving at
// most Limit bytes when Limit is not 0 (a short read or write). Open answered
// with EBUSY finds the file held by another process (163). Lookup is any
// stat, lstat, fstat, readlink, opendir or readdir; Allocate a counted
// allocation and Spare one beside the budget (TryNewArray), which fail
// whatever the error; Remove the removal of a file that the run made or
// kept aside.
enum class Operation { Open, Read, Create, Write, Close, Rename, Allocate, Lookup, Spare, Remove };
struct FaultAnswer {
  int Error = 0;
  size_t Limit = 0;
};
using FaultHook = FaultAnswer (*)(Operation op);
void SetFaultHook(FaultHook hook);  // nullptr: no faults

// A test may hold a run where the outputs are put in place, so that another
// process acts in that window: the hook runs there each time, and may stop
// the process until it is let go on.
enum class Pause {
  BetweenRenames,  // one output of the set is in place, the next not yet
  LockWait,        // before each wait for the lock that another run holds
};
using PauseHook = void (*)(Pause where);
void SetPauseHook(PauseHook hook);  // nullptr: none

}  // namespace tvx::platform
