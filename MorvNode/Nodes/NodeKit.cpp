/*
 * Implements the nodekit builders that node classes use to declare their parameters. Every builder
 * follows the same order: create the parameter of its kind by name, apply the shared row settings
 * (configureRow), apply the kind's own value, limits and options, apply on/off, visibility,
 * drag-edit and tooltip (configureState), and only then hand ownership to the node through place.
 * The returned reference points to the object that now sits in the node's list. The warning
 * helpers at the end build the connection messages that several node classes share.
 */
#include "MorvNode/Nodes/NodeKit.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterFont.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterString.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "Platform/TextPool.h"

namespace nodekit {
namespace {

// The row settings, in the order the rows have always been set up: label, header, switch,
// then layout. The value comes between (see configureState).
void configureRow(MVParameter& parameter, const Row& row)
{
  // Every kind starts with its name as its label.
  if (!row.displayName.empty()) {
    parameter.setDisplayName(std::string(row.displayName));
  }
  if (!row.header.empty()) {
    parameter.setDisplayHeaderName(std::string(row.header));
  }
  // Each setting is applied only when the row differs from the Row default, so a field left at its
  // default keeps whatever the parameter kind sets for itself.
  if (row.enableToggle) {
    parameter.setLayoutHasEnableToggle(true);
  }
  if (!row.showHeaderLabel) {
    parameter.setLayoutShowHeaderLabel(false);
  }
  if (row.spaceAbove) {
    parameter.setLayoutSpaceAbove(*row.spaceAbove);
  }
  if (row.spaceBelow) {
    parameter.setLayoutSpaceBelow(*row.spaceBelow);
  }
  // The sockets are optionals, so true and false are both applied; only nullopt skips the call.
  if (row.inputSocket) {
    parameter.setHasInputSocket(*row.inputSocket);
  }
  if (row.outputSocket) {
    parameter.setHasOutputSocket(*row.outputSocket);
  }
  if (row.backgroundTint) {
    parameter.setLayoutBackgroundTint(true);
  }
  if (row.updateIfUnconnected) {
    parameter.setUpdateIfUnconnected(true);
  }
}

// After the value: on/off, visibility, drag-edit and tooltip.
void configureState(MVParameter& parameter, const Row& row)
{
  if (!row.enabled) {
    parameter.setEnabled(false);
  }
  if (row.hidden) {
    parameter.setLayoutHidden(true);
  }
  if (row.dragEdit != 0) {
    parameter.setDragEditTransformType(row.dragEdit);
  }
  // The tooltip is set unconditionally, so an empty tooltip replaces any tooltip the kind had by
  // default.
  parameter.setTooltip(row.tooltip);
}

// Limits clamp every value of a number or pair; the preferred range only sizes the slider.
void setLimits(MVParameterValue& parameter, std::optional<double> min, std::optional<double> max)
{
  if (min) {
    parameter.setMinValueLimit(*min);
  }
  if (max) {
    parameter.setMaxValueLimit(*max);
  }
}

void setPreferredRange(MVParameterValue& parameter, std::optional<double> rangeMin, std::optional<double> rangeMax)
{
  if (rangeMin) {
    parameter.setPreferredValueRangeMin(*rangeMin);
  }
  if (rangeMax) {
    parameter.setPreferredValueRangeMax(*rangeMax);
  }
}

// The reference is taken before ownership moves into the node, so it stays valid afterwards; the
// node's list owns the object from then on.
template <class Kind>
Kind& place(MVNode& node, std::unique_ptr<Kind> parameter, const Placement& where)
{
  Kind& added = *parameter;
  if (where.after.empty()) {
    // With no anchor name, the parameter is appended at the end; the unique_ptr is converted to
    // the base type the list holds.
    node.addParameter(std::unique_ptr<MVParameter>(std::move(parameter)));
  } else {
    node.addParameterAfter(std::move(parameter), where.after);
  }
  return added;
}

}  // namespace

MVParameterValue& value(MVNode& node, const Row& row, const Number& number, const Placement& where)
{
  auto parameter = MVParameterValue::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  // The value is set before the limits and preferred range, which are applied next in that order.
  parameter->setValue(number.value);
  setLimits(*parameter, number.min, number.max);
  setPreferredRange(*parameter, number.rangeMin, number.rangeMax);
  if (number.integer) {
    parameter->setIsInteger(true);
  }
  // A row without an enable toggle never uses disabledValue, but it is stored whenever the
  // declaration provides one.
  if (number.disabledValue) {
    parameter->setDisabledValue(*number.disabledValue);
  }
  // computed makes the node the parameter's value source, so the node supplies the value instead
  // of the stored number.
  if (row.computed) {
    parameter->setValueSource(&node);
  }
  // The flag is inverted: asking for inputWithSource turns off the disabling of the input socket
  // while a value source is set.
  if (number.inputWithSource) {
    parameter->setDisablesInputWithValueSource(false);
  }
  if (number.keepsStoredValue) {
    parameter->setKeepsStoredValueWithSource(true);
  }
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterValue2D& value2D(MVNode& node, const Row& row, const Pair& pair, const Placement& where)
{
  auto parameter = MVParameterValue2D::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  // Presets are applied first, before the aspect toggle, the values and the limits.
  switch (pair.presets) {
  case Presets::Size:
    parameter->setSizePresets();
    break;
  case Presets::Position:
    parameter->setPositionPresets();
    break;
  case Presets::Scale:
    parameter->setScalePresets();
    break;
  case Presets::None:
    break;
  }
  if (pair.aspectToggle) {
    parameter->setLayoutHasAspectToggle(true);
  }
  // setValueX sets both components at once, X and Y.
  parameter->setValueX(pair.x, pair.y);
  setLimits(*parameter, pair.min, pair.max);
  // The aspect lock is applied after the initial pair and limits are in place.
  if (pair.aspectLocked) {
    parameter->setAspectLocked(true);
  }
  setPreferredRange(*parameter, pair.rangeMin, pair.rangeMax);
  if (!pair.displayNameX.empty()) {
    parameter->setDisplayNameX(pair.displayNameX);
  }
  if (!pair.displayNameY.empty()) {
    parameter->setDisplayNameY(pair.displayNameY);
  }
  // Hiding Y leaves a single field, for X, as the shape node uses it for a diameter.
  if (!pair.showY) {
    parameter->setLayoutShowY(false);
  }
  if (pair.integer) {
    parameter->setIsInteger(true);
  }
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterIndex& choice(MVNode& node, const Row& row, const Choice& choice, const Placement& where)
{
  auto parameter = MVParameterIndex::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  // Only a segmented choice changes the interface type; otherwise the kind's default layout stays.
  if (choice.segments) {
    parameter->setLayoutInterfaceType(1);
  }
  // The lists are the class's: every node of the class shares one copy of each.
  std::shared_ptr<const std::vector<std::string>> names = pf::TextPool::list(choice.names);
  parameter->shareIndexNames(names);
  parameter->shareIndexDisplayNames(choice.displayNames.empty() ? std::move(names)
                                                                : pf::TextPool::list(choice.displayNames));
  if (!choice.icons.empty()) {
    parameter->shareIndexIcons(pf::TextPool::list(choice.icons));
  }
  if (!choice.tooltips.empty()) {
    parameter->shareIndexTooltips(pf::TextPool::list(choice.tooltips));
  }
  // The index is set after the name lists are in place.
  parameter->setIndex(choice.index);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterBool& toggle(MVNode& node, const Row& row, bool on, const Placement& where)
{
  auto parameter = MVParameterBool::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  parameter->setValue(on);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterColor& color(MVNode& node, const Row& row, std::optional<pf::Color> color, const Placement& where)
{
  auto parameter = MVParameterColor::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  parameter->setColor(color);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterColor& color(MVNode& node, const Row& row, const Swatch& swatch, const Placement& where)
{
  auto parameter = MVParameterColor::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  parameter->setColor(swatch.color);
  if (swatch.fullWidth) {
    parameter->setLayoutFullWidth(true);
  }
  // As with numbers, computed makes the node the source, here of the colour.
  if (row.computed) {
    parameter->setColorSource(&node);
  }
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterValueExpression& expression(MVNode& node, const Row& row, const Formula& formula, const Placement& where)
{
  auto parameter = MVParameterValueExpression::parameterWithName(std::string(row.name));
  // The socket comes from the formula before configureRow runs, so an explicit inputSocket in the
  // row overrides it: inputVariable "x" with inputSocket false ends up with no socket.
  parameter->setHasInputSocket(!formula.inputVariable.empty());
  configureRow(*parameter, row);
  parameter->setExpressionString(formula.expression);
  parameter->setInputParameterName(formula.inputVariable);
  // variables may stay nullptr when the expression needs no variables beyond the input.
  parameter->setExpressionVariablesSource(formula.variables);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterNodeIndex& nodeIndex(MVNode& node, const Row& row, const Placement& where)
{
  auto parameter = MVParameterNodeIndex::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterString& text(MVNode& node, const Row& row, std::optional<std::string> text, const Placement& where)
{
  auto parameter = MVParameterString::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  parameter->setString(text);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterFont& font(MVNode& node, const Row& row, const Placement& where)
{
  auto parameter = MVParameterFont::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterFile& file(MVNode& node, const Row& row, const Placement& where)
{
  auto parameter = MVParameterFile::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterGraphics& graphics(MVNode& node, const Row& row, const Placement& where)
{
  auto parameter = MVParameterGraphics::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  // Unlike elementInput, this row names the node as its graphics source, so the node builds the
  // result it outputs.
  parameter->setGraphicsSource(&node);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameterGraphics& elementInput(MVNode& node, const Row& row, const Placement& where)
{
  auto parameter = MVParameterGraphics::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

MVParameter& plain(MVNode& node, const Row& row, const Placement& where)
{
  std::unique_ptr<MVParameter> parameter = MVParameter::parameterWithName(std::string(row.name));
  configureRow(*parameter, row);
  configureState(*parameter, row);
  return place(node, std::move(parameter), where);
}

void addGraphicsConnectionWarning(MVNode& node, const MVParameter& graphics)
{
  const bool input = graphics.hasConnectedInput();
  const bool output = graphics.hasConnectedOutput();
  // At most one message is added: neither side connected, then no input, then no output are
  // checked in that order, and a row connected on both sides adds none.
  if (!input && !output) {
    node.addWarningMessage("This node is not connected to any graphics input or output so it won't do anything. "
                           "Drag connections from the blue graphics connections to connect it.");
  } else if (!input) {
    node.addWarningMessage("This node has no Graphics input connected, so no graphics will be output. Drag to add "
                           "input graphic to the blue graphics input socket.");
  } else if (!output) {
    addUnconnectedOutputWarning(node);
  }
}

void addUnconnectedOutputWarning(MVNode& node)
{
  node.addWarningMessage("This node Graphics output is not connected to anything, so the output will not be added to "
                         "the artboard. Drag the blue output graphics to an artboard graphics layer socket or another "
                         "node.");
}

}  // namespace nodekit
