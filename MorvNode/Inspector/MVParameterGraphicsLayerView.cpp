/*
 * The row of one graphics layer: its name, a transparent menu button laid over the name, an eye
 * button at the right, and a line edit swapped in for the name while renaming. Two flags,
 * mouseOverFlag_ (set by enter and leave events) and renameMode_ (set by the Rename action), drive
 * what updateInterface shows, and each change of them calls it again. The menu, from the button or
 * a right click, offers rename, move, delete and duplicate. The last four hand the parameter to
 * its ArtboardNode, so they do something only when the node is an ArtboardNode.
 */
#include "MorvNode/Inspector/MVParameterGraphicsLayerView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/InspectorIcons.h"
#include "MorvNode/Inspector/KeptToolButton.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

MVParameterGraphicsLayerView::MVParameterGraphicsLayerView(QWidget* parent) : MVParameterView(parent)
{
  // Hovering repaints the row, and paintEvent fills the hover highlight while mouseOverFlag_ is
  // set.
  setAttribute(Qt::WA_Hover);
}

void MVParameterGraphicsLayerView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterGraphicsLayer*>(parameter);
  MVParameterView::setParameter(parameter);
}

void MVParameterGraphicsLayerView::initInterface()
{
  // The base class builds its part first; top is read only after it.
  MVParameterView::initInterface();
  if (parameter_ == nullptr) {
    FeedbackManager::log("Warning, MVParameterGraphicsLayerView initInterface called with no parameter set");
    return;
  }
  setLayoutSpaceBelow(parameter_->layoutSpaceBelow());
  const int top = static_cast<int>(interfaceBuildingPositionY());
  const int w = width();
  parameterFieldLabel_ = InspectorControls::label(this, QString(), "ParameterGraphicsLabel", true);
  // The widths leave room for the eye at w - 26. With a width of 200, the label is 181 wide, the
  // menu button spans 9 to 172 and the eye spans 174 to 192.
  parameterFieldLabel_->setGeometry(10, top, std::max(0, w - 19), 20);

  layerRenameField_ = new QLineEdit(this);
  // The field sits 2 points higher and 2 points taller than the label, so its frame surrounds the
  // name's line.
  layerRenameField_->setGeometry(10, top - 2, std::max(0, w - 19), 22);
  // This text is replaced by the layer's name each time renaming starts.
  layerRenameField_->setText(QStringLiteral("Text"));
  layerRenameField_->hide();
  // editingFinished comes on Return and on loss of focus; both end the rename.
  connect(layerRenameField_, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });

  layerMenuButton_ = new QToolButton(this);
  // The button covers the name, so a click on the name opens the menu; it stops short of the eye.
  layerMenuButton_->setGeometry(9, top, std::max(0, w - 37), 18);
  layerMenuButton_->setAutoRaise(true);
  // A style sheet keeps the colours of the moment it is set: it names the text colour of the
  // appearance in use, and is set anew for another.
  MVAppearance::follow(layerMenuButton_, "style sheet", [button = layerMenuButton_] {
    button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; color: %1; }")
                            .arg(QApplication::palette().color(QPalette::ButtonText).name(QColor::HexArgb)));
  });
  layerMenuButton_->setToolTip(tr("Click for layer options"));
  layerMenuButton_->setFocusPolicy(Qt::NoFocus);
  // The menu opens on the press, not on release.
  connect(layerMenuButton_, &QToolButton::pressed, this, [this] { layerMenuButtonPressed(); });

  layerVisibleButton_ = new KeptToolButton(this);
  layerVisibleButton_->setGeometry(w - 26, top + 1, 18, 18);
  layerVisibleButton_->setCheckable(true);
  layerVisibleButton_->setAutoRaise(true);
  layerVisibleButton_->setFocusPolicy(Qt::NoFocus);
  MVAppearance::follow(layerVisibleButton_, "icon", [button = layerVisibleButton_] {
    QIcon eye;
    const QColor ink = MVInterfaceAssets::color("ParameterGraphicsLabel");
    eye.addPixmap(InspectorIcons::image("DisplayHidden", 16, ink), QIcon::Normal, QIcon::Off);
    eye.addPixmap(InspectorIcons::image("DisplayVisible", 16, ink), QIcon::Normal, QIcon::On);
    button->setIcon(eye);
  });
  layerVisibleButton_->setToolTip(tr("Click to toggle layer visibility"));
  connect(layerVisibleButton_, &QToolButton::clicked, this, [this] { layerVisibleButton(); });

  // The controls take 20 points of the row.
  setInterfaceBuildingPositionY(top + 20);
}

void MVParameterGraphicsLayerView::updateInterface()
{
  if (parameter_ != nullptr && parameterFieldLabel_ != nullptr) {
    parameterFieldLabel_->setText(QString::fromStdString(parameter_->displayName()));
    parameterFieldLabel_->setHidden(!parameter_->enabled() || renameMode_);
    // A hidden layer's name is drawn at half strength, in its colour rather than through an
    // opacity effect (which would draw the label through a picture made on every repaint).
    const double strength = parameter_->visible() ? 1.0 : 0.5;
    // follow runs again whenever the appearance changes, with the strength captured here, so a new
    // call on each update keeps the colour matched to the layer's current visibility.
    MVAppearance::follow(parameterFieldLabel_, "text colour", [label = parameterFieldLabel_, strength] {
      QColor ink = MVInterfaceAssets::color("ParameterGraphicsLabel");
      if (ink.isValid()) {
        ink.setAlphaF(ink.alphaF() * strength);
        // The colour is applied only when it differs, so repeated updates do not restyle an
        // unchanged label.
        if (label->palette().color(QPalette::WindowText) != ink) {
          MVAppearance::applyTextColor(label, ink);
        }
      }
    });
    // While hovered, the label is 20 points narrower so that it ends before the eye shown then.
    parameterFieldLabel_->resize(std::max(0, width() - (mouseOverFlag_ ? 39 : 19)), parameterFieldLabel_->height());
    layerVisibleButton_->setChecked(parameter_->visible());
    // The eye shows on hover, and always for a hidden layer so its state stays visible; it never
    // shows during renaming.
    layerVisibleButton_->setVisible((mouseOverFlag_ || !parameter_->visible()) && !renameMode_);
    layerMenuButton_->setHidden(renameMode_);
    layerRenameField_->setVisible(renameMode_);
    update();
  }
  MVParameterView::updateInterface();
}

double MVParameterGraphicsLayerView::socketInterfaceLocationForSocket(int) const
{
  // Every socket sits 2 points below the label's top, whatever its index.
  return parameterFieldLabel_ != nullptr ? parameterFieldLabel_->y() + 2.0 : 0.0;
}

QMenu* MVParameterGraphicsLayerView::layerContextMenu()
{
  if (parameter_ == nullptr) {
    return nullptr;
  }
  // The menu has no parent: its caller owns it and either deletes it or sets WA_DeleteOnClose.
  auto* menu = new QMenu(tr("Layer"));
  menu->addAction(tr("Rename '%1'").arg(QString::fromStdString(parameter_->displayName())), this,
                  [this] { layerMenuRename(); });
  auto* artboard = dynamic_cast<ArtboardNode*>(parameter_->node());
  const bool first = artboard != nullptr && artboard->isLayerFirstLayer(parameter_);
  const bool last = artboard != nullptr && artboard->isLayerLastLayer(parameter_);
  // A layer that is both first and last gets only Rename and Duplicate. With no ArtboardNode,
  // first and last are both false, so every action is listed.
  if (!(first && last)) {
    menu->addSeparator();
    if (!first) {
      menu->addAction(tr("Move up"), this, [this] { layerMenuMoveUp(); });
    }
    if (!last) {
      menu->addAction(tr("Move down"), this, [this] { layerMenuMoveDown(); });
    }
    menu->addSeparator();
    menu->addAction(tr("Delete"), this, [this] { layerMenuDelete(); });
  }
  menu->addAction(tr("Duplicate"), this, [this] { layerMenuDuplicate(); });
  return menu;
}

void MVParameterGraphicsLayerView::layerMenuButtonPressed()
{
  QMenu* menu = layerContextMenu();
  if (menu == nullptr || layerMenuButton_ == nullptr) {
    FeedbackManager::log("Warning, %@ menuButtonPressed, no context menu to show", description());
    // A menu built for a missing button has no owner, so it is deleted here.
    delete menu;
    return;
  }
  // Clears the pressed look, since popup returns at once and no release ends the press.
  layerMenuButton_->setDown(false);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(QCursor::pos() + QPoint(2, 0));
}

void MVParameterGraphicsLayerView::contextMenuEvent(QContextMenuEvent* event)
{
  QMenu* menu = layerContextMenu();
  if (menu == nullptr) {
    return;
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

void MVParameterGraphicsLayerView::layerVisibleButton()
{
  if (parameter_ != nullptr) {
    // The click has already toggled the button, so its checked state is the new visibility.
    parameter_->setVisible(layerVisibleButton_->isChecked());
  }
}

void MVParameterGraphicsLayerView::layerMenuRename()
{
  if (parameter_ == nullptr) {
    return;
  }
  renameMode_ = true;
  layerRenameField_->setText(QString::fromStdString(parameter_->displayName()));
  layerRenameField_->show();
  layerRenameField_->setFocus(Qt::OtherFocusReason);
  layerRenameField_->selectAll();
  // With renameMode_ set, this hides the label, the menu button and the eye, and shows the field.
  updateInterface();
}

void MVParameterGraphicsLayerView::controlTextDidEndEditing()
{
  // A second editingFinished, such as a focus loss after Return, finds renameMode_ cleared and
  // does nothing.
  if (!renameMode_) {
    return;
  }
  // Rename mode ends first: storing the name lays the row out again.
  renameMode_ = false;
  const std::string name = layerRenameField_->text().toStdString();
  // An empty or unchanged name keeps the layer's current name.
  if (parameter_ != nullptr && !name.empty() && name != parameter_->displayName()) {
    parameter_->setDisplayName(name);
  }
  updateInterface();
}

void MVParameterGraphicsLayerView::layerMenuMoveUp()
{
  if (auto* artboard = parameter_ != nullptr ? dynamic_cast<ArtboardNode*>(parameter_->node()) : nullptr) {
    // moveLayer takes a step: -1 moves the layer up one place, 1 moves it down.
    artboard->moveLayer(parameter_, -1);
  }
}

void MVParameterGraphicsLayerView::layerMenuMoveDown()
{
  if (auto* artboard = parameter_ != nullptr ? dynamic_cast<ArtboardNode*>(parameter_->node()) : nullptr) {
    artboard->moveLayer(parameter_, 1);
  }
}

void MVParameterGraphicsLayerView::layerMenuDelete()
{
  if (auto* artboard = parameter_ != nullptr ? dynamic_cast<ArtboardNode*>(parameter_->node()) : nullptr) {
    artboard->removeLayer(parameter_);
  }
}

void MVParameterGraphicsLayerView::layerMenuDuplicate()
{
  if (auto* artboard = parameter_ != nullptr ? dynamic_cast<ArtboardNode*>(parameter_->node()) : nullptr) {
    artboard->duplicateLayer(parameter_);
  }
}

void MVParameterGraphicsLayerView::enterEvent(QEnterEvent* event)
{
  MVParameterView::enterEvent(event);
  mouseOverFlag_ = true;
  updateInterface();
}

void MVParameterGraphicsLayerView::leaveEvent(QEvent* event)
{
  MVParameterView::leaveEvent(event);
  mouseOverFlag_ = false;
  updateInterface();
}

void MVParameterGraphicsLayerView::paintEvent(QPaintEvent* event)
{
  if (mouseOverFlag_) {
    QPainter painter(this);
    QColor hover = MVInterfaceAssets::color("NodeBackgroundHover");
    // The fill is inset one point at each side, and uses the palette's Midlight when the asset
    // colour is invalid.
    painter.fillRect(rect().adjusted(1, 0, -1, 0), hover.isValid() ? hover : palette().color(QPalette::Midlight));
  }
  MVParameterView::paintEvent(event);
}

void MVParameterGraphicsLayerView::resizeEvent(QResizeEvent* event)
{
  MVParameterView::resizeEvent(event);
  if (parameterFieldLabel_ == nullptr) {
    return;
  }
  // These are the widths and the eye position from initInterface, kept for the new width; heights
  // and tops are unchanged.
  layerRenameField_->resize(std::max(0, width() - 19), layerRenameField_->height());
  layerMenuButton_->resize(std::max(0, width() - 37), layerMenuButton_->height());
  layerVisibleButton_->move(width() - 26, layerVisibleButton_->y());
  // The same hover-dependent width as in updateInterface.
  parameterFieldLabel_->resize(std::max(0, width() - (mouseOverFlag_ ? 39 : 19)), parameterFieldLabel_->height());
}
