/*
 * Repeats the input by reflecting it across one or more mirror planes through its pivot, and
 * returns the pieces in one group. repeat places one copy, optionally clipped to a pie wedge built
 * by cgClipPathElement. It then adds reflections, each made from the previous piece, until there
 * are two pieces per plane or the element ceiling is reached. The offset is given either as a 2D
 * vector or as a single distance along a direction derived from the angle and plane count, and
 * updateLinkedParameters converts the shown form into the other. repeat also caches the input's
 * size, pivot, angle and plane count, which graphicsPreviewElementForParameter uses to draw the
 * planes as lines.
 */
#include "MorvNode/Nodes/Repeaters/RepeatMirrorNode.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/Numbers.h"

const MVNodeClass& RepeatMirrorNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info = RepeaterNode::nodeClassInfo();
    info.className = "RepeatMirrorNode";
    info.displayName = "Mirror";
    info.toolTipText = "Repeats the connected elements by mirroring them";
    info.descriptionText = "This node repeats the input Graphics by mirroring, clipping and offseting them based on "
                           "one or more mirror planes, and then outputs a group containing the repeated elements.";
    info.iconName = "node_icon_repeat_mirror.png";
    info.create = [] { return std::make_unique<RepeatMirrorNode>(); };
    return info;
  }();
  return nodeClass;
}

void RepeatMirrorNode::updateLinkedParameters()
{
  RepeaterNode::updateLinkedParameters();
  const bool perpendicular = perpendicular_.value();
  offsetPerpendicular_.setLayoutHidden(!perpendicular);
  offset_.setLayoutHidden(perpendicular);
  // The flag ends a nested call made while one offset form is being written, so the two forms are
  // not converted back and forth.
  if (updatingOffsets_) {
    return;
  }
  updatingOffsets_ = true;
  const double a = nodekit::radians(angle_.value());
  // The shown form is the source: a perpendicular distance p becomes the vector p·(−cos a, −sin
  // a), and a vector becomes its length.
  if (perpendicular) {
    const double p = offsetPerpendicular_.value();
    offset_.setValueX(p * -std::cos(a), p * -std::sin(a));
  } else {
    const double x = offset_.valueX();
    const double y = offset_.valueY();
    const double length = std::sqrt(x * x + y * y);
    // The sign is opposite to x's; on the vertical (x = 0) opposite to y's, which is what the
    // perpendicular offset gives for a plane at 90 degrees.
    const double sign = x != 0 ? -x : -y;
    // The offset (−3, 4) has length 5 and sign 3, so the distance is 5; (3, 4) gives −5.
    offsetPerpendicular_.setValue(sign < 0 ? -length : length);
  }
  updatingOffsets_ = false;
}

// The direction of the perpendicular offset is the angle turned by 3π/2 − π/(2·planes): one plane
// gives angle + π, and two planes give angle + 5π/4.
double RepeatMirrorNode::offsetDirection(double angle, long long planes)
{
  return nodekit::radians(angle) + std::numbers::pi + std::numbers::pi / 2 -
         std::numbers::pi / (2 * static_cast<double>(planes));
}

std::optional<pf::Path> RepeatMirrorNode::cgClipPathElement(const MVElement& element, long long planes, double angle,
                                                            double offsetX, double offsetY)
{
  if (planes < 1) {
    return std::nullopt;
  }
  const double cx = element.positionX() + element.arrayPivotX();
  const double cy = element.positionY() + element.arrayPivotY();
  const std::optional<pf::Rect> box = element.transformedBoundingBoxNested();
  const double diagonal = box ? std::hypot(box->width(), box->height()) : 0.0;
  const double phi = offsetDirection(angle, planes);
  // The wedge radius must cover the element around the shifted centre. Reach is twice the offset
  // length or twice its component along the offset direction, whichever is larger, and the stroke
  // width and box diagonal are added to it.
  const double reach =
      std::max(2 * std::hypot(offsetX, offsetY), 2 * (offsetX * std::cos(phi) + offsetY * std::sin(phi)));
  const double size = element.strokeWidth() + diagonal + reach;
  const pf::Point centre(cx - offsetX, cy - offsetY);
  // The wedge spans π/planes with decreasing angle, starting from the angle less 90°. Angle 0 with
  // 2 planes runs from −90° to −180°, and one plane gives a half disc.
  const double a0 = nodekit::radians(angle) - std::numbers::pi / 2;
  const double a1 = a0 - std::numbers::pi / static_cast<double>(planes);
  pf::Path wedge;
  wedge.addArc(centre, size / 2, a0, a1, pf::ArcDirection::DecreasingAngle);
  // Closing back to the centre makes a pie slice rather than an arc segment.
  wedge.lineTo(centre);
  wedge.closeSubpath();
  return wedge;
}

std::shared_ptr<const MVElement> RepeatMirrorNode::repeat(const std::shared_ptr<const MVElement>& input)
{
  clearCountWarning();
  // Below one plane there is no wedge to mirror into (and no direction for the offset): one plane.
  const long long planes = std::max(1LL, cappedCount(planes_.value(), kMaxMirrorPlanes));
  const double angle = angle_.value();
  double ox = 0;
  double oy = 0;
  // The perpendicular distance becomes a vector along offsetDirection; otherwise the 2D vector is
  // used as given.
  if (perpendicular_.value()) {
    const double p = offsetPerpendicular_.value();
    const double phi = offsetDirection(angle, planes);
    ox = p * std::cos(phi);
    oy = p * std::sin(phi);
  } else {
    ox = offset_.valueX();
    oy = offset_.valueY();
  }

  const std::optional<pf::Rect> box = input->transformedBoundingBoxNested();
  // The preview draws its plane lines from these cached values, so it shows the settings of the
  // last repeat.
  cachedMirrorLength_ = box ? std::hypot(box->width(), box->height()) : 0.0;
  cachedMirrorPositionX_ = input->positionX() + input->arrayPivotX();
  cachedMirrorPositionY_ = input->positionY() + input->arrayPivotY();
  cachedMirrorAngle_ = angle;
  cachedMirrorPlanes_ = planes;

  auto mirror = makeGroup("Mirror group");
  auto firstClip = makeGroup("Mirror clip 1");
  std::shared_ptr<MVElement> copy = input->copy();
  // The wedge is measured on the copy before the clip group takes it.
  const std::optional<pf::Path> wedge = cgClipPathElement(*copy, planes, angle, ox, oy);
  firstClip->addElementWithoutRecalculatingPivot(std::move(copy));
  firstClip->recalculateArrayPivot();
  if (clip_.value() && wedge) {
    firstClip->setClipPath(std::make_shared<const pf::Path>(*wedge));
  }
  // The clip group's pivot is moved by the offset and its position by the negative offset; the
  // whole mirror group is moved by the offset again at the end.
  firstClip->offsetPivotX(ox, oy);
  firstClip->offsetPositionX(-ox, -oy);
  std::shared_ptr<MVElement> previous = firstClip;
  mirror->addElementWithoutRecalculatingPivot(std::move(firstClip));

  // Neighbouring planes are step degrees apart: 3 planes give 60°.
  const double step = 180 / static_cast<double>(planes);
  // The input and its reflections, as many as the element ceiling lets the output hold.
  const long long more = affordableRepetitions(*input, std::max(2LL, 2 * planes)) - 1;
  for (long long j = 0; j < more; ++j) {
    // Each reflection copies the previous piece, so the reflections compose: piece j + 2 is the
    // previous piece reflected about the plane at j·step − angle.
    std::shared_ptr<MVElement> reflected = previous->copy();
    reflected->setElementName("Mirror clip " + std::to_string(j + 2));
    const double d = static_cast<double>(j) * step - angle;
    // Reflection about the plane at d degrees: turn it onto the vertical, flip, turn back.
    if (d != 0) {
      reflected->rotate(d);
      reflected->scaleX(-1, 1);
      reflected->rotate(-d);
    } else {
      reflected->scaleX(-1, 1);
    }
    previous = reflected;
    mirror->addElementWithoutRecalculatingPivot(std::move(reflected));
  }
  previous.reset();  // the group its only owner again, so that stamping it copies nothing more
  mirror->recalculateArrayPivot();
  mirror->offsetPositionX(ox, oy);
  mirror->addNodeToHistory(nodeId());
  return mirror;
}

std::shared_ptr<const MVElement> RepeatMirrorNode::graphicsPreviewElementForParameter(MVParameter*,
    std::shared_ptr<const MVElement> element)
{
  // A null input gives a null preview.
  if (element == nullptr) {
    return nullptr;
  }
  // The controller is attached to the preview elements only when one is present.
  MVElementDelegate* elements = nodeController() != nullptr ? nodeController()->elementDelegate() : nullptr;
  auto preview = std::make_shared<MVElementGroup>();
  if (elements != nullptr) {
    preview->setNodeController(elements);
  }
  preview->addElementWithoutRecalculatingPivot(element->copy());
  const double length = cachedMirrorLength_;
  auto line = std::make_shared<MVElementPath>();
  if (elements != nullptr) {
    line->setNodeController(elements);
  }
  line->setPositionX(cachedMirrorPositionX_, cachedMirrorPositionY_);
  line->rotate(cachedMirrorAngle_);
  // The line is as long as the input's box diagonal and centred on its pivot, and its stroke is a
  // fiftieth of that length.
  line->setStrokeWidth(length / 50);
  line->setStrokeColor(pf::Color::rgb(1, 0, 0, 1));
  line->setStrokeOpacity(1);
  line->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForLineFromX(0, -length / 2, 0, length / 2)));
  std::shared_ptr<MVElement> previous = line;
  preview->addElementWithoutRecalculatingPivot(std::move(line));
  const long long planes = std::min(cachedMirrorPlanes_, kMaxMirrorPlanes);
  // Each further plane line copies the previous one and turns it by another 180/planes degrees: 3
  // planes give lines at the angle, +60° and +120°.
  for (long long plane = 2; plane <= planes; ++plane) {
    std::shared_ptr<MVElement> next = previous->copy();
    next->rotate(180 / static_cast<double>(planes));
    previous = next;
    preview->addElementWithoutRecalculatingPivot(std::move(next));
  }
  preview->recalculateArrayPivot();
  return preview;
}

std::optional<std::string> RepeatMirrorNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // These old names are not translated.
  if (name == "Element offset" || name == "Mirror plane(s)") {
    return std::nullopt;
  }
  // The old multiple-planes switch maps to the enable toggle of Mirror planes.
  if (name == "Multiple mirror planes") {
    return std::string("Mirror planes[ENABLE]");
  }
  return RepeaterNode::legacyMV2ParameterNameTranslation(name);
}
