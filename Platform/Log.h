#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Format.h"

namespace pf {

// The process-wide log line sink. Every line is written to standard error (the system log of a
// desktop session) unless echo is off, then handed to the installed sink, which the application
// uses to keep the persistent log. Safe to call from any thread.

using LogSink = std::function<void(const std::string& message)>;

// Replaces the sink; an empty function removes it. The sink is called without any lock held.
// Returns once calls of the old sink on other threads have returned, so its owner may go away.
void setLogSink(LogSink sink);
// Tests that feed bad input on purpose turn the standard-error echo off.
void setLogEcho(bool enabled);

void logMessage(const std::string& message);

// While it lives, the lines logged on the thread that made it are kept here instead of being
// written: for work done ahead on a worker whose lines belong to a later step of the main
// thread (a document read while the application starts), which logs them there (takeLines).
// Captures nest; the innermost keeps the lines.
class ThreadLogCapture {
public:
  ThreadLogCapture();
  ~ThreadLogCapture();
  ThreadLogCapture(const ThreadLogCapture&) = delete;
  ThreadLogCapture& operator=(const ThreadLogCapture&) = delete;

  std::vector<std::string> takeLines() { return std::move(lines_); }

private:
  friend void logMessage(const std::string& message);
  std::vector<std::string> lines_;
  ThreadLogCapture* outer_;
};

// While it lives, a line already logged on this thread since it was made is counted, not
// written again; a line that differs is written (a few dozen of one format, then only counted).
// When it ends each line met more than once is told again followed by " (N times)", and lines
// left out by "<first left out> (and N more lines like it)". For work that may log a warning for
// each of thousands of records (a document being read), so that the log stays short and still
// names what it folds. Summaries nest; the innermost counts.
class RepeatedLogSummary {
public:
  RepeatedLogSummary();
  ~RepeatedLogSummary();
  RepeatedLogSummary(const RepeatedLogSummary&) = delete;
  RepeatedLogSummary& operator=(const RepeatedLogSummary&) = delete;

  // Whether the line is to be written now (not met before, within its format's budget); counts it.
  bool admit(std::string_view formatText, const std::string& message);

private:
  struct Seen {
    std::string firstMessage;
    long long count = 0;
  };
  std::vector<std::pair<std::string, Seen>> seen_;  // by key (see Log.cpp), in the order first met
  std::vector<std::size_t> index_;                  // sorted positions in seen_, by key
  RepeatedLogSummary* outer_;
};

// Writes the line unless a RepeatedLogSummary of this thread counts it instead.
void logFormattedMessage(std::string_view formatText, const std::string& message);

template <typename... Args>
void log(std::string_view formatText, const Args&... arguments)
{
  logFormattedMessage(formatText, format(formatText, arguments...));
}

}  // namespace pf
