/*
 * Tests for the node editor's clipboard: copy, cut, paste within one document and into another,
 * copy-drag duplication, pasting pictures, and reading pictures off the main thread. The fixture
 * installs its own QtPasteboard as the general pasteboard for each test and removes it afterwards.
 * Its helpers wire sockets and set the selection inside the fixture's step. Each test drives the
 * editor through key clicks, menu validation, drags or direct calls. It then checks the node
 * array, the connection list, node IDs and origins, undo and redo action names, and the log.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTest>

#include "MorvNode/Controller/MVNodeClipboard.h"
#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Interface/QtPasteboard.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Nodes/Elements/ElementImportNode.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/Allocator.h"
#include "Platform/PropertyList.h"
#include "Platform/UndoManager.h"
#include "Support/BombFixtures.h"
#include "Support/HostileSvg.h"
#include "Support/ReadingHold.h"

namespace {

class NodeEditorClipboardTest : public EditorFixture {
protected:
  // The member pasteboard is already constructed when the body runs, so its address can be handed
  // out here.
  NodeEditorClipboardTest() { MVPasteboard::setGeneral(&pasteboard); }
  // Resetting to nullptr on teardown keeps the general pasteboard from pointing at this fixture's
  // member once the fixture is gone.
  ~NodeEditorClipboardTest() override { MVPasteboard::setGeneral(nullptr); }

  // Connects the first output socket of `from`'s parameter named `output` to the first input
  // socket of `to`'s parameter named `input`, and returns what the controller returns. Both
  // parameters must exist and have at least one socket of that direction.
  MVConnection* link(MVNode* from, const std::string& output, MVNode* to, const std::string& input)
  {
    MVConnection* connection = nullptr;
    // The lambda captures `connection` by reference so that the result made inside step reaches
    // the caller.
    step([&] {
      connection = controller.addConnectionFromSocket(from->parameterNamed(output)->outputSockets().front().get(),
                                                      to->parameterNamed(input)->inputSockets().front().get());
    });
    return connection;
  }

  // Makes the selection exactly `nodes`, in that order. An empty vector leaves nothing selected.
  void select(const std::vector<MVNode*>& nodes)
  {
    step([&] {
      // Selecting nullptr with every flag false clears any earlier selection before the nodes are
      // added.
      controller.selectNode(nullptr, false, false, false);
      for (MVNode* node : nodes) {
        // The second argument is true here, unlike in the clearing call, so each node joins the
        // selection instead of replacing it.
        controller.selectNode(node, true, false, false);
      }
      // Updated once, after every node has been added.
      controller.updateAfterSelectionChange();
    });
  }

  // Replaces the whole system clipboard with a single MIME type holding `bytes`. The clipboard
  // takes ownership of the QMimeData.
  static void putOnClipboard(const QString& type, const QByteArray& bytes)
  {
    auto* data = new QMimeData;
    data->setData(type, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
  }

  // Encodes an 8 by 6 solid red ARGB image as PNG in memory, giving real image bytes for the paste
  // paths.
  static QByteArray pngBytes()
  {
    QImage image(8, 6, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }

  QtPasteboard pasteboard;
};

// Shifts a point by (dx, dy), used for the expected origin of a pasted copy.
pf::Point offsetBy(pf::Point point, double dx, double dy)
{
  return pf::Point(point.x + dx, point.y + dy);
}

TEST_F(NodeEditorClipboardTest, EditItemsAreEnabledForASelectionAndForTheTypesAPasteReads)
{
  MVNode* node = add("ValueNode", {20, 40});
  // With nothing selected, Copy and Cut are disabled. Select All is enabled because the graph
  // holds one node.
  EXPECT_FALSE(editor->validateMenuItem("Copy"));
  EXPECT_FALSE(editor->validateMenuItem("Cut"));
  EXPECT_TRUE(editor->validateMenuItem("Select All"));
  // Copy with nothing selected leaves the clipboard as it is.
  QGuiApplication::clipboard()->setText("kept");
  step([&] { editor->copy(); });
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  // Paste is disabled while the clipboard holds only the plain text set above.
  EXPECT_FALSE(editor->validateMenuItem("Paste"));

  select({node});
  EXPECT_TRUE(editor->validateMenuItem("Copy"));
  EXPECT_TRUE(editor->validateMenuItem("Cut"));
  // Each MIME type a paste can read enables Paste. Plain text and WebP do not.
  const std::vector<std::pair<QString, bool>> types = {
    {MVNodeClipboard::kPasteboardType, true}, {"image/png", true},  {"application/pdf", true},
    {"image/svg+xml", true},                  {"image/tiff", true}, {"image/jpeg", true},
    {"image/gif", true},                      {"application/postscript", true},
    {"image/bmp", true},                      {"image/vnd.adobe.photoshop", true},
    {"text/plain", false},                    {"image/webp", false}};
  for (const auto& [type, enabled] : types) {
    SCOPED_TRACE(type.toStdString());
    // The bytes are a placeholder and not a valid image, so the menu state depends only on the
    // type present.
    putOnClipboard(type, "x");
    EXPECT_EQ(editor->validateMenuItem("Paste"), enabled);
  }
}

TEST_F(NodeEditorClipboardTest, PasteInTheSameDocumentOffsetsTheCopyAndKeepsItsOutsideConnections)
{
  MVNode* shape = add("ElementShapeNode", {0, 200});
  MVNode* change = add("ChangeTransformNode", {250, 200});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {500, 0}));
  const std::string layer = artboard->layers().front()->name();
  link(shape, "Graphics", change, "Graphics");
  link(change, "Graphics", artboard, layer);
  const std::vector<std::string> before = connectionList();
  select({change});
  step([&] { QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier); });
  step([&] { QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier); });

  // The three originals take IDs 1 to 3, so the copy is the fourth node, with ID "4".
  ASSERT_EQ(controller.nodeArray().size(), 4U);
  MVNode* copy = controller.nodeArray().back().get();
  EXPECT_EQ(copy->className(), "ChangeTransformNode");
  EXPECT_EQ(copy->nodeId(), "4");
  // The source sits at (250, 200); a same-document paste adds (40, 40), giving (290, 240).
  EXPECT_EQ(copy->initialNodeViewOrigin(), pf::Point(290, 240));
  EXPECT_NE(NodeEditorView::viewOfNode(copy), nullptr);
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{copy});
  // Fed by the shape, feeding the artboard, like its source.
  const std::vector<std::string> after = connectionList();
  // The shape has ID 1 and the artboard ID 3, so both outside wires of the source are rebuilt on
  // the copy.
  EXPECT_NE(std::find(after.begin(), after.end(), "1.Graphics -> 4.Graphics"), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), "4.Graphics -> 3." + layer), after.end());
  EXPECT_EQ(document.undoManager()->undoActionName(), "pasting node");
  // One undo removes the copy together with its two wires, restoring the exact earlier connection
  // list.
  undo();
  EXPECT_EQ(controller.nodeArray().size(), 3U);
  EXPECT_EQ(connectionList(), before);
}

// Every node's record (class, ID, name, place, every row) in array order.
std::vector<pf::PlistValue::Dictionary> nodeRecords(const MVNodeController& controller)
{
  std::vector<pf::PlistValue::Dictionary> records;
  for (const auto& node : controller.nodeArray()) {
    // Whole description dictionaries are compared, so any difference in class, ID, name, place or
    // row fails the comparison.
    records.push_back(node->descriptionDictionary());
  }
  return records;
}

// A paste of boxes of several classes, wired among themselves and into the artboard (whose input
// already holds other wires), undone and redone twice: each redo brings back exactly what the
// paste made, and each undo exactly what was there before.
TEST_F(NodeEditorClipboardTest, TheRedoOfAPasteBringsBackExactlyWhatThePasteMade)
{
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {600, 0}));
  const std::string layer = artboard->layers().front()->name();
  std::vector<MVNode*> copied;
  // Three shape-to-transform pairs, each feeding the same artboard layer, so that input already
  // holds three wires before the paste.
  for (int i = 0; i < 3; ++i) {
    MVNode* shape = add("ElementShapeNode", {0, 120.0 * i});
    MVNode* change = add("ChangeTransformNode", {250, 120.0 * i});
    ASSERT_NE(link(shape, "Graphics", change, "Graphics"), nullptr);
    ASSERT_NE(link(change, "Graphics", artboard, layer), nullptr);
    copied.push_back(shape);
    copied.push_back(change);
  }
  // A value feeding a math box adds a second pair of classes and a wire between two copied nodes.
  MVNode* value = add("ValueNode", {0, 400});
  MVNode* math = add("ValueMathNode", {250, 400});
  ASSERT_NE(link(value, "Value", math, "A"), nullptr);
  copied.push_back(value);
  copied.push_back(math);
  // copied.back() is the math box. Its changed value must survive the copy and come back
  // identically on every redo.
  step([&] { copied.back()->valueParameterNamed("Value")->setValue(9); });
  select(copied);
  step([&] { QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier); });
  // Captured after the copy and before the paste, so these records are the state that each undo
  // must restore.
  const std::vector<pf::PlistValue::Dictionary> before = nodeRecords(controller);
  const std::vector<std::string> connectionsBefore = connectionList();
  step([&] { QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier); });
  // Eight nodes are copied; the artboard is not selected, so exactly eight are added.
  ASSERT_EQ(controller.nodeArray().size(), before.size() + copied.size());
  const std::vector<pf::PlistValue::Dictionary> pasted = nodeRecords(controller);
  const std::vector<std::string> connectionsPasted = connectionList();
  const std::string name = document.undoManager()->undoActionName();
  // Two rounds show that a redo can be repeated after a second undo and still match.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    undo();
    EXPECT_EQ(nodeRecords(controller), before);
    EXPECT_EQ(connectionList(), connectionsBefore);
    EXPECT_EQ(document.undoManager()->redoActionName(), name);
    redo();
    EXPECT_EQ(nodeRecords(controller), pasted);
    EXPECT_EQ(connectionList(), connectionsPasted);
    EXPECT_EQ(document.undoManager()->undoActionName(), name);
    // Every node, pasted ones included, must get an editor view back after a redo.
    for (const auto& node : controller.nodeArray()) {
      EXPECT_NE(NodeEditorView::viewOfNode(node.get()), nullptr);
    }
  }
}

TEST_F(NodeEditorClipboardTest, APastedCopyLeavesAnInputThatTakesOneConnectionToItsSource)
{
  // A colour feeding the artboard's background and a shape feeding a layer: the colour input
  // takes one connection, the layer any number.
  MVNode* color = add("ColorNode", {0, 0});
  MVNode* shape = add("ElementShapeNode", {0, 200});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {500, 0}));
  const std::string layer = artboard->layers().front()->name();
  link(color, "Color", artboard, "Background Color");
  link(shape, "Graphics", artboard, layer);
  // Both sources are copied, so the paste makes a colour copy (ID 4) and a shape copy (ID 5).
  select({color, shape});
  log.clear();
  step([&] { QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier); });
  step([&] { QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier); });

  // Three originals plus two copies.
  ASSERT_EQ(controller.nodeArray().size(), 5U);
  const std::vector<std::string> after = connectionList();
  // The background colour input keeps only the original's wire; the colour copy gets none.
  EXPECT_NE(std::find(after.begin(), after.end(), "1.Color -> 3.Background Color"), after.end());
  EXPECT_NE(std::find(after.begin(), after.end(), "5.Graphics -> 3." + layer), after.end());
  // Two original wires plus the shape copy's wire into the layer, which accepts many.
  EXPECT_EQ(after.size(), 3U);
  // The paste leaves the single-connection input alone; it does not try the wire and log a
  // failure.
  EXPECT_EQ(log.countContaining("failed to connect"), 0);
  EXPECT_EQ(log.countContaining("could not make connection"), 0);
  EXPECT_EQ(document.undoManager()->undoActionName(), "pasting nodes");
}

TEST_F(NodeEditorClipboardTest, ACopyDragDuplicatesInPlaceKeepingOutsideConnections)
{
  // P -> Q -> R: a shape feeding a transform feeding the artboard.
  MVNode* shape = add("ElementShapeNode", {0, 200});
  MVNode* change = add("ChangeTransformNode", {250, 200});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {500, 0}));
  const std::string layer = artboard->layers().front()->name();
  link(shape, "Graphics", change, "Graphics");
  link(change, "Graphics", artboard, layer);
  const std::vector<std::string> original = connectionList();
  // Each case gives the selection to drag, the modifier held, and the undo step name expected.
  // Both Alt and Ctrl duplicate during a drag.
  const struct {
    std::vector<MVNode*> selection;
    Qt::KeyboardModifier modifier;
    const char* actionName;
  } cases[] = {{{change}, Qt::AltModifier, "duplicating node"},
               {{change}, Qt::ControlModifier, "duplicating node"},
               {{shape, change}, Qt::AltModifier, "duplicating nodes"},
               {{shape, change, artboard}, Qt::ControlModifier, "duplicating nodes"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actionName + std::string(c.modifier == Qt::AltModifier ? " Alt" : " Ctrl"));
    select(c.selection);
    const std::size_t before = controller.nodeArray().size();
    // The drag starts on the transform's header and moves 150 down, with the chosen modifier held.
    drag(headerPoint(change), headerPoint(change) + QPointF(0, 150), c.modifier);
    // The artboard is never copied.
    const std::size_t copies = c.selection.size() - (c.selection.back() == artboard ? 1 : 0);
    ASSERT_EQ(controller.nodeArray().size(), before + copies);
    EXPECT_EQ(document.undoManager()->undoActionName(), c.actionName);
    // The dragged source stays in place; the copy lands 150 lower, at (250, 200 + 150) = (250,
    // 350).
    EXPECT_EQ(change->initialNodeViewOrigin(), pf::Point(250, 200));
    // The transform copy is the last node added, because the transform comes after the shape in
    // array order.
    MVNode* copiedChange = controller.nodeArray().back().get();
    EXPECT_EQ(copiedChange->className(), "ChangeTransformNode");
    EXPECT_EQ(copiedChange->initialNodeViewOrigin(), pf::Point(250, 350));
    EXPECT_EQ(controller.selectedNodesArray().size(), copies);
    EXPECT_TRUE(copiedChange->selected());
    const std::string copy = copiedChange->nodeId();
    // Fed by the shape, or by the shape's copy when both were copied; feeding the artboard.
    const std::string feeder = copies == 1 ? shape->nodeId() : controller.nodeArray()[before]->nodeId();
    std::vector<std::string> expected = original;
    // IDs are read from the nodes rather than fixed, because every case adds new nodes and the IDs
    // keep moving up.
    expected.push_back(feeder + ".Graphics -> " + copy + ".Graphics");
    expected.push_back(copy + ".Graphics -> " + artboard->nodeId() + "." + layer);
    std::vector<std::string> after = connectionList();
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected);

    // Undo, redo and a final undo check that the step can be replayed, and return the graph to the
    // original for the next case.
    undo();
    EXPECT_EQ(controller.nodeArray().size(), before);
    EXPECT_EQ(connectionList(), original);
    redo();
    EXPECT_EQ(controller.nodeArray().size(), before + copies);
    after = connectionList();
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, expected);
    EXPECT_EQ(controller.nodeArray().back()->initialNodeViewOrigin(), pf::Point(250, 350));
    undo();
    EXPECT_EQ(connectionList(), original);
  }
}

// A paste or a copy-drag holds the records it reads until it returns: a release of the freed heap
// while they are held gives none of them back, and in a graph of thousands of boxes it walked
// every free block and handed back pages the next paste faulted in again. What they leave free
// is for the window's quiet moment. A copy, whose records are gone by then, gives back once.
TEST_F(NodeEditorClipboardTest, APasteOrACopyDragGivesNoFreedHeapBackWhileItHoldsItsRecords)
{
  MVNode* first = add("ElementShapeNode", {0, 200});
  MVNode* second = add("ElementShapeNode", {250, 200});
  select({first, second});
  // The release counter is read before each action, and each check compares against it.
  std::size_t releases = pf::freedHeapReleases();
  step([&] { QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier); });
  // A copy gives freed heap back exactly once.
  EXPECT_EQ(pf::freedHeapReleases(), releases + 1);

  releases = pf::freedHeapReleases();
  step([&] { QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier); });
  ASSERT_EQ(controller.nodeArray().size(), 4U);
  EXPECT_EQ(controller.selectedNodesArray().size(), 2U);
  // The paste gives nothing back while it runs.
  EXPECT_EQ(pf::freedHeapReleases(), releases);

  select({first});
  // Alt-dragging the first shape duplicates it; this copy-drag must give nothing back either.
  drag(headerPoint(first), headerPoint(first) + QPointF(0, 150), Qt::AltModifier);
  ASSERT_EQ(controller.nodeArray().size(), 5U);
  EXPECT_EQ(pf::freedHeapReleases(), releases);
}

TEST_F(NodeEditorClipboardTest, CopyAndPasteRoundTripsASelectionIntoAnotherDocument)
{
  MVNode* value = add("ValueNode", {-300, 200});
  MVNode* shape = add("ElementShapeNode", {0, 200});
  MVNode* change = add("ChangeTransformNode", {250, 200});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {500, 0}));
  link(value, "Value", shape, "Size");
  link(shape, "Graphics", change, "Graphics");
  link(change, "Graphics", artboard, artboard->layers().front()->name());
  select({shape, change, artboard});
  step([&] { editor->copy(); });

  // A second document with its own editor, sized so that its canvas has an area to paste into.
  MVDocument other;
  NodeEditorView otherEditor;
  otherEditor.resize(900, 700);
  otherEditor.setNodeController(&other.nodeController());
  MVNodeController& target = other.nodeController();
  MVNode* existing = nullptr;
  step([&] {
    // The target already holds an artboard (ID 1) and a value node (ID 2) before the paste.
    target.addNodeOfClass("ArtboardNode", pf::Point(600, 0), false);
    existing = target.addNodeOfClass("ValueNode", pf::Point(0, 0), false);
  });
  log.clear();
  step([&] { otherEditor.paste(); });

  // No second artboard; the two nodes with fresh IDs, joined to each other only.
  ASSERT_EQ(target.nodeArray().size(), 4U);
  // The copied artboard is skipped, and the skip is logged once.
  EXPECT_EQ(log.countContaining("pasting skips an artboard node"), 1);
  MVNode* shapeCopy = target.nodeArray()[2].get();
  MVNode* changeCopy = target.nodeArray()[3].get();
  EXPECT_EQ(shapeCopy->className(), "ElementShapeNode");
  EXPECT_EQ(changeCopy->className(), "ChangeTransformNode");
  // Pasted nodes take fresh IDs after the existing ones, not the IDs they had in the source.
  EXPECT_EQ(shapeCopy->nodeId(), "3");
  EXPECT_EQ(changeCopy->nodeId(), "4");
  EXPECT_EQ(existing->nodeId(), "2");
  // The (40, 40) paste offset also applies across documents.
  EXPECT_EQ(shapeCopy->initialNodeViewOrigin(), offsetBy(shape->initialNodeViewOrigin(), 40, 40));
  // Only the wire between the two pasted nodes arrives. The wire from the unselected value and the
  // wire into the skipped artboard do not.
  ASSERT_EQ(target.connectionArray().size(), 1U);
  const MVConnection* joined = target.connectionArray().front().get();
  EXPECT_EQ(joined->fromNode(), shapeCopy);
  EXPECT_EQ(joined->toNode(), changeCopy);
  EXPECT_EQ(target.selectedNodesArray(), (std::vector<MVNode*>{shapeCopy, changeCopy}));
  EXPECT_EQ(other.undoManager()->undoActionName(), "pasting nodes");
  // The source document is untouched.
  EXPECT_EQ(controller.nodeArray().size(), 4U);
  EXPECT_EQ(connectionList().size(), 3U);

  // Undo in the target removes both pasted nodes and their wire, leaving its two original nodes.
  step([&] { other.undoManager()->undo(); });
  EXPECT_EQ(target.nodeArray().size(), 2U);
  EXPECT_TRUE(target.connectionArray().empty());
}

TEST_F(NodeEditorClipboardTest, APasteAfterScrollingFollowsTheScreenAndSnaps)
{
  MVNode* node = add("ValueNode", {133, 47});
  select({node});
  step([&] { editor->copy(); });
  // Scrolling 300 to the right makes the paste follow the visible area rather than the source's
  // place.
  step([&] { editor->scrollToVisibleOrigin(QPointF(300, 0)); });
  for (const bool snap : {false, true}) {
    SCOPED_TRACE(snap);
    defaults->setBool("Snap nodes to grid", snap);
    step([&] { editor->paste(); });
    // 133 + 300 + 40 = 473 and 47 + 40 = 87. With snapping, the same point lands on (470, 90).
    // Both pastes read the same clipboard, and the expected point does not move from one to the
    // next.
    EXPECT_EQ(controller.nodeArray().back()->initialNodeViewOrigin(), snap ? pf::Point(470, 90) : pf::Point(473, 87));
  }
}

TEST_F(NodeEditorClipboardTest, CutCopiesThenDeletesWhatCanBeDeleted)
{
  MVNode* value = add("ValueNode", {20, 40});
  MVNode* artboard = add("ArtboardNode", {400, 0});
  select({value, artboard});
  // The artboard cannot be deleted, so a cut removes only the value node, although both were
  // copied.
  step([&] { editor->cut(); });
  ASSERT_EQ(controller.nodeArray().size(), 1U);
  EXPECT_EQ(controller.nodeArray().front().get(), artboard);
  // Undo brings the value node back, leaving two nodes before the paste.
  undo();
  EXPECT_EQ(controller.nodeArray().size(), 2U);
  step([&] { editor->paste(); });
  // The artboard on the clipboard is not pasted a second time.
  ASSERT_EQ(controller.nodeArray().size(), 3U);
  EXPECT_EQ(controller.nodeArray().back()->className(), "ValueNode");
}

TEST_F(NodeEditorClipboardTest, ABrokenOrHostileClipboardPastesNothingAndIsLogged)
{
  MVNode* node = add("ValueNode", {20, 40});
  // A record of one node as the clipboard writes it. Its binary form, `sound`, is the valid
  // payload the broken cases are derived from.
  const pf::PlistValue::Dictionary record = MVNodeClipboard::descriptionOfNodesAndConnections(controller, {node});
  const std::vector<std::uint8_t> sound = *pf::binaryPropertyList(pf::PlistValue(record));
  // Converts a property list to its binary form as a QByteArray for the clipboard.
  auto bytesOf = [](const pf::PlistValue& value) {
    const std::vector<std::uint8_t> bytes = *pf::binaryPropertyList(value);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  };
  pf::PlistValue withDate(record);
  // A date is a valid property-list value, but one inside a node record must be refused.
  pf::PlistValue nodeWithDate = withDate.find("Nodes")->at(0);
  nodeWithDate.set("Created", pf::PlistValue::date(0));
  withDate.set("Nodes", pf::PlistValue(pf::PlistValue::Array{nodeWithDate}));
  pf::PlistValue notAList(record);
  notAList.set("Nodes", pf::PlistValue("1"));
  pf::PlistValue tooMany(record);
  // One more entry than kMaxNodes, so the node-count limit is hit before any entry is read.
  tooMany.set("Nodes", pf::PlistValue(pf::PlistValue::Array(MVNodeClipboard::kMaxNodes + 1, pf::PlistValue::emptyDictionary())));
  pf::PlistValue badOffset(record);
  // A view offset that does not parse as a finite number.
  badOffset.set("View offset", pf::PlistValue("{nan, 0}"));

  const std::vector<std::pair<const char*, QByteArray>> cases = {
    {"not a property list", QByteArray("garbage bytes")},
    {"XML instead of binary", QByteArray::fromStdString(*pf::xmlPropertyList(pf::PlistValue(record)))},
    {"cut short", QByteArray(reinterpret_cast<const char*>(sound.data()), static_cast<qsizetype>(sound.size() / 2))},
    {"an array", bytesOf(pf::PlistValue(pf::PlistValue::Array{pf::PlistValue(record)}))},
    {"a date inside", bytesOf(withDate)},
    {"nodes not a list", bytesOf(notAList)},
    {"too many nodes", bytesOf(tooMany)},
    {"offset not a number", bytesOf(badOffset)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    putOnClipboard(MVNodeClipboard::kPasteboardType, bytes);
    log.clear();
    // Every case must add no node and log the error exactly once.
    step([&] { editor->paste(); });
    EXPECT_EQ(controller.nodeArray().size(), 1U);
    EXPECT_EQ(log.countContaining("Error pasting in node information, error: "), 1);
  }
  // The sound record pastes.
  putOnClipboard(MVNodeClipboard::kPasteboardType,
                 QByteArray(reinterpret_cast<const char*>(sound.data()), static_cast<qsizetype>(sound.size())));
  step([&] { editor->paste(); });
  EXPECT_EQ(controller.nodeArray().size(), 2U);
}

TEST_F(NodeEditorClipboardTest, AnImageGoesIntoTheSelectedImportNodeOrANewOne)
{
  putOnClipboard("image/png", pngBytes());
  // Where the user looked when pasting (a tall new box brings a scroller that narrows the area).
  const QRectF visible = editor->visibleRect();
  step([&] { editor->paste(); });
  ASSERT_EQ(controller.nodeArray().size(), 1U);
  auto* created = dynamic_cast<ElementImportNode*>(controller.nodeArray().front().get());
  ASSERT_NE(created, nullptr);
  // An image paste with nothing selected makes a new import node with this display name and
  // selects it.
  EXPECT_EQ(created->importFileParameter()->fileDisplayName(), "Pasted graphics");
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{created});
  EXPECT_NEAR(created->initialNodeViewOrigin().x, visible.center().x() - 80, 1.0);
  EXPECT_EQ(document.undoManager()->undoActionName(), "paste in graphics");

  // With an import node selected its graphics are replaced; no node is made.
  step([&] { created->importFileParameter()->setFileData(nullptr); });
  step([&] { editor->paste(); });
  EXPECT_EQ(controller.nodeArray().size(), 1U);
  EXPECT_NE(created->importFileParameter()->fileData(), nullptr);

  // Unreadable image data makes no node and says so.
  step([&] { controller.selectNode(nullptr, false, false, true); });
  putOnClipboard("image/png", "not an image");
  log.clear();
  step([&] { editor->paste(); });
  EXPECT_EQ(controller.nodeArray().size(), 1U);
  EXPECT_EQ(log.countContaining("Paste failed"), 1);
}

// In the application a pasted picture, or a dropped file, is read off the main thread: nothing
// is added until it is read; then the box comes with it as one undo step, and an unreadable one
// (refused at a limit, empty) adds nothing, leaves the undo stack as it was and says why: the
// alert gives the reason the log gives.
TEST_F(NodeEditorClipboardTest, WithReadsOffTheMainThreadAPastedOrDroppedPictureComesOnceRead)
{
  // Switches on off-thread reading. The unique_ptr's deleter switches it off again on any exit
  // from the test, including an early return from a failed ASSERT.
  MVParameterFile::setReadsOffMainThread(true);
  const std::unique_ptr<void, void (*)(void*)> restore(this, [](void*) { MVParameterFile::setReadsOffMainThread(false); });
  // A folder named after the process ID keeps concurrent test processes from sharing files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("morvalis-read-off-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Writes the bytes to a file in the folder and returns its path.
  const auto writeFile = [&folder](const std::string& name, const QByteArray& bytes) {
    std::ofstream(folder / name, std::ios::binary).write(bytes.constData(), bytes.size());
    return folder / name;
  };
  struct Case {
    const char* name;
    std::function<bool()> start;  // pastes or drops; whether it was taken on
    bool readable;
    std::string step;  // the undo step of a readable one, or the alert's title or text of another
  };
  // Nesting 1000 levels deep is past the 256 limit named in the expected messages.
  const QByteArray nested = QByteArray::fromStdString(hostile::nestedElements(1000));
  // A BMP whose header claims more pixels than the limits quoted in the expected message.
  const std::vector<std::uint8_t> huge = testsupport::bmpClaimingTooManyPixels();
  const QByteArray hugeBmp(reinterpret_cast<const char*>(huge.data()), static_cast<qsizetype>(huge.size()));
  const std::vector<Case> cases = {
      {"a pasted picture",
       [&] {
         putOnClipboard("image/png", pngBytes());
         editor->paste();
         return true;
       },
       true, "paste in graphics"},
      {"pasted bytes that are no picture",
       [&] {
         putOnClipboard("image/png", "not an image");
         editor->paste();
         return true;
       },
       false, "Paste failed"},
      {"a dropped picture", [&] { return editor->dropFile(writeFile("red.png", pngBytes()), canvasPoint({300, 300})); },
       true, "adding import node"},
      {"a dropped file that is no picture",
       [&] { return editor->dropFile(writeFile("junk.svg", "<svg"), canvasPoint({300, 300})); }, false,
       "Import error"},
      // Its bytes are read there too: one gone by then is said to be unreadable.
      {"a dropped file that cannot be read",
       [&] { return editor->dropFile(folder / "gone.png", canvasPoint({300, 300})); }, false,
       "Could not import the file gone.png: the file cannot be read (No such file or directory)."},
      // Refused at a limit, though the path reader would read an outline of it.
      {"a pasted SVG nested too deep",
       [&] {
         putOnClipboard("image/svg+xml", nested);
         editor->paste();
         return true;
       },
       false,
       "Could not parse and readable graphics data from the pasteboard to create a new node: this SVG nests its "
       "elements more than 256 deep."},
      {"a pasted picture too large to open",
       [&] {
         putOnClipboard("image/bmp", hugeBmp);
         editor->paste();
         return true;
       },
       false,
       "from the pasteboard to create a new node: the picture is larger than Morvalis opens (at most 32,767 pixels "
       "a side and 268 million pixels)."},
      {"a dropped SVG nested too deep",
       [&] { return editor->dropFile(writeFile("nested.svg", nested), canvasPoint({300, 300})); }, false,
       "Could not import the file nested.svg: this SVG nests its elements more than 256 deep."},
      {"a dropped empty file", [&] { return editor->dropFile(writeFile("empty.png", {}), canvasPoint({300, 300})); },
       false, "Could not import the file empty.png: the file is empty."},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Each case starts with nothing selected, so a picture makes a new import box instead of
    // filling one an earlier case made.
    step([&] { controller.selectNode(nullptr, false, false, true); });
    const std::size_t nodes = controller.nodeArray().size();
    // The last undo step, used to check that a refused read records no step.
    const std::string lastStep = document.undoManager()->undoActionName();
    log.clear();
    // The hold is kept until after start returns; while it exists, the test expects nothing to be
    // added.
    auto hold = std::make_unique<testsupport::ReadingHold>();
    bool taken = false;
    step([&] { taken = each.start(); });
    EXPECT_TRUE(taken);
    // Taken on, but not yet applied: the node count is still unchanged.
    EXPECT_EQ(controller.nodeArray().size(), nodes) << "added before it was read";
    hold.reset();
    // Waits for the background read, then runs the main loop's pending work so that the result is
    // applied there.
    MVParameterFile::waitForBackgroundReading();
    step([&] { runLoop.runPending(); });
    if (each.readable) {
      ASSERT_EQ(controller.nodeArray().size(), nodes + 1);
      auto* import = dynamic_cast<ElementImportNode*>(controller.nodeArray().back().get());
      ASSERT_NE(import, nullptr);
      EXPECT_NE(import->importFileParameter()->fileData(), nullptr);
      EXPECT_EQ(document.undoManager()->undoActionName(), each.step);
      // One undo removes both the box and its picture, leaving the step that was on top before.
      undo();
      EXPECT_EQ(controller.nodeArray().size(), nodes) << "the box and its picture are one step";
      EXPECT_EQ(document.undoManager()->undoActionName(), lastStep);
    } else {
      EXPECT_EQ(controller.nodeArray().size(), nodes);
      EXPECT_EQ(document.undoManager()->undoActionName(), lastStep);
      // The expected text is matched as a substring, so some cases give only the end of the alert.
      EXPECT_EQ(log.countContaining(each.step), 1);
    }
  }
  // Removes the temporary folder and the files written into it.
  std::filesystem::remove_all(folder);
}

// A picture refused at a limit pasted while an Import box holding a picture is selected: the box
// keeps its picture, no step is recorded, and the alert gives the reason after the usual words.
TEST_F(NodeEditorClipboardTest, ARefusedPicturePastedIntoABoxLeavesItsPicture)
{
  putOnClipboard("image/png", pngBytes());
  step([&] { editor->paste(); });
  ASSERT_EQ(controller.nodeArray().size(), 1U);
  auto* box = dynamic_cast<ElementImportNode*>(controller.nodeArray().front().get());
  ASSERT_NE(box, nullptr);
  // The shared pointer and resource name are kept so that the box's picture can be compared by
  // identity after the refused paste.
  const std::shared_ptr<const pf::PackedBytes> picture = box->importFileParameter()->fileData();
  const std::string resource = box->importFileParameter()->fileResourceName();
  select({box});
  putOnClipboard("image/svg+xml", QByteArray::fromStdString(hostile::nestedElements(1000)));
  log.clear();
  // The too-deep SVG is pasted while the box is selected.
  step([&] { editor->paste(); });
  EXPECT_EQ(controller.nodeArray().size(), 1U);
  // The same pointer, not just equal bytes: the box's data was not replaced.
  EXPECT_EQ(box->importFileParameter()->fileData(), picture);
  EXPECT_EQ(box->importFileParameter()->fileResourceName(), resource);
  // The top undo step is still the first paste, so the refused one recorded nothing.
  EXPECT_EQ(document.undoManager()->undoActionName(), "paste in graphics");
  // The refusal is logged with the import name, and the alert text gives the same reason after its
  // usual opening words.
  EXPECT_EQ(log.countContaining("Import of 'Pasted graphics' refused: this SVG nests its elements more than 256 deep"),
            1);
  EXPECT_EQ(log.countContaining("Could not parse any readable graphics data from the pasteboard to use in the Import "
                                "node: this SVG nests its elements more than 256 deep."),
            1);
}

}  // namespace
