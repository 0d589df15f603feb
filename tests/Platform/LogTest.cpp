#include "Platform/Log.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Whoever removes the sink may destroy what it writes into at once: a line that another thread
// is handing to the old sink at that moment must have been handled by then.
TEST(Log, RemovingTheSinkWaitsForCallsInProgress)
{
  pf::setLogEcho(false);
  std::atomic<bool> entered{false};
  std::atomic<bool> mayFinish{false};
  auto lines = std::make_unique<std::atomic<int>>(0);
  std::atomic<int>* counter = lines.get();
  pf::setLogSink([&, counter](const std::string&) {
    entered = true;
    while (!mayFinish) {
      std::this_thread::yield();
    }
    ++*counter;
  });
  std::thread writer([] { pf::log("a line from a worker"); });
  while (!entered) {
    std::this_thread::yield();
  }
  std::atomic<bool> removed{false};
  int linesAtRemoval = -1;
  std::thread remover([&] {
    pf::setLogSink(nullptr);
    linesAtRemoval = *counter;
    removed = true;
  });
  // Gives an early return the chance to show; the result does not depend on the pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool removedEarly = removed;
  mayFinish = true;
  remover.join();
  writer.join();
  EXPECT_FALSE(removedEarly);
  EXPECT_EQ(linesAtRemoval, 1);
  lines.reset();
  pf::log("no sink any more");  // must not reach the destroyed counter
  pf::setLogEcho(true);
}

// A sink may log and may replace itself without waiting for its own call.
TEST(Log, SinkMayLogAndReplaceItself)
{
  pf::setLogEcho(false);
  int calls = 0;
  pf::setLogSink([&](const std::string& message) {
    ++calls;
    if (message == "first") {
      pf::log("nested");
      pf::setLogSink(nullptr);
    }
  });
  pf::log("first");
  pf::log("after removal");
  EXPECT_EQ(calls, 2);
  pf::setLogEcho(true);
}

// A capture keeps the lines of its own thread only, until taken; an inner capture keeps the lines
// while it lives, and the outer one those after it.
TEST(Log, CaptureKeepsTheLinesOfItsThread)
{
  pf::setLogEcho(false);
  std::vector<std::string> sunk;
  pf::setLogSink([&sunk](const std::string& message) { sunk.push_back(message); });
  std::vector<std::string> outerLines;
  std::vector<std::string> innerLines;
  {
    pf::ThreadLogCapture outer;
    pf::log("outer %d", 1);
    {
      pf::ThreadLogCapture inner;
      pf::log("inner");
      std::thread([] { pf::log("from another thread"); }).join();
      innerLines = inner.takeLines();
    }
    pf::log("outer %d", 2);
    outerLines = outer.takeLines();
  }
  pf::log("after");
  pf::setLogSink(nullptr);
  pf::setLogEcho(true);
  EXPECT_EQ(outerLines, (std::vector<std::string>{"outer 1", "outer 2"}));
  EXPECT_EQ(innerLines, (std::vector<std::string>{"inner"}));
  EXPECT_EQ(sunk, (std::vector<std::string>{"from another thread", "after"}));
}

// A warning each of thousands of records gives: identical lines are written once and counted,
// lines that differ (each naming its record) are each written up to a few dozen of one format,
// and the rest are counted under the first left out; lines of other formats, and those of other
// threads, are written as they come. No line stands for others it does not name.
TEST(Log, RepeatedSummaryCountsIdenticalLinesAndNamesWhatItFolds)
{
  pf::setLogEcho(false);
  std::vector<std::string> sunk;
  pf::setLogSink([&sunk](const std::string& message) { sunk.push_back(message); });
  {
    pf::RepeatedLogSummary summary;
    for (int i = 1; i <= 15000; ++i) {
      pf::log("Warning, <Shape %d> has no parameters", i);
      pf::log("Warning, %@ has the wrong type", std::string("'Auto regenerate'"));
      if (i == 2) {
        pf::log("Loading %@", std::string("once"));
        std::thread([] { pf::log("Warning, <Shape %d> has no parameters", 0); }).join();
      }
    }
    {
      pf::RepeatedLogSummary inner;
      pf::log("inner %d", 1);
      pf::log("inner %d", 2);
      pf::log("inner %d", 1);
    }
  }
  pf::log("Warning, <Shape %d> has no parameters", 15001);
  pf::setLogSink(nullptr);
  pf::setLogEcho(true);
  std::vector<std::string> expected = {"Warning, <Shape 1> has no parameters", "Warning, 'Auto regenerate' has the wrong type",
                                       "Warning, <Shape 2> has no parameters", "Loading once",
                                       "Warning, <Shape 0> has no parameters"};
  for (int i = 3; i <= 32; ++i) {
    expected.push_back("Warning, <Shape " + std::to_string(i) + "> has no parameters");
  }
  for (const char* line : {"inner 1", "inner 2", "inner 1 (2 times)",
                           "Warning, 'Auto regenerate' has the wrong type (15,000 times)",
                           "Warning, <Shape 33> has no parameters (and 14,967 more lines like it)",
                           "Warning, <Shape 15001> has no parameters"}) {
    expected.emplace_back(line);
  }
  EXPECT_EQ(sunk, expected);
}

// Seven entries of a file with values of the wrong type log seven lines, each with its name.
TEST(Log, RepeatedSummaryWritesEachDifferentLineOfAFewRecords)
{
  pf::setLogEcho(false);
  std::vector<std::string> sunk;
  pf::setLogSink([&sunk](const std::string& message) { sunk.push_back(message); });
  const std::vector<std::string> names = {"Auto regenerate", "Snap nodes to grid", "Zoom", "Grid", "Quality",
                                          "Scroll", "Theme"};
  {
    pf::RepeatedLogSummary summary;
    for (const std::string& name : names) {
      pf::log("Warning, '%@' has the wrong type", name);
    }
  }
  pf::setLogSink(nullptr);
  pf::setLogEcho(true);
  ASSERT_EQ(sunk.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(sunk[i], "Warning, '" + names[i] + "' has the wrong type");
  }
}

}  // namespace
