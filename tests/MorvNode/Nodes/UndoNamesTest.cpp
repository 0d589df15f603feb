// The names Edit gives the steps of the boxes' edits: the box and the row, each word once; a value
// a box changes to follow the user's (a radial's angle step following its count) is part of the
// user's step and keeps its name; a keyframe is named as the timeline names its row.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Model/MVParameterBool.h"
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
