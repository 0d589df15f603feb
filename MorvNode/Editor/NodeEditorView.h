#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QMenu>
#include <QPointF>
#include <QPixmap>
#include <QPointer>
#include <QRectF>

#include "MorvNode/Controller/MVNodeControllerEditorDelegate.h"
#include "MorvNode/Editor/MVNodeViewShape.h"
#include "MorvNode/Editor/NodeViewEditorView.h"
#include "MorvNode/Model/MVConnectionGuard.h"
#include "MorvNode/Model/MVParameterFile.h"
#include "Platform/PlistValue.h"
#include "Platform/RunLoop.h"

class MVConnection;
class MVConnectionView;
class MVElement;
class MVElementRenderer;
class MVNodeController;
class MVNodeView;
class MVNodeViewAdapter;
class MVParameterSocket;
class NodeEditorBackgroundView;
class NodeEditorConnectionLayer;
class NodeEditorOverlayView;
class NoteNode;

// The canvas on which the user builds a document's graph: node views and connection views on a
// grid background, with an overlay on top for the rubber band and the socket rings of a dragged
// connection. It never changes the graph itself: pointer,
// key and file-drop input become calls on the graph controller (so every edit can be undone),
// and the controller tells it what changed (MVNodeControllerEditorDelegate), which only sets
// flags for one deferred layout pass after the pass of the run loop.
//
// Coordinates. The graph's editor coordinates (what nodes store, y down, points) can be
// negative. The canvas widget that holds the views (NodeEditorBackgroundView) has its editor
// origin at the fixed offset kCanvasOrigin, so its own ("canvas") coordinates never shift when
// the graph grows into negative coordinates; the scroll area's scrollable range follows the
// nodes (resizeView) while the visible area stays put. Main thread only.
//
// Views only where they show. A node view is a widget with a widget per row, too costly to
// make for every node of a large graph, so the canvas makes the views of the nodes whose boxes
// lie in or near the visible area (a margin of about one viewport) and lets the others go as
// the user scrolls, resizes or moves nodes. Every node still has its adapter, which keeps the
// box's origin and last measured shape (size and socket centres) while it has no widget, so
// hit tests, selection, moves, arrangement, connection ends and the scrollable area work from
// the model for every node. Connection views follow the same rule.
class NodeEditorView : public QAbstractScrollArea,
                       public MVNodeControllerEditorDelegate,
                       public NodeViewEditorView {
  Q_OBJECT

public:
  // Canvas coordinates of the editor origin, and the canvas size: editor coordinates from
  // -kCanvasOrigin to +kCanvasOrigin are shown.
  static constexpr int kCanvasOrigin = 1000000;
  static constexpr double kConnectionEndDistance = 8.0;    // points: a click grabs a connection end
  static constexpr double kConnectionLineDistance = 15.0;  // points: a click hits a connection line
  static constexpr double kMoveThreshold = 2.0;            // points a drag must pass to move nodes
  // Time one pass may spend making the views of the margin around the visible area, at least (a
  // pass of thousands of boxes gets as long as it spent looking at them); the rest are made in
  // the passes that follow. The views of the visible area are all made at once.
  static constexpr double kMarginViewBudget = 0.004;  // seconds
  // A box gets its rows once at least this share of it shows from under the boxes above; a box
  // mostly hidden shows its header over a plain body (see MVNodeView::setRowsDeferred).
  static constexpr double kShownShareForRows = 0.25;

  explicit NodeEditorView(QWidget* parent = nullptr);
  ~NodeEditorView() override;

  // Registers the node views ("MVNodeView", "MVNodeViewNote") and the connection view with the
  // view factories. Idempotent; the parameter rows register themselves (MVParameterView).
  static void registerViewFactories();

  MVNodeController* nodeController() const { return controller_; }
  // Not owned (the document's); also makes this the controller's editor.
  void setNodeController(MVNodeController* controller);

  NodeEditorBackgroundView* canvas() const { return canvas_; }
  NodeEditorOverlayView* overlay() const { return overlay_; }
  // The connection curves, drawn by the overlay in one pass.
  NodeEditorConnectionLayer& connectionLayer() const { return *connectionLayer_; }

  // MVNodeControllerEditorDelegate
  void nodesChanged() override;
  void connectionsChanged() override;
  void moveNodeToTop(MVNode* node) override;
  void repaintCanvasArea(const QRect& area) override;
  void arrangeNodeViews() override;
  void copy() override;
  void paste() override;
  void resizeView() override;
  void initialize() override;
  void setSpaceHeldFlag(bool held) override;
  void scrollToNode(MVNode* node) override;
  MVConnection* currentlyEditedConnection() const override { return currentConnection_.get(); }
  void hideHoverControls() override;
  void restoreKeyboardFocus(MVNode* node) override;
  pf::Rect frame() const override;

  // NodeViewEditorView
  QMenu* contextMenuForNode(MVNode* node) override;
  void showWarningsForNode(MVNode* node) override;
  void nodeMoved(const MVNode& node) override;
  void animateConnectionsChanged() override;
  void editorMouseEvent(QWidget* source, QMouseEvent* event) override;
  pf::Point modelPointFromCanvas(QPointF canvasPoint) const override;
  QPointF canvasPointFromModel(pf::Point modelPoint) const override;
  std::optional<QPointF> socketCenterInCanvas(const MVParameterSocket* socket) const override;
  pf::Size keptFrameSize(const MVNode& node) const override;

  // The deferred pass (also run at once when no run loop is current): node views, connection
  // views and their order, then the scrollable size.
  void layoutPass();
  // While held, the deferred passes wait (a direct layoutPass() still runs); releasing runs the
  // pass held back. The window holds them while a just opened document's first preview image
  // is on its way, so that making the views of a large graph does not hold that image back.
  void holdDeferredPasses() { deferredPassesHeld_ = true; }
  void releaseDeferredPasses();
  bool areDeferredPassesHeld() const { return deferredPassesHeld_; }
  // Stops the pictures of every box for good (see MVParameterGraphicsView::stopPreview()): the
  // window closes, and the previews' threads end their passes now instead of drawing for boxes
  // whose nodes are about to go.
  void stopBoxPreviews();
  bool needsToUpdateNodes() const { return needsToUpdateNodes_; }
  // Whether anything waits for the deferred pass (views, their order, the scrollable size).
  bool needsLayoutPass() const
  {
    return needsToUpdateNodes_ || needsToRestackNodes_ || needsToUpdateConnections_ || needsToUpdateConnectionArea_ ||
           needsToReorderConnections_ || needsToResize_ || needsToUpdateViewArea_;
  }
  bool needsToUpdateConnections() const { return needsToUpdateConnections_; }
  bool isConnectionAnimationRunning() const { return connectionAnimationTimer_.isValid(); }

  // The view of a node or connection on this canvas; nullptr when it has none (also while it
  // lies away from the visible area).
  static MVNodeView* viewOfNode(const MVNode* node);
  static MVConnectionView* viewOfConnection(const MVConnection* connection);
  static MVConnectionView* viewOfConnection(const MVConnection& connection) { return viewOfConnection(&connection); }
  // The node's view, made now when it has none (wherever its box lies); nullptr when the node
  // is not on this canvas or has no view class.
  MVNodeView* makeViewOfNode(MVNode* node);
  // A node's box in canvas coordinates, with or without its view; empty when the node is not
  // on this canvas.
  QRectF nodeFrame(const MVNode* node) const;
  // A connection's two ends in canvas coordinates (from, to), with or without its view.
  std::pair<QPointF, QPointF> connectionEnds(const MVConnection* connection) const;
  // The area (canvas coordinates) within which nodes and connections get views.
  QRectF viewArea() const;
  // How many node and connection views the canvas holds now.
  int nodeViewCount() const;
  int connectionViewCount() const;
  // How many socket centres the canvas has looked up so far (each connection view's end placed
  // anew looks up one): what a move costs grows with the connections it moves.
  long long socketCenterLookups() const { return socketCenterLookups_; }
  // Whether views of the margin are still to be made in a coming pass.
  bool hasPendingViews() const { return pendingViewsTimer_.isValid(); }
  // Whether the node's box lies hidden whole under a box in front of it at the same place (as
  // pastes stack boxes): it has no view while it stays so, and hit tests pass it by.
  bool isHiddenUnderBox(const MVNode* node) const;

  // The nodes' ids from the bottom box up, as the boxes stack now (a box brought to the front
  // by a click stays in front); empty when they stack in the order of the graph's nodes, the
  // order in which a document read anew stacks them.
  std::vector<std::string> stackingOrderUnlessNodeOrder() const;
  // Stacks the boxes of the nodes named in `nodeIds` (from the bottom up) above the others, in
  // that order; the others keep theirs. Ids of no node of the graph are passed by.
  void restoreStackingOrder(const std::vector<std::string>& nodeIds);

  // Hit tests in canvas coordinates. Filters: 0 both, 1 inputs (to-ends), 2 outputs (from-ends).
  MVNode* nodeAtPoint(QPointF point) const;
  MVParameterSocket* socketAtLocation(QPointF point, int filter) const;
  MVConnection* connectionAtPoint(QPointF point) const;
  MVConnection* connectionWithEndAtLocation(QPointF point, int filter) const;

  // Moving and selecting.
  void prepareMoveOfSelectedNodes();
  void moveSelectedNodesToOffset(double x, double y);
  void endMoveOfSelectedNodes();
  void selectNodesInRect(QRectF rect, bool addition);
  void selectAll();
  void resetMouseDragStates();
  // Removes the selected nodes that can be deleted (one undo step).
  void deleteSelection();
  // The first node in array order whose view meets `rect` (canvas coordinates), other than
  // `disregarding`; notes count only when a node is disregarded. nullptr when none.
  MVNode* nodeIntersectingRect(QRectF rect, const MVNode* disregarding) const;
  // A file dropped at a canvas point becomes an import node once it is read (off the main thread
  // in the application, its bytes too); false when it could not be read at all (nothing is added;
  // in the application that is known only once read, and said as below). A file that is read and
  // found unreadable adds nothing and says why.
  bool dropFile(const std::filesystem::path& file, QPointF canvasPoint);

  // The editor coordinates shown at the viewport's top-left corner.
  QPointF visibleOrigin() const;
  void scrollToVisibleOrigin(QPointF origin);
  // Scrolls the least that shows `widget` (a view on the canvas) whole, with a margin.
  void scrollToShowWidget(const QWidget& widget);
  // The scrollable area and the visible area, in editor coordinates.
  QRectF contentRect() const { return contentRect_; }
  QRectF visibleRect() const;
  // The boxes of every node, united, in editor coordinates (with or without their views); null
  // without nodes. Nodes new since the last pass get their adapters first, not their views.
  QRectF nodesRect();
  // Where a node added without a pointer goes (a paste of graphics, the Node menu): a little up
  // and left of the middle of the visible area, so that its box sits about the middle.
  pf::Point newNodeLocation() const;

  // ---- Context menus (NodeEditorViewMenus.cpp) ----
  // The menus belong to the canvas (deleted with it; shown ones delete themselves on close).
  // Every command forwards to the graph controller, the node or the document, so each is one
  // undo step. The menu of a connection: what last passed through it (values, colours or
  // elements), a node to put on it, its removal; it selects the connection until it closes.
  QMenu* contextMenuForConnection(MVConnection* connection);
  // The menu of a right click at a canvas point: the connection's menu over a connection, else
  // "Add node" (placed at the point) and "Arrange nodes".
  QMenu* menuForEvent(QPointF canvasPoint);
  // The connection menu's picture of elements: 200 points wide, 15 to 220 high (15 without an
  // element), drawn at once on the calling (main) thread. Null without an image.
  QPixmap renderMenuGraphicsPreviewImageWithElement(const std::shared_ptr<const MVElement>& element);
  // The node whose menu was built last, and the connection whose menu is open.
  MVNode* currentMenuNode() const { return currentMenuNode_; }
  MVConnection* currentAddNodeConnection() const { return currentAddNodeConnection_.get(); }

  // ---- Node clipboard (NodeEditorViewClipboard.cpp) ----
  // Copy puts the selected nodes and their connections on the clipboard (nothing selected:
  // the clipboard keeps what it holds); cut copies, then deletes them. Paste adds an image on
  // the clipboard to the selected import node or a new one, and node records as new nodes.
  void cut();
  // Whether the Edit menu command of that title ("Copy", "Cut", "Paste") applies now.
  bool validateMenuItem(const QString& title) const;
  // Adds a node record's nodes and connections (MVNodeClipboard) and shows them at once.
  std::vector<MVNode*> addNodesAndConnectionsFromDictionary(const pf::PlistValue::Dictionary& record, bool paste);

  // The add-node menu open on a dropped new connection; nullptr when none.
  QMenu* addNodeMenu() const { return addNodeMenu_.data(); }
  bool isDraggingNodes() const { return mouseIsDraggingNodes_; }
  bool isDraggingConnection() const override { return mouseIsDraggingConnection_; }
  bool isDraggingSelectionBox() const { return mouseIsDraggingSelectionBox_; }
  bool spaceHeld() const { return spaceHeld_; }

protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Sees the application's pointer moves: those over a part of a box that does not follow the
  // pointer (a row, a label) reach no handler, and the hover highlight needs them.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class LayoutMark;

  static constexpr double kMinimumViewMargin = 400.0;  // points of margin around a small visible area
  static constexpr double kDropDistance = 0.5;  // views go this many margins beyond the view area
  // Steady-clock seconds, for the passes' budgets of time.
  static double wallClock();

  static MVNodeViewAdapter* adapterOf(const MVNode* node);
  // copy()'s work: the selected boxes' records encoded onto the pasteboard.
  void putSelectionOnPasteboard();
  // Takes this canvas's adapters (and with them the views) off the graph's nodes and connections.
  void releaseGraph();
  void nodeArrayUpdated();
  // Makes the views of the boxes that come into the view area and drops those far outside.
  void updateVisibleNodeViews();
  // The canvas's node views by stacking rank, lowest first (`except` left out), from the list
  // of views placed (nodeViews_), never from the canvas's children: those are mostly connection
  // views, thousands of them, and each layout pass would look at every one.
  using RankedViews = std::vector<std::pair<long, MVNodeView*>>;
  RankedViews rankedNodeViews(const MVNodeView* except) const;
  // Puts the node views on the canvas in the order of their stacking ranks, moving only those
  // out of that order (none after a select-all of boxes already in the graph's order).
  void restackNodeViews();
  // Places a new view by its stacking rank; `ranked` (the views placed so far, which takes the
  // new one in) saves a look through the canvas's children for each of many views. With
  // `deferRows` the box is made without its rows (MVNodeView::setRowsDeferred).
  void placeNewNodeView(MVNode* node, MVNodeViewAdapter* adapter, MVNodeView* view, RankedViews* ranked = nullptr,
                        bool deferRows = false);
  // The view that shows the node: its own, or that of the box it lies hidden under; nullptr
  // when neither has one.
  MVNodeView* viewShowingNode(const MVNode* node) const;
  // A place on the canvas: a box's frame in whole points.
  struct PlaceKey {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    static PlaceKey of(const QRectF& frame)
    {
      return {qRound(frame.x()), qRound(frame.y()), qRound(frame.width()), qRound(frame.height())};
    }
    bool operator==(const PlaceKey&) const = default;
    struct Hash {
      std::size_t operator()(const PlaceKey& key) const
      {
        std::size_t hash = std::hash<int>()(key.x);
        for (const int part : {key.y, key.width, key.height}) {
          hash = hash * 1000003u ^ std::hash<int>()(part);
        }
        return hash;
      }
    };
  };
  bool canDropNodeView(const MVNode* node, const MVNodeView* view) const;
  bool keepsConnectionView(const MVConnection* connection) const;
  // The shape that stands for a node's box while it has no view.
  const MVNodeViewShape& keptShape(const MVNode& node, const MVNodeViewAdapter& adapter) const;
  // A box's measured shape, standing for the boxes of its kind without a view.
  void keepMeasuredShape(const MVNodeViewShape& shape);
  // The node's shape key (MVNodeViewShape::keyOf), kept by its adapter where it can be.
  const std::string& shapeKeyOf(const MVNode& node, const MVNodeViewAdapter& adapter) const;
  // Moves a box (view or kept origin) to an editor origin without a notification.
  void moveNodeTo(MVNode* node, pf::Point origin);
  // With `ends` false, the views' ends are taken as they stand (only the visible area moved).
  void updateConnectionViews(bool ends = true);
  // Makes the view of `connection`, just under the overlay; or, with `underOverlay` false, on
  // top of the canvas, for the caller to raise the overlay once over the many it makes (each
  // restacking searches the canvas's children).
  MVConnectionView* addConnectionViewForConnection(MVConnection* connection, bool underOverlay = true);
  void rearrangeConnectionViews();
  void updateConnectionsOfNodes(const std::vector<const MVNode*>& nodes);
  void updateContentPosition();
  void updateScrollRanges();
  void animateConnectionsStep();
  // Marks the canvas for its deferred pass.
  void requestLayoutPass();

  // Pointer (NodeEditorViewPointer.cpp).
  void mouseDown(QMouseEvent* event, QPointF point, int clickCount);
  void mouseDragged(QMouseEvent* event, QPointF point);
  void mouseUp(QMouseEvent* event, QPointF point);
  void mouseMoved(QPointF point);
  // Connects, refuses or drops the dragged connection. A refused connection or move leaves the
  // graph and the undo stack as the press found them. A refusal's alert is not shown here but
  // handed back (title, text): the caller shows it once the drag state is cleared.
  std::optional<std::pair<std::string, std::string>> finishConnectionDrag(QPointF point);
  void cancelConnectionDrag();
  // An end taken from an output may make a new connection instead: over an input that can take
  // one from that output, the taken connection is back in its place and a new connection runs
  // from the output to the pointer; anywhere else the taken end follows the pointer again.
  void followTakenOutput(QPointF point);
  // Puts the end of an existing connection back on the socket it was taken from, at its place
  // among that socket's connections, recording nothing; false (the end still loose) when that
  // socket has gone or refuses it.
  bool putTakenEndBack(MVConnection* connection);
  void edgeScroll(QPointF point, QPointF delta);
  void showAddNodeMenuForNewConnection(MVConnection* connection, QPointF point);
  bool occludes(QPointF point, const QWidget* own) const;
  // Where `connection` stands among the canvas's children.
  int stackPosition(const MVConnection* connection) const;
  // Whether a box at `point` stands above the child at `position`.
  bool hiddenUnderBox(QPointF point, int position) const;
  bool connectionWouldLoop(const MVConnection* connection, const MVParameterSocket* target) const;
  void copySelectionForDrag();
  // Menus (NodeEditorViewMenus.cpp).
  void addNodeMenuItems(QMenu* menu, const QString& title, const std::vector<std::string>& keys,
                        void (NodeEditorView::*action)(const std::string&));
  void addConnectionPreviewSection(QMenu* menu, MVConnection& connection);
  void menuDuplicate();
  void addNodeAfter(const std::string& className);
  void replaceWithNode(const std::string& className);
  void menuReverseConnectionOrder();
  void menuUnlink();
  void menuNodeHelp();
  void menuDelete();
  void menuSelect(const QString& title);
  void menuAddNode(const std::string& className);
  void menuRemoveConnection();
  void menuDidClose();
  void dismissConnectionSelection();
  bool isCurrentConnection(const MVConnection* connection) const;
  // Clipboard (NodeEditorViewClipboard.cpp): an image into an import node (the selected one, or
  // a new one), once it is read; false when the clipboard held none.
  bool pasteImageData();
  // The box for a dropped file, or a pasted picture into the box `importId` ("": a new box), once
  // read; an alert says why when it is not readable.
  void addDroppedImport(pf::Point point, std::shared_ptr<const pf::PackedBytes> data,
                        MVParameterFile::DecodedGraphic decoded, const std::string& fileName);
  void takePastedImage(const std::string& importId, std::shared_ptr<const pf::PackedBytes> data,
                       MVParameterFile::DecodedGraphic decoded);
  void closeCopyUndoGroup();
  bool isEditingText() const;

  MVNodeController* controller_ = nullptr;  // not owned; the document's, outlives the canvas
  NodeEditorBackgroundView* canvas_ = nullptr;
  NodeEditorOverlayView* overlay_ = nullptr;
  std::unique_ptr<NodeEditorConnectionLayer> connectionLayer_;
  std::unique_ptr<LayoutMark> layoutMark_;
  // A Tab or Backtab key is down: the focus it moves is the user's, and the field it reaches is
  // scrolled into sight. Focus that the toolkit moves with a tab reason by itself (from a field
  // that was hidden to the next one) is not.
  bool tabKeyDown_ = false;
  bool needsToUpdateNodes_ = false;
  bool needsToUpdateConnections_ = false;
  // The visible area moved (a scroll): connection views come and go with it, but no end moved on
  // the canvas, so their ends are not looked up again (thousands of them per wheel notch).
  bool needsToUpdateConnectionArea_ = false;
  bool needsToReorderConnections_ = false;
  bool needsToRestackNodes_ = false;  // a box brought to the front: the views take their ranks' order
  bool needsToResize_ = false;
  bool layingOutScrollers_ = false;  // updateScrollRanges is showing or hiding the scrollers
  bool needsToUpdateViewArea_ = false;
  bool inLayoutPass_ = false;
  bool deferredPassesHeld_ = false;
  bool passHeldBack_ = false;  // a deferred pass came while held
  // Shapes measured from views, by MVNodeViewShape key; estimates for kinds never measured.
  std::unordered_map<std::string, MVNodeViewShape> measuredShapes_;
  std::uint64_t measuredShapesRevision_ = 0;  // counts the changes of measuredShapes_
  mutable std::unordered_map<std::string, MVNodeViewShape> estimatedShapes_;
  mutable std::string scratchKey_;
  // The boxes near the visible area hidden whole under another, with the view of the box in
  // front (null while that has none yet). Taken anew by every pass over the view area; a key
  // is only looked up for a node of the graph.
  std::unordered_map<const MVNode*, QPointer<MVNodeView>> coveredBy_;
  std::optional<double> marginStart_;  // steady-clock seconds; set in a pass once views are made
  double passScanSeconds_ = 0.0;       // this pass's looks at every box (view area, content size)
  long nextStackRank_ = 0;
  std::size_t nodesAtLastUpdate_ = 0;  // boxes gone since: their memory may go back
  // The node views placed on the canvas, lowest stacking rank first as of the last reading
  // (rankedNodeViews, which sorts it again after a box was brought to the front and lets go of
  // the views removed since).
  mutable std::vector<QPointer<MVNodeView>> nodeViews_;
  pf::Timer pendingViewsTimer_;
  QRectF contentRect_;  // editor coordinates: the scrollable area

  // Where a socket stands in the graph, by names: what a drag keeps of the socket an end was
  // taken from, since the node may go (an undo) while the button is held.
  struct SocketPlace {
    std::string nodeId;
    std::string parameterName;
    bool output = false;
    int index = 0;
  };
  static std::optional<SocketPlace> placeOf(const MVParameterSocket* socket);
  // The socket at that place now; nullptr when it has gone.
  MVParameterSocket* socketAt(const std::optional<SocketPlace>& place) const;
  // The note being resized, looked up by id: nullptr once it has gone.
  NoteNode* currentlyEditedNoteNode() const;

  // Pointer state. Model objects are held by guard or id: a modal alert, an undo or a
  // regeneration can take them away while the button is held.
  MVConnectionGuard currentConnection_;  // owned by the controller
  bool currentConnectionIsNew_ = false;
  std::optional<SocketPlace> detachedSocket_;  // the end an existing connection was grabbed by
  std::size_t detachedPosition_ = 0;          // its place among that socket's connections
  bool detachedToEnd_ = false;
  // The connection whose output end the press took; while the pointer is over an input that can
  // take a new connection from that output it is back in place, and currentConnection_ is the
  // new one (followTakenOutput).
  MVConnectionGuard takenFromOutput_;  // owned by the controller
  std::optional<pf::PlistValue::Array> connectionsUndoState_;
  std::string currentlyEditedNoteNodeId_;  // empty when no note is resized
  QPointF noteStartSize_;
  QPointF mouseDragStartPoint_;  // canvas coordinates
  QPointF lastPointerGlobal_;
  QPointer<QWidget> pressedWidget_;  // where the press went, until the release
  bool mouseIsDraggingNodes_ = false;
  bool mouseIsDraggingConnection_ = false;
  bool mouseIsDraggingSelectionBox_ = false;
  bool mouseIsDraggingNoteResize_ = false;
  bool mouseCopyNodeOnDrag_ = false;
  bool panning_ = false;
  bool copyUndoGroupOpen_ = false;  // an option-drag copy is one undo step with its move
  std::string copyUndoActionName_;  // that step's name, by the number of copies
  bool spaceHeld_ = false;
  double lastEdgeScrollTime_ = 0.0;
  QPointer<QMenu> addNodeMenu_;
  // Menus.
  MVNode* currentMenuNode_ = nullptr;               // owned by the controller; cleared when it goes
  MVConnectionGuard currentAddNodeConnection_;       // owned by the controller
  QPointF contextMenuLocation_;                     // canvas coordinates of the last menu
  std::unique_ptr<MVElementRenderer> menuPreviewRenderer_;  // made on first use
  pf::Timer menuCloseTimer_;
  pf::Timer addNodeMenuTimer_;  // drops an unused connection after its menu closed

  pf::Timer connectionAnimationTimer_;
  double connectionAnimationStart_ = 0.0;
  mutable long long socketCenterLookups_ = 0;
};
