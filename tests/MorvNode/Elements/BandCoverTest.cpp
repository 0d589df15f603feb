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

// The last fills over a pixel, all of one translucent colour that settles in three, paint it
// over; a fill of another colour, or one that does not paint the pixel whole, in between breaks
// the run.
TEST(BandCover, CountsRunsOfOneTranslucentColour)
{
  const BandCover::Laying grey{3, 0x80404040};
  const BandCover::Laying other{3, 0x80102030};
  const pf::Rect row0(0, 0, 100, 1);
  {
    BandCover cover(0, 1, 100);
    cover.add(row0, pf::Rect(10, 0, 80, 1), grey);
    cover.add(row0, pf::Rect(5, 0, 80, 1), grey);
    expectRows(cover.add(row0, pf::Rect(20, 0, 80, 1), grey), 0, 1);
    // Three of them over [20, 85): what lies there is painted over.
    expectRows(cover.add(pf::Rect(30, 0, 10, 1), std::nullopt), 0, 0);
    expectRows(cover.add(pf::Rect(10, 0, 10, 1), std::nullopt), 0, 1);
  }
  for (const bool otherColour : {true, false}) {
    SCOPED_TRACE(otherColour ? "another colour between" : "an edge between");
    BandCover cover(0, 1, 100);
    cover.add(row0, pf::Rect(0, 0, 100, 1), grey);
    cover.add(row0, pf::Rect(0, 0, 100, 1), grey);
    if (otherColour) {
      cover.add(row0, pf::Rect(0, 0, 100, 1), other);
    } else {
      cover.add(pf::Rect(40.5, 0, 10, 1), std::nullopt);
    }
    cover.add(row0, pf::Rect(0, 0, 100, 1), grey);
    expectRows(cover.add(pf::Rect(30, 0, 10, 1), std::nullopt), 0, 1);
  }
}

}  // namespace
