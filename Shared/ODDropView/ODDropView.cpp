/*
 * Overlays a parent widget as a transparent frame that accepts dragged files and hands the first
 * dropped file to a delegate. It installs an event filter on its parent and handles the parent's
 * drag events that fall inside its own geometry, moving the filter whenever the parent changes.
 * Each drag highlights the frame with a thick border until the drag leaves or drops. A drag counts
 * as valid only when its first URL has an extension in the accepted list, which defaults to the
 * bitmap and vector lists.
 */
#include "Shared/ODDropView/ODDropView.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>

#include "Shared/ODDropView/ODDropViewDelegate.h"

ODDropView::ODDropView(QWidget* parent) : QWidget(parent)
{
  setAcceptDrops(true);
  setAttribute(Qt::WA_TranslucentBackground);
  // The view passes mouse input through to its parent; drags reach it through the parent's event
  // filter instead.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (parent != nullptr) {
    fillDefaultExtensions();
    watchParent();
  }
}

void ODDropView::watchParent()
{
  if (QWidget* parent = parentWidget()) {
    parent->setAcceptDrops(true);
    parent->installEventFilter(this);
  }
}

QStringList ODDropView::supportedBitmapExtensions()
{
  return {"jpg", "jpeg", "bmp", "psd", "tif", "tiff", "png", "gif"};
}

QStringList ODDropView::supportedVectorExtensions()
{
  return {"pdf", "svg", "eps", "ai"};
}

QStringList ODDropView::supportedVideoExtensions()
{
  return {"mov", "mp4", "mpg", "mpeg"};
}

void ODDropView::fillDefaultExtensions()
{
  if (supportedFileExtensions_.isEmpty()) {
    // Fills only an empty list, so a list already set survives parent changes.
    supportedFileExtensions_ = supportedBitmapExtensions() + supportedVectorExtensions();
  }
}

bool ODDropView::event(QEvent* event)
{
  if (event->type() == QEvent::ParentAboutToChange && parentWidget() != nullptr) {
    // The old parent loses the filter before the switch, so drags on it no longer reach this view.
    parentWidget()->removeEventFilter(this);
  }
  if (event->type() == QEvent::ParentChange && parentWidget() != nullptr) {
    fillDefaultExtensions();
    watchParent();
  }
  return QWidget::event(event);
}

bool ODDropView::eventFilter(QObject* watched, QEvent* event)
{
  if (watched != parentWidget() || isHidden()) {
    return false;
  }
  switch (event->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove:
  case QEvent::Drop: {
    auto* dropEvent = static_cast<QDropEvent*>(event);
    // geometry() and the event position are both in the parent's coordinates. Drags outside the
    // frame are left to the parent, except a move outside it, which is refused and consumed.
    if (!geometry().contains(dropEvent->position().toPoint())) {
      if (event->type() == QEvent::DragMove) {
        dropEvent->ignore();  // outside the frame nothing drops; the drag may come back
        return true;
      }
      return false;
    }
    if (event->type() == QEvent::DragEnter) {
      dragEnterEvent(static_cast<QDragEnterEvent*>(event));
    } else if (event->type() == QEvent::DragMove) {
      dragMoveEvent(static_cast<QDragMoveEvent*>(event));
    } else {
      drop(dropEvent, parentWidget());
    }
    return true;
  }
  case QEvent::DragLeave:
    dragLeaveEvent(static_cast<QDragLeaveEvent*>(event));
    return true;
  default:
    return false;
  }
}

void ODDropView::setHighlight(bool highlight)
{
  if (highlight_ != highlight) {
    highlight_ = highlight;
    update();
  }
}

bool ODDropView::dragHasValidFiles(const QMimeData* data) const
{
  if (data == nullptr || !data->hasUrls()) {
    return false;
  }
  const QList<QUrl> urls = data->urls();
  if (urls.isEmpty()) {
    return false;
  }
  // Only the first URL is checked, without regard to case: "photo.PNG" gives "png". A file without
  // a suffix is rejected.
  const QString extension = QFileInfo(urls.first().path()).suffix().toLower();
  return !extension.isEmpty() && supportedFileExtensions_.contains(extension);
}

void ODDropView::dragEnterEvent(QDragEnterEvent* event)
{
  // Every drag that enters highlights the view until it leaves; only a valid one may drop. The
  // enter is accepted in both cases so that the leave arrives.
  setHighlight(true);
  event->accept();
  if (dragHasValidFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->setDropAction(Qt::IgnoreAction);
  }
}

void ODDropView::dragMoveEvent(QDragMoveEvent* event)
{
  if (dragHasValidFiles(event->mimeData())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void ODDropView::dragLeaveEvent(QDragLeaveEvent* event)
{
  setHighlight(false);
  event->accept();
}

void ODDropView::dropEvent(QDropEvent* event)
{
  drop(event, this);
}

void ODDropView::drop(QDropEvent* event, const QWidget* receiver)
{
  // The drop point is stored in the window's coordinates, whichever widget received the drop.
  dropLocation_ = receiver->mapTo(window(), event->position().toPoint());
  const QMimeData* data = event->mimeData();
  if (dragHasValidFiles(data) && delegate_ != nullptr) {
    delegate_->dropView(this, data->urls().first());
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
  setHighlight(false);
}

void ODDropView::paintEvent(QPaintEvent* event)
{
  QWidget::paintEvent(event);
  if (!highlight_) {
    return;
  }
  QPainter painter(this);
  // Half of the 6-point line falls inside the view.
  painter.setPen(QPen(palette().color(QPalette::Highlight), 6.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(0, 0, width(), height()));
}
