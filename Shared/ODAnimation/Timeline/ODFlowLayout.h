#pragma once

#include <vector>

#include <QLayout>

// Lays its items out left to right and starts a new line where the next item would not fit,
// so a row of controls keeps to whatever width it is given instead of widening its window.
// Items take their preferred width, or the whole line when that is narrower; an item with a
// height for width (a nested flow) gets the height it needs at the width it takes. Items of a
// line are centred vertically. The minimum width is that of the widest item's minimum, the
// minimum height that of a single line: lines added by wrapping come from the height for width.
class ODFlowLayout final : public QLayout {
public:
  explicit ODFlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 4, int verticalSpacing = 4);
  ~ODFlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

private:
  // Places the items in `rect` (when `apply`) and answers the height they take.
  int doLayout(const QRect& rect, bool apply) const;

  std::vector<QLayoutItem*> items_;  // owned
  int horizontalSpacing_;
  int verticalSpacing_;
};
