#include "Platform/Log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace pf {

namespace {

// An installed sink and the number of its calls still running.
struct InstalledSink {
  explicit InstalledSink(LogSink function) : function(std::move(function)) {}
  const LogSink function;
  int running = 0;  // guarded by sinkMutex()
};

std::mutex& sinkMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::condition_variable& sinkIdle()
{
  static std::condition_variable idle;
  return idle;
}

std::shared_ptr<InstalledSink>& currentSink()
{
  static std::shared_ptr<InstalledSink> sink;
  return sink;
}

// Sink calls running on this thread: a sink that replaces the sink cannot wait for itself.
thread_local int sinkCallsOnThisThread = 0;

// The capture that keeps this thread's lines, if any.
thread_local ThreadLogCapture* captureOnThisThread = nullptr;

// The summary that counts this thread's repeated lines, if any.
thread_local RepeatedLogSummary* summaryOnThisThread = nullptr;

// "15000" as "15,000".
std::string groupedCount(long long count)
{
  const std::string digits = std::to_string(count);
  std::string grouped;
  grouped.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && digits[i - 1] != '-' && (digits.size() - i) % 3 == 0) {
      grouped.push_back(',');
    }
    grouped.push_back(digits[i]);
  }
  return grouped;
}

// A repeated-line summary's table holds three kinds of entries, told apart by the first
// character of their key: 'm' + format + '\0' + line for each line written (counting the
// identical ones that follow it), 'd' + format for the number of different lines of the format
// written, and 'o' + format for its lines left out past the budget (the first of them kept).
// Different lines of one format written in full; past it they are counted, so that a file whose
// thousands of records each give a line of their own logs a few of them and how many more.
constexpr long long kDifferentLinesPerFormat = 32;

// The format of a summary entry's key.
std::string_view formatOfKey(std::string_view key)
{
  key.remove_prefix(1);
  return key.substr(0, key.find('\0'));
}

std::atomic<bool>& echo()
{
  static std::atomic<bool> enabled{true};
  return enabled;
}

}  // namespace

void setLogSink(LogSink sink)
{
  std::shared_ptr<InstalledSink> next = sink ? std::make_shared<InstalledSink>(std::move(sink)) : nullptr;
  std::unique_lock lock(sinkMutex());
  const std::shared_ptr<InstalledSink> previous = std::move(currentSink());
  currentSink() = std::move(next);
  // The owner of the old sink usually dies right after replacing it: calls that other threads
  // started before the swap must have returned first.
  if (previous && sinkCallsOnThisThread == 0) {
    sinkIdle().wait(lock, [&] { return previous->running == 0; });
  }
}

void setLogEcho(bool enabled)
{
  echo().store(enabled);
}

ThreadLogCapture::ThreadLogCapture() : outer_(captureOnThisThread)
{
  captureOnThisThread = this;
}

ThreadLogCapture::~ThreadLogCapture()
{
  captureOnThisThread = outer_;
}

RepeatedLogSummary::RepeatedLogSummary() : outer_(summaryOnThisThread)
{
  summaryOnThisThread = this;
}

RepeatedLogSummary::~RepeatedLogSummary()
{
  summaryOnThisThread = outer_;
  for (const auto& [key, seen] : seen_) {
    if (key[0] == 'm' && seen.count > 1) {
      logFormattedMessage(formatOfKey(key), seen.firstMessage + " (" + groupedCount(seen.count) + " times)");
    } else if (key[0] == 'o') {
      logFormattedMessage(formatOfKey(key), seen.count == 1 ? seen.firstMessage
                                                              : seen.firstMessage + " (and " + groupedCount(seen.count - 1) +
                                                                  " more lines like it)");
    }
  }
}

bool RepeatedLogSummary::admit(std::string_view formatText, const std::string& message)
{
  const auto byKey = [this](std::size_t position, std::string_view text) { return seen_[position].first < text; };
  // The entry of `key`, made with `first` and a count of 0 when there is none yet.
  const auto entry = [&](std::string key, const std::string& first) -> Seen& {
    const auto found = std::lower_bound(index_.begin(), index_.end(), std::string_view(key), byKey);
    if (found != index_.end() && seen_[*found].first == key) {
      return seen_[*found].second;
    }
    index_.insert(found, seen_.size());
    seen_.emplace_back(std::move(key), Seen{first, 0});
    return seen_.back().second;
  };
  // Only identical lines are counted together: lines of one format that differ (each naming its
  // own record) are each written, up to the budget.
  std::string lineKey;
  lineKey.reserve(2 + formatText.size() + message.size());
  lineKey.append("m").append(formatText).push_back('\0');
  lineKey.append(message);
  const auto found = std::lower_bound(index_.begin(), index_.end(), std::string_view(lineKey), byKey);
  if (found != index_.end() && seen_[*found].first == lineKey) {
    ++seen_[*found].second.count;
    return false;
  }
  // Keys built by appending (GCC 12 warns about `"d" + std::string(...)` where nothing is wrong).
  const auto keyOf = [formatText](char kind) {
    std::string key(1, kind);
    key.append(formatText);
    return key;
  };
  Seen& different = entry(keyOf('d'), std::string());
  if (different.count < kDifferentLinesPerFormat) {
    ++different.count;
    ++entry(std::move(lineKey), message).count;
    return true;
  }
  // Past the budget a line is only counted, not kept (a hostile file could give millions).
  ++entry(keyOf('o'), message).count;
  return false;
}

void logFormattedMessage(std::string_view formatText, const std::string& message)
{
  if (summaryOnThisThread != nullptr && !summaryOnThisThread->admit(formatText, message)) {
    return;
  }
  logMessage(message);
}

void logMessage(const std::string& message)
{
  if (captureOnThisThread != nullptr) {
    captureOnThisThread->lines_.push_back(message);
    return;
  }
  if (echo().load()) {
    // One write per line so that lines from several threads do not interleave.
    const std::string line = message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  std::shared_ptr<InstalledSink> sink;
  {
    const std::lock_guard lock(sinkMutex());
    sink = currentSink();
    if (!sink) {
      return;
    }
    ++sink->running;
  }
  struct Finished {
    InstalledSink& sink;
    ~Finished()
    {
      --sinkCallsOnThisThread;
      {
        const std::lock_guard lock(sinkMutex());
        --sink.running;
      }
      sinkIdle().notify_all();
    }
  };
  ++sinkCallsOnThisThread;
  const Finished finished{*sink};
  sink->function(message);
}

}  // namespace pf
