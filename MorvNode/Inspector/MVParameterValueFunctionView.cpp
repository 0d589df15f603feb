/*
 * Draws an inspector row with a fixed-height graph of a function parameter, plus an optional
 * current-time marker. initInterface creates graphSizeView_, an empty child that reserves the
 * graph's rectangle and carries the tooltip, and a TimeMarker when the layout shows time.
 * paintEvent builds a FunctionGraph from functionValueFor and the parameter's min and max values
 * within that rectangle, then strokes its axes, ticks and curve onto the row. updateInterface
 * moves the marker to layoutCurrentTime and asks for a repaint.
 */
#include "MorvNode/Inspector/MVParameterValueFunctionView.h"

#include <QPainter>
#include <QPainterPath>

#include "MorvNode/Inspector/FunctionGraph.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVParameterValueFunction.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

constexpr int kGraphX = 12;
constexpr int kMarkerWidth = 10;

// The current-time marker: a thin line with a small head, as on the timeline.
class TimeMarker : public QWidget {
public:
  // The marker lets mouse events through to the row beneath it.
  explicit TimeMarker(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
  void paintEvent(QPaintEvent*) override
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = MVInterfaceAssets::color("DragEditColor");
    if (!color.isValid()) {
      color = Qt::red;
    }
    const double middle = width() / 2.0;
    painter.setPen(QPen(color, 1.0));
    // The stem starts 3 points down, under the head; in a 10-point-wide marker both are centred at
    // 5, and the head spans 2 to 8.
    painter.drawLine(QPointF(middle, 3), QPointF(middle, height()));
    QPainterPath head;
    head.moveTo(middle - 3, 0);
    head.lineTo(middle + 3, 0);
    head.lineTo(middle, 4);
    head.closeSubpath();
    painter.fillPath(head, color);
  }
};

}  // namespace

MVParameterValueFunctionView::MVParameterValueFunctionView(QWidget* parent) : MVParameterView(parent) {}

void MVParameterValueFunctionView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterValueFunction*>(parameter);
  MVParameterView::setParameter(parameter);
}

void MVParameterValueFunctionView::initInterface()
{
  setLayoutSpaceBelow(5);
  MVParameterView::initInterface();
  // Without a parameter nothing is built, so updateInterface and paintEvent, which check for it,
  // do nothing more.
  if (parameter_ == nullptr) {
    FeedbackManager::log("Warning, %@ initInterface called with no parameter set", description());
    return;
  }
  graphSizeView_ = new QWidget(this);
  graphSizeView_->setGeometry(kGraphX, static_cast<int>(interfaceBuildingPositionY()), std::max(0, width() - 25),
                              kGraphHeight);
  // With no tooltip the graph area passes mouse events to the row; with one it takes them so the
  // tooltip can show.
  graphSizeView_->setAttribute(Qt::WA_TransparentForMouseEvents, parameter_->tooltip().empty());
  if (!parameter_->tooltip().empty()) {
    graphSizeView_->setToolTip(QString::fromStdString(parameter_->tooltip()));
  }
  if (parameter_->layoutShowTime()) {
    // A child of the row, not of the graph: at the graph's ends half the marker lies outside it.
    timeMarkerView_ = new TimeMarker(this);
    // The marker is 3 points below the graph's top and 6 points shorter than the graph.
    timeMarkerView_->setGeometry(graphSizeView_->x(), graphSizeView_->y() + 3, kMarkerWidth, kGraphHeight - 6);
  }
}

void MVParameterValueFunctionView::updateInterface()
{
  if (parameter_ != nullptr && parameter_->layoutShowTime() && timeMarkerView_ != nullptr) {
    const double t = parameter_->layoutCurrentTime();
    // The marker's centre is at graph x + t × (width - 3) + 2: with the graph at 12 and 175 wide,
    // t of 0.5 centres it at 100, and t of 1 centres it at 186, one point short of the right edge.
    const double x = graphSizeView_->x() + t * (graphSizeView_->width() - 3) + 2 - timeMarkerView_->width() / 2.0;
    timeMarkerView_->move(static_cast<int>(std::lround(x)), timeMarkerView_->y());
  }
  // The row repaints so the curve reflects the parameter's current values.
  update();
  MVParameterView::updateInterface();
}

void MVParameterValueFunctionView::paintEvent(QPaintEvent* event)
{
  MVParameterView::paintEvent(event);
  if (parameter_ == nullptr || graphSizeView_ == nullptr) {
    return;
  }
  MVParameterValueFunction& function = *parameter_;
  // The graph is rebuilt on every paint from graphSizeView_'s geometry, which is in row
  // coordinates because it is a child of the row, so drawing on the row lines up with it.
  const FunctionGraph graph([&function](double t) { return function.functionValueFor(t); }, function.minValue(),
                            function.maxValue(), QRectF(graphSizeView_->geometry()));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor axisColor = MVInterfaceAssets::color("GraphAxisColor");
  if (!axisColor.isValid()) {
    axisColor = QColor::fromRgbF(0.8, 0.8, 0.8);
  }
  QPainterPath axes;
  // The axes and ticks go into one path, stroked once with round joins.
  axes.moveTo(graph.verticalAxis().p1());
  axes.lineTo(graph.verticalAxis().p2());
  for (const QLineF& tick : graph.ticks()) {
    axes.moveTo(tick.p1());
    axes.lineTo(tick.p2());
  }
  axes.moveTo(graph.horizontalAxis().p1());
  axes.lineTo(graph.horizontalAxis().p2());
  QPen axisPen(axisColor, 1.0);
  axisPen.setJoinStyle(Qt::RoundJoin);
  painter.strokePath(axes, axisPen);

  QColor curveColor = MVInterfaceAssets::color("GraphLineStrokeColor");
  if (!curveColor.isValid()) {
    curveColor = QColor::fromRgbF(0.2, 0.2, 0.2);
  }
  QPen curvePen(curveColor, 2.0);
  curvePen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(curvePen);
  painter.drawPolyline(graph.curve());
}

void MVParameterValueFunctionView::resizeEvent(QResizeEvent* event)
{
  MVParameterView::resizeEvent(event);
  if (graphSizeView_ != nullptr) {
    // Only the width follows the row; the height stays kGraphHeight, and the time marker is placed
    // by updateInterface.
    graphSizeView_->resize(std::max(0, width() - 25), kGraphHeight);
  }
}
