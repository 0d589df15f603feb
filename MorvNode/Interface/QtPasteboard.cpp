/*
 * Puts every item into one QMimeData on the system clipboard, and reads the clipboard's formats
 * and data back. types() keeps the format list in types_ only once watchChanges has connected the
 * clipboard's change signals and the application's state signal to a lambda that clears it.
 * Without a GUI application nothing is cached, and each call reads the desktop again.
 */
#include "MorvNode/Interface/QtPasteboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QString>

#include "Shared/FeedbackManager/FeedbackManager.h"

bool QtPasteboard::setContents(const std::vector<Item>& items)
{
  QClipboard* clipboard = QGuiApplication::clipboard();
  // An empty item list fails the same way as a missing clipboard, with the same log line.
  if (clipboard == nullptr || items.empty()) {
    FeedbackManager::log("Error, no clipboard to copy to");
    return false;
  }
  auto* data = new QMimeData;  // the clipboard takes it over
  for (const Item& item : items) {
    data->setData(QString::fromStdString(item.mimeType),
                  QByteArray(reinterpret_cast<const char*>(item.data.data()), static_cast<qsizetype>(item.data.size())));
  }
  clipboard->setMimeData(data);
  // Cleared here as well, so a types() call right after the copy reads the new formats without
  // waiting for the clipboard's signal.
  types_.reset();
  return true;
}

QtPasteboard::~QtPasteboard()
{
  // The lambdas capture this, and their context objects are the clipboard and the application,
  // which outlive the pasteboard; without these disconnects a later signal would reach a destroyed
  // object.
  for (const QMetaObject::Connection& watch : watches_) {
    QObject::disconnect(watch);
  }
}

bool QtPasteboard::watchChanges() const
{
  if (!watches_.empty()) {
    return true;
  }
  // QGuiApplication::clipboard needs a GUI application, so a plain core application or none at all
  // leaves the types unwatched.
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* clipboard = application != nullptr ? QGuiApplication::clipboard() : nullptr;
  if (clipboard == nullptr) {
    return false;
  }
  const auto forget = [this] { types_.reset(); };
  watches_.push_back(QObject::connect(clipboard, &QClipboard::changed, clipboard, forget));
  watches_.push_back(QObject::connect(clipboard, &QClipboard::dataChanged, clipboard, forget));
  watches_.push_back(QObject::connect(application, &QGuiApplication::applicationStateChanged, application, forget));
  return true;
}

std::vector<std::string> QtPasteboard::types() const
{
  if (types_) {
    return *types_;
  }
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
  std::vector<std::string> types;
  if (data != nullptr) {
    for (const QString& format : data->formats()) {
      types.push_back(format.toStdString());
    }
  }
  // Cached only while watched; an unwatched cache would never be cleared and would go on reporting
  // old formats.
  if (watchChanges()) {
    types_ = types;
  }
  return types;
}

std::optional<std::vector<std::uint8_t>> QtPasteboard::dataForType(const std::string& mimeType) const
{
  const QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
  const QString format = QString::fromStdString(mimeType);
  if (data == nullptr || !data->hasFormat(format)) {
    return std::nullopt;
  }
  const QByteArray bytes = data->data(format);
  // The bytes are copied out of the QByteArray into the returned vector.
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}
