/*
 * Builds one parameter's row widget and keeps it in step with the parameter. initInterface lays
 * the row out top-down from a running y: the background box, then a header (a plain label or an
 * enable checkbox, with an optional drag-edit marker), then one socket view per socket.
 * updateInterface later syncs the header colour, text and check state, the markers and the box
 * highlight, then places the sockets and fits the height. Height and visibility changes reach the
 * node view through requestContainerLayout, which only acts when the parent is an
 * MVParameterViewContainer. Pointer events go to that container too, and a completed click on an
 * eligible drag-editable parameter selects it through the node controller.
 */
#include "MorvNode/Inspector/MVParameterView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Inspector/KeptCheckBox.h"
#include "MorvNode/Inspector/KeptTextLabel.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterSocketViewAdapter.h"
#include "MorvNode/Inspector/MVParameterViewAdapter.h"
#include "MorvNode/Inspector/MVParameterViewContainer.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeDelegate.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "Platform/GeometryStrings.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// Set as a dynamic Qt property on child widgets; resizeToFit skips any child where it reads true.
constexpr const char* kIgnoredByFit = "morvIgnoredByResizeToFit";
constexpr int kHeaderX = 9;             // points from the row's left edge
constexpr int kHeaderHeight = 12;       // points
constexpr int kMarkerSize = 10;         // points, drag-edit marker
constexpr int kCheckboxShift = 3;       // points the enable checkbox sits right of the header

}  // namespace

MVParameterView::MVParameterView(QWidget* parent)
  : QWidget(parent)
{
  // Only a starting size: resizeToFit replaces the height with the bottom of the visible content,
  // which is 0 for a row with none.
  resize(200, 100);
}

MVParameterView::~MVParameterView() = default;

void MVParameterView::registerBaseRows()
{
  registerRow<MVParameter, MVParameterView>();
}

std::unique_ptr<MVParameterInterfaceDelegate> MVParameterView::makeAdapter(MVParameterView* row)
{
  return std::make_unique<MVParameterViewAdapter>(row);
}

MVParameterView* MVParameterView::rowOf(const MVParameter& parameter)
{
  // Only an adapter of this exact class yields a row; any other delegate, or none, gives nullptr.
  const auto* adapter = dynamic_cast<const MVParameterViewAdapter*>(parameter.parameterView());
  return adapter != nullptr ? adapter->view() : nullptr;
}

QFont MVParameterView::labelFont()
{
  QFont font = QApplication::font();
  // Only the size is fixed; family and other attributes follow the application font.
  font.setPixelSize(10);
  return font;
}

QFont MVParameterView::primaryFont()
{
  QFont font = QApplication::font();
  font.setPixelSize(12);
  return font;
}

std::vector<QWidget*> MVParameterView::keyViews() const
{
  std::vector<QWidget*> fields;
  // Only the first and last fields are collected: nullptr entries are dropped and a row whose
  // first and last are the same widget lists it once, so the result holds 0, 1 or 2 widgets. Rows
  // with fields in between must override.
  for (QWidget* field : {firstKeyView(), lastKeyView()}) {
    if (field != nullptr && std::find(fields.begin(), fields.end(), field) == fields.end()) {
      fields.push_back(field);
    }
  }
  return fields;
}

void MVParameterView::setIgnoredByResizeToFit(QWidget* control)
{
  if (control != nullptr) {
    control->setProperty(kIgnoredByFit, true);
  }
}

void MVParameterView::setParameter(MVParameter* parameter)
{
  // Only stores the pointer; nothing is built until initInterface.
  parameter_ = parameter;
}

void MVParameterView::initInterface()
{
  // Returns without setting interfaceBuilt_, so later width changes never place controls for this
  // row.
  if (parameter_ == nullptr) {
    FeedbackManager::log("Warning, MVParameterView initInterface called with no parameter set");
    return;
  }
  // Runs before any layout value is read below.
  parameter_->prepareForInterface();
  interfaceBuildingPositionY_ = 0.0;
  // A zero from the parameter keeps whatever spacing was set earlier through
  // setLayoutSpaceAbove/Below instead of resetting it.
  if (parameter_->layoutSpaceAbove() != 0) {
    layoutSpaceAbove_ = parameter_->layoutSpaceAbove();
  }
  if (parameter_->layoutSpaceBelow() != 0) {
    layoutSpaceBelow_ = parameter_->layoutSpaceBelow();
  }
  // Order matters: the header advances interfaceBuildingPositionY_ for the subclass controls that
  // follow, while sockets are made at y 0 and only placed by updateSocketInterface.
  buildBackgroundBox();
  buildHeader();
  buildSocketViews();
  interfaceBuilt_ = true;
}

void MVParameterView::buildBackgroundBox()
{
  // A tinted row gets an always-shown NodeBackgroundAlt box; a drag-editable row without tint gets
  // a DragEditBackground box, hidden until updateInterface finds it selected. For a tinted
  // drag-editable row, updateInterface still switches the shown state by the selection.
  if (!parameter_->layoutBackgroundTint() && parameter_->dragEditTransformType() == 0) {
    return;
  }
  hasBackgroundBox_ = true;
  backgroundBoxFillName_ = "DragEditBackground";
  backgroundBoxShown_ = false;
  if (parameter_->layoutBackgroundTint()) {
    backgroundBoxFillName_ = "NodeBackgroundAlt";
    backgroundBoxShown_ = true;
  }
}

void MVParameterView::buildHeader()
{
  if (!parameter_->layoutShowHeaderLabel() && !parameter_->layoutHasEnableToggle()) {
    return;
  }
  // initInterface has just reset the running y and the box adds none, so the header starts at top
  // 0.
  const int top = static_cast<int>(std::lround(interfaceBuildingPositionY_));
  const QString toolTip = QString::fromStdString(parameter_->tooltip());
  if (parameter_->layoutHasEnableToggle()) {
    headerButton_ = new KeptCheckBox(this);
    headerButton_->setFont(labelFont());
    headerButton_->setToolTip(toolTip);
    headerButton_->move(kHeaderX + kCheckboxShift, top);
    fitHeaderButton(headerText());
    connect(headerButton_, &QCheckBox::clicked, this, [this] { enableButtonPressed(); });
    // The checkbox advances the running y by its height minus 2, the label by its height plus 2: a
    // 18-point checkbox and a 14-point label both put the next control at 16.
    interfaceBuildingPositionY_ += headerButton_->height() - 2;
  } else {
    headerLabel_ = new KeptTextLabel(this);
    headerLabel_->setElideMode(Qt::ElideRight);
    headerLabel_->setFont(labelFont());
    headerLabel_->setToolTip(toolTip);
    headerLabel_->move(kHeaderX, top);
    headerLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    MVAppearance::applyTextColor(headerLabel_, MVInterfaceAssets::color("NodeParameterLabel"));
    headerLabel_->setText(headerText());
    placeHeaderLabel();
    interfaceBuildingPositionY_ += headerLabel_->height() + 2;
  }
  // A null image name means the row gets no marker.
  if (const char* image = InspectorImages::transformImageName(parameter_->dragEditTransformType(),
                                                              dynamic_cast<const MVParameterValue2D*>(parameter_) != nullptr)) {
    dragEditTransformMarker_ = new QLabel(this);
    dragEditTransformMarker_->setObjectName(image);
    // With width 200 the marker spans x 180 to 190, 2 points right of where headerRight ends the
    // header's room (178); resizeEvent keeps the same offset from the right edge.
    dragEditTransformMarker_->setGeometry(width() - 20, top + 1, kMarkerSize, kMarkerSize);
    dragEditTransformMarker_->setToolTip(
      tr("When selected, this parameter can be edited by clicking and dragging in the preview view"));
    dragEditTransformMarker_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
}

QString MVParameterView::headerText() const
{
  return QString::fromStdString(!parameter_->displayHeaderName().empty() ? parameter_->displayHeaderName()
                                                                         : parameter_->displayName());
}

int MVParameterView::headerRight() const
{
  // The header's room ends at the drag-edit marker when the row has one.
  const bool marker = parameter_ != nullptr && parameter_->dragEditTransformType() != 0;
  // Decided by the parameter's transform type, not by whether a marker widget exists. Width 200
  // gives 178 with a marker, 190 without.
  return marker ? width() - 22 : width() - 10;
}

void MVParameterView::placeHeaderLabel()
{
  // A text longer than the header's room goes on more lines.
  const int room = std::max(0, headerRight() - kHeaderX);
  const int top = headerLabel_->y();
  // At least 12 points even when the font's metrics are smaller.
  const int lineHeight = std::max(kHeaderHeight, headerLabel_->fontMetrics().height());
  InspectorControls::placeName(*headerLabel_, top, QRect(kHeaderX, top, room, lineHeight), room);
}

void MVParameterView::fitHeaderButton(const QString& title)
{
  // The checkbox's room is measured from its own x (header x plus 3), not from the header's left
  // edge.
  InspectorControls::setFittedTitle(*headerButton_, title, std::max(0, headerRight() - headerButton_->x()));
}

void MVParameterView::buildSocketViews()
{
  // Sockets start at y 0; inputs sit at x 0, outputs at the width the row has now. A socket whose
  // view can't be made is logged and skipped, so a vector's indices can drift from the socket
  // list's.
  auto build = [this](const MVParameterSocketList& sockets, float x,
                      std::vector<MVParameterSocketView*>& views) {
    for (const auto& socket : sockets) {
      MVParameterSocketView* view = MVParameterSocketView::socketViewAt(x, 0.0F, socket.get(), this);
      if (view == nullptr) {
        FeedbackManager::log("Error, %@ failed to create MVParameterSocketView for socket %@", description(),
                             socket != nullptr ? socket->description() : std::string("(null)"));
        continue;
      }
      views.push_back(view);
    }
  };
  build(parameter_->inputSockets(), 0.0F, inputSocketViews_);
  build(parameter_->outputSockets(), static_cast<float>(width()), outputSocketViews_);
}

void MVParameterView::updateInterface()
{
  // With no parameter the socket pass returns at once, yet the height is still fitted to the
  // children.
  if (parameter_ == nullptr) {
    FeedbackManager::log("Warning, MVParameterView updateInterface called with no parameter set");
    updateSocketInterface();
    resizeToFit();
    return;
  }
  const bool dragEditable = parameter_->dragEditTransformType() != 0;
  const char* colorName = dragEditable && parameter_->layoutDragEditSelected() ? "DragEditColor" : "NodeParameterLabel";
  // Compares pointers, not text: both candidates are string literals from the line above, so the
  // follow call is made only when the chosen name switches.
  if (colorName != headerColorName_) {
    headerColorName_ = colorName;
    MVAppearance::follow(this, "header colour",
                         [this, colorName] { showHeaderColor(MVInterfaceAssets::color(colorName)); });
  }
  if (dragEditTransformMarker_ != nullptr) {
    dragEditTransformMarker_->setHidden(parameter_->layoutHidden());
  }
  const QString header = headerText();
  // The label is measured again only when its text really changed.
  if (headerLabel_ != nullptr && headerLabel_->text() != header) {
    headerLabel_->setText(header);
    placeHeaderLabel();
  }
  if (headerButton_ != nullptr) {
    headerButton_->setChecked(parameter_->enabled());
    if (InspectorControls::fittedTitle(*headerButton_) != header) {
      fitHeaderButton(header);
    }
  }
  if (animationMarker_ != nullptr) {
    // The keyframe marker shows only for an animated, enabled parameter that isn't hidden.
    animationMarker_->setVisible(parameter_->animated() && parameter_->enabled() && !parameter_->layoutHidden());
  }
  // Only drag-editable rows switch their box with the selection. The parent is repainted because
  // the node view paints the box beyond the row's own area.
  if (dragEditable && hasBackgroundBox_) {
    const bool shown = parameter_->layoutDragEditSelected();
    if (shown != backgroundBoxShown_) {
      backgroundBoxShown_ = shown;
      if (parentWidget() != nullptr) {
        parentWidget()->update();
      }
    }
  }
  updateSocketInterface();
  resizeToFit();
}

void MVParameterView::showHeaderColor(const QColor& color)
{
  // An unchanged colour returns early, so the marker image is not rendered again.
  if (color == headerColor_) {
    return;
  }
  headerColor_ = color;
  if (dragEditTransformMarker_ != nullptr) {
    dragEditTransformMarker_->setPixmap(
      MVInterfaceAssets::image(dragEditTransformMarker_->objectName().toStdString(), kMarkerSize, color));
  }
  if (headerLabel_ != nullptr) {
    MVAppearance::applyTextColor(headerLabel_, color);
  }
  if (headerButton_ != nullptr) {
    MVAppearance::applyTextColor(headerButton_, color);
  }
}

void MVParameterView::updateSocketInterface()
{
  if (parameter_ == nullptr) {
    return;
  }
  auto place = [this](const MVParameterSocketList& sockets) {
    // The index counts every socket, including ones without a view, so each socket's y follows its
    // place in the parameter's list; inputs and outputs each start at 0.
    int index = 0;
    for (const auto& socket : sockets) {
      const auto* adapter = dynamic_cast<const MVParameterSocketViewAdapter*>(socket->socketView());
      if (MVParameterSocketView* view = adapter != nullptr ? adapter->view() : nullptr) {
        if (!socket->tooltip().empty()) {
          view->setToolTip(QString::fromStdString(socket->tooltip()));
        }
        // A disabled socket is hidden but keeps its index and so its slot.
        view->setVisible(socket->enabled());
        view->move(view->x(), static_cast<int>(std::lround(socketInterfaceLocationForSocket(index))));
      }
      ++index;
    }
  };
  place(parameter_->inputSockets());
  place(parameter_->outputSockets());
}

double MVParameterView::socketInterfaceLocationForSocket(int index) const
{
  (void)index;
  return 0.0;
}

void MVParameterView::resizeToFit()
{
  // Hidden children, socket views and children marked by setIgnoredByResizeToFit don't count. A
  // label at 0, 14 high, and a field at 16, 20 high, give a height of 36.
  int bottom = 0;
  for (QObject* child : children()) {
    auto* control = qobject_cast<QWidget*>(child);
    if (control == nullptr || control->isHidden() || qobject_cast<MVParameterSocketView*>(control) != nullptr ||
        control->property(kIgnoredByFit).toBool()) {
      continue;
    }
    bottom = std::max(bottom, control->y() + control->height());
  }
  // An unchanged height neither resizes nor asks the container to stack, so repeated updates cause
  // no layout loop.
  if (bottom == height()) {
    return;
  }
  resize(width(), bottom);
  requestContainerLayout();
}

void MVParameterView::layoutRow()
{
  if (parameter_ == nullptr) {
    return;
  }
  if (parameter_->layoutHidden()) {
    setHidden(true);
    return;
  }
  setHidden(false);
  updateInterface();
}

void MVParameterView::setVisible(bool visible)
{
  // visible equal to isHidden() means the state really flips; only then, and only inside a parent,
  // is the container asked, before the change is applied.
  if (visible == isHidden() && parentWidget() != nullptr) {
    requestContainerLayout();
  }
  QWidget::setVisible(visible);
}

void MVParameterView::requestContainerLayout()
{
  if (auto* container = dynamic_cast<MVParameterViewContainer*>(parentWidget())) {
    container->rowNeedsLayout();
  }
}

void MVParameterView::enableButtonPressed()
{
  if (parameter_ != nullptr && headerButton_ != nullptr) {
    parameter_->setEnabled(headerButton_->isChecked());
  }
}

void MVParameterView::valueControlChanged(QObject* sender)
{
  FeedbackManager::log("Base class valueControlChanged: %@",
                       sender != nullptr ? std::string(sender->metaObject()->className()) : std::string("(null)"));
}

std::string MVParameterView::description() const
{
  const QRect frame = geometry();
  return pf::format("<%@ for parameter %@ (%@)>", metaObject()->className(),
                    parameter_ != nullptr ? parameter_->description() : std::string("(null)"),
                    pf::rectString(pf::Rect(frame.x(), frame.y(), frame.width(), frame.height())));
}

QRect MVParameterView::backgroundBoxRect() const
{
  // Width 200, height 30, 4 above and 6 below give (1, -4, 198, 40): the box is inset a point on
  // each side and reaches past the row's top and bottom.
  return QRect(1, -layoutSpaceAbove_, std::max(0, width() - 2), height() + layoutSpaceAbove_ + layoutSpaceBelow_);
}

QColor MVParameterView::backgroundBoxColor() const
{
  // A row without a box gives an invalid QColor.
  return backgroundBoxFillName_ != nullptr ? MVInterfaceAssets::color(backgroundBoxFillName_) : QColor();
}

MVParameterViewContainer* MVParameterView::forwardToContainer(QMouseEvent* event)
{
  auto* container = dynamic_cast<MVParameterViewContainer*>(parentWidget());
  if (container != nullptr) {
    container->rowMouseEvent(this, event);
  }
  // Accepted even without a container, so the event never reaches the parent widget.
  event->accept();
  return container;
}

void MVParameterView::mousePressEvent(QMouseEvent* event)
{
  // A press on one of the row's sockets drags a connection: the row is not clicked.
  const MVParameterViewContainer* container = forwardToContainer(event);
  // A press counts as in the row unless the container, having seen it, reports it dragging a
  // connection.
  mouseDownInView_ = container == nullptr || !container->isDraggingConnection();
}

void MVParameterView::mouseMoveEvent(QMouseEvent* event)
{
  forwardToContainer(event);
}

void MVParameterView::mouseDoubleClickEvent(QMouseEvent* event)
{
  forwardToContainer(event);
  // A double click always counts as a press in the row, dragging or not.
  mouseDownInView_ = true;
}

void MVParameterView::mouseReleaseEvent(QMouseEvent* event)
{
  // The container's handling of the release may delete this row, which the guard detects before
  // any member is touched.
  QPointer<MVParameterView> alive(this);
  forwardToContainer(event);
  if (alive.isNull()) {
    return;  // the release ended the node (a drop that removed it)
  }
  // Cleared before the checks, so each press yields at most one selection.
  const bool wasDown = mouseDownInView_;
  mouseDownInView_ = false;
  if (!wasDown || parameter_ == nullptr) {
    return;
  }
  const MVNode* node = parameter_->node();
  // Selection needs a drag-editable, enabled, visible parameter that isn't selected already, can
  // be edited and whose node, if any, is not in reference mode.
  if (parameter_->dragEditTransformType() != 0 && parameter_->enabled() && !parameter_->layoutHidden() &&
      (node == nullptr || !node->referenceMode()) && !parameter_->layoutDragEditSelected() &&
      parameter_->canEditValue()) {
    if (MVNodeDelegate* controller = parameter_->nodeController()) {
      controller->dragEditParameterSelected(parameter_);
    }
  }
}

void MVParameterView::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  // Inputs stay on the left edge and the header on the top-left; outputs, the header's width
  // and the drag-edit marker follow the right edge.
  const int half = MVParameterSocketView::kSize / 2;
  // Output sockets are centred on the right edge, half their size beyond it.
  for (MVParameterSocketView* view : outputSocketViews_) {
    view->move(width() - half, view->y());
  }
  if (headerLabel_ != nullptr) {
    placeHeaderLabel();
  }
  if (dragEditTransformMarker_ != nullptr) {
    dragEditTransformMarker_->move(width() - 20, dragEditTransformMarker_->y());
  }
  // Only a width change on a built row places the controls again; the height change that
  // resizeToFit itself makes keeps the width and so doesn't recurse.
  if (interfaceBuilt_ && parameter_ != nullptr && event->oldSize().width() != width()) {
    placeControlsForWidth();
    updateSocketInterface();
    resizeToFit();
  }
}

namespace {
constexpr const char* kCommitsWhenEditingEnds = "morvalisCommitsWhenEditingEnds";
}

void MVParameterView::commitsWhenEditingEnds(QPlainTextEdit& area)
{
  // Marks the area and at once starts its history afresh from the current text.
  area.setProperty(kCommitsWhenEditingEnds, true);
  textCommitted(area);
}

void MVParameterView::textCommitted(QPlainTextEdit& area)
{
  // Dropping the undo and redo stacks and the modified flag makes the committed text the start of
  // the area's own history.
  area.document()->clearUndoRedoStacks();
  area.document()->setModified(false);
}

bool MVParameterView::isCommittedWhenEditingEnds(const QPlainTextEdit& area)
{
  return area.property(kCommitsWhenEditingEnds).toBool();
}
