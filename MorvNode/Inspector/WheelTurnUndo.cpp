/*
 * Keeps one instance as a named direct child of the application, found again by that name. The
 * instance remembers the current turn's control, document, undo-stack content state and the time
 * of its last notch. notch runs a turn's first change normally and records the stack's state after
 * it. Later notches with the same control and document, and the stack still in that state, run
 * with registration paused, so the stack keeps one step. While a turn goes on, the instance
 * filters every application event to end the turn.
 */
#include "MorvNode/Inspector/WheelTurnUndo.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include "MorvNode/Model/MVParameterUndoDelegate.h"
#include "MorvNode/Model/MVUndoRegistrationPause.h"
#include "Platform/UndoManager.h"

namespace {

constexpr const char* kObjectName = "wheelTurnUndo";

bool isModifierKey(int key)
{
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

}  // namespace

WheelTurnUndo::WheelTurnUndo(QObject* parent) : QObject(parent)
{
  setObjectName(kObjectName);
}

WheelTurnUndo* WheelTurnUndo::instance()
{
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) {
    return nullptr;
  }
  auto* turn = application->findChild<WheelTurnUndo*>(kObjectName, Qt::FindDirectChildrenOnly);
  // Created on first use, as a child of the application, so it goes away with it.
  return turn != nullptr ? turn : new WheelTurnUndo(application);
}

void WheelTurnUndo::notch(QObject& control, MVParameterUndoDelegate* document, std::uint64_t timestamp,
                          const std::function<void()>& change)
{
  WheelTurnUndo* turn = instance();
  pf::UndoManager* undo = document != nullptr ? document->undoManager() : nullptr;
  if (turn == nullptr || undo == nullptr) {
    change();
    return;
  }
  // Unsigned: a time before the last notch's (events out of order) counts as a long rest.
  const bool rested = timestamp - turn->lastTimestamp_ > kPause;
  // An unchanged content state means nothing else was recorded since the last notch. An undo or
  // redo in progress also ends the turn.
  const bool goesOn = turn->control_ == &control && turn->document_ == document && !rested && !undo->isUndoing() &&
                      !undo->isRedoing() && undo->contentState() == turn->contentState_;
  if (goesOn) {
    // With registration paused, the value changes but the stack's state stays at contentState_, so
    // the next notch still matches.
    MVUndoRegistrationPause paused(document);
    change();
  } else {
    turn->end();
    const unsigned long long before = undo->contentState();
    change();
    const unsigned long long after = undo->contentState();
    if (after == before) {
      // The change recorded nothing here, so no turn begins and lastTimestamp_ keeps its old
      // value.
      return;  // nothing recorded (the value stayed): the next notch begins the turn
    }
    turn->begin(control, document, after);
  }
  turn->lastTimestamp_ = timestamp;
}

void WheelTurnUndo::endTurn()
{
  if (QCoreApplication* application = QCoreApplication::instance()) {
    if (auto* turn = application->findChild<WheelTurnUndo*>(kObjectName, Qt::FindDirectChildrenOnly)) {
      turn->end();
    }
  }
}

bool WheelTurnUndo::isTurning(const QObject& control)
{
  QCoreApplication* application = QCoreApplication::instance();
  const auto* turn =
    application != nullptr ? application->findChild<WheelTurnUndo*>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
  return turn != nullptr && turn->control_ == &control;
}

void WheelTurnUndo::begin(QObject& control, MVParameterUndoDelegate* document, unsigned long long contentState)
{
  control_ = &control;
  document_ = document;
  contentState_ = contentState;
  // Only while a turn goes on: every event of the application passes here.
  QCoreApplication::instance()->installEventFilter(this);
}

void WheelTurnUndo::end()
{
  // If no turn goes on, there is no filter to remove.
  if (control_.isNull() && document_ == nullptr) {
    return;
  }
  control_.clear();
  document_ = nullptr;
  contentState_ = 0;
  QCoreApplication::instance()->removeEventFilter(this);
}

bool WheelTurnUndo::eventFilter(QObject* watched, QEvent* event)
{
  switch (event->type()) {
  case QEvent::KeyPress:
    // A modifier key pressed on its own keeps the turn going.
    if (!isModifierKey(static_cast<const QKeyEvent*>(event)->key())) {
      end();
    }
    break;
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonDblClick:
    end();
    break;
  case QEvent::Leave:
  case QEvent::FocusOut:
  case QEvent::Hide:
    // Leave, focus loss and hide end the turn only for its own control, since these events reach
    // every widget.
    if (watched == control_) {
      end();
    }
    break;
  default:
    break;
  }
  // The filter only watches: it never consumes an event.
  return false;
}
