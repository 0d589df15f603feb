#include "Shared/ODAnimation/Timeline/ODFlowLayout.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class ODFlowLayoutTest : public testing::Test {
protected:
  ODFlowLayoutTest()
  {
    flow_ = new ODFlowLayout(&holder_, 10, 5);
    for (const int width : {100, 60, 80}) {
      auto* item = new QWidget(&holder_);
      item->setFixedSize(width, 20);
      flow_->addWidget(item);
      items_.push_back(item);
    }
  }

  int argc_ = 1;
  char name_[9] = "ui_tests";
  char* argv_[1] = {name_};
  QApplication application_{argc_, argv_};
  QWidget holder_;
  ODFlowLayout* flow_ = nullptr;  // owned by holder_
  std::vector<QWidget*> items_;
};

// Items go left to right and onto a new line where the next one would pass the width; the
// height follows the lines, the minimum width is the widest item's.
TEST_F(ODFlowLayoutTest, ItemsWrapWhereTheNextWouldNotFit)
{
  const struct {
    int width;
    std::vector<QPoint> places;
    int height;
  } cases[] = {
      {260, {{0, 0}, {110, 0}, {180, 0}}, 20},   // 100 + 10 + 60 + 10 + 80: one line
      {259, {{0, 0}, {110, 0}, {0, 25}}, 45},    // the last one wraps
      {170, {{0, 0}, {110, 0}, {0, 25}}, 45},
      {169, {{0, 0}, {0, 25}, {70, 25}}, 45},    // the second wraps, the third joins it
      {149, {{0, 0}, {0, 25}, {0, 50}}, 70},     // each on its own line
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.width);
    EXPECT_EQ(flow_->heightForWidth(entry.width), entry.height);
    flow_->setGeometry(QRect(0, 0, entry.width, entry.height));
    for (std::size_t index = 0; index < items_.size(); ++index) {
      EXPECT_EQ(items_[index]->geometry().topLeft(), entry.places[index]) << index;
    }
  }
  EXPECT_EQ(flow_->minimumSize(), QSize(100, 20));
  EXPECT_EQ(flow_->sizeHint(), QSize(260, 20));

  // A hidden item takes no place.
  items_[1]->hide();
  EXPECT_EQ(flow_->heightForWidth(190), 20);
}

// A nested flow gets the whole line where it does not fit on one, and the height it needs
// there.
TEST_F(ODFlowLayoutTest, ANestedFlowWrapsInsideTheLineItGets)
{
  QWidget outer;
  auto* outerFlow = new ODFlowLayout(&outer, 10, 5);
  holder_.setParent(&outer);
  outerFlow->addWidget(&holder_);
  EXPECT_EQ(outerFlow->heightForWidth(260), 20);
  EXPECT_EQ(outerFlow->heightForWidth(200), 45);
  EXPECT_EQ(outerFlow->minimumSize().width(), 100);
  holder_.setParent(nullptr);
}

}  // namespace
