#include "MorvNode/Elements/BandCover.h"

#include <optional>

#include <gtest/gtest.h>

namespace {

using Rows = BandCover::Rows;

void expectRows(const Rows& rows, int first, int end)
{
  if (first >= end) {
    EXPECT_TRUE(rows.empty()) << rows.first << "-" << rows.end;
    return;
  }
  EXPECT_EQ(rows.first, first);
  EXPECT_EQ(rows.end, end);
}

// The band of rows 10 to 29 of a bitmap 100 pixels wide, told its leaves from the last drawn.
TEST(BandCover, AnswersTheRowsALeafStillShowsIn)
{
  BandCover cover(10, 20, 100);
  // The last leaf paints rows 15 to 24 whole (its edges at fractions of a pixel: only the pixels
  // wholly inside count); its own box reaches rows 14 to 25.
  expectRows(cover.add(pf::Rect(-1, 14.2, 102, 11.5), pf::Rect(-0.5, 14.7, 101, 10.5)), 14, 26);
  // Below it: a leaf within those rows is painted over; one reaching a row further shows there.
  expectRows(cover.add(pf::Rect(3, 15, 50, 10), std::nullopt), 0, 0);
  expectRows(cover.add(pf::Rect(3, 15, 50, 11), std::nullopt), 25, 26);
  expectRows(cover.add(pf::Rect(3, 12.5, 50, 12), std::nullopt), 12, 15);
  expectRows(cover.add(pf::Rect(3, 12.5, 50, 13), std::nullopt), 12, 26);
  // Rows beyond the band are not the band's; a leaf that may draw anywhere shows in all of it.
  expectRows(cover.add(pf::Rect(3, 0, 50, 16), std::nullopt), 10, 15);
  expectRows(cover.add(std::nullopt, std::nullopt), 10, 30);
  EXPECT_FALSE(cover.whole());
}

// Spans of a row that meet become one; spans apart keep the wider; once every row is painted
// from edge to edge, nothing told after shows.
TEST(BandCover, JoinsSpansThatMeetAndKeepsTheWiderOfTwoApart)
{
  BandCover cover(0, 4, 100);
  cover.add(pf::Rect(0, 0, 40, 4), pf::Rect(0, 0, 40, 4));
  cover.add(pf::Rect(70, 0, 20, 4), pf::Rect(70, 0, 20, 4));  // apart and narrower: not kept
  expectRows(cover.add(pf::Rect(75, 1, 5, 1), std::nullopt), 1, 2);
  expectRows(cover.add(pf::Rect(10, 1, 5, 1), std::nullopt), 0, 0);
  cover.add(pf::Rect(40, 0, 30, 4), pf::Rect(40, 0, 30, 4));  // adjoins: rows painted 0 to 70
  expectRows(cover.add(pf::Rect(50, 0, 20, 4), std::nullopt), 0, 0);
  EXPECT_FALSE(cover.whole());
  cover.add(pf::Rect(60, 0, 40, 2), pf::Rect(60, 0, 40, 2));  // rows 0 and 1 edge to edge
  EXPECT_FALSE(cover.whole());
  expectRows(cover.add(pf::Rect(0, 0, 100, 4), std::nullopt), 2, 4);
  cover.add(pf::Rect(65, 2, 40, 2), pf::Rect(65, 2, 40, 2));
  EXPECT_TRUE(cover.whole());
  expectRows(cover.add(std::nullopt, std::nullopt), 0, 0);
}

}  // namespace
