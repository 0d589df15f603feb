#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Bitmap.h"

namespace pf {

// Writes a GIF into memory, one frame at a time: a single picture, or an animation with a loop
// count and a delay per frame. Each frame gets its own palette of at most 256 colours
// (quantised with libimagequant at its fastest setting and dithered); pixels below half alpha
// become the frame's transparent index, the others are made opaque. Frames replace each other
// whole (each one is cleared before the next is shown), so frames that differ in transparency
// never bleed.
//
// Quantising is nearly all of a frame's cost, so it is a step of its own (quantize) that may run
// on any thread, several frames at once; the writer then appends the quantised frames in order
// (addQuantizedFrame), which only compresses them. A frame's palette and indexes depend on its
// pixels alone, so the file is the same whichever thread quantised which frame. A writer is used
// by one thread at a time.
class GifWriter {
public:
  // One frame as palette indexes (one byte a pixel, rows top-down) and its palette.
  struct QuantizedFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indexes;
    std::vector<std::array<std::uint8_t, 3>> palette;  // 1 to 256 colours
    int transparentIndex = -1;                         // -1: none
  };

  // Answers whether the work should stop; asked from the quantising thread between its steps and
  // between rows.
  using StopQuery = std::function<bool()>;

  // The frame reduced to its palette; nullopt (logged) when the quantiser fails. Thread-safe,
  // and single-threaded: it keeps the quantiser's own threads out, so that frames quantised at
  // once share the cores instead of each spinning up all of them. Once `shouldStop` answers
  // true the work stops within a few rows and the answer is nullopt, without a log line: an
  // abandoned export does not wait for frames it will throw away.
  static std::optional<QuantizedFrame> quantize(const Bitmap& frame, const StopQuery& shouldStop = {});

  // `loopCount`: nullopt writes no loop record (a still picture, or an animation that plays
  // once); 0 loops forever; n repeats n times after the first showing.
  GifWriter(int width, int height, std::optional<int> loopCount);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // Appends a frame; `delaySeconds` is rounded to the format's hundredths (negative or NaN
  // counts as 0). A frame of another size than the writer's, or one added after `finish`, is
  // refused. False (logged) on any failure; after a failure to encode, the writer refuses
  // further frames and `finish` answers nullopt.
  bool addFrame(const Bitmap& frame, double delaySeconds);
  // The same for a frame quantised beforehand; a frame that failed to quantise (nullopt) fails
  // the writer as addFrame would.
  bool addQuantizedFrame(std::optional<QuantizedFrame> frame, double delaySeconds);

  // Closes the file and answers its bytes; nullopt (logged) without frames or after a failure.
  std::optional<std::vector<std::uint8_t>> finish();
  // The bytes of the file written so far (it is held in memory until finish).
  std::size_t byteCount() const;

private:
  // Whether a frame of this size can be appended now (logged when not).
  bool acceptsFrameOfSize(int width, int height) const;

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pf
