#pragma once

#include <memory>
#include <vector>

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "MorvNode/Controller/MVWarningsManager.h"
#include "MorvNode/Controller/MVWarningsManagerView.h"
#include "MorvNode/Inspector/WarningItemDelegate.h"

class MVDocument;
class NodeEditorView;
class QPushButton;
class QScrollArea;
class WarningsListItemView;

// The top pane of a document window: the node editor with the document's warnings beside it.
// The pane owns the document's warnings manager and is its view: a counter badge in the
// editor's top right corner while there are warnings, which opens and closes the side list of
// one row per warning; a click on a row selects and centres the node that raised it. The
// window deletes the pane before its document (the pane lets go of the graph controller then).
// The list is laid out for every warning (each row's height follows its text, measured once per
// text) but row views exist only for the rows in sight, taken again for other warnings as the list
// scrolls; a closed list has none. A document of thousands of boxes can raise a warning for each.
// Main thread only.
class NodeEditorPane final : public QWidget, public MVWarningsManagerView, public WarningItemDelegate {
  Q_OBJECT

public:
  static constexpr int kWarningsListWidth = 250;

  explicit NodeEditorPane(MVDocument& document, QWidget* parent = nullptr);
  ~NodeEditorPane() override;

  NodeEditorView* editor() const { return editor_; }
  MVWarningsManager& warningsManager() { return *manager_; }
  QPushButton* warningsBadge() const { return badge_; }
  QScrollArea* warningsList() const { return list_; }
  // The row views in sight (none while the list is closed), in entry order from
  // firstShownWarning() on.
  const std::vector<WarningsListItemView*>& warningRows() const { return rows_; }
  std::size_t firstShownWarning() const { return firstRow_; }
  // Every row view the list holds, shown or kept for later.
  std::size_t madeRowCount() const { return rows_.size() + spareRows_.size(); }

  // MVWarningsManagerView
  void showWarningsBadge(long count) override;
  void hideWarningsBadge() override;
  void openWarningsPanel() override;
  void closeWarningsPanel() override;
  void updateWarningsList(const std::vector<MVWarningsManager::Entry>& entries) override;
  void updateWarningsListSelection() override;

  // WarningItemDelegate
  void warningItemClicked(WarningsListItemView* item) override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void placeBadge();
  // Heights and offsets of every entry's row at the list's width, then the rows in sight.
  void layOutRows();
  // Row views for the entries in sight; `rebind` fills even rows that show the same entry.
  void showRowsInSight(bool rebind);
  void bindRow(WarningsListItemView* row, std::size_t index);
  // Whether `row`, showing entry `index`, shows selected: its node is, or it was clicked
  // without one.
  bool showsSelected(const WarningsListItemView& row, std::size_t index) const;
  int rowHeightForText(const std::string& message);

  MVDocument& document_;
  std::unique_ptr<MVWarningsManager> manager_;
  NodeEditorView* editor_ = nullptr;  // child
  QScrollArea* list_ = nullptr;       // child; hidden while the list is closed
  QWidget* rowsView_ = nullptr;       // the list's document view, holds the rows
  QPushButton* badge_ = nullptr;      // child of the editor, floats over its corner
  std::vector<WarningsListItemView*> rows_;  // children of rowsView_, in sight, in entry order
  std::size_t firstRow_ = 0;                 // the entry rows_.front() shows
  std::vector<WarningsListItemView*> spareRows_;  // children of rowsView_, hidden, for reuse
  // Top of each entry's row in rowsView_, and the end of the last: entries + 1 values. Empty
  // while the list is closed or its entries changed since it was laid out.
  std::vector<int> rowTops_;
  bool rowsLaidOut_ = false;
  // Entries without a node that were clicked since the last refresh (they show selected).
  std::vector<bool> clickedWithoutNode_;
  WarningsListItemView* measure_ = nullptr;   // child, never shown: measures row heights
  QHash<QString, int> heightOfText_;          // at measuredWidth_
  int measuredWidth_ = -1;
};
