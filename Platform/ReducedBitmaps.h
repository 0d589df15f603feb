#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Bitmap.h"

namespace pf {

// Copies of shared bitmaps averaged in blocks of a power of two, for drawing them far smaller
// than their pixels. Cairo's filter reads every pixel a drawn picture covers, each time it is
// drawn: a 6,000 x 6,000 picture drawn a hundred times as a thumbnail read 3.6 billion pixels.
// From a copy reduced once, each draw reads only a few pixels for each it makes.
//
// The copies are kept for any thread, at most kMostPixels of them at once (the least recently used
// go first), each as long as its bitmap lives.
namespace reducedbitmaps {

inline constexpr std::int64_t kMostPixels = 16 * 1024 * 1024;

// The block side by which a bitmap drawn `scale` device pixels to one of its own along one of its
// axes is best read along it: the largest power of two that leaves at least two of its pixels to
// each drawn one, or 1 when that is below 2 (drawn larger than a quarter of its size).
int factorFor(double scale);

// `bitmap` averaged in blocks of `factorX` x `factorY` pixels (powers of two), its last column and
// row of blocks averaged over the pixels they cover: the copy made for this bitmap before while it
// is still kept, else a new one; `bitmap` itself for blocks of one pixel. nullptr when no memory
// is left for the copy.
std::shared_ptr<const Bitmap> reduced(const std::shared_ptr<const Bitmap>& bitmap, int factorX, int factorY);

// `bitmap` drawn into `width` x `height` pixels (each at most the bitmap's own), through Cairo's
// filter from its copy averaged in the largest blocks that keep that size, as a picture placed on
// a PDF or EPS page is written at the page's resolution: the copy made before while it is kept,
// else a new one. nullptr when no memory is left for it.
std::shared_ptr<const Bitmap> resized(const std::shared_ptr<const Bitmap>& bitmap, int width, int height);

// The copies kept and their pixels, and how many copies were made so far (for tests).
struct Counts {
  int kept = 0;
  std::int64_t pixels = 0;
  std::int64_t made = 0;
};
Counts counts();

}  // namespace reducedbitmaps
}  // namespace pf
