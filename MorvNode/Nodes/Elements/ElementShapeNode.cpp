/*
 * Builds a vector path element for the shape chosen by the type index, from the size row and the
 * rows that only that type uses. updateLinkedParameters hides every row the current type does not
 * read, and generateElement reads only the rows of that type, so the two switches have to stay in
 * step when a type or row is added. prefetchGraphicsInputs fetches the same per-type rows ahead of
 * generation. checkWarnings flags a shape that draws nothing and a side count above kMaxSides.
 * loadLegacyMV2NodeDictionary squares and aspect-locks an ellipse's size after the base has loaded
 * the record.
 */
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"

#include <algorithm>
#include <utility>

#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"

const MVNodeClass& ElementShapeNode::nodeClassInfo()
{
  // A function-local static is built once, on first call, and is then shared by every caller; it
  // starts from the base class's info and overrides only the texts, icon and factory.
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = ElementNode::nodeClassInfo();
    info.className = "ElementShapeNode";
    info.displayName = "Shape";
    info.toolTipText = "Outputs a vector path shape element";
    info.descriptionText = "This node outputs a vector path shape element, like a circle or polygon. You can "
                           "configure the type of shape, location, size, initial rotation, fill and stroke of the "
                           "shape.";
    info.iconName = "node_icon_element_shape.png";
    info.create = [] { return std::make_unique<ElementShapeNode>(); };
    return info;
  }();
  return nodeClass;
}

void ElementShapeNode::updateLinkedParameters()
{
  ElementNode::updateLinkedParameters();
  const long long t = type_.index();
  const bool wedge = pieWedge_.value();
  // Types ordered below kPolygon show a Y field labelled "Width"/"Height"; the others show a
  // single "Diameter" field, which generateElement halves into a radius (a diameter of 100 gives a
  // radius of 50).
  sizeParameter()->setLayoutShowY(t < kPolygon);
  sizeParameter()->setDisplayNameX(t < kPolygon ? "Width" : "Diameter");
  shift_.setLayoutHidden(t != kParallelogram && t != kTrapezoid);
  sides_.setLayoutHidden(t != kPolygon && t != kStarPolygon);
  rounding_.setLayoutHidden(t != kPolygon && t != kStarPolygon);
  // The inner rounding row appears only for a star whose rounding switch is on, the same case in
  // which generateElement reads rounding2_ instead of using 0.
  rounding2_.setLayoutHidden(!(t == kStarPolygon && rounding_.enabled()));
  diameter2_.setLayoutHidden(t != kStarPolygon);
  angle_.setLayoutHidden(t != kArcWedge);
  pieWedge_.setLayoutHidden(t != kArcWedge);
  // The inner diameter row appears only for an arc with the pie wedge switch on, because
  // generateElement ignores it otherwise.
  innerDiameter_.setLayoutHidden(!(t == kArcWedge && wedge));
}

void ElementShapeNode::checkWarnings()
{
  ElementNode::checkWarnings();
  // With both colours switched off the path is still built, but nothing of it is drawn.
  if (!fillColorParameter()->enabled() && !strokeColorParameter()->enabled()) {
    addWarningMessage("This shape node has both fill and stroke toggled off, so nothing will be drawn in the output.");
  }
  const long long t = type_.index();
  // generateElement clamps the side count through the sides lambda, so this warning describes the
  // shape that is actually drawn, for example 500 requested sides drawn as kMaxSides.
  if ((t == kPolygon || t == kStarPolygon) && sides_.value() > kMaxSides) {
    addWarningMessage(pf::format("The number of sides is limited to %d, the shape is drawn with %d sides.", kMaxSides,
                                 kMaxSides));
  }
}

void ElementShapeNode::prefetchElementInputs() const
{
  ElementNode::prefetchElementInputs();
  prefetchParameter(*sizeParameter());
  prefetchParameter(type_);
}

void ElementShapeNode::prefetchGraphicsInputs(int step) const
{
  // Step 0 touches only the node's own memory; later steps first go to the base, and only step 2
  // adds the rows of the current type.
  if (step == 0) {
    pf::prefetchMemory(this, sizeof(*this));
    return;
  }
  ElementNode::prefetchGraphicsInputs(step);
  if (step != 2) {
    return;
  }
  // The rows of the type, asked for in step 1 (the index is a stored value: reading it computes
  // nothing).
  switch (type_.index()) {
  case kParallelogram:
  case kTrapezoid:
    prefetchParameter(shift_);
    break;
  case kPolygon:
    prefetchParameter(sides_);
    prefetchParameter(rounding_);
    break;
  case kStarPolygon:
    prefetchParameter(sides_);
    prefetchParameter(rounding_);
    prefetchParameter(rounding2_);
    prefetchParameter(diameter2_);
    break;
  case kArcWedge:
    prefetchParameter(pieWedge_);
    prefetchParameter(innerDiameter_);
    prefetchParameter(angle_);
    break;
  default:
    break;
  }
}

std::shared_ptr<MVElement> ElementShapeNode::generateElement()
{
  // Each type reads only the rows it shows: the others are hidden, so nothing is connected to
  // them, and reading them would only cost time in a document of many shapes.
  const double w = sizeParameter()->valueX();
  const double h = sizeParameter()->valueY();
  // Lambdas, so only the polygon and star cases read the sides row: saturatingCast keeps a huge
  // value within int range before the clamp, so 1e12 becomes kMaxSides instead of overflowing.
  const auto sides = [this] { return std::min(pf::saturatingCast<int>(sides_.value()), kMaxSides); };
  // With the rounding switch off, the corners are sharp (0) whatever value the row holds.
  const auto outerRounding = [this] { return rounding_.enabled() ? rounding_.value() : 0.0; };

  // The base gives the element its controller and places it at "Position".
  auto element = std::make_shared<MVElementPath>();
  pf::Path path;
  std::optional<pf::Rect> box;  // where the maker knows it without walking the path
  std::string name;
  switch (type_.index()) {
  case kRectangle:
    // Only the rectangle, star and ellipse makers fill in box; every other case leaves it empty
    // for the fallback below.
    path = MVElementPath::cgPathForRectangleWithWidth(w, h, &box);
    name = "Rectangle";
    break;
  case kRightTriangle:
    path = MVElementPath::cgPathForRightTriangleWithWidth(w, h);
    name = "Triangle";
    break;
  case kParallelogram:
    path = MVElementPath::cgPathForParallelogramWithWidth(w, h, shift_.value());
    name = "Parallelogram";
    break;
  case kTrapezoid:
    path = MVElementPath::cgPathForTrapeziodWithWidth(w, h, shift_.value());
    name = "Trapezoid";
    break;
  case kPolygon:
    path = MVElementPath::cgPathForRoundedPolygonWithRadius(w / 2, sides(), outerRounding());
    name = "Polygon";
    break;
  case kStarPolygon: {
    const double diameter2 = diameter2_.value();
    // The inner rounding follows the outer rounding's switch; there is no separate switch for it.
    const double innerRounding = rounding_.enabled() ? rounding2_.value() : 0.0;
    path = MVElementPath::cgPathForRoundedStarWithOuterRadius(w / 2, diameter2 / 2, sides(), outerRounding(),
                                                              innerRounding, &box);
    name = "Star";
    break;
  }
  case kArcWedge: {
    const bool wedge = pieWedge_.value();
    const double innerDiameter = innerDiameter_.value();
    // The row holds degrees and the makers take radians: 90 becomes pi/2.
    const double angle = nodekit::radians(angle_.value());
    // A wedge with an inner diameter of 0 has no hole, so it goes to the segment maker with wedge
    // true and becomes a plain pie slice.
    if (wedge && innerDiameter != 0) {
      path = MVElementPath::cgPathForCircleSegmentWedgeWithInnerRadius(innerDiameter / 2, w / 2, angle);
    } else {
      path = MVElementPath::cgPathForCircleSegmentWithRadius(w / 2, angle, wedge);
    }
    name = wedge ? "Arc wedge" : "Arc";
    break;
  }
  default:
    path = MVElementPath::cgPathForEllipseWithWidth(w, h, &box);
    name = "Ellipse";
    break;
  }

  // The element measures what the path covers: a shifted parallelogram, a polygon or a partial
  // arc is not "Size" wide.
  if (!box) {
    box = path.bounds();
  }
  // When no box is known at this point, the element gets a width and height of 0.
  element->setWidth(box ? box->width() : 0.0);
  element->setHeight(box ? box->height() : 0.0);
  element->setCgPath(std::make_shared<const pf::Path>(std::move(path)));
  element->setElementName(std::move(name));
  element->setStrokeWidth(0.0);
  element->setFillOpacity(0.0);
  return element;
}

bool ElementShapeNode::loadLegacyMV2NodeDictionary(const pf::PlistValue::Dictionary& record)
{
  const bool loaded = ElementNode::loadLegacyMV2NodeDictionary(record);
  MVParameterValue2D* size = sizeParameter();
  // An ellipse from a legacy record becomes a circle with its aspect locked: a size of 100 by 60
  // becomes 100 by 100.
  if (type_.index() == kEllipse && size != nullptr) {
    const double x = size->localValueX();
    if (size->localValueY() != x) {
      size->setValueX(x, x);
    }
    size->setAspectLocked(true);
  }
  return loaded;
}
