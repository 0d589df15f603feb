#include "Platform/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "Platform/FileAccess.h"

extern char** environ;

namespace pf {

namespace {

// A private folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
  TemporaryFolder()
  {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "morvalis-run-XXXXXX").string();
    if (error) {
      pattern = "/tmp/morvalis-run-XXXXXX";
    }
    if (::mkdtemp(pattern.data())) {
      path_ = pattern;
    }
  }
  ~TemporaryFolder()
  {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  bool isValid() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const char* name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// Closes a POSIX descriptor on every exit.
class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1)
  {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

private:
  int fd_;
};

// The processor time the process `pid` has used so far; nullopt when the system does not say.
std::optional<std::chrono::nanoseconds> processorTime(pid_t pid)
{
  clockid_t clock = 0;
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
    return std::nullopt;
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Whether the process `pid` is ready to run, waiting for a processor rather than on something
// ('R' in its /proc stat); false when the system does not say.
bool isRunnable(pid_t pid)
{
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return false;
  }
  // The state follows the name, which is in parentheses and may hold any character.
  const std::size_t nameEnd = line.rfind(')');
  return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'R';
}

}  // namespace

ChildProcess::Result ChildProcess::run(const Job& job)
{
  Result result;
  auto failed = [&](std::string reason) {
    result.failure = std::move(reason);
    return result;
  };
  const std::string& program = job.program;
  const std::string name = std::filesystem::path(program).filename().string();
  TemporaryFolder folder;
  if (!folder.isValid()) {
    return failed(std::string("could not create a temporary folder: ") + std::strerror(errno));
  }
  const std::string input = folder.file(job.inputName).string();
  const std::string output = job.outputName ? folder.file(job.outputName).string() : std::string();
  {
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(job.input.data()), static_cast<std::streamsize>(job.input.size()));
    if (!out) {
      return failed("could not write its input file " + input);
    }
  }

  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> arguments = {name};
  if (job.arguments) {
    const std::vector<std::string> rest = job.arguments(input, output);
    arguments.insert(arguments.end(), rest.begin(), rest.end());
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // A program keeps its own temporary files in TMPDIR: they go into the private folder too, so that a
  // killed run leaves nothing behind.
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with("TMPDIR=") && !variable.starts_with("TEMP=") && !variable.starts_with("TMP=")) {
      environment.emplace_back(variable);
    }
  }
  for (const char* name : {"TMPDIR=", "TEMP=", "TMP="}) {
    environment.push_back(name + folder.path().string());
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  const std::string workingFolder = folder.path().string();
  // The system's own guard behind ours, should the process's time not be readable: a few seconds
  // past the limit the kernel stops it.
  const auto limitSeconds =
      static_cast<rlim_t>(std::chrono::ceil<std::chrono::seconds>(job.timeLimit).count()) + 2;
  const rlimit processor = {limitSeconds, limitSeconds + 1};
  const rlimit fileSize = {static_cast<rlim_t>(job.maxFileBytes), static_cast<rlim_t>(job.maxFileBytes)};
  const rlimit memory = {static_cast<rlim_t>(job.memoryLimit), static_cast<rlim_t>(job.memoryLimit)};

  Descriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int ends[2] = {-1, -1};
  if (nothing.get() < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
    return failed("could not prepare the process");
  }
  Descriptor reading(ends[0]);
  Descriptor writing(ends[1]);
  // The child writes here why it could not become the program (its errno); a successful exec
  // closes it unwritten.
  int startEnds[2] = {-1, -1};
  if (::pipe2(startEnds, O_CLOEXEC) != 0) {
    return failed("could not prepare the process");
  }
  Descriptor startFailure(startEnds[0]);
  Descriptor startFailureWriting(startEnds[1]);

  const pid_t pid = ::fork();
  if (pid < 0) {
    return failed("could not start " + name + ": " + std::strerror(errno));
  }
  if (pid == 0) {
    const auto giveUp = [&](int code) {
      const int error = errno;
      (void)!::write(startFailureWriting.get(), &error, sizeof error);
      ::_exit(code);
    };
    if (::dup2(nothing.get(), STDIN_FILENO) < 0 || ::dup2(writing.get(), STDOUT_FILENO) < 0 ||
        ::dup2(writing.get(), STDERR_FILENO) < 0 || ::setrlimit(RLIMIT_FSIZE, &fileSize) != 0 ||
        (job.memoryLimit > 0 && ::setrlimit(RLIMIT_AS, &memory) != 0) || ::setrlimit(RLIMIT_CPU, &processor) != 0 ||
        ::chdir(workingFolder.c_str()) != 0) {
      giveUp(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    giveUp(127);
  }
  writing.reset();
  startFailureWriting.reset();
  {
    // Ends at once: the exec closes the pipe, or the child writes why it failed and exits.
    int error = 0;
    ssize_t count = 0;
    while ((count = ::read(startFailure.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (count > 0) {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return failed("could not start " + name + ": " +
                    (count == sizeof error ? std::string(std::strerror(error)) : std::string("no reason given")));
    }
  }
  result.ran = true;

  // Messages are drained as they come so that the process never blocks on them; the first few
  // kilobytes are kept for the log and the rest is dropped unread into memory.
  char chunk[16384];
  bool messagesOpen = true;
  // Takes what the pipe holds (waiting up to `wait` ms for it): Read::Some, Read::None, or
  // Read::Closed once it is closed or broken.
  enum class Read { Some, None, Closed };
  const auto readMessages = [&](int wait) {
    pollfd waiting{reading.get(), POLLIN, 0};
    if (::poll(&waiting, 1, wait) <= 0) {
      return Read::None;
    }
    const ssize_t count = ::read(reading.get(), chunk, sizeof chunk);
    if (count > 0) {
      const std::size_t room =
          kMaxMessageBytes - std::min(result.messages.size(), kMaxMessageBytes);
      result.messages.append(chunk, std::min<std::size_t>(static_cast<std::size_t>(count), room));
      result.lastMessages.append(chunk, static_cast<std::size_t>(count));
      if (result.lastMessages.size() > kMaxMessageBytes) {
        result.lastMessages.erase(0, result.lastMessages.size() - kMaxMessageBytes);
      }
      return Read::Some;
    }
    return count < 0 && (errno == EINTR || errno == EAGAIN) ? Read::None : Read::Closed;
  };
  const auto start = std::chrono::steady_clock::now();
  // Real time only stops a process that waits rather than works: one whose processor time has not
  // grown by kLeastProgress within the last wait allowance. Where its processor time cannot be
  // read, the kernel's limit (RLIMIT_CPU above) stands for ours, and real time stops it only at
  // three times its limit and the allowance.
  const auto lastResort = start + 3 * job.timeLimit + job.waitAllowance;
  auto lastProgress = start;
  std::chrono::nanoseconds usedAtLastProgress{0};
  int status = 0;
  for (;;) {
    if (messagesOpen) {
      messagesOpen = readMessages(5) != Read::Closed;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // What it wrote last may still wait in the pipe (its last line says what a page took). The
      // process is gone; only something it started could still hold the pipe open, so reading
      // stops when the pipe is empty or after a second.
      const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (messagesOpen && std::chrono::steady_clock::now() < drained) {
        const Read read = readMessages(0);
        messagesOpen = read == Read::Some;
      }
      break;
    }
    if (done < 0 && errno != EINTR) {
      result.ran = false;
      return failed("lost its " + name + " process: " + std::strerror(errno));
    }
    const auto now = std::chrono::steady_clock::now();
    const std::optional<std::chrono::nanoseconds> used = processorTime(pid);
    // Work done, or a process ready to run that the machine gives no processor to, is no waiting.
    if (used && (*used - usedAtLastProgress >= kLeastProgress || isRunnable(pid))) {
      usedAtLastProgress = *used;
      lastProgress = now;
    }
    const bool worked = used && *used >= job.timeLimit;
    const bool waiting = used ? now - lastProgress >= job.waitAllowance : now >= lastResort;
    if (worked || waiting) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      (worked ? result.outOfTime : result.stoppedWaiting) = true;
      result.status = status;
      return result;  // nothing it wrote is read
    }
  }
  result.status = status;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    result.outOfTime = true;
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
    result.outOfRoom = true;
  } else if (job.outputName && result.succeeded()) {
    result.output = readRegularFile(output, static_cast<std::size_t>(job.maxFileBytes));
  }
  return result;
}


bool ChildProcess::Result::succeeded() const
{
  return ran && !outOfTime && !stoppedWaiting && !outOfRoom && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int ChildProcess::Result::exitStatus() const
{
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProcess::firstMessage(const std::string& messages)
{
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) {
      end = messages.size();
    }
    const std::string line = messages.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string::npos) {
      return line.size() > 300 ? line.substr(0, 300) : line;
    }
    start = end + 1;
  }
  return "no message";
}

}  // namespace pf
