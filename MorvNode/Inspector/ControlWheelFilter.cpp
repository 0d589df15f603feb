#include "MorvNode/Inspector/ControlWheelFilter.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>

#include "Platform/UserDefaults.h"
#include "Shared/ODTextField/ODTextField.h"

namespace {

constexpr const char* kObjectName = "controlWheelFilter";

}  // namespace

ControlWheelFilter::ControlWheelFilter(QObject* parent) : QObject(parent)
{
  setObjectName(kObjectName);
}

void ControlWheelFilter::install()
{
  QCoreApplication* application = QCoreApplication::instance();
  if (application != nullptr && application->findChild<QObject*>(kObjectName, Qt::FindDirectChildrenOnly) == nullptr) {
    application->installEventFilter(new ControlWheelFilter(application));
  }
}

bool ControlWheelFilter::passesWheel(const QWidget& widget)
{
  if (qobject_cast<const QComboBox*>(&widget) != nullptr || qobject_cast<const QTabBar*>(&widget) != nullptr) {
    return true;
  }
  // A scroll bar is what scrolls; a scroll area hands the wheel to its bars.
  return qobject_cast<const QAbstractSlider*>(&widget) != nullptr && qobject_cast<const QScrollBar*>(&widget) == nullptr;
}

bool ControlWheelFilter::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() != QEvent::Wheel || !watched->isWidgetType()) {
    return false;
  }
  const auto* widget = static_cast<const QWidget*>(watched);
  if (qobject_cast<const QAbstractSpinBox*>(widget) != nullptr) {
    if (pf::UserDefaults::standard().boolForKey(ODTextField::kScrollWheelEditingKey)) {
      return false;  // the spin box steps
    }
    // A numeric field that does not step lets what holds it scroll.
    event->ignore();
    return true;
  }
  if (!passesWheel(*widget)) {
    return false;
  }
  // Handled here, unaccepted: the application hands the turn on to the parent.
  event->ignore();
  return true;
}
