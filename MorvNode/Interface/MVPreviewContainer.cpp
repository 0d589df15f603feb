#include "MorvNode/Interface/MVPreviewContainer.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "MorvNode/Inspector/MVDragEditPanelView.h"
#include "MorvNode/Interface/MVPreviewView.h"

MVPreviewContainer::MVPreviewContainer(QWidget* parent)
  : QWidget(parent)
{
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  dragEditPanel_ = new MVDragEditPanelView(this);
  dragEditPanel_->setObjectName("dragEditPanel");
  // The strip comes and goes with the selection; its room stays, so that the preview, and the
  // artwork in it, keep their place on screen whatever is selected.
  QSizePolicy stripPolicy = dragEditPanel_->sizePolicy();
  stripPolicy.setRetainSizeWhenHidden(true);
  dragEditPanel_->setSizePolicy(stripPolicy);
  layout->addWidget(dragEditPanel_);
  scrollArea_ = new QScrollArea(this);
  scrollArea_->setObjectName("previewScrollArea");
  scrollArea_->setWidgetResizable(false);
  scrollArea_->setAlignment(Qt::AlignCenter);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setBackgroundRole(QPalette::Dark);
  previewView_ = new MVPreviewView;
  previewView_->setObjectName("previewView");
  previewView_->setScrollArea(scrollArea_);
  scrollArea_->setWidget(previewView_);
  scrollArea_->viewport()->installEventFilter(this);
  layout->addWidget(scrollArea_, 1);
  layout->addWidget(previewView_->makeControlStrip(this));
}

bool MVPreviewContainer::eventFilter(QObject* watched, QEvent* event)
{
  // The canvas follows the visible area.
  if (watched == scrollArea_->viewport() && event->type() == QEvent::Resize) {
    previewView_->resizeView();
  }
  return QWidget::eventFilter(watched, event);
}
