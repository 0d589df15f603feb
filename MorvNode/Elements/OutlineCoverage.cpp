#include "MorvNode/Elements/OutlineCoverage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <tuple>
#include <vector>

#include "MorvNode/Elements/ElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"

namespace elementdrawing {

namespace {

// A line of an outline in device space, relative to the top left of the levels. Its ends are
// butt where an open subpath ends, round elsewhere (where it meets the next line).
struct OutlineLine {
  pf::Point from;
  pf::Point to;
  bool buttFrom;
  bool buttTo;
  // How far along from each end the line runs close to the line it meets there (at a sharp
  // join): there the two lines cover parts of the same pixels, which are sampled (see
  // addLineCoverage). 0 where the join is blunt or the end is butt.
  float sharpFrom;
  float sharpTo;
};

// Joins of less than this angle between two lines are sharp: their lines cover parts of the same
// pixels farther from the join than a line's width.
constexpr double kSharpJoinSine = 0.87;  // sin(60 degrees), half of a join of 120 degrees

// Marks the sharp joins of the run of lines [begin, end), which meets its start again when
// `closed`.
void markSharpJoins(std::vector<OutlineLine>& lines, std::size_t begin, std::size_t end, bool closed, double width)
{
  const auto unit = [](const OutlineLine& line) {
    const double dx = line.to.x - line.from.x;
    const double dy = line.to.y - line.from.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    return std::make_tuple(dx / length, dy / length, length);
  };
  const std::size_t count = end - begin;
  if (count < 2) {
    return;
  }
  const std::size_t joins = closed ? count : count - 1;
  // Each line's direction, worked out once: the line after one join is the line before the next.
  auto [bx, by, bLength] = unit(lines[begin]);
  for (std::size_t join = 0; join < joins; ++join) {
    OutlineLine& before = lines[begin + join];
    OutlineLine& after = lines[begin + (join + 1) % count];
    const double ax = bx;
    const double ay = by;
    const double aLength = bLength;
    std::tie(bx, by, bLength) = unit(after);
    // Half the angle between the lines where they meet: its sine.
    const double halfSine = std::sqrt(std::max(0.0, (1 + ax * bx + ay * by) / 2));
    if (halfSine >= kSharpJoinSine) {
      continue;
    }
    // Along this far, the lines lie within a width and a pixel of each other.
    const double close = (width + 1) / (2 * std::max(halfSine, 1e-3)) + 1;
    before.sharpTo = static_cast<float>(std::min(close, aLength));
    after.sharpFrom = static_cast<float>(std::min(close, bLength));
  }
}

// The share of a pixel whose centre lies `distance` device units from a line of half width
// `half` that the line covers: the overlap of the pixel's unit extent across the line with the
// line's own.
inline double coverAcross(double distance, double half)
{
  return std::clamp(std::min(distance + 0.5, half) - std::max(distance - 0.5, -half), 0.0, 1.0);
}

// Points of a pixel, relative to its centre, where the lines that meet at a sharp join are
// sampled: one in each of kJoinSamples columns and rows.
constexpr int kJoinSamples = 32;
struct JoinSamples {
  float x[kJoinSamples];
  float y[kJoinSamples];
};
constexpr JoinSamples joinSamples()
{
  JoinSamples samples{};
  for (int index = 0; index < kJoinSamples; ++index) {
    samples.x[index] = (static_cast<float>(index) + 0.5f) / kJoinSamples - 0.5f;
    samples.y[index] = (static_cast<float>((index * 13) % kJoinSamples) + 0.5f) / kJoinSamples - 0.5f;
  }
  return samples;
}
constexpr JoinSamples kJoinSamplePoints = joinSamples();
// The bit of each sample.
constexpr std::array<std::uint32_t, kJoinSamples> joinSampleBits()
{
  std::array<std::uint32_t, kJoinSamples> bits{};
  for (int index = 0; index < kJoinSamples; ++index) {
    bits[static_cast<std::size_t>(index)] = 1u << index;
  }
  return bits;
}
constexpr std::array<std::uint32_t, kJoinSamples> kJoinSampleBits = joinSampleBits();
// Lines of an outline shorter than this (device units) are left out, as lines of no length are:
// their direction cannot be worked out.
constexpr double kShortestOutlineLine = 1e-6;
// Lines of an outline that run across at most this many device units have the distances of every
// pixel of their box worked out, rather than of the pixels near them row by row.
constexpr double kBoxedLineMostWidth = 4;
// An outline is drawn in bands of about this many pixels: their levels, distances and samples
// stay in the processor's cache.
constexpr int kOutlineBandPixels = 1 << 16;

// One band of an outline being drawn: `rows` rows of `columns` pixels, for each its level
// (`stride` bytes a row), its nearest line and its samples (one a pixel, `columns` a row).
struct OutlineBand {
  std::uint8_t* levels;
  std::size_t stride;
  // The square of the distance from each pixel's centre to the nearest line with round ends
  // (the most any of them covers follows from it); +infinity where none is near.
  float* nearest;
  // The samples of each pixel that lines near sharp joins cover, one bit each.
  std::uint32_t* samples;
  int columns;
  int rows;
  bool anyNear = false;
  bool anySampled = false;
  bool anyLevel = false;
};

// Calls `pixels(row, columnFrom, columnTo)` for each row of `band` with the pixels whose centres
// may lie within `reach` of `line` (its rows and, in each, its columns).
template <typename Pixels>
void forPixelsNear(const OutlineLine& line, double reach, const OutlineBand& band, Pixels&& pixels)
{
  const double ax = line.from.x;
  const double ay = line.from.y;
  const double dx = line.to.x - ax;
  const double dy = line.to.y - ay;
  const auto rowFrom = static_cast<int>(
      std::clamp(std::floor(std::min(ay, line.to.y) - reach), 0.0, static_cast<double>(band.rows)));
  const auto rowTo = static_cast<int>(
      std::clamp(std::ceil(std::max(ay, line.to.y) + reach), 0.0, static_cast<double>(band.rows)));
  // Along the line (0 at `from`, 1 at `to`) per device unit down, and where `reach` above and
  // below a row's centres lie.
  // A line that runs down less than this is taken as level (1 / dy would not be finite).
  const bool level = std::abs(dy) < 1e-9;
  const double perRow = level ? 0.0 : 1 / dy;
  const double reachAlong = std::abs(reach * perRow);
  for (int row = rowFrom; row < rowTo; ++row) {
    const double y = row + 0.5;
    // The part of the line within `reach` of this row's centres, across.
    double xa = ax;
    double xb = line.to.x;
    if (!level) {
      const double t = (y - ay) * perRow;
      const double t0 = std::max(t - reachAlong, 0.0);
      const double t1 = std::min(t + reachAlong, 1.0);
      if (t0 > t1) {
        continue;
      }
      xa = ax + t0 * dx;
      xb = ax + t1 * dx;
    } else if (std::abs(ay - y) >= reach) {
      continue;
    }
    if (xa > xb) {
      std::swap(xa, xb);
    }
    const auto columnFrom =
        static_cast<int>(std::clamp(std::floor(xa - reach), 0.0, static_cast<double>(band.columns)));
    const auto columnTo = static_cast<int>(std::clamp(std::ceil(xb + reach), 0.0, static_cast<double>(band.columns)));
    if (columnFrom < columnTo) {
      pixels(row, columnFrom, columnTo);
    }
  }
}

// Adds the coverage of `line` (half width `half`) to `band`, the most at each pixel. A pixel's
// cover is the share of it across the line that the line covers (exact for a line alone): for
// a line with round ends, that follows from the distance to the line, so only the nearest
// distance is kept; a butt end cuts the cover along the line, so the level of a line with a
// butt end is worked out at once. Where two lines meet at a sharp join, each covers a part of
// the same pixels (on either side of the pixel's centre): near such joins the samples each
// covers are added too, and their count makes the pixel's level where it is larger.
void addLineCoverage(const OutlineLine& line, double half, double reach, OutlineBand& band)
{
  const double ax = line.from.x;
  const double ay = line.from.y;
  const double dx = line.to.x - ax;
  const double dy = line.to.y - ay;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double ux = dx / length;  // along the line, unit
  const double uy = dy / length;
  if (!line.buttFrom && !line.buttTo) {
    const auto fx = static_cast<float>(dx);
    const auto fy = static_cast<float>(dy);
    const auto inverse = static_cast<float>(1 / (length * length));
    const auto x0 = static_cast<float>(ax);
    const auto nearRow = [&](int row, int columnFrom, int columnTo) {
      float* nearest = band.nearest + static_cast<std::size_t>(row) * static_cast<std::size_t>(band.columns);
      const auto py = static_cast<float>(row + 0.5 - ay);
      for (int column = columnFrom; column < columnTo; ++column) {
        const float px = static_cast<float>(column) + 0.5f - x0;
        const float t = std::min(std::max((px * fx + py * fy) * inverse, 0.0f), 1.0f);
        const float ex = px - t * fx;
        const float ey = py - t * fy;
        nearest[column] = std::min(nearest[column], ex * ex + ey * ey);
      }
    };
    if (std::abs(dx) <= kBoxedLineMostWidth) {
      // A line that runs across a few pixels at most: every pixel of its box (grown by `reach`)
      // is given its distance, which costs less than working out where each row's pixels within
      // `reach` begin and end. The pixels of the box farther than `reach` from the line count for
      // nothing (their distances are too far to cover them).
      const auto rowFrom = static_cast<int>(
          std::clamp(std::floor(std::min(ay, line.to.y) - reach), 0.0, static_cast<double>(band.rows)));
      const auto rowTo = static_cast<int>(
          std::clamp(std::ceil(std::max(ay, line.to.y) + reach), 0.0, static_cast<double>(band.rows)));
      const auto columnFrom = static_cast<int>(
          std::clamp(std::floor(std::min(ax, line.to.x) - reach), 0.0, static_cast<double>(band.columns)));
      const auto columnTo = static_cast<int>(
          std::clamp(std::ceil(std::max(ax, line.to.x) + reach), 0.0, static_cast<double>(band.columns)));
      for (int row = rowFrom; row < rowTo; ++row) {
        nearRow(row, columnFrom, columnTo);
      }
    } else {
      forPixelsNear(line, reach, band, nearRow);
    }
    band.anyNear = true;
  } else {
    forPixelsNear(line, reach, band, [&](int row, int columnFrom, int columnTo) {
      std::uint8_t* levels = band.levels + static_cast<std::size_t>(row) * band.stride;
      const double py = row + 0.5 - ay;
      for (int column = columnFrom; column < columnTo; ++column) {
        const double px = column + 0.5 - ax;
        const double along = px * ux + py * uy;  // from `from`, towards `to`
        const double across = std::abs(px * uy - py * ux);
        double distance = across;
        double cover = 1.0;
        if (along < 0.5) {
          if (line.buttFrom) {
            cover = std::clamp(along + 0.5, 0.0, 1.0);
          } else if (along < 0) {
            distance = std::sqrt(along * along + across * across);
          }
        }
        if (along > length - 0.5) {
          if (line.buttTo) {
            cover *= std::clamp(length - along + 0.5, 0.0, 1.0);
          } else if (along > length) {
            distance = std::sqrt((along - length) * (along - length) + across * across);
          }
        }
        cover *= coverAcross(distance, half);
        if (cover > 0) {
          const auto level = static_cast<std::uint8_t>(cover * 255 + 0.5);
          levels[column] = std::max(levels[column], level);
          band.anyLevel = true;
        }
      }
    });
  }
  if (line.sharpFrom <= 0 && line.sharpTo <= 0) {
    return;
  }
  // Along the line, the sampled stretches: up to `sampledFrom` from its start, from `sampledTo`
  // on (a pixel's reach beyond the stretch where the lines run close). A line with a sharp join
  // at an end has no butt end there.
  const double sampledFrom = line.sharpFrom > 0 ? line.sharpFrom + 1.0 : -1.0e9;
  const double sampledTo = line.sharpTo > 0 ? length - line.sharpTo - 1.0 : 1.0e9;
  float alongStep[kJoinSamples];
  float acrossStep[kJoinSamples];
  for (int index = 0; index < kJoinSamples; ++index) {
    const double sx = kJoinSamplePoints.x[index];
    const double sy = kJoinSamplePoints.y[index];
    alongStep[index] = static_cast<float>(sx * ux + sy * uy);
    acrossStep[index] = static_cast<float>(sx * uy - sy * ux);
  }
  const auto halfSquared = static_cast<float>(half * half);
  const auto end = static_cast<float>(length);
  const float start = line.buttFrom ? 0.0f : -1.0e9f;
  const float stop = line.buttTo ? end : 1.0e9f;
  // A pixel whose centre lies this far from the line has no sample within it.
  const double outside = half + std::numbers::sqrt2 / 2;
  // A pixel whose centre lies this near a line with round ends is wholly covered already.
  const auto whole = static_cast<float>(std::max(half - 0.5, 0.0) * std::max(half - 0.5, 0.0));
  forPixelsNear(line, reach, band, [&](int row, int columnFrom, int columnTo) {
    const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(band.columns);
    std::uint32_t* samples = band.samples + rowStart;
    const float* nearest = band.nearest + rowStart;
    const double py = row + 0.5 - ay;
    for (int column = columnFrom; column < columnTo; ++column) {
      if (samples[column] == ~0u || (half > 0.5 && nearest[column] <= whole)) {
        continue;
      }
      const double px = column + 0.5 - ax;
      const double along = px * ux + py * uy;
      const double across = px * uy - py * ux;
      const double beyondEnds = std::min(along, 0.0) + std::max(along - length, 0.0);
      if ((along >= sampledFrom && along <= sampledTo) ||
          beyondEnds * beyondEnds + across * across >= outside * outside) {
        continue;
      }
      const auto alongCentre = static_cast<float>(along);
      const auto acrossCentre = static_cast<float>(across);
      // Without branches, so that the samples are tested side by side.
      std::uint32_t bits = 0;
      for (int index = 0; index < kJoinSamples; ++index) {
        const float a = alongCentre + alongStep[index];
        const float c = acrossCentre + acrossStep[index];
        const float beyond = std::min(a, 0.0f) + std::max(a - end, 0.0f);
        const std::uint32_t inside = static_cast<std::uint32_t>(beyond * beyond + c * c < halfSquared) &
                                     static_cast<std::uint32_t>(a >= start) & static_cast<std::uint32_t>(a <= stop);
        bits |= (0u - inside) & kJoinSampleBits[index];
      }
      samples[column] |= bits;
    }
    band.anySampled = true;
  });
}

// Turns what the lines left in `band` into its levels: the cover of the nearest round-ended
// line, or of the samples near sharp joins, where either is more than the level there. Resets
// the distances and samples for the next band. Answers whether any pixel is covered.
bool settleOutlineBand(OutlineBand& band, double half)
{
  const auto reachSquared = static_cast<float>((half + 0.5) * (half + 0.5));
  const std::size_t columns = static_cast<std::size_t>(band.columns);
  bool any = band.anyLevel;
  for (int row = 0; row < band.rows; ++row) {
    std::uint8_t* levels = band.levels + static_cast<std::size_t>(row) * band.stride;
    float* nearest = band.nearest + static_cast<std::size_t>(row) * columns;
    std::uint32_t* samples = band.samples + static_cast<std::size_t>(row) * columns;
    for (std::size_t column = 0; column < columns; ++column) {
      std::uint8_t level = levels[column];
      if (band.anyNear && nearest[column] < reachSquared) {
        const double cover = coverAcross(std::sqrt(static_cast<double>(nearest[column])), half);
        level = std::max(level, static_cast<std::uint8_t>(cover * 255 + 0.5));
      }
      nearest[column] = std::numeric_limits<float>::infinity();
      if (band.anySampled && samples[column] != 0) {
        const auto count = static_cast<unsigned>(std::popcount(samples[column]));
        level = std::max(level, static_cast<std::uint8_t>((count * 255 + kJoinSamples / 2) / kJoinSamples));
        samples[column] = 0;
      }
      levels[column] = level;
      any = any || level != 0;
    }
  }
  band.anyNear = false;
  band.anySampled = false;
  band.anyLevel = false;
  return any;
}

}  // namespace

PartsOutcome outlineInBands(pf::DrawingContext& context, const pf::Path& path, double width, const pf::Rect& area,
                            ElementRenderer& renderer, const std::function<void(const FillBand&)>& drawBand)
{
  if (!(width > 0 && width <= kThinOutlineMostWidth)) {
    return PartsOutcome::NotByParts;
  }
  const double half = width / 2;
  // A pixel whose centre lies farther than this from every line is not covered.
  const double reach = half + 0.5;
  const pf::AffineTransform device = context.transform();
  const std::optional<ReachedPixels> reached = reachedPixels(path, device, reach + 1, area);
  if (!reached) {
    return PartsOutcome::NotByParts;
  }
  if (reached->subpaths.empty()) {
    return PartsOutcome::Drawn;
  }
  const std::vector<PartSubpath>& inArea = reached->subpaths;
  const pf::Rect& covered = reached->pixels;
  const double left = covered.minX();
  const double top = covered.minY();
  const auto columns = static_cast<int>(covered.size.width);
  const auto rows = static_cast<int>(covered.size.height);
  // Bands of rows whose levels and samples take a few megabytes at most.
  // (Fewer rows than kBandRows, all of them.)
  const int bandRows = std::min(std::max(kOutlineBandPixels / columns, static_cast<int>(kBandRows)), rows);
  const auto stride = static_cast<std::size_t>(pf::DrawingContext::coverageStride(columns));
  const std::size_t pixels = static_cast<std::size_t>(columns) * static_cast<std::size_t>(bandRows);
  std::vector<std::uint8_t> levels(stride * static_cast<std::size_t>(bandRows), 0);
  std::vector<float> nearest(pixels, std::numeric_limits<float>::infinity());
  std::vector<std::uint32_t> samples(pixels, 0);
  // Curves are flattened finely only where their lines may cover the pixels (see
  // flattenSubpath).
  const pf::Rect detail = covered.insetBy(-(reach + 1), -(reach + 1));
  std::size_t sinceCheck = 0;
  const auto aborted = [&] {
    if (++sinceCheck < kOutlineLinesPerCheck) {
      return false;
    }
    sinceCheck = 0;
    return renderer.renderingAborted();
  };
  // The subpaths by the top of their box: each is flattened once, when the first band reaches
  // it, and its lines are kept (across relative to `left`, down in device rows) until the bands
  // pass its box.
  std::vector<std::uint32_t> byTop(inArea.size());
  for (std::size_t index = 0; index < inArea.size(); ++index) {
    byTop[index] = static_cast<std::uint32_t>(index);
  }
  std::stable_sort(byTop.begin(), byTop.end(), [&](std::uint32_t a, std::uint32_t b) {
    return inArea[a].box.minY() < inArea[b].box.minY();
  });
  std::size_t nextByTop = 0;
  struct Flattened {
    std::uint32_t subpath;
    std::vector<OutlineLine> lines;
  };
  std::vector<Flattened> active;
  // Flattens `subpath` into `lines`; lines of no length are left out (a butt end draws nothing
  // there, and a join is drawn by the lines that meet at it). False when the pass was aborted.
  const auto flatten = [&](const PartSubpath& subpath, std::vector<OutlineLine>& lines) {
    std::size_t runStart = 0;
    bool stopped = false;
    const auto line = [&](pf::Point from, pf::Point to) {
      if (aborted()) {
        stopped = true;
        return false;
      }
      if (std::abs(to.x - from.x) + std::abs(to.y - from.y) > kShortestOutlineLine) {
        lines.push_back({pf::Point(from.x - left, from.y), pf::Point(to.x - left, to.y), false, false, 0, 0});
      }
      return true;
    };
    // A close ends a closed run of lines: round all round. What follows it is a run of its own.
    const auto close = [&] {
      markSharpJoins(lines, runStart, lines.size(), true, width);
      runStart = lines.size();
    };
    flattenSubpath(subpath, device, detail, line, close);
    if (stopped) {
      return false;
    }
    if (lines.size() > runStart) {
      markSharpJoins(lines, runStart, lines.size(), false, width);
      lines[runStart].buttFrom = true;
      lines.back().buttTo = true;
    }
    return true;
  };
  for (int firstRow = 0; firstRow < rows; firstRow += bandRows) {
    const int endRow = std::min(rows, firstRow + bandRows);
    // Device rows of the band, and the reach of a line beyond them.
    const double bandTop = top + firstRow - reach - 1;
    const double bandBottom = top + endRow + reach + 1;
    std::erase_if(active, [&](const Flattened& each) { return inArea[each.subpath].box.maxY() < bandTop; });
    for (; nextByTop < byTop.size() && inArea[byTop[nextByTop]].box.minY() <= bandBottom; ++nextByTop) {
      Flattened& added = active.emplace_back(Flattened{byTop[nextByTop], {}});
      if (!flatten(inArea[added.subpath], added.lines)) {
        return PartsOutcome::Aborted;
      }
    }
    std::fill(levels.begin(), levels.end(), 0);
    OutlineBand band{levels.data(), stride, nearest.data(), samples.data(), columns, endRow - firstRow};
    // Lines relative to the band's first row.
    const double originY = top + firstRow;
    std::size_t drawn = 0;
    for (const Flattened& each : active) {
      if (inArea[each.subpath].box.maxY() < bandTop) {
        continue;
      }
      for (OutlineLine line : each.lines) {
        if (aborted()) {
          return PartsOutcome::Aborted;
        }
        line.from.y -= originY;
        line.to.y -= originY;
        if (std::max(line.from.y, line.to.y) + reach < 0 || std::min(line.from.y, line.to.y) - reach > band.rows) {
          continue;
        }
        addLineCoverage(line, half, reach, band);
      }
      drawn += each.lines.size();
    }
    const bool anyCovered = settleOutlineBand(band, half);
    if (anyCovered) {
      drawBand(FillBand{levels.data(), columns, endRow - firstRow, static_cast<int>(stride), static_cast<int>(left),
                        static_cast<int>(top) + firstRow, drawn});
    }
  }
  return PartsOutcome::Drawn;
}

}  // namespace elementdrawing
