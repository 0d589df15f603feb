#include "MorvNode/Model/MVReadRefusalReason.h"

#include <regex>
#include <vector>

#include "Platform/Bitmap.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"

namespace {

std::string pixelCapText()
{
  return pf::format("at most %@ pixels a side and %@ pixels in all",
                    pf::groupedThousands(pf::Bitmap::kMaxSide),
                    pf::groupedThousands(pf::Bitmap::kMaxPixels));
}

}  // namespace

MVReadRefusalReason::~MVReadRefusalReason()
{
  finish();
}

std::string MVReadRefusalReason::finish()
{
  if (!lines_) {
    return reason_;
  }
  reason_ = readers_->reason();
  const std::vector<std::string> lines = lines_->takeLines();
  readers_.reset();
  lines_.reset();
  for (const std::string& line : lines) {
    if (reason_.empty()) {
      reason_ = reasonFromLogLine(line);
    }
    // Outside the capture now (into an outer one, when the read runs inside one).
    pf::logMessage(line);
  }
  return reason_;
}

std::string MVReadRefusalReason::reasonFromLogLine(const std::string& line)
{
  static const std::regex references(
      R"(ODSVGParser stopped reading: the document's references make more than (\d+) elements)");
  static const std::regex imageSize(R"(Error, (\w+) image size (\d+) x (\d+) refused)");
  static const std::regex bitmapSize(R"(Error, bitmap (?:size|of) (-?\d+) x (-?\d+) (?:pixels )?refused)");
  static const std::regex claims(R"(cannot hold the pixels|claims more|too short for)");
  static const std::regex copies(R"(SVG parsing left out <use> copies beyond (\d+) lines or (\d+) levels)");
  static const std::regex pathReaderSize(R"(ERROR creating path from data, (\d+) bytes is more than the (\d+) the path reader reads)");
  static const std::regex outOfRange(R"(coordinates out of range)");
  // Readers that log the user's words themselves, after a prefix of their own.
  static const std::regex svgLibrary(R"(ODSVGParser stopped reading: (.+)$)");
  static const std::regex pathReader(R"((?:SVG|EPS) path reader: (.+)$)");
  static const std::regex bitmapReader(R"(image refused: (.+?)(?: \(.*\))?$)");
  std::smatch match;
  if (std::regex_search(line, match, references)) {
    return pf::format("this SVG refers to itself more than %@ times", pf::groupedThousands(match[1].str()));
  }
  for (const std::regex* own : {&svgLibrary, &pathReader, &bitmapReader}) {
    if (std::regex_search(line, match, *own) && !match[1].str().empty()) {
      return match[1].str();
    }
  }
  if (std::regex_search(line, match, imageSize)) {
    return pf::format("the %@ picture is %@ x %@ pixels, larger than Morvalis opens (%@)", match[1].str(),
                      pf::groupedThousands(match[2].str()), pf::groupedThousands(match[3].str()), pixelCapText());
  }
  if (std::regex_search(line, match, bitmapSize)) {
    return pf::format("the picture would be %@ x %@ pixels, larger than Morvalis opens (%@)",
                      pf::groupedThousands(match[1].str()), pf::groupedThousands(match[2].str()), pixelCapText());
  }
  if (std::regex_search(line, claims)) {
    return "the picture claims more pixels than the file holds";
  }
  if (std::regex_search(line, match, copies)) {
    return pf::format("the outline leaves out the SVG's copies (<use>) beyond %@ lines or %@ levels deep",
                      pf::groupedThousands(match[1].str()), match[2].str());
  }
  if (std::regex_search(line, match, pathReaderSize)) {
    return pf::format("the file is %@ bytes, more than the %@ the outline reader reads",
                      pf::groupedThousands(match[1].str()), pf::groupedThousands(match[2].str()));
  }
  if (std::regex_search(line, outOfRange)) {
    return "its coordinates are too large to draw";
  }
  return {};
}
