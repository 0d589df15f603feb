// The names Edit gives the steps of the boxes' edits: the box and the row, each word once; a value
// a box changes to follow the user's (a radial's angle step following its count) is part of the
// user's step and keeps its name; a keyframe is named as the timeline names its row.
#include <cctype>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Model/MVClassRegistry.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterBool.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterString.h"
#include "MorvNode/Model/MVParameterValue.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementTextNode.h"
#include "MorvNode/Nodes/NodeTestSupport.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/UndoManager.h"
#include "Shared/ODAnimation/ODAnimationManager.h"
#include "Shared/ODAnimation/ODAnimator.h"

namespace {

using UndoNamesTest = NodeGraphTest;

TEST_F(UndoNamesTest, AStepNamesTheBoxAndTheRowWithoutADoubledWord)
{
  MVNode* grid = add("RepeatGridNode");
  MVNode* radial = add("RepeatRadialNode");
  MVNode* shape = add("ElementShapeNode");
  ASSERT_TRUE(grid != nullptr && radial != nullptr && shape != nullptr);
  ASSERT_TRUE(radial->parameterNamed<MVParameterBool>("Full circle")->value());
  struct Case {
    const char* expected;
    std::function<void()> edit;
  };
  const Case cases[] = {
    {"artboard size change", [&] { artboard().sizeParameter()->setValueX(400, 300); }},
    {"grid spacing change", [&] { grid->parameterNamed<MVParameterValue2D>("Offset")->setValueX(50, 60); }},
    {"radial count change", [&] { radial->parameterNamed<MVParameterValue>("Count")->setValue(12); }},
    {"shape size change", [&] { shape->parameterNamed<MVParameterValue2D>("Size")->setValueX(40, 50); }},
    {"disable artboard size", [&] { artboard().sizeParameter()->setEnabled(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    step(c.edit);
    EXPECT_EQ(document.undoManager()->undoActionName(), c.expected);
  }
  // The count's step takes the angle step that followed it back too.
  const double step12 = radial->parameterNamed<MVParameterValue>("Angle step")->value();
  EXPECT_DOUBLE_EQ(step12, 30.0);
  step([&] { radial->parameterNamed<MVParameterValue>("Count")->setValue(8); });
  undo();
  EXPECT_EQ(radial->parameterNamed<MVParameterValue>("Count")->value(), 12);
  EXPECT_DOUBLE_EQ(radial->parameterNamed<MVParameterValue>("Angle step")->value(), step12);
}

// The same word twice in a row, in any case ("grid grid spacing change"): the word, or "".
std::string doubledWord(const std::string& name)
{
  std::istringstream words(name);
  std::string previous;
  std::string word;
  while (words >> word) {
    for (char& c : word) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == previous) {
      return word;
    }
    previous = word;
  }
  return {};
}

// Every box of every class, every number, pair, switch, menu, text and colour row changed once: no step's name says a
// word twice over.
TEST_F(UndoNamesTest, NoRowOfAnyBoxNamesItsStepWithADoubledWord)
{
  for (const std::string& className : MVClassRegistry::shared().nodeClassNames()) {
    MVNode* node = add(className);
    if (node == nullptr) {
      continue;  // a class the editor does not add (the artboard)
    }
    std::vector<MVParameter*> rows;
    for (const auto& parameter : node->parameters()) {
      rows.push_back(parameter.get());
    }
    for (MVParameter* row : rows) {
      std::function<void()> edit;
      if (auto* value = dynamic_cast<MVParameterValue*>(row)) {
        edit = [value] { value->setValue(value->value() + 1.0); };
      } else if (auto* pair = dynamic_cast<MVParameterValue2D*>(row)) {
        edit = [pair] { pair->setValueX(pair->valueX() + 1.0, pair->valueY() + 1.0); };
      } else if (auto* onOff = dynamic_cast<MVParameterBool*>(row)) {
        edit = [onOff] { onOff->setValue(!onOff->value()); };
      } else if (auto* menu = dynamic_cast<MVParameterIndex*>(row)) {
        edit = [menu] { menu->setIndex(menu->index() == menu->lowestIndex() ? menu->index() + 1 : menu->lowestIndex()); };
      } else if (auto* text = dynamic_cast<MVParameterString*>(row)) {
        edit = [text] { text->setString(text->string().value_or("") + "x"); };
      } else if (auto* colour = dynamic_cast<MVParameterColor*>(row)) {
        edit = [colour] { colour->setColor(pf::Color::rgb(0.2, 0.4, 0.6)); };
      } else {
        continue;
      }
      SCOPED_TRACE(className + " / " + row->displayName());
      const unsigned long long before = document.undoManager()->contentState();
      step(edit);
      if (document.undoManager()->contentState() == before) {
        continue;  // a row that keeps its value (an output, a value held at its bound)
      }
      const std::string name = document.undoManager()->undoActionName();
      EXPECT_EQ(doubledWord(name), "") << name;
    }
  }
}

TEST_F(UndoNamesTest, AKeyframeOfATextsSizeIsNamedAsItsTimelineRow)
{
  auto* text = add<ElementTextNode>("ElementTextNode");
  ASSERT_NE(text, nullptr);
  MVParameterValue2D* size = text->sizeParameter();
  ODAnimator* animator = nullptr;
  step([&] { animator = document.animationManager().addAnimatorForTarget(size, "y"); });
  ASSERT_NE(animator, nullptr);
  step([&] { animator->addKeyframeWithValue(40.0, 0.0); });
  EXPECT_EQ(document.undoManager()->undoActionName(),
            "add " + size->animatorDisplayNameWithProperty("y") + " keyframe");
  EXPECT_EQ(document.undoManager()->undoActionName(), "add Size Height keyframe");
}

}  // namespace
