/*
 * Drives a test's run loop by hand. Timers and end-of-pass observers live in RunLoopSlot records
 * held by shared_ptr, so the returned Timer or EndOfPassObserver and the loop refer to the same
 * slot; a slot no longer armed is dropped lazily, by dropDisarmed or by the erase in endPass.
 * Posted functions go into a mutex-guarded deque, the only state shared across threads, and
 * advance() and runPending() take them out in batches. Each timer fire, each non-empty batch and
 * each runEvent ends with endPass(), which calls the observers once per pass.
 */
#include "Platform/ManualRunLoop.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pf {

ManualRunLoop::~ManualRunLoop()
{
  resignCurrent();
  // Moved out first: disarming may run code that touches this loop's lists.
  std::vector<ArmedTimer> timers = std::move(timers_);
  std::vector<std::shared_ptr<RunLoopSlot>> observers = std::move(observers_);
  for (ArmedTimer& timer : timers) {
    timer.slot->disarm();
  }
  for (const std::shared_ptr<RunLoopSlot>& observer : observers) {
    observer->disarm();
  }
}

void ManualRunLoop::post(Callback function)
{
  // An empty function is not queued, so runPending never calls an empty std::function.
  if (!function) {
    return;
  }
  {
    const std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(function));
  }
  // Notified after the lock is released, so a woken waitUntilPosted thread can take the mutex at
  // once.
  postedChanged_.notify_all();
}

void ManualRunLoop::waitUntilPosted() const
{
  std::unique_lock lock(postedMutex_);
  // The predicate guards against spurious wakeups and returns at once when something is already
  // queued.
  postedChanged_.wait(lock, [this] { return !posted_.empty(); });
}

EndOfPassObserver ManualRunLoop::addEndOfPassObserver(Callback observer)
{
  if (!observer) {
    return EndOfPassObserver();
  }
  auto slot = std::make_shared<RunLoopSlot>(std::move(observer));
  observers_.push_back(slot);
  return EndOfPassObserver(std::move(slot));
}

Timer ManualRunLoop::scheduleTimer(double seconds, bool repeats, Callback callback)
{
  auto slot = std::make_shared<RunLoopSlot>(std::move(callback));
  // The due time counts from the loop's now_, so a timer armed inside a callback counts from that
  // callback's due time; order gives each arming a rising tie-breaker.
  timers_.push_back(ArmedTimer{slot, now_ + seconds, seconds, repeats, nextOrder_++});
  return Timer(std::move(slot));
}

void ManualRunLoop::dropDisarmed()
{
  std::erase_if(timers_, [](const ArmedTimer& timer) { return !timer.slot->isArmed(); });
}

int ManualRunLoop::advance(double seconds)
{
  runPending();
  // Example: advance(-1) or advance(NaN) at now_ 5 gives target 5, so only timers already due
  // fire.
  const double target = now_ + (std::isnan(seconds) || seconds < 0.0 ? 0.0 : seconds);
  int fired = 0;
  for (;;) {
    // Pruned each round, since a callback may disarm timers, including the next one found.
    dropDisarmed();
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const ArmedTimer& a, const ArmedTimer& b) {
      return a.dueTime < b.dueTime || (a.dueTime == b.dueTime && a.order < b.order);
    });
    if (next == timers_.end() || next->dueTime > target) {
      break;
    }
    // max keeps time from going back when a timer was armed with a negative delay.
    now_ = std::max(now_, next->dueTime);
    // Held before the timer may be erased or disarmed, so the call below still has its callback.
    const std::shared_ptr<const Callback> callback = next->slot->callback();
    if (next->repeats) {
      // Re-armed from its due time rather than now_, so repeated fires do not drift; the fresh
      // order sorts it after timers armed earlier for that same time.
      next->dueTime += next->interval;
      next->order = nextOrder_++;
    } else {
      // Taken off before the call: the callback may arm new timers, which reallocates timers_.
      const std::shared_ptr<RunLoopSlot> slot = next->slot;
      timers_.erase(next);
      slot->disarm();
    }
    ++fired;
    (*callback)();
    endPass();
  }
  // Time ends at the target even when no timer fired.
  now_ = std::max(now_, target);
  return fired;
}

int ManualRunLoop::runPending()
{
  std::deque<Callback> batch;
  {
    const std::lock_guard lock(postedMutex_);
    // Swapped under the lock, so functions posted by the batch itself, or by other threads
    // meanwhile, land in the emptied queue for the next call.
    batch.swap(posted_);
  }
  // No pass, and so no observer calls, when nothing was queued.
  if (batch.empty()) {
    return 0;
  }
  for (const Callback& function : batch) {
    function();
  }
  endPass();
  return static_cast<int>(batch.size());
}

void ManualRunLoop::runEvent(const Callback& event)
{
  if (event) {
    event();
  }
  endPass();
}

void ManualRunLoop::endPass()
{
  // An observer that ends a pass itself (by running another event) does not call the
  // observers again from inside their own round.
  if (inEndPass_) {
    return;
  }
  inEndPass_ = true;
  // Clears the flag on every way out of the scope, including when an observer throws.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{inEndPass_};
  std::erase_if(observers_, [](const std::shared_ptr<RunLoopSlot>& slot) { return !slot->isArmed(); });
  // A copy: observers may add or remove observers while they run.
  const std::vector<std::shared_ptr<RunLoopSlot>> observers = observers_;
  for (const std::shared_ptr<RunLoopSlot>& observer : observers) {
    // An observer whose callback() is empty by now, as after an earlier observer in this round
    // disarmed it, is skipped.
    if (const std::shared_ptr<const Callback> callback = observer->callback()) {
      (*callback)();
    }
  }
}

std::size_t ManualRunLoop::armedTimerCount() const
{
  // Counts only armed slots: disarmed timers stay in timers_ until the next advance prunes them.
  return static_cast<std::size_t>(
      std::count_if(timers_.begin(), timers_.end(), [](const ArmedTimer& timer) { return timer.slot->isArmed(); }));
}

bool ManualRunLoop::hasPending() const
{
  const std::lock_guard lock(postedMutex_);
  return !posted_.empty();
}

}  // namespace pf
