// A document whose import box holds a hostile SVG (one path of 80,000 segments, copied 100,000
// times through five levels of <use>): how long the window takes to show its first preview,
// beside the same document with a plain box (the baseline, same run); how long the process takes
// to end after that (quitting closes the document while the box's file is still being read);
// and, in the core, how long the reading thread keeps working once the read is called off
// (the box deleted, its document closed, an undo), beside the whole read left to run.
//
// The launches need an X display: `xvfb-run -a build/release/bench/bench_slow_import` (without one
// the window figures are skipped). Each launch is a fresh process with its own preferences.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/PreferenceDefaults.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Log.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"

extern char** environ;

namespace {

const std::filesystem::path kFolder = std::filesystem::temp_directory_path() / "morvalis-slow-import-bench";

// One path of 80,000 short segments, copied ten times at each of five levels.
std::string hostileSvg()
{
  std::mt19937 random(7);
  std::uniform_int_distribution<int> step(-9, 9);
  std::string path = "M0 0";
  for (int segment = 0; segment < 80000; ++segment) {
    path += 'l';
    path += std::to_string(step(random));
    path += ' ';
    path += std::to_string(step(random));
  }
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                    R"(width="300" height="300"><defs><path id="p0" d=")" + path + R"("/>)";
  for (int level = 1; level <= 5; ++level) {
    svg += "<g id=\"p" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) {
      svg += "<use xlink:href=\"#p" + std::to_string(level - 1) + "\" x=\"" + std::to_string(copy) + "\"/>";
    }
    svg += "</g>";
  }
  return svg + R"(</defs><use xlink:href="#p5"/></svg>)";
}

// The same size of plain SVG: one path drawn once.
std::string plainSvg(std::size_t size)
{
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="300"><path d="M0 0)";
  std::mt19937 random(7);
  std::uniform_int_distribution<int> step(-9, 9);
  while (svg.size() + 20 < size) {
    svg += 'l';
    svg += std::to_string(step(random));
    svg += ' ';
    svg += std::to_string(step(random));
  }
  return svg + R"("/></svg>)";
}

struct BenchSetUp {
  BenchSetUp()
  {
    pf::setLogEcho(false);
    std::filesystem::create_directories(kFolder / "config" / "Morvalis");
    pf::RunLoop::setCurrent(&runLoop);
    auto defaults = std::make_shared<pf::UserDefaults>(kFolder / "defaults.plist");
    defaults->registerDefaults(PreferenceDefaults::table());
    pf::UserDefaults::setStandard(defaults);
    registerNodeClasses();
    pf::UserDefaults launched(kFolder / "config" / "Morvalis" / "Preferences.plist");
    launched.setBool("Quick Tips Show At Startup 3", false);
    launched.synchronize();
  }
  pf::ManualRunLoop runLoop;
};

BenchSetUp& setUp()
{
  static BenchSetUp instance;
  return instance;
}

// An artboard fed by a shape and an import box in Image mode; the box's file is `svg`, put into
// the saved record (so that making the document reads nothing).
std::filesystem::path savedDocument(const std::string& name, const std::string& svg)
{
  const std::filesystem::path path = kFolder / name;
  MVDocument document;
  document.pauseUndoRegistration();
  MVNodeController& controller = document.nodeController();
  auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {40.0, 40.0}, false));
  MVParameterSocket* input = artboard->layers().front()->inputSocket();
  MVNode* shape = controller.addNodeOfClass("ElementShapeNode", {300.0, 40.0}, false);
  controller.addConnectionFromSocket(shape->graphicsParameterNamed("Graphics")->outputSocket(), input);
  auto* import = dynamic_cast<ElementImportNode*>(controller.addNodeOfClass("ElementImportNode", {300.0, 300.0}, false));
  import->importModeParameter()->setIndex(ElementImportNode::kImageMode);
  controller.addConnectionFromSocket(import->graphicsParameterNamed("Graphics")->outputSocket(), input);
  document.resumeUndoRegistration();
  pf::PlistValue file(document.fileDictionaryForSaving());
  for (pf::PlistValue& record : file.mutableDictionary().find("Nodes")->mutableArray()) {
    for (pf::PlistValue& parameter : record.mutableDictionary().find("Parameters")->mutableArray()) {
      if (parameter.find("Parameter name")->stringOr() == "Import file") {
        parameter.set("File Data", pf::PlistValue::data(std::vector<std::uint8_t>(svg.begin(), svg.end())));
      }
    }
  }
  pf::writePropertyListFile(file, path);
  return path;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Launch {
  double shown = -1.0;  // seconds from the spawn to the first preview on the screen
  double ended = -1.0;  // seconds from the spawn to the process's end
  double cpu = 0.0;     // CPU seconds of the process
  long peakKilobytes = 0;
};

// The application with --time-first-preview on the document: it quits once the window shows
// its first preview.
Launch launchApplication(const std::filesystem::path& document, std::string& failure)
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
  environment.push_back("XDG_CONFIG_HOME=" + (kFolder / "config").string());
  environment.push_back("QT_QPA_PLATFORM=xcb");
  std::vector<char*> envp;
  for (std::string& each : environment) {
    envp.push_back(each.data());
  }
  envp.push_back(nullptr);
  std::string program = MORV_APPLICATION_PATH;
  std::string flag = "--time-first-preview";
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
  Launch launch;
  std::string output;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    output.append(buffer.data(), static_cast<std::size_t>(got));
    if (launch.shown < 0.0 && output.find("first complete preview image shown") != std::string::npos) {
      launch.shown = secondsSince(start);
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  launch.ended = secondsSince(start);
  launch.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  launch.peakKilobytes = usage.ru_maxrss;
  if (launch.shown < 0.0) {
    failure = "no timing line; the application said: " + output.substr(0, 400);
  }
  return launch;
}

// Arg 0: the plain box (the baseline); 1: the hostile box.
void BM_WindowShown(benchmark::State& state)
{
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display (run under xvfb-run -a)");
    return;
  }
  setUp();
  const std::string hostile = hostileSvg();
  const std::filesystem::path path = state.range(0) == 0 ? savedDocument("plain.mvdx", plainSvg(hostile.size()))
                                                         : savedDocument("hostile.mvdx", hostile);
  double ended = 0.0;
  double cpu = 0.0;
  long peak = 0;
  for (auto _ : state) {
    std::string failure;
    const Launch launch = launchApplication(path, failure);
    if (launch.shown < 0.0) {
      state.SkipWithError(failure.c_str());
      return;
    }
    state.SetIterationTime(launch.shown);
    ended = std::max(ended, launch.ended);
    cpu = std::max(cpu, launch.cpu);
    peak = std::max(peak, launch.peakKilobytes);
  }
  state.counters["ended s (max)"] = ended;
  state.counters["cpu s (max)"] = cpu;
  state.counters["peak MB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_WindowShown)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// How long the reading thread works on after the read is called off, the second argument's
// milliseconds into it (in the SVG library's parse, and later stages): first argument 0 a box
// deleted (its parameter goes), 1 a file chosen and then undone (the load is withdrawn).
void BM_ReadCalledOff(benchmark::State& state)
{
  setUp();
  const std::string hostile = hostileSvg();
  MVParameterFile::setReadsOffMainThread(true);
  for (auto _ : state) {
    MVDocument document;
    auto* import = dynamic_cast<ElementImportNode*>(
        document.nodeController().addNodeOfClass("ElementImportNode", {0.0, 0.0}, false));
    MVParameterFile* file = import->importFileParameter();
    file->loadNewGraphicDataInBackground(
        std::make_shared<const MVParameterFile::Data>(hostile.begin(), hostile.end()), "hostile.svg", nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(1)));
    const auto calledOff = std::chrono::steady_clock::now();
    if (state.range(0) == 0) {
      document.nodeController().removeNode(import);
    } else {
      document.undoManager()->undo();
    }
    MVParameterFile::waitForBackgroundReading();
    state.SetIterationTime(secondsSince(calledOff));
    setUp().runLoop.runPending();
  }
  MVParameterFile::setReadsOffMainThread(false);
}
BENCHMARK(BM_ReadCalledOff)
    ->ArgsProduct({{0, 1}, {300, 2000, 6000}})
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The baseline: the same read left to run to its end (the reading thread's whole work).
void BM_ReadToTheEnd(benchmark::State& state)
{
  setUp();
  const std::string hostile = hostileSvg();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    MVParameterFile::DecodedGraphic decoded = MVParameterFile::decodeGraphicData(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(hostile.data()), hostile.size()));
    benchmark::DoNotOptimize(decoded);
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_ReadToTheEnd)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
