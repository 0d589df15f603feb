#pragma once

#include <cstdint>
#include <functional>

#include <QObject>
#include <QPointer>

class MVParameterUndoDelegate;

// Makes the notches of one turn of the wheel over one value control one undo step, as typing a
// value is. A turn goes on while notch follows notch over the same control of the same document
// with nothing recorded in between; it ends when the pointer leaves the control or the control
// loses the keyboard, when a key (other than a modifier) or a pointer button is pressed anywhere,
// and when the wheel rested: a notch more than kPause after the one before it, by the times the
// window system gave the two events (when the user turned, not when the application got to them).
// The first notch of a turn records its step as any change does; the later ones change the value
// with registration paused, so that Undo brings back the value from before the turn and Redo the
// one after it. Main thread only.
class WheelTurnUndo final : public QObject {
  Q_OBJECT

public:
  static constexpr std::uint64_t kPause = 1000;  // milliseconds without a notch that end a turn

  // Runs `change` as one notch over `control`, a control of `document`'s window (nullptr: no
  // undo, the change just runs). `timestamp`: the wheel event's, in milliseconds.
  static void notch(QObject& control, MVParameterUndoDelegate* document, std::uint64_t timestamp,
                    const std::function<void()>& change);
  // Ends the turn going on; the next notch begins a step of its own.
  static void endTurn();
  // Whether a turn goes on over `control`.
  static bool isTurning(const QObject& control);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit WheelTurnUndo(QObject* parent);
  // The one instance, a child of the application; nullptr without an application.
  static WheelTurnUndo* instance();
  void begin(QObject& control, MVParameterUndoDelegate* document, unsigned long long contentState);
  void end();

  QPointer<QObject> control_;  // the turn's control; null when no turn goes on
  // Only compared, never reached through: the turn's control belongs to its window, which the
  // document outlives.
  const MVParameterUndoDelegate* document_ = nullptr;
  unsigned long long contentState_ = 0;  // of the undo stack after the turn's last notch
  std::uint64_t lastTimestamp_ = 0;      // of the turn's last notch, milliseconds
};
