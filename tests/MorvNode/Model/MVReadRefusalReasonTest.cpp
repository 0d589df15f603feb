/*
 * Checks how MVReadRefusalReason reports refused or trimmed reads. reasonFromLogLine turns a
 * reader's log line into a short reason for the user. An MVReadRefusalReason object, while it
 * lives, gathers the reasons noted through pf::noteReadRefusal and holds back the lines logged
 * meanwhile, and finish returns the reason. The first test is a table of log lines and their
 * reasons. The second checks that a noted reason beats a logged line, and that held lines reach
 * the log once, after the read.
 */
#include "MorvNode/Model/MVReadRefusalReason.h"

#include <string>

#include <gtest/gtest.h>

#include "Platform/ReadRefusal.h"
#include "Shared/FeedbackManager/FeedbackManager.h"
#include "Support/LogCapture.h"

namespace {

// The limits the readers log today, in the words the box shows.
TEST(ReadRefusalReason, NamesTheLimitsTheReadersLog)
{
  // Each row pairs a raw log line with the reason expected for it; an empty reason marks a line
  // that names no known limit, as with the missing PNG signature and the plain loading line.
  const struct {
    const char* line;
    const char* reason;
  } cases[] = {
      {"Error, ODSVGParser stopped reading: the document's references make more than 200000 elements",
       "this SVG refers to itself more than 200,000 times"},
      {"Error, PNG image size 40000 x 40000 refused",
       "the PNG picture is 40,000 x 40,000 pixels, larger than Morvalis opens (at most 32,767 pixels a side and "
       "268,435,456 pixels in all)"},
      {"Error, bitmap size 30000 x 30000 refused (at least 1 x 1, at most 32767 per side and 268435456 pixels)",
       "the picture would be 30,000 x 30,000 pixels, larger than Morvalis opens (at most 32,767 pixels a side and "
       "268,435,456 pixels in all)"},
      {"Error, TIFF image of 100 x 100 pixels refused: 10 bytes of strips in the file cannot hold the pixels its "
       "directory claims",
       "the picture claims more pixels than the file holds"},
      {"Error, BMP data unreadable: 12 bytes of rows cannot hold the pixels its header claims",
       "the picture claims more pixels than the file holds"},
      {"Warning, SVG parsing left out <use> copies beyond 250000 lines or 32 levels",
       "the outline leaves out the SVG's copies (<use>) beyond 250,000 lines or 32 levels deep"},
      {"ERROR creating path from data, 40000000 bytes is more than the 33554432 the path reader reads",
       "the file is 40,000,000 bytes, more than the 33,554,432 the outline reader reads"},
      {"Error, ODSVGParser stopped reading: this SVG's masks and clip paths would draw more than 200,000 shapes",
       "this SVG's masks and clip paths would draw more than 200,000 shapes"},
      {"Error, ODSVG stopped reading: this SVG's masks, clip paths, patterns and translucent groups would take more than 40,000,000 pixels to draw",
       "this SVG's masks, clip paths, patterns and translucent groups would take more than 40,000,000 pixels to draw"},
      {"Warning, SVG path reader: this SVG refers to its own elements (<use>) more than 20,000 times; the further "
       "copies are left out",
       "this SVG refers to its own elements (<use>) more than 20,000 times; the further copies are left out"},
      {"Error, PSD image refused: the picture claims more pixels than the file holds (0 channels of 16384 x 16384)",
       "the picture claims more pixels than the file holds"},
      {"Error, PNG data unreadable: no PNG signature", ""},
      {"Loading v3.0.0 file 'x.mvdx'", ""},
  };
  for (const auto& c : cases) {
    // Tags any failure with its log line, so the failing row of the table can be told apart.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(MVReadRefusalReason::reasonFromLogLine(c.line), c.reason);
  }
}

// A reader's own reason comes first; the lines logged during the read reach the log all the same,
// after the read.
TEST(ReadRefusalReason, AReadersOwnReasonComesFirstAndItsLinesAreStillLogged)
{
  testsupport::LogCapture log;
  std::string reason;
  {
    // Opens a read: from here until finish, noted reasons are gathered and logged lines are held
    // back.
    MVReadRefusalReason read;
    FeedbackManager::log("Error, ODSVGParser stopped reading: the document's references make more than %ld elements",
                         200000L);
    // Two reasons are noted; only the first is expected back from finish.
    pf::noteReadRefusal("the file's own reason");
    pf::noteReadRefusal("a later reason");
    // The parser line logged above must not have reached the capture yet, since it is held while
    // the read is open.
    EXPECT_EQ(log.countContaining("ODSVGParser stopped reading"), 0) << "logged before the read ended";
    // The reason comes from the noted reasons ahead of the logged parser line, which on its own
    // would map to a reason as in the table above.
    reason = read.finish();
  }
  EXPECT_EQ(reason, "the file's own reason");
  // Once the read object's scope has closed, the held line reaches the log exactly once.
  EXPECT_EQ(log.countContaining("ODSVGParser stopped reading"), 1);

  MVReadRefusalReason quiet;
  // A read that noted nothing and logged nothing finishes with an empty reason.
  EXPECT_EQ(quiet.finish(), "");
  pf::noteReadRefusal("outside any read");  // goes nowhere
}

}  // namespace
