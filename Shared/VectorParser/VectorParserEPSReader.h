#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Limits.h"
#include "Shared/VectorParser/VectorParserPathStruct.h"

// Reads the drawing operators of an EPS text line by line, without a PostScript interpreter,
// and merges every filled sub-path, and the area of every stroked one, into one path centred on
// the origin by its tight box. It knows the plain PostScript names, the short aliases a prolog
// defines for them (grown into its operator table), the letter operators of files that declare
// EPSF-3.0, the translation and scale part of "cm" (with "q"/"Q" nesting), colours, line widths,
// caps, joins and miter limits, the even-odd fill and what Cairo's EPS output uses ("re",
// "rectfill", "g", "W n", a gradient as its clip painted by "shfill"). A stroke adds the
// outline VectorParserStroke makes of it under the scale that placed its points, dashed as
// "setdash" says. Rotation, shear, text and images are not
// read. PostScript is y-up already, so nothing is flipped. Coordinates, colour components and
// line widths are rounded to 4 decimals. The record's page is the header's bounding box. The
// record of one fill takes that fill's rule; a file with strokes, or with more than one fill, is
// filled by the non-zero rule instead, each filled shape turned to add the area its own rule
// fills (shapes drawn one over another paint their union, never holes where they overlap).
// VectorParserEPSReader::unfollowedOperator tells whether the reader follows a file at all.
//
// The work of one reading is bounded: at most pf::limits::kOutlineSegments path elements in the outline (a
// stroke's outline counted whole), and at most pf::limits::kEpsOutlineWork path elements built, copied (clips) or
// stroked in all. Past either the reading stops and keeps what it has read, logging once
// "Warning, EPS path reader: " followed by a reason a user reads, which is also given to a caller
// that asks for it.
class VectorParserEPSReader {
public:
  // Zero or one record. Missing body markers and a body without any move, line or curve log an
  // error and answer empty. Never nullopt for a given text (kept for the entry's nil answer).
  // `reason`, when given, receives the text of the limit that stopped the reading, and is left
  // empty otherwise.
  static std::optional<VectorParserPaths> parserPathsFromEPSString(std::string_view text,
                                                                   std::string* reason = nullptr);

  // The first word of the body the reader does not follow (a procedure the file defines, an
  // operator it leaves out, a transform it does not read): what the reader would draw of such a
  // file is not the file's drawing. Empty when it follows every word, and for a text without a
  // body (which the reader refuses itself).
  static std::string unfollowedOperator(std::string_view text);

  // The most aliases a prolog may add, the deepest "q" nesting that is remembered.
  static constexpr std::size_t kMaxOperatorTableSize = 1024;
  static constexpr std::size_t kMaxStateDepth = 256;
};
