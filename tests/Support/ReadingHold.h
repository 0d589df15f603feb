#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "MorvNode/Model/MVParameterFile.h"

namespace testsupport {

// Holds the file parameters' reading queue (reads and thumbnails) back until released, so that
// what a test does comes before the reads it starts. Lets it go when it goes, so that a test that
// fails while holding it leaves the queue free for the next.
class ReadingHold {
public:
  ReadingHold()
  {
    MVParameterFile::postToReadingQueue([gate = gate_] {
      std::unique_lock lock(gate->mutex);
      gate->changed.wait(lock, [&] { return gate->released; });
    });
  }
  ~ReadingHold() { release(); }
  ReadingHold(const ReadingHold&) = delete;
  ReadingHold& operator=(const ReadingHold&) = delete;

  void release()
  {
    {
      const std::lock_guard lock(gate_->mutex);
      gate_->released = true;
    }
    gate_->changed.notify_all();
  }

private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace testsupport
