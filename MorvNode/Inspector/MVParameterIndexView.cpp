#include "MorvNode/Inspector/MVParameterIndexView.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>

#include "MorvNode/Inspector/InspectorImages.h"
#include "MorvNode/Interface/MVAppearance.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

constexpr int kPopupX = 9;            // points from the row's left edge
constexpr int kPopupRightMargin = 6;  // points from the row's right edge
// Widths of open-list entries kept (a few bytes each; the lists of all kinds of boxes hold a few
// hundred entries): past this the kept widths are measured anew.
constexpr std::size_t kMeasuredEntriesKept = 4096;

}  // namespace

MVParameterIndexView::MVParameterIndexView(QWidget* parent) : MVParameterView(parent) {}

void MVParameterIndexView::fillMenuForParameter(QComboBox* popup, const MVParameterIndex& parameter)
{
  const QSignalBlocker quiet(popup);
  popup->clear();
  const std::vector<std::string>& names = parameter.indexDisplayNames();
  const std::vector<std::string>& toolTips = parameter.indexTooltips();
  const std::vector<std::string>& icons = parameter.indexIcons();
  // Items with an icon, by their row in the pop-up.
  std::vector<std::pair<int, QPixmap>> itemIcons;
  for (std::size_t index = 0; index < names.size(); ++index) {
    if (names[index] == "-") {
      popup->insertSeparator(popup->count());
      continue;
    }
    popup->addItem(QString::fromStdString(names[index]));
    const int item = popup->count() - 1;
    if (index < toolTips.size()) {
      popup->setItemData(item, QString::fromStdString(toolTips[index]), Qt::ToolTipRole);
    }
    if (index < icons.size() && !icons[index].empty()) {
      const QPixmap icon = InspectorImages::iconNamed(icons[index]);
      if (!icon.isNull()) {
        itemIcons.emplace_back(item, icon);
      }
    }
  }
  // The icons are drawn in the pop-up's text colour. Where some entries have one, the others get
  // a blank one, so that all texts start at the same place.
  MVAppearance::follow(popup, "item icons", [popup, itemIcons = std::move(itemIcons)] {
    const QColor ink = popup->palette().color(QPalette::Text);
    if (!itemIcons.empty()) {
      QPixmap blank(popup->iconSize() * popup->devicePixelRatio());
      blank.setDevicePixelRatio(popup->devicePixelRatio());
      blank.fill(Qt::transparent);
      for (int item = 0; item < popup->count(); ++item) {
        if (!popup->itemData(item, Qt::AccessibleDescriptionRole).toString().contains(QLatin1String("separator"))) {
          popup->setItemIcon(item, QIcon(blank));
        }
      }
    }
    for (const auto& [item, icon] : itemIcons) {
      if (item < popup->count()) {
        popup->setItemIcon(item, QIcon(InspectorImages::tintedTemplate(icon, ink)));
      }
    }
    fitOpenListToEntries(*popup);
  });
}

int MVParameterIndexView::openListEntryWidth(const QComboBox& popup, int item)
{
  // As a menu sizes its items: the text's advance, and the style adds the icon column and the
  // margins. A list drawn by the item view's delegate measures its items itself.
  const QAbstractItemView* list = popup.view();
  // Measured once per look of an entry: every box of a kind fills the same lists, and shaping
  // their texts again cost each box view made a good part of its time.
  const QString text = popup.itemText(item);
  const QIcon icon = popup.itemIcon(item);
  const QAbstractItemDelegate* delegate = list->itemDelegate();
  const QStringList parts = {
    QString::number(reinterpret_cast<quintptr>(popup.style()), 16),
    QString::number(reinterpret_cast<quintptr>(list->style()), 16),
    QString::fromLatin1(delegate != nullptr ? delegate->metaObject()->className() : ""),
    popup.font().key(),
    list->font().key(),
    QString::number(icon.isNull() ? -1 : popup.iconSize().width()),
    popup.itemData(item, Qt::AccessibleDescriptionRole).toString(),  // a separator's kind
    text};
  const QString key = parts.join(u'|');
  static std::unordered_map<QString, int> measured;
  if (const auto found = measured.find(key); found != measured.end()) {
    return found->second;
  }
  const QModelIndex index = list->model()->index(item, popup.modelColumn());
  int width = list->sizeHintForIndex(index).width();
  QStyleOptionMenuItem option;
  option.initFrom(list);
  option.font = popup.font();
  option.fontMetrics = QFontMetrics(option.font);
  option.text = text;
  option.icon = icon;
  option.menuItemType = QStyleOptionMenuItem::Normal;
  option.maxIconWidth = popup.iconSize().width() + 4;
  const QSize textSize(option.fontMetrics.horizontalAdvance(option.text), option.fontMetrics.height());
  width = std::max(width, popup.style()->sizeFromContents(QStyle::CT_MenuItem, &option, textSize, &popup).width());
  if (measured.size() >= kMeasuredEntriesKept) {
    measured.clear();
  }
  measured.emplace(key, width);
  return width;
}

void MVParameterIndexView::fitOpenListToEntries(QComboBox& popup)
{
  // The open list is at least as wide as its widest entry, icon, margins and frame included,
  // and the scroll bar when not every entry fits.
  QAbstractItemView* list = popup.view();
  int widest = 0;
  for (int item = 0; item < popup.count(); ++item) {
    widest = std::max(widest, openListEntryWidth(popup, item));
  }
  int needed = widest + 2 * list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, list) +
               2 * popup.style()->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &popup);
  if (popup.count() > popup.maxVisibleItems()) {
    needed += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  }
  list->setMinimumWidth(needed);
}

void MVParameterIndexView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterIndex*>(parameter);
  MVParameterView::setParameter(parameter);
}

void MVParameterIndexView::initInterface()
{
  setLayoutSpaceBelow(4);
  MVParameterView::initInterface();
  if (parameter_ == nullptr) {
    FeedbackManager::log("Warning, MVParameterIndexView initInterface called with no parameter set");
    return;
  }
  parameterPopupButton_ = new QComboBox(this);
  fillMenuForParameter(parameterPopupButton_, *parameter_);
  parameter_->setIndexesChanged(false);
  const int top = static_cast<int>(interfaceBuildingPositionY());
  parameterPopupButton_->setGeometry(kPopupX, top, std::max(0, width() - kPopupX - kPopupRightMargin), 24);
  parameterPopupButton_->setToolTip(QString::fromStdString(parameter_->tooltip()));
  connect(parameterPopupButton_, &QComboBox::activated, this, [this] { valueControlChanged(parameterPopupButton_); });
  setInterfaceBuildingPositionY(top + 24);
}

int MVParameterIndexView::neededWidth() const
{
  // Whether the pop-up is shown or not: the box keeps its width as the parameter is switched.
  if (parameterPopupButton_ == nullptr) {
    return 0;
  }
  return kPopupX + widthForEntries(*parameterPopupButton_) + kPopupRightMargin;
}

int MVParameterIndexView::widthForEntries(const QComboBox& popup)
{
  // As the pop-up's own size hint measures, but for the entries it holds now (its hint keeps
  // the entries it was first shown with).
  const QFontMetrics metrics(popup.font());
  int widest = 0;
  for (int item = 0; item < popup.count(); ++item) {
    int width = metrics.horizontalAdvance(popup.itemText(item));
    if (!popup.itemIcon(item).isNull()) {
      width += popup.iconSize().width() + 4;
    }
    widest = std::max(widest, width);
  }
  QStyleOptionComboBox option;
  option.initFrom(&popup);
  option.editable = popup.isEditable();
  option.frame = popup.hasFrame();
  const QSize contents(widest, std::max(metrics.height(), popup.iconSize().height()));
  return popup.style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, &popup).width();
}

MVSegmentedControl* MVParameterIndexView::makeSegments(int count, MVSegmentedControl::Tracking tracking, int iconSize)
{
  auto* segments = new MVSegmentedControl(count, tracking, this);
  const std::vector<std::string>& icons = parameter_->indexIcons();
  const std::vector<std::string>& toolTips = parameter_->indexTooltips();
  for (int index = 0; index < count; ++index) {
    const auto at = static_cast<std::size_t>(index);
    if (at < icons.size()) {
      const QPixmap icon = InspectorImages::iconNamed(icons[at]);
      if (icon.isNull()) {
        FeedbackManager::log("Warning, %@ could not find item icon named %@ in initInterface", description(), icons[at]);
      } else {
        segments->setIcon(index, icon, iconSize);
      }
    }
    if (at < toolTips.size()) {
      segments->setToolTip(index, QString::fromStdString(toolTips[at]));
    }
  }
  connect(segments, &MVSegmentedControl::segmentClicked, this, [this, segments] { valueControlChanged(segments); });
  return segments;
}

void MVParameterIndexView::removePopupButton()
{
  delete parameterPopupButton_;
  parameterPopupButton_ = nullptr;
}

void MVParameterIndexView::updateInterface()
{
  if (parameter_ != nullptr && parameterPopupButton_ != nullptr) {
    if (parameter_->indexesChanged()) {
      fillMenuForParameter(parameterPopupButton_, *parameter_);
      parameter_->setIndexesChanged(false);
      requestContainerLayout();  // the entries' width may change the box's
    }
    const QSignalBlocker quiet(parameterPopupButton_);
    parameterPopupButton_->setCurrentIndex(static_cast<int>(std::clamp<long long>(parameter_->index(), -1, parameterPopupButton_->count() - 1)));
    parameterPopupButton_->setHidden(!parameter_->enabled());
  }
  MVParameterView::updateInterface();
}

double MVParameterIndexView::socketInterfaceLocationForSocket(int) const
{
  return parameterPopupButton_ != nullptr ? parameterPopupButton_->y() + 2.0 : 0.0;
}

void MVParameterIndexView::valueControlChanged(QObject* sender)
{
  auto* popup = qobject_cast<QComboBox*>(sender);
  if (popup == nullptr) {
    MVParameterView::valueControlChanged(sender);
    return;
  }
  if (parameter_ != nullptr && !popup->isHidden()) {
    parameter_->setIndex(popup->currentIndex());
  }
}

void MVParameterIndexView::resizeEvent(QResizeEvent* event)
{
  MVParameterView::resizeEvent(event);
  if (parameterPopupButton_ != nullptr) {
    parameterPopupButton_->resize(std::max(0, width() - kPopupX - kPopupRightMargin), parameterPopupButton_->height());
  }
}
