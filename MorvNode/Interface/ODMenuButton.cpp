/*
 * Opens a menu on a left-button press, taking the menu from the delegate when one is set and
 * otherwise using the stored one. Sizing and painting share kChevronRoom: sizeHint widens the
 * button by it, labelRect takes it back off the right end so the label centres in the rest, and
 * chevronRect places the chevron inside it.
 */
#include "MorvNode/Interface/ODMenuButton.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "Shared/FeedbackManager/FeedbackManager.h"

ODMenuButton::ODMenuButton(QWidget* parent)
  : QPushButton(parent)
{
}

void ODMenuButton::setShowChevron(bool show)
{
  showChevron_ = show;
  updateGeometry();
  update();
}

void ODMenuButton::showPopUpMenu()
{
  if (menuDelegate_ != nullptr) {
    // The delegate's answer replaces menu_ on every press, so a delegate that returns nullptr also
    // clears a menu stored earlier.
    menu_ = menuDelegate_->menuForButton(*this);
  }
  if (!menu_) {
    FeedbackManager::log("Warning, %@ pressed with no menu", "<ODMenuButton '" + text().toStdString() + "'>");
    return;
  }
  // The menu's top left corner goes 3 pixels below the button's bottom edge, level with its left
  // edge.
  menu_->popup(mapToGlobal(QPoint(0, height() + 3)));
}

void ODMenuButton::mousePressEvent(QMouseEvent* event)
{
  // The press is accepted and QPushButton's own press handling is not run, so the menu opens on
  // the press itself rather than on release.
  if (event->button() == Qt::LeftButton) {
    setDown(true);
    showPopUpMenu();
    setDown(false);
    event->accept();
    return;
  }
  QPushButton::mousePressEvent(event);
}

QSize ODMenuButton::sizeHint() const
{
  QSize size = QPushButton::sizeHint();
  if (drawsChevron()) {
    size.rwidth() += kChevronRoom;
  }
  return size;
}

QSize ODMenuButton::minimumSizeHint() const
{
  // The whole text: a menu button's title is never cut.
  return sizeHint();
}

QRectF ODMenuButton::chevronRect() const
{
  // Width 100: right = 100 - (18 - 10) / 2 = 96, so the chevron spans x 86 to 96, 4 pixels in from
  // each side of the 82 to 100 room; height 24 puts its top at y 9, 6 pixels tall.
  const double right = width() - (kChevronRoom - kChevronWidth) / 2.0;
  return QRectF(right - kChevronWidth, height() / 2.0 - 3.0, kChevronWidth, 6.0);
}

QRect ODMenuButton::labelRect() const
{
  return drawsChevron() ? rect().adjusted(0, 0, -kChevronRoom, 0) : rect();
}

void ODMenuButton::paintEvent(QPaintEvent*)
{
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  // The bevel covers the whole button, but the label is drawn only in labelRect, so its text
  // centres left of the chevron's room.
  option.rect = labelRect();
  painter.drawControl(QStyle::CE_PushButtonLabel, option);
  if (!drawsChevron()) {
    return;
  }
  // A small downward chevron in its own place at the right end.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(0.6);
  painter.setPen(QPen(palette().color(QPalette::ButtonText), 1.5));
  const QRectF box = chevronRect();
  painter.drawPolyline(QPolygonF({box.topLeft(), QPointF(box.center().x(), box.bottom()), box.topRight()}));
}
