#include "MorvNode/Interface/QtAlertPresenter.h"

#include <QMessageBox>
#include <QString>
#include <QTimer>

void QtAlertPresenter::presentAlert(const std::string& title, const std::string& text)
{
  queue_.emplace_back(title, text);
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
    const auto [title, text] = queue_.front();
    queue_.pop_front();
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
  }
  showing_ = false;
}
