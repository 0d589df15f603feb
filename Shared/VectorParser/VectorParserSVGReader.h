#pragma once

#include <string_view>

#include "Shared/VectorParser/VectorParserPathStruct.h"

// Reads a small, common subset of SVG text by plain string scanning (no XML parser) and merges
// every shape it recognises into one path: one shape per tag, presentation attributes, a style
// block of classes, group transforms (a shape's own transform acts first, then those of the
// groups it stands in), and <use> copies of elements of the same text (placed by their x, y and
// transform; copies within copies up to a depth and a budget of lines). The content of
// definitions, symbols, clip paths, masks, patterns and markers is drawn only through <use>, and
// comments are skipped. Gradients, patterns, text, clipping, masks, opacity and the style
// attribute are not read; nothing outside the given text is ever opened. The path is flipped to
// y-up and centred on the origin by its tight box; the record's page is the root's view box, else
// its width and height. A number too large for a double, or written "nan" or "inf", makes the
// whole text unreadable (logged), rather than drawing it somewhere.
class VectorParserSVGReader {
public:
  // Zero or one record. No "<svg" tag logs an error and answers empty; a text without any
  // recognised shape answers empty without a message.
  static VectorParserPaths parserPathsFromSVGString(std::string_view text);
};
