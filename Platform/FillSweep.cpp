/*
 * Turns a set of straight edges into an 8-bit coverage level for each pixel of an area, working in
 * bands of kBandRows pixel rows. addLine takes each edge, orients it downward with a winding
 * direction, can merge it with repeats of the same edge, and files it as a compact Line in the
 * block list of the band where its first sample row lies. sweep walks the bands from top to bottom
 * and carries edges that run on into the next band. For each sample row it records each edge's
 * winding change at a column, sums those changes across the row under the nonzero or even-odd
 * rule, and hands the band's levels to the callback. restart reuses the object for another strip
 * of rows.
 */
#include "Platform/FillSweep.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pf {

// Negative sizes count as zero. Without `picture`, the picture's rows are the area's own rows.
// There is one block list per band: a height of 0 gives none, and a height of kBandRows + 1 gives
// two.
FillSweep::FillSweep(int left, int top, int width, int height, bool evenOdd, double fullSampleRows,
                     std::optional<Rows> picture)
    : left_(left), top_(top), width_(std::max(width, 0)), height_(std::max(height, 0)), evenOdd_(evenOdd),
      fullSampleRows_(fullSampleRows),
      picture_(picture.value_or(Rows{static_cast<double>(top_), static_cast<double>(top_) + height_})),
      bands_(static_cast<std::size_t>((height_ + kBandRows - 1) / kBandRows))
{
  // At 16 bytes per Line, a block of kBlockLines lines takes 16 times kBlockLines bytes.
  static_assert(sizeof(Line) == 16, "a line is held in 16 bytes");
}

void FillSweep::restart(int top, int height)
{
  // Keeps left, width, fill rule and picture, and starts a new strip of rows. Every held line and
  // merge entry is dropped, and the swaps with empty vectors give back their memory.
  // pictureSampleRows_, counted over the whole picture, carries on.
  top_ = top;
  height_ = std::max(height, 0);
  bands_.clear();
  bands_.resize(static_cast<std::size_t>((height_ + kBandRows - 1) / kBandRows));
  linesHeld_ = 0;
  blocksHeld_ = 0;
  sampleRowsCrossed_ = 0.0;
  merging_ = false;
  std::vector<MergedLine>().swap(merged_);
  std::vector<std::uint32_t>().swap(mergeSlots_);
}

namespace {

std::uint64_t hashOfLine(Point upper, Point lower)
{
  // Mixes the bit patterns of the four coordinates. Only exact equality of the points decides a
  // match at a slot, so the hash only has to spread them.
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
  for (const double value : {upper.x, upper.y, lower.x, lower.y}) {
    hash = (hash ^ std::bit_cast<std::uint64_t>(value)) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 32;
  }
  return hash;
}

}  // namespace

void FillSweep::mergeRepeats()
{
  if (!merging_) {
    // Each slot holds an index into merged_ plus one, with 0 marking a free slot. The slot count
    // stays a power of two so that a mask picks the slot. A second call while merging does
    // nothing.
    merging_ = true;
    mergeSlots_.assign(1024, 0);
  }
}

void FillSweep::storeMerged()
{
  for (const MergedLine& line : merged_) {
    // An edge and its reverse cancel to zero winding and are dropped. Otherwise the net winding
    // becomes the direction's sign and the weight, so three copies of one downward line become one
    // line of weight 3.
    if (line.winding != 0) {
      store(line.upper, line.lower, line.winding > 0 ? 1 : -1, line.winding > 0 ? line.winding : -line.winding);
    }
  }
  std::vector<MergedLine>().swap(merged_);
  std::vector<std::uint32_t>().swap(mergeSlots_);
}

void FillSweep::addLine(Point from, Point to)
{
  // Horizontal lines cross no row centre and non-finite ones have no defined rows, so both are
  // dropped. After the swap `from` is the upper end, and `direction` keeps which way the line ran.
  if (!(from.y != to.y) || !std::isfinite(from.x) || !std::isfinite(to.x) || !std::isfinite(from.y) ||
      !std::isfinite(to.y)) {
    return;
  }
  const int direction = to.y > from.y ? 1 : -1;
  if (direction < 0) {
    std::swap(from, to);
  }
  if (merging_) {
    ++mergeAsked_;
    // This is tested only at 4096, 8192 and the further powers of two. Merging is given up once
    // the distinct lines number more than mergeAsked_ / kLeastMerging.
    if (mergeAsked_ >= 4096 && std::has_single_bit(mergeAsked_) && merged_.size() * kLeastMerging > mergeAsked_) {
      merging_ = false;  // it repeats too little to be worth it
      storeMerged();
    } else {
      const std::size_t mask = mergeSlots_.size() - 1;
      std::size_t slot = hashOfLine(from, to) & mask;
      // Linear probing until the same line or a free slot is found.
      while (mergeSlots_[slot] != 0) {
        MergedLine& line = merged_[mergeSlots_[slot] - 1];
        if (line.upper == from && line.lower == to) {
          line.winding += direction;
          ++linesMerged_;
          return;
        }
        slot = (slot + 1) & mask;
      }
      if (merged_.size() < kMostMergedLines) {
        merged_.push_back({from, to, direction});
        mergeSlots_[slot] = static_cast<std::uint32_t>(merged_.size());
        // The table is kept at most half full so probes stay short. The mask changes with the
        // size, so every line is placed again.
        if (merged_.size() * 2 > mergeSlots_.size()) {
          std::vector<std::uint32_t>(mergeSlots_.size() * 2, 0).swap(mergeSlots_);
          const std::size_t grown = mergeSlots_.size() - 1;
          for (std::size_t index = 0; index < merged_.size(); ++index) {
            std::size_t free = hashOfLine(merged_[index].upper, merged_[index].lower) & grown;
            while (mergeSlots_[free] != 0) {
              free = (free + 1) & grown;
            }
            mergeSlots_[free] = static_cast<std::uint32_t>(index + 1);
          }
        }
        return;
      }
      // The table already holds kMostMergedLines distinct lines. It is stored, and this line and
      // every later one go straight to the bands.
      merging_ = false;  // too many apart
      storeMerged();
    }
  }
  store(from, to, direction, 1);
}

void FillSweep::addLine(Point from, Point to, long long weight)
{
  // Takes its weight as given and bypasses merging. A weight below 1 adds nothing.
  if (weight < 1 || !(from.y != to.y) || !std::isfinite(from.x) || !std::isfinite(to.x) || !std::isfinite(from.y) ||
      !std::isfinite(to.y)) {
    return;
  }
  const int direction = to.y > from.y ? 1 : -1;
  if (direction < 0) {
    std::swap(from, to);
  }
  store(from, to, direction, weight);
}

void FillSweep::store(Point from, Point to, int direction, long long weight)
{
  // The rows of samples of the whole picture it crosses, by the same rule: the budget's count.
  {
    // Counted over picture_ rather than the area, so a strip of a larger picture still adds to the
    // picture's total, which sweep compares with fullSampleRows_.
    const double pictureRows = std::max(picture_.bottom - picture_.top, 0.0) * kSamples;
    const double pictureFirst = std::clamp(std::ceil((from.y - picture_.top) * kSamples - 0.5), 0.0, pictureRows);
    const double pictureEnd = std::clamp(std::ceil((to.y - picture_.top) * kSamples - 0.5), 0.0, pictureRows);
    pictureSampleRows_ += std::max(pictureEnd - pictureFirst, 0.0);
  }
  // In samples from the area's top left corner; a row of samples lies across their centres.
  const double x0 = (from.x - left_) * kSamples;
  const double y0 = (from.y - top_) * kSamples;
  const double x1 = (to.x - left_) * kSamples;
  const double y1 = (to.y - top_) * kSamples;
  const double rows = static_cast<double>(height_) * kSamples;
  // The rows whose centre (row + 0.5) lies in [y0, y1): the top one counts, the bottom one not.
  const double first = std::clamp(std::ceil(y0 - 0.5), 0.0, rows);
  const double end = std::clamp(std::ceil(y1 - 0.5), 0.0, rows);
  // A line wholly right of the area changes the winding of no sample in it and is skipped. A line
  // wholly left of it is still stored, since it changes the winding of every sample on its rows.
  if (first >= end || std::min(x0, x1) >= static_cast<double>(width_) * kSamples) {
    return;
  }
  const double step = (x1 - x0) / (y1 - y0);
  const auto firstRow = static_cast<std::uint32_t>(first);
  constexpr std::uint32_t kBandSampleRows = kBandRows * kSamples;
  // The line is filed only in the band of its first row; sweep carries it on into the bands below.
  std::vector<Block>& blocks = bands_[firstRow / kBandSampleRows];
  // A line of a greater weight is held as several of at most kMostLineWeight.
  for (long long left = weight; left > 0; left -= kMostLineWeight) {
    if (blocks.empty() || blocks.back().size == kBlockLines) {
      blocks.push_back(Block{std::make_unique_for_overwrite<Line[]>(kBlockLines), 0});
      ++blocksHeld_;
    }
    Block& block = blocks.back();
    Line& line = block.lines[block.size++];
    // This is x at the centre of the first row. With y0 = 1.2 and first = 1, that centre lies 0.3
    // rows below the start.
    line.x = x0 + (first + 0.5 - y0) * step;
    // Held as a float so that a Line fits in 16 bytes.
    line.step = static_cast<float>(step);
    line.rows = static_cast<std::uint32_t>(end - first);
    line.firstInBand = firstRow % kBandSampleRows;
    line.down = direction > 0 ? 1U : 0U;
    line.weightLess1 = static_cast<std::uint32_t>(std::min<long long>(left, kMostLineWeight) - 1);
    ++linesHeld_;
    sampleRowsCrossed_ += end - first;
  }
}

bool FillSweep::sweep(const Band& band, const std::function<bool()>& stop)
{
  if (merging_) {
    merging_ = false;
    storeMerged();
  }
  // An empty area gets no bands and no callback, and still counts as finished.
  if (width_ == 0 || height_ == 0) {
    return true;
  }
  sampleRowsStepped_ = 0.0;
  const int bands = (height_ + kBandRows - 1) / kBandRows;
  // Changes of winding by row of samples of the band, at the first sample at or right of each
  // crossing; one more column past the last takes those right of the area.
  const std::size_t columns = static_cast<std::size_t>(width_) * kSamples;
  const std::size_t changeStride = columns + 1;
  // Zeroed once here. The row sums clear each entry as they read it, so every band starts from
  // zeros.
  std::vector<std::int32_t> changes(changeStride * kBandRows * kSamples, 0);
  std::vector<std::uint8_t> covered(static_cast<std::size_t>(width_));  // samples inside, per pixel
  // Each row of levels is padded to a multiple of four bytes, and the callback is given this
  // stride.
  const std::size_t stride = (static_cast<std::size_t>(width_) + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> levels(stride * kBandRows);
  // The lines crossing the band being swept, each held from its first row in the band on.
  std::vector<Line> active;

  for (int b = 0; b < bands; ++b) {
    // Checked before each band. On a stop the call answers false, and the lines of the remaining
    // bands are still held.
    if (stop()) {
      return false;
    }
    const std::int32_t bandFirst = b * kBandRows * kSamples;
    const int rows = std::min(kBandRows, height_ - b * kBandRows);
    const std::int32_t bandEnd = bandFirst + rows * kSamples;
    // The band's lines join those crossing it from above, and their blocks go. Room for them
    // is made at once, without the slack of a store grown line by line.
    std::size_t joining = 0;
    for (const Block& block : bands_[static_cast<std::size_t>(b)]) {
      joining += block.size;
    }
    if (active.size() + joining > active.capacity()) {
      std::vector<Line> grown;
      grown.reserve(active.size() + joining);
      grown.insert(grown.end(), active.begin(), active.end());
      active.swap(grown);
    }
    for (Block& block : bands_[static_cast<std::size_t>(b)]) {
      active.insert(active.end(), block.lines.get(), block.lines.get() + block.size);
      block.lines.reset();
      --blocksHeld_;
    }
    std::vector<Block>().swap(bands_[static_cast<std::size_t>(b)]);
    double crossed = 0.0;
    for (const Line& line : active) {
      const std::int32_t first = bandFirst + static_cast<std::int32_t>(line.firstInBand);
      crossed += std::min(first + static_cast<std::int32_t>(line.rows), bandEnd) - first;
    }
    // A band is dense only when the whole picture crosses more sample rows than fullSampleRows_
    // and this band's crossings per pixel exceed kDenseCrossingsPerPixel. Each line is then
    // stepped only through sample row kDenseSampleRow of each pixel row, and that row counts
    // kSamples times.
    const bool dense =
        pictureSampleRows_ > fullSampleRows_ && crossed > kDenseCrossingsPerPixel * kSamples * rows * width_;
    denseBands_ += dense ? 1 : 0;
    const std::int32_t rowStep = dense ? kSamples : 1;
    std::size_t kept = 0;
    for (const Line& line : active) {
      const std::int32_t first = bandFirst + static_cast<std::int32_t>(line.firstInBand);
      const std::int32_t end = first + static_cast<std::int32_t>(line.rows);
      const std::int32_t weight = static_cast<std::int32_t>(line.weightLess1) + 1;
      const std::int32_t direction = line.down != 0 ? weight : -weight;
      std::int32_t from = first;
      if (dense) {
        // The band starts at a pixel's first row of samples: on to the next dense sample row.
        from += ((kDenseSampleRow - (from - bandFirst) % kSamples) + kSamples) % kSamples;
      }
      const std::int32_t to = std::min(end, bandEnd);
      double x = line.x + static_cast<double>(from - first) * static_cast<double>(line.step);
      const double step = static_cast<double>(line.step) * rowStep;
      sampleRowsStepped_ += to > from ? (to - from + rowStep - 1) / rowStep : 0;
      for (std::int32_t row = from; row < to; row += rowStep, x += step) {
        // The first sample whose centre (column + 0.5) is at or right of the crossing.
        const double column = std::clamp(std::ceil(x - 0.5), 0.0, static_cast<double>(columns));
        changes[static_cast<std::size_t>(row - bandFirst) * changeStride + static_cast<std::size_t>(column)] +=
            direction;
      }
      // The carried copy starts at the next band's first sample row, with x advanced by the rows
      // passed. Lines that end in this band are dropped by the resize.
      if (end > bandEnd) {
        // On from the next band's first row.
        Line carried = line;
        carried.x = line.x + static_cast<double>(bandEnd - first) * static_cast<double>(line.step);
        carried.rows = static_cast<std::uint32_t>(end - bandEnd);
        carried.firstInBand = 0;
        active[kept++] = carried;
      }
    }
    active.resize(kept);

    bool any = false;
    for (int pixelRow = 0; pixelRow < rows; ++pixelRow) {
      std::fill(covered.begin(), covered.end(), std::uint8_t{0});
      for (int sampleRow = 0; sampleRow < kSamples; ++sampleRow) {
        if (dense && sampleRow != kDenseSampleRow) {
          continue;  // no line was stepped through it
        }
        const int weight = dense ? kSamples : 1;
        std::int32_t* change = &changes[static_cast<std::size_t>(pixelRow * kSamples + sampleRow) * changeStride];
        std::int32_t winding = 0;
        for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width_); ++pixel) {
          int inside = 0;
          for (int sample = 0; sample < kSamples; ++sample) {
            // The running sum of the changes is the winding at this sample.
            winding += *change;
            *change++ = 0;
            inside += evenOdd_ ? (winding & 1) : (winding != 0 ? 1 : 0);
          }
          covered[pixel] = static_cast<std::uint8_t>(covered[pixel] + inside * weight);
        }
        *change = 0;  // right of the area
      }
      std::uint8_t* level = &levels[static_cast<std::size_t>(pixelRow) * stride];
      for (std::size_t pixel = 0; pixel < static_cast<std::size_t>(width_); ++pixel) {
        constexpr int kPerPixel = kSamples * kSamples;
        // Rounded to 0..255: full coverage, kSamples times kSamples samples, gives 255.
        level[pixel] = static_cast<std::uint8_t>((covered[pixel] * 255 + kPerPixel / 2) / kPerPixel);
        any = any || covered[pixel] != 0;
      }
    }
    // A band with no coverage at all is not handed to the callback.
    if (any) {
      band(levels.data(), static_cast<int>(stride), left_, top_ + b * kBandRows, width_, rows);
    }
  }
  return true;
}

}  // namespace pf
