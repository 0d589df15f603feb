#pragma once

#include <cstddef>
#include <vector>

#include <QWidget>

#include "MorvNode/Controller/MVDragEditPanel.h"

class MVNodeController;
class QLabel;
class QToolButton;

// The strip above the preview that offers the drag-editable parameters of the selected nodes:
// the node's icon, type and name ("Selected" / "Multiple nodes" for several), and one toggle
// button per parameter with the icon of its transform, grouped by node with a gap between the
// groups. The chosen parameter's button is on and widened by its name. Pressing a button chooses
// its parameter, pressing the chosen one un-chooses it. Hidden while nothing is offered. Buttons
// are made only for the parameters whose button fits whole inside the strip (none is cut by its
// edge); those beyond it (most of them when thousands of boxes are selected) get one when the
// strip widens to them.
class MVDragEditPanelView : public QWidget, public MVDragEditPanel {
  Q_OBJECT

public:
  static constexpr int kButtonSize = 20;    // points
  static constexpr int kNodeGroupGap = 7;   // points between the buttons of two nodes
  static constexpr int kMargin = 3;         // points above and below the texts

  explicit MVDragEditPanelView(QWidget* parent = nullptr);
  ~MVDragEditPanelView() override;

  // Not owned; the document's. Registers the panel with the controller's drag-edit (nullptr:
  // unregisters).
  void setNodeController(MVNodeController* controller);

  void dragEditInterfaceChanged() override;
  void dragEditSelectionChanged() override;

  QLabel* nodeIconView() const { return nodeIconView_; }
  QLabel* nodeHeaderLabel() const { return nodeHeaderLabel_; }
  QLabel* nodeTitleLabel() const { return nodeTitleLabel_; }
  QLabel* parameterLabel() const { return parameterLabel_; }
  // The buttons shown, those of the first available parameters in order, as many as fit whole
  // inside the strip (surplus buttons are hidden and not listed).
  std::vector<QToolButton*> visibleButtons() const;

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  // Button `index`, made when there is none yet, showing the available parameter of that index.
  QToolButton* preparedButton(std::size_t index);
  void updateDragEditButtonSelection();
  void buttonPressed(QToolButton* button);
  bool isLaidOutByParent() const;
  // Points from the strip's left edge that can be seen.
  int visibleWidth() const;

  MVNodeController* controller_ = nullptr;  // not owned
  QLabel* nodeIconView_ = nullptr;          // children
  QLabel* nodeHeaderLabel_ = nullptr;
  QLabel* nodeTitleLabel_ = nullptr;
  QLabel* parameterLabel_ = nullptr;
  std::vector<QToolButton*> buttons_;  // reused; children
  std::size_t shownCount_ = 0;         // the first buttons, laid out and shown
  std::size_t preparedCount_ = 0;      // the first buttons, showing the current parameters
  int buttonTop_ = 0;
};
