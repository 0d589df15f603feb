#include "MorvNode/Elements/CoverageSweep.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "MorvNode/Elements/ElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"

namespace elementdrawing {

namespace {

static_assert(CoverageSweep::kSamplesAcross == 64, "a pixel's samples of a sample row are one 64-bit mask");
static_assert(kMaxCoverageSide * CoverageSweep::kSamplesAcross <= (1 << 23), "a crossing's column fits its word");
constexpr std::uint32_t kDownBit = 1U << 23;
constexpr std::uint32_t kColumnBits = kDownBit - 1;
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

std::size_t CoverageSweep::firstSampleRow(double y) const
{
  // Found from the rows' spacing, then settled against the same y the rows are given.
  const double guess = std::ceil((y - bandTop_) * static_cast<double>(samplesDown_) - 0.5);
  auto index = static_cast<std::size_t>(guess > 0 ? std::min(guess, static_cast<double>(sampleRows_)) : 0.0);
  while (index > 0 && sampleYs_[index - 1] >= y) {
    --index;
  }
  while (index < sampleRows_ && sampleYs_[index] < y) {
    ++index;
  }
  return index;
}

bool CoverageSweep::crossBand(const Edge& edge)
{
  const pf::Point from = edge.from;
  const pf::Point to = edge.to;
  const bool down = to.y > from.y;
  const double edgeTop = down ? from.y : to.y;
  const double edgeBottom = down ? to.y : from.y;
  if (edgeBottom <= bandTop_ || edgeTop >= bandBottom_) {
    return false;
  }
  const double slope = (to.x - from.x) / (to.y - from.y);
  const std::uint32_t direction = down ? kDownBit : 0;
  const std::size_t first = firstSampleRow(edgeTop);
  const std::size_t last = firstSampleRow(edgeBottom);
  if (std::max(from.x, to.x) <= left_) {
    // Wholly left of the pixels: it changes the winding at the first sample of each row it
    // crosses, which is counted for all of its rows at once.
    const int change = down ? 1 : -1;
    leftChanges_[first] += change;
    leftChanges_[last] -= change;
    return true;
  }
  if (last - first > kGatheredMostRows) {
    longStarting_[first].push_back({from.x, from.y, slope, static_cast<std::uint32_t>(first),
                                    static_cast<std::uint32_t>(last), down ? 1 : -1});
    return true;
  }
  // The last column a crossing may change: the samples right of the last pixel are not counted.
  const double lastSampleColumn = static_cast<double>(columns_ * kSamplesAcross) - 1;
  for (std::size_t index = first; index < last; ++index) {
    // Samples at or right of the crossing change their winding.
    const double at =
        (from.x + (sampleYs_[index] - from.y) * slope - left_) * static_cast<double>(kSamplesAcross) - 0.5;
    if (!(at <= lastSampleColumn)) {
      continue;
    }
    crossings_[index].push_back(direction | firstColumnAtOrRight(at));
  }
  return true;
}

void CoverageSweep::sweepSampleRow(std::size_t sampleRow)
{
  const double lastSampleColumn = static_cast<double>(columns_ * kSamplesAcross) - 1;
  leftWinding_ += leftChanges_[sampleRow];
  bool anyChange = !crossings_[sampleRow].empty() || leftWinding_ != 0;
  if (leftWinding_ != 0) {
    changes_[0] += leftWinding_;
    changed_[0] |= 1;
  }
  for (const std::uint32_t crossing : crossings_[sampleRow]) {
    const std::uint32_t column = crossing & kColumnBits;
    changes_[column] += (crossing & kDownBit) != 0 ? 1 : -1;
    changed_[column / kSamplesAcross] |= std::uint64_t{1} << (column % kSamplesAcross);
  }
  const double y = sampleYs_[sampleRow];
  crossingLong_.insert(crossingLong_.end(), longStarting_[sampleRow].begin(), longStarting_[sampleRow].end());
  // Each long edge's crossing, as a stored one's; those past their last row are dropped on the
  // way.
  std::size_t kept = 0;
  for (std::size_t index = 0; index < crossingLong_.size(); ++index) {
    const LongEdge& edge = crossingLong_[index];
    if (edge.last <= sampleRow) {
      continue;
    }
    const double at = (edge.x0 + (y - edge.y0) * edge.slope - left_) * static_cast<double>(kSamplesAcross) - 0.5;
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
  for (std::size_t band = 0; band < bands_; ++band) {
    bandTop_ = top_ + static_cast<double>(band * kBandRows);
    const std::size_t bandRows = std::min(kBandRows, rows_ - band * kBandRows);
    bandBottom_ = bandTop_ + static_cast<double>(bandRows);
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
    std::erase_if(active_, [this](const Edge& edge) { return std::max(edge.from.y, edge.to.y) <= bandTop_; });
    active_.insert(active_.end(), edgeTable_[band].begin(), edgeTable_[band].end());
    std::vector<Edge>().swap(edgeTable_[band]);
    if (active_.empty()) {
      continue;
    }
    // The rows of the band the edges cross, summed over them: past kDenseCrossingsPerPixel a
    // pixel, fewer sample rows.
    double rowsCrossed = 0;
    for (const Edge& edge : active_) {
      rowsCrossed += std::max(0.0, std::min(std::max(edge.from.y, edge.to.y), bandBottom_) -
                                       std::max(std::min(edge.from.y, edge.to.y), bandTop_));
    }
    samplesDown_ = densityChecked_ && rowsCrossed > kDenseCrossingsPerPixel * static_cast<double>(bandRows * columns_) ? kDenseSamplesDown
                                                                                                   : kSamplesDown;
    denseBands_ += samplesDown_ == kDenseSamplesDown ? 1 : 0;
    sampleRows_ = bandRows * samplesDown_;
    // The sample rows' centres; an edge crosses a row where its top <= y < its bottom.
    for (std::size_t index = 0; index < sampleRows_; ++index) {
      sampleYs_[index] = bandTop_ + static_cast<double>(index / samplesDown_) +
                         (static_cast<double>(index % samplesDown_) + 0.5) / static_cast<double>(samplesDown_);
    }
    for (std::vector<std::uint32_t>& row : crossings_) {
      row.clear();
    }
    for (std::vector<LongEdge>& row : longStarting_) {
      row.clear();
    }
    leftChanges_.fill(0);
    leftWinding_ = 0;
    std::size_t edgesInBand = 0;
    for (const Edge& edge : active_) {
      edgesInBand += crossBand(edge) ? 1 : 0;
    }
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

}  // namespace elementdrawing
