/*
 * Evaluates a typed expression as a parameter's value and keeps that expression as the parameter's
 * undoable, saved state. The output comes only from a pull: valueForSocketIndex binds the input
 * socket's value (when the node class named a variable for it) and any variables from an attached
 * source, parses the string, and passes the result through checkNewValue. setExpressionString is
 * the single way the text changes, so loading, reverting and editing all register undo the same
 * way and push downstream. The stored value of the one-number parameter is never set directly.
 */
#include "MorvNode/Model/MVParameterValueExpression.h"

#include <cmath>

#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterExpressionVariablesSource.h"
#include "Shared/ExpressionParser/ODExpressionParser.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

std::unique_ptr<MVParameterValueExpression> MVParameterValueExpression::parameterWithName(const std::string& name)
{
  // Name and display name start out as the same string.
  auto parameter = std::make_unique<MVParameterValueExpression>();
  parameter->setName(name);
  parameter->setDisplayName(name);
  return parameter;
}

MVParameterValueExpression::MVParameterValueExpression()
{
  setLayoutShowHeaderLabel(true);
  setLayoutSpaceBelow(2);
  setHasInputSocket(false);  // node classes that offer "a" as an input turn it on
  setHasOutputSocket(true);
}

void MVParameterValueExpression::setExpressionString(const std::string& expression)
{
  // An unchanged string returns here, so it leaves no empty undo step and causes no push.
  if (expression == expressionString_) {
    return;
  }
  // Undo is recorded only once the parameter belongs to a node. Without a node the string just
  // changes.
  if (node() != nullptr) {
    registerUndoProperty("expressionString", pf::PlistValue(expressionString_));
  }
  expressionString_ = expression;
  // Downstream parameters must re-pull, since the result depends only on the string and the
  // variables.
  inputChanged();
  // The row shows the expression: an undo or a script changes it too.
  if (updateDelegatesOnValueChange()) {
    setViewNeedsLayout();
  }
}

double MVParameterValueExpression::valueForSocketIndex(int)
{
  // The input becomes a variable only when a socket exists and a variable name was given. An
  // unconnected socket binds 0, not a stored value.
  if (!inputSockets().empty() && !inputParameterName_.empty()) {
    const double input = inputSockets().front()->hasConnectedInput() ? inputValue() : 0.0;
    variables_.insert_or_assign(inputParameterName_, input);
  }
  // The source refreshes its variables before every parse, so they reflect the moment of the pull.
  if (expressionVariablesSource_ != nullptr) {
    expressionVariablesSource_->updateVariablesForExpressionParameter(this);
  }
  double result = ODExpressionParser::parseExpression(expressionString_, &variables_);
  // Any NaN result counts as a parse error, whatever its cause. The flag is set and 0 is used
  // instead, so downstream never receives NaN.
  parsingErrorFlag_ = std::isnan(result);
  if (parsingErrorFlag_) {
    result = 0.0;
  }
  result_ = checkNewValue(result);
  return result_;
}

// Deliberately empty: the value comes only from the expression, so setting a number has no effect.
void MVParameterValueExpression::setValue(double) {}

std::optional<std::string> MVParameterValueExpression::undoActionNameForProperty(const std::string& propertyName) const
{
  if (propertyName == "expressionString") {
    return "change expression";
  }
  return MVParameterValue::undoActionNameForProperty(propertyName);
}

void MVParameterValueExpression::revertProperty(const std::string& propertyName, const pf::PlistValue& value)
{
  // The base class reverts its own properties first. The string goes through the setter, so the
  // revert itself registers undo and pushes the change.
  MVParameterValue::revertProperty(propertyName, value);
  if (propertyName == "expressionString") {
    setExpressionString(value.stringOr());
  }
}

pf::PlistValue::Dictionary MVParameterValueExpression::descriptionDictionary() const
{
  pf::PlistValue::Dictionary record = MVParameterValue::descriptionDictionary();
  record.set("Expression", expressionString_);
  return record;
}

bool MVParameterValueExpression::loadDescriptionDictionary(const pf::PlistValue::Dictionary& record)
{
  // A failed base load stops here, before the expression is read.
  if (!MVParameterValue::loadDescriptionDictionary(record)) {
    return false;
  }
  const pf::PlistValue* expression = record.find("Expression");
  // The base fields are already applied when a missing key makes the load fail.
  if (expression == nullptr) {
    FeedbackManager::log("Warning, %@ loadDescriptionDictionary, missing Expression string key", description());
    return false;
  }
  setExpressionString(expression->stringOr());
  return true;
}

std::string MVParameterValueExpression::description() const
{
  // "Unknown node" stands in for a parameter not yet attached to a node.
  return pf::format("<%@ [%@ '%@'] expression:%@ value:%g>", className(),
                    node() != nullptr ? node()->displayFullName() : "Unknown node", name(), expressionString_,
                    localValue());
}
