#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class DocumentWindow;
class MVDocumentController;
class QDropEvent;
class QMimeData;
class QWidget;

// Opens the documents dropped on a document window, wherever they land on it (the editor, the
// preview, the panes, the separate preview panel): each opens in its own window, read off the main
// thread as the open command reads it (a document already open comes forward), with that
// command's alert over the window when it cannot be read. The window dropped on is not edited.
// The other files of the same drop (pictures) go on to the widget under the pointer, as a drop of
// them alone would: the editor makes its import box, a file row takes its file.
//
// An application-wide event filter, so that every widget of the window takes part, those made
// later included; the document window itself takes drops so that no place on it refuses one.
// Main thread only.
class DocumentDrops : public QObject {
  Q_OBJECT

public:
  // `documents` opens the files and outlives this filter.
  explicit DocumentDrops(MVDocumentController& documents);

  // Whether the dropped file is one the document controller opens as a document (a local
  // ".mvdx" file, whatever the case of its extension).
  static bool isDocumentFile(const QUrl& url);
  // The document window that `widget` is part of, also through a panel the window owns;
  // nullptr for the application's other windows.
  static DocumentWindow* documentWindowOf(const QWidget* widget);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Hands `event` on to `widget` with only `others` (the files that are not documents).
  void forward(QWidget& widget, const QDropEvent& event, const QList<QUrl>& others);

  MVDocumentController& documents_;  // not owned, outlives this filter
  bool forwarding_ = false;          // while an event with the other files is handed on
  // The files of the drag under way, sorted when it enters a widget: reading them from another
  // application is a round trip to it, which every move of the pointer would repeat otherwise.
  const QMimeData* sorted_ = nullptr;  // not owned; only compared
  QList<QUrl> droppedDocuments_;
  QList<QUrl> droppedOthers_;
};
