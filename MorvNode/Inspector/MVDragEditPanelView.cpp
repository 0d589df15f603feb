#include "MorvNode/Inspector/MVDragEditPanelView.h"

#include <algorithm>
#include <limits>

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QResizeEvent>
#include <QToolButton>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeClass.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterValue2D.h"

namespace {

std::string headerOrDisplayName(const MVParameter& parameter)
{
  return parameter.displayHeaderName().empty() ? parameter.displayName() : parameter.displayHeaderName();
}

}  // namespace

MVDragEditPanelView::MVDragEditPanelView(QWidget* parent) : QWidget(parent)
{
  // The type above the name, both whole in this platform's fonts; the icon and the buttons
  // centred beside them.
  QFont small = font();
  small.setPixelSize(9);
  const int headerHeight = QFontMetrics(small).height();
  const int titleHeight = QFontMetrics(font()).height();
  const int height = std::max(kMargin + headerHeight + titleHeight + kMargin, kButtonSize + 2 * kMargin);
  setFixedHeight(height);
  resize(200, height);
  const int textTop = (height - headerHeight - titleHeight) / 2;
  buttonTop_ = (height - kButtonSize) / 2;
  nodeIconView_ = new QLabel(this);
  nodeIconView_->setGeometry(6, buttonTop_, kButtonSize, kButtonSize);
  nodeIconView_->setScaledContents(true);
  nodeHeaderLabel_ = new QLabel(this);
  nodeHeaderLabel_->setFont(small);
  nodeHeaderLabel_->setGeometry(6, textTop, 100, headerHeight);
  nodeTitleLabel_ = new QLabel(this);
  nodeTitleLabel_->setGeometry(6, textTop + headerHeight, 100, titleHeight);
  parameterLabel_ = new QLabel(this);
  parameterLabel_->setFont(small);
  MVAppearance::setTextColor(parameterLabel_, "DragEditColor");
  parameterLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  parameterLabel_->hide();
  hide();
}

MVDragEditPanelView::~MVDragEditPanelView()
{
  setNodeController(nullptr);
}

void MVDragEditPanelView::setNodeController(MVNodeController* controller)
{
  if (controller_ != nullptr && controller_->dragEdit().panel() == this) {
    controller_->dragEdit().setPanel(nullptr);
  }
  controller_ = controller;
  if (controller_ != nullptr) {
    controller_->dragEdit().setPanel(this);
    dragEditInterfaceChanged();
  }
}

std::vector<QToolButton*> MVDragEditPanelView::visibleButtons() const
{
  return {buttons_.begin(), buttons_.begin() + static_cast<std::ptrdiff_t>(shownCount_)};
}

void MVDragEditPanelView::dragEditInterfaceChanged()
{
  if (controller_ == nullptr) {
    return;
  }
  const std::vector<MVParameter*>& available = controller_->dragEdit().availableParameters();
  // Every made button shows another parameter now: each gets its image and tool tip again as
  // it is laid out.
  preparedCount_ = 0;
  if (available.empty()) {
    shownCount_ = 0;
    hide();
    return;
  }
  show();
  const std::vector<MVNode*>& selected = controller_->selectedNodesArray();
  int x = 6;
  if (selected.size() > 1) {
    nodeIconView_->hide();
    nodeHeaderLabel_->setText(tr("Selected"));
    nodeTitleLabel_->setText(tr("Multiple nodes"));
  } else if (!selected.empty()) {
    const MVNode* node = selected.front();
    nodeHeaderLabel_->setText(QString::fromStdString(node->nodeClass().displayTypeName));
    nodeTitleLabel_->setText(QString::fromStdString(node->displayName()));
    const QPixmap icon = InspectorImages::iconNamed(node->iconName());
    MVAppearance::follow(nodeIconView_, "picture", [view = nodeIconView_, icon] {
      view->setPixmap(InspectorImages::tintedTemplate(icon, view->palette().color(QPalette::WindowText)));
    });
    nodeIconView_->setVisible(!icon.isNull());
    if (!icon.isNull()) {
      x = nodeIconView_->x() + nodeIconView_->width() + 3;
    }
  }
  nodeHeaderLabel_->move(x, nodeHeaderLabel_->y());
  nodeTitleLabel_->move(x, nodeTitleLabel_->y());
  nodeTitleLabel_->resize(nodeTitleLabel_->sizeHint().width(), nodeTitleLabel_->height());
  nodeHeaderLabel_->resize(nodeHeaderLabel_->sizeHint().width(), nodeHeaderLabel_->height());
  updateDragEditButtonSelection();
}

QToolButton* MVDragEditPanelView::preparedButton(std::size_t index)
{
  if (index >= buttons_.size()) {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(button, &QToolButton::clicked, this, [this, button] { buttonPressed(button); });
    buttons_.push_back(button);
  }
  QToolButton* button = buttons_[index];
  if (index < preparedCount_) {
    return button;
  }
  // Buttons are laid out in order, so the prepared ones are always the first.
  preparedCount_ = index + 1;
  const MVParameter& parameter = *controller_->dragEdit().availableParameters()[index];
  if (const char* image = InspectorImages::transformImageName(parameter.dragEditTransformType(),
                                                              dynamic_cast<const MVParameterValue2D*>(&parameter) != nullptr)) {
    MVAppearance::follow(button, "icon", [button, image] {
      button->setIcon(QIcon(MVInterfaceAssets::image(image, 16, MVInterfaceAssets::color("DragEditColor"))));
    });
  }
  const MVNode* node = parameter.node();
  button->setToolTip(QString::fromStdString((node != nullptr ? node->displayFullName() : std::string()) + " : " +
                                            headerOrDisplayName(parameter)));
  return button;
}

void MVDragEditPanelView::dragEditSelectionChanged()
{
  if (controller_ != nullptr && isVisible()) {
    updateDragEditButtonSelection();
  }
}

bool MVDragEditPanelView::isLaidOutByParent() const
{
  const QLayout* layout = parentWidget() != nullptr ? parentWidget()->layout() : nullptr;
  return layout != nullptr && layout->indexOf(this) >= 0;
}

int MVDragEditPanelView::visibleWidth() const
{
  // Laid out above the preview, the strip takes the preview's width; on its own it grows with
  // its buttons, as far as its parent shows it.
  if (isLaidOutByParent()) {
    return width();
  }
  return parentWidget() != nullptr ? parentWidget()->width() - x() : std::numeric_limits<int>::max();
}

void MVDragEditPanelView::updateDragEditButtonSelection()
{
  if (controller_ == nullptr) {
    return;
  }
  const std::vector<MVParameter*>& available = controller_->dragEdit().availableParameters();
  const MVParameter* chosen = controller_->dragEdit().dragEditParameter();
  int x = nodeTitleLabel_->x() + std::max(nodeTitleLabel_->width(), nodeHeaderLabel_->width()) + 10;
  const int y = buttonTop_;
  const QString chosenName = chosen != nullptr ? QString::fromStdString(headerOrDisplayName(*chosen)) : QString();
  if (chosen != nullptr) {
    parameterLabel_->setText(chosenName);
    parameterLabel_->resize(parameterLabel_->sizeHint());
  }
  bool chosenShown = false;
  // Only the buttons that fit whole inside the strip are shown: a button cut by its edge would
  // look like a different control. A selection of thousands of boxes offers thousands of
  // parameters, so those beyond the edge are neither made nor laid out (more as the strip
  // widens): widgets out of sight would cost their making, their looks and Qt's clipping of
  // every sibling, for nothing.
  const int edge = visibleWidth();
  const MVNode* previousNode = nullptr;
  std::size_t index = 0;
  for (; index < available.size(); ++index) {
    const MVParameter* parameter = available[index];
    if (index > 0 && parameter->node() != previousNode) {
      x += kNodeGroupGap;
    }
    if (x > edge - kButtonSize) {
      break;
    }
    previousNode = parameter->node();
    QToolButton* button = preparedButton(index);
    if (parameter == chosen) {
      chosenShown = true;
      // The chosen button widens by its name; near the edge the name is shortened to the room
      // left, so that the button still ends inside the strip.
      const int room = edge - x - kButtonSize;
      if (parameterLabel_->width() > room) {
        parameterLabel_->setText(
          parameterLabel_->fontMetrics().elidedText(chosenName, Qt::ElideRight, std::max(0, room)));
        parameterLabel_->resize(std::min(parameterLabel_->sizeHint().width(), room), parameterLabel_->height());
      }
      button->setChecked(true);
      // Beside-text style puts the image in the button's left square (the text stays empty:
      // the label over the rest names the parameter).
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      button->setGeometry(x, y, kButtonSize + parameterLabel_->width(), kButtonSize);
      parameterLabel_->move(x + kButtonSize, y + (kButtonSize - parameterLabel_->height()) / 2);
      x += parameterLabel_->width() + 1;
    } else {
      button->setChecked(false);
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      button->setGeometry(x, y, kButtonSize, kButtonSize);
    }
    button->show();
    x += kButtonSize + 1;
  }
  shownCount_ = index;
  for (; index < buttons_.size() && buttons_[index]->isVisibleTo(this); ++index) {
    buttons_[index]->hide();
    buttons_[index]->setChecked(false);
  }
  parameterLabel_->setVisible(chosenShown);
  if (chosenShown) {
    parameterLabel_->raise();
  }
  if (!isLaidOutByParent()) {
    resize(x + 10, height());
  }
}

void MVDragEditPanelView::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  // Widened above the preview: the buttons that now fit are made.
  if (controller_ != nullptr && isLaidOutByParent() && event->size().width() != event->oldSize().width() &&
      !controller_->dragEdit().availableParameters().empty()) {
    updateDragEditButtonSelection();
  }
}

void MVDragEditPanelView::buttonPressed(QToolButton* button)
{
  if (controller_ == nullptr) {
    return;
  }
  const auto found = std::find(buttons_.begin(), buttons_.end(), button);
  controller_->dragEdit().dragEditParameterButtonPressed(static_cast<int>(found - buttons_.begin()));
  updateDragEditButtonSelection();
}
