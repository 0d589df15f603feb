/*
 * Paints the canvas background from a cached grid tile and passes every mouse event on it to the
 * editor. initColors and the colour setters drop the tile. paintEvent rebuilds the tile whenever
 * it is null or drawn for another device pixel ratio. It then lays the tile across the dirty
 * rectangle with an offset from gridOrigin_, so the lines stay in place across repaints.
 */
#include "MorvNode/Editor/NodeEditorBackgroundView.h"

#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"

NodeEditorBackgroundView::NodeEditorBackgroundView(QWidget* parent)
  : QWidget(parent)
{
  setMouseTracking(true);
  // The tile covers every dirty pixel, so Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A change of colour appearance rereads the colours; the tile they drop is rebuilt at the next
  // paint.
  MVAppearance::follow(this, "colours", [this] {
    initColors();
    update();
  });
}

void NodeEditorBackgroundView::initColors()
{
  gridColor_ = MVInterfaceAssets::color("EditorBackgroundGrid");
  if (!gridColor_.isValid()) {
    gridColor_ = Qt::blue;
  }
  backgroundColor_ = MVInterfaceAssets::color("EditorBackground");
  if (!backgroundColor_.isValid()) {
    backgroundColor_ = Qt::white;
  }
  gridTile_ = QPixmap();
}

std::vector<double> NodeEditorBackgroundView::verticalGridLines(double left, double width, double originOffset)
{
  std::vector<double> lines;
  // With left 45, width 40 and offset 0, the loop runs i = 2 to 4, giving lines at 40.5, 60.5 and
  // 80.5; the line just left of the area is included.
  const double start = left - originOffset;
  for (long long i = static_cast<long long>(std::trunc(start / kGridSpacing));
       static_cast<double>(i) <= (start + width) / kGridSpacing; ++i) {
    // The half point centres a one-point line on a pixel at ratio 1.
    lines.push_back(kGridSpacing * static_cast<double>(i) + 0.5 + originOffset);
  }
  return lines;
}

void NodeEditorBackgroundView::makeGridTile(double ratio)
{
  const double side = kGridSpacing * kGridTileCells;
  // Rounded up so the 160-point tile is covered at any ratio; at 1.5 it is 240 pixels square.
  QPixmap tile(QSize(static_cast<int>(std::ceil(side * ratio)), static_cast<int>(std::ceil(side * ratio))));
  tile.setDevicePixelRatio(ratio);
  QPainter painter(&tile);
  // Source mode writes the background colour unblended onto the uninitialised pixmap.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(QRectF(0, 0, side, side), backgroundColor_);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The lines as the whole background draws them, each across the tile.
  QPainterPath grid;
  // side - 1 gives eight lines, 0.5 to 140.5; the one at 160.5 belongs to the next tile.
  for (double x : verticalGridLines(0.0, side - 1.0)) {
    grid.moveTo(x, 0.0);
    grid.lineTo(x, side);
  }
  // The same positions serve for the horizontal lines, since the grid is square.
  for (double y : verticalGridLines(0.0, side - 1.0)) {
    grid.moveTo(0.0, y);
    grid.lineTo(side, y);
  }
  painter.setPen(QPen(gridColor_, 1.0));
  painter.drawPath(grid);
  painter.end();
  gridTile_ = std::move(tile);
}

void NodeEditorBackgroundView::paintEvent(QPaintEvent* event)
{
  QPainter painter(this);
  const QRectF dirty = event->rect();
  const double ratio = painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
  // Rebuilt also when the widget moves to a screen with another pixel ratio.
  if (gridTile_.isNull() || gridTile_.devicePixelRatio() != ratio) {
    makeGridTile(ratio);
  }
  // Tiles are laid from the grid origin: where in its tile the dirty area's corner falls.
  const double side = kGridSpacing * kGridTileCells;
  // Kept non-negative: -30 in a 160-point tile gives 130, so areas left of or above the grid
  // origin line up too.
  auto within = [side](double value) {
    const double rest = std::fmod(value, side);
    return rest < 0.0 ? rest + side : rest;
  };
  painter.drawTiledPixmap(dirty, gridTile_,
                          QPointF(within(dirty.x() - gridOrigin_.x()), within(dirty.y() - gridOrigin_.y())));
}

void NodeEditorBackgroundView::mousePressEvent(QMouseEvent* event)
{
  // Accepted so the press does not go on to the parent widget; the editor gets it through the
  // signal.
  emit mouseEventReceived(event);
  event->accept();
}

void NodeEditorBackgroundView::mouseMoveEvent(QMouseEvent* event)
{
  emit mouseEventReceived(event);
  event->accept();
}

void NodeEditorBackgroundView::mouseReleaseEvent(QMouseEvent* event)
{
  emit mouseEventReceived(event);
  event->accept();
}

void NodeEditorBackgroundView::mouseDoubleClickEvent(QMouseEvent* event)
{
  emit mouseEventReceived(event);
  event->accept();
}
