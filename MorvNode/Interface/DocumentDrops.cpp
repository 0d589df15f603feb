#include "MorvNode/Interface/DocumentDrops.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

#include "MorvNode/Interface/DocumentWindow.h"
#include "MorvNode/Interface/MVDocumentController.h"

DocumentDrops::DocumentDrops(MVDocumentController& documents)
  : documents_(documents)
{
}

bool DocumentDrops::isDocumentFile(const QUrl& url)
{
  return url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().compare(QStringLiteral("mvdx"), Qt::CaseInsensitive) == 0;
}

DocumentWindow* DocumentDrops::documentWindowOf(const QWidget* widget)
{
  // A panel the window owns (the separate preview) is a window of its own whose parent is the
  // document window.
  while (widget != nullptr) {
    QWidget* top = widget->window();
    if (auto* window = qobject_cast<DocumentWindow*>(top)) {
      return window;
    }
    widget = top->parentWidget();
  }
  return nullptr;
}

bool DocumentDrops::eventFilter(QObject* watched, QEvent* event)
{
  const QEvent::Type type = event->type();
  if (forwarding_ || (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) ||
      !watched->isWidgetType()) {
    return false;
  }
  auto* widget = static_cast<QWidget*>(watched);
  auto* drop = static_cast<QDropEvent*>(event);
  const QMimeData* data = drop->mimeData();
  if (data == nullptr || !data->hasUrls()) {
    return false;
  }
  DocumentWindow* window = documentWindowOf(widget);
  if (window == nullptr) {
    return false;
  }
  if (type == QEvent::DragEnter || data != sorted_) {
    sorted_ = data;
    droppedDocuments_.clear();
    droppedOthers_.clear();
    for (const QUrl& url : data->urls()) {
      (isDocumentFile(url) ? droppedDocuments_ : droppedOthers_).append(url);
    }
  }
  // Copies: what the widget does with the other files may start another drag.
  const QList<QUrl> documents = droppedDocuments_;
  const QList<QUrl> others = droppedOthers_;
  if (type == QEvent::Drop) {
    sorted_ = nullptr;  // the next drag may come with data at the same address
  }
  if (documents.isEmpty()) {
    return false;  // the widget's own business, as before
  }
  // The pictures of a mixed drop are offered to the widget as they would be alone; whether it
  // takes them, the documents make the drop welcome.
  if (!others.isEmpty()) {
    forward(*widget, *drop, others);
  }
  if (type == QEvent::Drop) {
    for (const QUrl& url : documents) {
      documents_.openDocumentInBackground(url.toLocalFile().toStdString(), window);
    }
  }
  // A copy: the files stay where they are, whatever the source proposed.
  if ((drop->possibleActions() & Qt::CopyAction) != 0) {
    drop->setDropAction(Qt::CopyAction);
  }
  drop->accept();
  return true;
}

void DocumentDrops::forward(QWidget& widget, const QDropEvent& event, const QList<QUrl>& others)
{
  QMimeData data;
  data.setUrls(others);
  const bool wasForwarding = forwarding_;
  forwarding_ = true;
  switch (event.type()) {
    case QEvent::DragEnter: {
      QDragEnterEvent enter(event.position().toPoint(), event.possibleActions(), &data, event.buttons(), event.modifiers());
      QApplication::sendEvent(&widget, &enter);
      break;
    }
    case QEvent::DragMove: {
      QDragMoveEvent move(event.position().toPoint(), event.possibleActions(), &data, event.buttons(), event.modifiers());
      QApplication::sendEvent(&widget, &move);
      break;
    }
    default: {
      QDropEvent dropped(event.position(), event.possibleActions(), &data, event.buttons(), event.modifiers());
      QApplication::sendEvent(&widget, &dropped);
      break;
    }
  }
  forwarding_ = wasForwarding;
}
