#include <random>

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "MorvNode/Elements/CoverageSweep.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Path.h"
#include "Platform/Surface.h"

namespace {

// Closed curves on a 300 x 300 canvas whose control points lie far beyond it (as an imported
// outline's stray handles do), so that each curve's control box reaches every row of the picture
// and the curve is flattened into the most lines a curve gets: filled by the long-path
// sweep at a zoom of 4 into a 1000 x 1000 bitmap (a corner of the canvas), beside plain Cairo
// filling the same path at once. The sweep flattens each curve once, whatever number of its
// bands the curve reaches. The second argument is how far the handles lie: within 3,000 units of
// the canvas, or up to 99,999 (22,000 such curves are a broken file of about 1 MB), where only
// what a curve covers of the bitmap is flattened finely.
pf::Path farCurves(int count, double reach)
{
  std::mt19937 random(7);
  std::uniform_real_distribution<double> near(0, 300);
  std::uniform_real_distribution<double> far(-reach, 300 + reach);
  std::uniform_real_distribution<double> step(-3, 3);
  pf::Path path;
  for (int index = 0; index < count; ++index) {
    const pf::Point start(near(random), near(random));
    path.moveTo(start);
    path.curveTo({far(random), far(random)}, {far(random), far(random)},
                 start + pf::Point(step(random), step(random)));
    path.closeSubpath();
  }
  return path;
}

constexpr int kSide = 1000;
constexpr double kZoom = 4;

// Draws into one context, as one band, never aborted.
class PlainRenderer : public ElementRenderer {
public:
  explicit PlainRenderer(pf::DrawingContext& context) : context_(context) {}
  double renderingScale() const override { return kZoom; }
  double strokeRenderingScale() const override { return kZoom; }
  bool renderingAborted() const override { return false; }
  bool elementShouldRender() const override { return true; }
  void elementRendered() override {}
  pf::DrawingContext* renderingContext() override { return &context_; }

private:
  pf::DrawingContext& context_;
};

// Clears the surface of `cr` and makes `path` its current path, as plain Cairo draws it: the
// baseline beside the drawing context's own.
void clearedWithPath(cairo_t* cr, const pf::Path& path)
{
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_new_path(cr);
  for (const pf::PathElementView element : path.elements()) {
    switch (element.type) {
    case pf::PathElementType::MoveTo:
      cairo_move_to(cr, element.points[0].x, element.points[0].y);
      break;
    case pf::PathElementType::LineTo:
      cairo_line_to(cr, element.points[0].x, element.points[0].y);
      break;
    case pf::PathElementType::QuadCurveTo: {
      // Raised to a cubic: its handles two thirds of the way to the control point.
      double x = 0;
      double y = 0;
      cairo_get_current_point(cr, &x, &y);
      const pf::Point control = element.points[0];
      const pf::Point end = element.points[1];
      cairo_curve_to(cr, x + (control.x - x) * 2 / 3, y + (control.y - y) * 2 / 3, end.x + (control.x - end.x) * 2 / 3,
                     end.y + (control.y - end.y) * 2 / 3, end.x, end.y);
      break;
    }
    case pf::PathElementType::CurveTo:
      cairo_curve_to(cr, element.points[0].x, element.points[0].y, element.points[1].x, element.points[1].y,
                     element.points[2].x, element.points[2].y);
      break;
    case pf::PathElementType::CloseSubpath:
      cairo_close_path(cr);
      break;
    }
  }
}

void sweptFarCurves(benchmark::State& state)
{
  const pf::Path path = farCurves(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
  auto surface = pf::Surface::bitmap(kSide, kSide);
  pf::DrawingContext context(*surface);
  context.scale(kZoom, kZoom);
  PlainRenderer renderer(context);
  const pf::Rect area(0, 0, kSide, kSide);
  for (auto _ : state) {
    context.clear();
    context.setFillColor(0.1, 0.3, 0.9, 0.5);
    elementdrawing::fillInBands(context, path, false, area, renderer, [&](const elementdrawing::FillBand& band) {
      context.fillCoverage(band.levels, band.width, band.height, band.stride, band.x, band.y);
    });
    benchmark::DoNotOptimize(surface->bitmap());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(sweptFarCurves)
    ->Args({2000, 3000})
    ->Args({20000, 3000})
    ->Args({22000, 99999})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void plainCairoFarCurves(benchmark::State& state)
{
  const pf::Path path = farCurves(static_cast<int>(state.range(0)), static_cast<double>(state.range(1)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kZoom, kZoom);
  for (auto _ : state) {
    clearedWithPath(cr, path);
    cairo_set_source_rgba(cr, 0.1, 0.3, 0.9, 0.5);
    cairo_fill(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(plainCairoFarCurves)
    ->Args({2000, 3000})
    ->Args({20000, 3000})
    ->Args({22000, 99999})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One subpath of `passes` half circles traced to and fro across a 3000 x 3000 bitmap (as the
// imported file of 40,000 arcs retracing a circle draws at the largest export), stroked 9 wide
// by the drawing context with butt caps and mitred joins, beside plain Cairo stroking one pass
// of it: the same pixels.
pf::Path halfCircleToAndFro(int passes)
{
  constexpr double k = 0.5522847498;  // a quarter circle's handles, over the radius
  constexpr double r = 1500;
  pf::Path path = pf::Path().moveTo({0, r});
  for (int pass = 0; pass < passes; ++pass) {
    path.curveTo({0, r - k * r}, {r - k * r, 0}, {r, 0}).curveTo({r + k * r, 0}, {2 * r, r - k * r}, {2 * r, r});
    path.curveTo({2 * r, r - k * r}, {r + k * r, 0}, {r, 0}).curveTo({r - k * r, 0}, {0, r - k * r}, {0, r});
  }
  return path;
}

void strokedHalfCircleToAndFro(benchmark::State& state)
{
  const pf::Path path = halfCircleToAndFro(static_cast<int>(state.range(0)));
  auto surface = pf::Surface::bitmap(3000, 3000);
  for (auto _ : state) {
    pf::DrawingContext context(*surface);
    context.clear();
    context.setStrokeColor(0, 0, 0, 1);
    context.setLineWidth(9);
    context.strokePath(path);
    benchmark::DoNotOptimize(surface->bitmap());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(strokedHalfCircleToAndFro)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void plainCairoStrokeOfOnePass(benchmark::State& state)
{
  const pf::Path path = halfCircleToAndFro(1);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3000, 3000);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    clearedWithPath(cr, path);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_set_line_width(cr, 9);
    cairo_stroke(cr);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(plainCairoStrokeOfOnePass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
