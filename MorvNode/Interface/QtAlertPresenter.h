#pragma once

#include <deque>
#include <string>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "Shared/FeedbackManager/AlertPresenter.h"

// Shows the core's alerts as application-modal message boxes with one OK button, over the window
// that was active when the alert was raised (the document window whose action raised it), with
// the alert's title as the box's window title. An alert never
// opens inside the handling of the event that raised it (a button release that ends a drag, a
// drop, a field's end of editing, a model change on its way): it is queued, and opens from the
// event loop once that handling has returned. A modal box runs an event loop of its own, which
// paints and fires timers; opened in the middle of a handler it would meet the handler's
// half-done state (a connection just freed, a view about to go). Alerts raised while one is open
// follow one after another, in order, never one inside another. Main thread only.
class QtAlertPresenter final : public AlertPresenter {
public:
  // Returns at once; the alert opens when the event loop next runs.
  void presentAlert(const std::string& title, const std::string& text) override;
  // Alerts raised and not yet dismissed (the open one included).
  std::size_t pendingAlertCount() const { return queue_.size() + (showing_ ? 1 : 0); }

private:
  // Opens the queued alerts one by one, each until dismissed.
  void showQueued();

  struct Alert {
    std::string title;
    std::string text;
    QPointer<QWidget> over;  // the window to open over; null when it has gone
  };
  std::deque<Alert> queue_;
  bool showing_ = false;
  QObject context_;  // the queued opening dies with the presenter
};
