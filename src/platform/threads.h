// The threads a run spreads its work over: tasks run over helpers, in any
// order or taken in order, with every stop raised on the calling thread.
#pragma once

#include <cstddef>
#include <functional>

namespace tvx::platform {

// How many threads the run spreads its work over, the calling thread
// included: TVXCOST_THREADS when it is a number from 1 on, else the cores
// this process may run on; at most kMostThreads, and fewer where the memory
// under a hard limit is short.
constexpr int kMostThreads = 16;
int ThreadCount();
// What the work may keep in buffers of its own for each thread beyond the
// first. Under a hard memory limit the platform keeps that much for every
// helper it may start out of the budget, at any thread count, so that a
// run stops at the same point on one thread as on many.
constexpr size_t kThreadBufferBytes = 256 * 1024;
// The buffer kept for thread k + 1 (k from 0 to ThreadCount() - 2), of
// kThreadBufferBytes; nullptr when none is kept, and the work takes its
// own.
void* ThreadBuffer(int k);
// Runs task(0) .. task(count - 1) over the threads and returns when all are
// done; with one thread, in order on the calling thread. A task must not
// write to the console or allocate through Allocate. A stop inside a task
// ends that task; the calling thread raises the first such stop, by task
// number, once the helpers are out of the batch.
void RunParallel(int count, const std::function<void(int)>& task);
// Runs task(0) .. task(count - 1) over the threads, at most ahead of them
// beyond the last one done, and done(i) on the calling thread, in order of
// i, each once task(i) has finished; while the next is not finished, the
// calling thread takes a task that is left. With one thread: task(0),
// done(0), task(1), done(1) and so on. done may do anything the calling
// thread may. A stop inside task(i) is raised on the calling thread after
// done(i - 1).
void RunInOrder(int count, int ahead, const std::function<void(int)>& task,
                const std::function<void(int)>& done);

// A job run in the background of the batches that follow it: on a helper that has no
// task of theirs yet, or on the calling thread when it asks for the job's
// end and no helper has taken it (with one thread, there and then). One at
// a time, from the calling thread; the job must not write to the console
// or allocate through Allocate. A stop inside it is raised by Finish.
class BackgroundJob {
 public:
  explicit BackgroundJob(const std::function<void()>& job);
  // Waits for the job's end; raises nothing.
  ~BackgroundJob();
  // Waits for the job's end, running it where no helper has, and raises
  // its stop.
  void Finish();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

 private:
  bool Wait();
  std::function<void(int)> job_;
  void* pool_ = nullptr;
  bool finished_ = false;
  int stopCode_ = 0;
  bool stopSaid_ = false;
};

}  // namespace tvx::platform
