/*
 * Draws one frame of the artwork offscreen through a single MVElementRenderer that every rendering
 * shares. The constructor sets that renderer up once so that passes run on the caller's thread and
 * produce the same bands everywhere. currentFrame copies what a pass needs out of the controller
 * on the main thread. The Frame overloads load that copy into the renderer and run one pass, and
 * the controller-reading overloads only take currentFrame() and forward to them. Bitmaps are
 * checked against the pixel cap before drawing, vector pages only against their scale, and SVG
 * text is built from a header followed by the parts of one export body.
 */
#include "MorvNode/Document/MVArtworkRenderer.h"

#include <cmath>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Document/MVApplicationResources.h"
#include "Platform/Format.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

MVArtworkRenderer::MVArtworkRenderer(MVNodeController& controller) : controller_(controller)
{
  renderer_.setRenderingThreadName("Export");
  renderer_.setCallerReadsResults(true);  // frames are drawn on the export's own thread
  // An export draws the same pixels each time, on any machine: its bands do not follow the
  // threads' timing, nor their number the machine's cores.
  renderer_.setBalancesBands(false);
  // With balancing off, this cap keeps the band count fixed. The band edges then depend only on
  // the bitmap's size, which is what makes the pixels reproducible.
  renderer_.setMaximumBandCount(kBandCount);
}

void MVArtworkRenderer::bringOutputUpToDate()
{
  if (controller_.isGenerating()) {
    return;  // an export started from inside a generation draws what that generation left
  }
  // When there is an output and no regeneration is waiting, the last generation's output is
  // already current and is drawn as it stands, without regenerating.
  if (!controller_.outputElement() || controller_.isRegenerationPending()) {
    controller_.regenerate();
  }
}

MVArtworkRenderer::Frame MVArtworkRenderer::currentFrame() const
{
  // Each field is a value or a shared pointer to the immutable tree. A Frame taken here can
  // therefore be drawn later on the rendering thread, without reading the controller again.
  Frame frame;
  frame.tree = controller_.outputElement();
  frame.artboard = controller_.artboardSize();
  frame.background = controller_.backgroundColor();
  frame.drawBackground = controller_.drawBackgroundFlag();
  frame.backgroundOpacity = controller_.backgroundOpacity();
  return frame;
}

std::pair<long, long> MVArtworkRenderer::bitmapPixelSize(double scale) const
{
  // Retina 1.0 matches setUpRenderer, so this is the size renderBitmap actually produces. For
  // example, an 800 x 600 artboard at scale 2 gives 1600 x 1200.
  const pf::Size artboard = controller_.artboardSize();
  return MVElementRenderer::pixelSize(artboard.width, artboard.height, scale, 1.0);
}

bool MVArtworkRenderer::isAllowedBitmapScale(double scale) const
{
  // Only the artboard enters the cap check, so a Frame holding just the artboard is enough, and
  // its tree and background stay at their defaults.
  Frame frame;
  frame.artboard = controller_.artboardSize();
  return isAllowedBitmapScale(frame, scale);
}

bool MVArtworkRenderer::isAllowedBitmapScale(const Frame& frame, double scale)
{
  // NaN, infinities, zero and negative scales are refused before pixelSize is ever asked, so only
  // a real positive scale reaches the size check.
  if (!std::isfinite(scale) || scale <= 0.0) {
    return false;
  }
  const auto [width, height] = MVElementRenderer::pixelSize(frame.artboard.width, frame.artboard.height, scale, 1.0);
  return pf::Bitmap::isAllowedSize(width, height);
}

void MVArtworkRenderer::setUpRenderer(const Frame& frame, double scale, bool exportMode)
{
  // Every setting is written again on each pass, because bitmaps and vector pages of different
  // frames go through this one renderer. Nothing from the previous pass, including its export
  // context, carries over.
  renderer_.setRenderingSize(frame.artboard.width, frame.artboard.height);
  renderer_.setBackgroundColor(frame.background);
  renderer_.setDrawBackgroundFlag(frame.drawBackground);
  renderer_.setBackgroundOpacity(frame.backgroundOpacity);
  renderer_.setInputRenderingElement(frame.tree);
  renderer_.setDisplayScale(scale);
  renderer_.setRetinaScaling(1.0);
  renderer_.setScaleElementsDownToFit(false);
  renderer_.setExportMode(exportMode);
  renderer_.setExportContext(nullptr);
}

std::shared_ptr<const pf::Bitmap> MVArtworkRenderer::renderBitmap(double scale)
{
  return renderBitmap(currentFrame(), scale);
}

std::shared_ptr<const pf::Bitmap> MVArtworkRenderer::renderBitmap(const Frame& frame, double scale)
{
  if (!isAllowedBitmapScale(frame, scale)) {
    // For the log only, a scale that is not finite is replaced by 0 so that pixelSize gets a
    // number. The message still prints the scale exactly as it was passed.
    const auto [width, height] = MVElementRenderer::pixelSize(frame.artboard.width, frame.artboard.height,
                                                              std::isfinite(scale) ? scale : 0.0, 1.0);
    FeedbackManager::log("Error, export bitmap of %ld x %ld pixels (scale %g) is refused, bitmaps are limited to %ld "
                         "pixels a side and %ld pixels in all",
                         width, height, scale, static_cast<long>(pf::limits::kBitmapSide),
                         static_cast<long>(pf::limits::kBitmapPixels));
    return nullptr;
  }
  // Bitmaps are drawn with export mode off, while renderDocument passes it on for vector pages.
  setUpRenderer(frame, scale, false);
  renderer_.startRendering();
  // Nothing else starts this renderer, so the pass ran here and its result is ready (none when
  // it was cancelled).
  return renderer_.outputBitmap();
}

void MVArtworkRenderer::cancelRendering()
{
  // This works from any thread: the pass running in renderBitmap stops and renderBitmap then
  // returns whatever outputBitmap holds, which is none.
  renderer_.cancelRunningPass();
}

std::optional<std::vector<std::uint8_t>> MVArtworkRenderer::renderDocument(const Frame& frame, double scale,
                                                                           pf::Surface::Kind kind)
{
  // Vector pages have no pixel cap, so the scale is the only check. Past it, the page size is up
  // to the renderer.
  if (!std::isfinite(scale) || scale <= 0.0) {
    FeedbackManager::log("Error, export page at scale %g is refused", scale);
    return std::nullopt;
  }
  setUpRenderer(frame, scale, true);
  return renderer_.renderDocument(kind);
}

std::optional<std::vector<std::uint8_t>> MVArtworkRenderer::renderPDF(double scale)
{
  return renderDocument(currentFrame(), scale, pf::Surface::Kind::Pdf);
}

std::optional<std::vector<std::uint8_t>> MVArtworkRenderer::renderEPS(double scale)
{
  return renderDocument(currentFrame(), scale, pf::Surface::Kind::Eps);
}

std::string MVArtworkRenderer::svgHeaderString(pf::Size svgSize)
{
  // This gives three lines. For example, a 400 x 300 svgSize gives width="400px", height="300px"
  // and viewBox="0 0 400 300", since %g drops the trailing zeros.
  std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  header += pf::format("<svg width=\"%gpx\" height=\"%gpx\" viewBox=\"0 0 %g %g\" version=\"1.1\" "
                       "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n",
                       svgSize.width, svgSize.height, svgSize.width, svgSize.height);
  header += "<!-- Generator: Morvalis " + MVApplicationResources::applicationVersion() + " - " + kProductWebPage +
            " -->\n";
  return header;
}

std::string MVArtworkRenderer::svgString(double scale, pf::Size svgSize)
{
  // The scale stays set on the controller after this returns, and the body taken next is produced
  // at that scale.
  controller_.setRenderingScale(scale);
  return svgString(controller_.svgExportBody(), svgSize);
}

std::string MVArtworkRenderer::svgString(const MVSvgExportBody& body, pf::Size svgSize)
{
  // One body for the three parts: the output's ids keep clear of those its symbols gave out,
  // without reading the embedded files a second time.
  std::string svg = svgHeaderString(svgSize);
  // The parts are appended in a fixed order: the symbol definitions, then the background, then the
  // output tree written in place into svg, and the closing tag last.
  svg += body.symbolDefinitionsString();
  svg += body.artboardBackgroundString();
  body.appendOutputElementString(svg);
  svg += "</svg>\n";
  return svg;
}
