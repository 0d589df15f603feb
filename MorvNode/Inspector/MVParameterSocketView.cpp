/*
 * Draws and locates a socket's marker. socketViewAt makes the widget, centres its frame on the
 * socket point and hands the socket an adapter that refers to it. The editor then asks for the
 * centre in node-layer coordinates, which are summed from the view's, row's and node's positions,
 * and tests points against it. A hover-highlight change triggers a repaint. paintEvent picks
 * colours by socket type and the drawn half by direction, and paints through KeptLook under a key
 * made of every value the drawing depends on.
 */
#include "MorvNode/Inspector/MVParameterSocketView.h"

#include <cmath>
#include <numbers>
#include <utility>

#include <QPainter>
#include <QPainterPath>

#include "MorvNode/Inspector/KeptLook.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVParameterSocket.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Types 1 and 2 get their own ring colours; 0 and any other value fall back to the value ring.
const char* edgeColorName(int connectionType)
{
  switch (connectionType) {
  case 1:
    return "SocketColorEdge";
  case 2:
    return "SocketGraphicsEdge";
  default:
    return "SocketValueEdge";
  }
}

// The dot's fill; types other than 1 and 2 take the node background.
const char* dotColorName(int connectionType)
{
  switch (connectionType) {
  case 1:
    return "ParameterColor";
  case 2:
    return "ParameterGraphics";
  default:
    return "NodeBackground";
  }
}

}  // namespace

MVParameterSocketView::MVParameterSocketView(QWidget* parent)
  : QWidget(parent)
{
  setAttribute(Qt::WA_TransparentForMouseEvents);  // the editor hit-tests sockets itself
}

MVParameterSocketView* MVParameterSocketView::socketViewAt(float x, float y, MVParameterSocket* socket, QWidget* parent)
{
  if (socket == nullptr) {
    return nullptr;
  }
  auto* view = new MVParameterSocketView(parent);
  // Rounded so that the frame's centre lies within half a point of (x, y). For x = 20.3 the left
  // edge is lround(12.3) = 12.
  view->setGeometry(static_cast<int>(std::lround(x - kSize / 2.0)), static_cast<int>(std::lround(y - kSize / 2.0)),
                    kSize, kSize);
  view->socket_ = socket;
  // The socket owns the adapter from here on.
  socket->setSocketView(std::make_unique<MVParameterSocketViewAdapter>(view));
  return view;
}

QPointF MVParameterSocketView::socketCenterInEditorView() const
{
  const QWidget* row = parentWidget();
  const QWidget* node = row != nullptr ? row->parentWidget() : nullptr;
  const QPointF half(width() / 2.0, height() / 2.0);
  if (node == nullptr) {
    FeedbackManager::log("Warning, socket %@ socketCenterInEditorView called when socket is not placed two superviews",
                         description());
    return QPointF(pos()) + half;
  }
  // This holds only while each widget is a direct child of the next. For example, pos (-8, 4) in a
  // row at (0, 30) in a node at (100, 50) gives (92, 84) plus (8, 8), which is (100, 92).
  return QPointF(pos() + row->pos() + node->pos()) + half;
}

bool MVParameterSocketView::isEditorViewPointNearSocket(QPointF point) const
{
  const QPointF d = point - socketCenterInEditorView();
  // Uses Euclidean distance, so a point exactly 10 points away does not count as near.
  return std::hypot(d.x(), d.y()) < kNearDistance;
}

bool MVParameterSocketView::isShownOnNode() const
{
  const QWidget* row = parentWidget();
  const QWidget* node = row != nullptr ? row->parentWidget() : nullptr;
  if (node == nullptr || !isVisibleTo(node)) {
    return false;
  }
  // Only the centre is tested, not the frame. With y = -8 the centre is 0 and counts as inside;
  // with y = -9 it is -1 and counts as outside.
  const double centre = y() + height() / 2.0;
  return centre >= 0.0 && centre < row->height();
}

void MVParameterSocketView::setHoverHighlight(bool hoverHighlight)
{
  if (hoverHighlight_ == hoverHighlight) {
    return;
  }
  hoverHighlight_ = hoverHighlight;
  requestDisplay();
}

void MVParameterSocketView::requestDisplay()
{
  // Counted for displayRequestCount, so a caller can check that a redraw was asked.
  ++displayRequests_;
  update();
}

QColor MVParameterSocketView::edgeColor(int connectionType)
{
  return MVInterfaceAssets::color(edgeColorName(connectionType));
}

int MVParameterSocketView::connectionType() const
{
  if (socket_ == nullptr) {
    FeedbackManager::log("Warning, %@ connectionType requested when it has no parameter", description());
    return 0;
  }
  return static_cast<int>(socket_->socketType());
}

std::string MVParameterSocketView::description() const
{
  return pf::format("<%@ for %@>", "MVParameterSocketView", socket_ != nullptr ? socket_->description() : "(null)");
}

void MVParameterSocketView::paintEvent(QPaintEvent*)
{
  // Without a socket, the marker is drawn as a value-type full circle, with a dot only when
  // highlighted.
  const int type = socket_ != nullptr ? static_cast<int>(socket_->socketType()) : 0;
  const int direction = socket_ != nullptr ? static_cast<int>(socket_->socketDirection()) : 0;
  const QColor fill = MVInterfaceAssets::color("EditorBackgroundSockets");
  const QColor edge = edgeColor(type);
  // Outputs (direction 2) always carry the dot; other sockets carry it only while highlighted.
  const bool dotted = direction == 2 || hoverHighlight_;
  const QColor dotColor = dotted ? MVInterfaceAssets::color(dotColorName(type)) : QColor();
  // Sockets come in a few looks, kept between paints.
  KeptLook::Key key(u's');
  key.add(direction).add(hoverHighlight_);
  for (const QColor& color : {fill, edge, dotColor}) {
    // The validity flag is part of the key, so an invalid colour never shares a key with a valid
    // one of the same rgba.
    key.add(color.isValid()).add(color.rgba());
  }
  KeptLook::paint(*this, std::move(key), [&](QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const QPointF centre(w / 2.0, h / 2.0);
    // The one-point inset leaves room for the 1-point stroke: in the 16-point frame the radius is
    // 7.
    const double radius = w / 2.0 - 1.0;

    // The half inside the node: an input's disc opens to the right, an output's to the left (in
    // screen terms, angles counter-clockwise from the positive x axis as QPainterPath takes
    // them).
    QPainterPath arc;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // The half path is left open. fillPath closes it implicitly and covers the half disc, while
    // strokePath draws only the curved edge.
    if (direction == 1) {
      arc.arcMoveTo(circle, 90);
      arc.arcTo(circle, 90, -180);
    } else if (direction == 2) {
      arc.arcMoveTo(circle, 90);
      arc.arcTo(circle, 90, 180);
    } else {
      arc.addEllipse(circle);
    }
    if (fill.isValid()) {
      painter.fillPath(arc, fill);
    }
    if (edge.isValid()) {
      painter.strokePath(arc, QPen(edge, 1.0));
    }
    if (dotted) {
      // The dot is 7 points across when highlighted (16 - 2 × 4.5) and 5 points otherwise.
      const double inset = hoverHighlight_ ? 4.5 : 5.5;
      const QRectF dot(inset, inset, w - 2 * inset, h - 2 * inset);
      painter.setPen(edge.isValid() ? QPen(edge, 1.0) : QPen(Qt::NoPen));
      painter.setBrush(dotColor.isValid() ? QBrush(dotColor) : QBrush(Qt::NoBrush));
      painter.drawEllipse(dot);
    }
  });
}
