// The boxes a published tree's groups keep (MVElementGroup::markPublished): the same boxes and the
// same pictures as measuring every leaf, each leaf measured about once along a chain of groups
// that wrap the level below, and nothing kept where a builder may still change what it measured.
#include "MorvNode/Elements/MVElementGroup.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Elements/MVElementRenderer.h"
#include "RenderTestSupport.h"

namespace {

// A square path that counts how often its box is measured; its copies count into the same counter.
class CountingSquare : public MVElementPath {
public:
  explicit CountingSquare(std::shared_ptr<std::atomic<long>> visits) : visits_(std::move(visits))
  {
    setCgPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(10)));
    setFillColor(pf::Color::rgb(0.1, 0.2, 0.7));
  }
  std::shared_ptr<MVElement> copy() const override
  {
    auto element = std::make_shared<CountingSquare>(visits_);
    copyBaseInto(*element);
    element->setCgPath(cgPath());
    return element;
  }
  std::optional<pf::Rect> transformedBoundingBoxNested(const pf::AffineTransform& parents) const override
  {
    visits_->fetch_add(1, std::memory_order_relaxed);
    return MVElementPath::transformedBoundingBoxNested(parents);
  }

private:
  std::shared_ptr<std::atomic<long>> visits_;
};

// A radial repeater's output in miniature: `count` copies of `input` around a circle of `radius`,
// each turned to face outwards.
std::shared_ptr<MVElementGroup> ring(const std::shared_ptr<const MVElement>& input, int count, double radius)
{
  auto group = std::make_shared<MVElementGroup>();
  for (int i = 0; i < count; ++i) {
    std::shared_ptr<MVElement> copy = input->copy();
    const double angle = 2 * std::numbers::pi * i / count - std::numbers::pi / 2;
    copy->offsetPositionX(radius * std::cos(angle), radius * std::sin(angle));
    copy->rotate((angle + std::numbers::pi / 2) * 180 / std::numbers::pi);
    group->addElementWithoutRecalculatingPivot(std::move(copy));
  }
  group->recalculateArrayPivot();
  return group;
}

// A ring of rings of stroked squares: 64 leaves, most of them turned by angles of no quarter.
std::shared_ptr<MVElementGroup> ringOfRings(const std::shared_ptr<std::atomic<long>>& visits)
{
  auto square = std::make_shared<CountingSquare>(visits);
  square->setStrokeWidth(3);
  square->setStrokeColor(pf::Color::rgb(1, 0, 0));
  return ring(ring(square, 8, 20), 8, 90);
}

// What one level of a chain does to the level below before wrapping it in a group of its own.
enum class Level { Move, Mirror, QuarterTurn, Scale, Turn, Clip, Layout };

std::shared_ptr<MVElementGroup> wrap(const std::shared_ptr<const MVElement>& below, Level level)
{
  std::shared_ptr<MVElement> copy = below->copy();
  switch (level) {
  case Level::Move:
    copy->offsetPositionX(0, -100);  // a repeater that makes one copy in place
    break;
  case Level::Mirror:
    copy->scaleX(-1, 1);
    copy->offsetPositionX(37.5, 0);
    break;
  case Level::QuarterTurn:
    copy->rotate(90);
    break;
  case Level::Scale:
    copy->scaleX(2, 0.5);
    break;
  case Level::Turn:
    copy->rotate(30);
    break;
  case Level::Clip:
  case Level::Layout:
    break;
  }
  auto group = std::make_shared<MVElementGroup>();
  group->addElementWithoutRecalculatingPivot(std::move(copy));
  const auto path = std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(150));
  if (level == Level::Clip) {
    group->setClipPath(path);
  } else if (level == Level::Layout) {
    group->setLayoutPath(path);
  }
  group->recalculateArrayPivot();
  return group;
}

// The outputs of a chain of levels over a ring of rings, innermost first; published as a graph
// publishes its nodes' outputs when `published`.
std::vector<std::shared_ptr<const MVElementGroup>> chain(const std::vector<Level>& levels, bool published,
                                                         const std::shared_ptr<std::atomic<long>>& visits)
{
  std::vector<std::shared_ptr<const MVElementGroup>> outputs;
  std::shared_ptr<const MVElementGroup> below = ringOfRings(visits);
  outputs.push_back(below);
  for (const Level level : levels) {
    below = wrap(below, level);
    outputs.push_back(below);
  }
  if (published) {
    for (const auto& output : outputs) {
      output->markPublished();
    }
  }
  return outputs;
}

// A box's preview element: a copy of the node's output under a name of its own, published.
std::shared_ptr<const MVElement> previewOf(const MVElementGroup& output, bool published)
{
  std::shared_ptr<MVElement> preview = output.copy();
  preview->setElementName("preview");
  if (published) {
    preview->asGroup()->markPublished();
  }
  return preview;
}

void expectSameBox(const std::optional<pf::Rect>& actual, const std::optional<pf::Rect>& expected)
{
  ASSERT_EQ(actual.has_value(), expected.has_value());
  if (!actual) {
    return;
  }
  // Moving a kept box adds in another order than moving every leaf: the last bits may differ.
  const double tolerance = 1e-9 * (1 + std::abs(expected->minX()) + std::abs(expected->minY()) +
                                   expected->width() + expected->height());
  EXPECT_NEAR(actual->minX(), expected->minX(), tolerance);
  EXPECT_NEAR(actual->minY(), expected->minY(), tolerance);
  EXPECT_NEAR(actual->width(), expected->width(), tolerance);
  EXPECT_NEAR(actual->height(), expected->height(), tolerance);
}

const std::vector<Level> kEveryKind = {Level::Move,   Level::Mirror, Level::Move,  Level::QuarterTurn, Level::Move,
                                       Level::Scale,  Level::Move,   Level::Turn,  Level::Move,        Level::Clip,
                                       Level::Move,   Level::Layout, Level::Move,  Level::Mirror,      Level::Move};

// Every level's box, as each box's preview and each node downstream asks for it, through
// transforms that keep boxes and transforms that do not: the same as a tree that keeps nothing.
TEST(MVElementGroupKeptBox, BoxesAreThoseOfEveryLeafMeasured)
{
  const auto visits = std::make_shared<std::atomic<long>>(0);
  const auto plain = chain(kEveryKind, false, visits);
  const auto published = chain(kEveryKind, true, visits);
  const pf::AffineTransform parents[] = {pf::AffineTransform(), pf::AffineTransform::translation(5, -7.25),
                                         pf::AffineTransform::scaling(-1, 1), pf::AffineTransform::rotation(0.5),
                                         pf::AffineTransform::scaling(3, 0.25), pf::AffineTransform::rotation(std::numbers::pi / 2)};
  // Twice: the second time every box asked for is a kept one.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t level = 0; level < plain.size(); ++level) {
      SCOPED_TRACE("round " + std::to_string(round) + ", level " + std::to_string(level));
      const auto plainPreview = previewOf(*plain[level], false);
      const auto keptPreview = previewOf(*published[level], true);
      expectSameBox(keptPreview->transformedBoundingBoxNested(), plainPreview->transformedBoundingBoxNested());
      expectSameBox(published[level]->boundingBoxNested(), plain[level]->boundingBoxNested());
      for (const pf::AffineTransform& parent : parents) {
        expectSameBox(published[level]->transformedBoundingBoxNested(parent),
                      plain[level]->transformedBoundingBoxNested(parent));
      }
    }
  }
}

// The thumbnail of every level (shrunk to fit by the box) has the same pixels as that of a tree
// that keeps nothing.
TEST(MVElementGroupKeptBox, ThumbnailsAreThoseOfEveryLeafMeasured)
{
  const rendertest::TestDefaults defaults;
  const auto visits = std::make_shared<std::atomic<long>>(0);
  const auto plain = chain(kEveryKind, false, visits);
  const auto published = chain(kEveryKind, true, visits);
  const auto thumbnail = [](std::shared_ptr<const MVElement> element) {
    MVElementRenderer renderer;
    renderer.setRenderingSize(158, 98);
    renderer.setScaleElementsDownToFit(true);
    renderer.setBackgroundColor(pf::Color::white());
    renderer.setDrawBackgroundFlag(true);
    renderer.setInputRenderingElement(std::move(element));
    renderer.startRendering();
    return renderer.outputBitmap();
  };
  for (std::size_t level = 0; level < plain.size(); ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const auto expected = thumbnail(previewOf(*plain[level], false));
    const auto actual = thumbnail(previewOf(*published[level], true));
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    ASSERT_EQ(actual->byteCount(), expected->byteCount());
    EXPECT_EQ(std::memcmp(actual->data(), expected->data(), expected->byteCount()), 0);
  }
}

// A chain of boxes that each take the last one's output in a group of their own (moved, as a
// repeater of one copy moves it), every box's output published and its preview's box asked for:
// each leaf is measured a couple of times in all, however long the chain, not once per level.
TEST(MVElementGroupKeptBox, EachLeafIsMeasuredAboutOnceAlongAChain)
{
  const long leaves = 64;
  const auto measuredAlong = [](int length) {
    const auto visits = std::make_shared<std::atomic<long>>(0);
    const auto outputs = chain(std::vector<Level>(static_cast<std::size_t>(length), Level::Move), true, visits);
    visits->store(0);
    std::optional<pf::Rect> top;
    for (const auto& output : outputs) {
      top = previewOf(*output, true)->transformedBoundingBoxNested();
    }
    // Each level moves the one below by 100 units up.
    expectSameBox(top, outputs.front()->transformedBoundingBoxNested()->offsetBy(0, -100.0 * length));
    return visits->load();
  };
  const long shortChain = measuredAlong(10);
  const long longChain = measuredAlong(2000);
  EXPECT_EQ(longChain, shortChain);
  EXPECT_LE(longChain, 2 * leaves);
  // A tree that keeps nothing measures every leaf once per level.
  const auto visits = std::make_shared<std::atomic<long>>(0);
  const auto plain = chain(std::vector<Level>(10, Level::Move), false, visits);
  visits->store(0);
  for (const auto& output : plain) {
    (void)previewOf(*output, false)->transformedBoundingBoxNested();
  }
  EXPECT_EQ(visits->load(), 11 * leaves);
}

// A group that is not published keeps nothing: its builder may hold a member and change it after
// a measure, and the next measure sees the change.
TEST(MVElementGroupKeptBox, AGroupBeingBuiltMeasuresItsMembersAsTheyAreNow)
{
  const auto visits = std::make_shared<std::atomic<long>>(0);
  auto member = std::make_shared<CountingSquare>(visits);
  MVElementGroup group;
  group.addElementWithoutRecalculatingPivot(member);
  const std::optional<pf::Rect> before = group.transformedBoundingBoxNested();
  member->offsetPositionX(100, 0);
  const std::optional<pf::Rect> after = group.transformedBoundingBoxNested();
  ASSERT_TRUE(before && after);
  EXPECT_DOUBLE_EQ(after->minX(), before->minX() + 100);
}

// A copy of a published group takes its kept box over while its members are those measured, and
// measures afresh once a member is changed through it; the published group keeps its own.
TEST(MVElementGroupKeptBox, ACopyChangedThroughItsMembersMeasuresAfresh)
{
  enum class Change { MovedMember, AddedMember, RemovedMember, ClipSet };
  for (const Change change : {Change::MovedMember, Change::AddedMember, Change::RemovedMember, Change::ClipSet}) {
    SCOPED_TRACE(static_cast<int>(change));
    const auto visits = std::make_shared<std::atomic<long>>(0);
    const auto outputs = chain({Level::Move, Level::Move}, true, visits);
    const MVElementGroup& published = *outputs.back();
    const std::optional<pf::Rect> kept = published.transformedBoundingBoxNested();
    ASSERT_TRUE(kept);
    std::shared_ptr<MVElement> copied = published.copy();
    MVElementGroup& copy = *copied->asGroup();
    visits->store(0);
    expectSameBox(copy.transformedBoundingBoxNested(), kept);
    EXPECT_EQ(visits->load(), 0) << "the copy's members are the published group's";
    std::optional<pf::Rect> expected;
    switch (change) {
    case Change::MovedMember:
      copy.mutableElementAtIndex(0)->offsetPositionX(50, 0);
      expected = kept->offsetBy(50, 0);
      break;
    case Change::AddedMember: {
      auto far = std::make_shared<CountingSquare>(visits);
      far->setPositionX(1000, 0);
      copy.addElementWithoutRecalculatingPivot(far);
      expected = kept->united(*far->transformedBoundingBoxNested(copy.affineTransform()));
      break;
    }
    case Change::RemovedMember:
      copy.removeElementsIf([](const MVElement&) { return true; });
      expected = std::nullopt;
      break;
    case Change::ClipSet:
      copy.setClipPath(std::make_shared<const pf::Path>(MVElementPath::cgPathForSquareWithSide(4)));
      expected = copy.cgClipPath()->bounds()->applying(copy.affineTransform());
      break;
    }
    expectSameBox(copy.transformedBoundingBoxNested(), expected);
    expectSameBox(published.transformedBoundingBoxNested(), kept);
  }
}

// Previews of boxes next to each other draw the same tree on several threads at once: each finds
// the box that measuring every leaf finds.
TEST(MVElementGroupKeptBox, ThreadsMeasuringOneTreeAtOnceFindTheSameBox)
{
  const auto visits = std::make_shared<std::atomic<long>>(0);
  const auto plain = chain(kEveryKind, false, visits);
  const std::optional<pf::Rect> expected = previewOf(*plain.back(), false)->transformedBoundingBoxNested();
  for (int round = 0; round < 20; ++round) {
    const auto published = chain(kEveryKind, true, visits);
    std::vector<std::optional<pf::Rect>> found(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < found.size(); ++t) {
      threads.emplace_back([&, t] { found[t] = previewOf(*published.back(), true)->transformedBoundingBoxNested(); });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    for (const std::optional<pf::Rect>& box : found) {
      expectSameBox(box, expected);
    }
  }
}

}  // namespace
