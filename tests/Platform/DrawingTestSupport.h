#pragma once

// What the tests of the drawing context share: pixels compared within a tolerance, pictures
// compared with Cairo's own, and the paths that drive each way of drawing (far-handle curves,
// dense crossings, strokes dense in lines).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <cairo.h>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Bitmap.h"
#include "Platform/DrawingContext.h"
#include "Platform/PdfDocument.h"
#include "Platform/Surface.h"

namespace drawingtest {

using Rgba8 = pf::Bitmap::Rgba8;

using testsupport::QuietLog;

// Straight components within `tolerance` of the expected ones.
inline ::testing::AssertionResult pixelNear(const pf::Surface& surface, int x, int y, Rgba8 expected, int tolerance = 3)
{
  const Rgba8 p = surface.bitmap()->pixel(x, y);
  const int worst = std::max({std::abs(p.red - expected.red), std::abs(p.green - expected.green),
                              std::abs(p.blue - expected.blue), std::abs(p.alpha - expected.alpha)});
  if (worst <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p.red) << " " << int(p.green)
                                       << " " << int(p.blue) << " " << int(p.alpha) << ", expected "
                                       << int(expected.red) << " " << int(expected.green) << " "
                                       << int(expected.blue) << " " << int(expected.alpha);
}

inline constexpr Rgba8 kTransparent{0, 0, 0, 0};

inline constexpr Rgba8 kRed{255, 0, 0, 255};

inline constexpr Rgba8 kBlue{0, 0, 255, 255};

// A 20 x 20 bitmap surface and a context on it.
class DrawingFixture : public ::testing::Test {
protected:
  pf::Surface surface_ = *pf::Surface::bitmap(20, 20);
  pf::DrawingContext context_{surface_};
};

// What `draw` draws on a 64 x 64 bitmap, and on a PDF page read back into one.
inline std::vector<pf::Surface> drawnOnBitmapAndPdf(const std::function<void(pf::DrawingContext&)>& draw)
{
  std::vector<pf::Surface> surfaces;
  surfaces.push_back(*pf::Surface::bitmap(64, 64));
  {
    pf::DrawingContext context(surfaces.back());
    draw(context);
  }
  auto pdf = pf::Surface::pdf({64, 64});
  {
    pf::DrawingContext context(*pdf);
    draw(context);
  }
  EXPECT_TRUE(pdf->finish());
  const auto document = pf::PdfDocument::fromData(pdf->data());
  surfaces.push_back(*pf::Surface::bitmap(64, 64));
  if (document != nullptr) {
    pf::DrawingContext context(surfaces.back());
    context.setTransform({1, 0, 0, -1, 0, 64});
    context.drawPdfPage(*document, 0, {0, 0, 64, 64}, 1.0);
  }
  return surfaces;
}

// The path as it is, straight into Cairo.
inline void appendWhole(cairo_t* cr, const pf::Path& path)
{
  for (const pf::PathElementView element : path.elements()) {
    const auto& p = element.points;
    if (element.type == pf::PathElementType::MoveTo) {
      cairo_move_to(cr, p[0].x, p[0].y);
    } else if (element.type == pf::PathElementType::LineTo) {
      cairo_line_to(cr, p[0].x, p[0].y);
    } else if (element.type == pf::PathElementType::CurveTo) {
      cairo_curve_to(cr, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
    } else if (element.type == pf::PathElementType::CloseSubpath) {
      cairo_close_path(cr);
    }
  }
}

inline cairo_line_cap_t cairoCap(pf::LineCap cap)
{
  return cap == pf::LineCap::Round ? CAIRO_LINE_CAP_ROUND : cap == pf::LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                                                         : CAIRO_LINE_CAP_BUTT;
}

// Whether `drawn` has the coverage of `expected` (bitmaps of one size) within a level, and
// within `edgeLevels` where edges antialias: partly covered pixels and those beside a pixel
// covered otherwise.
inline ::testing::AssertionResult sameExceptAtEdges(const pf::Bitmap& drawn, const pf::Bitmap& expected, int edgeLevels = 40)
{
  const int width = expected.width();
  const int height = expected.height();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int alpha = expected.pixel(x, y).alpha;
      bool edge = alpha != 0 && alpha != 255;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = std::clamp(x + dx, 0, width - 1);
          const int ny = std::clamp(y + dy, 0, height - 1);
          edge = edge || expected.pixel(nx, ny).alpha != alpha;
        }
      }
      const int difference = std::abs(drawn.pixel(x, y).alpha - alpha);
      if (difference > (edge ? edgeLevels : 1)) {
        return ::testing::AssertionFailure() << "alpha " << int(drawn.pixel(x, y).alpha) << " at (" << x << ", " << y
                                             << "), expected " << alpha;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The pixels whose alpha is `least` or more.
inline int pixelsCovered(const pf::Bitmap& bitmap, int least = 255)
{
  int covered = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      covered += bitmap.pixel(x, y).alpha >= least ? 1 : 0;
    }
  }
  return covered;
}

// `count` curves, each starting anywhere on a canvas of 1000 units, ending within 3 units of its
// start and with its handles anywhere up to 99,999 units away: each runs far off the canvas and
// back. The same curves for the same count.
inline pf::Path farHandleCurves(int count, bool closed)
{
  std::mt19937 random(99999);
  std::uniform_int_distribution<int> place(0, 1000);
  std::uniform_int_distribution<int> far(-99999, 99999);
  std::uniform_int_distribution<int> step(-3, 3);
  pf::Path curves;
  for (int curve = 0; curve < count; ++curve) {
    const pf::Point start(place(random), place(random));
    const pf::Point handle1(start.x + far(random), start.y + far(random));
    const pf::Point handle2(start.x + far(random), start.y + far(random));
    curves.moveTo(start).curveTo(handle1, handle2, {start.x + step(random), start.y + step(random)});
    if (closed) {
      curves.closeSubpath();
    }
  }
  return curves;
}

// `count` closed curves starting anywhere on a canvas of 1000 units, with handles up to 99,999
// units away: thousands of them keep as many lines crossing every row of the picture.
inline pf::Path crossingCurves(int count, int reach = 99999)
{
  std::mt19937 random(22000);
  std::uniform_int_distribution<int> place(0, 1000);
  std::uniform_int_distribution<int> far(-reach, reach);
  pf::Path path;
  for (int curve = 0; curve < count; ++curve) {
    const pf::Point start(place(random), place(random));
    path.moveTo(start)
        .curveTo({start.x + far(random), start.y + far(random)}, {start.x + far(random), start.y + far(random)},
                 {start.x + 1, start.y})
        .closeSubpath();
  }
  return path;
}

// A circle 900 units wide (a picture's width at this scale) traced `turns` times over, as
// quarter arcs: each row of the picture is crossed by twice as many lines.
inline pf::Path retracedCircle(int turns)
{
  constexpr double k = 0.5523 * 450;  // a quarter circle's handles
  pf::Path path = pf::Path().moveTo({950, 500});
  for (int turn = 0; turn < turns; ++turn) {
    path.curveTo({950, 500 + k}, {500 + k, 950}, {500, 950})
        .curveTo({500 - k, 950}, {50, 500 + k}, {50, 500})
        .curveTo({50, 500 - k}, {500 - k, 50}, {500, 50})
        .curveTo({500 + k, 50}, {950, 500 - k}, {950, 500});
  }
  return path;
}

// The largest difference of any component of two premultiplied pixels.
inline int pixelDifference(std::uint32_t a, std::uint32_t b)
{
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)));
  }
  return worst;
}

struct DenseStroke {
  const char* name;
  bool closed;
  pf::LineCap cap;
  pf::LineJoin join;
  std::vector<double> dashes;
  double dashOffset;
  double color[4];
  pf::BlendMode blend;
  pf::AffineTransform transform;
  std::optional<pf::Rect> clip;  // user space
};

struct DrawnStroke {
  pf::Surface surface;
  int batched = 0;  // the context's counts, when it stroked
  int rough = 0;
  int mostSubpaths = 0;
  int runs = 0;
  double mostEdges = 0;
  double mostRows = 0;
  int swept = 0;
  double polygons = 0;
  int strokePictures = 0;      // see pageStrokePicturesDrawn
  double piecesLeftOut = 0.0;  // see repeatedStrokePiecesLeftOut
};

// Draws a background and then `path` stroked as `c` says into `context` (96 x 96): by the
// context (`setUp` given the chance to set its budgets first, its counts noted in `drawn`) or by
// Cairo straight, whole.
inline void strokeDensely(pf::DrawingContext& context, const DenseStroke& c, const pf::Path& path, double width,
                          const std::function<void(pf::DrawingContext&)>& setUp, DrawnStroke& drawn,
                          cairo_antialias_t cairosAntialias = CAIRO_ANTIALIAS_DEFAULT)
{
  context.setFillColor(0.9, 0.8, 0.2, 1);
  context.fillPath(pf::Path().addRect({0, 48, 96, 48}));
  context.setTransform(c.transform);
  if (c.clip) {
    context.clipToRect(*c.clip);
  }
  context.setLineWidth(width);
  context.setLineCap(c.cap);
  context.setLineJoin(c.join);
  context.setLineDash(c.dashes, c.dashOffset);
  context.setBlendMode(c.blend);
  context.setStrokeColor(c.color[0], c.color[1], c.color[2], c.color[3]);
  if (setUp) {
    setUp(context);
    context.strokePath(path);
    drawn.batched = context.batchedStrokesDrawn();
    drawn.rough = context.roughStrokesDrawn();
    drawn.mostSubpaths = context.mostSubpathsStrokedAtOnce();
    drawn.runs = context.strokeRunsDrawn();
    drawn.mostEdges = context.mostStrokeEdgesAtOnce();
    drawn.mostRows = context.mostStrokeRowsAtOnce();
    drawn.swept = context.sweptStrokesDrawn();
    drawn.polygons = context.strokeOutlinePolygons();
    drawn.strokePictures = context.pageStrokePicturesDrawn();
    drawn.piecesLeftOut = context.repeatedStrokePiecesLeftOut();
  } else {
    cairo_t* cr = context.handle();
    cairo_set_source_rgba(cr, c.color[0], c.color[1], c.color[2], c.color[3]);
    cairo_set_antialias(cr, cairosAntialias);
    appendWhole(cr, path);
    cairo_stroke(cr);
  }
}

// The same onto a fresh 96 x 96 bitmap.
inline DrawnStroke drawDenseStroke(const DenseStroke& c, const pf::Path& path, double width,
                                   const std::function<void(pf::DrawingContext&)>& setUp,
                                   cairo_antialias_t cairosAntialias = CAIRO_ANTIALIAS_DEFAULT)
{
  DrawnStroke drawn{*pf::Surface::bitmap(96, 96)};
  {
    pf::DrawingContext context(drawn.surface);
    strokeDensely(context, c, path, width, setUp, drawn, cairosAntialias);
  }  // drawn before the surface is handed on
  return drawn;
}

// The pixels in which two pictures of 96 x 96 differ by more than `tolerance` in any component
// (premultiplied), and the most any differs.
inline std::pair<int, int> picturesDiffer(const pf::Surface& a, const pf::Surface& b, int tolerance)
{
  int differing = 0;
  int worst = 0;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      const int difference = pixelDifference(a.bitmap()->row(y)[x], b.bitmap()->row(y)[x]);
      worst = std::max(worst, difference);
      differing += difference > tolerance ? 1 : 0;
    }
  }
  return {differing, worst};
}

// A zigzag of `corners` corners across a picture of 96 x 96, of lines or of curves that bulge
// out at each leg's middle, closed or not.
inline pf::Path zigzagAcross(int corners, bool curved, bool closed)
{
  pf::Path path = pf::Path().moveTo({8, 30});
  for (int corner = 1; corner <= corners; ++corner) {
    const pf::Point to(8 + corner * 80.0 / corners, corner % 2 == 0 ? 30.0 : 70.0);
    if (curved) {
      const pf::Point from = path.currentPoint().value_or(to);
      path.curveTo({from.x - 6, (from.y + to.y) / 2}, {to.x + 6, (from.y + to.y) / 2}, to);
    } else {
      path.lineTo(to);
    }
  }
  if (closed) {
    path.lineTo({88, 88}).closeSubpath();
  }
  return path;
}

}  // namespace drawingtest
