#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Platform/Limits.h"
#include "Shared/VectorParser/VectorParserPathStruct.h"

// Reads a small, common subset of SVG text by plain string scanning (no XML parser) and merges
// every shape it recognises into one path: one shape per tag, path data and point lists as the
// SVG grammar reads them, presentation attributes, style attributes and a style sheet of
// classes and of the universal rule, group transforms (a shape's own transform acts first, then
// those of the groups it stands in), and <use> copies of elements of the same text (placed by
// their x, y and transform). A shape that paints nothing (no fill and no stroke, opacity 0, a
// fill opacity of 0 without a stroke, display none, visibility hidden; as the shape inherits them
// from its groups and copies) leaves no mark. A filled shape adds its inside; a stroked one adds
// the area its stroke paints (VectorParserStroke: width, caps, joins, miter limit and dashes,
// under the shape's transform), following curves to a 4000th of the page; a line or a shape of
// fill none adds only that. A stroke thinner than a 250th of the page is left out where the
// shape's fill hides all but its outer half (never on an open mark such as a cross). The stroke's pieces overlap, and the outline is meant
// for the non-zero rule: a root whose style asks for the even-odd rule keeps it for one shape,
// and at the first stroke or second shape (which may overlap the first) the outline turns to the
// non-zero rule, each shape before it keeping the area its own rule gave it. The content of definitions, symbols, clip paths, masks, patterns
// and markers is drawn only through <use>, and comments are skipped. Gradients, patterns, text,
// clipping and masks are not read; nothing outside the given text is ever opened. The path is
// flipped to y-up and centred on the origin by its tight box; the record's page is the root's
// view box, else its width and height. A number too large for a double, or written "nan" or
// "inf", makes the whole text unreadable (logged), rather than drawing it somewhere.
//
// The work of one reading is bounded by its budget: at most pf::limits::kOutlineSegments path elements in the
// outline (every move, line, curve and close, copies included; a polygon's points each count,
// and so does every element of a stroke's outline),
// at most pf::limits::kOutlineCopies <use> copies, nested at most pf::limits::kOutlineUseDepth deep, which read at most
// pf::limits::kOutlineBytesReadAgain bytes of the text again and draw at most pf::limits::kOutlineCopiedSegments of the path
// elements. A copy costs a reading of its lines and each of its elements costs as one read
// once, so the copies get a smaller share: a file of a few kilobytes stands for as many copies
// as it likes. Past a limit the reading keeps what it has read: further copies are left out
// (the depth, copy, byte and copied-segment limits), or the reading stops (the segment limit). The first limit met is logged once as "Warning, SVG path reader: " followed by
// a reason a user reads, and that reason is given to a caller that asks for it.
class VectorParserSVGReader {
public:

  // Zero or one record. No "<svg" tag logs an error and answers empty; a text without any
  // recognised shape answers empty without a message. `reason`, when given, receives the
  // user-readable text of the limit that cut the reading short, or of why nothing could be read
  // (numbers out of range); it is left empty otherwise.
  static VectorParserPaths parserPathsFromSVGString(std::string_view text, std::string* reason = nullptr);
};
