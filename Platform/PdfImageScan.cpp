#include "Platform/PdfImageScan.h"

// The pictures a PDF claims, counted from its bytes without drawing it: the whole file (every
// image dictionary and every inline picture of its streams), or one page followed as poppler
// follows it (its page tree, then everything the page refers to but what leads away from it).
// Each picture is priced by the larger of its dictionary's size and what its own stream says it
// decodes to (PdfPictureHeaders). What the parts do and where they stop is told in the files of
// PdfScanParts.h; a page that cannot be followed soundly is counted as the whole file.

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/PdfScanParts.h"

namespace pf {

using namespace pdfscan;

namespace {

// The objects page `pageIndex` starts from: the page and what its ancestors in the page tree
// hand down to it, found as poppler finds the page (the catalogue the trailer names, its /Pages,
// their /Kids in order, a dictionary of /Kids being a node, any other a page). Nullopt when
// that cannot be followed soundly: more than one catalogue, a node of the tree defined twice or
// not at all, a loop, or a count of pages other than poppler's.
struct TracedPage {
  std::int64_t page = -1;
  std::vector<std::pair<std::int64_t, bool>> starts;  // and whether it is /XObject resources
  std::optional<Box> inheritedBox;  // the nearest ancestor's box, where the page has none of its own
};

std::optional<TracedPage> tracedPage(const Found& found, int pageIndex, int pageCount)
{
  if (found.objectCount > kMostObjects || found.objectsOverlap || found.roots.empty() || pageIndex < 0 || pageIndex >= pageCount ||
      std::any_of(found.roots.begin(), found.roots.end(), [&](std::int64_t root) { return root != found.roots[0]; })) {
    return std::nullopt;
  }
  const auto only = [&](std::int64_t number) -> std::optional<ObjectFacts> {
    const auto definitions = found.objects.find(number);
    if (definitions == found.objects.end() || definitions->second.size() != 1) {
      return std::nullopt;
    }
    return factsOf(definitions->second.front());
  };
  const auto catalogue = only(found.roots[0]);
  if (!catalogue) {
    return std::nullopt;
  }
  std::optional<std::int64_t> pagesRoot;
  for (const auto& reference : catalogue->references) {
    if (reference.key == "Pages") {
      if (pagesRoot && *pagesRoot != reference.number) {
        return std::nullopt;
      }
      pagesRoot = reference.number;
    }
  }
  if (!pagesRoot) {
    return std::nullopt;
  }
  struct Node {
    std::int64_t number;
    ObjectFacts facts;
    std::size_t nextKid = 0;
  };
  std::vector<Node> path;
  std::unordered_set<std::int64_t> seen = {*pagesRoot};
  auto root = only(*pagesRoot);
  if (!root || !root->dictionary || root->page || !root->hasKids || root->kidsByReference) {
    return std::nullopt;
  }
  path.push_back({*pagesRoot, std::move(*root)});
  TracedPage traced;
  int pages = 0;
  while (!path.empty()) {
    Node& node = path.back();
    if (node.nextKid == node.facts.kids.size()) {
      path.pop_back();
      continue;
    }
    const std::int64_t kid = node.facts.kids[node.nextKid++];
    if (!seen.insert(kid).second) {
      return std::nullopt;
    }
    auto facts = only(kid);
    if (!facts || !facts->dictionary) {
      return std::nullopt;
    }
    if (!facts->page && facts->hasKids) {
      if (facts->kidsByReference) {
        return std::nullopt;
      }
      path.push_back({kid, std::move(*facts)});
      continue;
    }
    if (pages++ == pageIndex) {
      traced.page = kid;
      traced.starts.emplace_back(kid, false);
      for (auto ancestor = path.rbegin(); ancestor != path.rend() && !traced.inheritedBox; ++ancestor) {
        traced.inheritedBox = ownPageBox(found.objects.at(ancestor->number).front());
      }
      for (const Node& ancestor : path) {
        for (const auto& reference : ancestor.facts.references) {
          if (!leadsAway(reference.key)) {
            traced.starts.emplace_back(reference.number, reference.key == "XObject");
          }
        }
      }
    }
  }
  if (pages != pageCount || traced.page < 0) {
    return std::nullopt;
  }
  return traced;
}

// A picture's stream priced by what it decodes to, where that is more than its dictionary's
// `stated` pixels (already counted): the difference is added to `claim`, and a picture whose
// size cannot be read from its data leaves the claim unreadable.
void addDecodedBeyondStated(const Found& found, const ObjectFacts& facts, std::int64_t stated, PictureClaim& claim)
{
  if (!facts.stream || !facts.image) {
    return;
  }
  const PictureSize decoded = decodedPictureSize(found, facts);
  if (!decoded.known) {
    claim.unreadable = PictureClaim::Unreadable::PictureData;
    return;
  }
  if (decoded.pixels > stated) {
    claim.pixels = saturatingAdd(claim.pixels, decoded.pixels - stated);
    claim.decodedBeyondStated = saturatingAdd(claim.decodedBeyondStated, decoded.pixels - stated);
  }
}

// The pixels of every image dictionary in the file, and of the inline images of every stream
// that is not a picture's, or that is named somewhere as other than a picture (all of them when
// there are too many objects to know).
PictureClaim wholeFileClaim(const Found& found, std::size_t fileBytes)
{
  // Objects that are /XObject resources, and not named otherwise, name pictures.
  // Objects of an object stream at one offset share their bytes, which are read once.
  std::unordered_set<std::uintptr_t> read;
  const auto firstTime = [&](std::span<const std::uint8_t> body, bool way) {
    return read.insert(reinterpret_cast<std::uintptr_t>(body.data()) * 2 + (way ? 1 : 0)).second;
  };
  std::unordered_set<std::int64_t> xObjects;
  std::unordered_set<std::int64_t> namedOtherwise;
  for (const auto& [number, definitions] : found.objects) {
    for (const auto body : definitions) {
      if (!firstTime(body, false)) {
        continue;
      }
      for (const auto& reference : factsOf(body).references) {
        (reference.key == "XObject" ? xObjects : namedOtherwise).insert(reference.number);
      }
    }
  }
  read.clear();
  std::unordered_set<std::int64_t> namedAsDrawing;
  std::vector<ObjectFacts> pages;  // whatever has /Contents
  std::vector<DrawnPage> pageBodies;
  // The pages' boxes cannot be told apart: a page without one of its own may have any of them,
  // and is clipped to the box around them all.
  std::optional<Box> everyBox;
  std::unordered_map<std::int64_t, std::int64_t> timesDrawn;  // by the annotations of every page
  for (const auto& [number, definitions] : found.objects) {
    const bool namesPictures = xObjects.contains(number) && !namedOtherwise.contains(number);
    for (const auto body : definitions) {
      if (!firstTime(body, namesPictures)) {
        continue;
      }
      ObjectFacts facts = factsOf(body);
      if (std::any_of(facts.references.begin(), facts.references.end(),
                      [](const ObjectFacts::Reference& reference) { return reference.key == "Contents"; })) {
        pages.push_back(facts);
        pageBodies.push_back({body, std::nullopt});
      }
      if (std::any_of(facts.references.begin(), facts.references.end(), [](const ObjectFacts::Reference& reference) {
            return reference.topKey == "Annots";
          })) {
        // Whatever lists annotations may be a page, drawing them.
        for (const auto& [stream, times] : annotationDraws(found, body)) {
          timesDrawn[stream] = saturatingAdd(timesDrawn[stream], times);
        }
      }
      if (facts.page || facts.hasKids) {
        if (const std::optional<Box> box = ownPageBox(body)) {
          everyBox = everyBox ? Box{std::min(everyBox->x0, box->x0), std::min(everyBox->y0, box->y0),
                                    std::max(everyBox->x1, box->x1), std::max(everyBox->y1, box->y1)}
                              : *box;
        }
      }
      for (const auto& reference : facts.references) {
        if (!reference.asPicture && !(namesPictures && reference.inTopDictionary)) {
          namedAsDrawing.insert(reference.number);
        }
      }
    }
  }
  const bool allKnown = found.objectCount <= kMostObjects;
  PictureClaim claim;
  const auto sideOf = [&](const Side& side) -> std::int64_t {
    if (side.reference >= 0) {
      const auto known = found.integers.find(side.reference);
      return std::max(side.value, known == found.integers.end() ? -1 : known->second);
    }
    return side.value;
  };
  for (const auto& [width, height] : found.images) {
    claim.pixels = saturatingAdd(claim.pixels, pixelsOf(sideOf(width), sideOf(height)));
  }
  ContentAllowance allowance(found, fileBytes);
  std::unordered_set<std::int64_t> contents;
  for (const ObjectFacts& page : pages) {
    readContents(found, page, allowance, claim, contents);
    if (claim.unreadable != PictureClaim::Unreadable::No) {
      return claim;
    }
  }
  // Any stream named otherwise than as an /XObject resource may be drawn at the top of a page (its
  // contents, an appearance); one named only as a resource is drawn by what draws it, and counted
  // in that.
  std::vector<std::pair<std::int64_t, bool>> drawn;
  std::unordered_set<std::int64_t> once;
  for (const auto& [number, body] : found.topLevelObjects) {
    const ObjectFacts facts = factsOf(body);
    // A picture's dictionary was counted with the file's (Found::images); its data may say more.
    addDecodedBeyondStated(
        found, facts,
        pixelsOf(largestOf(found, facts.width, facts.widthReferences), largestOf(found, facts.height, facts.heightReferences)),
        claim);
    const bool asContent = facts.stream && (!facts.image || !allKnown || namedAsDrawing.contains(number));
    if (facts.stream && (!allKnown || namedAsDrawing.contains(number) || contents.contains(number)) &&
        once.insert(number).second) {
      drawn.emplace_back(number, facts.image);
    }
    if (contents.contains(number)) {
      continue;
    }
    if (asContent) {
      claim.pixels = saturatingAdd(claim.pixels, allowance.inlineImagePixelsOf(facts, claim, facts.form));
    }
    if (claim.unreadable != PictureClaim::Unreadable::No) {
      return claim;
    }
  }
  for (DrawnPage& page : pageBodies) {
    page.inheritedBox = everyBox;
  }
  const DrawnWork work = drawnWorkOf(found, fileBytes, pageBodies, drawn, timesDrawn);
  claim.drawnBytes = work.bytes;
  claim.drawnPicturePixels = work.picturePixels;
  claim.paintedPixels = work.paintedPixels;
  if (work.pictureUnknown) {
    claim.unreadable = PictureClaim::Unreadable::PictureData;
  }
  return claim;
}

}  // namespace

std::size_t contentStreamAllowance(std::size_t fileBytes)
{
  return std::clamp<std::size_t>(fileBytes * 64, std::size_t{4} << 20, std::size_t{64} << 20);
}

std::int64_t picturesDecodedAgain(const PictureClaim& claim)
{
  return std::max<std::int64_t>(0, claim.drawnPicturePixels - claim.pixels);
}

std::int64_t drawingCost(const PictureClaim& claim)
{
  return saturatingAdd(saturatingAdd(claim.drawnBytes, saturatingTimes(picturesDecodedAgain(claim), kPictureDrawBytesPerPixel)),
                       paintingCost(claim));
}

std::int64_t paintingCost(const PictureClaim& claim)
{
  return std::max<std::int64_t>(0, claim.paintedPixels) / kPaintedPixelsPerByte;
}

std::int64_t drawnBytesAllowance(std::chrono::milliseconds time)
{
  return std::max<std::int64_t>(0, time.count()) * (kDrawnBytesPerSecond / 1000);
}

PictureClaim claimedImagePixels(std::span<const std::uint8_t> pdf)
{
  return wholeFileClaim(scanned(pdf), pdf.size());
}

PictureClaim claimedPagePixels(std::span<const std::uint8_t> pdf, int pageIndex, int pageCount)
{
  const Found found = scanned(pdf);
  const std::optional<TracedPage> traced = tracedPage(found, pageIndex, pageCount);
  if (!traced) {
    return wholeFileClaim(found, pdf.size());
  }
  // Everything the page refers to, through any key but those that lead away from it, is taken
  // as drawn (a form's forms, a pattern's or a Type 3 font's pictures, annotations'
  // appearances, soft masks): more than poppler draws, never less. A reference to an object not
  // found sends the count to the whole file.
  PictureClaim claim;
  claim.pageTraced = true;
  ContentAllowance allowance(found, pdf.size());
  // An object is followed once as /XObject resources (whose entries name pictures) and once as
  // anything else.
  std::unordered_set<std::int64_t> seen;
  std::unordered_set<std::uintptr_t> readBodies;
  std::unordered_set<std::int64_t> namedAsDrawing;
  std::vector<std::pair<std::int64_t, ObjectFacts>> pictures;
  std::vector<std::pair<std::int64_t, bool>> streams;  // and whether it is a picture
  std::vector<std::pair<std::int64_t, bool>> waiting = traced->starts;
  for (const auto& [number, xObjects] : waiting) {
    namedAsDrawing.insert(number);
  }
  std::unordered_set<std::int64_t> contents;
  // The page as poppler reads it, on past an "endobj" within its dictionary.
  const std::span<const std::uint8_t> pageBody = readOnBody(found, found.objects.at(traced->page).front());
  if (!readContents(found, factsOf(pageBody), allowance, claim, contents)) {
    return wholeFileClaim(found, pdf.size());
  }
  if (claim.unreadable != PictureClaim::Unreadable::No) {
    return claim;
  }
  while (!waiting.empty()) {
    const auto [number, xObjects] = waiting.back();
    waiting.pop_back();
    if (!seen.insert(number * 2 + (xObjects ? 1 : 0)).second) {
      continue;
    }
    // An object not found (in an object stream not read, say) may hold what leads to pictures.
    const auto definitions = found.objects.find(number);
    if (definitions == found.objects.end()) {
      return wholeFileClaim(found, pdf.size());
    }
    // Its pictures are counted the first time it is met, whichever way. Objects of an object
    // stream at one offset share their bytes (and hold no stream), which are read once.
    const bool first = !seen.contains(number * 2 + (xObjects ? 0 : 1));
    for (const auto body : definitions->second) {
      if (!readBodies.insert(reinterpret_cast<std::uintptr_t>(body.data()) * 2 + (xObjects ? 1 : 0)).second) {
        continue;
      }
      const ObjectFacts facts = factsOf(number == traced->page ? pageBody : body);
      if (first) {
        const std::int64_t stated = pixelsOf(largestOf(found, facts.width, facts.widthReferences),
                                             largestOf(found, facts.height, facts.heightReferences));
        claim.pixels = saturatingAdd(claim.pixels, stated);
        addDecodedBeyondStated(found, facts, stated, claim);
        if (claim.unreadable != PictureClaim::Unreadable::No) {
          return claim;
        }
        if (facts.stream && !facts.image && !contents.contains(number)) {
          claim.pixels = saturatingAdd(claim.pixels, allowance.inlineImagePixelsOf(facts, claim, true));
          if (claim.unreadable != PictureClaim::Unreadable::No) {
            return claim;
          }
        }
        if (facts.stream && facts.image && !contents.contains(number)) {
          pictures.emplace_back(number, facts);
        }
        if (facts.stream) {
          streams.emplace_back(number, facts.image);
        }
      }
      for (const auto& reference : facts.references) {
        if (!leadsAway(reference.key)) {
          waiting.emplace_back(reference.number, reference.key == "XObject");
          if (!reference.asPicture && !(xObjects && reference.inTopDictionary)) {
            namedAsDrawing.insert(reference.number);
          }
        }
      }
    }
  }
  for (const auto& [number, facts] : pictures) {
    if (namedAsDrawing.contains(number)) {
      claim.pixels = saturatingAdd(claim.pixels, allowance.inlineImagePixelsOf(facts, claim, true));
      if (claim.unreadable != PictureClaim::Unreadable::No) {
        return claim;
      }
    }
  }
  // Whatever the page draws at the top (its contents, its annotations' appearances, patterns,
  // glyphs) is among the streams it reaches that are named otherwise than as /XObject resources;
  // a stream named only as a resource is drawn by what draws it, and counted in that.
  std::vector<std::pair<std::int64_t, bool>> drawn;
  std::unordered_set<std::int64_t> once;
  for (const auto& [number, image] : streams) {
    if ((namedAsDrawing.contains(number) || contents.contains(number)) && once.insert(number).second) {
      drawn.emplace_back(number, image);
    }
  }
  const DrawnWork work =
      drawnWorkOf(found, pdf.size(), {{pageBody, traced->inheritedBox}}, drawn, annotationDraws(found, pageBody));
  claim.drawnBytes = work.bytes;
  claim.drawnPicturePixels = work.picturePixels;
  claim.paintedPixels = work.paintedPixels;
  if (work.pictureUnknown) {
    claim.unreadable = PictureClaim::Unreadable::PictureData;
  }
  return claim;
}

}  // namespace pf