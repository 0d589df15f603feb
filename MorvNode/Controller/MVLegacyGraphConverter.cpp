/*
 * Turns records saved in the legacy graph format into nodes and connections of the current graph.
 * Each node record goes through the translation table (new class, renamed parameter values), then
 * through per-class edits in adjustLegacyNodeRecord, and is then created and loaded through the
 * controller; afterwards exactly one artboard node is kept. Connection records are first given the
 * classes of their end nodes, then matched to nodes by ID, and are only joined to nodes already
 * added, so nodes must be loaded first. Later passes turn legacy time-function nodes into
 * animators and repair node indexes, stray info nodes and radial repeater inputs. Problems are
 * both logged and collected as file-loading warnings on the controller.
 */
#include "MorvNode/Controller/MVLegacyGraphConverter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "MorvNode/Controller/MVArtboardSource.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVNodeControllerEditorDelegate.h"
#include "MorvNode/Controller/NodeControllerDocumentProtocol.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterNodeIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVParameterValueExpression.h"
#include "Platform/Format.h"
#include "Platform/LoggedDescription.h"
#include "Platform/Numbers.h"
#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"

namespace {

// Added when a node of the old seamless lines class cannot be created.
constexpr const char* kSeamlessLinesRemovedWarning =
    "The legacy Seamless lines node in this file was deprecated and removed in Morvalis 2 and is not available in "
    "Morvalis 3. Use Element Line and Repeat Transform instead.";
// Added each time adjustLegacyNodeRecord turns a seamless lines record into a line node.
constexpr const char* kSeamlessLinesReplacedWarning =
    "The legacy Seamless lines node in this file was deprecated and removed in Morvalis 2 and is not available in "
    "Morvalis 3. It has been replaced with a basic Element Line node, you can use a Repeat Transform node to repeat it.";
// Added when a node of the RepeatCustomNode class cannot be created.
constexpr const char* kCustomRepeaterRemovedWarning =
    "The legacy Custom Loop Repeater node in this file was deprecated and removed in Morvalis 2 and is not available "
    "in Morvalis 3. Use Node indexes and other repeaters nodes instead.";
// Added for a gradient record whose custom range is switched on and differs from 0 to 1.
constexpr const char* kColorGradientRangeWarning =
    "The legacy Color Gradient node has been converted to a Color List node with interpolate enabled. However, this "
    "node doesn't support the custom value range previously specified so you will need to map the input values to 0-1 "
    "using other nodes before it to get the same result.";
// Used when more than one connection fails, or when the only failure carries no message of its
// own.
constexpr const char* kConnectionsWarning =
    "Warning, some legacy node connections could not be loaded since the corresponding nodes or sockets have been "
    "changed and no automatic conversion was possible. The file may therefore produce a different result.";

// One legacy class, the class it becomes, and the old-to-new parameter value names applied before
// adjustLegacyNodeRecord runs; a row may keep its class and only rename values.
struct TranslationRow {
  const char* oldClass;
  const char* newClass;
  std::vector<std::pair<const char*, const char*>> renames;
};

// The rows in their order: a later row for the same old class replaces the earlier one, and a
// later pair for the same old parameter replaces the earlier pair.
const std::vector<TranslationRow>& translationRows()
{
  // A function-local static, so the rows are built once, at the first call.
  static const std::vector<TranslationRow> kRows = {
      {"ValueElementIndexNode", "ValueNodeIndexNode", {}},
      {"AnimatedValueNode", "ValueTimeFunctionNode", {}},
      {"ElementTypeNode", "ElementTextNode", {}},
      {"ReportInfoNode", "ArtboardNode", {}},
      {"ArrayRandomizeNode", "GroupRandomizeNode", {}},
      {"ArrayRandomizeColorNode", "GroupRandomizeColorNode", {}},
      {"ArrayReplaceNode", "ChangeReplaceNode", {}},
      {"ArrayReverseOrderNode", "GroupArrangeNode", {}},
      {"ArrayRandomizeOrderNode", "GroupArrangeNode", {}},
      {"ArrayOrderChangeNode", "GroupArrangeNode", {}},
      {"ArrayMergeNode", "GroupMergeNode", {}},
      {"ArrayFunctionNode", "GroupApplyFunctionNode", {}},
      {"ArrayApplyImageNode", "GroupApplyElementNode", {}},
      {"ArraySplitNode",
       "GroupSelectNode",
       {{"Seed", "Selection Seed"},
        {"Offset", "Selection Offset"},
        {"A Count", "Selection Select Count"},
        {"B Count", "Selection Skip Count"}}},
      {"ArraySplitMaskNode", "GroupSelectNode", {}},
      {"RepeatRandomNode", "RepeatRandomNode", {{"X", "Width"}, {"Y", "Height"}}},
      {"TransformOffsetNode", "ChangeTransformNode", {{"X", "Offset X"}, {"Y", "Offset Y"}}},
      {"TransformScaleNode", "ChangeTransformNode", {{"X", "Scale X"}, {"Y", "Scale Y"}}},
      {"ElementImageNode", "ElementImportNode", {{"Opacity", "Fill Opacity"}}},
      {"ElementArcNode", "ElementShapeNode", {{"Diameter", "Size"}}},
      {"ElementLineNode", "ElementLineNode", {{"Length", "Size"}}},
      {"ClipNode", "ChangeClipNode", {}},
      {"ApplyColorNode", "ChangeColorNode", {}},
      {"ApplyColorAdjustmentNode",
       "ChangeColorNode",
       {{"Adjust fill color", "Apply fill color"},
        {"Adjust stroke color", "Apply stroke color"},
        {"Hue", "Fill Hue"},
        {"Saturation", "Fill Saturation"},
        {"Brightness", "Fill Brightness"},
        {"Hue", "Stroke Hue"},
        {"Saturation", "Stroke Saturation"},
        {"Brightness", "Stroke Brightness"}}},
      {"RepeatOffsetNode", "RepeatTransformNode", {{"X", "Offset X"}, {"Y", "Offset Y"}}},
      {"RepeatGridNode", "RepeatGridNode", {{"X", "Offset X"}, {"Y", "Offset Y"}}},
      {"ColorAdjustmentNode", "ColorAdjustmentNode", {{"OutputColor", "Color"}}},
      {"ColorGradientNode", "ColorListNode", {{"Color 1", "Color 0"}}},
      {"ValueMathNode", "ValueMathNode", {{"Result", "Value"}}},
      {"ValueFunctionNode", "ValueMathNode", {{"Result", "Value"}}},
      {"ValueAddNode", "ValueMathNode", {{"Result", "Value"}}},
      {"ValueSubtractNode", "ValueMathNode", {{"Result", "Value"}}},
      {"ValueMultiplyNode", "ValueMathNode", {{"Result", "Value"}}},
      {"ValueDivideNode", "ValueMathNode", {{"Result", "Value"}}},
      {"ValueSpacingNode", "ValueMathNode", {{"Result", "Value"}, {"Size", "A"}, {"Count", "B"}}},
      {"ValueRemapNode", "ValueRemapNode", {{"Result", "Value"}}},
      {"ValueCapNode", "ValueCapNode", {{"Result", "Value"}}},
      {"ValueElementPositionNode", "ValueElementSizeNode", {}},
      {"ValueArrayCountNode", "ValueElementSizeNode", {}},
      {"ValueArrayIndexNode", "ValueNodeIndexNode", {{"Index", "Value"}}},
      {"ValueRepetitionIndexNode", "ValueNodeIndexNode", {{"Index", "Value"}}},
      {"ValueElementIndexNode", "ValueNodeIndexNode", {{"Index", "Value"}}},
  };
  return kRows;
}

// False also when absent: old records leave out what was never set.
bool isYes(const pf::PlistValue::Dictionary& values, std::string_view key)
{
  // A value that cannot be read as a boolean also counts as false.
  const pf::PlistValue* value = values.find(key);
  return value != nullptr && value->toBool().value_or(false);
}

// The number under `key`; `fallback` when absent or not a number.
double numberOr(const pf::PlistValue::Dictionary& values, std::string_view key, double fallback)
{
  const pf::PlistValue* value = values.find(key);
  return value != nullptr && value->isNumber() ? value->toDouble().value_or(fallback) : fallback;
}

// Copies `from` to `to` when present (the old key stays).
void copyValue(pf::PlistValue::Dictionary& values, std::string_view from, std::string_view to)
{
  // The value is copied before set, because the pointer refers into the same dictionary that set
  // changes.
  if (const pf::PlistValue* value = values.find(from)) {
    const pf::PlistValue copy = *value;
    values.set(to, copy);
  }
}

void moveValue(pf::PlistValue::Dictionary& values, std::string_view from, std::string_view to)
{
  // The value is copied before erase, because erase removes the entry the pointer refers to.
  if (const pf::PlistValue* value = values.find(from)) {
    const pf::PlistValue moved = *value;
    values.erase(from);
    values.set(to, moved);
  }
}

// A node ID of a record: a string, or a whole number written as one.
std::optional<std::string> nodeIdText(const pf::PlistValue* value)
{
  // Any other kind of value, a real number for example, gives nullopt; the integer 42 gives "42".
  if (value == nullptr) {
    return std::nullopt;
  }
  if (value->isString()) {
    return *value->asString();
  }
  if (value->isInteger()) {
    return std::to_string(*value->asInteger());
  }
  return std::nullopt;
}

// The counter value of a decimal node ID; nullopt for any other text.
std::optional<long> counterValueOfNodeId(const std::string& nodeId)
{
  long value = 0;
  const char* end = nodeId.data() + nodeId.size();
  const auto [stop, error] = std::from_chars(nodeId.data(), end, value);
  // The empty test runs first so that front() is never read on an empty string. Examples: "57"
  // gives 57, while "57a" (text left over), "-3" (a sign), "abc" and a number too large for long
  // (from_chars reports an error) all give nullopt.
  if (nodeId.empty() || nodeId.front() == '-' || error != std::errc() || stop != end) {
    return std::nullopt;
  }
  return value;
}

// The parameter name of a translated connection name and its socket index (":Y" gives 1).
std::pair<std::string, int> socketOfTranslatedName(std::string name)
{
  // ":X" is removed first, and only its first occurrence: "Offset:X" gives ("Offset", 0),
  // "Offset:Y" gives ("Offset", 1), and a name without a suffix gives socket 0.
  if (const std::size_t x = name.find(":X"); x != std::string::npos) {
    name.erase(x, 2);
  }
  if (const std::size_t y = name.find(":Y"); y != std::string::npos) {
    name.erase(y, 2);
    return {name, 1};
  }
  return {name, 0};
}

bool isArtboard(const MVNode* node)
{
  // An artboard is recognised by implementing MVArtboardSource, not by its class name.
  return dynamic_cast<const MVArtboardSource*>(node) != nullptr;
}

}  // namespace

const pf::PlistValue::Dictionary& MVLegacyGraphConverter::legacyNodeTranslationDictionary()
{
  // Built once from translationRows(): each old class maps to a dictionary holding "NodeType" and
  // "ParameterConversion". For example, "TransformOffsetNode" maps to NodeType
  // "ChangeTransformNode" with the conversion {"X": "Offset X", "Y": "Offset Y"}.
  static const pf::PlistValue::Dictionary kTable = [] {
    pf::PlistValue::Dictionary table;
    for (const TranslationRow& row : translationRows()) {
      pf::PlistValue::Dictionary conversion;
      // A row without renames gets one pair with an empty key, so that its conversion entry is
      // never empty; loadLegacyMV2NodesFromArray skips that key.
      if (row.renames.empty()) {
        conversion.set("", "");
      }
      for (const auto& [oldName, newName] : row.renames) {
        conversion.set(oldName, newName);
      }
      table.set(row.oldClass, pf::PlistValue::Dictionary{{"NodeType", row.newClass},
                                                         {"ParameterConversion", std::move(conversion)}});
    }
    return table;
  }();
  return kTable;
}

// Runs after the table renames, so the keys it reads already carry their new names. It decides by
// the old class name and may overwrite newClassName, which otherwise keeps the table's class.
// Classes with no table row, such as ElementCircleNode, only change class here. Some edits go to
// the record itself ("Change Mode", "Node title") rather than to its values.
void MVLegacyGraphConverter::adjustLegacyNodeRecord(const std::string& oldClassName, pf::PlistValue::Dictionary& record,
                                                    pf::PlistValue::Dictionary& values, std::string& newClassName)
{
  const std::string& o = oldClassName;
  if (o == "ArraySplitNode") {
    // A saved Mode of 1 gives Selection Mode 5; any other or absent mode gives 4.
    const bool random = pf::saturatingCast<long long>(numberOr(values, "Mode", 0.0)) == 1;
    values.set("Selection Mode", random ? 5 : 4);
    values.erase("Mode");
    values.set("Element Selection Mode", 0);
    newClassName = "GroupSelectNode";
  } else if (o == "ApplyColorAdjustmentNode") {
    values.set("Stroke Color Mode", 1);
    values.set("Fill Color Mode", 1);
    record.set("Change Mode", 1);
    newClassName = "ChangeColorNode";
  } else if (o == "ArraySplitMaskNode") {
    values.set("Element Selection Mode", 1);
    newClassName = "GroupSelectNode";
  } else if (o == "ValueElementSizeNode" || o == "ValueElementPositionNode" || o == "ValueArrayCountNode") {
    // Defaults are set only where the record lacks them: a ValueElementSizeNode shows size and
    // margin, the other two classes show no size, and only ValueElementPositionNode shows position
    // by default.
    if (!values.contains("Show size")) {
      if (o == "ValueElementSizeNode") {
        values.set("Show size", true);
        values.set("Add margin", true);
      } else {
        values.set("Show size", false);
      }
    }
    if (!values.contains("Show position")) {
      values.set("Show position", o == "ValueElementPositionNode");
    }
    newClassName = "ValueElementSizeNode";
  } else if (o == "ValueFunctionNode") {
    static const char* const kFunctions[] = {"sin(a*b+c)", "cos(a*b+c)", "sqrt(a*a+b*b)", "(a+b)/c",
                                             "(a*b)/c",    "(a*b)+c",    "(a+b)*c"};
    // The saved index is clamped into the list of seven expressions: 9 gives index 6, "(a+b)*c",
    // and -2 gives index 0, "sin(a*b+c)". The expression string is written under "Value", the key
    // the table's Result rename wrote to.
    const long long function = std::clamp(pf::saturatingCast<long long>(numberOr(values, "Function", 0.0)), 0LL, 6LL);
    values.set("Value", kFunctions[function]);
    values.erase("Function");
    newClassName = "ValueMathNode";
  } else if (o == "ValueSpacingNode") {
    // The table has already renamed Size to A and Count to B, so Size 100 with Count 5 gives
    // 100/(5-1) = 25.
    values.set("C", 0.0);
    values.set("Value", "a/(b-1)");
    newClassName = "ValueMathNode";
  } else if (o == "ValueAddNode" || o == "ValueSubtractNode" || o == "ValueDivideNode" || o == "ValueMultiplyNode") {
    values.set("Value", o == "ValueAddNode" ? "a+b" : o == "ValueSubtractNode" ? "a-b" : o == "ValueDivideNode" ? "a/b" : "a*b");
    newClassName = "ValueMathNode";
  } else if (o == "ReportInfoNode") {
    if (!values.contains("Has Mirroring")) {
      // Mirroring counts as present when either old direction was set.
      values.set("Has Mirroring", isYes(values, "Vertical mirroring") || isYes(values, "Horizontal mirroring"));
    }
    if (values.contains("No Background")) {
      // The old negative flag is inverted: "No Background" set to yes becomes "Has Background"
      // false.
      values.set("Has Background", !isYes(values, "No Background"));
      values.erase("No Background");
    }
  } else if (o == "RepeatGridNode" || o == "RepeatAlternatingNode") {
    if (o == "RepeatAlternatingNode") {
      // "Equal spacing" set to yes gives Grid Mode 2, otherwise 1.
      values.set("Grid Mode", isYes(values, "Equal spacing") ? 2 : 1);
      newClassName = "RepeatGridNode";
    }
    // RepeatAlternatingNode has no table row, so this is the only place its title is dropped.
    record.erase("Node title");
    if (!values.contains("Has Extras")) {
      values.set("Has Extras", isYes(values, "Short odd rows") || isYes(values, "Remove last"));
    }
  } else if (o == "ElementCircleNode" || o == "ElementSquareNode" || o == "ElementPolygonNode" ||
             o == "ElementPolygonStarNode" || o == "ElementArcNode") {
    // ElementPolygonStarNode is the only class that falls through to 6.
    const int type = o == "ElementCircleNode"    ? 0
                     : o == "ElementSquareNode"  ? 1
                     : o == "ElementPolygonNode" ? 5
                     : o == "ElementArcNode"     ? 7
                                                 : 6;
    values.set("Type", type);
    if (o == "ElementPolygonNode" || o == "ElementPolygonStarNode") {
      values.set("Has Rotation", true);
      values.set("Rotation Angle", 180);
      values.set("Has Rounding", true);
    }
    // For ElementArcNode the table rename has already moved Diameter to Size, so this copy finds
    // nothing; the other shapes keep Diameter as well as gaining Size.
    copyValue(values, "Diameter", "Size");
    newClassName = "ElementShapeNode";
  } else if (o == "ElementImageNode") {
    values.set("Import mode", 0);
    values.set("Has Fill", false);
    newClassName = "ElementImportNode";
  } else if (o == "ElementCustomVectorsNode") {
    values.set("Import mode", 1);
    newClassName = "ElementImportNode";
  } else if (o == "ElementLineNode") {
    // An infinite line gets twice the artboard diagonal: a 300 by 400 artboard has a diagonal of
    // 500, giving a length of 1000, which the move below writes over the Size the table rename
    // produced.
    if (isYes(values, "Infinite")) {
      // The size of the file's artboard (created from an earlier record), not the one of the
      // last generation.
      controller_.getArtboardSettings();
      const pf::Size artboard = controller_.artboardSize();
      values.set("Length", 2.0 * std::sqrt(artboard.width * artboard.width + artboard.height * artboard.height));
    }
    values.erase("Infinite");
    moveValue(values, "Length", "Size");
    // A saved angle turns on rotation and is moved under the new name.
    if (values.contains("TransformAngle")) {
      moveValue(values, "TransformAngle", "Rotation Angle");
      values.set("Has Rotation", true);
    }
  } else if (o == "RepeatOffsetNode") {
    record.erase("Node title");
    // The table turns this class into RepeatTransformNode; only the offset part is switched on.
    values.set("Has Offset", true);
    values.set("Has Rotation", false);
    values.set("Has Scale", false);
  } else if (o == "RepeatTransformNode") {
    // Records without "Has Scale" get all three parts switched on; records that have it keep the
    // flags they saved.
    if (!values.contains("Has Scale")) {
      values.set("Has Rotation", true);
      values.set("Has Offset", true);
      values.set("Has Scale", true);
    }
  } else if (o == "ColorGradientNode") {
    // The table has renamed Color 1 to Color 0, so the old second color becomes Color 1 and each
    // color moves down one index.
    copyValue(values, "Color 2", "Color 1");
    values.set("Number of colors", 0);
    values.set("Interpolate", true);
    // Absent bounds read as 0 and 1, so only a range that is switched on and differs from 0 to 1
    // warns.
    if (isYes(values, "Custom range") && (numberOr(values, "Value 1", 0.0) != 0.0 || numberOr(values, "Value 2", 1.0) != 1.0)) {
      FeedbackManager::log("Warning! Converted legacy ColorGradientNode has custom value range specified not supported "
                           "by new ColorListNode");
      controller_.addFileLoadingWarning(kColorGradientRangeWarning);
    }
  } else if (o == "TransformScaleNode" || o == "TransformOffsetNode" || o == "TransformRotateNode" ||
             o == "TransformTransformNode" || o == "ArrayTransformNode") {
    // Scale gives scale only, Offset gives offset only, Rotate gives rotation only;
    // TransformTransformNode and ArrayTransformNode get all three.
    values.set("Has Rotation", o != "TransformScaleNode" && o != "TransformOffsetNode");
    values.set("Has Offset", o != "TransformScaleNode" && o != "TransformRotateNode");
    values.set("Has Scale", o != "TransformOffsetNode" && o != "TransformRotateNode");
    if (o == "ArrayTransformNode") {
      record.set("Change Mode", 1);
    }
    newClassName = "ChangeTransformNode";
  } else if (o == "ArrayRandomizeNode") {
    for (const char* key : {"Has Rotation", "Has Offset", "Has Scale", "Show seed", "Deep randomization"}) {
      values.set(key, true);
    }
  } else if (o == "ArrayRandomizeColorNode") {
    values.set("Deep randomization", true);
  } else if (o == "ApplyOpacityNode") {
    // Only a blend mode above 0 sets the flag; otherwise the key stays unset.
    if (pf::saturatingCast<long long>(numberOr(values, "Blend mode", 0.0)) > 0) {
      values.set("Change blend mode", true);
    }
    newClassName = "ChangeOpacityNode";
  } else if (o == "SetStrokeNode") {
    values.set("Set stroke end caps", true);
    values.set("Set stroke joints", 1);
    newClassName = "ChangeStrokeNode";
  } else if (o == "TransformPivotNode") {
    // "Center" set to yes gives Pivot Mode 0, otherwise 13.
    values.set("Pivot Mode", isYes(values, "Center") ? 0 : 13);
    newClassName = "ChangePivotNode";
  } else if (o == "RepeatSeamlessNode") {
    if (!values.contains("Has Trim")) {
      values.set("Has Trim", false);
    }
  } else if (o == "ColorNumericNode") {
    // This class has no table row, so its record keeps a title, which is set here.
    record.set("Node title", "Color");
    values.set("Numeric", true);
    newClassName = "ColorNode";
  } else if (o == "ArrayReverseOrderNode") {
    values.set("Reverse", true);
  } else if (o == "ArrayRandomizeOrderNode") {
    values.set("Order mode", 1);
  } else if (o == "ElementSeamlessLinesNode") {
    copyValue(values, "Angle", "Rotation");
    values.set("Rotation[ENABLE]", true);
    // The replacement line is centred on the artboard and spans it: for 300 by 400 it gets X 150,
    // Y 200 and Size ceil(500) + 2 = 502.
    controller_.getArtboardSettings();
    const pf::Size artboard = controller_.artboardSize();
    values.set("X", artboard.width * 0.5);
    values.set("Y", artboard.height * 0.5);
    values.set("Size", std::ceil(std::sqrt(artboard.width * artboard.width + artboard.height * artboard.height)) + 2.0);
    controller_.addFileLoadingWarning(kSeamlessLinesReplacedWarning);
    newClassName = "ElementLineNode";
  }
}

void MVLegacyGraphConverter::loadLegacyMV2NodesFromArray(const pf::PlistValue::Array& records)
{
  // The loading flag stays set across every record and the artboard check, and is cleared before
  // the node type count is updated.
  controller_.setIsLoadingFile(true);
  const pf::PlistValue::Dictionary& table = legacyNodeTranslationDictionary();
  long index = 0;
  for (const pf::PlistValue& entry : records) {
    // Every entry takes an index, rejected ones included, so the numbers in the log match
    // positions in the array.
    const long recordIndex = index++;
    const pf::PlistValue::Dictionary* original = entry.asDictionary();
    if (original == nullptr) {
      FeedbackManager::log("Error, loadLegacyMV2NodesFromArray record #%ld is not a dictionary", recordIndex);
      continue;
    }
    // Each record is edited as a copy; the caller's array is left unchanged.
    pf::PlistValue::Dictionary record = *original;
    const pf::PlistValue* typeName = record.find("Node type name");
    // A missing type name leaves an empty class name, which then matches no table row and no
    // branch of adjustLegacyNodeRecord.
    const std::string oldClassName = typeName != nullptr ? typeName->stringOr() : std::string();
    std::string className = oldClassName;
    try {
      const pf::PlistValue* valuesEntry = record.find("Parameter values");
      pf::PlistValue::Dictionary values;
      // Values that are absent or not a dictionary start out as an empty dictionary.
      if (valuesEntry != nullptr && valuesEntry->isDictionary()) {
        values = *valuesEntry->asDictionary();
      }
      if (const pf::PlistValue* rowEntry = table.find(oldClassName)) {
        // Rows come from legacyNodeTranslationDictionary, so each is a dictionary with both keys
        // present.
        const pf::PlistValue::Dictionary& row = *rowEntry->asDictionary();
        className = row.find("NodeType")->stringOr();
        const pf::PlistValue::Dictionary& conversion = *row.find("ParameterConversion")->asDictionary();
        // Each old key that is present is moved to its new name.
        for (const pf::PlistValue::Dictionary::Entry& rename : conversion) {
          if (rename.key.empty()) {
            continue;
          }
          if (const pf::PlistValue* value = values.find(rename.key)) {
            const pf::PlistValue moved = *value;
            values.erase(rename.key);
            values.set(rename.value.stringOr(), moved);
          }
        }
        // A second pass removes every old key once more, so no old name is left, even one that
        // another pair's move has written.
        for (const pf::PlistValue::Dictionary::Entry& rename : conversion) {
          values.erase(rename.key);
        }
        // Every class with a table row drops its saved title.
        record.erase("Node title");
      }
      adjustLegacyNodeRecord(oldClassName, record, values, className);
      // Values are written back when the record had them or when the conversion added some;
      // otherwise the record stays without them.
      if (valuesEntry != nullptr || !values.empty()) {
        record.set("Parameter values", std::move(values));
      }
    } catch (const std::exception& exception) {
      FeedbackManager::log("Exception trying to convert legacy node properties for %@, exception: %@", oldClassName,
                           exception.what());
    }
    // Output records are converted but never created; loadLegacyMV2ConnectionsFromArray sends
    // their connections to the artboard instead.
    if (oldClassName == "OutputNode") {
      continue;  // the artboard's layers take its place
    }
    addNodeForRecord(record, className, recordIndex);
  }
  keepOneArtboard();
  controller_.setIsLoadingFile(false);
  controller_.updateNodeTypeCount();
}

void MVLegacyGraphConverter::addNodeForRecord(const pf::PlistValue::Dictionary& record, const std::string& className,
                                              long index)
{
  try {
    // When the registry cannot create the class, only a log line and a warning follow, and no node
    // is added.
    std::unique_ptr<MVNode> node = MVClassRegistry::shared().createNode(className);
    if (node == nullptr) {
      FeedbackManager::log("Error, loadLegacyMV2NodesFromArray could not create node of class %@",
                           pf::loggedText(className));
      if (className == "ElementSeamlessLinesNode") {
        controller_.addFileLoadingWarning(kSeamlessLinesRemovedWarning);
      } else if (className == "RepeatCustomNode") {
        controller_.addFileLoadingWarning(kCustomRepeaterRemovedWarning);
      } else {
        controller_.addFileLoadingWarning(pf::format(
            "The file contained an unknown node type '%@' that could not be loaded.", pf::loggedText(className)));
      }
      return;
    }
    std::optional<std::string> nodeId = nodeIdText(record.find("Node id"));
    // A missing ID is replaced by a fresh one from the controller.
    if (!nodeId) {
      FeedbackManager::log("Warning, loadNodesFromArray no Node id defined for node #%ld", index);
      nodeId = controller_.uniqueNodeID();
    } else if (const std::optional<long> number = counterValueOfNodeId(*nodeId)) {
      // A stale counter must not make new nodes reuse a loaded ID.
      controller_.setNodeIDCounter(
          std::max(controller_.nodeIDCounter(), std::min(*number, MVNodeGraph::kMaxNodeIDCounter)));
    }
    // The node is appended before its dictionary is loaded, so an exception during loading leaves
    // it in the graph.
    MVNode* added = controller_.appendLoadedNode(std::move(node), *nodeId);
    added->setUpdateOnParameterChanges(false);
    // A copy, so that "Node id" holds the text form: an integer ID becomes a string, and a missing
    // one the generated ID.
    pf::PlistValue::Dictionary ownRecord = record;
    ownRecord.set("Node id", *nodeId);
    added->loadLegacyMV2NodeDictionary(ownRecord);
    added->setUpdateOnParameterChanges(true);
    // The node's own loading warnings are passed on to the file's warnings.
    for (const std::string& warning : added->loadingWarningMessages()) {
      controller_.addFileLoadingWarning(warning);
    }
  } catch (const std::exception& exception) {
    FeedbackManager::log("Exception loading nodes, trying to create %@ node. Exception: %@", className,
                         exception.what());
  }
}

void MVLegacyGraphConverter::keepOneArtboard()
{
  const auto& nodes = controller_.nodeArray();
  // Counted once; an artboard is any node that implements MVArtboardSource.
  const auto count = std::count_if(nodes.begin(), nodes.end(), [](const auto& node) { return isArtboard(node.get()); });
  if (count == 0) {
    FeedbackManager::log("No Artboard node, adding one!");
    const MVNodeControllerEditorDelegate* editor = controller_.nodeEditorView();
    // Without an editor view the x position is -160; with an editor 1200 wide it is 1040.
    const double x = editor != nullptr ? editor->frame().size.width - 160.0 : -160.0;
    controller_.addNodeOfClass("ArtboardNode", pf::Point(x, 300.0), true);
    return;
  }
  // The artboard kept is the first one in node array order.
  if (count > 1) {
    FeedbackManager::log("Too many artboard nodes! Removing all but the first");
    bool keptFirst = false;
    std::size_t index = 0;
    while (index < controller_.nodeArray().size()) {
      MVNode* node = controller_.nodeArray()[index].get();
      if (!isArtboard(node)) {
        ++index;
      } else if (!keptFirst) {
        keptFirst = true;
        ++index;
      } else {
        controller_.removeNode(node);  // the walk goes on at the same position
      }
    }
  }
}

// Fills in each connection's "From node class" and "To node class" from the node records, keeping
// any class already present; loadLegacyMV2ConnectionsFromArray reads "To node class" to recognise
// connections into the output node, which is never created. The connections are taken by value and
// returned edited.
pf::PlistValue::Array MVLegacyGraphConverter::processLegacyMV2ConnectionsArray(pf::PlistValue::Array connections,
                                                                               const pf::PlistValue::Array& nodes)
{
  pf::PlistValue::Dictionary classOfNode;
  for (const pf::PlistValue& entry : nodes) {
    const pf::PlistValue::Dictionary* node = entry.asDictionary();
    if (node == nullptr) {
      continue;
    }
    const std::optional<std::string> nodeId = nodeIdText(node->find("Node id"));
    const pf::PlistValue* className = node->find("Node type name");
    // A record whose "Node type name" is missing or not a string falls back to "Node type class".
    if (className == nullptr || !className->isString()) {
      className = node->find("Node type class");
    }
    if (nodeId && className != nullptr && className->isString()) {
      classOfNode.set(*nodeId, *className);
    }
  }
  for (pf::PlistValue& entry : connections) {
    if (!entry.isDictionary()) {
      continue;
    }
    pf::PlistValue::Dictionary& record = entry.mutableDictionary();
    const std::optional<std::string> fromId = nodeIdText(record.find("From node id"));
    const std::optional<std::string> toId = nodeIdText(record.find("To node id"));
    // A connection without both IDs is returned unchanged.
    if (!fromId || !toId) {
      continue;
    }
    if (!record.contains("From node class")) {
      if (const pf::PlistValue* className = classOfNode.find(*fromId)) {
        record.set("From node class", *className);
      }
    }
    if (!record.contains("To node class")) {
      if (const pf::PlistValue* className = classOfNode.find(*toId)) {
        record.set("To node class", *className);
      }
    }
  }
  return connections;
}

void MVLegacyGraphConverter::loadLegacyMV2ConnectionsFromArray(const pf::PlistValue::Array& records)
{
  controller_.setIsLoadingFile(true);
  // The output layer is the artboard's second layer, and only exists when the artboard has at
  // least two layers.
  MVNode* artboardNode = controller_.artboardNode();
  MVParameterGraphicsLayer* outputLayer = nullptr;
  if (const auto* artboard = dynamic_cast<const MVArtboardSource*>(artboardNode)) {
    const std::vector<MVParameterGraphicsLayer*> layers = artboard->layersArray();
    outputLayer = layers.size() > 1 ? layers[1] : nullptr;
  }

  // lastFailure holds text only when the latest failure was a failed link between named
  // parameters; it is reported only when that was the sole failure.
  int failures = 0;
  std::optional<std::string> lastFailure;
  for (const pf::PlistValue& entry : records) {
    const pf::PlistValue::Dictionary* record = entry.asDictionary();
    if (record == nullptr) {
      FeedbackManager::log("Error, could not load legacy connection, record is not a dictionary: %@",
                           pf::loggedDescription(entry));
      ++failures;
      lastFailure.reset();
      continue;
    }
    const std::optional<std::string> fromId = nodeIdText(record->find("From node id"));
    const std::optional<std::string> toId = nodeIdText(record->find("To node id"));
    MVNode* from = fromId ? controller_.nodeWithId(*fromId) : nullptr;
    MVNode* to = toId ? controller_.nodeWithId(*toId) : nullptr;
    // A connection whose two ends were both never created is skipped without counting as a
    // failure.
    if (from == nullptr && to == nullptr) {
      continue;  // both ends were never created
    }
    const pf::PlistValue* toClass = record->find("To node class");
    const pf::PlistValue* fromNameEntry = record->find("From socket parameter");
    const pf::PlistValue* toNameEntry = record->find("To socket parameter");
    std::optional<std::string> fromName =
        fromNameEntry != nullptr && fromNameEntry->isString() ? std::optional(*fromNameEntry->asString()) : std::nullopt;
    std::optional<std::string> toName =
        toNameEntry != nullptr && toNameEntry->isString() ? std::optional(*toNameEntry->asString()) : std::nullopt;
    // Connections into the output node go to the artboard, onto the output layer's name when that
    // layer exists, otherwise under the old socket name.
    if (from != nullptr && toClass != nullptr && toClass->stringOr() == "OutputNode") {
      to = artboardNode;
      if (outputLayer != nullptr) {
        toName = outputLayer->name();
      }
    }

    if (from != nullptr && to != nullptr && fromName && toName) {
      const std::optional<std::string> toTranslated = to->legacyMV2ParameterNameTranslation(*toName);
      const std::optional<std::string> fromTranslated = from->legacyMV2ParameterNameTranslation(*fromName);
      // A translation that gives nullopt leaves that side's parameter unresolved, so the
      // connection counts as failed below.
      if (!toTranslated) {
        FeedbackManager::log("Warning, %@ legacyMV2ParameterNameTranslation returned nil for connection parameter '%@' "
                             "in loadLegacyMV2ConnectionsFromArray, connection will fail to load.",
                             to->description(), *toName);
      }
      if (!fromTranslated) {
        FeedbackManager::log("Warning, %@ legacyMV2ParameterNameTranslation returned nil for connection parameter '%@' "
                             "in loadLegacyMV2ConnectionsFromArray, connection will fail to load.",
                             from->description(), *fromName);
      }
      // For example, a translated name "Offset:Y" looks up parameter "Offset" on socket 1.
      const auto [outputName, outputIndex] = socketOfTranslatedName(fromTranslated.value_or(std::string()));
      const auto [inputName, inputIndex] = socketOfTranslatedName(toTranslated.value_or(std::string()));
      MVParameter* output = fromTranslated ? from->parameterNamed(outputName) : nullptr;
      MVParameter* input = toTranslated ? to->parameterNamed(inputName) : nullptr;
      bool connected = false;
      if (output != nullptr && input != nullptr) {
        const auto& outputs = output->outputSockets();
        const auto& inputs = input->inputSockets();
        // A socket index past the end of the parameter's sockets gives null, which is logged.
        MVParameterSocket* outputSocket =
            static_cast<std::size_t>(outputIndex) < outputs.size() ? outputs[outputIndex].get() : nullptr;
        MVParameterSocket* inputSocket =
            static_cast<std::size_t>(inputIndex) < inputs.size() ? inputs[inputIndex].get() : nullptr;
        if (outputSocket == nullptr) {
          FeedbackManager::log("Error, loadLegacyMV2ConnectionsFromArray %@ has no output socket index %d",
                               output->description(), outputIndex);
        }
        if (inputSocket == nullptr) {
          FeedbackManager::log("Error, loadLegacyMV2ConnectionsFromArray %@ has no input socket index %d",
                               input->description(), inputIndex);
        }
        if (outputSocket != nullptr && inputSocket != nullptr) {
          // Counts as connected only when the controller returns a connection.
          connected = controller_.addConnectionFromSocket(outputSocket, inputSocket) != nullptr;
        }
      } else if (output == nullptr && input == nullptr) {
        FeedbackManager::log("Error, could not import legacy connection from [%@ : %@] to [%@ : %@], no such parameters "
                             "found in either node",
                             from->displayFullName(), outputName, to->displayFullName(), inputName);
      } else if (output == nullptr) {
        FeedbackManager::log("Error, could not import legacy connection from [%@ : %@], no such parameter found in node",
                             from->displayFullName(), outputName);
      } else {
        FeedbackManager::log("Error, could not import legacy connection to [%@ : %@], no such parameter found in node",
                             to->displayFullName(), inputName);
      }
      if (!connected) {
        ++failures;
        lastFailure = pf::format("Warning, could not make connection from %@ node parameter '%@' to %@ node parameter "
                                 "'%@', as one of these sockets is not available in this version of Morvalis. The file "
                                 "may therefore produce a different result.",
                                 from->displayName(), *fromName, to->displayName(), *toName);
        FeedbackManager::log("Warning, could not make connection from %@ node parameter '%@' to %@ node parameter '%@', "
                             "probably because one of these sockets is  not available. The file may therefore produce "
                             "a different result.",
                             from->displayName(), *fromName, to->displayName(), *toName);
      }
      continue;
    }

    // Reached when an end node or a parameter name is missing; the branch only chooses the log
    // text.
    if (from == nullptr && fromId) {
      FeedbackManager::log("Error, could not load legacy connection, from node not found with ID:%@", *fromId);
    } else if (to == nullptr && toId) {
      FeedbackManager::log("Error, could not load legacy connection, to node not found with ID:%@", *toId);
    } else {
      FeedbackManager::log("Error, could not load legacy connection, a node id or parameter name is missing: %@",
                           pf::loggedDescription(entry));
    }
    ++failures;
    lastFailure.reset();
  }

  if (failures > 0) {
    controller_.addFileLoadingWarning(failures == 1 && lastFailure ? *lastFailure : std::string(kConnectionsWarning));
  }
  controller_.setIsLoadingFile(false);
}

// Replaces each ValueTimeFunctionNode whose "Value" has an output socket. When its output is
// connected, has at most one consumer, and that consumer has no value source, the keyframes go
// onto an animator of the consumer itself and the connection is removed. Otherwise a ValueNode
// replacement, loaded from the old node's description, carries the animator, and the consumers are
// moved onto its output. The old node is removed in both cases, and at the end every remaining
// node sees the full list of animators.
void MVLegacyGraphConverter::legacyLoadingConvertAnimations()
{
  // Without an animation manager nothing is converted, and the legacy nodes stay in the graph.
  ODAnimationManager* manager = controller_.animationManager();
  if (manager == nullptr) {
    FeedbackManager::log("Error, legacyLoadingConvertAnimations without an animation manager, old animations are not converted");
    return;
  }
  // Used only when addKeyframesToAnimator answers true.
  const auto warnApproximation = [this](const MVParameter& parameter, const std::string& property) {
    controller_.addFileLoadingWarning(pf::format("Converted animation keyframes for %@ %@ is an approximation and may "
                                                 "vary slightly from the Morvalis 2 animation.",
                                                 parameter.animatorOwnerDisplayName(),
                                                 parameter.animatorDisplayNameWithProperty(property)));
  };

  std::size_t index = 0;
  while (index < controller_.nodeArray().size()) {
    MVNode* node = controller_.nodeArray()[index].get();
    // Nodes of other classes, or without a Value output socket, are stepped over.
    MVParameter* value = node->className() == "ValueTimeFunctionNode" ? node->parameterNamed("Value") : nullptr;
    MVParameterSocket* output = value != nullptr ? value->outputSocket() : nullptr;
    if (output == nullptr) {
      ++index;
      continue;
    }
    // Copied: the walks below remove and move connections of this socket.
    const std::vector<MVConnection*> consumers = output->outputConnections();
    const auto consumerParameter = [](const MVConnection* connection) {
      MVParameterSocket* socket = connection->toSocket();
      return socket != nullptr ? socket->parameter() : nullptr;
    };
    const MVParameter* firstConsumer = consumers.empty() ? nullptr : consumerParameter(consumers.front());
    const bool direct = node->hasConnectedOutput() && consumers.size() <= 1 &&
                        (firstConsumer == nullptr || !firstConsumer->hasValueSource());

    if (direct) {
      for (auto it = consumers.rbegin(); it != consumers.rend(); ++it) {
        MVConnection* connection = *it;
        MVParameter* target = consumerParameter(connection);
        if (target == nullptr) {
          continue;
        }
        const int socketIndex = connection->toSocket()->socketIndex();
        // A 2D target is animated on "y" for socket 1 and on "x" otherwise; any other parameter is
        // animated on "value".
        const std::string property =
            dynamic_cast<MVParameterValue2D*>(target) != nullptr ? (socketIndex == 1 ? "y" : "x") : "value";
        ODAnimator* animator = manager->addAnimatorForTarget(target, property);
        controller_.removeConnection(connection);
        if (animator != nullptr && node->addKeyframesToAnimator(animator)) {
          warnApproximation(*target, property);
        }
      }
    } else {
      // The replacement is placed at the old node's view origin.
      MVNode* replacement = controller_.addNodeOfClass("ValueNode", node->initialNodeViewOrigin(), false);
      MVParameterValue* replacementValue = nullptr;
      if (replacement != nullptr) {
        pf::PlistValue::Dictionary record = node->descriptionDictionary();
        // The old node's description is loaded into the new node with replacement mode set.
        record.set("Node Replacement Mode", true);
        replacement->loadNodeDictionary(record);
        replacementValue = replacement->valueParameterNamed("Value");
      }
      // Without a value parameter, the consumers are not moved, and the old node is still removed
      // below.
      if (replacementValue == nullptr) {
        FeedbackManager::log("Warning, legacyLoadingConvertAnimations could not get replacementValueNode value "
                             "parameter to add converted animation");
      } else {
        ODAnimator* animator = manager->addAnimatorForTarget(replacementValue, "value");
        if (animator != nullptr && node->addKeyframesToAnimator(animator)) {
          warnApproximation(*replacementValue, "value");
        }
        MVParameterSocket* newOutput = replacementValue->outputSocket();
        for (auto it = consumers.rbegin(); it != consumers.rend() && newOutput != nullptr; ++it) {
          (*it)->setFromSocket(newOutput);
        }
      }
    }
    controller_.removeNode(node);  // the walk goes on at the same position
  }

  // Runs only when there are animators and nodes.
  if (!manager->animators().empty() && !controller_.nodeArray().empty()) {
    std::vector<ODAnimator*> animators;
    animators.reserve(manager->animators().size());
    for (const auto& animator : manager->animators()) {
      animators.push_back(animator.get());
    }
    for (const auto& node : controller_.nodeArray()) {
      node->processImportedLegacyAnimations(animators);
    }
  }
}

// Three repairs after a legacy load: node index parameters that still need an index get one,
// AnimationInfoNode nodes without a connected output are removed, and radial repeater diameter
// inputs get a doubling math node.
void MVLegacyGraphConverter::legacyLoadingCleanup()
{
  std::size_t index = 0;
  while (index < controller_.nodeArray().size()) {
    MVNode* node = controller_.nodeArray()[index].get();
    MVParameterNodeIndex* parameter =
        node->hasNodeIndexParameter() ? node->elementIndexParameterNamed("IndexParameter") : nullptr;
    if (parameter != nullptr && parameter->needsNewIndexFlag()) {
      // The list of index names is rebuilt before the saved name is looked up in it.
      parameter->updateElementIndexes();
      const std::vector<std::string>& names = parameter->indexNames();
      std::optional<std::string> name = parameter->loadedIndexName();
      if (std::find(names.begin(), names.end(), *name) == names.end()) {
        // A saved name that is not in the list falls back to the first node index connected to
        // this node.
        name = controller_.getFirstNodeIndexConnectedToNode(node);
      }
      const auto found = name ? std::find(names.begin(), names.end(), *name) : names.end();
      // Only a name found in the list sets the index, its position in the list, and clears the
      // flag; otherwise the flag stays set.
      if (found != names.end()) {
        parameter->setIndex(found - names.begin());
        parameter->setNeedsNewIndexFlag(false);
      }
    }
    if (node->className() == "AnimationInfoNode" && !node->hasConnectedOutput()) {
      controller_.removeNode(node);  // the walk goes on at the same position
      continue;
    }
    ++index;
  }

  // Older radial repeaters took a radius where the current ones take a diameter.
  std::vector<MVConnection*> radiusInputs;
  // The matching connections are gathered first, so the walk over connectionArray() is not
  // affected by the nodes inserted below.
  for (const auto& connection : controller_.connectionArray()) {
    MVParameterSocket* input = connection->toSocket();
    MVParameter* parameter = input != nullptr ? input->parameter() : nullptr;
    MVNode* node = connection->toNode();
    if (parameter != nullptr && node != nullptr && parameter->name() == "Diameter" &&
        node->className() == "RepeatRadialNode") {
      radiusInputs.push_back(connection.get());
    }
  }
  for (MVConnection* connection : radiusInputs) {
    MVNode* repeater = connection->toNode();
    const pf::Point origin = repeater->initialNodeViewOrigin();
    // The math node goes at the repeater's origin offset by (-100, +260): an origin of (400, 100)
    // gives (300, 360).
    const pf::Point location(origin.x + -120.0 + 20.0, origin.y + 280.0 + -20.0);
    // The node is inserted on the existing connection; when that fails, the input is left as it
    // was.
    MVNode* math = controller_.addNodeOfClassOnConnection("ValueMiniMathNode", connection, location);
    if (math == nullptr) {
      FeedbackManager::log("Warning: Legacy import failed to add math node to %@ diameter input",
                           repeater->displayFullName());
      continue;
    }
    if (MVParameterValueExpression* expression = math->expressionParameterNamed("Value")) {
      // The expression doubles what arrives on the connection, turning the old radius into a
      // diameter.
      expression->setExpressionString("a*2");
    } else {
      FeedbackManager::log("Warning: Legacy import failed to set expression to %@ on new math node for %@ diameter "
                           "input",
                           "a*2", repeater->displayFullName());
    }
  }
}
