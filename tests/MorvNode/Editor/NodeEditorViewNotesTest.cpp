/*
 * Tests a note box on the node editor canvas as the user types into it, commits the text and
 * resizes it by its corner grip. The fixture adds one NoteNode at (40, 40) and activates the
 * editor window, and each test first checks that the node came back as a NoteNode. Text typed into
 * the box reaches the model only when editing ends. Each edit or resize is checked to be a single
 * undo step by comparing the undo manager's content state before and after.
 */
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/DragResizeCornerView.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVNodeViewNote.h"
#include "MorvNode/Nodes/Notes/NoteNode.h"
#include "Platform/UndoManager.h"

namespace {

// A note on the canvas, as the user types into it and resizes it.
class NoteEditingTest : public EditorFixture {
protected:
  NoteEditingTest()
  {
    // add returns an MVNode, so the dynamic_cast leaves note null if the added node is not a
    // NoteNode; every test asserts on that first.
    note = dynamic_cast<NoteNode*>(add("NoteNode", {40, 40}));
    editor->activateWindow();
    // Keyboard focus only lands in an active window, so clickIntoText's focus assertion depends on
    // this wait of up to 60000 ms.
    EXPECT_TRUE(QTest::qWaitForWindowActive(editor.get(), 60000));
    step([] {});
  }

  // The view is looked up anew on every call, so it follows whatever view currently shows the
  // node, including after undo or reopening. It is null if the node has no view or its view is not
  // a note box.
  MVNodeViewNote* view() const { return dynamic_cast<MVNodeViewNote*>(NodeEditorView::viewOfNode(note)); }

  // The canvas point of the resize grip's centre.
  QPointF cornerPoint() const
  {
    const MVNodeViewNote* box = view();
    const QWidget* corner = box->resizeCornerView();
    // The grip's geometry is relative to the box, so the box's position is added. For example, a
    // box at (40, 40) with the grip centred at (130, 70) gives (170, 110).
    return QPointF(box->pos() + corner->geometry().center());
  }

  void clickIntoText()
  {
    QPlainTextEdit* field = view()->noteField();
    step([&] {
      field->setFocus(Qt::MouseFocusReason);
      // The cursor goes to the end so that typed text is appended: "Note text" followed by " MORE"
      // becomes "Note text MORE".
      field->moveCursor(QTextCursor::End);
    });
    // This ASSERT_EQ only leaves this helper on failure; the calling test goes on running.
    ASSERT_EQ(QApplication::focusWidget(), field);
  }

  void type(const QString& text)
  {
    QPlainTextEdit* field = view()->noteField();
    step([&] { QTest::keyClicks(field, text); });
  }

  // Every shown control of the box's header and the text area, as the text must keep clear of
  // them; the controls lie within the box, the menu button at its right edge.
  void expectTextClearOfHeaderControls() const
  {
    const MVNodeViewNote* box = view();
    ASSERT_NE(box, nullptr);
    const QRect text = box->noteField()->geometry();
    int shown = 0;
    // Only direct children count, and of those only shown buttons and labels; the text field and
    // the grip are skipped.
    for (const QWidget* control : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (control == box->noteField() || control == box->resizeCornerView() || control->isHidden() ||
          (qobject_cast<const QAbstractButton*>(control) == nullptr && qobject_cast<const QLabel*>(control) == nullptr)) {
        continue;
      }
      ++shown;
      SCOPED_TRACE(control->metaObject()->className());
      EXPECT_FALSE(control->geometry().intersects(text))
          << "control at " << control->x() << "," << control->y() << ", text from y " << text.y();
      EXPECT_TRUE(box->rect().contains(control->geometry())) << "control at x " << control->x();
      if (qobject_cast<const QToolButton*>(control) != nullptr) {
        // QRect::right() is x + width - 1, so a button ending on the box's last column gives 1,
        // and the limit of 8 allows up to 7 columns of gap.
        EXPECT_LE(box->width() - control->geometry().right(), 8) << "the menu button keeps to the right edge";
      }
    }
    EXPECT_GT(shown, 0) << "the note shows its menu button";
    EXPECT_TRUE(box->rect().contains(text));
  }

  NoteNode* note = nullptr;
};

TEST_F(NoteEditingTest, TypingIsOneUndoStepOnceTheTextLosesTheFocus)
{
  ASSERT_NE(note, nullptr);
  pf::UndoManager& undoManager = *document.undoManager();
  // The state is taken after the note was added, so an equal state later means no edit was
  // recorded.
  const unsigned long long added = undoManager.contentState();
  clickIntoText();
  type(" MORE");
  type(" AND MORE");
  EXPECT_EQ(note->noteText(), "Note text") << "the typing is the field's until its editing ends";
  EXPECT_EQ(undoManager.contentState(), added);

  // A press on the empty canvas ends the editing.
  press(canvasPoint({600, 500}));
  release(canvasPoint({600, 500}));
  EXPECT_NE(QApplication::focusWidget(), view()->noteField());
  EXPECT_EQ(note->noteText(), "Note text MORE AND MORE");
  EXPECT_NE(undoManager.contentState(), added) << "the document is edited";
  EXPECT_EQ(undoManager.undoActionName(), "edit note");

  // Undo must restore both the model text and the text in the field.
  undo();
  ASSERT_NE(controller.nodeWithId(note->nodeId()), nullptr) << "undo takes back the typing, not the note";
  EXPECT_EQ(note->noteText(), "Note text");
  EXPECT_EQ(view()->noteField()->toPlainText(), "Note text");
  EXPECT_EQ(undoManager.contentState(), added);
  redo();
  EXPECT_EQ(view()->noteField()->toPlainText(), "Note text MORE AND MORE");

  // Leaving the field without typing is no edit.
  const unsigned long long typed = undoManager.contentState();
  clickIntoText();
  press(canvasPoint({600, 500}));
  release(canvasPoint({600, 500}));
  // Focusing the field and leaving it without typing must record nothing.
  EXPECT_EQ(undoManager.contentState(), typed);
}

TEST_F(NoteEditingTest, APendingEditIsCommittedWhenTheBoxIsAskedTo)
{
  ASSERT_NE(note, nullptr);
  clickIntoText();
  type("!");
  step([&] { view()->commitPendingEdit(); });
  EXPECT_EQ(note->noteText(), "Note text!");
  EXPECT_EQ(document.undoManager()->undoActionName(), "edit note");
  // The field's modified flag is cleared by the commit.
  EXPECT_FALSE(view()->noteField()->document()->isModified()) << "the field's own history starts again";
}

TEST_F(NoteEditingTest, AResizeIsOneUndoStepAndTheHeaderFollowsTheEdge)
{
  ASSERT_NE(note, nullptr);
  pf::UndoManager& undoManager = *document.undoManager();
  const unsigned long long added = undoManager.contentState();
  const QPointF corner = cornerPoint();
  drag(corner, corner + QPointF(120, 70));
  // Dragging the grip by (120, 70) from the default 140 x 80 gives 260 x 150.
  EXPECT_EQ(note->noteSize(), pf::Size(260, 150));
  EXPECT_EQ(view()->size(), QSize(260, 150));
  EXPECT_NE(undoManager.contentState(), added) << "the document is edited";
  EXPECT_EQ(undoManager.undoActionName(), "resize note");
  expectTextClearOfHeaderControls();

  undo();
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(note->noteSize(), pf::Size(140, 80));
  EXPECT_EQ(view()->size(), QSize(140, 80));
  EXPECT_EQ(undoManager.contentState(), added);
  expectTextClearOfHeaderControls();
  redo();
  EXPECT_EQ(view()->size(), QSize(260, 150));
}

TEST_F(NoteEditingTest, TheTextKeepsClearOfTheHeaderAtEverySize)
{
  ASSERT_NE(note, nullptr);
  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "notes-sizes.mvdx";
  const struct {
    const char* name;
    pf::Size size;
  } cases[] = {{"default", {140, 80}}, {"smallest", {80, 50}}, {"wide", {420, 90}}, {"tall", {120, 300}}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    step([&] {  // as a resize on the canvas leaves it
      // Both the view's frame and the model size are set, matching what a resize on the canvas
      // does, before the document is saved.
      note->nodeView()->setFrameSize(each.size);
      note->setNoteSize(each.size);
    });
    ASSERT_TRUE(document.writeToURL(file));
    // Opened again: the box is made at the kept size.
    step([&] { ASSERT_TRUE(document.revertToContentsOfURL(file)); });
    note = nullptr;
    for (const auto& node : controller.nodeArray()) {
      // Keeps the first NoteNode found in the node array's order.
      note = note != nullptr ? note : dynamic_cast<NoteNode*>(node.get());
    }
    ASSERT_NE(note, nullptr);
    step([] {});
    ASSERT_NE(view(), nullptr);
    // The pf::Size fields are cast to int to compare them with QSize.
    EXPECT_EQ(view()->size(), QSize(static_cast<int>(each.size.width), static_cast<int>(each.size.height)));
    EXPECT_TRUE(view()->enabledButton()->isHidden()) << "a note is never disabled";
    expectTextClearOfHeaderControls();
  }
  std::filesystem::remove(file);
}

}  // namespace
