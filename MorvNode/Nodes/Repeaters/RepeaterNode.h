#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Nodes/CopyBudget.h"
#include "MorvNode/Nodes/NodeKit.h"
#include "Platform/Limits.h"

class MVElement;
class MVElementGroup;
class MVParameterBool;
class MVParameterGraphics;

// Base of the repeater nodes (grid, radial, random, mirror, transform, seamless). A repeater
// takes one element tree on "Graphics" and answers, on the same parameter's output, a new group
// of repetitions of it. The base owns what they share: the "Graphics" row, the optional
// "Dynamic elements" switch, the input steps (reference placeholder, pass-through while
// disabled), the source of each repetition (a copy of the input, or in dynamic mode a fresh
// element pulled after the repetition's node indexes were published), the index sessions, the
// connection warnings, the ceiling on counts that come from values and the older-generation
// names all repeaters share.
//
// The input tree is shared with whoever else holds it and is never changed: a repetition is a
// copy that the repeater then moves, turns, renames and stamps.
class RepeaterNode : public MVNode {
public:
  // What one repeater makes is bounded by pf::limits::kRepetitions (repetitions),
  // kRepeatedElements (leaves, MVElement::numberOfSubElementsUpTo) and kRepeatedSegments (path
  // segments, MVElement::drawingSegmentsUpTo), counted over all repetitions of one output.

  // The warning of an output cut at pf::limits::kRepeatedElements after `repetitions` repetitions, on
  // the node and in the log.
  static std::string repeatedElementsWarning(long long repetitions);
  // The warning of an output cut at pf::limits::kRepeatedSegments after `repetitions` repetitions of an
  // input of `segments` segments, on the node and in the log.
  static std::string repeatedSegmentsWarning(long long repetitions, long long segments);

  static const MVNodeClass& nodeClassInfo();
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }
  bool isRepeaterNode() const override { return true; }

  // "Graphics" must be recomputed.
  void updateOutputParameters() override;
  // Hides "Dynamic elements" unless something upstream might make each repetition differ.
  void updateLinkedParameters() override;
  void setMightHaveDynamicInput(bool might) override;
  // Sets each of the repeater's index names to -1 (through the controller, which notifies).
  void resetNodeIndexes() override;
  // A 15 x 15 black square named "Rectangle" at the origin.
  std::shared_ptr<const MVElement> getReferenceInputGraphicsNamed(const std::string& name) override;
  // One connection warning at most, then the count ceiling's warning of the last generation.
  void checkWarnings() override;
  // The warning of the element or segment ceiling that cut the last output; nullopt when
  // nothing was cut. An export says it before it starts.
  std::optional<std::string> outputCutWarning() const override;

  // The input steps every repeater shares, then repeat().
  std::shared_ptr<const MVElement> graphicsElementForParameter(MVParameter* parameter,
                                                               std::shared_ptr<const MVElement> inputElement) override;

  // Older-generation names shared by every repeater; nullopt drops the value.
  std::optional<std::string> legacyMV2ParameterNameTranslation(const std::string& name) const override;

  MVParameterGraphics* graphicsParameter() const { return &graphics_; }
  // nullptr for the repeaters without the switch (mirror, seamless).
  MVParameterBool* dynamicElementsParameter() const { return dynamicElements_; }
  // "Dynamic elements" on and something upstream might differ per repetition.
  bool isDynamicMode() const;

protected:
  // Adds "Dynamic elements" as the last row; subclasses with the switch call it last in their
  // constructor.
  void addDynamicElementsParameter();
  // The names resetNodeIndexes() clears; none in the base.
  virtual std::vector<std::string> nodeIndexNames() const { return {}; }
  // The repetitions of `input` (never nullptr unless the node is in dynamic mode, where the
  // repetitions are pulled): a new group, or `input` itself when there is nothing to repeat.
  virtual std::shared_ptr<const MVElement> repeat(const std::shared_ptr<const MVElement>& input) = 0;

  // The element a repetition starts from, for the repeater to change: a copy of `input`, or in
  // dynamic mode a copy of `input` when `firstInDynamicMode`, else an element pulled afresh from
  // "Graphics". nullptr when there is none (the repetition is skipped).
  // Every repetition is counted against pf::limits::kRepeatedElements and pf::limits::kRepeatedSegments: past
  // either, nullptr.
  std::shared_ptr<MVElement> repetitionOf(const std::shared_ptr<const MVElement>& input, bool firstInDynamicMode);
  // How many of `wanted` repetitions of `input` fit pf::limits::kRepeatedElements (at least one), for a
  // repeater that copies without repetitionOf(); counted and warned like repetitionOf().
  long long affordableRepetitions(const MVElement& input, long long wanted);
  // Publishes a node index for the repetition being built, only when something upstream might
  // read it (unless `always`).
  void publishIndex(const std::string& name, long long value, bool always = false);
  void endIndexSessions(std::initializer_list<const char*> names);
  // A new empty group with the controller and the name.
  std::shared_ptr<MVElementGroup> makeGroup(const std::string& name) const;
  // Appends " <a>" or " <a>-<b>" to the element's name; an element without name keeps none.
  static void appendNameSuffix(MVElement& element, long long a);
  static void appendNameSuffix(MVElement& element, long long a, long long b);
  // A fresh element ID from the controller; 0 without one.
  long long newElementID() const;
  // A count from a value: truncated (R5 saturation) and held at `ceiling`, with the warning
  // noted for checkWarnings when it had to be held.
  long long cappedCount(double value, long long ceiling = pf::limits::kRepetitions);
  // Notes the ceiling's warning for checkWarnings.
  void noteCountCapped(long long ceiling);
  // Clears the noted warning at the start of a build.
  void clearCountWarning() { countWarning_.reset(); }

private:
  MVParameterGraphics& graphics_ = nodekit::graphics(*this, {.name = "Graphics", .spaceBelow = 4});
  MVParameterBool* dynamicElements_ = nullptr;  // owned by the parameter list; nullptr without the switch
  std::optional<std::string> countWarning_;
  // The element ceiling's account of the output being built (reset before each repeat()).
  CopyBudget repeated_;
  // The warning of the ceiling the last output reached.
  std::string ceilingWarning() const;
  bool ceilingLogged_ = false;  // the last output reached the ceiling and the log was told
};
