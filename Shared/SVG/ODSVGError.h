#pragma once

#include <string>

// An error of the SVG library: domain "ODSVGErrorDomain", one of these codes, and why in a
// short text for the user.
struct ODSVGError {
  enum Code : long {
    kUnreadableFile = 0,    // the file is not readable as text
    kXMLError = 1,          // the XML reader refused the text
    kBuildFailed = 2,       // the tree could not be built (bad path data, reference cycles, limits)
    kCannotDraw = 3,        // the document cannot be drawn into the requested rectangle
    kNoUsableSize = 4,      // the document has no usable size
  };
  static constexpr const char* kDomain = "ODSVGErrorDomain";

  std::string domain = kDomain;
  long code = kUnreadableFile;
  // Why the document was refused, in words a user can act on ("this SVG refers to itself more
  // than 200,000 times"); empty when the code says all there is.
  std::string reason;
};
