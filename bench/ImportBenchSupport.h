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
#include <random>
#include <optional>
#include <memory>
#include <cstdio>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "MorvNode/Elements/MVElementPath.h"
#include "Shared/VectorParser/VectorGraphicsParser.h"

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

// Closed curves of 8 cubic segments each, within 30 units of a random centre on a canvas of 1000
// units, each with a random fill colour and a random fill opacity and no stroke, added until the
// text holds `bytes`. `header` opens the file (its svg element and view box).
inline std::string randomCurvesSvg(const std::string& header, std::size_t bytes)
{
  std::mt19937 random(70);
  std::uniform_real_distribution<double> place(0.0, 1000.0);
  std::uniform_real_distribution<double> wander(-30.0, 30.0);
  std::uniform_int_distribution<unsigned> colour(0, 0xffffff);
  std::uniform_real_distribution<double> opacity(0.05, 1.0);
  std::string text = header;
  char number[64];
  while (text.size() < bytes) {
    const double x = place(random);
    const double y = place(random);
    std::snprintf(number, sizeof number, "<path d=\"M%.1f %.1f", x, y);
    text += number;
    for (int segment = 0; segment < 8; ++segment) {
      std::snprintf(number, sizeof number, " C%.1f %.1f %.1f %.1f", x + wander(random), y + wander(random),
                    x + wander(random), y + wander(random));
      text += number;
      std::snprintf(number, sizeof number, " %.1f %.1f", x + wander(random), y + wander(random));
      text += number;
    }
    std::snprintf(number, sizeof number, " Z\" fill=\"#%06x\" fill-opacity=\"%.2f\"/>\n", colour(random),
                  opacity(random));
    text += number;
  }
  text += "</svg>\n";
  return text;
}

// `count` closed shapes of one cubic curve each on a canvas of 1000 units: the curve starts at a
// random point, ends within 3 units of it, and its two handles lie anywhere up to 99,999 units
// from its start (as stray handles of a broken or hand-edited file do), so that the curve runs
// far beyond the canvas and back. All in one path element, filled by default (`paint`: the
// path's paint attributes), closed unless `closed` is false; 22,000 of them make about 1 MB.
// `header` opens the file (its svg element and view box).
inline std::string farHandleCurvesSvg(const std::string& header, int count,
                                      const std::string& paint = "fill=\"#3366cc\"", bool closed = true)
{
  std::mt19937 random(99999);
  std::uniform_int_distribution<int> place(0, 1000);
  std::uniform_int_distribution<int> far(-99999, 99999);
  std::uniform_int_distribution<int> step(-3, 3);
  std::string text = header + "<path " + paint + " d=\"";
  char number[96];
  for (int curve = 0; curve < count; ++curve) {
    const int x = place(random);
    const int y = place(random);
    const int h1x = x + far(random);
    const int h1y = y + far(random);
    const int h2x = x + far(random);
    const int h2y = y + far(random);
    const int ex = x + step(random);
    const int ey = y + step(random);
    std::snprintf(number, sizeof number, "M%d %dC%d %d %d %d %d %d%s", x, y, h1x, h1y, h2x, h2y, ex, ey,
                  closed ? "Z" : "");
    text += number;
  }
  text += "\"/>\n</svg>\n";
  return text;
}

// `count` polygons of 30 corners, each corner anywhere on a canvas of 1000 units, filled half
// transparent and stroked, from a seed of `count` (every polygon crosses most of the others).
// `header` opens the file (its svg element and view box).
inline std::string spreadPolygonsSvg(const std::string& header, int count)
{
  constexpr int kCorners = 30;
  std::mt19937 random(static_cast<unsigned>(count));
  std::uniform_real_distribution<double> place(0.0, 1000.0);
  std::uniform_int_distribution<unsigned> colour(0, 0xffffff);
  std::string text = header;
  char number[96];
  for (int polygon = 0; polygon < count; ++polygon) {
    text += "<path d=\"M";
    for (int corner = 0; corner < kCorners; ++corner) {
      std::snprintf(number, sizeof number, "%s%.2f %.2f", corner == 0 ? "" : " L", place(random), place(random));
      text += number;
    }
    std::snprintf(number, sizeof number, " Z\" fill=\"#%06x\" fill-opacity=\"0.5\" stroke=\"#%06x\"/>\n",
                  colour(random), colour(random));
    text += number;
  }
  text += "</svg>\n";
  return text;
}

// What an Import box in Paths mode draws of `bytes`: the reader's first outline (which holds
// every shape of an SVG) on a `side` square: the file's page mapped onto it, as the box maps it,
// or the outline's own box where the file names no page; filled half transparent and stroked.
inline std::shared_ptr<const MVElement> pathsModeElement(std::span<const std::uint8_t> bytes, double side)
{
  auto path = std::make_shared<MVElementPath>();
  std::optional<VectorParserPaths> paths = VectorGraphicsParser::parserPathsFromData(bytes);
  if (paths && !paths->empty()) {
    std::optional<pf::Rect> page = paths->front().page;
    auto outline = std::make_shared<const pf::Path>(std::move(paths->front().path));
    const std::optional<pf::Rect> box =
        page && page->width() > 0 && page->height() > 0 ? page : outline->bounds();
    path->setEvenOddFillMode(paths->front().evenOdd);
    path->setCgPath(std::move(outline));
    if (box && box->width() > 0 && box->height() > 0) {
      // The reader centres an outline without a page; one with a page keeps its place on it.
      if (box == page) {
        path->offsetPivotX(-box->midX(), -box->midY());
      }
      path->scaleX(side / box->width(), -side / box->height());
      path->setPositionX(side / 2, side / 2);
    }
  }
  path->setFillColor(pf::Color::rgb(0.2, 0.4, 0.8));
  path->setFillOpacity(0.5);
  path->setStrokeColor(pf::Color::rgb(0.1, 0.1, 0.1));
  path->setStrokeWidth(1);
  path->setStrokeOpacity(1);
  return path;
}

}  // namespace importbench
