#include "MorvNode/Nodes/Repeaters/RepeaterNode.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "MorvNode/Nodes/Repeaters/RepeatGridNode.h"
#include "MorvNode/Nodes/Repeaters/RepeatMirrorNode.h"
#include "MorvNode/Nodes/Repeaters/RepeatRadialNode.h"
#include "MorvNode/Nodes/Repeaters/RepeatRandomNode.h"
#include "MorvNode/Nodes/Repeaters/RepeatTransformNode.h"
#include "RepeaterTestSupport.h"
#include "Support/LogCapture.h"

namespace {

const std::vector<std::string> kRepeaterClasses = {"RepeatGridNode",   "RepeatRadialNode",    "RepeatRandomNode",
                                                   "RepeatMirrorNode", "RepeatTransformNode", "RepeatSeamlessNode"};

class RepeaterNodeTest : public RepeaterTest {
protected:
  // A random value box wired into the shape's rotation.
  void turnShapeByARandomValue()
  {
    auto* turning = add<MVNode>("ValueRandomNode");
    MVParameter* rotation = shape->parameterNamed("Rotation");
    rotation->setEnabled(true);
    ASSERT_NE(controller().addConnectionFromSocket(turning->parameterNamed("Value")->outputSocket(),
                                                   rotation->inputSockets().front().get()),
              nullptr);
  }
};

TEST_F(RepeaterNodeTest, DisabledRepeaterAnswersItsInputItself)
{
  for (const std::string& className : kRepeaterClasses) {
    SCOPED_TRACE(className);
    auto* node = add<RepeaterNode>(className);
    ASSERT_NE(node, nullptr);
    node->setEnabled(false);
    auto input = std::make_shared<MVElementPath>();
    EXPECT_EQ(node->graphicsElementForParameter(node->graphicsParameter(), input), input);
  }
}

TEST_F(RepeaterNodeTest, NoInputAnswersNothingEvenWithDynamicElementsOn)
{
  for (const std::string& className : kRepeaterClasses) {
    SCOPED_TRACE(className);
    auto* node = add<RepeaterNode>(className);
    if (node->dynamicElementsParameter() != nullptr) {
      EXPECT_TRUE(node->dynamicElementsParameter()->value());
    }
    EXPECT_EQ(node->graphicsElementForParameter(node->graphicsParameter(), nullptr), nullptr);
  }
}

TEST_F(RepeaterNodeTest, ReferenceModeRepeatsABlackSquare)
{
  auto* grid = add<RepeatGridNode>("RepeatGridNode");
  grid->setReferenceMode(true);
  auto result = std::dynamic_pointer_cast<const MVElementGroup>(
      grid->graphicsElementForParameter(grid->graphicsParameter(), nullptr));
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->count(), 16);
  const auto* square = dynamic_cast<const MVElementPath*>(result->elementArray().front().get());
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->elementName(), "Rectangle 0-0");
  EXPECT_EQ(*square->cgPath(), MVElementPath::cgPathForRectangleWithWidth(15, 15));
  EXPECT_EQ(square->fillColor(), pf::Color::rgb(0, 0, 0, 1));
}

// Each member carries the group's entry for the repeater, after the input's history for the
// first member and after an entry of its own where the repeater stamps its repetitions. The
// input, shared with the shape node, keeps its history.
TEST_F(RepeaterNodeTest, MembersCarryTheirHistoryAndTheGroupsEntry)
{
  const struct {
    const char* className;
    std::size_t firstEntries;  // the repeater's entries in the first member's history
    std::size_t otherEntries;  // and in the others'
  } cases[] = {{"RepeatGridNode", 2, 2},
               {"RepeatRadialNode", 1, 1},
               {"RepeatRandomNode", 1, 2},  // the first member is the kept original
               {"RepeatTransformNode", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.className);
    auto* node = addRepeater<RepeaterNode>(c.className);
    if (MVParameterBool* keep = node->boolParameterNamed("Keep original")) {
      keep->setValue(true);
    }
    const auto result = group(node);
    ASSERT_NE(result, nullptr);
    ASSERT_GE(result->count(), 2);
    const std::string& id = node->nodeId();
    EXPECT_EQ(result->nodeHistory(), std::vector<std::string>{id});
    std::vector<std::string> first{shape->nodeId()};
    first.insert(first.end(), c.firstEntries, id);
    EXPECT_EQ(result->elementArray()[0]->nodeHistory(), first);
    const std::vector<std::string> others(c.otherEntries, id);
    for (long i = 1; i < result->count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(result->elementArray()[static_cast<std::size_t>(i)]->nodeHistory(), others);
    }
    EXPECT_EQ(output(shape)->nodeHistory(), std::vector<std::string>{shape->nodeId()});
    controller().removeNode(node);
  }
}

TEST_F(RepeaterNodeTest, DynamicGridPullsAFreshElementPerRepetitionAndEndsTheSession)
{
  controller().removeNode(shape);
  auto* indexed = add<IndexedShapeNode>("IndexedShapeTestNode");
  auto* grid = add<RepeatGridNode>("RepeatGridNode");
  connect(indexed, grid);
  connectToLayer(grid);
  const std::string key = grid->nodeId() + " * Index";
  indexed->watch(key);
  ASSERT_TRUE(grid->mightHaveDynamicInput());
  EXPECT_FALSE(grid->dynamicElementsParameter()->layoutHidden());

  indexed->seen.clear();
  auto result = group(grid);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->count(), 16);
  // One element per repetition, each as wide as its "Index"; the first is the input itself.
  std::vector<double> widths;
  for (const auto& member : result->elementArray()) {
    widths.push_back(member->width());
  }
  std::vector<double> expected(16);
  for (int i = 0; i < 16; ++i) {
    expected[static_cast<std::size_t>(i)] = i;
  }
  expected[0] = widths[0];
  EXPECT_EQ(widths, expected);
  EXPECT_EQ(controller().nodeIndex(key), -1);
  EXPECT_EQ(controller().nodeIndex(grid->nodeId() + " * Row"), -1);

  // Switched off: every repetition is a copy of one input.
  grid->dynamicElementsParameter()->setValue(false);
  result = group(grid);
  ASSERT_EQ(result->count(), 16);
  EXPECT_EQ(result->elementArray().back()->width(), result->elementArray().front()->width());
}

// Each repeater asked for far more repetitions than any ceiling lets it make.
struct ManyRepetitions {
  const char* className;
  std::function<void(RepeaterNode&)> askForMany;
};

std::vector<ManyRepetitions> manyRepetitionCases()
{
  return {
      {"RepeatGridNode", [](RepeaterNode& n) { dynamic_cast<RepeatGridNode&>(n).countParameter()->setValueX(1e6, 1e6); }},
      {"RepeatRadialNode", [](RepeaterNode& n) { dynamic_cast<RepeatRadialNode&>(n).countParameter()->setValue(1e12); }},
      {"RepeatRandomNode", [](RepeaterNode& n) { dynamic_cast<RepeatRandomNode&>(n).countParameter()->setValue(1e9); }},
      {"RepeatTransformNode",
       [](RepeaterNode& n) { dynamic_cast<RepeatTransformNode&>(n).countParameter()->setValue(1e9); }},
      {"RepeatMirrorNode",
       [](RepeaterNode& n) { dynamic_cast<RepeatMirrorNode&>(n).mirrorPlanesParameter()->setValue(360); }},
  };
}

// The end of a chain: a node that counts the changes pushed into its "Graphics" input.
class PushCountingNode : public MVNode {
public:
  static const MVNodeClass& nodeClassInfo()
  {
    static const MVNodeClass nodeClass = [] {
      MVNodeClass info;
      info.className = "PushCountingTestNode";
      info.displayName = "Counter";
      info.displayTypeName = "Group";
      info.create = [] { return std::make_unique<PushCountingNode>(); };
      return info;
    }();
    return nodeClass;
  }
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }
  void initNodeParameters() override
  {
    MVNode::initNodeParameters();
    auto graphics = MVParameterGraphics::parameterWithName("Graphics");
    graphics->setGraphicsSource(this);
    addParameter(std::move(graphics));
  }
  std::shared_ptr<const MVElement> graphicsElementForParameter(MVParameter*,
                                                         std::shared_ptr<const MVElement> inputElement) override
  {
    return inputElement;
  }
  void parameterChanged(MVParameter* parameter, const std::string& propertyName) override
  {
    MVNode::parameterChanged(parameter, propertyName);
    if (propertyName == "graphics") {
      ++pushes;
    }
  }

  int pushes = 0;
};

// Every repeater of a chain that takes its area from the artboard is told of a new artboard
// size; the change reaches the end of the chain once, not once for each repeater above it (a
// chain of 9,000 grids was told 40 million times over, and its window took minutes to show).
TEST_F(RepeaterNodeTest, AnArtboardSizeChangeReachesTheEndOfAChainOfRepeatersOnce)
{
  MVClassRegistry::shared().registerNodeClass(PushCountingNode::nodeClassInfo());
  const std::vector<std::string> classes = {"RepeatGridNode", "RepeatTransformNode"};
  for (const std::string& className : classes) {
    SCOPED_TRACE(className);
    std::vector<RepeaterNode*> chain;
    MVNode* previous = shape;
    for (int i = 0; i < 40; ++i) {
      auto* node = add<RepeaterNode>(className);
      node->boolParameterNamed("Use artboard size")->setValue(true);
      connect(previous, node);
      chain.push_back(node);
      previous = node;
    }
    auto* end = add<PushCountingNode>("PushCountingTestNode");
    connect(previous, end);
    connectToLayer(end);
    regenerate();

    end->pushes = 0;
    const pf::Size before = controller().artboardSize();
    artboard().sizeParameter()->setValueX(before.width + 10, before.height + 20);
    regenerate();
    EXPECT_EQ(end->pushes, 1);
    // The repeaters read the new size.
    EXPECT_EQ(controller().artboardSize().width, before.width + 10);

    controller().removeNode(end);
    for (RepeaterNode* node : chain) {
      controller().removeNode(node);
    }
  }
}

// A repeater of a repeater asks for the product of both counts; the output of one repeater
// holds at most pf::limits::kRepeatedElements leaves however they are nested, says so on the node and,
// once until the output fits again, in the log.
TEST_F(RepeaterNodeTest, RepeatersOfRepeatersStopAtTheElementCeiling)
{
  const std::vector<ManyRepetitions> cases = manyRepetitionCases();
  const long ceiling = static_cast<long>(pf::limits::kRepeatedElements);
  auto* inner = add<RepeatGridNode>("RepeatGridNode");
  connect(shape, inner);
  for (const ManyRepetitions& test : cases) {
    SCOPED_TRACE(test.className);
    auto* outer = add<RepeaterNode>(test.className);
    connect(inner, outer);
    connectToLayer(outer);
    test.askForMany(*outer);
    testsupport::LogCapture log;

    // A small inner grid: the outer repeater makes what it is asked for, up to the ceiling.
    inner->countParameter()->setValueX(10, 10);
    const long small = output(outer)->numberOfSubElementsUpTo(ceiling);
    EXPECT_LE(small, ceiling);
    EXPECT_GT(small, 100);

    // The inner grid at the ceiling itself: the outer repeater repeats it once.
    inner->countParameter()->setValueX(500, 500);
    EXPECT_EQ(output(outer)->numberOfSubElementsUpTo(ceiling), ceiling);
    outer->checkWarnings();
    const std::string warning = RepeaterNode::repeatedElementsWarning(1);
    EXPECT_NE(std::find(outer->warningMessages().begin(), outer->warningMessages().end(), warning),
              outer->warningMessages().end());
    EXPECT_NE(warning.find("limited to 250000 elements in all"), std::string::npos);
    // Generated again at the ceiling: the log was told once, when the ceiling was first met.
    inner->countParameter()->setValueX(500, 499);
    output(outer);
    inner->countParameter()->setValueX(500, 500);
    output(outer);
    EXPECT_EQ(log.countContaining("limited to 250000 elements in all"), 1);

    controller().removeNode(outer);
  }
}

// Copies share their outline, so a large outline costs little to copy but its every segment
// to draw and export: an outline of 100,000 segments is repeated only as often as the segment
// ceiling lets the output hold, with the reason on the node, once in the log and for an
// export; asked for few repetitions, the repeater makes them all and says nothing.
TEST_F(RepeaterNodeTest, RepetitionsOfALargeOutlineStopAtTheSegmentCeiling)
{
  pf::Path path;
  path.moveTo({0, 0});
  for (int i = 1; i < 100'000; ++i) {
    path.lineTo({static_cast<double>(i % 100), static_cast<double>(i / 100)});
  }
  auto outline = std::make_shared<MVElementPath>();
  outline->setCgPath(std::make_shared<const pf::Path>(std::move(path)));
  const long long ceiling = pf::limits::kRepeatedSegments;
  const long long segments = outline->drawingSegmentsUpTo(ceiling);
  ASSERT_EQ(segments, 100'000);
  const long long fits = ceiling / segments;
  for (const ManyRepetitions& test : manyRepetitionCases()) {
    SCOPED_TRACE(test.className);
    if (std::string_view(test.className) == "RepeatMirrorNode") {
      continue;  // two reflections while its further planes are switched off: nothing to cut
    }
    auto* node = add<RepeaterNode>(test.className);
    test.askForMany(*node);
    testsupport::LogCapture log;
    const auto result = node->graphicsElementForParameter(node->graphicsParameter(), outline);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->numberOfSubElementsUpTo(pf::limits::kRepeatedElements), fits);
    EXPECT_LE(result->drawingSegmentsUpTo(ceiling), ceiling);
    const std::string warning = RepeaterNode::repeatedSegmentsWarning(fits, segments);
    EXPECT_NE(warning.find("limited to 4000000 path segments in all"), std::string::npos);
    EXPECT_EQ(node->outputCutWarning(), warning);
    node->checkWarnings();
    EXPECT_NE(std::find(node->warningMessages().begin(), node->warningMessages().end(), warning),
              node->warningMessages().end());
    EXPECT_EQ(log.countContaining("path segments in all"), 1);

    node->setEnabled(false);
    EXPECT_EQ(node->graphicsElementForParameter(node->graphicsParameter(), outline), outline);
    EXPECT_EQ(node->outputCutWarning(), std::nullopt) << "passed through, nothing cut";
    controller().removeNode(node);
  }
  // Asked for fewer than fit: all made, nothing said.
  auto* grid = add<RepeatGridNode>("RepeatGridNode");
  grid->countParameter()->setValueX(5, 4);
  testsupport::LogCapture log;
  const auto result = grid->graphicsElementForParameter(grid->graphicsParameter(), outline);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->numberOfSubElementsUpTo(pf::limits::kRepeatedElements), 20);
  EXPECT_EQ(result->drawingSegmentsUpTo(ceiling), 20 * segments);
  EXPECT_EQ(grid->outputCutWarning(), std::nullopt);
  EXPECT_EQ(log.countContaining("path segments"), 0);
}

// Repetitions pulled one by one (dynamic elements) are counted as they come: the repeater stops
// pulling once the next would pass the ceiling.
TEST_F(RepeaterNodeTest, DynamicRepetitionsStopPullingAtTheElementCeiling)
{
  controller().removeNode(shape);
  auto* indexed = add<IndexedShapeNode>("IndexedShapeTestNode");
  auto* inner = add<RepeatGridNode>("RepeatGridNode");
  auto* outer = add<RepeatGridNode>("RepeatGridNode");
  connect(indexed, inner);
  connect(inner, outer);
  connectToLayer(outer);
  indexed->watch(outer->nodeId() + " * Index");
  ASSERT_TRUE(outer->isDynamicMode());
  inner->countParameter()->setValueX(100, 1000);  // 100,000 leaves a repetition
  outer->countParameter()->setValueX(1000, 1000);
  indexed->seen.clear();
  const auto result = group(outer);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->count(), 2);
  EXPECT_EQ(result->numberOfSubElementsUpTo(pf::limits::kRepeatedElements), 200'000);
  // The first repetition, the second, and the one that no longer fitted: nothing more pulled.
  EXPECT_LE(indexed->seen.size(), 3U * 100'000U);
  outer->checkWarnings();
  EXPECT_FALSE(outer->warningMessages().empty());
}

// Passes its input on, counting its builds; it draws at random, so each repetition of a
// repeater below it marks it stale, as a random repeater is.
class RandomPassNode : public PushCountingNode {
public:
  static const MVNodeClass& nodeClassInfo()
  {
    static const MVNodeClass nodeClass = [] {
      MVNodeClass info = PushCountingNode::nodeClassInfo();
      info.className = "RandomPassTestNode";
      info.create = [] { return std::make_unique<RandomPassNode>(); };
      return info;
    }();
    return nodeClass;
  }
  const MVNodeClass& nodeClass() const override { return nodeClassInfo(); }
  RandomPassNode() { setHasRandomGraphicsOutput(true); }
  void updateOutputParameters() override
  {
    ++marks;
    graphicsParameterNamed("Graphics")->inputChanged();
  }
  std::shared_ptr<const MVElement> graphicsElementForParameter(MVParameter*,
                                                         std::shared_ptr<const MVElement> inputElement) override
  {
    ++builds;
    return inputElement;
  }

  int builds = 0;
  int marks = 0;
};

// Random repeaters below a full output: each makes its one repetition from the input it was
// given and pulls nothing more, where each used to pull once more only to refuse it, and so
// generated everything above it twice at every level (a chain of 40 never finished).
TEST_F(RepeaterNodeTest, DynamicRepeatersBelowAFullOutputPullNothingMore)
{
  MVClassRegistry::shared().registerNodeClass(PushCountingNode::nodeClassInfo());
  MVClassRegistry::shared().registerNodeClass(RandomPassNode::nodeClassInfo());
  auto* full = add<RepeatGridNode>("RepeatGridNode");
  connect(shape, full);
  full->countParameter()->setValueX(500, 500);
  auto* random = add<RandomPassNode>("RandomPassTestNode");
  connect(full, random);
  MVNode* previous = random;
  std::vector<RepeatRandomNode*> chain;
  for (int i = 0; i < 6; ++i) {
    auto* repeater = add<RepeatRandomNode>("RepeatRandomNode");
    repeater->countParameter()->setValue(2);
    connect(previous, repeater);
    chain.push_back(repeater);
    previous = repeater;
  }
  connectToLayer(previous);
  ASSERT_TRUE(chain.back()->isDynamicMode());
  random->builds = 0;
  const auto result = group(chain.back());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->numberOfSubElementsUpTo(pf::limits::kRepeatedElements), pf::limits::kRepeatedElements);
  // Built for the generation and for the first repeater's one pull (before: 2 to the 6th).
  EXPECT_LE(random->builds, 2);
  for (RepeatRandomNode* repeater : chain) {
    repeater->checkWarnings();
    EXPECT_FALSE(repeater->warningMessages().empty());
  }
}

// Each repetition of a random repeater marks the graph's random nodes for a fresh draw; a repeater
// whose output is full publishes its remaining indexes without pulling anything, and marking
// again what nothing has read since is redundant. A random node beside a chain of 40 repeaters of
// 50 is marked about once a repeater, not once a repetition (2,040 times).
TEST_F(RepeaterNodeTest, ARandomNodeBesideAChainOfFullRandomRepeatersIsMarkedOncePerRepeater)
{
  MVClassRegistry::shared().registerNodeClass(PushCountingNode::nodeClassInfo());
  MVClassRegistry::shared().registerNodeClass(RandomPassNode::nodeClassInfo());
  auto* full = add<RepeatGridNode>("RepeatGridNode");
  connect(shape, full);
  full->countParameter()->setValueX(500, 500);
  auto* beside = add<RandomPassNode>("RandomPassTestNode");
  auto* random = add<RandomPassNode>("RandomPassTestNode");
  connect(full, random);
  MVNode* previous = random;
  constexpr int kChain = 40;
  for (int i = 0; i < kChain; ++i) {
    auto* repeater = add<RepeatRandomNode>("RepeatRandomNode");
    repeater->countParameter()->setValue(50);
    connect(previous, repeater);
    previous = repeater;
  }
  connectToLayer(previous);
  beside->marks = 0;
  ASSERT_NE(group(previous), nullptr);
  EXPECT_GT(beside->marks, 0);
  EXPECT_LE(beside->marks, 2 * kChain);
}

// Each repetition of a random repeater marks the graph's random nodes for a fresh draw. After a
// marking, a random node's push reaches nothing new until its own output is evaluated again (what
// lies below that belongs to the next random node's push), so a marking pushes only the nodes
// evaluated since: along a chain, the one below the repeater publishing. Pushing every random
// node of the graph instead made the chain's generation grow with the square of its length (a
// chain of 9,000 random repeaters took minutes); here a chain of 400 pushes a few nodes for each
// repeater (it pushed 400 for each), with a random value turning the chain's shape and a random
// node beside it.
TEST_F(RepeaterNodeTest, AChainOfRandomRepeatersPushesAFewRandomNodesForEachRepeater)
{
  MVClassRegistry::shared().registerNodeClass(RandomPassNode::nodeClassInfo());
  useRandomTable();
  auto* beside = add<RandomPassNode>("RandomPassTestNode");
  ASSERT_NO_FATAL_FAILURE(turnShapeByARandomValue());
  constexpr int kChain = 400;
  MVNode* previous = shape;
  for (int i = 0; i < kChain; ++i) {
    auto* repeater = add<RepeatRandomNode>("RepeatRandomNode");
    // Copies, not pulls: each level publishes its index twice (the reset, one repetition).
    repeater->countParameter()->setValue(2);
    repeater->dynamicElementsParameter()->setValue(false);
    connect(previous, repeater);
    previous = repeater;
  }
  connectToLayer(previous);
  const std::uint64_t before = controller().randomNodesPushed();
  beside->marks = 0;
  ASSERT_NE(group(previous), nullptr);
  const std::uint64_t pushed = controller().randomNodesPushed() - before;
  EXPECT_GT(pushed, static_cast<std::uint64_t>(kChain));
  EXPECT_LE(pushed, static_cast<std::uint64_t>(4 * kChain));
  EXPECT_GT(beside->marks, 0);
}

// A random repeater in dynamic mode pulls its input afresh for each repetition, which evaluates
// the shape below it and the random value that turns it: the marking before the next repetition
// must push that random value again, and only it. The random nodes beside, whose draws nothing
// read, are pushed once in all (each was pushed for each repetition of 100).
TEST_F(RepeaterNodeTest, RandomNodesBesideADynamicRepeaterArePushedOnce)
{
  MVClassRegistry::shared().registerNodeClass(RandomPassNode::nodeClassInfo());
  useRandomTable();
  constexpr int kBeside = 300;
  std::vector<RandomPassNode*> beside;
  for (int i = 0; i < kBeside; ++i) {
    beside.push_back(add<RandomPassNode>("RandomPassTestNode"));
  }
  ASSERT_NO_FATAL_FAILURE(turnShapeByARandomValue());
  auto* repeater = addRepeater<RepeatRandomNode>("RepeatRandomNode");
  repeater->countParameter()->setValue(100);
  ASSERT_TRUE(repeater->isDynamicMode());
  const std::uint64_t before = controller().randomNodesPushed();
  for (RandomPassNode* node : beside) {
    node->marks = 0;
  }
  const std::shared_ptr<const MVElementGroup> repetitions = group(repeater);
  ASSERT_NE(repetitions, nullptr);
  EXPECT_EQ(repetitions->count(), 100);
  for (RandomPassNode* node : beside) {
    EXPECT_EQ(node->marks, 1);
  }
  // One push of the random value for each repetition, the first marking's of every node.
  EXPECT_LE(controller().randomNodesPushed() - before, static_cast<std::uint64_t>(kBeside + 3 * 100));
}

// Nodes that take the same tree twice double what is drawn at every step while holding almost
// nothing new: an output past pf::limits::kOutputElements is left empty, with the
// warning on its node and one line in the log; the outputs below it are untouched.
TEST_F(RepeaterNodeTest, AnOutputDoubledPastTheElementLimitIsLeftEmpty)
{
  testsupport::LogCapture log;
  auto* grid = add<RepeatGridNode>("RepeatGridNode");
  connect(shape, grid);
  grid->countParameter()->setValueX(100, 100);  // 10,000 leaves
  MVNode* previous = grid;
  std::vector<MVNode*> levels;
  for (int level = 1; level <= 7; ++level) {  // 20,000 ... 640,000, then 1,280,000 leaves
    auto* twin = add<MVNode>("GroupNode");
    auto* both = add<MVNode>("GroupNode");
    connect(previous, twin);
    connect(previous, both);
    connect(twin, both);
    levels.push_back(both);
    previous = both;
  }
  connectToLayer(previous);
  const long limit = pf::limits::kOutputElements;
  EXPECT_EQ(output(levels[5])->numberOfSubElementsUpTo(limit), 640'000);
  EXPECT_EQ(output(levels[6]), nullptr);
  for (MVNode* node : levels) {
    node->checkWarnings();
    const bool warned = std::find(node->warningMessages().begin(), node->warningMessages().end(),
                                  MVParameterGraphics::outputOverElementLimitWarning()) !=
                        node->warningMessages().end();
    EXPECT_EQ(warned, node == levels[6]) << node->description();
  }
  EXPECT_EQ(MVParameterGraphics::outputOverElementLimitWarning(),
            "The output of this node would hold more than 1,000,000 elements, so it is left empty.");
  EXPECT_EQ(log.countContaining("so it is left empty"), 1);

  // Below the limit again: the output is back and the warning gone.
  grid->countParameter()->setValueX(50, 100);
  EXPECT_EQ(output(levels[6])->numberOfSubElementsUpTo(limit), 640'000);
  levels[6]->checkWarnings();
  EXPECT_TRUE(levels[6]->warningMessages().empty());
}

TEST_F(RepeaterNodeTest, OneConnectionWarningAtMost)
{
  struct Case {
    bool input;
    bool output;
    std::string warningStart;  // empty: none
  };
  const std::vector<Case> cases = {
      {false, false, "This node is not connected to any graphics input or output"},
      {false, true, "This node has no Graphics input connected"},
      {true, false,
       "This node Graphics output is not connected to anything, so the output will not be added to the artboard. "
       "Drag the blue output graphics to an artboard graphics layer socket or another node."},
      {true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input << c.output);
    auto* grid = add<RepeatGridNode>("RepeatGridNode");
    if (c.input) {
      connect(shape, grid);
    }
    if (c.output) {
      connectToLayer(grid);
    }
    grid->checkWarnings();
    if (c.warningStart.empty()) {
      EXPECT_TRUE(grid->warningMessages().empty());
    } else {
      ASSERT_EQ(grid->warningMessages().size(), 1u);
      EXPECT_EQ(grid->warningMessages().front().rfind(c.warningStart, 0), 0u);
    }
    controller().removeNode(grid);
  }
}

TEST_F(RepeaterNodeTest, EveryRepeaterRegeneratesTheSameTreeAndRoundTripsItsRecord)
{
  for (const std::string& className : kRepeaterClasses) {
    SCOPED_TRACE(className);
    auto* node = addRepeater<RepeaterNode>(className);
    const auto generation = [&] {
      node->graphicsParameter()->inputChanged();
      regenerate();
      return group(node);  // the tree the generation built, from the cache
    };
    const auto first = generation();
    const auto second = generation();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const auto a = members(*first);
    const auto b = members(*second);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    std::optional<long long> step;
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].x, b[i].x);
      EXPECT_EQ(a[i].y, b[i].y);
      EXPECT_EQ(a[i].name, b[i].name);
      // New IDs come from the document's counter: the second tree's are the first's moved on by
      // one generation's worth (members that are the input itself keep its ID).
      if (const long long delta = b[i].elementID - a[i].elementID; delta != 0) {
        EXPECT_EQ(delta, step.value_or(delta));
        step = delta;
      }
    }

    // A fresh node of the class loads the record and saves the same one.
    pf::PlistValue::Dictionary original = node->descriptionDictionary();
    original.erase("Node id");
    auto* loaded = add<RepeaterNode>(className);
    loaded->loadNodeDictionary(original);
    pf::PlistValue::Dictionary copied = loaded->descriptionDictionary();
    copied.erase("Node id");
    EXPECT_EQ(original, copied);
    controller().removeNode(loaded);
    controller().removeNode(node);
  }
}

TEST_F(RepeaterNodeTest, OlderNamesSharedByEveryRepeater)
{
  auto* grid = add<RepeatGridNode>("RepeatGridNode");
  EXPECT_EQ(grid->legacyMV2ParameterNameTranslation("Dynamic elements header"), std::nullopt);
  EXPECT_EQ(grid->legacyMV2ParameterNameTranslation("Height"), "Repetition area:Y");
  EXPECT_EQ(grid->legacyMV2ParameterNameTranslation("Width"), "Repetition area:X");
  EXPECT_EQ(grid->legacyMV2ParameterNameTranslation("Offset X"), "Offset:X");
  EXPECT_EQ(grid->legacyMV2ParameterNameTranslation("Offset Y"), "Offset:Y");
  EXPECT_EQ(grid->legacyMV2ParameterNameTranslation("Count"), "Count");
}

}  // namespace
