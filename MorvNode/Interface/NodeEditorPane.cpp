#include "MorvNode/Interface/NodeEditorPane.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPushButton>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Editor/NodeEditorView.h"
#include "MorvNode/Inspector/WarningsListItemView.h"
#include "MorvNode/Model/MVNode.h"

NodeEditorPane::NodeEditorPane(MVDocument& document, QWidget* parent)
    : QWidget(parent), document_(document), manager_(std::make_unique<MVWarningsManager>())
{
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  editor_ = new NodeEditorView(this);
  layout->addWidget(editor_, 1);

  list_ = new QScrollArea(this);
  list_->setFixedWidth(kWarningsListWidth);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setBackgroundRole(QPalette::Base);
  rowsView_ = new QWidget;
  rowsView_->setAutoFillBackground(false);
  list_->setWidget(rowsView_);
  list_->hide();
  measure_ = new WarningsListItemView(this);
  measure_->hide();
  layout->addWidget(list_);

  badge_ = new QPushButton(editor_);
  badge_->setObjectName("warningsBadge");
  badge_->setFlat(false);
  badge_->setCursor(Qt::PointingHandCursor);
  badge_->setToolTip(tr("Show or hide the warnings list"));
  badge_->setStyleSheet("QPushButton#warningsBadge { background: #d9892b; color: white; border: none; "
                        "border-radius: 9px; padding: 1px 8px; font-weight: bold; }");
  badge_->hide();
  // The badge keeps to the editor viewport's corner and the rows to the list's width. Both
  // viewports are sized last, after the pane and their scroll areas (when the window is first
  // laid out, or a scroll bar comes or goes): their own resizes place what floats on them.
  editor_->viewport()->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { showRowsInSight(false); });
  connect(badge_, &QPushButton::clicked, this, [this] { manager_->toggleWarningsPanel(); });

  manager_->setView(this);
  MVNodeController& controller = document_.nodeController();
  manager_->setDelegate(&controller);
  controller.setWarningsManager(manager_.get());
  editor_->setNodeController(&controller);
}

NodeEditorPane::~NodeEditorPane()
{
  MVNodeController& controller = document_.nodeController();
  if (controller.warningsManager() == manager_.get()) {
    controller.setWarningsManager(nullptr);
  }
  manager_->setView(nullptr);
  manager_->setDelegate(nullptr);
}

void NodeEditorPane::showWarningsBadge(long count)
{
  badge_->setText(QString::number(count));
  badge_->adjustSize();
  badge_->show();
  badge_->raise();
  placeBadge();
}

void NodeEditorPane::hideWarningsBadge()
{
  badge_->hide();
}

void NodeEditorPane::openWarningsPanel()
{
  list_->show();
  layout()->activate();  // the editor narrows now, so the badge follows its new corner
  layOutRows();
  placeBadge();
}

void NodeEditorPane::closeWarningsPanel()
{
  list_->hide();
  layout()->activate();
  placeBadge();
  // A closed list holds no rows: they are made again for what is in sight when it opens.
  for (WarningsListItemView* row : rows_) {
    row->hide();
    spareRows_.push_back(row);
  }
  rows_.clear();
}

void NodeEditorPane::updateWarningsList(const std::vector<MVWarningsManager::Entry>& entries)
{
  // `entries` are the pane's own manager's: the rows read them there as they come into sight.
  (void)entries;
  rowsLaidOut_ = false;
  clickedWithoutNode_.clear();
  if (!list_->isHidden()) {
    layOutRows();
  }
}

void NodeEditorPane::updateWarningsListSelection()
{
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    rows_[i]->setSelected(showsSelected(*rows_[i], firstRow_ + i));
  }
}

bool NodeEditorPane::showsSelected(const WarningsListItemView& row, std::size_t index) const
{
  const MVNode* node = row.nodeId().empty() ? nullptr : document_.nodeController().nodeWithId(row.nodeId());
  if (node != nullptr) {
    return node->selected();
  }
  return index < clickedWithoutNode_.size() && clickedWithoutNode_[index];
}

void NodeEditorPane::warningItemClicked(WarningsListItemView* item)
{
  // The row's node may have gone since the list was filled: it is found again by its ID.
  MVNode* node = item->nodeId().empty() ? nullptr : document_.nodeController().nodeWithId(item->nodeId());
  if (node == nullptr) {
    const auto shown = std::find(rows_.begin(), rows_.end(), item);
    if (shown != rows_.end()) {
      const std::size_t index = firstRow_ + static_cast<std::size_t>(shown - rows_.begin());
      if (clickedWithoutNode_.size() <= index) {
        clickedWithoutNode_.resize(index + 1, false);
      }
      clickedWithoutNode_[index] = true;
    }
    item->setSelected(true);
    return;
  }
  manager_->warningItemClicked(node);
}

bool NodeEditorPane::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::Resize) {
    if (watched == editor_->viewport()) {
      placeBadge();
    } else if (watched == list_->viewport()) {
      layOutRows();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void NodeEditorPane::placeBadge()
{
  if (badge_->isHidden()) {
    return;
  }
  // Inside the editor's top right corner, clear of its vertical scroll bar.
  const QWidget* viewport = editor_->viewport();
  const QPoint corner = viewport->mapTo(editor_, QPoint(viewport->width(), 0));
  badge_->move(corner.x() - badge_->width() - 8, corner.y() + 8);
}

int NodeEditorPane::rowHeightForText(const std::string& message)
{
  const QString text = QString::fromStdString(message);
  if (const auto found = heightOfText_.constFind(text); found != heightOfText_.constEnd()) {
    return found.value();
  }
  measure_->setText(text);
  heightOfText_.insert(text, measure_->height());
  return measure_->height();
}

void NodeEditorPane::layOutRows()
{
  // Rows stack downwards from the top with one-point gaps; the container is never shorter
  // than the list. A closed list is laid out when it opens.
  if (list_->isHidden()) {
    return;
  }
  const int width = list_->viewport()->width();
  if (!rowsLaidOut_ || width != measuredWidth_ || measure_->font() != rowsView_->font()) {
    if (width != measuredWidth_ || measure_->font() != rowsView_->font()) {
      heightOfText_.clear();
      measuredWidth_ = width;
      measure_->setFont(rowsView_->font());
      measure_->resize(width, measure_->height());
    }
    const std::vector<MVWarningsManager::Entry>& entries = manager_->warningMessagesArray();
    if (heightOfText_.size() > static_cast<qsizetype>(4 * entries.size() + 64)) {
      heightOfText_.clear();  // texts of earlier refreshes
    }
    rowTops_.assign(1, 0);
    rowTops_.reserve(entries.size() + 1);
    int offset = 0;
    for (const MVWarningsManager::Entry& entry : entries) {
      offset = std::min(offset + rowHeightForText(entry.message) + 1, QWIDGETSIZE_MAX);
      rowTops_.push_back(offset);
    }
    rowsLaidOut_ = true;
  }
  rowsView_->resize(width, std::clamp(rowTops_.back(), list_->viewport()->height(), QWIDGETSIZE_MAX));
  showRowsInSight(true);
}

void NodeEditorPane::showRowsInSight(bool rebind)
{
  if (list_->isHidden() || !rowsLaidOut_) {
    return;
  }
  const std::size_t entryCount = std::min(rowTops_.size() - 1, manager_->warningMessagesArray().size());
  // The entries whose rows reach into the viewport: from the last row starting at or above its
  // top to the first starting below its bottom.
  const int top = list_->verticalScrollBar()->value();
  const int bottom = top + list_->viewport()->height();
  const auto firstAfterTop = std::upper_bound(rowTops_.begin(), rowTops_.begin() + static_cast<long>(entryCount), top);
  const std::size_t first = firstAfterTop == rowTops_.begin() ? 0 : static_cast<std::size_t>(firstAfterTop - rowTops_.begin()) - 1;
  const auto end = std::lower_bound(rowTops_.begin() + static_cast<long>(first),
                                    rowTops_.begin() + static_cast<long>(entryCount), bottom);
  const std::size_t last = static_cast<std::size_t>(end - rowTops_.begin());  // one past

  // Rows that keep their entry are moved along; the others are filled again.
  std::vector<WarningsListItemView*> kept(last > first ? last - first : 0, nullptr);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::size_t index = firstRow_ + i;
    if (!rebind && index >= first && index < last) {
      kept[index - first] = rows_[i];
    } else {
      spareRows_.push_back(rows_[i]);
    }
  }
  const int width = list_->viewport()->width();
  rows_.clear();
  firstRow_ = first;
  for (std::size_t index = first; index < last; ++index) {
    WarningsListItemView* row = kept[index - first];
    if (row == nullptr) {
      if (!spareRows_.empty()) {
        row = spareRows_.back();
        spareRows_.pop_back();
      } else {
        row = new WarningsListItemView(rowsView_);
        row->setDelegate(this);
      }
      row->resize(width, row->height());
      bindRow(row, index);
    } else {
      row->resize(width, row->height());
    }
    row->move(0, rowTops_[index]);
    row->show();
    rows_.push_back(row);
  }
  for (WarningsListItemView* spare : spareRows_) {
    spare->hide();
  }
}

void NodeEditorPane::bindRow(WarningsListItemView* row, std::size_t index)
{
  const MVWarningsManager::Entry& entry = manager_->warningMessagesArray()[index];
  row->setNode(entry.sender);
  row->setText(QString::fromStdString(entry.message));
  row->setSelected(false);  // a row taken for another entry does not flash
  row->setSelected(showsSelected(*row, index));
}
