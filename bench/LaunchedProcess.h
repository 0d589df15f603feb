#pragma once

// For benchmarks that time the application (or themselves) as a fresh process: the core's
// settings in this process, and a launch that reads the child's log until it ends.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/UserDefaults.h"

extern char** environ;

namespace launched {

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The core as the application sets it up, with its files under `folder`; the launched
// application's preferences there too (`folder`/config), with no quick tips window at the start.
struct CoreSetUp {
  explicit CoreSetUp(const std::filesystem::path& folder)
  {
    pf::setLogEcho(false);
    std::filesystem::create_directories(folder / "config" / "Morvalis");
    pf::RunLoop::setCurrent(&runLoop);
    auto defaults = std::make_shared<pf::UserDefaults>(folder / "defaults.plist");
    defaults->registerDefaults(PreferenceDefaults::table());
    pf::UserDefaults::setStandard(defaults);
    registerNodeClasses();
    pf::UserDefaults application(folder / "config" / "Morvalis" / "Preferences.plist");
    application.setBool("Quick Tips Show At Startup 3", false);
    application.synchronize();
  }
  pf::ManualRunLoop runLoop;
};

struct Launch {
  double marked = -1.0;  // seconds from the spawn to the first log line holding the marker
  double alsoMarked = -1.0;  // the same for the second marker, when one is given
  double ended = -1.0;   // seconds from the spawn to the process's end
  double cpu = 0.0;      // CPU seconds of the process
  long peakKilobytes = 0;
};

// Launches `program flag document` on X, with its preferences under `folder`/config, reads its
// log until it ends and notes when a line holds `marker`. Without the marker, `failure` says why.
inline Launch launch(std::string program, std::string flag, const std::filesystem::path& document,
                     const std::filesystem::path& folder, const std::string& marker, std::string& failure,
                     const std::string& alsoMarker = {})
{
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    failure = "no pipe";
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string each(*entry);
    if (each.rfind("XDG_CONFIG_HOME=", 0) != 0 && each.rfind("QT_QPA_PLATFORM=", 0) != 0) {
      environment.push_back(each);
    }
  }
  environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
  environment.push_back("QT_QPA_PLATFORM=xcb");
  std::vector<char*> envp;
  for (std::string& each : environment) {
    envp.push_back(each.data());
  }
  envp.push_back(nullptr);
  std::string file = document.string();
  std::array<char*, 4> argv{program.data(), flag.data(), file.data(), nullptr};
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    failure = "could not launch " + program;
    return {};
  }
  Launch result;
  std::string output;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    output.append(buffer.data(), static_cast<std::size_t>(got));
    if (result.marked < 0.0 && output.find(marker) != std::string::npos) {
      result.marked = secondsSince(start);
    }
    if (!alsoMarker.empty() && result.alsoMarked < 0.0 && output.find(alsoMarker) != std::string::npos) {
      result.alsoMarked = secondsSince(start);
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.ended = secondsSince(start);
  result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.peakKilobytes = usage.ru_maxrss;
  if (result.marked < 0.0) {
    failure = "no timing line; " + program + " said: " + output.substr(0, 400);
  }
  return result;
}

}  // namespace launched
