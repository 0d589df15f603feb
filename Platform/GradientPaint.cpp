// Gradients: the stops Cairo is handed, and what a repeating gradient costs a vector page.
//
// Gradients are drawn with at most 256 stops: one of more is drawn with its colours at 256
// locations evenly spaced along it. A PDF or EPS page writes a repeating or reflecting gradient
// once per repeat: the repeats across the area painted are counted against the surface's budget
// (kMaxVectorGradientRepeats, see PageBudgets.h), and a gradient past it is drawn as the mean of
// its colours (its stripes would be finer than the page shows).

#include "Platform/DrawingContext.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <cairo.h>

#include "Platform/CairoBridge.h"
#include "Platform/Log.h"
#include "Platform/PageBudgets.h"

namespace pf {

using namespace detail;

double DrawingContext::linearGradientRepeats(Point start, Point end, const Rect& area)
{
  // The span of the area's corners along the gradient, in gradient lengths.
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double squared = dx * dx + dy * dy;
  if (!(squared > 0.0)) {
    return 0.0;
  }
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const Point& corner : {Point(area.minX(), area.minY()), Point(area.maxX(), area.minY()),
                              Point(area.minX(), area.maxY()), Point(area.maxX(), area.maxY())}) {
    const double t = ((corner.x - start.x) * dx + (corner.y - start.y) * dy) / squared;
    low = std::min(low, t);
    high = std::max(high, t);
  }
  const double span = high - low;
  return std::isnan(span) ? std::numeric_limits<double>::infinity() : span;
}

double DrawingContext::radialGradientRepeats(Point startCenter, double startRadius, Point endCenter,
                                             double endRadius, const Rect& area)
{
  // A circle of the gradient grows by the radii's difference and moves by the centres' distance
  // each repeat: the area's farthest corner from either centre, with the radii, is crossed in
  // about that many steps of the larger of the two.
  const double step = std::max(std::abs(endRadius - startRadius), std::hypot(endCenter.x - startCenter.x,
                                                                              endCenter.y - startCenter.y));
  if (!(step > 0.0)) {
    return 0.0;
  }
  double reach = 0.0;
  for (const Point& corner : {Point(area.minX(), area.minY()), Point(area.maxX(), area.minY()),
                              Point(area.minX(), area.maxY()), Point(area.maxX(), area.maxY())}) {
    for (const Point& center : {startCenter, endCenter}) {
      reach = std::max(reach, std::hypot(corner.x - center.x, corner.y - center.y));
    }
  }
  const double repeats = (2.0 * reach + startRadius + endRadius) / step;
  return std::isnan(repeats) ? std::numeric_limits<double>::infinity() : repeats;
}

Gradient DrawingContext::drawnStops(const Gradient& gradient)
{
  Gradient stops;
  stops.reserve(std::min(gradient.size(), kMostGradientStops));
  double previous = 0.0;
  for (const GradientStop& stop : gradient) {
    previous = std::max(previous, unitValue(stop.location));
    if (gradient.size() <= kMostGradientStops) {
      stops.push_back({previous, stop.color});
    }
  }
  if (gradient.size() <= kMostGradientStops) {
    return stops;
  }
  // Sampled in one walk along the stops: each sample lies at or past the stop last passed.
  const auto location = [&](std::size_t i) { return unitValue(gradient[i].location); };
  std::size_t next = 0;  // the first stop past the sample
  double passed = 0.0;   // the clamped location of the stop before `next`
  for (std::size_t k = 0; k < kMostGradientStops; ++k) {
    const double at = static_cast<double>(k) / static_cast<double>(kMostGradientStops - 1);
    while (next < gradient.size() && std::max(passed, location(next)) <= at) {
      passed = std::max(passed, location(next));
      ++next;
    }
    Color color;
    if (next == 0) {
      color = gradient.front().color;
    } else if (next == gradient.size()) {
      color = gradient.back().color;
    } else {
      const Color& from = gradient[next - 1].color;
      const Color& to = gradient[next].color;
      const double span = std::max(passed, location(next)) - passed;
      const double f = span > 0.0 ? (at - passed) / span : 1.0;
      const auto mix = [f](double a, double b) { return unitValue(a + (b - a) * f); };
      color = Color::rgb(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                         mix(from.alpha(), to.alpha()));
    }
    stops.push_back({at, color});
  }
  return stops;
}

Color DrawingContext::meanColor(const Gradient& gradient)
{
  // Colours are interpolated straight between stops and continue beyond the ends: each piece
  // adds its length times the mean of its ends, each colour weighted by its alpha.
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  const auto add = [&](const Color& from, const Color& to, double length) {
    const double a0 = unitValue(from.alpha());
    const double a1 = unitValue(to.alpha());
    sum[0] += length * (unitValue(from.red()) * a0 + unitValue(to.red()) * a1) / 2.0;
    sum[1] += length * (unitValue(from.green()) * a0 + unitValue(to.green()) * a1) / 2.0;
    sum[2] += length * (unitValue(from.blue()) * a0 + unitValue(to.blue()) * a1) / 2.0;
    sum[3] += length * (a0 + a1) / 2.0;
  };
  if (gradient.empty()) {
    return Color::grey(0.0, 0.0);
  }
  double previous = 0.0;
  Color previousColor = gradient.front().color;
  for (const GradientStop& stop : gradient) {
    const double location = std::max(previous, unitValue(stop.location));
    add(previousColor, stop.color, location - previous);
    previous = location;
    previousColor = stop.color;
  }
  add(previousColor, previousColor, 1.0 - previous);
  if (!(sum[3] > 0.0)) {
    return Color::grey(0.0, 0.0);
  }
  return Color::rgb(unitValue(sum[0] / sum[3]), unitValue(sum[1] / sum[3]), unitValue(sum[2] / sum[3]),
                    unitValue(sum[3]));
}

void DrawingContext::paintGradient(const Gradient& gradient, cairo_pattern_t* pattern, GradientSpread spread)
{
  std::unique_ptr<cairo_pattern_t, PatternDeleter> owned(pattern);
  if (spread != GradientSpread::Pad && tPageBudget) {
    // Priced over the clip's box in user space, where the pattern's points are.
    cairo_t* cr = cairo();
    const Rect area = clipExtentsOf(cr);
    double repeats = 0.0;
    if (cairo_pattern_get_type(pattern) == CAIRO_PATTERN_TYPE_LINEAR) {
      double sx = 0.0;
      double sy = 0.0;
      double ex = 0.0;
      double ey = 0.0;
      cairo_pattern_get_linear_points(pattern, &sx, &sy, &ex, &ey);
      repeats = linearGradientRepeats(Point(sx, sy), Point(ex, ey), area);
    } else {
      double cx0 = 0.0;
      double cy0 = 0.0;
      double r0 = 0.0;
      double cx1 = 0.0;
      double cy1 = 0.0;
      double r1 = 0.0;
      cairo_pattern_get_radial_circles(pattern, &cx0, &cy0, &r0, &cx1, &cy1, &r1);
      repeats = radialGradientRepeats(Point(cx0, cy0), r0, Point(cx1, cy1), r1, area);
    }
    PageBudget& budget = *tPageBudget;
    if (!(repeats <= budget.left)) {
      if (!budget.logged) {
        budget.logged = true;
        log("Warning, a gradient repeating %g times across what it paints is drawn as its mean colour: the "
            "gradients of a PDF or EPS file may repeat %g times in all",
            repeats, kMaxVectorGradientRepeats);
      }
      const Color mean = meanColor(drawnStops(gradient));
      cairo_set_source_rgba(cr, mean.red(), mean.green(), mean.blue(), mean.alpha());
      paintWithAlpha(cr, style_.alpha);
      check("paint gradient");
      return;
    }
    budget.left -= repeats;
  }
  for (const GradientStop& stop : drawnStops(gradient)) {
    cairo_pattern_add_color_stop_rgba(pattern, stop.location, unitValue(stop.color.red()),
                                      unitValue(stop.color.green()), unitValue(stop.color.blue()),
                                      unitValue(stop.color.alpha()));
  }
  switch (spread) {
    case GradientSpread::Pad:
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
      break;
    case GradientSpread::Reflect:
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REFLECT);
      break;
    case GradientSpread::Repeat:
      cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
      break;
  }
  cairo_t* cr = cairo();
  cairo_set_source(cr, pattern);
  paintWithAlpha(cr, style_.alpha);
  check("paint gradient");
}

void DrawingContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientSpread spread)
{
  if (!start.isFinite() || !end.isFinite()) {
    log("Error, drawing linear gradient from %@ to %@ refused", start.description(), end.description());
    return;
  }
  if (gradient.empty() || broken_) {
    return;
  }
  paintGradient(gradient, cairo_pattern_create_linear(start.x, start.y, end.x, end.y), spread);
}

void DrawingContext::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
                                        Point endCenter, double endRadius, GradientSpread spread)
{
  if (!startCenter.isFinite() || !endCenter.isFinite() || !std::isfinite(startRadius) || !std::isfinite(endRadius) ||
      startRadius < 0.0 || endRadius < 0.0) {
    log("Error, drawing radial gradient from %@ radius %g to %@ radius %g refused", startCenter.description(),
        startRadius, endCenter.description(), endRadius);
    return;
  }
  if (gradient.empty() || broken_) {
    return;
  }
  paintGradient(gradient,
                cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y,
                                            endRadius),
                spread);
}

}  // namespace pf
