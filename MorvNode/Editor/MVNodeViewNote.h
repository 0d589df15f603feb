#pragma once

#include "MorvNode/Editor/MVNodeView.h"

class DragResizeCornerView;
class NoteNode;
class QPlainTextEdit;

// The box of a note node: a strip with the note's label and menu button, and below it one
// editable text block, the box the size the note stores, with a resize grip in its
// bottom-right corner (the canvas does the resizing). The text goes to the note when its
// editing ends (the focus leaving, or the window committing before a save or a close), so
// that one session of typing is one undo step; until then the field's own undo takes back
// the typing.
class MVNodeViewNote : public MVNodeView {
  Q_OBJECT

public:
  static constexpr int kMinimumWidth = 80;   // points
  static constexpr int kMinimumHeight = 50;  // points
  static constexpr int kStripHeight = 22;    // points: the text starts below the strip

  explicit MVNodeViewNote(QWidget* parent = nullptr);

  NoteNode* noteNode() const;
  QPlainTextEdit* noteField() const { return noteField_; }
  DragResizeCornerView* resizeCornerView() const { return resizeCorner_; }

  void initInterface() override;
  // A note shows its label and its menu button, and is never disabled.
  void updateHeaderInterface() override;
  void sortParameterViews() override {}
  // The field shows the note's text, unless it holds typing not committed yet.
  void layoutNode() override;
  // Typing not committed yet becomes the note's text (one undo step when it differs).
  void noteTextChanged();
  void commitPendingEdit() override { noteTextChanged(); }

protected:
  void resizeEvent(QResizeEvent* event) override;
  void placeHeader() override;
  bool coversWhatLiesUnder() const override { return false; }
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The text below the strip, the grip in the corner.
  void placeContents();

  QPlainTextEdit* noteField_ = nullptr;
  DragResizeCornerView* resizeCorner_ = nullptr;
};
