#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MorvNode/Elements/MVElementRenderer.h"
#include "Platform/Bitmap.h"
#include "Platform/Size.h"

class MVNodeController;
class MVSvgExportBody;

// Renders one frame of a document's artwork offscreen, without a view: the graph controller's
// output of its last generation over the artboard rectangle, with the artboard's background,
// at a scale (output units per artboard unit), into a bitmap, a one-page PDF or EPS, or SVG
// text. The image export renders through it once per file, the animation export once per frame;
// it keeps one renderer, whose pixel buffer is reused while the size stays the same and no
// caller holds the last bitmap.
//
// A bitmap is the same, pixel for pixel, whenever and wherever the same frame is drawn at the
// same scale: it is drawn in bands at once, but in kBandCount bands at most with edges that
// depend on its size alone (a row's pixels may differ by a level with the band it falls in).
//
// Bitmaps are refused above the pixel cap (pf::limits::kBitmapSide and kBitmapPixels) and vector
// pages for a scale that gives no page (zero, negative or not finite); each refusal is logged and
// answers nullopt.
//
// Threads: what reads the controller (currentFrame, and the renderings without a Frame) runs on
// the main thread. A Frame taken there holds everything a rendering needs, so the renderings of
// a Frame run on any thread, one at a time per renderer: exports draw off the main thread.
class MVArtworkRenderer {
public:
  // One frame of the artwork as the controller's last generation left it: its output tree
  // (immutable, shared), the artboard size and background.
  struct Frame {
    std::shared_ptr<const MVElement> tree;
    pf::Size artboard;
    pf::Color background = pf::Color::white();
    bool drawBackground = true;
    double backgroundOpacity = 1.0;
  };

  // The controller outlives the renderer.
  explicit MVArtworkRenderer(MVNodeController& controller);
  MVArtworkRenderer(const MVArtworkRenderer&) = delete;
  MVArtworkRenderer& operator=(const MVArtworkRenderer&) = delete;

  // Runs a generation first when none has run yet or one is waiting to run, so that a frame
  // shows the graph as it stands.
  void bringOutputUpToDate();

  // The frame to draw now; main thread.
  Frame currentFrame() const;

  // The bitmap's pixel size at `scale`: the artboard size times the scale, halves rounded away
  // from zero.
  std::pair<long, long> bitmapPixelSize(double scale) const;
  // Whether a bitmap at `scale` stays within the pixel cap (and is at least 1 x 1).
  bool isAllowedBitmapScale(double scale) const;

  // The artwork as premultiplied pixels at `scale`; transparent where nothing (and no
  // background) is drawn. Shared with the renderer, which reuses the buffer for the next frame
  // once every holder let go. nullopt (logged) over the cap or when the bitmap cannot be made.
  std::shared_ptr<const pf::Bitmap> renderBitmap(double scale);
  // The same for a frame taken earlier; any thread.
  std::shared_ptr<const pf::Bitmap> renderBitmap(const Frame& frame, double scale);
  // Asks a bitmap rendering running on another thread to stop; it then answers nullptr. Any
  // thread.
  void cancelRendering();
  // Bitmaps are drawn in up to this many bands at once (MVElementRenderer::setMaximumBandCount),
  // whatever the machine's cores.
  static constexpr int kBandCount = 6;
  void setMaximumBandCount(int count) { renderer_.setMaximumBandCount(count); }
  // One page of artboard size x scale points; the file's bytes, nullopt (logged) on failure.
  std::optional<std::vector<std::uint8_t>> renderPDF(double scale);
  std::optional<std::vector<std::uint8_t>> renderEPS(double scale);
  // The same for a frame taken earlier; any thread.
  std::optional<std::vector<std::uint8_t>> renderDocument(const Frame& frame, double scale, pf::Surface::Kind kind);

  // The whole SVG text: header with `svgSize` (pixels) as width, height and view box, the
  // symbols of the shared graphics, the background and the output tree at `scale`, and the
  // closing tag. Sets the controller's rendering scale to `scale`.
  std::string svgString(double scale, pf::Size svgSize);
  // The same for a body taken earlier (its scale is the one it was taken at); any thread.
  static std::string svgString(const MVSvgExportBody& body, pf::Size svgSize);
  // The XML declaration, the opening svg element and the generator comment, one line each.
  static std::string svgHeaderString(pf::Size svgSize);
  // The product's web page named in the generator comment.
  static constexpr const char* kProductWebPage = "https://morvalis.example/";

private:
  // The frame's artboard size, background and tree, at `scale`, retina 1.
  void setUpRenderer(const Frame& frame, double scale, bool exportMode);
  static bool isAllowedBitmapScale(const Frame& frame, double scale);

  MVNodeController& controller_;  // the document's, outlives this renderer
  MVElementRenderer renderer_;
};
