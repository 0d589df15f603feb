#include "Platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A job running `script` under /bin/sh, with `timeLimit` of processor time and `waitAllowance`.
pf::ChildProcess::Job shellJob(const std::string& script, std::chrono::milliseconds timeLimit,
                               std::chrono::milliseconds waitAllowance)
{
  pf::ChildProcess::Job job{"/bin/sh",
                            {},
                            "input",
                            nullptr,
                            [script](const std::string&, const std::string&) {
                              return std::vector<std::string>{"-c", script};
                            },
                            timeLimit,
                            std::uint64_t{1} << 20,
                            0};
  job.waitAllowance = waitAllowance;
  return job;
}

// A process that works a little at a time, as on a machine that gives it little of its time, runs
// to its end however long that takes in real time: it is stopped only by the processor time it
// used (one ready to run that gets no processor at all is not stopped either). One that uses none (it waits on something) is stopped once the allowance has passed, and
// one that works without end at its processor time.
TEST(ChildProcess, OnlyWorkOrWaitingStopsAProcessNotTheMachineBeingBusy)
{
  using std::chrono::milliseconds;
  // 55 rounds of a millisecond or two of work, each followed by 80 ms asleep: over 4.4 s of real
  // time (more than three times its processor time limit and the allowance) in a tenth of a second
  // or so of processor time, and never 2 s without working.
  const std::string slowWorker =
      "r=0; while [ $r -lt 55 ]; do i=0; while [ $i -lt 300 ]; do i=$((i+1)); done; sleep 0.08; r=$((r+1)); done; "
      "echo finished";
  const pf::ChildProcess::Result slow = pf::ChildProcess::run(shellJob(slowWorker, milliseconds(500), milliseconds(2000)));
  EXPECT_TRUE(slow.succeeded()) << slow.failure;
  EXPECT_FALSE(slow.stoppedWaiting);
  EXPECT_FALSE(slow.outOfTime);
  EXPECT_NE(slow.messages.find("finished"), std::string::npos);

  const pf::ChildProcess::Result waiting = pf::ChildProcess::run(shellJob("exec sleep 600", milliseconds(500), milliseconds(2000)));
  EXPECT_TRUE(waiting.ran);
  EXPECT_TRUE(waiting.stoppedWaiting);
  EXPECT_FALSE(waiting.outOfTime);

  const pf::ChildProcess::Result endless = pf::ChildProcess::run(shellJob("while :; do :; done", milliseconds(300), milliseconds(2000)));
  EXPECT_TRUE(endless.ran);
  EXPECT_TRUE(endless.outOfTime);
  EXPECT_FALSE(endless.stoppedWaiting);
}

}  // namespace

// A program that cannot be run (missing, not executable, not a program at all) never ran: its
// failure says why, and is not taken for the program's own exit. A program that runs and exits
// with the same status as a failed start (127) did run.
TEST(ChildProcess, AProgramThatCannotStartIsToldApartFromOneThatFails)
{
  const std::string notExecutable = ::testing::TempDir() + "morvalis-not-executable";
  {
    std::ofstream out(notExecutable);
    out << "#!/bin/sh\nexit 0\n";
  }
  std::filesystem::permissions(notExecutable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string folder = ::testing::TempDir();
  const struct {
    std::string program;
    std::string failure;
  } cases[] = {
      {"/nonexistent/morvalis-helper", "could not start morvalis-helper: No such file or directory"},
      {notExecutable, "could not start morvalis-not-executable: Permission denied"},
      {folder, "could not start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    pf::ChildProcess::Job job = shellJob("exit 0", std::chrono::seconds(5), std::chrono::seconds(5));
    job.program = c.program;
    const pf::ChildProcess::Result result = pf::ChildProcess::run(job);
    EXPECT_FALSE(result.ran);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.failure.rfind(c.failure, 0), 0u) << result.failure;
  }
  const pf::ChildProcess::Result failing =
      pf::ChildProcess::run(shellJob("exit 127", std::chrono::seconds(5), std::chrono::seconds(5)));
  EXPECT_TRUE(failing.ran);
  EXPECT_EQ(failing.exitStatus(), 127);
  EXPECT_TRUE(failing.failure.empty());
}
