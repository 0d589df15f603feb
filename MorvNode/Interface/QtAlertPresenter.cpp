#include "MorvNode/Interface/QtAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace {

// The window an alert belongs over: the active window, else the one visible main window left.
QWidget* windowForAlert()
{
  if (QWidget* active = QApplication::activeWindow()) {
    return active->window();
  }
  QWidget* found = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && !widget->isModal() && widget->windowType() == Qt::Window) {
      found = widget;
    }
  }
  return found;
}

}  // namespace

void QtAlertPresenter::presentAlert(const std::string& title, const std::string& text)
{
  queue_.push_back({title, text, windowForAlert()});
  if (!showing_) {
    QTimer::singleShot(0, &context_, [this] { showQueued(); });
  }
}

void QtAlertPresenter::showQueued()
{
  if (showing_) {
    return;  // the open alert's loop; the one that follows opens when it is dismissed
  }
  showing_ = true;
  while (!queue_.empty()) {
    const Alert alert = queue_.front();
    queue_.pop_front();
    // Parented, the box opens centred over that window and stays above it.
    QWidget* over = alert.over != nullptr && alert.over->isVisible() ? alert.over.data() : windowForAlert();
    QMessageBox box(over);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QString::fromStdString(alert.title));
    box.setText(QString::fromStdString(alert.title));
    box.setInformativeText(QString::fromStdString(alert.text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  }
  showing_ = false;
}
