/*
 * Wraps its items into rows at a given width and reports the height those rows take, so a parent
 * can ask heightForWidth before setGeometry applies the same placement. Both go through doLayout,
 * which only measures in the first case and also moves the items in the second. The layout owns
 * its item list, and addItem and takeAt both invalidate it.
 */
#include "Shared/ODAnimation/Timeline/ODFlowLayout.h"

#include <algorithm>

#include <QWidget>

ODFlowLayout::ODFlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontalSpacing_(horizontalSpacing), verticalSpacing_(verticalSpacing)
{
  // Margins start at zero; every size below adds whatever margins are set later.
  setContentsMargins(0, 0, 0, 0);
}

ODFlowLayout::~ODFlowLayout()
{
  // The layout owns its items; takeAt hands one back without deleting it.
  for (QLayoutItem* item : items_) {
    delete item;
  }
}

void ODFlowLayout::addItem(QLayoutItem* item)
{
  items_.push_back(item);
  invalidate();
}

QLayoutItem* ODFlowLayout::itemAt(int index) const
{
  // An index out of range gives nullptr, which is what QLayout expects from itemAt.
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* ODFlowLayout::takeAt(int index)
{
  if (index < 0 || index >= count()) {
    return nullptr;
  }
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  invalidate();
  return item;
}

int ODFlowLayout::heightForWidth(int width) const
{
  return doLayout(QRect(0, 0, width, 0), false);
}

QSize ODFlowLayout::minimumSize() const
{
  QSize size;
  for (const QLayoutItem* item : items_) {
    if (!item->isEmpty()) {
      size = size.expandedTo(item->minimumSize());
    }
  }
  const QMargins margins = contentsMargins();
  return size.grownBy(margins);
}

QSize ODFlowLayout::sizeHint() const
{
  // All on one line.
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    if (item->isEmpty()) {
      continue;
    }
    width += (width > 0 ? horizontalSpacing_ : 0) + item->sizeHint().width();
    height = std::max(height, item->sizeHint().height());
  }
  return QSize(width, height).grownBy(contentsMargins());
}

void ODFlowLayout::setGeometry(const QRect& rect)
{
  QLayout::setGeometry(rect);
  doLayout(rect, true);
}

int ODFlowLayout::doLayout(const QRect& rect, bool apply) const
{
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int lineWidth = std::max(area.width(), 0);
  struct Placed {
    QLayoutItem* item;
    int x;
    int width;
    int height;
  };
  std::vector<Placed> line;
  int y = area.y();
  int x = area.x();
  const auto finishLine = [&] {
    int height = 0;
    for (const Placed& placed : line) {
      height = std::max(height, placed.height);
    }
    if (apply) {
      for (const Placed& placed : line) {
        placed.item->setGeometry(QRect(placed.x, y + (height - placed.height) / 2, placed.width, placed.height));
      }
    }
    if (!line.empty()) {
      y += height + verticalSpacing_;
    }
    line.clear();
    x = area.x();
  };
  for (QLayoutItem* item : items_) {
    if (item->isEmpty()) {
      continue;
    }
    // The preferred width, held to the line. With a 100-wide line, a hint of 150 gives 100, and a
    // hint of 30 with minimum 50 gives 50. The minimum itself is capped at the line width.
    const int width = std::clamp(item->sizeHint().width(), std::min(item->minimumSize().width(), lineWidth), lineWidth);
    // Only a line that already holds an item can wrap, so an item as wide as the line is still
    // placed. With spacing 4 and a 100-wide line, items of 40 sit at 0 and 44; a third at 88 would
    // end at 128, so it wraps.
    if (!line.empty() && x + width > area.x() + lineWidth) {
      finishLine();
    }
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    line.push_back({item, x, width, height});
    x += width + horizontalSpacing_;
  }
  finishLine();
  // Each finished line added its spacing below it, and the last line's spacing is taken back. Two
  // lines of 20 with spacing 4 leave y at 48 and use 44.
  const int used = y > area.y() ? y - verticalSpacing_ - area.y() : 0;
  const QMargins margins = contentsMargins();
  return used + margins.top() + margins.bottom();
}
