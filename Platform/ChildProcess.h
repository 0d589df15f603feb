#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pf {

// Runs a program as a separate process, for work that must not run inside ours: work that may
// take longer or more memory than its file is worth, or a library that keeps what it should free.
// The process works in a private temporary folder (its TMPDIR too) holding its input file and the
// file it writes, removed afterwards whatever happened; no shell is involved. It is killed when it
// has used its processor time, or when it waits on something: its processor time has not grown by
// kLeastProgress over the last waitAllowance of real time, nor was it seen ready to run. A busy
// machine that gives it only a little of its time, or none for a while, never stops it, however
// long that takes in real time: only the work it did says what its file costs. Where the system does not say what processor time it used, the kernel's
// own limit of processor time stops it a little past its limit, and real time (three times the
// limit, and the wait allowance) only once it waits. It may write at most maxFileBytes to any one
// file and use at most memoryLimit of address space; its messages (standard output and error) are
// read through a pipe, of which the first and the last kMaxMessageBytes are kept. Safe to call from
// any thread.
class ChildProcess {
public:
  static constexpr std::size_t kMaxMessageBytes = 4096;
  // The real time over which a process that works uses kLeastProgress of processor time at least,
  // or is seen ready to run (waiting for a processor): one that does neither waits on something
  // rather than works.
  static constexpr std::chrono::seconds kWaitAllowance{10};
  static constexpr std::chrono::milliseconds kLeastProgress{1};

  struct Job {
    std::string program;  // its full path
    std::span<const std::uint8_t> input;
    const char* inputName;   // in the private folder
    const char* outputName;  // in the private folder; nullptr when the run writes no file
    // Its arguments after its name, given the full paths of its input and output files.
    std::function<std::vector<std::string>(const std::string& input, const std::string& output)> arguments;
    std::chrono::milliseconds timeLimit;  // of processor time
    std::uint64_t maxFileBytes;
    std::uint64_t memoryLimit;  // of address space; 0: none
    std::chrono::milliseconds waitAllowance = kWaitAllowance;  // see kWaitAllowance
  };

  // How a run ended.
  struct Result {
    bool ran = false;  // false when the program could not even start (`failure` says why)
    std::string failure;
    bool outOfTime = false;  // used its processor time
    // Stopped by real time with processor time to spare: it waited on something rather than
    // worked, which says nothing of what the file costs.
    bool stoppedWaiting = false;
    bool outOfRoom = false;    // wrote more than the job's maxFileBytes to a file
    int status = 0;            // as waitpid gives it
    std::string messages;      // the first kMaxMessageBytes
    std::string lastMessages;  // the last kMaxMessageBytes
    std::optional<std::vector<std::uint8_t>> output;
    bool succeeded() const;
    // Its exit status, or -1 when a signal ended it.
    int exitStatus() const;
  };

  static Result run(const Job& job);

  // The first non-empty line of a process's messages, for the log.
  static std::string firstMessage(const std::string& messages);
};

}  // namespace pf
