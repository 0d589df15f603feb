// The keyboard loop of every box of the catalogue: Tab reaches every field a user can type into,
// once each, in the order the rows stand from top to bottom (a pair's first field before its
// second), and comes back from the last field to the first without leaving the box; Shift+Tab
// walks the same loop backwards.
#include <algorithm>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Editor/EditorTestSupport.h"
#include "MorvNode/Editor/MVNodeView.h"
#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVNodeClass.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"

namespace {

// Whether the user can type into `widget` now.
bool isTypingField(const QWidget* widget, const QWidget* box)
{
  if (!widget->isVisibleTo(box) || !widget->isEnabled()) {
    return false;
  }
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
    return !line->isReadOnly();
  }
  if (const auto* area = qobject_cast<const QPlainTextEdit*>(widget)) {
    return !area->isReadOnly();
  }
  return false;
}

// The fields of the box as it shows them: its rows from top to bottom, and in each row its
// fields from top to bottom, then left to right.
std::vector<QWidget*> fieldsAsShown(const MVNodeView* box)
{
  std::vector<MVParameterView*> rows;
  for (MVParameterView* row : box->findChildren<MVParameterView*>(Qt::FindDirectChildrenOnly)) {
    if (row->isVisibleTo(box)) {
      rows.push_back(row);
    }
  }
  std::sort(rows.begin(), rows.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
  std::vector<QWidget*> fields;
  for (const MVParameterView* row : rows) {
    std::vector<QWidget*> inRow;
    for (QWidget* widget : row->findChildren<QWidget*>()) {
      if (isTypingField(widget, box)) {
        inRow.push_back(widget);
      }
    }
    std::sort(inRow.begin(), inRow.end(), [row](const QWidget* a, const QWidget* b) {
      const QPoint pa = a->mapTo(row, QPoint(0, 0));
      const QPoint pb = b->mapTo(row, QPoint(0, 0));
      return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    fields.insert(fields.end(), inRow.begin(), inRow.end());
  }
  return fields;
}

std::string nameOf(const QWidget* widget)
{
  if (widget == nullptr) {
    return "(nothing)";
  }
  const auto* row = qobject_cast<const MVParameterView*>(widget->parentWidget());
  const std::string parameter = row != nullptr && row->parameter() != nullptr ? row->parameter()->name() : "?";
  return parameter + " " + widget->metaObject()->className() + " at " + std::to_string(widget->y());
}

std::vector<std::string> namesOf(const std::vector<QWidget*>& widgets)
{
  std::vector<std::string> names;
  for (const QWidget* widget : widgets) {
    names.push_back(nameOf(widget));
  }
  return names;
}

class BoxKeyLoopTest : public EditorFixture, public testing::WithParamInterface<const MVNodeClass*> {
protected:
  // Focuses the box's first field, presses `key` as often as the box has fields and answers the
  // fields the keyboard went to, in turn.
  std::vector<QWidget*> walk(QWidget* start, Qt::Key key, std::size_t presses)
  {
    step([&] { start->setFocus(Qt::MouseFocusReason); });
    EXPECT_EQ(QApplication::focusWidget(), start);
    std::vector<QWidget*> visited;
    for (std::size_t press = 0; press < presses; ++press) {
      QWidget* focus = QApplication::focusWidget();
      if (focus == nullptr) {
        break;
      }
      step([&] { QTest::keyClick(focus, key); });
      visited.push_back(QApplication::focusWidget());
    }
    return visited;
  }

  void expectLoop(const MVNodeView* box)
  {
    const std::vector<QWidget*> fields = fieldsAsShown(box);
    if (fields.empty()) {
      return;
    }
    // Forwards: every field once, in row order, and back to the first.
    std::vector<QWidget*> expected(fields.begin() + 1, fields.end());
    expected.push_back(fields.front());
    EXPECT_EQ(namesOf(walk(fields.front(), Qt::Key_Tab, fields.size())), namesOf(expected));
    // Backwards: from the first to the last, then up the rows.
    expected.assign(fields.rbegin(), fields.rend());
    EXPECT_EQ(namesOf(walk(fields.front(), Qt::Key_Backtab, fields.size())), namesOf(expected));
  }
};

TEST_P(BoxKeyLoopTest, TabReachesEveryFieldOnceInRowOrderAndComesBack)
{
  ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
  MVNode* node = add(GetParam()->className, {40, 40});
  ASSERT_NE(node, nullptr);
  const MVNodeView* box = NodeEditorView::viewOfNode(node);
  ASSERT_NE(box, nullptr);
  {
    SCOPED_TRACE("as added");
    expectLoop(box);
  }
  // Every switch on shows the rows that only some settings show.
  step([&] {
    for (const auto& parameter : node->parameters()) {
      if (parameter->layoutHasEnableToggle()) {
        parameter->setEnabled(true);
      }
      if (auto* flag = dynamic_cast<MVParameterBool*>(parameter.get())) {
        flag->setValue(true);
      }
    }
  });
  {
    SCOPED_TRACE("with every switch on");
    expectLoop(box);
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BoxKeyLoopTest, testing::ValuesIn(catalogueNodeClasses()),
                         [](const testing::TestParamInfo<const MVNodeClass*>& info) { return info.param->className; });

}  // namespace
