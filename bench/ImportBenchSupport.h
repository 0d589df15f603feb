#pragma once

// What the import benchmarks share: a generated file in a temporary folder, CPU timing of every
// thread of the process, and `rsvg-convert` run on the file as a baseline process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

namespace importbench {

// `text` written as `name` into a temporary folder that goes with the object.
struct TemporaryFile {
  TemporaryFile(std::string contents, const std::string& name)
    : text(std::move(contents))
  {
    char pattern[] = "/tmp/morvalis-import-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      folder = pattern;
      path = folder / name;
      std::ofstream(path, std::ios::binary) << text;
    }
  }
  ~TemporaryFile()
  {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  std::span<const std::uint8_t> bytes() const
  {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
  std::string text;
  std::filesystem::path folder;
  std::filesystem::path path;
};

inline double processSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1.0e9;
}

// Runs `body` once per iteration and reports its CPU time (all threads) as the time, and its wall
// time as a counter.
template <typename Body>
void timeCpu(benchmark::State& state, Body body)
{
  double wall = 0.0;
  for (auto _ : state) {
    const double cpuStart = processSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    body();
    state.SetIterationTime(processSeconds() - cpuStart);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  }
  state.counters["wall s"] = wall / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// The baseline: `rsvg-convert` writing the file as a PNG beside it, as a process of its own; the
// time is the child's user and system time. Its peak ("peak MB") is taken by /usr/bin/time
// (Debian package time), which starts it from a small process: a child forked from this one
// would count this process's pages as its own. `zoom`, when above 0, scales the file's own size.
inline void rsvgConvert(benchmark::State& state, const TemporaryFile& file, double zoom = 0)
{
  const std::string zoomText = std::to_string(zoom > 0 ? zoom : 1.0);
  const std::string output = (file.folder / "baseline.png").string();
  if (access("/usr/bin/rsvg-convert", X_OK) != 0) {
    state.SkipWithError("rsvg-convert is missing (Debian package librsvg2-bin): no baseline");
    return;
  }
  const std::string peakFile = (file.folder / "rsvg-peak.txt").string();
  const bool timeTool = access("/usr/bin/time", X_OK) == 0;
  double wall = 0.0;
  for (auto _ : state) {
    const auto wallStart = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      if (timeTool) {
        execl("/usr/bin/time", "time", "-f", "%M", "-o", peakFile.c_str(), "/usr/bin/rsvg-convert", "-z",
              zoomText.c_str(), "-o", output.c_str(), file.path.c_str(), nullptr);
      } else {
        execl("/usr/bin/rsvg-convert", "rsvg-convert", "-z", zoomText.c_str(), "-o", output.c_str(),
              file.path.c_str(), nullptr);
      }
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("rsvg-convert failed");
      break;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const auto seconds = [](const timeval& time) {
      return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1.0e6;
    };
    state.SetIterationTime(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    double peakKiB = 0.0;
    if (timeTool && (std::ifstream(peakFile) >> peakKiB)) {
      state.counters["peak MB"] = peakKiB / 1024.0;
    }
  }
  state.counters["wall s"] = wall / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

}  // namespace importbench
