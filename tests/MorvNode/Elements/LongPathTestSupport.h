#pragma once

// What the tests of the element renderer share: a fixture with its own preferences, renderers
// that draw into a given context (and one whose pass is aborted on cue), and the long paths that
// drive the drawing by parts, with the pictures of the whole path they are held to.

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <utility>

#include <gtest/gtest.h>

#include "MorvNode/Elements/ElementDrawing.h"
#include "MorvNode/Elements/ElementRenderer.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"
#include "RenderTestSupport.h"

namespace longpathtest {

class ElementRendererTest : public ::testing::Test {
protected:
  rendertest::TestDefaults defaults_;
};

// An imported outline: `count` closed polygons of `corners` corners each, every corner within 12
// units of a random centre in a 300 x 500 area (most of them cross themselves and each other),
// or, `apart`, small squares in a grid that never touch.
inline pf::Path manySubpaths(int count, int corners, bool apart)
{
  pf::Path path;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  std::uniform_real_distribution<double> wander(-12, 12);
  for (int index = 0; index < count; ++index) {
    if (apart) {
      path.addRect(pf::Rect(3 + (index % 60) * 5, 3 + (index / 60) * 5, 2.5, 2.5));
      continue;
    }
    const pf::Point centre(x(random), y(random));
    path.moveTo(centre + pf::Point(wander(random), wander(random)));
    for (int corner = 1; corner < corners; ++corner) {
      path.lineTo(centre + pf::Point(wander(random), wander(random)));
    }
    path.closeSubpath();
  }
  return path;
}

// Polygons whose corners lie anywhere in 300 x 500: every edge crosses most rows and most of the
// other edges, as in an imported outline of shapes spread over the whole canvas.
inline pf::Path spreadPolygons(int count, int corners)
{
  pf::Path path;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> x(0, 300);
  std::uniform_real_distribution<double> y(0, 500);
  for (int index = 0; index < count; ++index) {
    path.moveTo({x(random), y(random)});
    for (int corner = 1; corner < corners; ++corner) {
      path.lineTo({x(random), y(random)});
    }
    path.closeSubpath();
  }
  return path;
}

// `element` drawn by the renderer over white, 300 x 500 at `scale`, in four bands (a long path
// by parts); null when the pass gave no picture.
inline std::shared_ptr<const pf::Bitmap> drawnInFourBands(std::shared_ptr<const MVElement> element, double scale)
{
  MVElementRenderer renderer;
  renderer.setInputRenderingElement(std::move(element));
  renderer.setRenderingSize(300, 500);
  renderer.setDisplayScale(scale);
  renderer.setBackgroundColor(pf::Color::white());
  renderer.setDrawBackgroundFlag(true);
  renderer.setBackgroundOpacity(1);
  renderer.setMaximumBandCount(4);
  renderer.startRendering();
  return renderer.outputBitmap();
}

// `element` drawn at once by the drawing library over white, as drawing its whole path at once
// does: one fill, then one stroke in device units with the element's caps and joins.
inline pf::Bitmap wholePathAtOnce(const MVElementPath& element, double scale, int width, int height)
{
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  EXPECT_TRUE(surface.has_value());
  {
    pf::DrawingContext context(*surface);
    context.setFillColor(pf::Color::white());
    context.fillRect(pf::Rect(0, 0, width, height));
    context.scale(scale, scale);
    context.concat(element.stackTransform().matrix);
    if (element.fillOpacity() > 0) {
      const pf::Color fill = element.fillColor().value_or(pf::Color::black());
      context.setFillColor(fill.red(), fill.green(), fill.blue(), element.fillOpacity());
      context.fillPath(*element.cgPath(), element.evenOddFillMode() ? pf::FillRule::EvenOdd : pf::FillRule::NonZero);
    }
    if (element.strokeWidth() > 0) {
      context.beginPath();
      context.addPath(*element.cgPath());
      context.setTransform(pf::AffineTransform::identity());
      const pf::Color stroke = element.strokeColor().value_or(pf::Color::black());
      context.setStrokeColor(stroke.red(), stroke.green(), stroke.blue(), element.strokeOpacity());
      context.setLineWidth(element.strokeWidth() * scale);
      context.setLineCap(*elementdrawing::lineCap(element.strokeEndCap()));
      context.setLineJoin(*elementdrawing::lineJoin(element.strokeJoints()));
      context.stroke();
    }
  }
  return *std::move(*surface).takeBitmap();
}

// An element renderer that draws into a given context, without bands or batches.
class ContextRenderer : public ElementRenderer {
public:
  explicit ContextRenderer(pf::DrawingContext& context, double scale) : context_(context), scale_(scale) {}
  double renderingScale() const override { return scale_; }
  double strokeRenderingScale() const override { return scale_; }
  bool renderingAborted() const override { return false; }
  bool elementShouldRender() const override { return true; }
  void elementRendered() override {}
  pf::DrawingContext* renderingContext() override { return &context_; }

private:
  pf::DrawingContext& context_;
  double scale_;
};

// A renderer whose pass is aborted from its `firstAborted`th question on; counts the questions.
class AbortingRenderer : public ContextRenderer {
public:
  AbortingRenderer(pf::DrawingContext& context, double scale, int firstAborted)
      : ContextRenderer(context, scale), firstAborted_(firstAborted)
  {
  }
  bool renderingAborted() const override { return ++questions >= firstAborted_; }
  mutable int questions = 0;

private:
  int firstAborted_;
};

// Long paths of shapes that never touch, each shape drawn by `shape` at the centre of a cell of a
// grid over `over`.
inline pf::Path shapesInGrid(const pf::Rect& over, double cell, const std::function<void(pf::Path&, pf::Point)>& shape)
{
  pf::Path path;
  for (double y = over.minY() + cell / 2; y < over.maxY(); y += cell) {
    for (double x = over.minX() + cell / 2; x < over.maxX(); x += cell) {
      shape(path, {x, y});
    }
  }
  return path;
}

}  // namespace longpathtest
