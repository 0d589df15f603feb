#include "Platform/FillSweep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

using Polygon = std::vector<pf::Point>;

// The levels of the polygons swept over the area, one byte a pixel, rows `width` apart.
// `denseBands`, when given, receives the bands swept one sample row a pixel.
std::vector<std::uint8_t> swept(const std::vector<Polygon>& polygons, int left, int top, int width, int height,
                                bool evenOdd, int* denseBands = nullptr,
                                double fullSampleRows = pf::FillSweep::kFullSampleRowsCrossed)
{
  pf::FillSweep sweep(left, top, width, height, evenOdd, fullSampleRows);
  for (const Polygon& polygon : polygons) {
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      sweep.addLine(polygon[i], polygon[(i + 1) % polygon.size()]);
    }
  }
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(width * height), 0);
  EXPECT_TRUE(sweep.sweep(
      [&](const std::uint8_t* band, int stride, int x, int y, int bandWidth, int rows) {
        EXPECT_EQ(x, left);
        EXPECT_EQ(bandWidth, width);
        for (int row = 0; row < rows; ++row) {
          std::copy_n(band + row * stride, bandWidth, levels.begin() + (y - top + row) * width);
        }
      },
      [] { return false; }));
  if (denseBands != nullptr) {
    *denseBands = sweep.denseBands();
  }
  return levels;
}

// The same drawn by Cairo at its finest, into an 8-bit mask of the area.
std::vector<std::uint8_t> cairos(const std::vector<Polygon>& polygons, int left, int top, int width, int height,
                                 bool evenOdd)
{
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_translate(cr, -left, -top);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
  cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  for (const Polygon& polygon : polygons) {
    cairo_move_to(cr, polygon[0].x, polygon[0].y);
    for (const pf::Point point : polygon) {
      cairo_line_to(cr, point.x, point.y);
    }
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_surface_flush(surface);
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(width * height));
  for (int row = 0; row < height; ++row) {
    std::copy_n(cairo_image_surface_get_data(surface) + row * cairo_image_surface_get_stride(surface), width,
                levels.begin() + row * width);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return levels;
}

Polygon star(pf::Point centre, double radius, double turn)
{
  Polygon points;
  for (int k = 0; k < 5; ++k) {
    const double angle = turn + k * 4 * std::numbers::pi / 5;
    points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
  }
  return points;
}

Polygon circle(pf::Point centre, double radius, bool backwards)
{
  Polygon points;
  for (int k = 0; k < 180; ++k) {
    const double angle = (backwards ? -1 : 1) * k * 2 * std::numbers::pi / 180;
    points.emplace_back(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
  }
  return points;
}

}  // namespace

// 4 x 4 samples a pixel against Cairo's exact cover: the same wholly inside and outside, and
// within a few samples where an edge crosses, for each fill rule; windings of many turns
// (stars within stars, rings both ways); an area whose corner is off the origin, with shapes
// reaching past each of its sides; bands cut across the shapes.
TEST(FillSweep, CoversWhatCairoCoversWithinItsSamples)
{
  const struct {
    const char* name;
    std::vector<Polygon> polygons;
    int left;
    int top;
    int width;
    int height;
  } cases[] = {
      {"a star", {star({50, 40}, 38, 0.3)}, 0, 0, 100, 80},
      {"stars within stars", {star({50, 50}, 45, 0.1), star({50, 50}, 30, 1.0), star({52, 47}, 20, 2.0)}, 0, 0, 100, 100},
      {"a ring drawn one way then back", {circle({60, 60}, 50, false), circle({60, 60}, 25, true)}, 0, 0, 120, 120},
      {"the same turns twice", {circle({60, 60}, 50, false), circle({60, 60}, 25, false)}, 0, 0, 120, 120},
      {"reaching past every side of an area off the origin",
       {star({70, 90}, 120, 0.7), {{-500, 85}, {900, 88}, {900, 89.5}, {-500, 86}}}, 40, 55, 67, 73},
      {"thin slivers and a level edge", {{{10, 10}, {90, 10.2}, {90, 10.9}}, {{5, 30}, {95, 30}, {95, 70}, {5, 70}}},
       0, 0, 100, 100},
  };
  for (const auto& c : cases) {
    for (const bool evenOdd : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (evenOdd ? ", even-odd" : ", nonzero"));
      const std::vector<std::uint8_t> ours = swept(c.polygons, c.left, c.top, c.width, c.height, evenOdd);
      const std::vector<std::uint8_t> theirs = cairos(c.polygons, c.left, c.top, c.width, c.height, evenOdd);
      int worst = 0;
      long total = 0;
      int inside = 0;
      for (std::size_t i = 0; i < ours.size(); ++i) {
        const int difference = std::abs(ours[i] - theirs[i]);
        worst = std::max(worst, difference);
        total += difference;
        inside += theirs[i] == 255 ? 1 : 0;
        if (theirs[i] == 0 || theirs[i] == 255) {
          // A pixel Cairo finds wholly in or out may still have a sample across an edge's corner.
          EXPECT_LE(difference, 2 * 16) << "pixel " << i % c.width << ", " << i / c.width;
        }
      }
      // An edge through a pixel can move each of its four rows of samples by one sample.
      EXPECT_LE(worst, 4 * 16);
      EXPECT_LT(static_cast<double>(total) / static_cast<double>(ours.size()), 1.0);
      EXPECT_GT(inside, 100) << "the case covers little";
    }
  }
}

// Past its budget of rows of samples crossed (here a small one), a band whose lines cross its
// rows more than kDenseCrossingsPerPixel times a pixel is swept one sample row a pixel (the
// sweep's work is a step for each row of samples each line crosses), and stays within a few
// levels of Cairo's cover on average; a band less dense keeps its four rows, and so does a fill
// within its budget however dense, whichever the fill rule.
TEST(FillSweep, BandsDenseInCrossingLinesAreSweptOneSampleRowAPixelPastTheBudget)
{
  constexpr int kSide = 64;
  const struct {
    const char* name;
    int slivers;
    double budget;
    bool dense;
  } cases[] = {{"a few slivers", 40, 0, false},
               {"thousands of slivers", 3000, 0, true},
               {"thousands of slivers within the budget", 3000, pf::FillSweep::kFullSampleRowsCrossed, false}};
  for (const auto& c : cases) {
    // Thin slanted slivers from above the area to below it, each crossing every row twice.
    std::mt19937 random(16);
    std::uniform_real_distribution<double> place(-20, kSide + 20);
    std::vector<Polygon> slivers;
    for (int sliver = 0; sliver < c.slivers; ++sliver) {
      const double top = place(random);
      const double bottom = place(random);
      slivers.push_back({{top, -4}, {bottom, kSide + 4}, {bottom + 0.3, kSide + 4}});
    }
    for (const bool evenOdd : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (evenOdd ? ", even-odd" : ", nonzero"));
      int denseBands = -1;
      const std::vector<std::uint8_t> ours = swept(slivers, 0, 0, kSide, kSide, evenOdd, &denseBands, c.budget);
      const std::vector<std::uint8_t> theirs = cairos(slivers, 0, 0, kSide, kSide, evenOdd);
      EXPECT_EQ(denseBands, c.dense ? kSide / pf::FillSweep::kBandRows : 0);
      // Dozens of lines cross each pixel of the dense cases, where each sample is as good as a
      // coin's throw under even-odd: blocks of 8 x 8 pixels are compared, by their mean levels.
      constexpr int kBlock = 8;
      int worst = 0;
      long covered = 0;
      for (int top = 0; top < kSide; top += kBlock) {
        for (int left = 0; left < kSide; left += kBlock) {
          int difference = 0;
          for (int y = top; y < top + kBlock; ++y) {
            for (int x = left; x < left + kBlock; ++x) {
              const std::size_t i = static_cast<std::size_t>(y * kSide + x);
              difference += ours[i] - theirs[i];
              covered += theirs[i];
            }
          }
          worst = std::max(worst, std::abs(difference) / (kBlock * kBlock));
        }
      }
      // A quarter of the samples, twice the noise where each is a coin's throw.
      EXPECT_LE(worst, c.dense && evenOdd ? 32 : 16);
      EXPECT_GT(covered, 255L * kSide) << "the case covers little";
    }
  }
}

// The budget weighs the rows of the whole picture, whatever part of it is swept: a picture swept
// in parts (as a bitmap drawn in bands is) samples each part as the picture swept at once does,
// down to the level; a part weighed alone, as before, keeps all its samples. Lines outside a
// part's rows count toward the budget too.
TEST(FillSweep, APartOfAPictureWeighsThePicturesRowsAgainstTheBudget)
{
  constexpr int kSide = 64;
  constexpr int kParts = 4;
  constexpr int kPartRows = kSide / kParts;  // half a band: parts need not start a band
  // Thin slanted slivers across the picture; the budget lies between a part's rows and the
  // picture's.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> place(-20, kSide + 20);
  std::vector<Polygon> slivers;
  for (int sliver = 0; sliver < 3000; ++sliver) {
    const double top = place(random);
    const double bottom = place(random);
    slivers.push_back({{top, -4}, {bottom, kSide + 4}, {bottom + 0.3, kSide + 4}});
  }
  const auto sweepOf = [&](int top, int rows, std::optional<pf::FillSweep::Rows> picture, double budget) {
    pf::FillSweep sweep(0, top, kSide, rows, false, budget, picture);
    for (const Polygon& polygon : slivers) {
      for (std::size_t i = 0; i < polygon.size(); ++i) {
        sweep.addLine(polygon[i], polygon[(i + 1) % polygon.size()]);
      }
    }
    return sweep;
  };
  const double pictureRows = sweepOf(0, kSide, std::nullopt, 0).pictureSampleRowsCrossed();
  const double budget = pictureRows / 2;
  std::vector<std::uint8_t> whole(kSide * kSide);
  std::vector<std::uint8_t> parted(kSide * kSide);
  const auto into = [](std::vector<std::uint8_t>& levels) {
    return [&levels](const std::uint8_t* band, int stride, int, int y, int width, int rows) {
      for (int row = 0; row < rows; ++row) {
        std::copy_n(band + row * stride, width, levels.begin() + (y + row) * width);
      }
    };
  };
  pf::FillSweep once = sweepOf(0, kSide, std::nullopt, budget);
  ASSERT_TRUE(once.sweep(into(whole), [] { return false; }));
  EXPECT_EQ(once.denseBands(), kSide / pf::FillSweep::kBandRows);
  double partsStepped = 0;
  double aloneStepped = 0;
  for (int part = 0; part < kParts; ++part) {
    pf::FillSweep inPicture = sweepOf(part * kPartRows, kPartRows, pf::FillSweep::Rows{0, kSide}, budget);
    EXPECT_EQ(inPicture.pictureSampleRowsCrossed(), pictureRows);
    ASSERT_TRUE(inPicture.sweep(into(parted), [] { return false; }));
    EXPECT_EQ(inPicture.denseBands(), 1) << "part " << part;
    partsStepped += inPicture.sampleRowsStepped();
    pf::FillSweep alone = sweepOf(part * kPartRows, kPartRows, std::nullopt, budget);
    ASSERT_TRUE(alone.sweep([](const std::uint8_t*, int, int, int, int, int) {}, [] { return false; }));
    EXPECT_EQ(alone.denseBands(), 0) << "part " << part;
    aloneStepped += alone.sampleRowsStepped();
  }
  EXPECT_EQ(partsStepped, once.sampleRowsStepped());
  // Alone, every row of samples of every line; in the picture, one a pixel.
  EXPECT_EQ(aloneStepped, once.sampleRowsCrossed());
  EXPECT_NEAR(partsStepped, once.sampleRowsCrossed() / pf::FillSweep::kSamples, once.sampleRowsCrossed() * 0.01);
  EXPECT_EQ(parted, whole);
}

// A sweep asked to stop hands on no further band.
TEST(FillSweep, StopsBetweenBandsWhenAsked)
{
  pf::FillSweep sweep(0, 0, 40, 5 * pf::FillSweep::kBandRows, false);
  const Polygon square = {{0, 0}, {40, 0}, {40, 5.0 * pf::FillSweep::kBandRows}, {0, 5.0 * pf::FillSweep::kBandRows}};
  for (std::size_t i = 0; i < square.size(); ++i) {
    sweep.addLine(square[i], square[(i + 1) % square.size()]);
  }
  int bands = 0;
  int asked = 0;
  EXPECT_FALSE(sweep.sweep([&](const std::uint8_t*, int, int, int, int, int) { ++bands; }, [&] { return ++asked > 2; }));
  EXPECT_EQ(bands, 2);
}

// The lines are held in 16 bytes each (a whole flattened path of millions of lines is what a
// dense fill holds), in blocks by band that go as the sweep reaches them: handed a band, the
// sweep holds no block of a band above the next, and none once done. Lines crossing many
// bands, and those starting in every band, cover as they did.
TEST(FillSweep, HoldsEachLineIn16BytesAndLetsABandsLinesGoOnceReached)
{
  constexpr int kSide = 8 * pf::FillSweep::kBandRows;
  // Two blocks a band, the first band's holding the square's sides too.
  constexpr int kPerBand = static_cast<int>(pf::FillSweep::kBlockLines) - 10;
  pf::FillSweep sweep(0, 0, kSide, kSide, true);
  // In each band, kPerBand thin slivers down from its top to the bottom of the area; and one
  // square across all of it.
  std::size_t lines = 0;
  for (int band = 0; band < 8; ++band) {
    const double top = band * pf::FillSweep::kBandRows;
    for (int i = 0; i < kPerBand; ++i) {
      sweep.addLine({1.0, top}, {1.0, kSide});
      sweep.addLine({1.0, kSide}, {1.0, top});
      lines += 2;
    }
  }
  const Polygon square = {{4, 4}, {kSide - 4.0, 4}, {kSide - 4.0, kSide - 4.0}, {4, kSide - 4.0}};
  for (std::size_t i = 0; i < square.size(); ++i) {
    sweep.addLine(square[i], square[(i + 1) % square.size()]);
  }
  lines += 2;  // the level sides change no winding
  EXPECT_EQ(sweep.linesHeld(), lines);
  EXPECT_EQ(sweep.bytesHeld(), 16 * 2 * 8 * pf::FillSweep::kBlockLines);

  std::vector<std::size_t> heldPerBand;
  int middle = -1;
  EXPECT_TRUE(sweep.sweep(
      [&](const std::uint8_t* levels, int, int, int y, int, int) {
        heldPerBand.push_back(sweep.bytesHeld());
        if (y == kSide / 2) {
          middle = levels[kSide / 2];
        }
      },
      [] { return false; }));
  ASSERT_EQ(heldPerBand.size(), 8U);
  for (std::size_t band = 0; band < heldPerBand.size(); ++band) {
    // Two blocks for each band below this one.
    EXPECT_EQ(heldPerBand[band], 16 * 2 * (7 - band) * pf::FillSweep::kBlockLines) << "band " << band;
  }
  EXPECT_EQ(sweep.bytesHeld(), 0U);
  EXPECT_EQ(middle, 255);  // inside the square, the slivers cancelling out
}

// Lines that lie on lines added before (a path retracing itself, either way round) are summed
// into them once merging is asked for: the coverage is exactly that of every pass added line by
// line, for each rule (an even count of passes covering nothing even-odd, passes both ways
// cancelling), from a line for each of the weight's 128 at most. A path repeating too little of
// itself stops being merged at the first check and is swept as it is.
TEST(FillSweep, RetracedLinesAreSweptOnceWithTheWeightOfTheirPasses)
{
  const Polygon shape = star({32, 32}, 26, 0.3);
  const struct {
    const char* name;
    int forward;
    int backward;
    bool evenOdd;
  } cases[] = {
      {"3000 passes, nonzero", 3000, 0, false},
      {"3000 passes, even-odd", 3000, 0, true},
      {"3001 passes, even-odd", 3001, 0, true},
      {"1500 passes each way and one more", 1501, 1500, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sweepOf = [&](bool merged, std::size_t* held) {
      pf::FillSweep sweep(0, 0, 64, 64, c.evenOdd);
      if (merged) {
        sweep.mergeRepeats();
      }
      for (int pass = 0; pass < c.forward + c.backward; ++pass) {
        const bool backwards = pass % 2 == 1 && pass / 2 < c.backward;
        for (std::size_t i = 0; i < shape.size(); ++i) {
          const pf::Point a = shape[i];
          const pf::Point b = shape[(i + 1) % shape.size()];
          backwards ? sweep.addLine(b, a) : sweep.addLine(a, b);
        }
      }
      std::vector<std::uint8_t> levels(64 * 64, 0);
      EXPECT_TRUE(sweep.sweep(
          [&](const std::uint8_t* band, int stride, int, int y, int width, int rows) {
            for (int row = 0; row < rows; ++row) {
              std::copy_n(band + row * stride, width, levels.begin() + (y + row) * 64);
            }
          },
          [] { return false; }));
      *held = sweep.linesHeld();
      return levels;
    };
    std::size_t mergedLines = 0;
    std::size_t plainLines = 0;
    EXPECT_EQ(sweepOf(true, &mergedLines), sweepOf(false, &plainLines));
    const std::size_t passes = static_cast<std::size_t>(std::abs(c.forward - c.backward));
    EXPECT_EQ(plainLines, 5U * static_cast<std::size_t>(c.forward + c.backward));
    EXPECT_EQ(mergedLines, 5 * ((passes + 127) / 128));
  }
  // Circles of a point each, never the same lines: merging stops, and every line is held as it
  // is without merging.
  std::size_t held[2] = {0, 0};
  for (const bool merged : {false, true}) {
    pf::FillSweep sweep(0, 0, 64, 64, false);
    if (merged) {
      sweep.mergeRepeats();
    }
    for (int k = 0; k < 40; ++k) {
      const Polygon ring = circle({32, 32}, 10 + k * 0.5, false);
      for (std::size_t i = 0; i < ring.size(); ++i) {
        sweep.addLine(ring[i], ring[(i + 1) % ring.size()]);
      }
    }
    EXPECT_EQ(sweep.linesMerged(), 0U);
    held[merged ? 1 : 0] = sweep.linesHeld();
  }
  EXPECT_EQ(held[0], held[1]);
  EXPECT_GT(held[0], 4096U);
}
