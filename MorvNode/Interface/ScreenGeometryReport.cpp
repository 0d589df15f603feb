/*
 * When MORVALIS_SCREEN_GEOMETRY names a file, writes a tab-separated description of the screen to
 * it every 50 milliseconds: an input line of counters, then each visible window and its visible
 * widgets, with extra lines for menu items, list rows, nodes, parameter rows, sockets and the
 * preview's drag pivot. An application-wide event filter counts pointer, button, wheel and key
 * input into received_. writeIfChanged publishes those counts only once they have held still for a
 * whole poll, then rewrites the file through QSaveFile only when the text differs from what it
 * wrote last.
 */
#include "MorvNode/Interface/ScreenGeometryReport.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTextStream>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include "MorvNode/Interface/MVPreviewView.h"
#include "MorvNode/Editor/MVConnectionView.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/MVParameterSocketView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterSocket.h"

namespace {

constexpr int kPollInterval = 50;  // milliseconds

// One field: no tabs or line breaks inside, and mnemonic marks left out (what the user reads).
QString field(QString text)
{
  text.replace(QLatin1Char('\t'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  // Doubled marks go first, then single ones: "Save &As" gives "Save As" and "A&&B" gives "AB".
  text.remove(QStringLiteral("&&"));
  text.remove(QLatin1Char('&'));
  return text;
}

// The most derived C++ class: many of our widgets have no meta-object of their own.
QString className(const QObject& object)
{
  const char* mangled = typeid(object).name();
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer that unique_ptr hands to free; on any failure (status
  // not 0) the mangled name is shown instead.
  const std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return QString::fromLatin1(status == 0 && name != nullptr ? name.get() : mangled);
}

QString rectFields(const QRect& rect)
{
  // Four fields in the order x, y, width, height, for example "10\t20\t300\t40".
  return QStringLiteral("%1\t%2\t%3\t%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QRect globalRect(const QWidget& widget)
{
  // Only the origin is mapped to global coordinates; the size stays the widget's own.
  return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
}

QString textOf(const QWidget& widget)
{
  if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
    return button->text();
  }
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    return label->text();
  }
  if (const auto* line = qobject_cast<const QLineEdit*>(&widget)) {
    return line->text();
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
    return combo->currentText();
  }
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(&widget)) {
    return spin->text();
  }
  return {};
}

// The items of a menu or a menu bar (whose title is empty).
template <typename Menu>
void describeMenu(const Menu& menu, const QString& title, QTextStream& out)
{
  for (QAction* action : menu.actions()) {
    // Separators, hidden actions and actions whose geometry is empty are left out; each line gives
    // the menu title, the item text, its global rectangle, whether it is enabled and whether it
    // opens a submenu.
    if (action->isSeparator() || !action->isVisible()) {
      continue;
    }
    const QRect local = menu.actionGeometry(action);
    if (local.isEmpty()) {
      continue;
    }
    out << "menuitem\t" << field(title) << '\t' << field(action->text()) << '\t'
        << rectFields(QRect(menu.mapToGlobal(local.topLeft()), local.size())) << '\t' << (action->isEnabled() ? 1 : 0)
        << '\t' << (action->menu() != nullptr ? 1 : 0) << '\n';
  }
}

void describeItems(const QAbstractItemView& view, QTextStream& out)
{
  const QAbstractItemModel* model = view.model();
  if (model == nullptr) {
    return;
  }
  const QRect visible = view.viewport()->rect();
  // Only rows directly under the root index, in column 0, are listed, and only those whose
  // rectangle meets the viewport, so rows scrolled out of view are left out.
  for (int row = 0; row < model->rowCount(view.rootIndex()); ++row) {
    const QModelIndex index = model->index(row, 0, view.rootIndex());
    const QRect local = view.visualRect(index);
    if (local.isEmpty() || !visible.intersects(local)) {
      continue;
    }
    out << "item\t" << className(view) << '\t' << field(model->data(index).toString()) << '\t'
        << rectFields(QRect(view.viewport()->mapToGlobal(local.topLeft()), local.size())) << '\n';
  }
}

void describeWidget(const QWidget& widget, QTextStream& out)
{
  // One widget may match several of these casts and still gets its generic widget line below as
  // well.
  if (const auto* node = dynamic_cast<const MVNodeView*>(&widget); node != nullptr && node->node() != nullptr) {
    out << "node\t" << QString::fromStdString(node->node()->nodeId()) << '\t'
        << field(QString::fromStdString(node->node()->displayName())) << '\t' << rectFields(globalRect(widget)) << '\t'
        << (node->node()->selected() ? 1 : 0) << '\n';
  }
  if (const auto* row = dynamic_cast<const MVParameterView*>(&widget); row != nullptr && row->parameter() != nullptr) {
    const MVNode* node = row->parameter()->node();
    out << "row\t" << (node != nullptr ? QString::fromStdString(node->nodeId()) : QString()) << '\t'
        << field(QString::fromStdString(row->parameter()->name())) << '\t' << rectFields(globalRect(widget)) << '\n';
  }
  if (const auto* marker = dynamic_cast<const MVParameterSocketView*>(&widget);
      marker != nullptr && marker->socket() != nullptr && marker->socket()->parameter() != nullptr) {
    const MVParameter* parameter = marker->socket()->parameter();
    const MVNode* node = parameter->node();
    // The socket is reported by its centre, half of kSize in from the widget's top left corner,
    // rather than by a rectangle.
    const QPoint centre = widget.mapToGlobal(QPoint(MVParameterSocketView::kSize / 2, MVParameterSocketView::kSize / 2));
    out << "socket\t" << (node != nullptr ? QString::fromStdString(node->nodeId()) : QString()) << '\t'
        << field(QString::fromStdString(parameter->name())) << '\t'
        << (marker->socket()->socketDirection() == MVSocketDirection::Input ? "in" : "out") << '\t'
        << marker->socket()->socketIndex() << '\t' << centre.x() << '\t' << centre.y() << '\n';
  }
  if (const auto* preview = dynamic_cast<const MVPreviewView*>(&widget)) {
    // Written only while the preview reports a pivot, together with its display scale.
    if (const std::optional<QPointF> pivot = preview->dragEditPivotPoint()) {
      const QPoint centre = widget.mapToGlobal(pivot->toPoint());
      out << "pivot\t" << centre.x() << '\t' << centre.y() << '\t' << preview->displayScale() << '\n';
    }
  }
  out << "widget\t" << className(widget) << '\t' << field(widget.objectName()) << '\t'
      << field(textOf(widget)) << '\t' << rectFields(globalRect(widget)) << '\t' << (widget.isEnabled() ? 1 : 0) << '\t'
      << (widget.hasFocus() ? 1 : 0) << '\n';
  if (const auto* menu = qobject_cast<const QMenu*>(&widget)) {
    describeMenu(*menu, menu->title(), out);
  }
  if (const auto* bar = qobject_cast<const QMenuBar*>(&widget)) {
    describeMenu(*bar, QString(), out);
  }
  if (const auto* view = qobject_cast<const QAbstractItemView*>(&widget)) {
    describeItems(*view, out);
  }
  for (const QObject* child : widget.children()) {
    const auto* childWidget = qobject_cast<const QWidget*>(child);
    // Child windows are left out here because they are also top-level widgets, which
    // describeScreen reports on their own.
    if (childWidget == nullptr || childWidget->isWindow()) {
      continue;
    }
    if (childWidget->isVisible()) {
      describeWidget(*childWidget, out);
    } else if (const auto* curve = dynamic_cast<const MVConnectionView*>(childWidget);
               curve != nullptr && curve->isDrawnByCanvas() && !curve->isRemoved() && curve->connection() != nullptr) {
      // The canvas draws the curve; its hidden view still spans it.
      out << "widget\tMVConnectionView\t\t\t" << rectFields(globalRect(*childWidget)) << "\t1\t0\n";
    }
  }
}

}  // namespace

ScreenGeometryReport* ScreenGeometryReport::startFromEnvironment(QObject* parent)
{
  const QString path = qEnvironmentVariable("MORVALIS_SCREEN_GEOMETRY");
  // With the variable unset or empty no report exists, and no timer or filter is installed.
  return path.isEmpty() ? nullptr : new ScreenGeometryReport(path, parent);
}

ScreenGeometryReport::ScreenGeometryReport(QString path, QObject* parent)
  : QObject(parent), path_(std::move(path))
{
  connect(&timer_, &QTimer::timeout, this, &ScreenGeometryReport::writeIfChanged);
  timer_.start(kPollInterval);
  // An application-wide filter sees every event sent to every object, which is what lets
  // eventFilter take input at the window level.
  QCoreApplication::instance()->installEventFilter(this);
}

ScreenGeometryReport::~ScreenGeometryReport()
{
  // The application may already be gone when the report is destroyed; the filter is removed only
  // if it still exists.
  if (QCoreApplication* application = QCoreApplication::instance()) {
    application->removeEventFilter(this);
  }
}

bool ScreenGeometryReport::eventFilter(QObject* watched, QEvent* event)
{
  // A key press either triggers a shortcut (and goes no further) or reaches a window; a shortcut
  // may open a modal dialog that takes the release.
  if (event->type() == QEvent::Shortcut) {
    ++received_.keyPresses;
    return false;
  }
  // Input reaches a window once, before it goes to its widgets (and up their parents).
  if (qobject_cast<QWindow*>(watched) == nullptr || !event->spontaneous()) {
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      received_.pointer = mouse->globalPosition().toPoint();
      // buttons holds the buttons still down after the event, so a release usually brings it to 0,
      // while releases keeps a running count.
      received_.buttons = static_cast<int>(mouse->buttons().toInt());
      received_.releases += event->type() == QEvent::MouseButtonRelease ? 1 : 0;
      break;
    }
    case QEvent::Wheel:
      received_.pointer = static_cast<QWheelEvent*>(event)->globalPosition().toPoint();
      // Each wheel event adds to the release count, so a reader waiting on releases also sees a
      // scroll finish.
      ++received_.releases;
      break;
    case QEvent::KeyPress: {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool modifier = key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control || key->key() == Qt::Key_Alt ||
                            key->key() == Qt::Key_Meta || key->key() == Qt::Key_AltGr || key->key() == Qt::Key_Super_L ||
                            key->key() == Qt::Key_Super_R;
      // Typing "A" as Shift then A counts one press; the Shift press and any auto-repeats count
      // none.
      received_.keyPresses += !key->isAutoRepeat() && !modifier ? 1 : 0;
      break;
    }
    default:
      break;
  }
  return false;
}

QString ScreenGeometryReport::describeScreen()
{
  QString text;
  QTextStream out(&text);
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) {
      continue;
    }
    out << "window\t" << className(*window) << '\t' << field(window->windowTitle()) << '\t'
        << rectFields(globalRect(*window)) << '\t' << (window->isActiveWindow() ? 1 : 0) << '\n';
    describeWidget(*window, out);
  }
  return text;
}

void ScreenGeometryReport::writeIfChanged()
{
  // Input is published once a whole poll has passed without more.
  if (received_ == lastPoll_) {
    published_ = received_;
  }
  lastPoll_ = received_;
  const QString text = QStringLiteral("input\t%1\t%2\t%3\t%4\t%5\n")
                         .arg(published_.pointer.x())
                         .arg(published_.pointer.y())
                         .arg(published_.buttons)
                         .arg(published_.releases)
                         .arg(published_.keyPresses) +
                       describeScreen();
  // When nothing changed the file is left alone, so its modification time changes only with the
  // description.
  if (text == written_) {
    return;
  }
  // QSaveFile writes a temporary file and puts it in place on commit, so a reader never sees a
  // partly written description.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    return;  // the next poll tries again
  }
  written_ = text;
}
