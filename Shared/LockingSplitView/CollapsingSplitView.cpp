/*
 * Implements a two-pane QSplitter whose panes can be collapsed and expanded, instantly or with a
 * short divider animation. Each pane is a fixed container widget that holds optional content.
 * Collapsing moves the content under a hidden parking widget, so a pane counts as shown or
 * collapsed according to whether its content is still a descendant of the splitter. The sizes
 * panes had before collapsing are remembered and used when they expand, clamped to the other
 * pane's minimum. User drags are held to the minimums, and the collapse state, saved sizes and
 * divider location round-trip through a dictionary.
 */
#include "Shared/LockingSplitView/CollapsingSplitView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Shared/DictionaryValueExtras/DictionaryValueExtras.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Shared/LockingSplitView/CollapsingSplitViewDelegate.h"

namespace {

// The layout is needed because setContent, park and unpark all go through container->layout();
// zero margins and spacing let the content fill the pane exactly.
QWidget* makeContainer()
{
  auto* container = new QWidget;
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return container;
}

// NaN and infinities give 0, negatives clamp to 0, and values above 1e7 are capped so the int cast
// cannot overflow; 12.5 gives 13, since lround rounds halves away from zero.
int pixels(double value)
{
  if (!std::isfinite(value)) {
    return 0;
  }
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0e7)));
}

}  // namespace

// "vertical" means the panes sit side by side, so the splitter's orientation is Qt::Horizontal;
// parking_ has no parent and holds collapsed content out of the splitter's tree.
CollapsingSplitView::CollapsingSplitView(bool vertical, std::string name, QWidget* parent)
  : QSplitter(vertical ? Qt::Horizontal : Qt::Vertical, parent)
  , name_(std::move(name))
  , parking_(std::make_unique<QWidget>())
{
  // Qt may not collapse panes on a drag, so only the collapse methods hide them; the handle width
  // is captured before updateHandle can set it to 0, so it can be restored.
  setChildrenCollapsible(false);
  standardHandleWidth_ = handleWidth();
  firstView_ = makeContainer();
  secondView_ = makeContainer();
  addWidget(firstView_);
  addWidget(secondView_);
  // When the splitter resizes, the first pane takes the extra room and the second keeps its size.
  setStretchFactor(0, 1);
  setStretchFactor(1, 0);
  connect(this, &QSplitter::splitterMoved, this, [this](int position, int) { dividerMoved(position); });
}

CollapsingSplitView::~CollapsingSplitView()
{
  if (animation_) {
    animation_->stop();
  }
}

void CollapsingSplitView::setFirstViewContent(QWidget* content)
{
  setContent(firstView_, firstViewContent_, content);
}

void CollapsingSplitView::setSecondViewContent(QWidget* content)
{
  setContent(secondView_, secondViewContent_, content);
}

// Old content is deleted unless it is the same widget being set again.
void CollapsingSplitView::setContent(QWidget* container, QPointer<QWidget>& slot, QWidget* content)
{
  // This must be read before the old content is deleted, because whether a pane is collapsed is
  // known only from where its content lives.
  const bool wasCollapsed = slot && !isInside(slot, this);
  if (slot && slot != content) {
    delete slot.data();
  }
  slot = content;
  // With no content, a pane is neither shown nor collapsed, and its container is shown again.
  if (content == nullptr) {
    container->show();
    updateHandle();
    return;
  }
  // New content for a collapsed pane goes straight to the parking widget, so the pane stays
  // collapsed.
  if (wasCollapsed) {
    park(container, content);
  } else {
    container->layout()->addWidget(content);
    content->show();
  }
  updateHandle();
}

double CollapsingSplitView::axisSize(const QWidget* widget) const
{
  if (widget == nullptr) {
    return 0.0;
  }
  return vertical() ? widget->width() : widget->height();
}

// The widget itself counts; the walk follows parentWidget up to the top.
bool CollapsingSplitView::isInside(const QWidget* widget, const QWidget* ancestor)
{
  for (const QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
    if (at == ancestor) {
      return true;
    }
  }
  return false;
}

// With no content, both shown and collapsed report false.
bool CollapsingSplitView::isFirstViewShown() const
{
  return firstViewContent_ && isInside(firstViewContent_, this);
}

bool CollapsingSplitView::isSecondViewShown() const
{
  return secondViewContent_ && isInside(secondViewContent_, this);
}

bool CollapsingSplitView::isFirstViewCollapsed() const
{
  return firstViewContent_ && !isInside(firstViewContent_, this);
}

bool CollapsingSplitView::isSecondViewCollapsed() const
{
  return secondViewContent_ && !isInside(secondViewContent_, this);
}

double CollapsingSplitView::totalSize() const
{
  return vertical() ? width() : height();
}

// This is zero while collapsed, matching the handle width that updateHandle sets.
double CollapsingSplitView::dividerThickness() const
{
  return isCollapsed() ? 0.0 : standardHandleWidth_;
}

void CollapsingSplitView::updateHandle()
{
  setHandleWidth(isCollapsed() ? 0 : standardHandleWidth_);
}

// Reparenting to parking_ is what makes the pane collapsed; hiding the container gives its room to
// the other pane.
void CollapsingSplitView::park(QWidget* container, QWidget* content)
{
  container->layout()->removeWidget(content);
  content->setParent(parking_.get());
  container->hide();
  updateHandle();
}

// The geometry is set before the content is re-added, so it starts at the remembered extent along
// the axis and the full extent across it.
void CollapsingSplitView::unpark(QWidget* container, QWidget* content, double size)
{
  if (vertical()) {
    content->setGeometry(0, 0, pixels(size), height());
  } else {
    content->setGeometry(0, 0, width(), pixels(size));
  }
  container->layout()->addWidget(content);
  content->show();
  container->show();
  updateHandle();
}

// Example: total 800, position 300, handle 6 gives sizes {300, 494}; a position past the total
// clamps to it and leaves the second pane 0.
void CollapsingSplitView::setDividerPosition(double position)
{
  const int total = pixels(totalSize());
  const int first = std::clamp(pixels(position), 0, total);
  const int handle = isCollapsed() ? 0 : handleWidth();
  setSizes({first, std::max(0, total - first - handle)});
}

// The upper bound is applied last, so when the total is too small for both minimums the second
// pane's wins: total 300, minimums 200 and 150, gives 150.
double CollapsingSplitView::constrainSplitPosition(double proposed) const
{
  if (isCollapsed()) {
    return proposed;
  }
  double position = std::max(proposed, firstViewMinimumSize_);
  position = std::min(position, totalSize() - secondViewMinimumSize_);
  return position;
}

// moveSplitter emits splitterMoved again; constraining_ stops that from recursing, and handle
// index 1 is the divider between the two panes.
void CollapsingSplitView::dividerMoved(int position)
{
  if (!constraining_) {
    const double constrained = constrainSplitPosition(position);
    if (pixels(constrained) != position) {
      constraining_ = true;
      moveSplitter(pixels(constrained), 1);
      constraining_ = false;
    }
  }
  notifyResize();
}

void CollapsingSplitView::resizeEvent(QResizeEvent* event)
{
  QSplitter::resizeEvent(event);
  notifyResize();
}

// The delegate is told only while neither pane is collapsed.
void CollapsingSplitView::notifyResize()
{
  if (resizeDelegate_ != nullptr && !isCollapsed()) {
    resizeDelegate_->splitViewDidResizeSubviews(*this);
  }
}

// The size is saved before parking, so it is the size the pane had on screen.
void CollapsingSplitView::collapseFirstView()
{
  if (!isFirstViewShown()) {
    FeedbackManager::log("Warning, %@ collapseFirstView, but view already collapsed", description());
    return;
  }
  savedFirstViewSize_ = axisSize(firstViewContent_);
  park(firstView_, firstViewContent_);
}

// The saved size shrinks so the second pane keeps its minimum (total 800, saved 700, minimum 200
// gives 600); with the second pane collapsed, the first takes everything.
void CollapsingSplitView::expandFirstView()
{
  if (isFirstViewShown() || !firstViewContent_) {
    FeedbackManager::log("Warning, %@ expandFirstView, but view already expanded", description());
    return;
  }
  const double total = totalSize();
  if (total - savedFirstViewSize_ < secondViewMinimumSize_) {
    savedFirstViewSize_ = total - secondViewMinimumSize_;
  }
  if (isSecondViewCollapsed()) {
    savedFirstViewSize_ = total;
  }
  unpark(firstView_, firstViewContent_, savedFirstViewSize_);
  setDividerPosition(savedFirstViewSize_);
}

void CollapsingSplitView::collapseSecondView()
{
  if (!isSecondViewShown()) {
    FeedbackManager::log("Warning, %@ collapseSecondView, but view already collapsed", description());
    return;
  }
  savedSecondViewSize_ = axisSize(secondViewContent_);
  park(secondView_, secondViewContent_);
  if (resizeDelegate_ != nullptr) {
    resizeDelegate_->splitViewDidCollapse(*this);
  }
}

// Example: total 800, saved 700, first-pane minimum 200 gives position 100, which is raised to 200
// with saved 600; with the first pane collapsed, the second takes everything from position 0.
void CollapsingSplitView::expandSecondView()
{
  if (isSecondViewShown() || !secondViewContent_) {
    FeedbackManager::log("Warning, %@ expandSecondView, but view already expanded", description());
    return;
  }
  const double total = totalSize();
  double position = 0.0;
  if (isFirstViewCollapsed()) {
    savedSecondViewSize_ = total;
  } else {
    position = total - savedSecondViewSize_;
    if (position < firstViewMinimumSize_) {
      savedSecondViewSize_ = total - firstViewMinimumSize_;
      position = firstViewMinimumSize_;
    }
  }
  unpark(secondView_, secondViewContent_, savedSecondViewSize_);
  // The divider itself takes room: the second pane gets its remembered size.
  setDividerPosition(isFirstViewShown() ? position - handleWidth() : position);
}

// Any running animation is stopped and deleted first, so only one drives the divider; each value
// over 200 ms goes to setDividerPosition, and the completion runs on finished.
void CollapsingSplitView::animateDivider(double from, double to, std::function<void()> completion)
{
  if (animation_) {
    animation_->stop();
    delete animation_.data();
  }
  auto* animation = new QVariantAnimation(this);
  animation->setDuration(200);
  animation->setStartValue(from);
  animation->setEndValue(to);
  connect(animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setDividerPosition(value.toDouble()); });
  connect(animation, &QVariantAnimation::finished, this, [completion = std::move(completion)] {
    if (completion) {
      completion();
    }
  });
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// During the animation the minimum is zeroed so constraining does not hold the pane open;
// afterwards the pre-animation size replaces the squeezed size collapseSecondView saved, and the
// minimum is restored.
void CollapsingSplitView::collapseSecondViewAnimated()
{
  if (!isSecondViewShown()) {
    return;
  }
  const double size = axisSize(secondViewContent_);
  const double minimum = secondViewMinimumSize_;
  secondViewMinimumSize_ = 0.0;
  // The pane may already have been collapsed in the meantime, and collapseSecondView would then
  // log a warning.
  animateDivider(dividerLocation(), totalSize() - 5.0, [this, size, minimum] {
    if (isSecondViewShown()) {
      collapseSecondView();
    }
    savedSecondViewSize_ = size;
    secondViewMinimumSize_ = minimum;
  });
}

// The pane is expanded at once to learn where the divider should end, then the divider jumps 10 px
// from the end and animates back to that place.
void CollapsingSplitView::expandSecondViewAnimated()
{
  if (isSecondViewShown() || !secondViewContent_) {
    return;
  }
  expandSecondView();
  const double location = dividerLocation();
  setDividerPosition(totalSize() - 10.0);
  animateDivider(totalSize() - 10.0, location, [this] {
    if (resizeDelegate_ != nullptr) {
      resizeDelegate_->splitViewDidExpand(*this);
    }
  });
}

// Example: total 800, second pane 250, handle 6 gives 544; it is 0 when no pane is shown.
double CollapsingSplitView::dividerLocation() const
{
  if (isFirstViewShown()) {
    return axisSize(firstViewContent_);
  }
  if (isSecondViewShown()) {
    return totalSize() - axisSize(secondViewContent_) - dividerThickness();
  }
  return 0.0;
}

// The collapsed flags are written only for panes with content, while sizes and the location are
// always written.
pf::PlistValue::Dictionary CollapsingSplitView::descriptionDictionary() const
{
  pf::PlistValue::Dictionary dictionary;
  if (firstViewContent_) {
    DictionaryValueExtras::setBoolValue(dictionary, isFirstViewCollapsed(), "First View Collapsed");
  }
  DictionaryValueExtras::setDoubleValue(dictionary, savedFirstViewSize_, "First View Saved Size");
  if (secondViewContent_) {
    DictionaryValueExtras::setBoolValue(dictionary, isSecondViewCollapsed(), "Second View Collapsed");
  }
  DictionaryValueExtras::setDoubleValue(dictionary, savedSecondViewSize_, "Second View Saved Size");
  DictionaryValueExtras::setDoubleValue(dictionary, dividerLocation(), "Divider Location");
  return dictionary;
}

// A load only collapses panes and never expands them; the sizes are read after collapsing because
// collapsing overwrites them.
void CollapsingSplitView::loadDescriptionDictionary(const pf::PlistValue::Dictionary& dictionary)
{
  if (firstViewContent_ && !isFirstViewCollapsed() &&
      DictionaryValueExtras::boolValueForKey(dictionary, "First View Collapsed")) {
    collapseFirstView();
  }
  if (secondViewContent_ && !isSecondViewCollapsed() &&
      DictionaryValueExtras::boolValueForKey(dictionary, "Second View Collapsed")) {
    collapseSecondView();
  }
  savedFirstViewSize_ = DictionaryValueExtras::doubleValueForKey(dictionary, "First View Saved Size");
  savedSecondViewSize_ = DictionaryValueExtras::doubleValueForKey(dictionary, "Second View Saved Size");
  const double location = DictionaryValueExtras::doubleValueForKey(dictionary, "Divider Location");
  if (!isCollapsed() && location > 1.0) {
    // Saved in another size: within this one, and each pane at least its minimum.
    setDividerPosition(constrainSplitPosition(std::min(location, totalSize())));
  }
}

// A pane with no content reads "Unknown".
std::string CollapsingSplitView::description() const
{
  auto state = [](const QPointer<QWidget>& content, bool shown) {
    if (!content) {
      return "Unknown";
    }
    return shown ? "Open" : "Collapsed";
  };
  return "<CollapsingSplitView '" + name_ + "' viewStates: " + state(firstViewContent_, isFirstViewShown()) + " | " +
         state(secondViewContent_, isSecondViewShown()) + ">";
}
