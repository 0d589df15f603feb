#include "MorvNode/Elements/SubpathStrokes.h"

#include <optional>
#include <vector>

#include "MorvNode/Elements/ElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"

namespace elementdrawing {

namespace {

// Strokes check for an abort after this many elements (a stroke costs far more per element than
// a fill).
constexpr std::size_t kStrokedElementsPerCheck = 2048;

// Strokes one subpath of many elements in runs of kStrokedElementsPerRun elements, each run
// from the start of the last element of the run before it, so that every join is drawn; a
// closed subpath's last run goes on along its first segment, for the join at its start. With
// butt ends, the runs together cover the stroke of the whole subpath.
PartsOutcome strokeSubpathInRuns(pf::DrawingContext& context, const PartSubpath& subpath, ElementRenderer& renderer,
                                 const std::function<void()>& stroke)
{
  auto element = subpath.first;
  const pf::Point start = (*element).points[0];
  ++element;
  pf::Path run;
  run.moveTo(start);
  std::size_t inRun = 0;
  pf::Point from = start;  // where the current element starts
  std::optional<pf::PathElement> firstSegment;
  const auto append = [&run](const pf::PathElement& segment) {
    switch (segment.type) {
    case pf::PathElementType::LineTo:
      run.lineTo(segment.points[0]);
      break;
    case pf::PathElementType::QuadCurveTo:
      run.quadCurveTo(segment.points[0], segment.points[1]);
      break;
    case pf::PathElementType::CurveTo:
      run.curveTo(segment.points[0], segment.points[1], segment.points[2]);
      break;
    default:
      break;
    }
  };
  const auto strokeRun = [&] {
    context.beginPath();
    context.addPath(run);
    stroke();
  };
  for (std::size_t index = subpath.begin + 1; index < subpath.end; ++index, ++element) {
    const pf::PathElementView view = *element;
    pf::PathElement segment = view;
    if (view.type == pf::PathElementType::CloseSubpath) {
      segment = pf::PathElement{pf::PathElementType::LineTo, {start, pf::Point(), pf::Point()}};
    }
    append(segment);
    if (!firstSegment) {
      firstSegment = segment;
    }
    if (view.type == pf::PathElementType::CloseSubpath) {
      append(*firstSegment);
    }
    ++inRun;
    if (inRun >= kStrokedElementsPerRun && index + 1 < subpath.end) {
      strokeRun();
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
      run = pf::Path();
      run.moveTo(from);
      append(segment);
      inRun = 1;
    }
    from = segment.endPoint();
  }
  strokeRun();
  return PartsOutcome::Drawn;
}

}  // namespace

PartsOutcome strokeSubpathsOneByOne(pf::DrawingContext& context, const pf::Path& path, double outset,
                                    const pf::Rect& area, ElementRenderer& renderer, bool buttEnds,
                                    const std::function<void()>& stroke)
{
  const std::optional<std::vector<PartSubpath>> subpaths =
      subpathsInArea(path, context.transform(), outset, area);
  if (!subpaths) {
    return PartsOutcome::NotByParts;
  }
  // Curves are handed on whole only where they reach the area (see appendSubpathWithinDetail):
  // the library flattens a curve over all its length, whatever it draws of it.
  const pf::Rect detail = area.insetBy(-outset, -outset);
  std::size_t sinceCheck = 0;
  for (const PartSubpath& each : *subpaths) {
    sinceCheck += each.end - each.begin;
    if (sinceCheck >= kStrokedElementsPerCheck) {
      sinceCheck = 0;
      if (renderer.renderingAborted()) {
        return PartsOutcome::Aborted;
      }
    }
    pf::Path subpath;
    subpath.reserve(each.end - each.begin, each.points);
    appendSubpathWithinDetail(subpath, path, each, context.transform(), detail);
    if (subpath.elementCount() > kStrokedElementsPerRun && buttEnds) {
      const PartSubpath whole{0, subpath.elementCount(), 0, each.box, subpath.elements().begin()};
      const PartsOutcome outcome = strokeSubpathInRuns(context, whole, renderer, stroke);
      if (outcome != PartsOutcome::Drawn) {
        return outcome;
      }
      continue;
    }
    context.beginPath();
    context.addPath(subpath);
    stroke();
  }
  return PartsOutcome::Drawn;
}

}  // namespace elementdrawing
