#include "MorvNode/Elements/CoverageSweep.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <tuple>

#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/FillOutlineCache.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"

namespace elementdrawing {

namespace {

static_assert(CoverageSweep::kSamplesAcross == 64, "a pixel's samples of a sample row are one 64-bit mask");
static_assert(kMaxCoverageSide * CoverageSweep::kSamplesAcross <= (1 << 23), "a crossing's column fits its word");
constexpr std::uint32_t kDownBit = 1U << 23;
constexpr std::uint32_t kColumnBits = kDownBit - 1;
constexpr unsigned kWeightShift = 24;  // a crossing's weight, less one, above its direction
// Edges that cross more sample rows of a band than this are not stored as crossings but
// followed row by row as the band is swept (as many crossings, without storing them).
constexpr std::size_t kGatheredMostRows = 2 * CoverageSweep::kSamplesDown;

// The first sample column at or right of a crossing at column `at`: its ceiling, worked out from
// its whole part, and 0 left of the area.
std::uint32_t firstColumnAtOrRight(double at)
{
  if (!(at > 0)) {
    return 0;
  }
  const auto column = static_cast<std::uint32_t>(at);
  return column + (static_cast<double>(column) < at ? 1U : 0U);
}

}  // namespace

CoverageSweep::CoverageSweep(const pf::Rect& pixels, bool evenOdd, double fullSampleRows)
    : left_(pixels.minX()),
      top_(pixels.minY()),
      right_(pixels.maxX()),
      bottom_(pixels.maxY()),
      columns_(static_cast<std::size_t>(right_ - left_)),
      rows_(static_cast<std::size_t>(bottom_ - top_)),
      bands_((rows_ + kBandRows - 1) / kBandRows),
      evenOdd_(evenOdd),
      fullSampleRows_(fullSampleRows),
      edgeTable_(bands_),
      changes_(columns_ * kSamplesAcross + 1, 0),
      changed_(columns_ + 1, 0),
      covered_(columns_, 0),
      stride_(static_cast<std::size_t>(pf::DrawingContext::coverageStride(static_cast<int>(columns_)))),
      levels_(stride_ * kBandRows, 0)
{
}

std::size_t CoverageSweep::bandOf(double y) const
{
  return static_cast<std::size_t>(std::clamp(std::floor((y - top_) / static_cast<double>(kBandRows)), 0.0,
                                             static_cast<double>(bands_ - 1)));
}

void CoverageSweep::addEdge(pf::Point from, pf::Point to, long long weight)
{
  if (weight < 1 || !(from.y != to.y) || !(std::min(from.x, to.x) < right_) || !std::isfinite(from.x) || !std::isfinite(to.x) ||
      !std::isfinite(from.y) || !std::isfinite(to.y)) {
    return;
  }
  const bool down = to.y > from.y;
  const pf::Point upper = down ? from : to;
  const pf::Point lower = down ? to : from;
  constexpr auto kDown = static_cast<double>(kSamplesDown);
  constexpr auto kAcross = static_cast<double>(kSamplesAcross);
  // The sample rows whose centre lies in [upper, lower): the top one counts, the bottom one not.
  const double fineRows = static_cast<double>(rows_ * kSamplesDown);
  const double first = std::clamp(std::ceil((upper.y - top_) * kDown - 0.5), 0.0, fineRows);
  const double end = std::clamp(std::ceil((lower.y - top_) * kDown - 0.5), 0.0, fineRows);
  if (!(first < end)) {
    return;
  }
  const double slope = (lower.x - upper.x) / (lower.y - upper.y);
  // Samples at or right of a crossing change their winding: the crossing at a row, in sample
  // columns less a half, as firstColumnAtOrRight takes it.
  const auto atRow = [&](double row) {
    return (upper.x + (top_ + (row + 0.5) / kDown - upper.y) * slope - left_) * kAcross - 0.5;
  };
  const double lastSampleColumn = static_cast<double>(columns_ * kSamplesAcross) - 1;
  const double step = slope * kAcross / kDown;
  const double at = atRow(first);
  if (!std::isfinite(at) || !std::isfinite(step)) {
    // Coordinates too large to be placed among the samples: only where it lies wholly left of
    // them is its change of the winding known.
    if (std::max(upper.x, lower.x) <= left_) {
      holdLine(static_cast<std::size_t>(first), static_cast<std::size_t>(end), -1.0, 0.0, down, weight);
    }
    return;
  }
  if (!(step != 0)) {
    if (at <= lastSampleColumn) {
      holdLine(static_cast<std::size_t>(first), static_cast<std::size_t>(end), std::max(at, -1.0), 0.0, down,
               weight);
    }
    return;
  }
  // The rows where it lies left of the samples (it crosses at or left of the first), over them,
  // and right of them (past the last, where it changes none).
  const double toLeft = first - at / step;  // where it crosses at column 0
  const double toRight = first + (lastSampleColumn - at) / step;
  const auto row = [&](double value) { return std::clamp(value, first, end); };
  double leftFrom = first;
  double leftEnd = first;
  double overFrom = first;
  double overEnd = first;
  if (step > 0) {
    leftEnd = row(std::floor(toLeft) + 1);
    overFrom = leftEnd;
    overEnd = std::max(overFrom, row(std::floor(toRight) + 1));
  } else {
    overFrom = row(std::ceil(toRight));
    overEnd = std::max(overFrom, row(std::ceil(toLeft)));
    leftFrom = overEnd;
    leftEnd = end;
  }
  if (leftFrom < leftEnd) {
    holdLine(static_cast<std::size_t>(leftFrom), static_cast<std::size_t>(leftEnd), -1.0, 0.0, down, weight);
  }
  if (overFrom < overEnd) {
    holdLine(static_cast<std::size_t>(overFrom), static_cast<std::size_t>(overEnd), atRow(overFrom), step, down,
             weight);
  }
}

void CoverageSweep::holdLine(std::size_t first, std::size_t end, double at, double step, bool down,
                             long long weight)
{
  // A heavier edge is held as runs of the heaviest a line holds.
  while (weight > kMostLineWeight) {
    holdLine(first, end, at, step, down, kMostLineWeight);
    weight -= kMostLineWeight;
  }
  const auto held = static_cast<float>(step);
  std::size_t band = first / kBandSampleRows;
  if (band < bandBeingSwept_) {
    // Its rows above the band being swept are swept already.
    const std::size_t from = bandBeingSwept_ * kBandSampleRows;
    if (end <= from) {
      return;
    }
    at += static_cast<double>(from - first) * static_cast<double>(held);
    first = from;
    band = bandBeingSwept_;
  }
  std::vector<Block>& blocks = edgeTable_[band];
  if (blocks.empty() || blocks.back().size == blocks.back().capacity) {
    // A band's blocks start small and grow to kBlockLines: a picture of many bands crossed by a
    // few edges each holds next to nothing for each.
    const std::size_t capacity = blocks.empty() ? kFirstBlockLines : std::min(2 * blocks.back().capacity, kBlockLines);
    blocks.push_back(Block{std::make_unique_for_overwrite<Line[]>(capacity), 0, capacity});
    linesRoom_ += capacity;
    noteEdgeBytes();
  }
  Block& block = blocks.back();
  Line& line = block.lines[block.size++];
  line.at = at;
  line.step = held;
  line.rows = static_cast<std::uint32_t>(end - first);
  line.firstInBand = static_cast<std::uint32_t>(first % kBandSampleRows);
  line.down = down ? 1U : 0U;
  line.weightLess1 = static_cast<std::uint32_t>(weight - 1);
}

void CoverageSweep::noteEdgeBytes()
{
  mostEdgeBytes_ = std::max(mostEdgeBytes_, (linesRoom_ + active_.capacity() + goingOn_.capacity()) * sizeof(Line));
}

std::size_t CoverageSweep::sampleIndexFrom(std::size_t row) const
{
  if (samplesDown_ == kSamplesDown) {
    return row;
  }
  // The band's rows are the middle one of each run of rowsApart_.
  const std::size_t offset = rowsApart_ / 2;
  return row / kSamplesDown * samplesDown_ + (row % kSamplesDown + rowsApart_ - 1 - offset) / rowsApart_;
}

template <bool Place>
void CoverageSweep::crossBand(const Line& line, std::size_t bandFineRows)
{
  const std::size_t from = line.firstInBand;
  const std::size_t to = std::min<std::size_t>(from + line.rows, bandFineRows);
  const std::size_t first = sampleIndexFrom(from);
  const std::size_t last = sampleIndexFrom(to);
  if (first >= last) {
    return;
  }
  const int weight = static_cast<int>(line.weightLess1) + 1;
  const int change = line.down != 0 ? weight : -weight;
  if (line.step == 0 && !(line.at > 0)) {
    if (!Place) {
      return;
    }
    // Left of the samples: it changes the winding at the first sample of each row it crosses,
    // which is counted for all of its rows at once.
    leftChanges_[first] += change;
    leftChanges_[last] -= change;
    return;
  }
  const bool isLong = last - first > kGatheredMostRows;
  const bool upright = isLong && line.step == 0;
  if (!Place) {
    if (upright) {
      ++uprightFrom_[first + 1];
      ++uprightFrom_[last + 1];
    } else if (isLong) {
      ++longFrom_[first + 1];
    } else {
      ++crossingsFrom_[first + 1];
      --crossingsFrom_[last + 1];
    }
    return;
  }
  const bool dense = samplesDown_ != kSamplesDown;
  const std::size_t firstRow =
      dense ? first / samplesDown_ * kSamplesDown + first % samplesDown_ * rowsApart_ + rowsApart_ / 2 : first;
  const auto step = static_cast<double>(line.step);
  const double firstAt = line.at + static_cast<double>(firstRow - from) * step;
  const double sampleStep = dense ? step * static_cast<double>(rowsApart_) : step;
  if (upright) {
    // One past the last sample column changes none (held edges lie at or left of it).
    const double lastSampleColumn = static_cast<double>(columns_ * kSamplesAcross) - 1;
    const bool shows = firstAt <= lastSampleColumn;
    const std::uint32_t column = shows ? firstColumnAtOrRight(firstAt) : 0;
    const int shown = shows ? change : 0;
    uprightChanges_[uprightNext_[first]++] = {column, shown, 1};
    uprightChanges_[uprightNext_[last]++] = {column, -shown, -1};
    return;
  }
  if (isLong) {
    longEdges_[longNext_[first]++] = {firstAt, sampleStep, static_cast<std::uint32_t>(first),
                                      static_cast<std::uint32_t>(last), change};
    return;
  }
  // Samples right of the last pixel are not counted: a crossing there goes one column past the
  // last, which the sweep leaves out.
  const double pastLastColumn = static_cast<double>(columns_ * kSamplesAcross);
  const std::uint32_t direction = (change > 0 ? kDownBit : 0) | (line.weightLess1 << kWeightShift);
  for (std::size_t index = first; index < last; ++index) {
    const double at = firstAt + static_cast<double>(index - first) * sampleStep;
    crossings_[crossingsNext_[index]++] = direction | firstColumnAtOrRight(std::min(at, pastLastColumn));
  }
}

void CoverageSweep::mergeCoincidentLongEdges()
{
  for (std::size_t row = 0; row < sampleRows_; ++row) {
    LongEdge* const first = longEdges_.get() + longFrom_[row];
    LongEdge* const end = longEdges_.get() + longNext_[row];
    if (end - first < 2) {
      continue;
    }
    const auto key = [](const LongEdge& edge) { return std::tuple(edge.at, edge.step, edge.last); };
    std::sort(first, end, [&key](const LongEdge& a, const LongEdge& b) { return key(a) < key(b); });
    // Those crossing every row at the same sample column are one edge, their changes summed (and
    // left out where they cancel).
    LongEdge* kept = first;
    for (LongEdge* edge = first; edge != end;) {
      LongEdge merged = *edge;
      for (++edge; edge != end && key(*edge) == key(merged); ++edge) {
        merged.direction += edge->direction;
      }
      if (merged.direction != 0) {
        *kept++ = merged;
      }
    }
    longNext_[row] = static_cast<std::size_t>(kept - longEdges_.get());
  }
}

void CoverageSweep::startUprightEdges(std::size_t changes)
{
  for (const std::uint32_t column : uprightColumns_) {
    uprightWinding_[column] = 0;
    uprightEdges_[column] = 0;
    uprightListed_[column] = 0;
  }
  uprightColumns_.clear();
  if (changes == 0) {
    return;
  }
  if (uprightWinding_.empty()) {
    const std::size_t sampleColumns = columns_ * kSamplesAcross;
    uprightWinding_.assign(sampleColumns, 0);
    uprightEdges_.assign(sampleColumns, 0);
    uprightListed_.assign(sampleColumns, 0);
  }
  if (uprightChangesRoom_ < changes) {
    uprightChangesRoom_ = changes;
    uprightChanges_ = std::make_unique_for_overwrite<UprightChange[]>(uprightChangesRoom_);
  }
}

void CoverageSweep::sweepSampleRow(std::size_t sampleRow)
{
  const double lastSampleColumn = static_cast<double>(columns_ * kSamplesAcross) - 1;
  leftWinding_ += leftChanges_[sampleRow];
  const std::uint32_t* crossing = crossings_.get() + crossingsFrom_[sampleRow];
  const std::uint32_t* crossingsEnd = crossings_.get() + crossingsFrom_[sampleRow + 1];
  bool anyChange = crossing != crossingsEnd || leftWinding_ != 0;
  if (leftWinding_ != 0) {
    changes_[0] += leftWinding_;
    changed_[0] |= 1;
  }
  for (; crossing != crossingsEnd; ++crossing) {
    const std::uint32_t column = *crossing & kColumnBits;
    const int weight = static_cast<int>(*crossing >> kWeightShift) + 1;
    changes_[column] += (*crossing & kDownBit) != 0 ? weight : -weight;
    changed_[column / kSamplesAcross] |= std::uint64_t{1} << (column % kSamplesAcross);
  }
  // Those right of the samples went one column past the last.
  changes_[columns_ * kSamplesAcross] = 0;
  changed_[columns_] = 0;
  crossingLong_.insert(crossingLong_.end(), longEdges_.get() + longFrom_[sampleRow],
                       longEdges_.get() + longNext_[sampleRow]);
  // Each long edge's crossing, as a stored one's; those past their last row are dropped on the
  // way.
  std::size_t kept = 0;
  for (std::size_t index = 0; index < crossingLong_.size(); ++index) {
    const LongEdge& edge = crossingLong_[index];
    if (edge.last <= sampleRow) {
      continue;
    }
    const double at = edge.at + static_cast<double>(sampleRow - edge.first) * edge.step;
    const int direction = edge.direction;
    if (kept != index) {
      crossingLong_[kept] = crossingLong_[index];
    }
    ++kept;
    if (!(at <= lastSampleColumn)) {
      continue;
    }
    const std::uint32_t column = firstColumnAtOrRight(at);
    changes_[column] += direction;
    changed_[column / kSamplesAcross] |= std::uint64_t{1} << (column % kSamplesAcross);
    anyChange = true;
  }
  crossingLong_.resize(kept);
  longEdgeSteps_ += kept;
  // The upright long edges starting and ending at the row, then the change of winding at each
  // column where some stand.
  const UprightChange* upright = uprightChanges_.get() + uprightFrom_[sampleRow];
  const UprightChange* uprightEnd = uprightChanges_.get() + uprightFrom_[sampleRow + 1];
  for (; upright != uprightEnd; ++upright) {
    uprightWinding_[upright->column] += upright->change;
    uprightEdges_[upright->column] += upright->edges;
    if (uprightListed_[upright->column] == 0) {
      uprightListed_[upright->column] = 1;
      uprightColumns_.push_back(upright->column);
    }
  }
  for (std::size_t index = 0; index < uprightColumns_.size();) {
    const std::uint32_t column = uprightColumns_[index];
    if (uprightEdges_[column] == 0) {
      uprightListed_[column] = 0;
      uprightColumns_[index] = uprightColumns_.back();
      uprightColumns_.pop_back();
      continue;
    }
    ++index;
    ++longEdgeSteps_;
    if (uprightWinding_[column] != 0) {
      changes_[column] += uprightWinding_[column];
      changed_[column / kSamplesAcross] |= std::uint64_t{1} << (column % kSamplesAcross);
      anyChange = true;
    }
  }
  if (!anyChange) {
    return;
  }
  const auto inside = [this](int winding) { return evenOdd_ ? (winding & 1) != 0 : winding != 0; };
  int winding = 0;
  int* change = changes_.data();
  for (std::size_t column = 0; column < columns_; ++column, change += kSamplesAcross) {
    if (changed_[column] == 0) {
      covered_[column] = static_cast<std::uint16_t>(covered_[column] + (inside(winding) ? kSamplesAcross : 0));
      continue;
    }
    // From one change to the next, the samples share a winding.
    std::uint64_t bits = changed_[column];
    changed_[column] = 0;
    unsigned count = 0;
    unsigned from = 0;
    while (bits != 0) {
      const auto at = static_cast<unsigned>(std::countr_zero(bits));
      bits &= bits - 1;
      count += inside(winding) ? at - from : 0;
      winding += change[at];
      change[at] = 0;
      from = at;
    }
    count += inside(winding) ? static_cast<unsigned>(kSamplesAcross) - from : 0;
    covered_[column] = static_cast<std::uint16_t>(covered_[column] + count);
  }
}

PartsOutcome CoverageSweep::sweep(const std::vector<PartSubpath>& subpaths, ElementRenderer& renderer,
                                  const std::function<void(const FillBand&)>& drawBand, const Outline& outline)
{
  // The subpaths by the band the top of their box lies in: their edges are gathered there.
  std::vector<std::vector<std::uint32_t>> starting(bands_);
  double rowsBound = 0;
  for (std::size_t index = 0; index < subpaths.size(); ++index) {
    const PartSubpath& subpath = subpaths[index];
    starting[bandOf(subpath.box.minY())].push_back(static_cast<std::uint32_t>(index));
    // The rows of the whole picture, not only of the area swept: a picture drawn in bands is
    // sampled alike in each.
    rowsBound += static_cast<double>(subpath.end - subpath.begin) * std::min(subpath.box.height(), kMaxCoverageSide);
  }
  densityChecked_ = rowsBound * static_cast<double>(kSamplesDown) > fullSampleRows_;
  stepsBounded_ = rowsBound * static_cast<double>(kSamplesDown) > kStepsBoundedPast * fullSampleRows_;
  for (std::size_t band = 0; band < bands_; ++band) {
    bandBeingSwept_ = band;
    bandTop_ = top_ + static_cast<double>(band * kBandRows);
    const std::size_t bandRows = std::min(kBandRows, rows_ - band * kBandRows);
    std::size_t sinceCheck = 0;
    for (const std::uint32_t index : starting[band]) {
      // Checked while the edges are gathered too: tens of thousands of subpaths take a large
      // share of a second.
      if (++sinceCheck == kSubpathsPerCheck) {
        sinceCheck = 0;
        if (renderer.renderingAborted()) {
          return PartsOutcome::Aborted;
        }
      }
      outline(subpaths[index], top_, bottom_, *this);
    }
    std::vector<std::uint32_t>().swap(starting[band]);
    // The edges crossing the band: those from above it, and its own, read where they are held.
    std::vector<Block>& blocks = edgeTable_[band];
    const auto eachLine = [&](auto&& use) {
      for (const Line& line : active_) {
        use(line);
      }
      for (const Block& block : blocks) {
        std::for_each(block.lines.get(), block.lines.get() + block.size, use);
      }
    };
    const std::size_t bandFineRows = bandRows * kSamplesDown;
    // The sample rows of the band the edges cross, summed over them (the denser, the fewer sample
    // rows; see kFullSampleRowsCrossed), and the edges that go on below it.
    double rowsCrossed = 0;
    std::size_t edgesInBand = 0;
    std::size_t goingOn = 0;
    eachLine([&](const Line& line) {
      const std::size_t end = line.firstInBand + line.rows;
      // A line of several edges counts as they would, one by one.
      const std::size_t weight = line.weightLess1 + 1;
      rowsCrossed += static_cast<double>((std::min(end, bandFineRows) - line.firstInBand) * weight);
      goingOn += end > bandFineRows ? 1 : 0;
      edgesInBand += weight;
    });
    if (edgesInBand == 0) {
      continue;
    }
    const double crossingsPerPixel = rowsCrossed / static_cast<double>(bandFineRows * columns_);
    samplesDown_ = kSamplesDown;
    if (stepsBounded_) {
      const auto fits = std::ranges::find_if(kSampleRowsChoices, [crossingsPerPixel](std::size_t rows) {
        return crossingsPerPixel * static_cast<double>(rows) <= kMostStepsPerPixel;
      });
      samplesDown_ = fits != kSampleRowsChoices.end() ? *fits : kSampleRowsChoices.back();
    } else if (densityChecked_ && crossingsPerPixel > kDenseCrossingsPerPixel) {
      samplesDown_ = kDenseSamplesDown;
    }
    rowsApart_ = kSamplesDown / samplesDown_;
    denseBands_ += samplesDown_ != kSamplesDown ? 1 : 0;
    sampleRows_ = bandRows * samplesDown_;
    leftChanges_.fill(0);
    leftWinding_ = 0;
    // The crossings of each sample row and the long edges starting at each, counted, then placed.
    crossingsFrom_.fill(0);
    longFrom_.fill(0);
    uprightFrom_.fill(0);
    eachLine([this, bandFineRows](const Line& line) { crossBand<false>(line, bandFineRows); });
    std::ptrdiff_t crossingsInRow = 0;
    for (std::size_t row = 0; row <= sampleRows_; ++row) {
      // Counted as changes: one more where an edge's crossings start, one less past them.
      crossingsInRow += static_cast<std::ptrdiff_t>(crossingsFrom_[row + 1]);
      crossingsFrom_[row + 1] = crossingsFrom_[row] + static_cast<std::size_t>(crossingsInRow);
      longFrom_[row + 1] += longFrom_[row];
    }
    // An upright edge's end may lie at the row past the band's last (never swept).
    for (std::size_t row = 0; row <= sampleRows_ + 1; ++row) {
      uprightFrom_[row + 1] += uprightFrom_[row];
    }
    startUprightEdges(uprightFrom_[sampleRows_ + 1]);
    // Every place is written before it is read.
    if (crossingsRoom_ < crossingsFrom_[sampleRows_]) {
      crossingsRoom_ = crossingsFrom_[sampleRows_];
      crossings_ = std::make_unique_for_overwrite<std::uint32_t[]>(crossingsRoom_);
    }
    if (longEdgesRoom_ < longFrom_[sampleRows_]) {
      longEdgesRoom_ = longFrom_[sampleRows_];
      longEdges_ = std::make_unique_for_overwrite<LongEdge[]>(longEdgesRoom_);
    }
    std::copy_n(crossingsFrom_.begin(), sampleRows_ + 1, crossingsNext_.begin());
    std::copy_n(longFrom_.begin(), sampleRows_ + 1, longNext_.begin());
    std::copy_n(uprightFrom_.begin(), sampleRows_ + 2, uprightNext_.begin());
    // Each edge's crossings of the band; those that go on below it are held on from the next
    // band's first row, in room made for them at once.
    goingOn_.reserve(goingOn);
    eachLine([&](const Line& line) {
      crossBand<true>(line, bandFineRows);
      const std::size_t end = line.firstInBand + line.rows;
      if (end > bandFineRows) {
        Line carried = line;
        carried.at = line.at + static_cast<double>(bandFineRows - line.firstInBand) * static_cast<double>(line.step);
        carried.rows = static_cast<std::uint32_t>(end - bandFineRows);
        carried.firstInBand = 0;
        goingOn_.push_back(carried);
      }
    });
    mergeCoincidentLongEdges();
    noteEdgeBytes();
    active_.swap(goingOn_);
    goingOn_.clear();
    for (const Block& block : blocks) {
      linesRoom_ -= block.capacity;
    }
    std::vector<Block>().swap(blocks);
    crossingLong_.clear();
    std::fill(levels_.begin(), levels_.end(), 0);
    bool anyCovered = false;
    for (std::size_t row = 0; row < bandRows; ++row) {
      // Checked every scanline: where tens of thousands of edges cross the band (an outline
      // spread over the canvas), one band's sweep is a large share of a second.
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
      for (std::size_t sample = 0; sample < samplesDown_; ++sample) {
        sweepSampleRow(row * samplesDown_ + sample);
      }
      std::uint8_t* line = levels_.data() + row * stride_;
      const std::size_t whole = kSamplesAcross * samplesDown_;
      for (std::size_t column = 0; column < columns_; ++column) {
        const std::size_t count = covered_[column];
        line[column] = static_cast<std::uint8_t>(std::min<std::size_t>(255, (count * 255 + whole / 2) / whole));
        anyCovered = anyCovered || count != 0;
        covered_[column] = 0;
      }
    }
    if (!anyCovered) {
      continue;
    }
    drawBand(FillBand{levels_.data(), static_cast<int>(columns_), static_cast<int>(bandRows),
                      static_cast<int>(stride_), static_cast<int>(left_), static_cast<int>(bandTop_), edgesInBand});
  }
  return PartsOutcome::Drawn;
}

PartsOutcome fillInBands(pf::DrawingContext& context, const pf::Path& path, bool evenOdd, const pf::Rect& area,
                         ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand)
{
  const pf::AffineTransform device = context.transform();
  // The subpaths that reach the area; the others add nothing to its pixels (a subpath that does
  // not reach it cannot wind around it).
  const std::optional<ReachedPixels> reached = reachedPixels(path, device, 1.0, area);
  if (!reached) {
    return PartsOutcome::NotByParts;
  }
  if (reached->subpaths.empty()) {
    return PartsOutcome::Drawn;
  }
  // Each subpath's edges, closed as a fill closes it. Elements wholly above or below the swept
  // rows are not flattened: no edge of theirs crosses a sample row. Curves are flattened finely
  // only within the swept pixels (see flattenSubpath): elsewhere they wind around none of them.
  const pf::Rect detail = reached->pixels.insetBy(-1, -1);
  const auto fillOutline = [&device, &detail](const PartSubpath& subpath, double top, double bottom,
                                              CoverageSweep& sweep) {
    const pf::Point start = device.apply((*subpath.first).points[0]);
    pf::Point last = start;
    flattenSubpath(
        subpath, device, detail, [&](double from, double to) { return to >= top && from <= bottom; },
        [&](pf::Point from, pf::Point to) {
          sweep.addEdge(from, to);
          last = to;
          return true;
        },
        [] {}, [&](pf::Point end) { last = end; });
    sweep.addEdge(last, start);
  };
  CoverageSweep sweep(reached->pixels, evenOdd);
  return sweep.sweep(reached->subpaths, renderer, drawBand, fillOutline);
}

PartsOutcome fillInBands(pf::DrawingContext& context, const pf::SharedPath& path, bool evenOdd, const pf::Rect& area,
                         ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand)
{
  if (!path) {
    return PartsOutcome::NotByParts;
  }
  FillOutlineCache* cache = renderer.fillOutlineCache();
  const pf::AffineTransform device = context.transform();
  pf::AffineTransform linear = device;
  linear.tx = 0;
  linear.ty = 0;
  const std::shared_ptr<const FillOutlineCache::MergedOutline> merged =
      cache != nullptr ? cache->outline(path, linear) : nullptr;
  if (!merged) {
    return fillInBands(context, *path, evenOdd, area, renderer, drawBand);
  }
  // The same subpaths and pixels as the path's own sweep, so the same sample rows.
  const std::optional<ReachedPixels> reached = reachedPixels(*path, device, 1.0, area);
  if (!reached) {
    return PartsOutcome::NotByParts;
  }
  if (reached->subpaths.empty()) {
    return PartsOutcome::Drawn;
  }
  // Every line is given at the first subpath's band (the area's top, where the sweep starts):
  // those of subpaths that do not reach the area wind around none of its pixels, as the sweep
  // would leave them out.
  const pf::Point offset(device.tx, device.ty);
  bool given = false;
  const auto mergedOutline = [&](const PartSubpath&, double, double, CoverageSweep& sweep) {
    if (given) {
      return;
    }
    given = true;
    for (const FillOutlineCache::WeightedLine& line : merged->lines) {
      sweep.addEdge(line.from + offset, line.to + offset, line.weight);
    }
  };
  CoverageSweep sweep(reached->pixels, evenOdd);
  return sweep.sweep(reached->subpaths, renderer, drawBand, mergedOutline);
}

}  // namespace elementdrawing
