// A connection dropped on a socket that refuses it: whatever the drag was (a new connection, an
// end taken from an input or from a wired output) and whatever modifier is held, the graph, each
// socket's order of connections and the undo stack stay as the press found them, a moved end is
// drawn at its socket again, and no menu or alert opens.
#include <string>
#include <vector>

#include <QMenu>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/NodeEditorOverlayView.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/UndoManager.h"

namespace {

using NodeEditorRefusedDropTest = EditorFixture;

// Every connection with its two end points as its view draws them, and each socket's list of
// connections: what a refused drop must leave as it was.
std::vector<std::string> drawnGraph(const MVNodeController& controller)
{
  std::vector<std::string> lines;
  for (const auto& connection : controller.connectionArray()) {
    const MVConnectionView* view = NodeEditorView::viewOfConnection(connection.get());
    std::string line = connection->description();
    if (view != nullptr) {
      line += " drawn " + std::to_string(view->fromEndLocation().x()) + "," + std::to_string(view->fromEndLocation().y()) +
              " to " + std::to_string(view->toEndLocation().x()) + "," + std::to_string(view->toEndLocation().y());
    }
    lines.push_back(line);
  }
  for (const auto& node : controller.nodeArray()) {
    for (const auto& parameter : node->parameters()) {
      for (const auto& socket : parameter->inputSockets()) {
        std::string line = socket->description() + " from";
        for (const MVConnection* connection : socket->inputConnections()) {
          line += ' ';
          line += connection->fromSocket() != nullptr ? connection->fromSocket()->description() : "?";
        }
        lines.push_back(line);
      }
    }
  }
  return lines;
}

TEST_F(NodeEditorRefusedDropTest, ADropOnASocketThatRefusesChangesNothing)
{
  MVNode* shape = add("ElementShapeNode", {20, 40});
  auto* artboard = dynamic_cast<ArtboardNode*>(add("ArtboardNode", {420, 0}));
  ASSERT_NE(artboard, nullptr);
  MVNode* value = add("ValueNode", {20, 500});
  MVNode* otherValue = add("ValueNode", {20, 640});
  MVNode* math = add("ValueMathNode", {220, 760});
  const std::string layer = artboard->layers().front()->name();
  drag(socketPoint(shape, "Graphics", true), socketPoint(artboard, layer, false));
  drag(socketPoint(value, "Value", true), socketPoint(math, "A", false));
  ASSERT_EQ(connectionList(), (std::vector<std::string>{shape->nodeId() + ".Graphics -> " + artboard->nodeId() + "." + layer,
                                                        value->nodeId() + ".Value -> " + math->nodeId() + ".A"}));
  defaults->setBool("Add nodes by dragging new connection", true);
  const std::vector<std::string> graph = drawnGraph(controller);
  // Ends lie on their sockets; a press a point inside takes the end rather than the socket.
  const QPointF layerEnd = socketPoint(artboard, layer, false) + QPointF(1, 0);
  const QPointF mathEnd = socketPoint(math, "A", false) + QPointF(1, 0);

  struct Case {
    const char* what;
    QPointF from;
    QPointF to;
  };
  const std::vector<Case> cases = {
    {"a wired graphics output onto a number input that has its wire", socketPoint(shape, "Graphics", true), mathEnd},
    {"a wired graphics output onto a number input of its own box", socketPoint(shape, "Graphics", true),
     socketPoint(shape, "Size", false, 0)},
    {"a wired graphics output onto the layer it feeds already", socketPoint(shape, "Graphics", true),
     socketPoint(artboard, layer, false)},
    {"a wired graphics output onto another output", socketPoint(shape, "Graphics", true),
     socketPoint(otherValue, "Value", true)},
    {"a new number connection onto a number input that has its wire", socketPoint(otherValue, "Value", true), mathEnd},
    {"a new number connection onto a graphics input", socketPoint(otherValue, "Value", true),
     socketPoint(artboard, layer, false)},
    {"a new connection from an input onto another input", socketPoint(math, "B", false),
     socketPoint(shape, "Size", false, 0)},
    {"a layer's end moved onto a number input", layerEnd, socketPoint(shape, "Size", false, 1)},
    {"a layer's end moved onto an output", layerEnd, socketPoint(otherValue, "Value", true)},
    {"a number end moved onto an input that has its wire", mathEnd, socketPoint(artboard, "Size", false, 0) },
    {"a number end moved onto a graphics input", mathEnd, socketPoint(artboard, layer, false)},
    {"a number end moved onto its box's own output", mathEnd, socketPoint(math, "Value", true)},
  };
  // The artboard's width has a wire of its own for the case that needs one.
  drag(socketPoint(otherValue, "Value", true), socketPoint(artboard, "Size", false, 0));
  const std::vector<std::string> wired = drawnGraph(controller);
  ASSERT_NE(wired, graph);
  for (const Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
        Qt::KeyboardModifiers(Qt::AltModifier)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with modifiers " + std::to_string(modifiers.toInt()));
      const unsigned long long undoState = document.undoManager()->contentState();
      const std::string undoName = document.undoManager()->undoActionName();
      log.clear();
      drag(c.from, c.to, modifiers);
      EXPECT_EQ(drawnGraph(controller), wired);
      EXPECT_EQ(document.undoManager()->contentState(), undoState) << document.undoManager()->undoActionName();
      EXPECT_EQ(document.undoManager()->undoActionName(), undoName);
      EXPECT_EQ(editor->addNodeMenu(), nullptr) << "the drop offered nodes to add";
      EXPECT_EQ(log.countContaining("[showNSAlert]"), 0);
      EXPECT_EQ(editor->currentlyEditedConnection(), nullptr);
      EXPECT_EQ(editor->overlay()->currentlyEditedConnection(), nullptr);
      if (QMenu* menu = editor->addNodeMenu()) {
        step([&] { menu->close(); });
        runLoop.advance(0.05);
      }
    }
  }

  // Undo still takes back the last change made: the artboard's width wire.
  undo();
  EXPECT_EQ(drawnGraph(controller), graph);
  // Empty canvas keeps its meaning: a new connection offers nodes to add there.
  drag(socketPoint(otherValue, "Value", true), canvasPoint({700, 700}));
  EXPECT_NE(editor->addNodeMenu(), nullptr);
}

}  // namespace
