/*
 * Tests the artboard output node: its default three layers and settings, how it stacks graphics
 * connected to its layer sockets into one output group, aligning that output onto the artboard,
 * adding, moving, removing and duplicating layers with undo, refused edits and their log lines,
 * size presets, warnings, and saving and loading its record. Helpers turn the layer list and the
 * parameter list into plain string vectors, so the checks compare names; the layer rows in the
 * parameter list must keep the order of the layer list, and the layer counter decides the number
 * in each new layer's name.
 */
#include "MorvNode/Nodes/Output/ArtboardNode.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/MVElementGroup.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"
#include "MorvNode/Nodes/NodeTestSupport.h"

namespace {

// Names of a group's direct children, with "?" for an unnamed child; anything that is not a group,
// null included, gives an empty list.
std::vector<std::string> childNames(const std::shared_ptr<const MVElement>& element)
{
  std::vector<std::string> names;
  if (const auto* group = dynamic_cast<const MVElementGroup*>(element.get())) {
    for (const auto& child : group->elementArray()) {
      names.push_back(child->elementName().value_or("?"));
    }
  }
  return names;
}

// Each layer as "parameter name/display name", such as "OutputLayer1/Top layer", in the order of
// the node's layer list.
std::vector<std::string> layerNames(const ArtboardNode& node)
{
  std::vector<std::string> names;
  for (const MVParameterGraphicsLayer* layer : node.layers()) {
    names.push_back(layer->name() + "/" + layer->displayName());
  }
  return names;
}

// The layer parameters in the order of the node's parameter list.
std::vector<std::string> layerRows(const ArtboardNode& node)
{
  std::vector<std::string> names;
  for (const auto& parameter : node.parameters()) {
    // Only graphics layer parameters are kept; the header, size and other rows are skipped, so the
    // result can be set against the layer list's order.
    if (dynamic_cast<const MVParameterGraphicsLayer*>(parameter.get()) != nullptr) {
      names.push_back(parameter->name());
    }
  }
  return names;
}

class ArtboardNodeTest : public NodeGraphTest {
protected:
  // Each call adds a separate shape node named for the layer it will feed, so the connections in a
  // test can be told apart.
  ElementShapeNode* shape(const std::string& name)
  {
    auto* node = add<ElementShapeNode>("ElementShapeNode");
    node->setDisplayName(name);
    return node;
  }
};

TEST_F(ArtboardNodeTest, NewArtboardHasThreeLayersAndTheDefaultSettings)
{
  // The layer list runs top to bottom: OutputLayer1 is the top layer.
  EXPECT_EQ(layerNames(artboard()), (std::vector<std::string>{"OutputLayer1/Top layer", "OutputLayer2/Middle layer",
                                                             "OutputLayer3/Bottom layer"}));
  EXPECT_EQ(layerRows(artboard()), (std::vector<std::string>{"OutputLayer1", "OutputLayer2", "OutputLayer3"}));
  // The layers header comes first in the parameter list, ahead of the layer rows.
  EXPECT_EQ(artboard().parameters().front()->name(), "Layers header");
  // The counter matches the highest layer number in use, so the next new layer becomes
  // OutputLayer4.
  EXPECT_EQ(artboard().layerNumberCounter(), 3);
  EXPECT_EQ(artboard().sizeParameter()->valueX(), 200);
  EXPECT_EQ(artboard().sizeParameter()->valueY(), 200);
  EXPECT_EQ(artboard().backgroundColorParameter()->localColor(), pf::Color::rgb(1, 1, 1));
  EXPECT_TRUE(artboard().backgroundColorParameter()->enabled());
  EXPECT_FALSE(artboard().canDelete());
  EXPECT_FALSE(artboard().canDisable());
  EXPECT_TRUE(artboard().indexParameterNamed("Horizontal alignment")->layoutHidden());
}

TEST_F(ArtboardNodeTest, OnlyConnectedVisibleLayersContributeBottomLayerFirst)
{
  // With no layer connected the artboard gives no output at all, not an empty group.
  EXPECT_EQ(regenerate(), nullptr);  // nothing connected

  connectToLayer(shape("middle"), 1);
  auto output = regenerate();
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->elementName(), "Artboard layers");
  // The child is named after the layer's display name, not after the shape node that feeds it.
  EXPECT_EQ(childNames(output), std::vector<std::string>{"Middle layer"});

  connectToLayer(shape("top"), 0);
  connectToLayer(shape("bottom"), 2);
  output = regenerate();
  // Children run bottom layer first, the reverse of the layer list, so the top layer is drawn
  // last.
  EXPECT_EQ(childNames(output), (std::vector<std::string>{"Bottom layer", "Middle layer", "Top layer"}));
}

TEST_F(ArtboardNodeTest, HiddenLayerIsPulledButContributesNothing)
{
  auto* hidden = shape("hidden");
  connectToLayer(hidden, 0);
  connectToLayer(shape("shown"), 1);
  // Hiding layer 0 leaves its connection in place; only its contribution goes.
  artboard().layers()[0]->setVisible(false);
  const auto output = regenerate();
  EXPECT_EQ(childNames(output), std::vector<std::string>{"Middle layer"});
  // The hidden layer's upstream node ran in this generation.
  EXPECT_FALSE(hidden->graphicsParameter()->needsToUpdate());
  // The hidden layer's upstream shape updated in the current cycle, even though its result was
  // left out of the output.
  EXPECT_EQ(hidden->graphicsParameter()->lastUpdateGenerationCycleID(), controller().currentGenerationCycleID());
}

// An output that nothing changed keeps its identity from one generation to the next (an
// animation export draws such a frame only once); any change that reaches it gives a new tree.
TEST_F(ArtboardNodeTest, UnchangedOutputIsTheSameTreeAndEveryChangeGivesANewOne)
{
  auto* top = shape("top");
  MVConnection* topInput = connectToLayer(top, 0);
  MVConnection* middleInput = connectToLayer(shape("middle"), 1);
  MVConnection* bottomInput = connectToLayer(shape("bottom"), 2);
  // A generation run whether or not anything asked for one.
  const auto generate = [this] {
    runLoop.advance(MVNodeController::kRegenerationDelay);
    controller().regenerate();
    return controller().outputElement();
  };
  struct Case {
    const char* change;
    std::function<void()> apply;
  };
  // Each case reaches the output by a different path: a shape parameter, layer visibility, a layer
  // name, the alignment settings, the artboard size under alignment, and a removed connection.
  const Case cases[] = {
      {"a shape's size", [&] { top->sizeParameter()->setValueX(31, 17); }},
      {"a layer hidden", [&] { artboard().layers()[1]->setVisible(false); }},
      {"the layer shown again", [&] { artboard().layers()[1]->setVisible(true); }},
      {"a layer renamed", [&] { artboard().layers()[2]->setDisplayName("Ground"); }},
      {"alignment on", [&] {
         artboard().parameterNamed("Alignment toggle")->setEnabled(true);
         artboard().indexParameterNamed("Horizontal alignment")->setIndex(1);
       }},
      {"aligned otherwise", [&] { artboard().indexParameterNamed("Vertical alignment")->setIndex(2); }},
      {"the aligned artboard resized", [&] { artboard().sizeParameter()->setValueX(310, 170); }},
      {"a layer's input gone", [&] { controller().removeConnection(bottomInput); }},
  };
  std::shared_ptr<const MVElement> output = generate();
  ASSERT_NE(output, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Regenerating with nothing applied must return the very same shared pointer, compared by
    // address.
    EXPECT_EQ(generate(), output);  // nothing changed
    c.apply();
    const std::shared_ptr<const MVElement> changed = generate();
    ASSERT_NE(changed, nullptr);
    // Pointer inequality: every case must yield a new tree, not the old one kept.
    EXPECT_NE(changed, output);
    output = changed;
  }
  // The bottom layer lost its input in the last case and the middle layer is shown again, so two
  // children remain, lower layer first.
  EXPECT_EQ(childNames(output), (std::vector<std::string>{"Middle layer", "Top layer"}));
  // The node itself keeps no output alive: a tree nobody holds goes with the next change.
  const std::weak_ptr<const MVElement> released = output;
  // After the reset only the weak reference points at the tree; a change and a generation must
  // then release it.
  output.reset();
  top->sizeParameter()->setValueX(12, 12);
  output = generate();
  EXPECT_TRUE(released.expired());
  // The last layer's input gone: no output, and none again.
  controller().removeConnection(topInput);
  controller().removeConnection(middleInput);
  EXPECT_EQ(generate(), nullptr);
  // Asked twice, so an empty artboard stays empty rather than giving a stale tree on the second
  // call.
  EXPECT_EQ(generate(), nullptr);
}

TEST_F(ArtboardNodeTest, AlignmentMovesTheOutputBoxOntoTheArtboard)
{
  struct Case {
    long long horizontal;
    long long vertical;
    pf::Point expectedOffset;
  };
  // Worked on the default 200 by 200 artboard with a box from x 10 to 60 and y 20 to 60: centred
  // moves x by (200 - 50) / 2 - 10 = 65 and y by (200 - 40) / 2 - 20 = 60; left edges move x by
  // -10; right and bottom move by 200 - 60 = 140; index -1 leaves that axis alone.
  const Case cases[] = {
      {1, 1, {65, 60}},   // centred
      {0, -1, {-10, 0}},  // left edges only
      {2, 2, {140, 140}}, // right and bottom edges
      {-1, -1, {0, 0}},   // nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.horizontal << ", " << c.vertical);
    artboard().parameterNamed("Alignment toggle")->setEnabled(true);
    artboard().indexParameterNamed("Horizontal alignment")->setIndex(c.horizontal);
    artboard().indexParameterNamed("Vertical alignment")->setIndex(c.vertical);
    // A box of (10, 20, 50, 40).
    auto element = std::make_shared<MVElementPath>();
    element->setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForRectangleWithWidth(50, 40)));
    // The position is the box centre: 35 - 50 / 2 = 10 and 40 - 40 / 2 = 20 give the box's corner.
    element->setPositionX(35, 40);
    const auto aligned = artboard().alignedElementWithInputElement(element);
    EXPECT_EQ(aligned->positionX(), 35 + c.expectedOffset.x);
    EXPECT_EQ(aligned->positionY(), 40 + c.expectedOffset.y);
    // The input is moved as a copy; what it was given stays where it was.
    EXPECT_EQ(element->positionX(), 35);
    EXPECT_EQ(element->positionY(), 40);
  }
  artboard().parameterNamed("Alignment toggle")->setEnabled(false);
  // A null input gives a null output, here with alignment switched off.
  EXPECT_EQ(artboard().alignedElementWithInputElement(nullptr), nullptr);
}

TEST_F(ArtboardNodeTest, LayerEditsKeepListRowsAndUndoInStep)
{
  // New layer on top.
  step([&] { artboard().menuAddNewLayer(); });
  // The new layer takes the counter's next number, goes to the front of the layer list, and its
  // row goes first among the layer rows.
  EXPECT_EQ(layerNames(artboard()).front(), "OutputLayer4/New layer");
  EXPECT_EQ(layerRows(artboard()), (std::vector<std::string>{"OutputLayer4", "OutputLayer1", "OutputLayer2",
                                                            "OutputLayer3"}));
  EXPECT_EQ(document.undoManager()->undoActionName(), "adding layer");
  undo();
  EXPECT_EQ(layerRows(artboard()), (std::vector<std::string>{"OutputLayer1", "OutputLayer2", "OutputLayer3"}));

  // Move the top layer down, then undo.
  step([&] { artboard().moveLayer(artboard().layers()[0], 1); });
  // 1 is the target index: OutputLayer1 becomes second, and the parameter rows follow the same
  // order.
  EXPECT_EQ(layerRows(artboard()), (std::vector<std::string>{"OutputLayer2", "OutputLayer1", "OutputLayer3"}));
  EXPECT_EQ(layerNames(artboard())[1], "OutputLayer1/Top layer");
  undo();
  EXPECT_EQ(layerRows(artboard()), (std::vector<std::string>{"OutputLayer1", "OutputLayer2", "OutputLayer3"}));

  // Remove the middle layer, then undo: it comes back at its place with its name and visibility.
  artboard().layers()[1]->setVisible(false);
  // The middle layer is hidden before removal so the undo can be seen to bring back its visibility
  // too.
  step([&] { artboard().removeLayer(artboard().layers()[1]); });
  EXPECT_EQ(layerRows(artboard()), (std::vector<std::string>{"OutputLayer1", "OutputLayer3"}));
  EXPECT_EQ(document.undoManager()->undoActionName(), "delete layer");
  undo();
  EXPECT_EQ(layerNames(artboard())[1], "OutputLayer2/Middle layer");
  // Undo restored the removed parameter at index 1 with its name, display name and hidden state.
  EXPECT_FALSE(artboard().layers()[1]->visible());
}

TEST_F(ArtboardNodeTest, RefusedLayerEditsLogAndChangeNothing)
{
  // -1 is out of range; the log line is matched by substring, the null cases below by exact text.
  artboard().moveLayer(artboard().layers()[0], -1);
  EXPECT_EQ(log.countContaining("newLayerIndex -1 out of array bounds"), 1);
  // Index 3 is one past the last of three layers.
  artboard().removeLayerAtIndex(3);
  EXPECT_EQ(log.count("Error, removeLayerAtIndex index 3 outside layersArray bounds"), 1);
  artboard().moveLayer(nullptr, 1);
  artboard().duplicateLayer(nullptr);
  EXPECT_EQ(log.count("Error, Artboard node moveLayer with layer null"), 1);
  EXPECT_EQ(log.count("Error, Artboard node duplicateLayer with layer null"), 1);

  // Removing the bottom layer, then the middle one, leaves only OutputLayer1.
  artboard().removeLayerAtIndex(2);
  artboard().removeLayerAtIndex(1);
  ASSERT_EQ(artboard().layers().size(), 1u);
  // The last layer cannot be removed: the call only logs, and the single row stays.
  artboard().removeLayer(artboard().layers()[0]);
  EXPECT_EQ(log.countContaining("trying to remove last layer"), 1);
  EXPECT_EQ(layerRows(artboard()), std::vector<std::string>{"OutputLayer1"});
  // With one layer left it counts as both first and last.
  EXPECT_TRUE(artboard().isLayerFirstLayer(artboard().layers()[0]));
  EXPECT_TRUE(artboard().isLayerLastLayer(artboard().layers()[0]));
}

TEST_F(ArtboardNodeTest, RemovingAConnectedLayerTakesItsConnectionsAlong)
{
  connectToLayer(shape("a"), 1);
  ASSERT_EQ(controller().connectionArray().size(), 1u);
  // Removing the layer removes its connection from the controller too, so nothing dangles and the
  // artboard outputs nothing.
  artboard().removeLayerAtIndex(1);
  EXPECT_TRUE(controller().connectionArray().empty());
  EXPECT_EQ(regenerate(), nullptr);
}

TEST_F(ArtboardNodeTest, DuplicateSitsBelowItsSourceAndTakesTheSameInputs)
{
  auto* a = shape("a");
  auto* b = shape("b");
  connectToLayer(a, 0);
  // Both shapes feed layer 0, so the duplicate must copy two connections in their order.
  connectToLayer(b, 0);
  step([&] { artboard().duplicateLayer(artboard().layers()[0]); });
  // The copy takes the next counter number, 4, sits right after its source at index 1 and gets a "
  // copy" suffix on the display name.
  EXPECT_EQ(layerNames(artboard())[1], "OutputLayer4/Top layer copy");
  EXPECT_EQ(layerRows(artboard()), (std::vector<std::string>{"OutputLayer1", "OutputLayer4", "OutputLayer2",
                                                            "OutputLayer3"}));
  const MVParameterSocket* copy = artboard().layers()[1]->inputSocket();
  ASSERT_EQ(copy->inputConnections().size(), 2u);
  EXPECT_EQ(copy->inputConnections()[0]->fromNode(), a);
  EXPECT_EQ(copy->inputConnections()[1]->fromNode(), b);
  EXPECT_EQ(document.undoManager()->undoActionName(), "duplicating layer");
  // Being lower in the list, the copy comes first in the output and its source after it.
  EXPECT_EQ(childNames(regenerate()), (std::vector<std::string>{"Top layer copy", "Top layer"}));
}

TEST_F(ArtboardNodeTest, SizeCommandsSetThePresets)
{
  struct Case {
    int tag;
    double width;
    double height;
  };
  // Tags 720 and 1080 pick those widescreen sizes, 300 a 300 by 300 square, and 0 gives 256 by
  // 256.
  for (const Case& c : {Case{720, 1280, 720}, Case{1080, 1920, 1080}, Case{300, 300, 300}, Case{0, 256, 256}}) {
    SCOPED_TRACE(c.tag);
    artboard().menuResizeToSize(c.tag);
    EXPECT_EQ(artboard().sizeParameter()->valueX(), c.width);
    EXPECT_EQ(artboard().sizeParameter()->valueY(), c.height);
  }

  // With nothing connected there is no output to fit to: the size stays and a line is logged.
  artboard().menuResizeToFitOutput();
  EXPECT_EQ(log.countContaining("has no output element"), 1);
  auto* node = shape("wide");
  // Unlocks the aspect so width and height can be set on their own.
  node->sizeParameter()->setAspectLocked(false);
  node->sizeParameter()->setValueX(40.5, 20);
  connectToLayer(node);
  regenerate();
  artboard().menuResizeToFitOutput();
  // The fitted width is 41 for the 40.5 wide shape, while the height takes the shape's 20.
  EXPECT_EQ(artboard().sizeParameter()->valueX(), 41);
  EXPECT_EQ(artboard().sizeParameter()->valueY(), 20);
}

TEST_F(ArtboardNodeTest, WarningsForATinyArtboardAndNoConnectedLayer)
{
  // At 1 by 1 the small-size warning comes first, then the unconnected warning, in this order.
  artboard().sizeParameter()->setValueX(1, 1);
  artboard().checkWarnings();
  EXPECT_EQ(artboard().warningMessages(),
            (std::vector<std::string>{"The artboard size is set to 1x1, which is very small and probably unintentional.",
                                      "No graphics are connected to the Artboard graphics layers, so nothing will be "
                                      "shown. Drag connections to the blue graphics layer sockets."}));
  artboard().sizeParameter()->setValueX(100, 100);
  // A normal size and any connected layer, here the bottom one, clear both warnings.
  connectToLayer(shape("a"), 2);
  artboard().checkWarnings();
  EXPECT_TRUE(artboard().warningMessages().empty());
}

TEST_F(ArtboardNodeTest, RecordRoundTripKeepsLayersAndCounter)
{
  // Adding a fourth layer takes the counter to 4; removing index 2 after it does not lower it, as
  // the saved "Layer Counter" shows.
  step([&] { artboard().menuAddNewLayer(); });
  artboard().removeLayerAtIndex(2);
  // Index 0 is now OutputLayer4 and index 1 is OutputLayer1.
  artboard().layers()[0]->setDisplayName("Front");
  artboard().layers()[1]->setVisible(false);
  artboard().backgroundOpacityParameter()->setValue(0.5);
  const pf::PlistValue::Dictionary record = artboard().descriptionDictionary();
  EXPECT_EQ(record.find("Layer Counter")->toInteger(), 4);

  ArtboardNode loaded;
  loaded.initWithNodeID("loaded");
  loaded.loadNodeDictionary(record);
  EXPECT_EQ(layerNames(loaded), layerNames(artboard()));
  EXPECT_EQ(layerRows(loaded), layerRows(artboard()));
  // The same parameter count shows no default layers were added next to the loaded ones.
  EXPECT_EQ(loaded.parameters().size(), artboard().parameters().size());
  EXPECT_FALSE(loaded.layers()[1]->visible());
  EXPECT_EQ(loaded.layerNumberCounter(), 4);
  EXPECT_EQ(loaded.backgroundOpacityParameter()->value(), 0.5);
  // Loading found a parameter for every saved value.
  EXPECT_EQ(log.countContaining("has no parameter named"), 0);
}

TEST_F(ArtboardNodeTest, NewLayersSkipNamesInUseWhenTheRecordHadNoCounter)
{
  // Layers numbered 6, 7 and 8 and no "Layer Counter": loading counts only up to 6.
  pf::PlistValue::Dictionary record = artboard().descriptionDictionary();
  record.erase("Layer Counter");
  pf::PlistValue::Array parameters;
  // Renames the three layer records to OutputLayer6, OutputLayer7 and OutputLayer8 in their list
  // order.
  int number = 6;
  for (const pf::PlistValue& entry : *record.find("Parameters")->asArray()) {
    pf::PlistValue::Dictionary parameterRecord = *entry.asDictionary();
    if (parameterRecord.find("Parameter class")->stringOr() == "MVParameterGraphicsLayer") {
      parameterRecord.set("Parameter name", "OutputLayer" + std::to_string(number++));
    }
    parameters.emplace_back(std::move(parameterRecord));
  }
  record.set("Parameters", pf::PlistValue(std::move(parameters)));
  ArtboardNode loaded;
  loaded.initWithNodeID("loaded");
  loaded.loadNodeDictionary(record);
  ASSERT_EQ(loaded.layerNumberCounter(), 6);
  // The new layer must skip 7 and 8, which are taken, and land on top as OutputLayer9.
  loaded.menuAddNewLayer();
  EXPECT_EQ(layerRows(loaded),
            (std::vector<std::string>{"OutputLayer9", "OutputLayer6", "OutputLayer7", "OutputLayer8"}));
  // No clash was logged, so no taken parameter name was tried.
  EXPECT_EQ(log.countContaining("already has a parameter named"), 0);
}

TEST_F(ArtboardNodeTest, RecordWithoutLayersGetsTheDefaultSet)
{
  pf::PlistValue::Dictionary record = artboard().descriptionDictionary();
  pf::PlistValue::Array kept;
  for (const pf::PlistValue& entry : *record.find("Parameters")->asArray()) {
    // Keeps every parameter record except the graphics layers.
    if (entry.asDictionary()->find("Parameter class")->stringOr() != "MVParameterGraphicsLayer") {
      kept.push_back(entry);
    }
  }
  record.set("Parameters", pf::PlistValue(std::move(kept)));
  record.erase("Layer Counter");

  ArtboardNode loaded;
  loaded.initWithNodeID("loaded");
  loaded.loadNodeDictionary(record);
  // Loading with no layers logs once and builds the default three, matching a fresh artboard's
  // names, and the counter starts again at 3.
  EXPECT_EQ(log.countContaining("loadNodeDictionary no layers loaded, adding default layer set"), 1);
  EXPECT_EQ(layerNames(loaded), layerNames(artboard()));
  EXPECT_EQ(loaded.layerNumberCounter(), 3);
}

}  // namespace
