/*
 * Reads an SVG from a string, a file or a parsed node (or wraps a ready layer or an image),
 * refuses it when its masks, clip paths and translucent groups would cost too many pixels, and
 * draws it fitted into a rectangle on a bitmap, a vector page or a PDF. The parsed document
 * (group_) is turned lazily into a layer tree (layerTree_), configured by the fill, stroke, line
 * and replacement-color settings; each setter that changes those settings through dropLayerTree
 * drops the tree so that the next layer() rebuilds it. mutex_ guards the tree, and several methods
 * take it again while already holding it. Drawing first computes a placement (scales and a
 * centered, rounded drawing rectangle), maps the view box onto it and then either renders the tree
 * directly or, where its groups would cost too much at that size, draws it as one bitmap picture.
 */
#include "Shared/SVG/ODSVG.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "Platform/DrawingContext.h"
#include "Platform/Log.h"
#include "Platform/Format.h"
#include "Platform/Numbers.h"
#include "Platform/ReadRefusal.h"
#include "Platform/Surface.h"
#include "Shared/SVG/ODSVGCache.h"
#include "Shared/SVG/ODSVGCairoRenderer.h"
#include "Shared/SVG/ODSVGColor.h"
#include "Shared/SVG/ODSVGExporter.h"
#include "Shared/SVG/ODSVGGroupLayer.h"
#include "Shared/SVG/ODSVGImageLayer.h"
#include "Shared/SVG/ODSVGLayer.h"
#include "Shared/SVG/ODSVGLayerTree.h"
#include "Shared/SVG/ODSVGPath.h"
#include "Shared/SVG/ODSVGShapeLayer.h"
#include "Shared/SVG/ODSVGTransaction.h"

ODSVG::ODSVG() = default;

ODSVG::~ODSVG() = default;

std::shared_ptr<ODSVG> ODSVG::initWithSVGString(std::string_view svgString, ODSVGError* error)
{
  // A fresh budget per read; the three-argument overload lets the caller pass one in and look at
  // it afterwards.
  ODSVGParser::Budget budget;
  return initWithSVGString(svgString, error, budget);
}

std::shared_ptr<ODSVG> ODSVG::initWithSVGString(std::string_view svgString, ODSVGError* error,
                                                ODSVGParser::Budget& budget)
{
  auto svg = std::make_shared<ODSVG>();
  ODSVGError parseError;
  // The copies of uses are priced as they are read, so that a fan-out past the limit stops
  // before it is read whole.
  budget.maxMaskPixels = pf::limits::kSvgMaskPixels;
  // The parser may stop part of the way once the budget's mask pixels pass the limit: it then
  // returns no node and sets maskPixelsPassed, which is reported as a mask-cost refusal rather
  // than as the parser's own error.
  svg->group_ = ODSVGParser::initWithSVGString(svgString, &parseError, svg.get(), budget);
  if (!svg->group_) {
    if (budget.maskPixelsPassed) {
      refuseForMaskCost(error, maskCostReason());
    } else if (error) {
      *error = parseError;
    }
    return nullptr;
  }
  svg->viewBox_ = svg->group_->viewBox();
  svg->proposedViewSize_ = svg->group_->proposedViewSize();
  // A document read whole is still priced whole here; fonts are exempt.
  if (svg->refusedForMaskCost(error)) {
    return nullptr;
  }
  return svg;
}

// No mask pricing is done for a node parsed elsewhere; a null root gives null.
std::shared_ptr<ODSVG> ODSVG::initWithRootNode(std::shared_ptr<ODSVGParser> root)
{
  if (!root) {
    return nullptr;
  }
  auto svg = std::make_shared<ODSVG>();
  svg->viewBox_ = root->viewBox();
  svg->proposedViewSize_ = root->proposedViewSize();
  svg->group_ = std::move(root);
  return svg;
}

namespace {

std::mutex& resourceMutex()
{
  static std::mutex mutex;
  return mutex;
}

std::string& resourceDirectoryStorage()
{
  static std::string directory;
  return directory;
}

}  // namespace

std::shared_ptr<ODSVG> ODSVG::initWithFile(const std::string& path, bool useCache, ODSVGError* error)
{
  std::error_code failure;
  // When the absolute path cannot be made, the path is used as given; lexically_normal turns
  // "a/./b/../c.svg" into "a/c.svg", so one file gets one cache key.
  std::filesystem::path absolute = std::filesystem::absolute(path, failure);
  if (failure) {
    absolute = path;
  }
  return initWithFilePathURL(absolute.lexically_normal().string(), useCache, error);
}

std::shared_ptr<ODSVG> ODSVG::initWithFilePathURL(const std::string& fileURL, bool useCache, ODSVGError* error)
{
  if (useCache) {
    // The cache is keyed by the string as passed, scheme included, and only reads that succeeded
    // are stored under it.
    if (std::shared_ptr<ODSVG> cached = ODSVGCache::cachedSVGForFileURL(fileURL)) {
      return cached;
    }
  }
  constexpr std::string_view kScheme = "file://";
  const std::string path = fileURL.rfind(kScheme, 0) == 0 ? fileURL.substr(kScheme.size()) : fileURL;
  auto svg = std::make_shared<ODSVG>();
  ODSVGError parseError;
  ODSVGParser::Budget budget;
  budget.maxMaskPixels = pf::limits::kSvgMaskPixels;
  svg->group_ = ODSVGParser::initWithFileURL(path, &parseError, svg.get(), budget);
  if (!svg->group_) {
    if (budget.maskPixelsPassed) {
      refuseForMaskCost(error, maskCostReason());
    } else if (error) {
      *error = parseError;
    }
    return nullptr;
  }
  svg->viewBox_ = svg->group_->viewBox();
  svg->proposedViewSize_ = svg->group_->proposedViewSize();
  if (svg->refusedForMaskCost(error)) {
    return nullptr;
  }
  if (useCache) {
    ODSVGCache::cacheSVG(svg, fileURL);
  }
  return svg;
}

std::shared_ptr<ODSVG> ODSVG::svgNamed(const std::string& name, bool useCache, ODSVGError* error)
{
  const std::string directory = resourceDirectory();
  // An unset directory or empty name gives null without touching error.
  if (directory.empty() || name.empty()) {
    return nullptr;
  }
  std::filesystem::path file = std::filesystem::path(directory) / name;
  // "arrow" becomes "arrow.svg"; "arrow.png" keeps its extension.
  if (!file.has_extension()) {
    file += ".svg";
  }
  std::error_code failure;
  // A missing file, a directory or a failing check all give null without setting error.
  if (!std::filesystem::is_regular_file(file, failure)) {
    return nullptr;
  }
  return initWithFile(file.string(), useCache, error);
}

void ODSVG::setResourceDirectory(std::string directory)
{
  // The directory lives in function-local statics behind their own mutex; the reader gets a copy.
  const std::lock_guard lock(resourceMutex());
  resourceDirectoryStorage() = std::move(directory);
}

std::string ODSVG::resourceDirectory()
{
  const std::lock_guard lock(resourceMutex());
  return resourceDirectoryStorage();
}

std::shared_ptr<ODSVG> ODSVG::initWithSVGLayer(std::shared_ptr<ODSVGLayer> layer, const pf::Rect& viewBox)
{
  if (!layer) {
    return nullptr;
  }
  auto svg = std::make_shared<ODSVG>();
  // The layer becomes the tree directly and group_ stays empty: the document queries (identifier,
  // glyphs, subSVGs) answer empty, and layerLocked can never rebuild this tree once it has been
  // reset.
  svg->layerTree_ = std::move(layer);
  svg->viewBox_ = viewBox;
  svg->proposedViewSize_ = viewBox.size;
  return svg;
}

std::shared_ptr<ODSVG> ODSVG::initWithImage(const pf::Image& image)
{
  std::shared_ptr<ODSVGLayer> group;
  pf::Rect frame;
  // The layers are built while the transaction lock is held; the view box is the flipped image
  // layer's frame.
  ODSVGObtainTransactionLock([&] {
    auto imageLayer = std::make_shared<ODSVGImageLayer>(image);
    // Images draw y-up in their box; the flip shows the picture upright, as the tree builder does.
    imageLayer->setAffineTransform(pf::AffineTransform::scaling(1.0, -1.0));
    frame = imageLayer->frame();
    group = std::make_shared<ODSVGGroupLayer>();
    group->addSublayer(std::move(imageLayer));
  });
  return initWithSVGLayer(std::move(group), frame);
}

std::optional<std::string> ODSVG::identifier() const
{
  return group_ ? group_->identifier() : std::nullopt;
}

bool ODSVG::isFont() const
{
  return group_ && group_->isFont();
}

std::vector<std::shared_ptr<ODSVGPath>> ODSVG::glyphs() const
{
  return group_ ? group_->glyphs() : std::vector<std::shared_ptr<ODSVGPath>>();
}

bool ODSVG::numbersOutOfRange() const
{
  return group_ && group_->numbersOutOfRange();
}

std::optional<std::string> ODSVG::nothingDrawnReason()
{
  // Something is drawn when a shown shape has a finite outline with an extent, or an image
  // is shown.
  std::vector<const ODSVGLayer*> pending;
  // A depth-first walk over an explicit stack; a hidden or non-opaque layer is skipped along with
  // all of its sublayers.
  if (const std::shared_ptr<ODSVGLayer> root = layer()) {
    pending.push_back(root.get());
  }
  while (!pending.empty()) {
    const ODSVGLayer* current = pending.back();
    pending.pop_back();
    // Written as !(opacity > 0) so that a NaN opacity also counts as not shown.
    if (current->isHidden() || !(current->opacity() > 0.0)) {
      continue;
    }
    if (dynamic_cast<const ODSVGImageLayer*>(current)) {
      return std::nullopt;
    }
    if (const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(current)) {
      const std::optional<pf::Rect> box = shape->path().bounds();
      // A line with width but no height (or the reverse) still counts as drawn; an infinite or NaN
      // outline does not.
      if (box && box->isFinite() && (box->size.width > 0.0 || box->size.height > 0.0)) {
        return std::nullopt;
      }
    }
    for (const std::shared_ptr<ODSVGLayer>& sublayer : current->sublayers()) {
      pending.push_back(sublayer.get());
    }
  }
  return numbersOutOfRange() ? "nothing in this SVG can be drawn: its numbers are out of range"
                             : "nothing in this SVG can be drawn";
}

std::optional<std::pair<double, double>> ODSVG::pricingResolutions(const pf::Rect& viewBox)
{
  const double longerSide = std::max(viewBox.width(), viewBox.height());
  // Catches zero, negative and NaN sides.
  if (!(longerSide > 0.0)) {
    return std::nullopt;
  }
  // The second value maps the longer side to 1,024 pixels; the first is at least 300 pixels an
  // inch (300/72 per unit). A 2048×512 view box gives (about 4.17, 0.5); a 100×50 one gives
  // (10.24, 10.24).
  return std::make_pair(std::max(300.0 / 72.0, 1024.0 / longerSide), 1024.0 / longerSide);
}

std::string ODSVG::maskCostReason()
{
  return pf::format("this SVG's masks, clip paths, patterns and translucent groups would take more than %@ pixels to draw",
                    pf::groupedThousands(static_cast<std::size_t>(pf::limits::kSvgMaskPixels)));
}

double ODSVG::maskPixels()
{
  // layerLocked builds the tree when needed, so pricing may cost a full tree build.
  const std::lock_guard lock(mutex_);
  const std::shared_ptr<ODSVGLayer> root = layerLocked();
  const std::optional<std::pair<double, double>> resolutions = pricingResolutions(viewBox_);
  if (!root || !resolutions) {
    return 0.0;
  }
  const ODSVGTransactionGuard transaction;
  return ODSVGLayer::maskGroupPixels(*root, viewBox_, resolutions->first, pf::DrawingContext::kMaxLuminanceMaskPixels,
                                    resolutions->second);
}

bool ODSVG::layerTreeWithinMaskLimit()
{
  const std::lock_guard lock(mutex_);
  const std::optional<std::pair<double, double>> resolutions = pricingResolutions(viewBox_);
  // An existing tree, a document with no parsed node or an unpriceable view box leaves nothing to
  // price while building, and this answers true.
  if (layerTree_ || !group_ || !resolutions) {
    return true;
  }
  ODSVGLayerTree tree;
  configureTree(tree);
  // The tree built with this limit stops adding layers once what it has priced passes
  // kSvgMaskPixels.
  tree.setPixelLimit(viewBox_, resolutions->first, pf::DrawingContext::kMaxLuminanceMaskPixels, resolutions->second,
                     pf::limits::kSvgMaskPixels);
  // layerWithTree takes mutex_ again and stores the tree in layerTree_.
  layerWithTree(tree);
  if (!tree.pixelLimitPassed()) {
    return true;
  }
  // The partial tree is not kept, so a later layer() builds it again without the limit.
  layerTree_.reset();  // stopped part of the way
  return false;
}

std::string ODSVG::maskNestingReason()
{
  return pf::format("this SVG nests its masks and clip paths too deeply for a PDF page: they would take more than "
                    "%@ pixels to draw there",
                    pf::groupedThousands(static_cast<std::size_t>(pf::limits::kSvgReplayedMaskPixels)));
}

double ODSVG::replayedMaskPixels()
{
  const std::lock_guard lock(mutex_);
  const std::shared_ptr<ODSVGLayer> root = layerLocked();
  if (!root) {
    return 0.0;
  }
  const ODSVGTransactionGuard transaction;
  // Priced at 300 pixels an inch, the resolution of a PDF page's fallback images.
  return ODSVGLayer::vectorMaskReplayPixels(*root, viewBox_, 300.0 / 72.0, pf::DrawingContext::kMaxLuminanceMaskPixels);
}

bool ODSVG::refusedForMaskCost(ODSVGError* error)
{
  // The tree stops being built once what it has priced passes the limit; one built whole is
  // priced whole.
  if (isFont()) {
    return false;
  }
  // The limited build comes first so that a huge fan-out stops early; maskPixels then prices the
  // tree already built. The || means that a tree refused while building is not priced again.
  if (!layerTreeWithinMaskLimit() || maskPixels() > pf::limits::kSvgMaskPixels) {
    refuseForMaskCost(error, maskCostReason());
    return true;
  }
  // Written as !(x <= limit) so that a NaN cost is refused as well.
  if (!(replayedMaskPixels() <= pf::limits::kSvgReplayedMaskPixels)) {
    refuseForMaskCost(error, maskNestingReason());
    return true;
  }
  return false;
}

void ODSVG::refuseForMaskCost(ODSVGError* error, std::string reason)
{
  pf::log("Error, ODSVG stopped reading: %@", reason);
  // The error, when given, gets the domain, kBuildFailed and the reason; the log and the
  // read-refusal note happen either way.
  pf::noteReadRefusal(reason);
  if (error) {
    error->domain = ODSVGError::kDomain;
    error->code = ODSVGError::kBuildFailed;
    error->reason = std::move(reason);
  }
}

std::vector<std::shared_ptr<ODSVG>> ODSVG::subSVGs(bool recursive) const
{
  return group_ ? group_->subSVGs(recursive) : std::vector<std::shared_ptr<ODSVG>>();
}

namespace {

// A null root walks nothing; the block gets each layer together with whether it is reached as a
// mask.
void walkLayers(const std::shared_ptr<ODSVGLayer>& root, const std::function<void(ODSVGLayer&, bool)>& block)
{
  if (root) {
    ODSVGLayer::recursivelyWalkLayer(*root, block);
  }
}

}  // namespace

std::shared_ptr<ODSVGLayer> ODSVG::layer()
{
  const std::lock_guard lock(mutex_);
  return layerLocked();
}

std::shared_ptr<ODSVGLayer> ODSVG::layerLocked()
{
  // Rebuilt only while a parsed document remains; callers must already hold mutex_.
  if (!layerTree_ && group_) {
    ODSVGLayerTree tree;
    configureTree(tree);
    layerWithTree(tree);
  }
  return layerTree_;
}

void ODSVG::configureTree(ODSVGLayerTree& tree) const
{
  tree.setViewBox(viewBox_);
  tree.setFillColor(fillColor_);
  tree.setStrokeColor(strokeColor_);
  tree.setStrokeWidth(strokeWidth_);
  tree.setLineCapStyle(lineCapStyle_);
  tree.setLineJoinStyle(lineJoinStyle_);
  // Without replacement colors the tree keeps whatever colors it has by default; an empty table is
  // still passed on.
  if (replacementColors_) {
    tree.setReplacementColors(*replacementColors_);
  }
}

std::shared_ptr<ODSVGLayer> ODSVG::layerWithTree(ODSVGLayerTree& tree)
{
  const std::lock_guard lock(mutex_);
  // Resets even when there is no document to build from, and zeroes lastProposedBackingScale_ so
  // that the next draw hands the helper's scale to the new layers.
  layerTree_.reset();
  lastProposedBackingScale_ = 0.0;
  const ODSVGTransactionGuard transaction;
  if (group_) {
    layerTree_ = tree.layerForNode(group_);
  }
  return layerTree_;
}

void ODSVG::discardDOM()
{
  const std::lock_guard lock(mutex_);
  // The tree is built before the document goes, since layerLocked cannot build one without group_;
  // afterwards layer() returns this tree for as long as layerTree_ holds it.
  layerLocked();
  group_.reset();
}

std::string ODSVG::SVGStringWithOptions(std::int64_t options)
{
  const ODSVGExporter exporter(*this, viewBox_.size, options);
  return exporter.SVGString();
}

void ODSVG::dropLayerTree()
{
  const std::lock_guard lock(mutex_);
  layerTree_.reset();
}

void ODSVG::setFillColor(std::optional<pf::Color> color)
{
  // Every setter below writes its field without mutex_, and only dropLayerTree then takes it.
  fillColor_ = color;
  dropLayerTree();
}

void ODSVG::setStrokeColor(std::optional<pf::Color> color)
{
  strokeColor_ = color;
  dropLayerTree();
}

void ODSVG::setStrokeWidth(double width)
{
  strokeWidth_ = width;
  dropLayerTree();
}

void ODSVG::setLineCapStyle(long style)
{
  lineCapStyle_ = style;
  dropLayerTree();
}

void ODSVG::setLineJoinStyle(long style)
{
  lineJoinStyle_ = style;
  dropLayerTree();
}

void ODSVG::replaceColor(const pf::Color& oldColor, const pf::Color& newColor)
{
  if (!replacementColors_) {
    replacementColors_.emplace();
  }
  // Both colors are brought into one color space first, so that lookups compare like with like; an
  // existing entry for the same source color is overwritten rather than duplicated.
  const pf::Color from = ODSVGColor::computeColorSpace(oldColor);
  const pf::Color to = ODSVGColor::computeColorSpace(newColor);
  auto& table = *replacementColors_;
  const auto found = std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == from; });
  if (found != table.end()) {
    found->second = to;
  } else {
    table.emplace_back(from, to);
  }
  dropLayerTree();
}

void ODSVG::removeReplacementColor(const pf::Color& color)
{
  if (!replacementColors_) {
    return;
  }
  const pf::Color converted = ODSVGColor::computeColorSpace(color);
  auto& table = *replacementColors_;
  table.erase(std::remove_if(table.begin(), table.end(), [&](const auto& entry) { return entry.first == converted; }),
              table.end());
}

void ODSVG::removeAllReplacementColors()
{
  replacementColors_.reset();
}

void ODSVG::setReplacementColors(const std::vector<std::pair<pf::Color, pf::Color>>& colors)
{
  // Pairs go through replaceColor in order, so for [(red, blue), (red, green)] red ends up mapped
  // to green.
  replacementColors_.reset();
  for (const auto& [from, to] : colors) {
    replaceColor(from, to);
  }
}

std::vector<pf::Color> ODSVG::visibleColors()
{
  const std::lock_guard lock(mutex_);
  std::vector<pf::Color> colors;
  auto add = [&](const std::optional<pf::Color>& color) {
    // Unique colors in first-seen order; absent and fully transparent colors are left out.
    if (color && color->alpha() != 0.0 && std::find(colors.begin(), colors.end(), *color) == colors.end()) {
      colors.push_back(*color);
    }
  };
  walkLayers(layerLocked(), [&](ODSVGLayer& layer, bool isMask) {
    // Shapes reached as masks are skipped: they shape other layers and are not seen in their own
    // colors.
    if (const auto* shape = dynamic_cast<const ODSVGShapeLayer*>(&layer); shape && !isMask) {
      add(shape->fillColor());
      add(shape->strokeColor());
    }
  });
  return colors;
}

void ODSVG::setVectorMode(bool vector)
{
  // The caller must hold mutex_; every layer in the walk, masks included, is switched.
  walkLayers(layerLocked(), [vector](ODSVGLayer& layer, bool) { layer.setConvertMasksToPaths(vector); });
}

void ODSVG::beginVectorDraw()
{
  const std::lock_guard lock(mutex_);
  setVectorMode(true);
}

void ODSVG::endVectorDraw()
{
  const std::lock_guard lock(mutex_);
  setVectorMode(false);
}

namespace {

// The placement, and whether it can be drawn (a usable view box and a finite, non-empty
// drawing rectangle at a positive scale).
std::pair<ODSVG::Placement, bool> computePlacement(const pf::Rect& viewBox, pf::Size proposedViewSize,
                                                   const pf::Rect& rect)
{
  const double proposedWidth = proposedViewSize.width;
  const double proposedHeight = proposedViewSize.height;
  ODSVG::Placement placement;
  // Fits the proposed view size into rect while keeping its aspect. Proposed 100×50 in a 300×300
  // rect gives clipScale = min(3, 6) = 3.
  placement.clipScale = std::min(rect.size.width / proposedWidth, rect.size.height / proposedHeight);
  // With view box 0 0 200 100, scale = min(3·100/200, 3·50/100) = 1.5 view-box units to output
  // units.
  placement.scale = std::min(placement.clipScale * proposedWidth / viewBox.size.width,
                             placement.clipScale * proposedHeight / viewBox.size.height);
  const double width = proposedWidth * placement.clipScale;
  const double height = proposedHeight * placement.clipScale;
  // Centered and rounded: in the example width 300, height 150, x = round(150 − 150) = 0, y =
  // round(150 − 75) = 75.
  placement.drawing =
      pf::Rect(std::round(rect.size.width / 2.0 - proposedWidth / 2.0 * placement.clipScale + rect.origin.x),
               std::round(rect.size.height / 2.0 - proposedHeight / 2.0 * placement.clipScale + rect.origin.y), width,
               height);
  // A zero proposed size makes the scales infinite or NaN, which the finiteness checks below
  // refuse.
  const bool viewBoxUsable = viewBox != pf::Rect() && viewBox.size.width > 0.0 && viewBox.size.height > 0.0;
  const bool drawingUsable = placement.drawing.isFinite() && std::isfinite(placement.scale) && placement.scale > 0.0 &&
                             width > 0.0 && height > 0.0;
  return {placement, viewBoxUsable && drawingUsable};
}

}  // namespace

std::optional<ODSVG::Placement> ODSVG::placementInRect(const pf::Rect& viewBox, pf::Size proposedViewSize,
                                                      const pf::Rect& rect)
{
  const auto [placement, usable] = computePlacement(viewBox, proposedViewSize, rect);
  return usable ? std::optional<Placement>(placement) : std::nullopt;
}

std::optional<pf::Rect> ODSVG::computeRectDrawingInRect(const pf::Rect& rect)
{
  // The scales are kept also when the rectangle gives no drawing.
  const auto [placement, usable] = computePlacement(viewBox_, proposedViewSize_, rect);
  // Drawing code reads scale_ and clipScale_ after this, which is why they are stored before the
  // usability check.
  clipScale_ = placement.clipScale;
  scale_ = placement.scale;
  return usable ? std::optional<pf::Rect>(placement.drawing) : std::nullopt;
}

namespace {

// Clips to the drawing rectangle (when asked) and maps the view box onto it; false when the
// context refuses the mapping.
bool applyPlacement(pf::DrawingContext& context, const pf::Rect& viewBox, const ODSVG::Placement& placement,
                    bool clipToViewport)
{
  if (clipToViewport) {
    // The clip is set before the translate, in the context's incoming space.
    context.clipToRect(placement.drawing);
  }
  // The view box's origin lands on the drawing rectangle's corner, on whole output units.
  const double originX = std::floor(placement.drawing.origin.x - std::round(placement.scale * viewBox.origin.x));
  const double originY = std::floor(placement.drawing.origin.y - std::round(placement.scale * viewBox.origin.y));
  return context.translate(originX, originY) && context.scale(placement.scale, placement.scale);
}

}  // namespace

namespace {

// The most pixels the translucent groups of one picture of a tree may take (about a second), and
// past which a page that turns each group into pixels is drawn as that one picture instead.
constexpr double kMostPictureGroupPixels = pf::limits::kSvgMaskPixels / 4.0;

// Draws the tree (in the context's current space) into a bitmap covering what can show of
// `visible` at `pixelsPerSurfaceUnit` (a page's fallback resolution: 300 pixels an inch, fewer on
// a page too large for that; fewer still past kMaxLuminanceMaskPixels, or where the tree's
// groups would take more than kMostPictureGroupPixels there), and that bitmap into the context.
void drawTreeAsPicture(pf::DrawingContext& context, const ODSVGLayer& root, const pf::Rect& visible,
                       double pixelsPerSurfaceUnit)
{
  const pf::AffineTransform toSurface = context.transform();
  // What can show, in surface units: the visible area mapped out and cut by the clip. Nothing
  // drawn when it is empty or not finite.
  const std::optional<pf::Rect> shown = toSurface.apply(visible.standardized()).intersection(context.clipDeviceBox());
  if (!shown || !shown->isFinite() || !(shown->width() > 0.0) || !(shown->height() > 0.0)) {
    return;
  }
  // Widened outward to whole surface units so that the bitmap's pixels line up with them.
  const pf::Rect box(std::floor(shown->minX()), std::floor(shown->minY()),
                     std::ceil(shown->maxX()) - std::floor(shown->minX()),
                     std::ceil(shown->maxY()) - std::floor(shown->minY()));
  const double area = box.width() * box.height();
  double scale = pixelsPerSurfaceUnit;
  if (area * scale * scale > pf::DrawingContext::kMaxLuminanceMaskPixels) {
    // Keeps area·scale² at kMaxLuminanceMaskPixels.
    scale = std::sqrt(pf::DrawingContext::kMaxLuminanceMaskPixels / area);
  }
  // The groups' pixels grow with the square of the scale (or less, where one reaches the cap).
  const double unitsToPixels = scale * std::sqrt(std::abs(toSurface.determinant()));
  const double groupPixels = ODSVGLayer::maskGroupPixels(root, visible, unitsToPixels,
                                                         pf::DrawingContext::kMaxLuminanceMaskPixels, unitsToPixels);
  if (groupPixels > kMostPictureGroupPixels) {
    // Group pixels vary with the square of the scale: four times the allowance halves the scale.
    scale *= std::sqrt(kMostPictureGroupPixels / groupPixels);
  }
  // At least one pixel a side, even for a very thin box.
  const int width = std::max(1, static_cast<int>(std::ceil(box.width() * scale)));
  const int height = std::max(1, static_cast<int>(std::ceil(box.height() * scale)));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  if (!surface) {
    return;
  }
  {
    pf::DrawingContext raster(*surface);
    // Maps the box onto the bitmap and then applies the context's own transform, so the tree lands
    // in the bitmap where it would have landed on the surface.
    if (raster.scale(width / box.width(), height / box.height()) && raster.translate(-box.minX(), -box.minY()) &&
        raster.concat(toSurface)) {
      root.renderInContext(raster);
    }
  }
  std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
  if (!bitmap) {
    return;
  }
  // Bitmaps are drawn y-up in their box: flipped about the box, the top row lands at its top.
  const pf::DrawingContext::StateGuard guard(context);
  // setTransform replaces the current transform, so box is given in surface units; y' = minY +
  // maxY − y swaps the box's top and bottom. The state guard restores the transform afterwards.
  if (context.setTransform(pf::AffineTransform(1.0, 0.0, 0.0, -1.0, 0.0, box.minY() + box.maxY()))) {
    context.drawBitmap(*bitmap, box, 1.0);
  }
}

// What the masks and translucent groups of the tree take on a bitmap, each group at the size it
// is drawn there and cut to what can show of `viewBox`; 0 where they are drawn no finer than
// the reader priced them (ODSVG::pricingResolutions), which the reader bounds already.
double rasterGroupPixels(const pf::DrawingContext& context, const ODSVGLayer& root, const pf::Rect& viewBox)
{
  const pf::AffineTransform toSurface = context.transform();
  const double pixelsPerUnit = std::sqrt(std::abs(toSurface.determinant()));
  const std::optional<std::pair<double, double>> priced = ODSVG::pricingResolutions(viewBox.standardized());
  // At or below the 1,024-pixel scale the reader already paid for these groups.
  if (!priced || !(pixelsPerUnit > priced->second)) {
    return 0.0;
  }
  // What can show: the view box within the clip, taken back into the tree's space.
  pf::Rect visible = viewBox.standardized();
  const std::optional<pf::AffineTransform> fromSurface = toSurface.inverted();
  const pf::Rect clip = context.clipDeviceBox();
  // When the transform cannot be inverted or the clip is unbounded, the whole view box counts as
  // visible; a clip that misses it shows nothing and costs nothing.
  if (fromSurface && clip.isFinite()) {
    const std::optional<pf::Rect> shown = fromSurface->apply(clip).intersection(visible);
    if (!shown) {
      return 0.0;
    }
    visible = *shown;
  }
  // Passed without the kMaxLuminanceMaskPixels cap that the reader's pricing uses.
  return ODSVGLayer::maskGroupPixels(root, visible, pixelsPerUnit, std::numeric_limits<double>::infinity(),
                                     pixelsPerUnit);
}

}  // namespace

void ODSVG::renderTree(pf::DrawingContext& context, const ODSVGLayer& root, const pf::Rect& viewBox)
{
  if (context.isRaster()) {
    // The reader priced the groups at a bitmap of 1,024 pixels a side: drawn larger, each one
    // takes as many more pixels. Past the limit there, one picture with fewer pixels (as few
    // as its groups allow) costs what the reader allowed and shows the same, less sharply.
    const double groupPixels = rasterGroupPixels(context, root, viewBox);
    if (groupPixels > pf::limits::kSvgMaskPixels) {
      pf::log("Warning, ODSVG drew an svg as a picture of fewer pixels: %@ at this size (%@)", maskCostReason(),
              pf::groupedThousands(static_cast<std::size_t>(std::min(groupPixels, 1e18))));
      // One pixel per surface unit; drawTreeAsPicture lowers it further where its own caps
      // require.
      drawTreeAsPicture(context, root, viewBox, 1.0);
      return;
    }
  } else {
    // 300 pixels an inch times the context's mean scale.
    const double pixelsPerUnit = 300.0 / 72.0 * std::sqrt(std::abs(context.transform().determinant()));
    const double replayed = ODSVGLayer::vectorMaskReplayPixels(
        root, viewBox, pixelsPerUnit, pf::DrawingContext::kMaxLuminanceMaskPixels, context.flattensTranslucency());
    // A NaN cost is also drawn as a picture.
    if (!(replayed <= pf::limits::kSvgReplayedMaskPixels)) {
      pf::log("Warning, ODSVG drew an svg as a picture on a vector page: %@", maskNestingReason());
      drawTreeAsPicture(context, root, viewBox, context.fallbackPixelsPerUnit());
      return;
    }
    // A PostScript page draws the translucent groups as fallback images at 300 pixels an inch,
    // each nested one made again: past what drawTreeAsPicture allows its own groups, one picture
    // of the whole tree costs less and looks the same.
    if (context.flattensTranslucency()) {
      const double fallbackPixels = ODSVGLayer::maskGroupPixels(
          root, viewBox, pixelsPerUnit, pf::DrawingContext::kMaxLuminanceMaskPixels, pixelsPerUnit);
      if (fallbackPixels > kMostPictureGroupPixels) {
        pf::log("Warning, ODSVG drew an svg as a picture on a PostScript page: its translucent groups would take "
                "%@ pixels there",
                pf::groupedThousands(static_cast<std::size_t>(fallbackPixels)));
        drawTreeAsPicture(context, root, viewBox, context.fallbackPixelsPerUnit());
        return;
      }
    }
  }
  root.renderInContext(context);
}

bool ODSVG::drawLayerTree(pf::DrawingContext& context, const ODSVGLayer& root, const pf::Rect& viewBox,
                          const Placement& placement, bool clipToViewport)
{
  // The guard undoes the clip and placement whatever happens below; false means nothing was drawn.
  const pf::DrawingContext::StateGuard guard(context);
  if (!applyPlacement(context, viewBox, placement, clipToViewport)) {
    return false;
  }
  renderTree(context, root, viewBox);
  return true;
}

void ODSVG::askHelperForBackingScale()
{
  if (!renderingBackingScaleHelper_) {
    return;
  }
  // The helper's answer is floored at 1 (a NaN also gives 1); the layers are walked only when it
  // differs from the last value, so repeated draws at one scale cost nothing.
  const double value = std::max(1.0, renderingBackingScaleHelper_());
  if (value == lastProposedBackingScale_) {
    return;
  }
  lastProposedBackingScale_ = value;
  // Only layers that ask for the scale get it; layerTree_ is read directly because drawInRect has
  // already built it under the lock.
  walkLayers(layerTree_, [value](ODSVGLayer& layer, bool) {
    if (layer.requiresBackingScaleHelp()) {
      layer.setBackingScaleFactor(value);
    }
  });
}

bool ODSVG::drawInRect(pf::DrawingContext& context, const pf::Rect& rect, ODSVGError* error)
{
  const std::lock_guard lock(mutex_);
  const std::optional<pf::Rect> drawing = computeRectDrawingInRect(rect);
  const pf::DrawingContext::StateGuard guard(context);
  // On failure only error's code is set, not its domain.
  if (!drawing || !applyPlacement(context, viewBox_, Placement{*drawing, scale_, clipScale_}, clipToViewport_)) {
    if (error) {
      error->code = ODSVGError::kCannotDraw;
    }
    return false;
  }
  const ODSVGTransactionGuard transaction;
  std::shared_ptr<ODSVGLayer> root = layerLocked();
  askHelperForBackingScale();
  // Engine 1 goes through renderTree with its picture fallbacks; engine 0 uses the Cairo renderer,
  // created once and reused. Any other value, or no tree, draws nothing yet answers true.
  if (root && renderingEngine_ == 1) {
    renderTree(context, *root, viewBox_);
  } else if (root && renderingEngine_ == 0) {
    if (!renderer_) {
      renderer_ = std::make_unique<ODSVGCairoRenderer>();
    }
    renderer_->setScale(scale_);
    // 1 until the helper has proposed a scale for this tree.
    renderer_->setBackingScale(lastProposedBackingScale_ > 0.0 ? lastProposedBackingScale_ : 1.0);
    renderer_->setViewPort(*drawing);
    renderer_->renderLayer(*root, context);
  }
  return true;
}

bool ODSVG::drawAtPoint(pf::DrawingContext& context, pf::Point point, pf::Size size, ODSVGError* error)
{
  return drawInRect(context, pf::Rect(point, size), error);
}

std::vector<std::uint8_t> ODSVG::PDFData(ODSVGError* error)
{
  return PDFDataWithRect(viewBox_, error);
}

std::vector<std::uint8_t> ODSVG::PDFDataWithRect(const pf::Rect& rect, ODSVGError* error)
{
  // The page takes the rectangle's size; a surface that cannot be made gives empty data with
  // kCannotDraw.
  std::optional<pf::Surface> surface = pf::Surface::pdf(rect.standardized().size);
  if (!surface) {
    if (error) {
      error->code = ODSVGError::kCannotDraw;
    }
    return {};
  }
  {
    pf::DrawingContext context(*surface);
    // The page's top-left corner is the rectangle's origin.
    context.translate(-rect.standardized().origin.x, -rect.standardized().origin.y);
    // Vector mode is switched under the same lock that drawInRect takes again, so masks become
    // paths only for this draw.
    const std::lock_guard lock(mutex_);
    setVectorMode(true);
    // A refused draw still yields a page (blank), with error's code set.
    drawInRect(context, rect, error);
    setVectorMode(false);
  }
  // An unfinished PDF gives empty data without touching error.
  if (!surface->finish()) {
    return {};
  }
  return surface->takeData();
}

std::optional<pf::Image> ODSVG::pdfImage()
{
  const std::vector<std::uint8_t> data = PDFData();
  // The name is only used in the logs.
  const std::string name = identifier().value_or("ODSVG");
  if (data.empty()) {
    pf::log("Error, ODSVG could not get pdf data from svg %@", name);
    return std::nullopt;
  }
  std::optional<pf::Image> image = pf::Image::fromPdf(data);
  if (!image) {
    pf::log("Error, ODSVG could not generate NSImage based on pdf data from svg %@", name);
  }
  return image;
}

std::optional<pf::Image> ODSVG::imageWithSize(pf::Size size, bool flipped, ODSVGError* error)
{
  // Sizes are rounded up: 10.2 × 5 gives an 11 × 5 bitmap, while the drawing still fills 10.2 × 5.
  const int width = pf::roundedSaturatingCast<int>(std::ceil(size.width));
  const int height = pf::roundedSaturatingCast<int>(std::ceil(size.height));
  std::optional<pf::Surface> surface = pf::Surface::bitmap(width, height);
  if (!surface) {
    return std::nullopt;
  }
  {
    pf::DrawingContext context(*surface);
    // Flips about the requested height, so the picture's top lands on row 0.
    if (flipped) {
      context.translate(0.0, size.height);
      context.scale(1.0, -1.0);
    }
    // Errors of the draw go into error, yet the bitmap, blank or not, is still returned.
    drawAtPoint(context, pf::Point(), size, error);
  }
  std::optional<pf::Bitmap> bitmap = std::move(*surface).takeBitmap();
  if (!bitmap) {
    return std::nullopt;
  }
  return pf::Image::fromBitmap(std::move(*bitmap));
}
