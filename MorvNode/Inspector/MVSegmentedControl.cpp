/*
 * Builds one checkable tool button per segment and keeps the buttons side by side in equal slices
 * of the control's width, laid out again on each resize. Every button's click goes through one
 * handler that records the segment as the last clicked, applies the tracking mode and only then
 * emits segmentClicked, so listeners see the checked states already settled. Icons are kept as
 * given in icons_ and tinted again from the current palette whenever the appearance changes.
 */
#include "MorvNode/Inspector/MVSegmentedControl.h"

#include <QToolButton>

#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Interface/MVAppearance.h"

MVSegmentedControl::MVSegmentedControl(int segmentCount, Tracking tracking, QWidget* parent)
    : QWidget(parent), tracking_(tracking)
{
  for (int index = 0; index < segmentCount; ++index) {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // In SelectOne mode all buttons are cleared and the clicked one is checked again, so a click
    // on the segment already selected leaves it selected instead of toggling it off. In SelectAny
    // mode the button's own new state stands.
    connect(button, &QToolButton::clicked, this, [this, index](bool checked) {
      lastClicked_ = index;
      if (tracking_ == Tracking::SelectOne) {
        deselectAll();
        segments_[static_cast<std::size_t>(index)]->setChecked(true);
      } else {
        segments_[static_cast<std::size_t>(index)]->setChecked(checked);
      }
      emit segmentClicked(index);
    });
    segments_.push_back(button);
  }
  // One null pixmap per segment, so that showIcon can index icons_ for any segment before its icon
  // is set.
  icons_.resize(segments_.size());
  layoutSegments();
}

void MVSegmentedControl::setIcon(int segment, const QPixmap& icon, int size)
{
  QToolButton* button = segments_.at(static_cast<std::size_t>(segment));
  icons_.at(static_cast<std::size_t>(segment)) = icon;
  button->setIconSize(QSize(size, size));
  // A template icon is drawn in the control's button text colour of the moment.
  MVAppearance::follow(button, "icon", [this, segment] { showIcon(segment); });
}

void MVSegmentedControl::showIcon(int segment)
{
  const QPixmap& icon = icons_[static_cast<std::size_t>(segment)];
  QToolButton* button = segments_[static_cast<std::size_t>(segment)];
  button->setIcon(icon.isNull() ? QIcon() : QIcon(InspectorImages::tintedTemplate(icon, palette().color(QPalette::ButtonText))));
}

void MVSegmentedControl::setToolTip(int segment, const QString& toolTip)
{
  segments_.at(static_cast<std::size_t>(segment))->setToolTip(toolTip);
}

bool MVSegmentedControl::isSelected(int segment) const
{
  // Out-of-range segments, -1 included, read as not selected instead of throwing as segment()
  // does.
  return segment >= 0 && segment < segmentCount() && segments_[static_cast<std::size_t>(segment)]->isChecked();
}

void MVSegmentedControl::setSelected(int segment, bool selected)
{
  if (segment >= 0 && segment < segmentCount()) {
    segments_[static_cast<std::size_t>(segment)]->setChecked(selected);
  }
}

void MVSegmentedControl::deselectAll()
{
  for (QToolButton* button : segments_) {
    button->setChecked(false);
  }
}

void MVSegmentedControl::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  layoutSegments();
}

void MVSegmentedControl::layoutSegments()
{
  if (segments_.empty()) {
    return;
  }
  const int count = segmentCount();
  for (int index = 0; index < count; ++index) {
    // Both edges come from the total width, so the slices cover it exactly and differ by at most
    // one point. For example, a width of 100 with 3 segments gives edges 0, 33, 66 and 100, so the
    // widths are 33, 33 and 34.
    const int left = width() * index / count;
    const int right = width() * (index + 1) / count;
    segments_[static_cast<std::size_t>(index)]->setGeometry(left, 0, right - left, height());
  }
}
