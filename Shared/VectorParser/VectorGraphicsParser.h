#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Image.h"
#include "Platform/Path.h"
#include "Shared/VectorParser/VectorParserPathStruct.h"

// The compact path reader: turns the bytes of a vector file into one outline path for file
// parameters. It sniffs whether the bytes are SVG text, EPS text or an image and hands text to
// the SVG or EPS subset reader; an image with an EPS or PDF representation is turned into EPS
// text first (a PDF page is drawn onto a Cairo EPS surface). Whatever the input, the answer
// holds at most one record: every shape merged into one path centred on the origin (a filled
// shape by its inside, a stroked one by the area its stroke paints), with the rule it is filled
// by (the file's even-odd rule; the non-zero rule once strokes are in it).
//
// Class operations only, no state; safe to call from any thread. Failures are logged and
// answered with nullopt (or an empty list from the text readers); nothing is thrown. Only the
// given bytes are read: no file, URL or external reference is ever opened, and EPS reaches
// Ghostscript only through the image decoder (-dSAFER, with a time limit).
class VectorGraphicsParser {
public:

  // Every entry that reads text takes an optional `reason`: it receives a short text a user
  // reads ("this SVG refers to its own elements (<use>) more than 200,000 times; the further
  // copies are left out") when a limit of the reader refused the file (the answer is then
  // nullopt or empty) or cut its reading short (the answer then holds what was read), and is
  // cleared otherwise. The same text is in the log line of that limit.

  // The entry file parameters use. Empty data logs and gives nullopt; text with both "<svg"
  // and "</svg>" is SVG, text with both "EPS" and "%%EndPageSetup" is EPS read line by line when
  // the EPS reader follows every word of its body (case-insensitive, bytes read as Latin-1 so one
  // non-ASCII byte in a comment changes nothing); anything else, and an EPS that draws through
  // procedures of its own or operators the reader does not follow, is decoded as an image and
  // read through parserPathsFromImage (nullopt, unlogged, when it is no image; such an EPS that
  // Ghostscript cannot convert logs "Warning, EPS path reader: " and the reason).
  static std::optional<VectorParserPaths> parserPathsFromData(std::span<const std::uint8_t> data,
                                                              std::string* reason = nullptr);
  // Paths from the image's EPS representation (the last one) when the EPS reader follows all of
  // it, or else from its PDF page (the EPS's conversion by Ghostscript, or a PDF's) drawn onto an
  // EPS page of its size, or written as SVG where that page would turn shapes into pictures or
  // hold text as fonts; the record's page is then that page. nullopt without either (unlogged);
  // nullopt with a log line when the page
  // held no path, and with "Warning, EPS path reader: " and the reason for an EPS the reader does
  // not follow that has no conversion.
  static std::optional<VectorParserPaths> parserPathsFromImage(const pf::Image& image, std::string* reason = nullptr);
  static VectorParserPaths parserPathsFromSVGString(std::string_view text, std::string* reason = nullptr);
  static std::optional<VectorParserPaths> parserPathsFromEPSString(std::string_view text,
                                                                   std::string* reason = nullptr);
  // Superseded by parserPathsFromData (logs a notice first).
  static std::optional<VectorParserPaths> parserPathsFromEPSData(std::span<const std::uint8_t> data);
  // Superseded: the path of record 0 without its fill rule (logs a notice first); nullopt when
  // there is none.
  static std::optional<pf::Path> cgPathFromData(std::span<const std::uint8_t> data);
  static std::optional<pf::Path> cgPathFromImage(const pf::Image& image);

  // A vector image (its drawing, or its PDF page) drawn upright onto an EPS page of its size;
  // nullopt (logged) on failure.
  static std::optional<std::vector<std::uint8_t>> epsDataFromVectorImage(const pf::Image& image);

private:
  static std::optional<VectorParserPaths> outlineOfVectorPage(const pf::Image& image, std::string* reason);
  // The EPS reader's paths; nullopt (logged) when it read no path.
  static std::optional<VectorParserPaths> outlineOfEps(std::string_view eps, std::string* reason);
};
