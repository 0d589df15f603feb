#pragma once

#include <cstdint>

// One change told to many parameters at once, such as the artboard's new size told to every node
// that reads it. Pushing a change only marks outputs stale (nothing is evaluated until the next
// pull), so within a wave a graphics parameter passes a change down its wires once, however many
// of the changed parameters lie upstream of it: along a chain of n repeaters that each read the
// artboard's size, the pushes were n * n / 2 (a chain of 9,000 grids kept its window from showing
// for minutes), and are n now. Model work runs on the main thread; a wave is that thread's own.
// Waves nest: the outermost one ends it.
class MVChangeWave {
public:
  MVChangeWave();
  ~MVChangeWave();
  MVChangeWave(const MVChangeWave&) = delete;
  MVChangeWave& operator=(const MVChangeWave&) = delete;

  // The number of the wave open on this thread, unique for the thread's life; 0 when none is.
  static std::uint64_t current();
};
