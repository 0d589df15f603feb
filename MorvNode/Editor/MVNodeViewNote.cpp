/*
 * Builds and runs the box of a note. initInterface adds a plain text field on a transparent base
 * and a resize grip, loads the NoteNode's text and size, and places both under the header strip.
 * Text flows both ways. layoutNode copies the note's text into the field unless the field's
 * document is marked modified. noteTextChanged writes modified text back to the note; it runs on
 * focus-out (through the event filter) and on commitPendingEdit.
 */
#include "MorvNode/Editor/MVNodeViewNote.h"

#include <algorithm>

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolButton>

#include "MorvNode/Editor/DragResizeCornerView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Nodes/Notes/NoteNode.h"

namespace {
constexpr int kInset = 6;       // points between the box and its text
constexpr int kButtonSize = 16;  // points: the menu button, square
}

MVNodeViewNote::MVNodeViewNote(QWidget* parent)
  : MVNodeView(parent)
{
}

NoteNode* MVNodeViewNote::noteNode() const
{
  // nullptr when the node is not a NoteNode; each caller here checks for that.
  return dynamic_cast<NoteNode*>(node());
}

void MVNodeViewNote::initInterface()
{
  MVNodeView::initInterface();
  noteField_ = new QPlainTextEdit(this);
  noteField_->setFont(MVParameterView::primaryFont());
  noteField_->setFrameShape(QFrame::NoFrame);
  noteField_->viewport()->setAutoFillBackground(false);
  // The box shows through; the text takes the colours of the appearance in use (a style sheet
  // would keep those of the moment it was set).
  QPalette transparent = noteField_->palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  noteField_->setPalette(transparent);
  // The filter lets the box see the field lose focus, which is when its typing goes to the note.
  noteField_->installEventFilter(this);
  resizeCorner_ = new DragResizeCornerView(this);
  if (const NoteNode* note = noteNode()) {
    noteField_->setPlainText(QString::fromStdString(note->noteText()));
    // The stored size is truncated to whole points, so a width of 120.9 gives 120.
    resize(static_cast<int>(note->noteSize().width), static_cast<int>(note->noteSize().height));
  }
  // The window gives the field the undo keys only while it holds typing of its own.
  MVParameterView::commitsWhenEditingEnds(*noteField_);
  placeHeader();
  placeContents();
}

void MVNodeViewNote::updateHeaderInterface()
{
  const NoteNode* note = noteNode();
  if (note == nullptr || typeLabel() == nullptr) {
    return;
  }
  // The icon, title and enable switch are hidden; the label shows the note class's display name
  // instead.
  iconView()->hide();
  titleLabel()->hide();
  enabledButton()->hide();
  menuButton()->setHidden(!note->hasNodeMenuButton());
  typeLabel()->setText(QString::fromStdString(note->nodeClass().displayName));
  typeLabel()->show();
}

void MVNodeViewNote::layoutNode()
{
  MVNodeView::layoutNode();
  const NoteNode* note = noteNode();
  // A modified document holds typing not committed yet, and replacing the text would lose it.
  if (note == nullptr || noteField_ == nullptr || noteField_->document()->isModified()) {
    return;
  }
  const QString text = QString::fromStdString(note->noteText());
  // Compared first because setPlainText clears the field's undo history and cursor; an unchanged
  // text leaves them alone.
  if (noteField_->toPlainText() != text) {
    noteField_->setPlainText(text);
    MVParameterView::textCommitted(*noteField_);
  }
}

void MVNodeViewNote::noteTextChanged()
{
  NoteNode* note = noteNode();
  // Without the modified flag there is nothing to commit, so a bare change of focus makes no undo
  // step.
  if (note == nullptr || noteField_ == nullptr || !noteField_->document()->isModified()) {
    return;
  }
  // The text is read before textCommitted runs, and only then handed to the note.
  const std::string text = noteField_->toPlainText().toStdString();
  MVParameterView::textCommitted(*noteField_);
  note->setNoteText(text);
}

void MVNodeViewNote::resizeEvent(QResizeEvent* event)
{
  MVNodeView::resizeEvent(event);
  placeContents();
}

void MVNodeViewNote::placeHeader()
{
  if (typeLabel() == nullptr) {
    return;
  }
  // The button is centred in the strip: (22 - 16) / 2 = 3 points from the top.
  const int top = (kStripHeight - kButtonSize) / 2;
  menuButton()->setGeometry(width() - kButtonSize - 4, top, kButtonSize, kButtonSize);
  // The label takes the width left of the button, floored at zero. A box 200 points wide gives 200
  // - 12 - 16 - 6 = 166.
  typeLabel()->setGeometry(kInset + 2, top + 2, std::max(0, width() - 2 * kInset - kButtonSize - 6), 12);
}

void MVNodeViewNote::placeContents()
{
  if (noteField_ != nullptr) {
    // A kInset margin at the sides and bottom: a 200 by 100 box gives a field of 188 by 72.
    noteField_->setGeometry(kInset, kStripHeight, std::max(0, width() - 2 * kInset),
                            std::max(0, height() - kStripHeight - kInset));
  }
  if (resizeCorner_ != nullptr) {
    resizeCorner_->move(width() - DragResizeCornerView::kSize, height() - DragResizeCornerView::kSize);
    // Raised so that the grip stays above the field and can still be dragged.
    resizeCorner_->raise();
  }
}

bool MVNodeViewNote::eventFilter(QObject* watched, QEvent* event)
{
  // The event still goes on to the base class, so the focus change itself proceeds after the
  // commit.
  if (watched == noteField_ && event->type() == QEvent::FocusOut) {
    noteTextChanged();
  }
  return MVNodeView::eventFilter(watched, event);
}
