/*
 * Holds the steps every repeater shares. graphicsElementForParameter() resets the budget,
 * substitutes a reference square or passes the input through while disabled, then calls the
 * subclass's repeat(). It logs the ceiling warning once for each run of full outputs. Inside
 * repeat(), subclasses take each repetition from repetitionOf(): a copy of the input, or in
 * dynamic mode an element pulled from "Graphics" after the repetition's indexes were published.
 * The budget in repeated_ spans one output, so checkWarnings() and outputCutWarning() report what
 * the last build reached. cappedCount() holds counts at a ceiling and notes a warning that
 * clearCountWarning() drops.
 */
#include "MorvNode/Nodes/Repeaters/RepeaterNode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "MorvNode/Elements/MVElementDelegate.h"
#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

const MVNodeClass& RepeaterNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info;
    info.className = "RepeaterNode";
    info.displayName = "Repeater";
    info.displayTypeName = "Repeat";
    info.toolTipText = "Repeats the connected elements";
    info.descriptionText = "This node repeats the input Graphics element.";
    info.iconName = "node_icon_repeat_grid.png";
    // Abstract: the catalogue lists the six repeaters, never the base.
    info.create = nullptr;
    return info;
  }();
  return nodeClass;
}

void RepeaterNode::addDynamicElementsParameter()
{
  // The switch defaults to on. The pointer is kept only for reading, because the parameter list
  // owns the row.
  dynamicElements_ = &nodekit::toggle(
      *this,
      {.name = "Dynamic elements",
       .header = "Repeater input",
       .tooltip = "Instead of simply repeating the input element, a new element is requested for each repetition, "
                  "allowing you to define elements with dynamic parameters."},
      true);
}

void RepeaterNode::updateOutputParameters()
{
  graphics_.inputChanged();
}

void RepeaterNode::updateLinkedParameters()
{
  MVNode::updateLinkedParameters();
  if (dynamicElements_ != nullptr) {
    // The switch is hidden when nothing upstream can make repetitions differ, since a pull would
    // then equal a copy.
    dynamicElements_->setLayoutHidden(!graphics_.mightHaveDynamicInput());
  }
  updateOutputParameters();
}

void RepeaterNode::setMightHaveDynamicInput(bool might)
{
  // The switch's visibility is re-evaluated each time the flag is set, using the same test as
  // updateLinkedParameters().
  MVNode::setMightHaveDynamicInput(might);
  if (dynamicElements_ != nullptr) {
    dynamicElements_->setLayoutHidden(!graphics_.mightHaveDynamicInput());
  }
}

void RepeaterNode::resetNodeIndexes()
{
  MVNode::resetNodeIndexes();
  if (nodeController() == nullptr) {
    return;
  }
  for (const std::string& name : nodeIndexNames()) {
    // Each name is set through the controller to -1.
    nodeController()->setNodeIndex(name, this, -1);
  }
}

std::shared_ptr<const MVElement> RepeaterNode::getReferenceInputGraphicsNamed(const std::string&)
{
  // Serves as the placeholder input in reference mode, with a 15 x 15 path, width and height.
  auto square = std::make_shared<MVElementPath>();
  if (nodeController() != nullptr) {
    square->setNodeController(nodeController()->elementDelegate());
  }
  square->setPositionX(0, 0);
  square->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForRectangleWithWidth(15, 15)));
  square->setWidth(15);
  square->setHeight(15);
  square->setElementName("Rectangle");
  square->setFillColor(pf::Color::rgb(0, 0, 0, 1));
  return square;
}

void RepeaterNode::checkWarnings()
{
  MVNode::checkWarnings();
  nodekit::addGraphicsConnectionWarning(*this, graphics_);
  // The count warning comes from cappedCount() during the last build and is cleared at the start
  // of the next one.
  if (countWarning_) {
    addWarningMessage(*countWarning_);
  }
  if (repeated_.isFull()) {
    addWarningMessage(ceilingWarning());
  }
}

std::optional<std::string> RepeaterNode::outputCutWarning() const
{
  return repeated_.isFull() ? std::optional<std::string>(ceilingWarning()) : std::nullopt;
}

std::string RepeaterNode::ceilingWarning() const
{
  // The message says which ceiling stopped the copies: segments or elements.
  return repeated_.segmentsStopped() ? repeatedSegmentsWarning(repeated_.copies(), repeated_.measuredSegments())
                                         : repeatedElementsWarning(repeated_.copies());
}

bool RepeaterNode::isDynamicMode() const
{
  // All three must hold: the switch exists, it is on, and the input might differ.
  return dynamicElements_ != nullptr && dynamicElements_->value() && mightHaveDynamicInput();
}

std::shared_ptr<const MVElement> RepeaterNode::graphicsElementForParameter(MVParameter* parameter,
                                                                           std::shared_ptr<const MVElement> inputElement)
{
  // Any parameter other than "Graphics" goes to MVNode.
  if (parameter == nullptr || parameter != &graphics_) {
    return MVNode::graphicsElementForParameter(parameter, std::move(inputElement));
  }
  // An output that is passed through or absent was cut by nothing.
  repeated_.reset();
  std::shared_ptr<const MVElement> input = std::move(inputElement);
  if (input == nullptr && referenceMode()) {
    input = getReferenceInputGraphicsNamed(graphics_.name());
  }
  // A null input continues only in dynamic mode, because the repetitions can still be pulled from
  // "Graphics".
  if (input == nullptr && !isDynamicMode()) {
    return nullptr;
  }
  // While disabled, the input (possibly the reference square) is passed through without repeating.
  if (!enabled()) {
    return input;
  }
  std::shared_ptr<const MVElement> output = repeat(input);
  // This drops what the budget remembers of measured elements. isFull() is still read right after
  // it, so the full state survives.
  repeated_.forget();
  // Told once each time the ceiling is met anew, not at every generation of an animation.
  if (repeated_.isFull() && !ceilingLogged_) {
    FeedbackManager::log("%@: %@", description(), ceilingWarning());
  }
  // The flag follows each output. After an uncut output, the next full one is logged again.
  ceilingLogged_ = repeated_.isFull();
  return output;
}

std::optional<std::string> RepeaterNode::legacyMV2ParameterNameTranslation(const std::string& name) const
{
  // This older row is dropped.
  if (name == "Dynamic elements header") {
    return std::nullopt;
  }
  // The old "Height" and "Width" become the Y and X fields of "Repetition area".
  if (name == "Height") {
    return std::string("Repetition area:Y");
  }
  if (name == "Width") {
    return std::string("Repetition area:X");
  }
  if (name == "Offset X") {
    return std::string("Offset:X");
  }
  if (name == "Offset Y") {
    return std::string("Offset:Y");
  }
  return MVNode::legacyMV2ParameterNameTranslation(name);
}

std::shared_ptr<MVElement> RepeaterNode::repetitionOf(const std::shared_ptr<const MVElement>& input,
                                                      bool firstInDynamicMode)
{
  if (!isDynamicMode() || firstInDynamicMode) {
    // In this path, affords() counts the copy against the budget, and nullptr means the ceiling
    // was reached.
    return input != nullptr && repeated_.affords(*input) ? input->copy() : nullptr;
  }
  if (repeated_.isFull()) {
    return nullptr;  // nothing more is pulled once the output is full
  }
  // A pull generates everything upstream afresh. Where not even the smallest repetition made so
  // far would fit again, the output is full before pulling: along a chain of dynamic repeaters
  // each level's last pull, made only to be refused, doubled the work of the levels above it (a
  // chain of 40 random repeaters never finished generating).
  if (repeated_.reachesCeiling(repeated_.smallestLeaves(), repeated_.smallestSegments())) {
    return nullptr;
  }
  std::shared_ptr<const MVElement> pulled = graphics_.inputElement();
  // A pulled element is measured afresh: the next one may come at the same address.
  repeated_.forget();
  // The budget is cleared of measurements both before and after the check, so the next pull is
  // never mistaken for this element.
  std::shared_ptr<MVElement> element = pulled != nullptr && repeated_.affords(*pulled) ? pulled->copy() : nullptr;
  repeated_.forget();
  return element;
}

long long RepeaterNode::affordableRepetitions(const MVElement& input, long long wanted)
{
  // The return value may be less than wanted.
  return repeated_.affordableCopies(input, wanted);
}

std::string RepeaterNode::repeatedElementsWarning(long long repetitions)
{
  return pf::format("The repetitions of one repeater are limited to %lld elements in all, so this node repeats its "
                    "input only %lld times.",
                    pf::limits::kRepeatedElements, repetitions);
}

std::string RepeaterNode::repeatedSegmentsWarning(long long repetitions, long long segments)
{
  return pf::format("The repetitions of one repeater are limited to %lld path segments in all, to keep drawing and "
                    "export quick; its input has %lld, so this node repeats it only %lld times.",
                    pf::limits::kRepeatedSegments, segments, repetitions);
}

void RepeaterNode::publishIndex(const std::string& name, long long value, bool always)
{
  // The index is published only when a controller exists, and only when an upstream reader is
  // possible unless `always` is set.
  if ((always || mightHaveDynamicInput()) && nodeController() != nullptr) {
    nodeController()->setNodeIndex(name, this, value);
  }
}

void RepeaterNode::endIndexSessions(std::initializer_list<const char*> names)
{
  if (nodeController() == nullptr) {
    return;
  }
  // Every listed session is closed, including ones for which no index was published.
  for (const char* name : names) {
    nodeController()->endNodeIndexSession(name, this);
  }
}

std::shared_ptr<MVElementGroup> RepeaterNode::makeGroup(const std::string& name) const
{
  auto group = std::make_shared<MVElementGroup>();
  if (nodeController() != nullptr) {
    group->setNodeController(nodeController()->elementDelegate());
  }
  group->setElementName(name);
  return group;
}

void RepeaterNode::appendNameSuffix(MVElement& element, long long a)
{
  // An element without a name keeps none; no suffix is added.
  if (!element.elementName()) {
    return;
  }
  // A space and one count; a long long has at most 20 characters.
  std::array<char, 24> text{' '};
  char* end = std::to_chars(text.data() + 1, text.data() + text.size(), a).ptr;
  element.appendToElementName(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

void RepeaterNode::appendNameSuffix(MVElement& element, long long a, long long b)
{
  if (!element.elementName()) {
    return;
  }
  // A space, a count, a hyphen and a count; a long long has at most 20 characters.
  std::array<char, 48> text{' '};
  // The first number is bounded to the first 24 bytes, which leaves room for the hyphen and the
  // second number. For example, a = 3 and b = 7 give " 3-7".
  char* end = std::to_chars(text.data() + 1, text.data() + 24, a).ptr;
  *end++ = '-';
  end = std::to_chars(end, text.data() + text.size(), b).ptr;
  element.appendToElementName(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())));
}

long long RepeaterNode::newElementID() const
{
  MVElementDelegate* elements = nodeController() != nullptr ? nodeController()->elementDelegate() : nullptr;
  // There is no controller or element delegate in this case.
  return elements != nullptr ? elements->uniqueElementID() : 0;
}

long long RepeaterNode::cappedCount(double value, long long ceiling)
{
  // The value is converted with a saturating cast, so huge values do not overflow. A value over
  // the ceiling is held at it and noted. Negative counts pass through, and callers treat them as
  // nothing to repeat.
  const long long count = pf::saturatingCast<long long>(value);
  if (count > ceiling) {
    noteCountCapped(ceiling);
    return ceiling;
  }
  return count;
}

void RepeaterNode::noteCountCapped(long long ceiling)
{
  // The ceiling appears twice, once as the limit and once as the number of repetitions made.
  countWarning_ = pf::format("The number of repetitions is limited to %lld, so this node repeats its input only "
                             "%lld times.",
                             ceiling, ceiling);
}
