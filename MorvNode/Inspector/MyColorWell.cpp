/*
 * Keeps one colour dialog for the process and one pointer to the well it edits. activate points
 * that pointer at a well and seeds the dialog with the well's colour. The dialog's
 * currentColorChanged handler then writes each new colour into that well and emits colorChanged,
 * while closing the dialog or deactivating clears the target. An event filter on the dialog's
 * parts brackets each left-button press and release with pickStarted and pickEnded on the target
 * well. Both pointers are QPointers, so a destroyed well or dialog reads as null.
 */
#include "MorvNode/Inspector/MyColorWell.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

QPointer<QColorDialog>& sharedDialog()
{
  // Never destroyed: the application's post routine may read it after static destructors ran.
  static auto* dialog = new QPointer<QColorDialog>();
  return *dialog;
}

// The well the dialog edits; null when none.
QPointer<MyColorWell>& activeWell()
{
  static QPointer<MyColorWell> well;
  return well;
}

void deleteSharedDialog()
{
  // Runs from the application's post routine. The QPointer gives null if the dialog is already
  // gone, and deleting null does nothing.
  delete sharedDialog().data();
}

// Tells the target well when a button goes down anywhere in the dialog, and the same well when
// it comes up again (even if another well became the target meanwhile).
class DialogPresses final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
        static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (type == QEvent::MouseButtonPress) {
        // A press that a part ignores is sent again to its parent, which carries the same filter.
        // A pick already open therefore means the same press, and pickStarted must not go out
        // twice.
        if (picking_) {
          return false;  // the same press, passed on to a part's parent
        }
        // The well is kept here, not read again at release, so pickEnded reaches the well that got
        // pickStarted.
        picking_ = activeWell();
        if (MyColorWell* well = picking_.data()) {
          emit well->pickStarted(well);
        }
      } else {
        end();
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  void end()
  {
    if (MyColorWell* well = picking_.data()) {
      picking_.clear();
      emit well->pickEnded(well);
    }
  }

  QPointer<MyColorWell> picking_;
};

}  // namespace

MyColorWell::MyColorWell(QWidget* parent) : QWidget(parent)
{
  setCursor(Qt::PointingHandCursor);
}

MyColorWell::~MyColorWell()
{
  if (activeWell() == this) {
    activeWell().clear();
  }
}

QColorDialog* MyColorWell::sharedColorDialog(bool create)
{
  QPointer<QColorDialog>& dialog = sharedDialog();
  if (dialog.isNull() && create) {
    // Registered each time a dialog is created; the routine deletes whichever dialog exists when
    // the application ends.
    qAddPostRoutine(deleteSharedDialog);
    dialog = new QColorDialog;
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setOption(QColorDialog::NoButtons);
    dialog->setModal(false);
    dialog->setWindowTitle(QObject::tr("Colors"));
    auto* presses = new DialogPresses(dialog);
    // The filter goes on every part that exists at creation. It is a child of the dialog, so it
    // goes away with it.
    for (QWidget* part : dialog->findChildren<QWidget*>()) {
      part->installEventFilter(presses);
    }
    QObject::connect(dialog, &QColorDialog::currentColorChanged, dialog, [](const QColor& color) {
      MyColorWell* well = activeWell().data();
      // Invalid colours and colours the well already shows emit nothing.
      if (well == nullptr || !color.isValid() || color == well->color()) {
        return;
      }
      well->setColor(color);
      emit well->colorChanged(well);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [] { activeWell().clear(); });
  }
  return dialog.data();
}

void MyColorWell::setColor(const QColor& color)
{
  if (color_ != color) {
    color_ = color;
    update();
  }
}

void MyColorWell::activate()
{
  QColorDialog* dialog = sharedColorDialog(true);
  activeWell() = this;
  {
    // Signals are blocked so that seeding the dialog does not run the currentColorChanged handler
    // and emit colorChanged for a colour the user never picked.
    const QSignalBlocker quiet(dialog);
    dialog->setCurrentColor(color_);
  }
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  update();
}

void MyColorWell::deactivate()
{
  if (activeWell() == this) {
    activeWell().clear();
  }
  if (QColorDialog* dialog = sharedColorDialog(false)) {
    dialog->hide();
  }
  update();
}

bool MyColorWell::isActive() const
{
  return activeWell() == this;
}

void MyColorWell::mouseReleaseEvent(QMouseEvent* event)
{
  // Only a left release inside an enabled well toggles it. The event is accepted in every case, so
  // it does not reach the parent.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()) {
    if (isActive()) {
      deactivate();
    } else {
      activate();
    }
  }
  event->accept();
}

void MyColorWell::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A checkerboard under translucent colours.
  if (color_.alpha() < 255) {
    painter.fillRect(frame, Qt::white);
    const int cell = 4;
    for (int y = 0; y < height(); y += cell) {
      // Alternate rows start one cell in. With cell 4, row y=0 fills x=0, 8, 16…, and row y=4
      // fills x=4, 12, 20…
      for (int x = (y / cell) % 2 * cell; x < width(); x += 2 * cell) {
        painter.fillRect(QRect(x, y, cell, cell), QColor(200, 200, 200));
      }
    }
  }
  // The colour is inset 2 points inside the frame, so a ring of white (or checkerboard) shows
  // between it and the edge.
  painter.fillRect(frame.adjusted(2, 2, -2, -2), color_);
  QColor edge = palette().color(isActive() ? QPalette::Highlight : QPalette::Mid);
  painter.setPen(QPen(edge, isActive() ? 2.0 : 1.0));
  painter.drawRoundedRect(frame, 2, 2);
  if (!isEnabled()) {
    painter.fillRect(frame, QColor(128, 128, 128, 96));
  }
}
