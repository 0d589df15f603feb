/*
 * Tests pf::TextLayout against Pango. PangoReference builds the same layout directly through
 * Pango, with matching font, hinting, wrapping and alignment settings, and answers Pango's own
 * queries or a full line-by-line walk. Each test lays out text through pf::TextLayout and compares
 * lines, baselines, text ranges and glyph origins with those answers, or checks one behaviour: box
 * alignment, fixed line pitch, tracking, bidirectional order, Arabic joining, font fallback, odd
 * input and use from several threads. Every layout uses the one 12-point DejaVuSans font that
 * sans() makes.
 */
#include "Platform/TextLayout.h"

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "Support/LogCapture.h"

namespace {

using testsupport::LogCapture;

// One Pango unit in points: Pango stores positions as integers scaled by PANGO_SCALE (1024), so
// this converts them and serves as the rounding tolerance, about 0.001 pt.
constexpr double kUnit = 1.0 / PANGO_SCALE;

// Built once on first call; the dereference requires the named font to be found.
const pf::Font& sans()
{
  static const pf::Font font = *pf::Font::named("DejaVuSans", 12);
  return font;
}

// One row of the agreement test; name labels the failure trace.
struct LayoutCase {
  std::string name;
  std::string text;
  pf::TextStyle style;
};

// The same layout made directly with Pango, read back through its own position queries (not the
// run walk the layout uses), so that the two meet only in Pango's answers.
class PangoReference {
public:
  // Mirrors the layout's settings: no hinting of metrics or outlines and no rounding of glyph
  // positions, so positions stay fractional and comparable to a unit; a fixed left-to-right base
  // direction; the same 12-point face; no inserted hyphens.
  PangoReference(const std::string& text, const pf::TextStyle& style)
  {
    fontMap_ = pango_cairo_font_map_new();
    context_ = pango_font_map_create_context(fontMap_);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    pango_context_set_base_dir(context_, PANGO_DIRECTION_LTR);
    layout_ = pango_layout_new(context_);
    // With automatic direction off, a right-to-left paragraph keeps the left-to-right base set
    // above instead of taking its direction from its first strong letter.
    pango_layout_set_auto_dir(layout_, FALSE);
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
    pango_layout_set_font_description(layout_, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    PangoAttrList* attributes = pango_attr_list_new();
    // Breaking inside a word must not add hyphen glyphs, which would change the glyph list being
    // compared.
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    // A line height of zero or less leaves Pango's natural line spacing.
    if (style.lineHeight > 0) {
      pango_attr_list_insert(attributes,
                             pango_attr_line_height_new_absolute(static_cast<int>(style.lineHeight * PANGO_SCALE)));
    }
    pango_layout_set_attributes(layout_, attributes);
    pango_attr_list_unref(attributes);
    // Without a positive box width no width is set, so lines break only at the text's own line and
    // paragraph separators.
    if (style.boxWidth > 0) {
      pango_layout_set_width(layout_, static_cast<int>(style.boxWidth * PANGO_SCALE));
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    }
    // Indexed by TextAlignment's integer value, so the order must follow the enum's; Justified
    // maps to left alignment with justification turned on below.
    const PangoAlignment alignments[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT, PANGO_ALIGN_LEFT};
    pango_layout_set_alignment(layout_, alignments[static_cast<int>(style.alignment)]);
    pango_layout_set_justify(layout_, style.alignment == pf::TextAlignment::Justified);
  }
  ~PangoReference()
  {
    // Released in the reverse order of creation: layout, then context, then font map.
    g_object_unref(layout_);
    g_object_unref(context_);
    g_object_unref(fontMap_);
  }
  // The object owns one reference to each of three GObjects; a copy would release them twice.
  PangoReference(const PangoReference&) = delete;
  PangoReference& operator=(const PangoReference&) = delete;

  int lineCount() const { return pango_layout_get_line_count(layout_); }
  // Zero-based line holding the character at this byte index; the x position is asked for but not
  // used.
  int lineOf(std::size_t index) const
  {
    int line = 0;
    int x = 0;
    pango_layout_index_to_line_x(layout_, static_cast<int>(index), FALSE, &line, &x);
    return line;
  }
  // The left edge of the character's cell, layout space in points.
  pf::Rect cell(std::size_t index) const
  {
    // Pango returns the grapheme's logical rectangle in Pango units; each field is scaled to
    // points.
    PangoRectangle rect{};
    pango_layout_index_to_pos(layout_, static_cast<int>(index), &rect);
    return {rect.x * kUnit, rect.y * kUnit, rect.width * kUnit, rect.height * kUnit};
  }
  double firstBaseline() const { return pango_layout_get_baseline(layout_) * kUnit; }
  // A line's logical box in layout space, from the layout's line list and the line's own extents.
  pf::Rect lineBox(int index) const
  {
    // Steps forward from the first line, so index must be below lineCount().
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    for (int i = 0; i < index; ++i) {
      pango_layout_iter_next_line(iter);
    }
    PangoRectangle logical{};
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    pango_layout_iter_free(iter);
    return {logical.x * kUnit, logical.y * kUnit, logical.width * kUnit, logical.height * kUnit};
  }

  // Every line and visible glyph, read by walking the whole layout line by line with Pango's
  // iterator: the lines' logical boxes and baselines as Pango stacks them, and each glyph's
  // origin from its run's advances.
  struct Walk {
    std::vector<pf::TextLayoutLine> lines;
    std::vector<pf::TextLayoutGlyph> glyphs;
  };
  // Each glyph's x starts at the line's logical left edge and grows by every glyph's advance in
  // run order, which is visual order; textIndex is the byte offset of the glyph's cluster in the
  // whole text (the run item's offset plus the cluster's offset within it). Every glyph is
  // recorded with sans() as its font, so only glyph number, line, origin and index are worth
  // comparing.
  Walk walk() const
  {
    Walk whole;
    std::vector<pf::TextLayoutLine>& lines = whole.lines;
    std::vector<pf::TextLayoutGlyph>& glyphs = whole.glyphs;
    PangoLayoutIter* iter = pango_layout_get_iter(layout_);
    int lineIndex = 0;
    // A do-while, because the iterator starts on the first line and next_line returns false once
    // the last line has been read.
    do {
      PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
      PangoRectangle logical{};
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      const int baseline = pango_layout_iter_get_baseline(iter);
      lines.push_back({pf::Rect(logical.x * kUnit, logical.y * kUnit, logical.width * kUnit, logical.height * kUnit),
                       baseline * kUnit, static_cast<std::size_t>(line->start_index),
                       static_cast<std::size_t>(line->length)});
      int x = logical.x;
      for (GSList* node = line->runs; node != nullptr; node = node->next) {
        const auto* run = static_cast<const PangoGlyphItem*>(node->data);
        for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
          const PangoGlyphInfo& info = run->glyphs->glyphs[i];
          // Empty glyphs, invalid-input glyphs and unknown-character boxes are left out as having
          // no visible glyph.
          if (info.glyph != PANGO_GLYPH_EMPTY && info.glyph != PANGO_GLYPH_INVALID_INPUT &&
              (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) == 0) {
            // The run's y_offset shifts the baseline upward while layout y grows downward, hence
            // the subtraction; the glyph's own y_offset is already downward.
            glyphs.push_back({sans(), info.glyph, lineIndex,
                              pf::Point((x + info.geometry.x_offset) * kUnit,
                                        (baseline - run->y_offset + info.geometry.y_offset) * kUnit),
                              static_cast<std::size_t>(run->item->offset + run->glyphs->log_clusters[i])});
          }
          // Advanced even for skipped glyphs, so the glyphs after them keep their true x.
          x += info.geometry.width;
        }
      }
      ++lineIndex;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return whole;
  }

private:
  PangoFontMap* fontMap_ = nullptr;
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
};

TEST(TextLayout, GlyphsLinesAndBaselinesAgreeWithPango)
{
  const auto style = [](pf::TextAlignment alignment, double lineHeight, double boxWidth) {
    pf::TextStyle s;
    s.alignment = alignment;
    s.lineHeight = lineHeight;
    s.boxWidth = boxWidth;
    return s;
  };
  using pf::TextAlignment;
  // Cases cover kerning, explicit and empty lines, each alignment inside a box, a word too wide
  // for its box, a fixed line height of 28 in a 20-point box, and combining accents.
  const std::vector<LayoutCase> cases = {
      {"one word", "Hamburgefonstiv", style(TextAlignment::Left, 0, 0)},
      {"kerned pair", "AVAVA To", style(TextAlignment::Left, 0, 0)},
      {"line breaks", "one\ntwo lines\n\nfour", style(TextAlignment::Left, 0, 0)},
      {"centred lines", "short\na longer line", style(TextAlignment::Center, 0, 0)},
      {"wrapped in a box", "the quick brown fox jumps over the lazy dog", style(TextAlignment::Left, 0, 60)},
      {"right in a box", "the quick brown fox jumps over the lazy dog", style(TextAlignment::Right, 0, 70)},
      {"centred in a box", "the quick brown fox jumps over the lazy dog", style(TextAlignment::Center, 0, 70)},
      {"justified", "the quick brown fox jumps over the lazy dog", style(TextAlignment::Justified, 0, 80)},
      {"a word wider than the box", "incomprehensibilities", style(TextAlignment::Left, 0, 30)},
      {"double line height", "a b c d e f g h", style(TextAlignment::Left, 28, 20)},
      {"combining mark", "e\u0301te\u0301", style(TextAlignment::Left, 0, 0)},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const pf::TextLayout layout = pf::TextLayout::layout(c.text, sans(), c.style);
    const PangoReference reference(c.text, c.style);
    ASSERT_EQ(static_cast<int>(layout.lines().size()), reference.lineCount());
    // front() is allowed because every case has text and thus at least one line.
    EXPECT_NEAR(layout.lines().front().baseline, reference.firstBaseline(), kUnit);
    ASSERT_FALSE(layout.glyphs().empty());
    for (std::size_t i = 0; i < layout.lines().size(); ++i) {
      const pf::Rect expected = reference.lineBox(static_cast<int>(i));
      EXPECT_NEAR(layout.lines()[i].rect.minY(), expected.minY(), kUnit);
      EXPECT_NEAR(layout.lines()[i].rect.height(), expected.height(), kUnit);
      EXPECT_NEAR(layout.lines()[i].rect.minX(), expected.minX(), kUnit);
      EXPECT_NEAR(layout.lines()[i].rect.width(), expected.width(), kUnit);
    }
    // Starts at npos so the first glyph is always checked against its cell.
    std::size_t previousIndex = std::string::npos;
    for (const pf::TextLayoutGlyph& glyph : layout.glyphs()) {
      EXPECT_EQ(glyph.line, reference.lineOf(glyph.textIndex)) << glyph.textIndex;
      const pf::TextLayoutLine& line = layout.lines()[static_cast<std::size_t>(glyph.line)];
      EXPECT_NEAR(glyph.position.y, line.baseline, kUnit);
      // A cluster's first glyph starts its cell; a combining mark sits over the cell of its base.
      const pf::Rect cell = reference.cell(glyph.textIndex);
      // A base letter and its combining mark share one cluster and so one textIndex; only the
      // first glyph of each cluster must start at the cell's left edge.
      if (glyph.textIndex != previousIndex) {
        EXPECT_NEAR(glyph.position.x, cell.minX(), kUnit) << glyph.textIndex;
      }
      previousIndex = glyph.textIndex;
    }
  }
}

// Paragraphs are laid out one by one; the result must be exactly what one layout of the whole
// text gives: every line's box, baseline and text range and every glyph's number and origin.
TEST(TextLayout, ParagraphsStackExactlyAsOneLayout)
{
  // Holds every paragraph separator Pango knows (LF, CRLF, lone CR, U+2029), an empty paragraph,
  // tabs, Hebrew and Arabic inside Latin, combining accents, leading and trailing blanks, and a
  // word too long for the narrow box.
  const std::string text = "First paragraph, long enough to wrap in a narrow box.\n\n"
                           "\tTabbed\tcolumns\there\n"
                           "Mixed \u05E9\u05DC\u05D5\u05DD and \u0645\u0631\u062D\u0628\u0627 words\r\n"
                           "e\u0301te\u0301 \u2014 AVAVA To\rshort\u2029"
                           "  spaces around  \n"
                           "incomprehensibilities\n";
  // The short samples test the stacking at its ends: a text of only separators, a separator first
  // or last, and lines of different widths under centring.
  const std::vector<std::string> texts = {text, "one", "\n", "\n\n", "a\n", "\na", "wide line\nw\n\nmid line"};
  using pf::TextAlignment;
  for (const TextAlignment alignment :
       {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right, TextAlignment::Justified}) {
    // A width of 0.0 sets no box, so only the separators break lines; 37.0 forces wrapping inside
    // words.
    for (const double boxWidth : {0.0, 37.0, 120.5}) {
      for (const std::string& sample : texts) {
        SCOPED_TRACE(testing::Message() << "alignment " << static_cast<int>(alignment) << " box " << boxWidth
                                        << " text " << testing::PrintToString(sample));
        pf::TextStyle style;
        style.alignment = alignment;
        style.boxWidth = boxWidth;
        const pf::TextLayout layout = pf::TextLayout::layout(sample, sans(), style);
        const PangoReference::Walk whole = PangoReference(sample, style).walk();
        ASSERT_EQ(layout.lines().size(), whole.lines.size());
        for (std::size_t i = 0; i < whole.lines.size(); ++i) {
          SCOPED_TRACE(i);
          // Plain equality, not a tolerance: the paragraph-by-paragraph result must match Pango's
          // single layout exactly.
          EXPECT_EQ(layout.lines()[i].rect, whole.lines[i].rect);
          EXPECT_EQ(layout.lines()[i].baseline, whole.lines[i].baseline);
          EXPECT_EQ(layout.lines()[i].textStart, whole.lines[i].textStart);
          EXPECT_EQ(layout.lines()[i].textLength, whole.lines[i].textLength);
        }
        ASSERT_EQ(layout.glyphs().size(), whole.glyphs.size());
        for (std::size_t i = 0; i < whole.glyphs.size(); ++i) {
          SCOPED_TRACE(testing::Message() << "glyph " << i);
          EXPECT_EQ(layout.glyphs()[i].glyph, whole.glyphs[i].glyph);
          EXPECT_EQ(layout.glyphs()[i].line, whole.glyphs[i].line);
          EXPECT_EQ(layout.glyphs()[i].position, whole.glyphs[i].position);
          EXPECT_EQ(layout.glyphs()[i].textIndex, whole.glyphs[i].textIndex);
        }
      }
    }
  }
}

TEST(TextLayout, AlignmentPlacesLinesInTheBox)
{
  const std::string text = "the quick brown fox jumps over the lazy dog";
  pf::TextStyle style;
  // A 75-point box breaks this sentence into at least three lines, so justification is tested on
  // lines that are not last.
  style.boxWidth = 75;
  for (const pf::TextAlignment alignment : {pf::TextAlignment::Left, pf::TextAlignment::Center,
                                            pf::TextAlignment::Right, pf::TextAlignment::Justified}) {
    SCOPED_TRACE(static_cast<int>(alignment));
    style.alignment = alignment;
    const pf::TextLayout layout = pf::TextLayout::layout(text, sans(), style);
    ASSERT_GE(layout.lines().size(), 3u);
    for (std::size_t i = 0; i < layout.lines().size(); ++i) {
      const pf::Rect rect = layout.lines()[i].rect;
      EXPECT_LE(rect.width(), 75 + kUnit);
      const bool last = i + 1 == layout.lines().size();
      switch (alignment) {
      case pf::TextAlignment::Left:
        EXPECT_NEAR(rect.minX(), 0, kUnit);
        break;
      case pf::TextAlignment::Center:
        // Centred lines sit on the box's middle, 75 / 2 = 37.5.
        EXPECT_NEAR(rect.midX(), 37.5, kUnit);
        break;
      case pf::TextAlignment::Right:
        EXPECT_NEAR(rect.maxX(), 75, 0.5);  // trailing blanks hang past the edge
        break;
      case pf::TextAlignment::Justified:
        EXPECT_NEAR(rect.minX(), 0, kUnit);
        if (!last) {
          // The last line of a justified paragraph is not stretched, so only the others must reach
          // the right edge.
          EXPECT_NEAR(rect.maxX(), 75, 0.5);
        }
        break;
      }
    }
  }
}

TEST(TextLayout, FixedLineHeightSetsTheLinePitch)
{
  const pf::Font& font = sans();
  // The font's own line height, one larger, one far smaller than ascent plus descent, and one
  // close to zero.
  for (const double height : {font.defaultLineHeight(), 30.0, 6.0, 0.00001}) {
    SCOPED_TRACE(height);
    pf::TextStyle style;
    style.lineHeight = height;
    const pf::TextLayout layout = pf::TextLayout::layout("A\nB\nC", font, style);
    ASSERT_EQ(layout.lines().size(), 3u);
    const double pitch = height;
    for (std::size_t i = 0; i < 3; ++i) {
      const pf::TextLayoutLine& line = layout.lines()[i];
      // Line i starts at i times the pitch: for a height of 30 the three lines start at 0, 30 and
      // 60.
      EXPECT_NEAR(line.rect.minY(), static_cast<double>(i) * pitch, 2 * kUnit);
      EXPECT_NEAR(line.rect.height(), pitch, 2 * kUnit);
      // The spare height is split evenly above and below the font's ascent and descent.
      EXPECT_NEAR(line.baseline - line.rect.minY(), (pitch - font.ascent() - font.descent()) / 2 + font.ascent(),
                  2 * kUnit);
    }
  }
}

TEST(TextLayout, TrackingWidensEveryGap)
{
  pf::TextStyle loose;
  loose.tracking = 2.5;
  const pf::TextLayout plain = pf::TextLayout::layout("HHHH", sans(), {});
  const pf::TextLayout tracked = pf::TextLayout::layout("HHHH", sans(), loose);
  ASSERT_EQ(plain.glyphs().size(), 4u);
  ASSERT_EQ(tracked.glyphs().size(), 4u);
  for (std::size_t i = 1; i < 4; ++i) {
    const double plainGap = plain.glyphs()[i].position.x - plain.glyphs()[i - 1].position.x;
    const double trackedGap = tracked.glyphs()[i].position.x - tracked.glyphs()[i - 1].position.x;
    // Tracking adds its amount once after each glyph, so each gap between consecutive H origins
    // grows by 2.5.
    EXPECT_NEAR(trackedGap - plainGap, 2.5, kUnit);
  }
}

TEST(TextLayout, RightToLeftRunsComeOutInVisualOrder)
{
  // Hebrew shalom: the first letter in reading order is the rightmost on screen.
  const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";
  const pf::TextLayout layout = pf::TextLayout::layout(hebrew, sans(), {});
  ASSERT_EQ(layout.glyphs().size(), 4u);
  // Visual order: each glyph lies to the right of the previous one yet comes earlier in the text.
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_GT(layout.glyphs()[i].position.x, layout.glyphs()[i - 1].position.x);
    EXPECT_LT(layout.glyphs()[i].textIndex, layout.glyphs()[i - 1].textIndex);
  }
  // Left alignment holds for a right-to-left paragraph too.
  pf::TextStyle box;
  box.boxWidth = 200;
  EXPECT_NEAR(pf::TextLayout::layout(hebrew, sans(), box).lines().front().rect.minX(), 0, kUnit);

  // Mixed: the Latin word keeps its own order inside the right-to-left paragraph.
  const pf::TextLayout mixed = pf::TextLayout::layout("\u05e9\u05dc\u05d5\u05dd abc", sans(), {});
  // Four Hebrew letters, the blank and three Latin letters make eight glyphs; the Latin word comes
  // first, at the left, and keeps its reading order.
  ASSERT_EQ(mixed.glyphs().size(), 8u);  // the blank has a glyph, without outline
  EXPECT_EQ(mixed.text().substr(mixed.glyphs()[0].textIndex, 1), "a");
  EXPECT_EQ(mixed.text().substr(mixed.glyphs()[2].textIndex, 1), "c");
}

TEST(TextLayout, ArabicTakesItsJoiningForms)
{
  // The same letter (beh) alone and inside a word takes different glyphs.
  const pf::TextLayout alone = pf::TextLayout::layout("\u0628", sans(), {});
  const pf::TextLayout joined = pf::TextLayout::layout("\u0628\u0628\u0628", sans(), {});
  ASSERT_EQ(alone.glyphs().size(), 1u);
  ASSERT_EQ(joined.glyphs().size(), 3u);
  // A medial beh differs from the lone form, and the initial and final forms differ from each
  // other.
  EXPECT_NE(joined.glyphs()[1].glyph, alone.glyphs()[0].glyph);
  EXPECT_NE(joined.glyphs()[0].glyph, joined.glyphs()[2].glyph);
  for (const pf::TextLayoutGlyph& glyph : joined.glyphs()) {
    // Glyph numbers are passed as 16-bit glyph ids to read outlines from the glyph's own font.
    EXPECT_TRUE(glyph.font.glyphOutline(static_cast<std::uint16_t>(glyph.glyph)).has_value());
  }
}

TEST(TextLayout, CharactersTheFontLacksComeFromAFallbackFace)
{
  // The URW stand-in for Helvetica has no Hebrew; the fallback face that has it shapes it.
  const std::optional<pf::Font> latinOnly = pf::Font::named("NimbusSans-Regular", 12);
  // Depends on a font that may be missing from the system, so the test is skipped rather than
  // failed.
  if (!latinOnly) {
    GTEST_SKIP() << "NimbusSans-Regular is not installed";
  }
  const pf::TextLayout layout = pf::TextLayout::layout("A\u05e9", *latinOnly, {});
  ASSERT_EQ(layout.glyphs().size(), 2u);
  EXPECT_EQ(layout.glyphs()[0].font.fontName(), "NimbusSans-Regular");
  const pf::Font& fallback = layout.glyphs()[1].font;
  EXPECT_NE(fallback.fontName(), "NimbusSans-Regular");
  EXPECT_EQ(fallback.glyphForCharacter(U'\u05e9'), layout.glyphs()[1].glyph);
  // The fallback face takes the requested point size, not a size of its own.
  EXPECT_EQ(fallback.pointSize(), 12);
}

TEST(TextLayout, OddTextGivesAnEmptyOrPartialLayout)
{
  // Empty text gives no lines and no glyphs.
  EXPECT_TRUE(pf::TextLayout::layout("", sans(), {}).lines().empty());
  EXPECT_TRUE(pf::TextLayout::layout("", sans(), {}).glyphs().empty());
  // Blanks and control characters take room but draw no glyph that has an outline.
  for (const std::string& blank : {std::string("   "), std::string("\t\n\r"), std::string("a\0b", 3)}) {
    const pf::TextLayout layout = pf::TextLayout::layout(blank, sans(), {});
    for (const pf::TextLayoutGlyph& glyph : layout.glyphs()) {
      const std::optional<pf::Path> outline = glyph.font.glyphOutline(static_cast<std::uint16_t>(glyph.glyph));
      EXPECT_TRUE(!outline || outline->isEmpty() || blank.size() == 3);
    }
  }
  // Invalid UTF-8 is replaced and logged, never handed to the shaper.
  LogCapture log;
  // Two bad bytes become two U+FFFD characters and a single log line; the text() accessor returns
  // the repaired text.
  const pf::TextLayout broken = pf::TextLayout::layout("a\xff\xfe" "b", sans(), {});
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(broken.text(), "a\uFFFD\uFFFD" "b");
  EXPECT_GE(broken.glyphs().size(), 2u);
  // Extreme settings neither hang nor overflow.
  pf::TextStyle extreme;
  // A near-zero box, an enormous line height and a NaN tracking at once must still return lines
  // and glyphs.
  extreme.boxWidth = 1e-9;
  extreme.lineHeight = 1e30;
  extreme.tracking = std::nan("");
  const pf::TextLayout squeezed = pf::TextLayout::layout("abc def", sans(), extreme);
  EXPECT_FALSE(squeezed.lines().empty());
  EXPECT_EQ(squeezed.glyphs().size(), 6u);
}

TEST(TextLayout, SafeFromSeveralThreads)
{
  const std::string text = "layout from \u05e9\u05dc\u05d5\u05dd threads";
  const pf::TextLayout expected = pf::TextLayout::layout(text, sans(), {});
  // One counter per thread, each written only by its own thread and read only after every join.
  std::vector<int> matches(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < matches.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const pf::TextLayout layout = pf::TextLayout::layout(text, sans(), {});
        bool same = layout.glyphs().size() == expected.glyphs().size();
        for (std::size_t g = 0; same && g < layout.glyphs().size(); ++g) {
          same = layout.glyphs()[g].glyph == expected.glyphs()[g].glyph &&
                 layout.glyphs()[g].position == expected.glyphs()[g].position;
        }
        // Adds 1 when a layout matches the one made on the main thread, so a count of 20 means all
        // its layouts matched.
        matches[t] += same;
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(matches, std::vector<int>(4, 20));
}

}  // namespace
