#include "Platform/TextPool.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(TextPool, EqualTextsShareOneCopyAndKeepTheirContent)
{
  const std::string built = std::string("Position") + " X value input";
  const std::string& pooled = pf::TextPool::text(built);
  EXPECT_EQ(&pf::TextPool::text("Position X value input"), &pooled);
  EXPECT_EQ(pooled, "Position X value input");
  EXPECT_NE(&pf::TextPool::text("Position Y value input"), &pooled);
  EXPECT_EQ(&pf::TextPool::empty(), &pf::TextPool::text(""));
  // Texts with embedded NULs and non-ASCII are pooled by their whole content.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(pf::TextPool::text(withNul).size(), 3u);
  EXPECT_NE(&pf::TextPool::text(withNul), &pf::TextPool::text("a"));
}

// The pool guesses the next text from the order texts were asked in before: a changed order, a
// text that only starts like the guess, or one of another length still gets its own copy.
TEST(TextPool, TextsAskedInAnotherOrderGetTheirOwnCopies)
{
  const std::vector<std::vector<std::string>> orders = {
    {"Fill", "Fill color", "Stroke", "Stroke width"},
    {"Fill", "Stroke", "Fill color", "Stroke width"},
    {"Fill", "Fill colo", "Stroke", "Stroke widths"},
    {"Fill", "Fill", "Stroke width", "Stroke"},
  };
  for (int round = 0; round < 3; ++round) {
    for (const std::vector<std::string>& order : orders) {
      for (const std::string& each : order) {
        SCOPED_TRACE(each);
        const std::string& pooled = pf::TextPool::text(each);
        EXPECT_EQ(pooled, each);
        EXPECT_EQ(&pf::TextPool::text(std::string(each)), &pooled);
      }
    }
  }
  for (int round = 0; round < 3; ++round) {
    const std::string& size = pf::TextPool::text("Size");
    const std::string& input = pf::TextPool::formatted("%@ value input", size);
    const std::string& output = pf::TextPool::formatted(round % 2 == 0 ? "%@ value output" : "%@ color output", size);
    EXPECT_EQ(input, "Size value input");
    EXPECT_EQ(output, round % 2 == 0 ? "Size value output" : "Size color output");
  }
}

TEST(TextPool, EqualListsShareOneCopy)
{
  const auto shapes = pf::TextPool::list({"Ellipse", "Rectangle"});
  EXPECT_EQ(pf::TextPool::list({"Ellipse", "Rectangle"}), shapes);
  EXPECT_EQ(*shapes, (std::vector<std::string>{"Ellipse", "Rectangle"}));
  EXPECT_NE(pf::TextPool::list({"Rectangle", "Ellipse"}), shapes);
  EXPECT_NE(pf::TextPool::list({"Ellipse"}), shapes);
  EXPECT_TRUE(pf::TextPool::list({})->empty());
  // Another thread, which remembers its own look-ups, gets the same copies.
  std::shared_ptr<const std::vector<std::string>> onThread;
  std::thread([&] { onThread = pf::TextPool::list({"Ellipse", "Rectangle"}); }).join();
  EXPECT_EQ(onThread, shapes);
  // Lists that differ only in where their texts split are different lists.
  EXPECT_NE(pf::TextPool::list({"Ellipse", "Rectangle"}), pf::TextPool::list({"EllipseRectangle"}));
  EXPECT_NE(pf::TextPool::list({"Ellipse", "Rectangle"}), pf::TextPool::list({"Ellipse", "Rectangle", ""}));
}

// Formatting by the identities of pooled arguments: each format and argument pair gives the text
// its formatting gives, from the pool, on every thread, and a changed argument is never answered
// with the text of another.
TEST(TextPool, FormattedTextsArePooledPerFormatAndArguments)
{
  const std::string& size = pf::TextPool::text("Size");
  const std::string& width = pf::TextPool::text("Width");
  const std::string& height = pf::TextPool::text("Height");
  const std::string* onThread = nullptr;
  std::thread([&] { onThread = &pf::TextPool::formatted("%@ value input", size); }).join();
  const std::string& input = pf::TextPool::formatted("%@ value input", size);
  EXPECT_EQ(input, "Size value input");
  EXPECT_EQ(&input, &pf::TextPool::text("Size value input"));
  EXPECT_EQ(&pf::TextPool::formatted("%@ value input", size), &input);
  EXPECT_EQ(onThread, &input);
  struct Case {
    const char* format;
    const std::string* second;
    const char* expected;
  };
  for (const Case& each : {Case{"%@ value output", nullptr, "Size value output"},
                           Case{"%@ %@ value input", &width, "Size Width value input"},
                           Case{"%@ %@ value input", &height, "Size Height value input"},
                           Case{"%@ %@ value output", &width, "Size Width value output"}}) {
    SCOPED_TRACE(each.expected);
    const std::string& text = each.second != nullptr ? pf::TextPool::formatted(each.format, size, *each.second)
                                                     : pf::TextPool::formatted(each.format, size);
    EXPECT_EQ(text, each.expected);
    EXPECT_EQ(&text, &pf::TextPool::text(each.expected));
  }
}

TEST(TextPool, ThreadsPoolingTheSameTextsGetTheSameCopies)
{
  std::vector<const std::string*> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] {
      for (int n = 0; n < 200; ++n) {
        pf::TextPool::text("shared tooltip " + std::to_string(n));
      }
      seen[i] = &pf::TextPool::text("shared tooltip 7");
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::string* each : seen) {
    EXPECT_EQ(each, seen.front());
  }
}

}  // namespace
