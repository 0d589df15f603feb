#pragma once

#include <functional>

#include <QApplication>

#include <benchmark/benchmark.h>

#include "Platform/Allocator.h"

// The main of a benchmark program whose windows paint on Qt's offscreen platform (unless the
// environment names another). The application lives on main's stack: destroyed before the static
// objects of Qt, which a function-local static application would outlive once a window has been
// shown. `setUp` runs once the application is there (it may register benchmarks), `tearDown`
// after the last benchmark.
inline int runOffscreenBenchmarks(int argc, char** argv, const std::function<void()>& setUp = {},
                                  const std::function<void()>& tearDown = {})
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  pf::configureAllocatorForInteractiveUse();  // as the application does
  QApplication app(argc, argv);
  if (setUp) {
    setUp();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (tearDown) {
    tearDown();
  }
  return 0;
}
