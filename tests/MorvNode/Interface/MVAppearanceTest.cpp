#include "MorvNode/Interface/MVAppearance.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QPalette>

#include <gtest/gtest.h>

#include "MorvNode/Interface/InterfaceHelper.h"
#include "MorvNode/Interface/MVInterfaceAssets.h"
#include "Support/OffscreenApplication.h"

namespace {

class MVAppearanceTest : public testing::Test {
protected:
  ~MVAppearanceTest() override { InterfaceHelper::setInterfaceMode(0); }

  // The appearance switched as the preferences do, and the event loop's next pass.
  static void switchTo(long long mode)
  {
    InterfaceHelper::setInterfaceMode(mode);
    QApplication::processEvents();
  }

  testsupport::OffscreenApplication application_;
};

// A look set again under the same aspect replaces the one before: after a switch only the last
// runs (once or, when the owner's own palette changes after, again), and an owner that is gone
// runs nothing.
TEST_F(MVAppearanceTest, TheLastLookOfAnAspectFollowsAndOnlyWhileItsOwnerLives)
{
  switchTo(1);
  std::vector<std::string> runs;
  auto first = std::make_unique<QLabel>();
  auto second = std::make_unique<QLabel>();
  MVAppearance::follow(first.get(), "picture", [&runs] { runs.push_back("first, old"); });
  MVAppearance::follow(first.get(), "picture", [&runs] { runs.push_back("first"); });
  MVAppearance::follow(first.get(), "text", [&runs] { runs.push_back("first text"); });
  MVAppearance::follow(second.get(), "picture", [&runs] { runs.push_back("second"); });
  EXPECT_EQ(runs, (std::vector<std::string>{"first, old", "first", "first text", "second"})) << "each runs at once";

  runs.clear();
  second.reset();
  switchTo(2);
  EXPECT_EQ(std::set<std::string>(runs.begin(), runs.end()), (std::set<std::string>{"first", "first text"}));
}

// A named text colour set through it is the colour of the appearance in use, in both ways.
TEST_F(MVAppearanceTest, ANamedTextColourFollowsBothWays)
{
  for (const long long start : {1, 2}) {
    SCOPED_TRACE(start);
    switchTo(start);
    QLabel label;
    MVAppearance::setTextColor(&label, "NodeParameterText");
    for (const long long mode : {3 - start, start}) {
      switchTo(mode);
      const QColor expected = MVInterfaceAssets::color("NodeParameterText", mode == 2);
      EXPECT_EQ(label.palette().color(QPalette::WindowText), expected);
      EXPECT_EQ(label.palette().color(QPalette::Text), expected);
      EXPECT_EQ(label.palette().color(QPalette::ButtonText), expected);
    }
  }
}

}  // namespace
