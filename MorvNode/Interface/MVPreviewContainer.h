#pragma once

#include <QWidget>

class MVDragEditPanelView;
class MVPreviewView;
class QScrollArea;

// The preview area of a document window: the drag-edit strip (shown while the selected boxes
// offer parameters to drag; its room is kept while it is hidden, so the preview never moves), the
// preview view in its scroll area, and the control strip. The window moves the whole container
// between its bottom split view and the separate preview panel.
class MVPreviewContainer : public QWidget {
  Q_OBJECT

public:
  explicit MVPreviewContainer(QWidget* parent = nullptr);

  MVPreviewView& previewView() const { return *previewView_; }
  QScrollArea& scrollArea() const { return *scrollArea_; }
  MVDragEditPanelView& dragEditPanel() const { return *dragEditPanel_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  MVDragEditPanelView* dragEditPanel_ = nullptr;  // child
  QScrollArea* scrollArea_ = nullptr;    // child
  MVPreviewView* previewView_ = nullptr;  // owned by the scroll area
};
