#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Rect.h"

// The operators an EPS body is written in, as the line reader (VectorParserEPSReader) knows
// them: a table from PostScript operator names to the aliases a prolog defines for them
// ("/m/moveto ldf", "/l { lineto } def", "/cp {clip newpath} bd"), where the body starts and
// ends, and the page its header names. It also tells whether the reader follows every word a
// body uses: a file that draws through procedures of its own (plotting tools, Ghostscript's EPS
// output) or operators the reader leaves out (text, pictures, transforms that move the drawing)
// is misread line by line, and must be read another way.
//
// Values only, no state beyond the table; safe to use from any thread.
class VectorParserEPSOperators {
public:
  // The initial table: the plain names, the aliases of Cairo's EPS output the prolog scan cannot
  // read from its definitions.
  VectorParserEPSOperators();
  // The initial table grown from the definitions on every line of `text` (at most
  // VectorParserEPSReader::kMaxOperatorTableSize entries; further ones are left out).
  static VectorParserEPSOperators fromProlog(std::string_view text);

  void store(const std::string& name, const std::string& alias);
  // Whether a line's last token is the operator `name`, by its name or by its alias.
  bool matches(std::string_view lastToken, std::string_view name) const;
  const std::map<std::string, std::string, std::less<>>& aliases() const { return aliases_; }

  // The first word of `body` that the line reader does not follow: a name the file defines (or
  // an operator) with no action in the reader, or a transform ("concat") that places anything but
  // a smooth shading; empty when it follows every word. Comments, numbers, literal names,
  // strings, brackets and what dictionaries hold are no words. `letterOperators`: whether the
  // file declares EPSF-3.0, whose letter operators ("L", "C", "y", "sh") the reader follows.
  std::string unfollowedWord(std::string_view body, bool letterOperators) const;

  // Where the drawing starts ("%%EndPageSetup", else "%%EndSetup", else "%%EndProlog") and ends
  // ("%%PageTrailer", else "%%Trailer", else 3 characters before the end); nullopt when the
  // markers cannot give a readable body.
  static std::optional<std::string_view> bodyOf(std::string_view text);
  // The page the header's bounding box names, the fine one first ("%%HiResBoundingBox: 0 0
  // 100.5 40"), in default user space; nullopt without a usable one (none, "(atend)", no area).
  static std::optional<pf::Rect> boundingBoxOf(std::string_view header);

  static constexpr std::size_t kMaxOperatorLength = 14;  // longer prolog names are not operators
  static constexpr std::size_t kMaxAliasLength = 4;

private:
  std::map<std::string, std::string, std::less<>> aliases_;  // operator name to alias
};
