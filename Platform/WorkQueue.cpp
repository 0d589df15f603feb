/*
 * Runs posted work on a fixed set of named threads (one for a serial queue) and keeps every live
 * queue in a process-wide list so that stopAll can reach them. Work waits in a deque under the
 * queue's mutex; workers take items in order, count themselves running while an item executes, and
 * signal idle once nothing runs or waits. stop marks the queue stopping, drops pending items and
 * joins every worker but the calling thread. The destructor first waits until stopAll no longer
 * pins the queue, and work posted after stopping is logged and dropped.
 */
#include "Platform/WorkQueue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <pthread.h>

#include "Platform/Cancellation.h"
#include "Platform/Log.h"

namespace pf {

namespace {

// Linux keeps 15 characters of a thread's name.
std::string threadName(const std::string& label)
{
  // The name is the text after the last dot of the label, e.g. "app.render" gives "render"; a
  // label ending in a dot falls back to "WorkQueue".
  const std::size_t dot = label.find_last_of('.');
  std::string name = dot == std::string::npos ? label : label.substr(dot + 1);
  if (name.empty()) {
    name = "WorkQueue";
  }
  return name.substr(0, 15);
}

// Every queue alive, for stopAll. Never destroyed: queues held by statics leave it at exit.
struct LiveQueues {
  std::mutex mutex;
  std::condition_variable unpinned;
  std::vector<WorkQueue*> queues;
};

LiveQueues& liveQueues()
{
  // Allocated and never deleted, so queues destroyed during static destruction still find the list
  // and its mutex alive.
  static LiveQueues& live = *new LiveQueues;
  return live;
}

}  // namespace

std::unique_ptr<WorkQueue> WorkQueue::serial(std::string label)
{
  return std::unique_ptr<WorkQueue>(new WorkQueue(std::move(label), 1));
}

std::unique_ptr<WorkQueue> WorkQueue::concurrent(std::string label, unsigned threadCount)
{
  if (threadCount == 0) {
    // hardware_concurrency returns 0 when it cannot tell, so at least one thread is made.
    threadCount = std::max(1u, std::thread::hardware_concurrency());
  }
  return std::unique_ptr<WorkQueue>(new WorkQueue(std::move(label), threadCount));
}

WorkQueue::WorkQueue(std::string label, unsigned threadCount) : label_(std::move(label))
{
  threads_.reserve(threadCount);
  const std::string name = threadName(label_);
  for (unsigned i = 0; i < threadCount; ++i) {
    // The name is captured by value because the local string may be gone before the thread reads
    // it.
    threads_.emplace_back([this, name] {
      pthread_setname_np(pthread_self(), name.c_str());
      runWorker();
    });
  }
  LiveQueues& live = liveQueues();
  const std::lock_guard lock(live.mutex);
  live.queues.push_back(this);
}

WorkQueue::~WorkQueue()
{
  {
    LiveQueues& live = liveQueues();
    std::unique_lock lock(live.mutex);
    // Waits while stopAll holds a pin, so the queue is not freed in the middle of its stop; it
    // then leaves the list, so stopAll cannot pick it again.
    live.unpinned.wait(lock, [this] { return pins_ == 0; });
    live.queues.erase(std::find(live.queues.begin(), live.queues.end(), this));
  }
  stop();
}

void WorkQueue::stop()
{
  // stopMutex_ makes calls from the destructor and from stopAll run one at a time.
  const std::lock_guard stopping(stopMutex_);
  std::deque<Work> dropped;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // Pending items are taken out under the lock but destroyed without it held.
    dropped.swap(items_);
  }
  workAvailable_.notify_all();
  // (The program may end from one of them: that one goes with the process.)
  for (std::thread& thread : threads_) {
    // A worker that ends up calling stop cannot join itself, so it is skipped.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    }
  }
  // `dropped` dies here, on the stopping thread, after the workers are gone.
}

void WorkQueue::stopAll()
{
  cancelAllWork();
  LiveQueues& live = liveQueues();
  // One queue at a time, pinned while it stops so that it outlives the stop (its destructor
  // waits): work ending on one queue may destroy another.
  std::unique_lock lock(live.mutex);
  for (;;) {
    const auto next = std::find_if(live.queues.begin(), live.queues.end(),
                                   [](const WorkQueue* queue) { return !queue->stoppedByAll_; });
    if (next == live.queues.end()) {
      return;
    }
    WorkQueue* queue = *next;
    queue->stoppedByAll_ = true;
    ++queue->pins_;
    lock.unlock();
    queue->stop();
    lock.lock();
    --queue->pins_;
    live.unpinned.notify_all();
  }
}

void WorkQueue::post(Work work)
{
  post(std::move(work), 1);
}

void WorkQueue::post(Work work, int count)
{
  if (!work || count <= 0) {
    return;
  }
  bool queued = false;
  {
    const std::lock_guard lock(mutex_);
    if (!stopping_) {
      // count - 1 copies are queued, then the original is moved in last.
      for (int index = 1; index < count; ++index) {
        items_.push_back(work);
      }
      items_.push_back(std::move(work));
      queued = true;
    }
  }
  if (queued) {
    // A single item wakes one worker; several items wake them all.
    if (count == 1) {
      workAvailable_.notify_one();
    } else {
      workAvailable_.notify_all();
    }
    return;
  }
  log("Warning, WorkQueue %@ is shutting down, posted work dropped", label_);
}

std::size_t WorkQueue::cancelPending()
{
  std::deque<Work> dropped;
  {
    const std::lock_guard lock(mutex_);
    dropped.swap(items_);
    // With nothing running, dropping the pending items leaves the queue idle, so waitUntilIdle
    // callers are woken.
    if (running_ == 0) {
      idle_.notify_all();
    }
  }
  return dropped.size();
}

void WorkQueue::waitUntilIdle()
{
  // A worker waiting for its own queue would never see running_ reach 0.
  if (isOwnThread()) {
    log("Warning, WorkQueue %@ waitUntilIdle called from its own thread", label_);
    return;
  }
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return items_.empty() && running_ == 0; });
}

bool WorkQueue::isOwnThread() const
{
  const std::thread::id self = std::this_thread::get_id();
  return std::any_of(threads_.begin(), threads_.end(), [self](const std::thread& thread) { return thread.get_id() == self; });
}

void WorkQueue::runWorker()
{
  for (;;) {
    Work work;
    {
      std::unique_lock lock(mutex_);
      workAvailable_.wait(lock, [this] { return stopping_ || !items_.empty(); });
      // Once the queue is stopping, a worker leaves even if items remain; stop has already swapped
      // them out.
      if (stopping_) {
        return;
      }
      work = std::move(items_.front());
      items_.pop_front();
      ++running_;
    }
    try {
      work();
    } catch (const std::exception& error) {
      log("Error, WorkQueue %@ work item failed: %@", label_, error.what());
    } catch (...) {
      log("Error, WorkQueue %@ work item failed with an unknown exception", label_);
    }
    // Captures are released before the queue reports idle, so waiters see them gone.
    work = nullptr;
    {
      const std::lock_guard lock(mutex_);
      --running_;
      if (running_ == 0 && items_.empty()) {
        idle_.notify_all();
      }
    }
  }
}

}  // namespace pf
