#pragma once

// A gate for work that runs on other threads: the work arrives at it and waits until the test
// opens it, so that the test can look at what the caller's thread does meanwhile without waiting
// for time. Work that arrives on the test's own thread is noted and let through at once (it
// would otherwise wait for itself).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace testsupport {

class WorkGate {
public:
  // Opens the gate when the test leaves its scope, also by a failed assertion: work held at it
  // must not keep the export it belongs to from ending. Hold the gate in a shared pointer that
  // the work keeps too, since the work may arrive after the test's scope.
  class OpenOnExit {
  public:
    explicit OpenOnExit(std::shared_ptr<WorkGate> gate) : gate_(std::move(gate)) {}
    ~OpenOnExit() { gate_->open(); }
    OpenOnExit(const OpenOnExit&) = delete;
    OpenOnExit& operator=(const OpenOnExit&) = delete;

  private:
    std::shared_ptr<WorkGate> gate_;
  };

  // Called by the work. Blocks until open() unless it runs on the thread that made the gate.
  void arrive()
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrivals_;
    if (std::this_thread::get_id() == owner_) {
      arrivedOnOwnerThread_ = true;
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Blocks until work has arrived `count` times in all.
  void waitForArrivals(int count)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, count] { return arrivals_ >= count; });
  }
  void open()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool arrivedOnOwnerThread() const
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivedOnOwnerThread_;
  }

private:
  const std::thread::id owner_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int arrivals_ = 0;
  bool open_ = false;
  bool arrivedOnOwnerThread_ = false;
};

}  // namespace testsupport
