#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Color.h"
#include "Platform/Size.h"

class MVElement;
class MVSharedGraphicsStore;

// The body of an SVG export, from one generation's output: the artboard background, the
// symbols of the shared graphics the output uses and the output tree. The document's export
// writes its header and footer around these. Lengths are SVG user units, `renderingScale` per
// output unit. A value object: it reads its inputs, never changes them.
class MVSvgExportBody {
public:
  struct Artboard {
    pf::Size size;  // output units
    double renderingScale = 1.0;
    pf::Color backgroundColor = pf::Color::white();
    bool drawBackground = true;
    double backgroundOpacity = 1.0;
  };

  // `output` and `store` may be absent (no generation yet, headless). The store must outlive
  // the body.
  MVSvgExportBody(std::shared_ptr<const MVElement> output, const MVSharedGraphicsStore* store, const Artboard& artboard)
      : output_(std::move(output)), store_(store), artboard_(artboard)
  {
  }
  // The same keeping a share of the store (thread-safe), so that the body can be written on any
  // thread while the document goes on, and outlive the document.
  MVSvgExportBody(std::shared_ptr<const MVElement> output, std::shared_ptr<const MVSharedGraphicsStore> store,
                  const Artboard& artboard)
      : output_(std::move(output)), keptStore_(std::move(store)), store_(keptStore_.get()), artboard_(artboard)
  {
  }

  // The background as one <rect> line; empty while the background is off or fully transparent.
  std::string artboardBackgroundString() const;
  // <defs> with one <symbol> per shared graphic the output uses (stored SVG text parsed and
  // written back as the symbol, its ids unique in the export and its references following
  // them, and a view box of its page where the file has none; else the image as pixel data:
  // the imported PNG or JPEG file itself where it shows the picture as read, else the picture's
  // own pixels as PNG, or a PDF or EPS drawn at its size within a cap); empty when the output
  // uses none.
  std::string symbolDefinitionsString() const;
  // What the last symbolDefinitionsString() held and read while it rewrote the embedded files
  // (their work grows with the files, never with their square).
  struct Statistics {
    std::size_t namespaceScopePeak = 0;        // namespace bindings held at once
    std::size_t styleSheetCharactersRead = 0;  // characters of style sheets searched for #id selectors
    // Attribute names and namespace prefixes looked up while each attribute was kept once and
    // each prefix resolved; each look-up compares one name, whatever the element holds.
    std::size_t attributeNameLookups = 0;
  };
  const Statistics& statistics() const { return statistics_; }
  // The output tree's SVG text (MVSvgWriter), its ids unique and clear of the background's and
  // the symbols', appended to `text` (the export, written in place); nothing without output.
  void appendOutputElementString(std::string& text) const;
  // The same as a text of its own.
  std::string outputElementString() const;

private:
  struct Symbols {
    std::string definitions;               // the <defs> text
    std::vector<std::string> embeddedIDs;  // ids given to elements inside embedded SVG files
    Statistics statistics;
  };
  // The symbol id of each shared graphic the output uses, by its name: an XML name made from
  // the name without its import time, with the stored file's content hash (the same in every
  // export of the document); names of one id share the symbol when they show the same file.
  std::map<std::string, std::string> symbolIDs(const std::vector<std::string>& names) const;
  // The symbols and the ids inside them; without `definitions` only the ids (no picture is
  // encoded, nothing is logged).
  Symbols symbols(bool definitions) const;

  std::shared_ptr<const MVElement> output_;
  std::shared_ptr<const MVSharedGraphicsStore> keptStore_;  // empty unless the body keeps the store
  const MVSharedGraphicsStore* store_;  // keptStore_'s, or the caller's, which outlives this body
  Artboard artboard_;
  // The ids inside embedded files, kept from the symbols' pass so that the output tree's pass
  // does not parse the files again (output and store are fixed for the body's life).
  mutable std::optional<std::vector<std::string>> embeddedIDs_;
  mutable Statistics statistics_;
};
