#include "MorvNode/Interface/MyPreviewPanel.h"

#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "MorvNode/Interface/InterfaceHelper.h"

MyPreviewPanel::MyPreviewPanel(QWidget* parent)
  : QWidget(parent, Qt::Tool)
{
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  resize(520, 480);
  // A document dropped on the preview opens as one dropped on its window does (DocumentDrops).
  setAcceptDrops(true);
  InterfaceHelper::setUpAuxiliaryWindow(*this, false);
}

void MyPreviewPanel::setFloating(bool floating)
{
  Qt::WindowFlags flags = windowFlags();
  if (flags.testFlag(Qt::WindowStaysOnTopHint) == floating) {
    return;
  }
  flags.setFlag(Qt::WindowStaysOnTopHint, floating);
  if (QWindow* native = windowHandle()) {
    overrideWindowFlags(flags);
    native->setFlags(flags);
  } else {
    setWindowFlags(flags);  // no native window yet: nothing is re-created
  }
}

void MyPreviewPanel::keyPressEvent(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Escape) {
    hide();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MyPreviewPanel::closeEvent(QCloseEvent* event)
{
  QWidget::closeEvent(event);
}

void MyPreviewPanel::hideEvent(QHideEvent* event)
{
  QWidget::hideEvent(event);
  // Hidden by Escape, by its close button or by the window (not by minimising the desktop):
  // the preview goes back.
  if (!event->spontaneous()) {
    emit panelClosed();
  }
}
