#pragma once

#include <QObject>

class QWidget;

// The wheel belongs to what scrolls. The toolkit lets a pop-up, a slider, a tab bar or a spin box
// take a wheel turn that passes over it: scrolling the node editor (or a panel) then changes the
// first such control that comes under the pointer, unseen, and stops the scroll. This filter, one
// for the application, passes those turns on to the control's parent, and so to the scroll area
// around it, the way a label or a button passes them. Numeric fields step their value when
// "Enable Scroll Wheel Value Editing" is on and then keep the turn; with it off they pass it on
// like the others (a value field by its own handler, a spin box here). Scroll bars and scroll
// areas (an open pop-up's list, the reference page) scroll as ever. Main thread only.
class ControlWheelFilter final : public QObject {
  Q_OBJECT

public:
  // Installs the one filter on the application; later calls do nothing, nor a call without an
  // application.
  static void install();
  // Whether a wheel turn over `widget` is passed on to its parent instead of taken by it.
  static bool passesWheel(const QWidget& widget);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit ControlWheelFilter(QObject* parent);
};
