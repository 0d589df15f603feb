// Editing in the document window: the edit and node menus, undo keys in fields and text areas,
// typing saved before a save or close, warnings that come and go with undo, and the standard keys.

#include <gtest/gtest.h>

#include "MorvNode/Interface/DocumentWindowTestSupport.h"

namespace {

using namespace dwtest;


TEST_F(DocumentWindowTest, DeletingOnlyTheArtboardWarns)
{
  DocumentWindow* window = controller_->newDocument();
  MVNodeController& controller = window->document().nodeController();
  controller.selectNode(controller.artboardNode(), false, false, true);
  window->menuDelete();
  EXPECT_NE(controller.artboardNode(), nullptr);
  EXPECT_EQ(alerts_.shown, std::vector<std::string>{"Warning: You cannot delete the Artboard node."});

  // With another node selected as well, the other goes and nothing is said.
  const std::size_t before = controller.nodeArray().size();
  MVNode* shape = controller.addNodeOfClass("ElementShapeNode", {40, 40}, false);
  controller.selectNode(controller.artboardNode(), false, false, true);
  controller.selectNode(shape, true, false, true);
  window->menuDelete();
  EXPECT_EQ(controller.nodeArray().size(), before);
  EXPECT_EQ(alerts_.shown.size(), 1u);
}

TEST_F(DocumentWindowTest, AddingAnAnimationOpensTheCollapsedTimelineAndTheMenuShowsNodeIcons)
{
  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_NE(window, nullptr);
  window->show();
  addShape(*window);
  auto* panel = dynamic_cast<ODAnimationPanelView*>(window->timelineWidget());
  ASSERT_NE(panel, nullptr);
  // The menu the timeline's button shows: each node's item carries its class's icon.
  QTest::mousePress(panel->addAnimationButton(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  QMenu* menu = panel->addAnimationMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_FALSE(menu->actions().isEmpty());
  for (QAction* nodeItem : menu->actions()) {
    ASSERT_NE(nodeItem->menu(), nullptr) << nodeItem->text().toStdString();
    EXPECT_FALSE(nodeItem->icon().isNull()) << nodeItem->text().toStdString();
  }
  menu->close();

  // With the preview beside the timeline, and with the preview in its panel (the timeline then
  // fills the collapsed bottom area alone).
  for (std::size_t property : {0, 1}) {
    SCOPED_TRACE(property);
    if (property == 1) {
      window->openPreviewPanel();
    }
    window->closeAnimationPanel();
    ASSERT_TRUE(!window->isAnimationContainerShown() || window->mainSplitView().isSecondViewCollapsed());
    const std::unique_ptr<MVMenu> model = window->document().nodeController().animation().animationAddAnimationMenu();
    const MVMenuItem& item = model->items.back().submenu->items.at(property);
    ASSERT_TRUE(item.enabled && item.action);
    item.action();
    EXPECT_TRUE(window->isAnimationContainerShown());
    EXPECT_FALSE(window->mainSplitView().isSecondViewCollapsed());
  }
  EXPECT_EQ(window->document().animationManager().animators().size(), 2u);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, EditMenuCopiesAndPastesNodesWhileTheNodeEditorHasTheKeyboard)
{
  QtPasteboard pasteboard;
  MVPasteboard::setGeneral(&pasteboard);
  QApplication::clipboard()->clear();  // boxes copied before (by a test run earlier) are not pasted
  // The window as the application makes it: the editor sits in its pane beside the warnings.
  DocumentWindow* window = newDocumentWithPanes();
  ASSERT_NE(window, nullptr);
  NodeEditorView* editor = window->nodeEditorView();
  ASSERT_NE(editor, nullptr);
  addShape(*window);
  MVNodeController& nodes = window->document().nodeController();
  nodes.selectNode(nodes.nodeArray().back().get(), false, false, true);
  auto item = [window](const QString& title) -> QAction* {
    for (QAction* action : window->menuNamed("Edit")->actions()) {
      if (action->text() == title) {
        return action;
      }
    }
    return nullptr;
  };
  for (const char* title : {"Cut", "Copy", "Paste", "Select All", "Delete", "Duplicate"}) {
    ASSERT_NE(item(title), nullptr) << title;
  }
  window->show();
  window->activateWindow();
  editor->setFocus();
  ASSERT_TRUE(waitFor([editor] { return QApplication::focusWidget() == editor; }));
  window->updateMenuItems();
  EXPECT_TRUE(item("Copy")->isEnabled());
  EXPECT_TRUE(item("Cut")->isEnabled());
  EXPECT_TRUE(item("Select All")->isEnabled());
  EXPECT_FALSE(item("Paste")->isEnabled());  // nothing a paste reads on the clipboard

  const std::size_t before = nodes.nodeArray().size();
  item("Copy")->trigger();
  window->updateMenuItems();
  ASSERT_TRUE(item("Paste")->isEnabled());
  item("Paste")->trigger();
  window->document().undoManager()->closeEventGroup();
  EXPECT_EQ(nodes.nodeArray().size(), before + 1);
  EXPECT_EQ(window->document().undoManager()->undoActionName(), "pasting node");

  // Elsewhere the keys are the focused widget's.
  window->previewView().setFocus();
  ASSERT_TRUE(waitFor([editor] { return QApplication::focusWidget() != editor; }));
  window->updateMenuItems();
  EXPECT_FALSE(item("Copy")->isEnabled());
  EXPECT_FALSE(item("Paste")->isEnabled());
  EXPECT_FALSE(item("Select All")->isEnabled());
  window->closeWithoutAsking();
  QApplication::clipboard()->clear();
  MVPasteboard::setGeneral(nullptr);
}

// A document just opened, nothing clicked: its editor has the keyboard, and the Edit menu's node
// commands act on its boxes from the start, as they do once the editor is clicked.
TEST_F(DocumentWindowTest, EditCommandsActOnTheBoxesOfADocumentJustOpened)
{
  QtPasteboard pasteboard;
  MVPasteboard::setGeneral(&pasteboard);
  const std::string file = path("JustOpened.mvdx");
  {
    DocumentWindow* made = newDocumentWithPanes();
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->saveToPath(file));
    made->closeWithoutAsking();
    ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));
  }
  struct Case {
    const char* name;
    bool newDocument;
  };
  for (const Case test : {Case{"opened", false}, Case{"new", true}}) {
    SCOPED_TRACE(test.name);
    DocumentWindowPanes::install();
    DocumentWindow* window = test.newDocument ? controller_->newDocument() : controller_->openDocument(file);
    DocumentWindowPanes::remove();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownAndActive(window));
    auto item = [window](const QString& title) -> QAction* {
      for (QAction* action : window->menuNamed("Edit")->actions()) {
        if (action->text() == title) {
          return action;
        }
      }
      return nullptr;
    };
    window->updateMenuItems();
    ASSERT_NE(item("Select All"), nullptr);
    EXPECT_TRUE(item("Select All")->isEnabled()) << "focus at " << (QApplication::focusWidget() != nullptr
                                                                         ? QApplication::focusWidget()->metaObject()->className()
                                                                         : "nothing");
    item("Select All")->trigger();
    MVNodeController& nodes = window->document().nodeController();
    EXPECT_EQ(nodes.selectedNodesArray().size(), nodes.nodeArray().size());
    window->updateMenuItems();
    for (const char* title : {"Cut", "Copy", "Delete", "Duplicate"}) {
      EXPECT_TRUE(item(title)->isEnabled()) << title;
    }
    item("Copy")->trigger();
    window->updateMenuItems();
    EXPECT_TRUE(item("Paste")->isEnabled());
    window->closeWithoutAsking();
    ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));
  }
  // The boxes copied leave with the test: the next finds the clipboard as it was.
  QApplication::clipboard()->clear();
  MVPasteboard::setGeneral(nullptr);
}

TEST_F(DocumentWindowTest, AShapesWarningGoesWithItAndComesBackWithUndo)
{
  DocumentWindow* window = newDocumentWithPanes();
  MVNodeController& controller = window->document().nodeController();
  auto* manager = dynamic_cast<MVWarningsManager*>(controller.warningsManager());
  ASSERT_NE(manager, nullptr);
  ElementNode* shape = nullptr;
  for (const auto& node : controller.nodeArray()) {
    if (node->className() == "ElementShapeNode") {
      shape = static_cast<ElementNode*>(node.get());
    }
  }
  ASSERT_NE(shape, nullptr);
  ASSERT_TRUE(waitFor([&] { return manager->warningCount() == 0; }));
  // Its warning follows its own state: it is checked once, and listed after every generation.
  shape->fillColorParameter()->setEnabled(false);
  shape->strokeColorParameter()->setEnabled(false);
  window->document().undoManager()->closeEventGroup();
  ASSERT_TRUE(waitFor([&] { return manager->warningCount() == 1; }));
  controller.selectNode(shape, false, false, true);
  window->menuDelete();
  window->document().undoManager()->closeEventGroup();
  ASSERT_TRUE(waitFor([&] { return manager->warningCount() == 0; }));
  window->document().undoManager()->undo();
  EXPECT_TRUE(waitFor([&] { return manager->warningCount() == 1; })) << manager->warningCount();
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, UndoKeysInAFieldUndoItsCommittedValueAndOnlyTheTypingBeforeThat)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  const double width = shape->sizeParameter()->valueX();
  ODTextField* widthField = shownField(*window, QString::number(width));
  ASSERT_NE(widthField, nullptr);

  // A value field (the shape's size): once Return has committed, the keys undo and redo the
  // document; while typing, only the typing. (The zoom field changes no document: nothing to undo.)
  const struct {
    const char* name;
    QLineEdit* field;
    std::function<double()> value;
    double before;
    double typed;
    const char* shown;  // once committed
  } cases[] = {
      {"value field", widthField, [shape] { return shape->sizeParameter()->valueX(); }, width, 60, "60"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    each.field->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == each.field; }));
    each.field->selectAll();
    QTest::keyClicks(each.field, QString::number(each.typed));
    pressOnItsOwnPass(each.field, QKeySequence(Qt::Key_Return));
    window->document().undoManager()->closeEventGroup();
    ASSERT_DOUBLE_EQ(each.value(), each.typed);
    EXPECT_EQ(each.field->text(), each.shown);
    pressOnItsOwnPass(each.field, QKeySequence::Undo);
    EXPECT_DOUBLE_EQ(each.value(), each.before);
    pressOnItsOwnPass(each.field, QKeySequence::Redo);
    EXPECT_DOUBLE_EQ(each.value(), each.typed);

    const QString committed = each.field->text();
    QTest::keyClicks(each.field, "7");
    pressOnItsOwnPass(each.field, QKeySequence::Undo);
    EXPECT_EQ(each.field->text(), committed);
    EXPECT_DOUBLE_EQ(each.value(), each.typed);
    pressOnItsOwnPass(each.field, QKeySequence(Qt::Key_Escape));
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ATextAreaOfARowTakesTheUndoKeysOnlyForItsTypingAndIsCommittedBeforeASave)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  MVNodeController& controller = window->document().nodeController();
  MVNode* text = controller.addNodeOfClass("ElementTextNode", {300, 40}, false);
  MVNode* math = controller.addNodeOfClass("ValueMathNode", {520, 40}, false);
  window->document().undoManager()->closeEventGroup();
  auto* textParameter = dynamic_cast<MVParameterString*>(text->parameterNamed("Text"));
  MVParameterValueExpression* expression = nullptr;
  for (const auto& parameter : math->parameters()) {
    expression = expression != nullptr ? expression : dynamic_cast<MVParameterValueExpression*>(parameter.get());
  }
  ASSERT_NE(textParameter, nullptr);
  ASSERT_NE(expression, nullptr);
  const auto areaOf = [&](auto* row) -> QPlainTextEdit* { return row != nullptr ? row->textField() : nullptr; };
  QPlainTextEdit* textArea = nullptr;
  QPlainTextEdit* expressionArea = nullptr;
  ASSERT_TRUE(waitFor([&] {
    textArea = areaOf(window->findChild<MVParameterStringView*>());
    expressionArea = areaOf(window->findChild<MVParameterValueExpressionView*>());
    return textArea != nullptr && expressionArea != nullptr && textArea->isVisible() && expressionArea->isVisible();
  }));
  const std::string file = path("Texts.mvdx");
  ASSERT_TRUE(window->saveToPath(file));

  const struct {
    const char* name;
    QPlainTextEdit* area;
    std::function<std::string()> value;
    const char* typed;
  } cases[] = {
      {"text", textArea, [textParameter] { return textParameter->string().value_or(""); }, "Typed"},
      {"expression", expressionArea, [expression] { return expression->expressionString(); }, "2+3"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const std::string before = each.value();
    each.area->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == each.area; }));
    each.area->selectAll();
    QTest::keyClicks(each.area, each.typed);
    pressOnItsOwnPass(each.area, QKeySequence(Qt::Key_Return));
    window->document().undoManager()->closeEventGroup();
    ASSERT_EQ(each.value(), each.typed);
    // Committed: the keys undo and redo the document, and the area shows what it holds.
    pressOnItsOwnPass(each.area, QKeySequence::Undo);
    EXPECT_EQ(each.value(), before);
    EXPECT_EQ(each.area->toPlainText().toStdString(), before);
    pressOnItsOwnPass(each.area, QKeySequence::Redo);
    EXPECT_EQ(each.value(), each.typed);
    // While typing, only the typing.
    each.area->moveCursor(QTextCursor::End);
    QTest::keyClicks(each.area, "9");
    pressOnItsOwnPass(each.area, QKeySequence::Undo);
    EXPECT_EQ(each.area->toPlainText().toStdString(), each.typed);
    EXPECT_EQ(each.value(), each.typed);
    // Typed without Return, then saved: the save takes it in.
    QTest::keyClicks(each.area, "1");
    ASSERT_TRUE(window->save());
    EXPECT_EQ(each.value(), std::string(each.typed) + "1");
    EXPECT_FALSE(window->isDocumentEdited());
  }
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, AValueTypedWithoutReturnIsSavedAndClosingAsksAboutIt)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  const std::string file = path("Typed.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  ODTextField* widthField = shownField(*window, QString::number(shape->sizeParameter()->valueX()));
  ASSERT_NE(widthField, nullptr);
  widthField->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == widthField; }));

  // Typed, no Return: the save takes the value in.
  widthField->selectAll();
  QTest::keyClicks(widthField, "77");
  ASSERT_TRUE(window->save());
  EXPECT_EQ(shape->sizeParameter()->valueX(), 77);
  EXPECT_FALSE(window->isDocumentEdited());

  // Typed again: closing asks about it, and Cancel keeps the window and the value.
  QTest::keyClicks(widthField, "1");
  answerNextMessageBox(QMessageBox::Cancel);
  EXPECT_FALSE(window->close());
  EXPECT_EQ(shape->sizeParameter()->valueX(), 771);
  EXPECT_TRUE(window->isDocumentEdited());
  window->closeWithoutAsking();
  ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  const MVNode* saved = reopened->document().nodeController().nodeArray().back().get();
  EXPECT_EQ(dynamic_cast<const ElementNode&>(*saved).sizeParameter()->valueX(), 77);
  reopened->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, ANoteTypedIntoIsSavedClosingAsksAboutItAndUndoTakesBackTheTyping)
{
  ElementNode* shape = nullptr;
  DocumentWindow* window = shownDocumentWithPanes(shape);
  ASSERT_NE(shape, nullptr);
  auto* note = dynamic_cast<NoteNode*>(window->document().nodeController().addNodeOfClass("NoteNode", {300, 40}, false));
  ASSERT_NE(note, nullptr);
  window->document().undoManager()->closeEventGroup();
  QPlainTextEdit* area = nullptr;
  ASSERT_TRUE(waitFor([&] {
    const auto* box = dynamic_cast<const MVNodeViewNote*>(NodeEditorView::viewOfNode(note));
    area = box != nullptr ? box->noteField() : nullptr;
    return area != nullptr && area->isVisible();
  }));
  const std::string file = path("Note.mvdx");
  ASSERT_TRUE(window->saveToPath(file));
  area->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == area; }));
  area->moveCursor(QTextCursor::End);

  // While typing, the undo keys are the field's: the note and the document stay as they are.
  QTest::keyClicks(area, " X");
  pressOnItsOwnPass(area, QKeySequence::Undo);
  EXPECT_EQ(area->toPlainText().toStdString(), "Note text");
  ASSERT_NE(window->document().nodeController().nodeWithId(note->nodeId()), nullptr);
  EXPECT_FALSE(window->isDocumentEdited());

  // Typed, still in the field: the save takes the text in.
  QTest::keyClicks(area, " MORE");
  ASSERT_TRUE(window->save());
  EXPECT_EQ(note->noteText(), "Note text MORE");
  EXPECT_FALSE(window->isDocumentEdited());

  // Committed: the undo keys undo the document's step, the text and not the note.
  pressOnItsOwnPass(area, QKeySequence::Undo);
  ASSERT_NE(window->document().nodeController().nodeWithId(note->nodeId()), nullptr);
  EXPECT_EQ(note->noteText(), "Note text");
  EXPECT_EQ(area->toPlainText().toStdString(), "Note text");
  EXPECT_TRUE(window->isDocumentEdited());
  pressOnItsOwnPass(area, QKeySequence::Redo);
  EXPECT_EQ(note->noteText(), "Note text MORE");
  EXPECT_FALSE(window->isDocumentEdited());

  // Typed again: closing asks about it, and Cancel keeps the window and the text.
  area->moveCursor(QTextCursor::End);
  QTest::keyClicks(area, "!");
  answerNextMessageBox(QMessageBox::Cancel);
  EXPECT_FALSE(window->close());
  EXPECT_EQ(note->noteText(), "Note text MORE!");
  EXPECT_TRUE(window->isDocumentEdited());

  // Edit > Undo chosen with the pointer while typing takes back the typing, not the step before.
  window->document().undoManager()->closeEventGroup();
  window->activateWindow();
  area->setFocus();
  ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == area; }));
  QTest::keyClicks(area, "?");
  QAction* undo = nullptr;
  for (QAction* action : window->menuNamed("Edit")->actions()) {
    undo = action->text().startsWith("&Undo") ? action : undo;
  }
  ASSERT_NE(undo, nullptr);
  QTimer::singleShot(0, undo, &QAction::trigger);  // on a pass of its own, as a menu choice comes
  EXPECT_TRUE(waitFor([&] { return window->document().undoManager()->canRedo(); }));
  EXPECT_EQ(note->noteText(), "Note text MORE!");
  window->closeWithoutAsking();
  ASSERT_TRUE(waitFor([&] { return controller_->documentWindows().empty(); }));

  DocumentWindow* reopened = controller_->openDocument(file);
  ASSERT_NE(reopened, nullptr);
  bool found = false;
  for (const auto& node : reopened->document().nodeController().nodeArray()) {
    if (const auto* saved = dynamic_cast<const NoteNode*>(node.get())) {
      found = true;
      EXPECT_EQ(saved->noteText(), "Note text MORE");
    }
  }
  EXPECT_TRUE(found);
  reopened->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, TheNodeMenuAddsANodeInTheMiddleOfTheEditorSelectedAlone)
{
  DocumentWindow* window = newDocumentWithPanes();
  MVNodeController& controller = window->document().nodeController();
  QMenu* nodeMenu = window->menuNamed("Node");
  ASSERT_NE(nodeMenu, nullptr);
  ASSERT_FALSE(nodeMenu->actions().isEmpty());
  QMenu* addNode = nodeMenu->actions().front()->menu();
  ASSERT_NE(addNode, nullptr);
  EXPECT_EQ(addNode->title(), "Add node");
  // Made when the menu is first opened (a window opens without them), once.
  EXPECT_TRUE(addNode->isEmpty());
  emit nodeMenu->aboutToShow();
  const qsizetype categories = addNode->actions().size();
  EXPECT_GT(categories, 1);
  emit addNode->aboutToShow();
  emit nodeMenu->aboutToShow();
  EXPECT_EQ(addNode->actions().size(), categories);
  // Every class of the catalogue, by category: the shape among the elements.
  QAction* shapeItem = nullptr;
  for (QAction* category : addNode->actions()) {
    if (category->menu() == nullptr) {
      continue;
    }
    for (QAction* item : category->menu()->actions()) {
      if (item->data().toString() == "ElementShapeNode") {
        shapeItem = item;
      }
    }
  }
  ASSERT_NE(shapeItem, nullptr);

  controller.selectNode(controller.artboardNode(), false, false, true);
  const std::size_t before = controller.nodeArray().size();
  shapeItem->trigger();
  window->document().undoManager()->closeEventGroup();
  ASSERT_EQ(controller.nodeArray().size(), before + 1);
  MVNode* added = controller.nodeArray().back().get();
  EXPECT_EQ(added->className(), "ElementShapeNode");
  EXPECT_EQ(controller.selectedNodesArray(), std::vector<MVNode*>{added});
  const QPointF middle = window->nodeEditorView()->visibleRect().center();
  EXPECT_EQ(added->initialNodeViewOrigin().x, std::round(middle.x() - 80));
  EXPECT_EQ(added->initialNodeViewOrigin().y, std::round(middle.y() - 20));
  window->document().undoManager()->undo();
  EXPECT_EQ(controller.nodeArray().size(), before);
  window->closeWithoutAsking();
}

TEST_F(DocumentWindowTest, StandardCommandsHaveTheirKeysOnADesktopWithoutATheme)
{
  DocumentWindow* window = newDocumentWithPanes();
  // Whatever the desktop names (a plain X session names no Save As or Preferences keys).
  const struct {
    const char* menu;
    const char* title;
    QKeySequence keys;
  } commands[] = {
      {"File", "&Save", QKeySequence(Qt::CTRL | Qt::Key_S)},
      {"File", "Save &As...", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
      {"File", "&Close", QKeySequence(Qt::CTRL | Qt::Key_W)},
      {"File", "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"Edit", "&Undo", QKeySequence(Qt::CTRL | Qt::Key_Z)},
      {"Edit", "&Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.title);
    QAction* found = nullptr;
    for (QAction* action : window->menuNamed(command.menu)->actions()) {
      if (action->text().startsWith(command.title)) {
        found = action;
      }
    }
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->shortcuts().contains(command.keys)) << found->shortcut().toString().toStdString();
  }
  window->closeWithoutAsking();
}

}  // namespace
