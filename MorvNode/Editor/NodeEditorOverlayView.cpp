/*
 * Paints the editor's top layer in three steps: the connection layer's curves for the repainted
 * region, pulsing rings around the sockets a loose connection end could attach to, and the
 * drag-selection rectangle. The setters store state and call update(), and paintEvent reads that
 * state back. Each paint first runs updateSocketHighlightAnimation, which starts a repeating
 * run-loop timer while a loose end exists and stops it otherwise. The timer advances phase_, which
 * sets the ring radius and alpha. Ring positions are recomputed from the controller's nodes on
 * every paint.
 */
#include "MorvNode/Editor/NodeEditorOverlayView.h"

#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/NodeEditorConnectionLayer.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVConnection.h"
#include "MorvNode/Model/MVNode.h"

NodeEditorOverlayView::NodeEditorOverlayView(QWidget* parent)
  : QWidget(parent)
{
  // Pointer events pass through to the canvas and boxes beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

NodeEditorOverlayView::~NodeEditorOverlayView()
{
  // The timer's callback captures this, so it is stopped before the overlay goes.
  ringTimer_.invalidate();
}

void NodeEditorOverlayView::setCurrentlyEditedConnection(MVConnection* connection)
{
  connection_ = MVConnectionGuard(connection);
  update();
}

void NodeEditorOverlayView::setSelectionRect(QRectF rect)
{
  selectionRect_ = rect;
  update();
}

void NodeEditorOverlayView::setShowSelectionBox(bool show)
{
  showSelectionBox_ = show;
  update();
}

std::vector<QPointF> NodeEditorOverlayView::socketHighlightTargets() const
{
  std::vector<QPointF> targets;
  const MVConnection* connection = connection_.get();
  if (controller_ == nullptr || connection == nullptr || !connection->hasLooseEnd()) {
    return targets;
  }
  // With no destination socket, the loose end is the input end, so inputs are searched; otherwise
  // outputs are.
  const bool inputs = connection->toSocket() == nullptr;
  const MVParameterSocket* takenOutput = !inputs && takenOutput_ ? takenOutput_() : nullptr;
  const auto consider = [&](const MVParameterSocket& socket, bool isTarget) {
    // A socket contributes nothing unless its view comes through the parameter socket adapter and
    // is shown on its node.
    const auto* adapter = dynamic_cast<const MVParameterSocketViewAdapter*>(socket.socketView());
    const MVParameterSocketView* view = adapter != nullptr ? adapter->view() : nullptr;
    if (view != nullptr && view->isShownOnNode() && isTarget) {
      targets.push_back(view->socketCenterInEditorView());
    }
  };
  for (const auto& node : controller_->nodeArray()) {
    for (const auto& parameter : node->parameters()) {
      for (const auto& socket : inputs ? parameter->inputSockets() : parameter->outputSockets()) {
        consider(*socket, socket->canConnectConnection(connection));
      }
      if (takenOutput != nullptr) {
        for (const auto& socket : parameter->inputSockets()) {
          consider(*socket, socket->canConnectNewConnectionFrom(*takenOutput));
        }
      }
    }
  }
  return targets;
}

void NodeEditorOverlayView::updateSocketHighlightAnimation()
{
  const MVConnection* connection = connection_.get();
  if (connection == nullptr || !connection->hasLooseEnd()) {
    ringTimer_.invalidate();
    return;
  }
  if (!ringTimer_.isValid()) {
    if (pf::RunLoop* loop = pf::RunLoop::current()) {
      // The phase restarts at each start: sin(4.6) is about -0.99, so the ring begins near its
      // smallest. At 0.3 per 0.1 s tick, one pulse takes about 21 ticks, roughly 2.1 s.
      phase_ = 4.6;
      ringTimer_ = loop->scheduleRepeating(0.1, [this] {
        phase_ += 0.3;
        update();
      });
    }
  }
}

void NodeEditorOverlayView::paintEvent(QPaintEvent* event)
{
  QPainter painter(this);
  if (connectionLayer_ != nullptr) {
    connectionLayer_->paint(painter, event->region());
  }
  painter.setRenderHint(QPainter::Antialiasing);
  updateSocketHighlightAnimation();
  if (const MVConnection* connection = connection_.get(); connection != nullptr && connection->hasLooseEnd()) {
    const int type = static_cast<int>(connection->connectionType());
    // Types 1 and 2 have their own colours; any other type uses SocketValueEdge.
    QColor color = MVInterfaceAssets::color(type == 1 ? "ParameterColor" : type == 2 ? "ParameterGraphics" : "SocketValueEdge");
    // k runs from 0 to 1, so the radius goes from 10 to 18 while the alpha falls from 0.6 to 0.4:
    // the larger ring is fainter.
    const double k = (std::sin(phase_) + 1.0) / 2.0;
    const double radius = 10.0 + 8.0 * k;
    color.setAlphaF(static_cast<float>(0.6 - 0.2 * k));
    painter.setPen(QPen(color, 3.0));
    painter.setBrush(Qt::NoBrush);
    for (const QPointF& centre : socketHighlightTargets()) {
      painter.drawEllipse(centre, radius, radius);
    }
  }
  if (showSelectionBox_) {
    // The same highlight colour gives a 20% fill and an 80% outline.
    QColor tint = palette().color(QPalette::Highlight);
    QColor fill = tint;
    fill.setAlphaF(0.2F);
    tint.setAlphaF(0.8F);
    painter.setPen(QPen(tint, 1.0));
    painter.setBrush(fill);
    painter.drawRect(selectionRect_);
  }
}
