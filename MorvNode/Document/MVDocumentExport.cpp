/*
 * Turns a document's artwork into file bytes or clipboard data. Exporting to a file runs in two
 * stages. prepareExport reads the export settings, checks the format, the scale and the bitmap
 * size, and captures a Job: the frame, the scale, the matte and, for SVG, the body built at the
 * export scale. runExport then draws, encodes and writes that Job atomically, checking a cancel
 * flag between steps. writeExport chains the two with no cancel, and every refusal or failure goes
 * through reportFailure, which logs and alerts using the format's display word.
 */
#include "MorvNode/Document/MVDocumentExport.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Model/MVNode.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVExportSettings.h"
#include "MorvNode/Document/MVPasteboard.h"
#include "Platform/Allocator.h"
#include "Platform/Bitmap.h"
#include "Platform/Format.h"
#include "Platform/ImageCodec.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

// What the ceilings on copies (a repeater's, a replacement's) cut is exported as cut: the log
// says so before the export starts (the node says it too). `what` names the export ("Export to
// 'name.png'", "Copy").
void logCutOutputs(const MVNodeController& controller, const std::string& what)
{
  // Every node is asked; only a node whose output was cut returns a message, and each such node
  // gets its own log line.
  for (const std::unique_ptr<MVNode>& node : controller.nodeArray()) {
    if (const std::optional<std::string> cut = node->outputCutWarning()) {
      FeedbackManager::log("%@ draws %@ as cut: %@", what, node->description(), *cut);
    }
  }
}

// JPEG: the compression factor as the single-precision value the format was always written
// with, over an opaque grey 0.4 where the artwork is transparent.
constexpr float kJpegCompressionFactor = 0.99f;
constexpr double kJpegBackgroundGrey = 0.4;

// The word a format's messages name it by.
std::string formatWord(std::string_view format)
{
  // "jpg" is special-cased because uppercasing it would give "JPG". Any other format only has its
  // ASCII lowercase letters raised, so "png" gives "PNG" and "tiff" gives "TIFF".
  if (format == "jpg") {
    return "JPEG";
  }
  std::string word(format);
  for (char& character : word) {
    if (character >= 'a' && character <= 'z') {
      character = static_cast<char>(character - 'a' + 'A');
    }
  }
  return word;
}

// The raster formats. pdf, eps and svg are left out, so callers use this to decide whether the
// pixel limits and encodedBitmap apply.
bool isBitmapFormat(std::string_view format)
{
  return format == "tiff" || format == "jpg" || format == "png" || format == "gif";
}

// Any format not matched by the first three branches reaches the GIF branch, so callers check
// isBitmapFormat first.
std::optional<std::vector<std::uint8_t>> encodedBitmap(const pf::Bitmap& bitmap, std::string_view format,
                                                       const pf::Color& matteColor)
{
  if (format == "tiff") {
    return pf::encodeTiff(bitmap);
  }
  if (format == "jpg") {
    // JPEG keeps no alpha, so transparent areas are laid onto the grey background passed here.
    return pf::encodeJpeg(bitmap, kJpegCompressionFactor, pf::Bitmap::rgba8(pf::Color::grey(kJpegBackgroundGrey)));
  }
  if (format == "png") {
    return pf::encodePng(bitmap);
  }
  // GIF has no partial transparency: the artwork is laid onto the matte, opaque.
  pf::Bitmap::Rgba8 matte = pf::Bitmap::rgba8(matteColor);
  // Alpha is forced to 255 so that a translucent matte colour cannot leave partial transparency
  // after flattening.
  matte.alpha = 255;
  return pf::encodeGif(bitmap.flattenedOnto(matte));
}

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
  // The bytes of the text, with no terminator.
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

// Renders from the renderer's current state, not from a captured Job frame. Vector formats are
// handled first, then an unknown format is refused, and only then is a bitmap drawn.
std::optional<std::vector<std::uint8_t>> MVDocumentExport::fileData(MVArtworkRenderer& renderer,
                                                                    std::string_view format, double scale,
                                                                    pf::Size svgSize, const pf::Color& matteColor)
{
  if (format == "svg") {
    return bytesOf(renderer.svgString(scale, svgSize));
  }
  if (format == "pdf") {
    return renderer.renderPDF(scale);
  }
  if (format == "eps") {
    return renderer.renderEPS(scale);
  }
  // Only an unknown format is logged here; a bitmap that fails to render returns nullopt without a
  // log line.
  if (!isBitmapFormat(format)) {
    FeedbackManager::log("Error, unknown export file format '%@'", format);
    return std::nullopt;
  }
  const std::shared_ptr<const pf::Bitmap> bitmap = renderer.renderBitmap(scale);
  if (!bitmap) {
    return std::nullopt;
  }
  return encodedBitmap(*bitmap, format, matteColor);
}

std::string MVDocumentExport::failureAlertText(std::string_view format, const std::string& path,
                                               const std::string& reason)
{
  // An unknown format gets its own message without the reason, since formatWord would only
  // uppercase the string.
  if (!MVExportSettings::isFileFormat(format)) {
    return pf::format("Unknown export file format '%@'. Path:%@", format, path);
  }
  return pf::format("Error saving %@ file! Perhaps the disk is full? Path:%@ Error: %@", formatWord(format), path,
                    reason);
}

bool MVDocumentExport::exportToPath(MVDocument& document, const std::filesystem::path& path)
{
  // The heap is released after writeExport whether or not the file was written.
  const bool written = writeExport(document, path);
  // The drawing and the encoding freed their buffers (the bitmap, a large picture's pieces on
  // the rendering threads): their pages go back now rather than stay with the process.
  pf::releaseFreedHeap();
  return written;
}

void MVDocumentExport::reportFailure(const std::string& format, const std::filesystem::path& path,
                                     const std::string& reason)
{
  // The log line leaves out the reason; only the alert shows it.
  FeedbackManager::log("Error saving %@ file! Path:%@", formatWord(format), path.string());
  FeedbackManager::showNSAlert(std::string("Error"), failureAlertText(format, path.string(), reason));
}

std::optional<MVDocumentExport::Job> MVDocumentExport::prepareExport(MVDocument& document,
                                                                     const std::filesystem::path& path)
{
  const pf::PlistValue::Dictionary& settings = document.editableExportSettings();
  const std::string format = MVExportSettings::fileFormat(settings);
  // Each refusal goes through this lambda, so it is logged and alerted before the caller ever sees
  // nullopt.
  const auto fail = [&](const std::string& reason) -> std::optional<Job> {
    reportFailure(format, path, reason);
    return std::nullopt;
  };
  if (!MVExportSettings::isFileFormat(format)) {
    return fail("unknown format");
  }

  MVNodeController& controller = document.nodeController();
  MVArtworkRenderer renderer(controller);
  // The output is brought up to date first so that the cut warnings and the captured frame reflect
  // the current graph.
  renderer.bringOutputUpToDate();
  logCutOutputs(controller, "Export to '" + path.filename().string() + "'");
  const pf::Size artboard = controller.artboardSize();
  const double displayScale = document.previewDisplayScale();
  // nullopt when the settings' size cannot be mapped onto the artboard; the message then shows
  // both sizes.
  const std::optional<double> scale = MVExportSettings::exportScale(settings, format, artboard, displayScale);
  if (!scale) {
    return fail(pf::format("The artboard of %g x %g cannot be exported at a size of %g x %g.", artboard.width,
                           artboard.height, MVExportSettings::size(settings).width,
                           MVExportSettings::size(settings).height));
  }
  // Only raster formats are held to the pixel limits; PDF, EPS and SVG pass whatever scale the
  // settings give.
  if (isBitmapFormat(format) && !renderer.isAllowedBitmapScale(*scale)) {
    const auto [width, height] = renderer.bitmapPixelSize(*scale);
    return fail(pf::format("A bitmap of %ld x %ld pixels is too large. Bitmaps can have at most %ld pixels on a side "
                           "and %ld pixels in all; choose a smaller size.",
                           width, height, static_cast<long>(pf::limits::kBitmapSide),
                           static_cast<long>(pf::limits::kBitmapPixels)));
  }
  Job job;
  job.format = format;
  job.path = path;
  // The frame is captured here so that runExport draws this state even if the document changes
  // afterwards.
  job.frame = renderer.currentFrame();
  job.scale = *scale;
  job.matteColor = MVExportSettings::matteColor(settings);
  if (format == "svg") {
    // The controller's rendering scale is set before the body is taken, so the body is built at
    // the export scale.
    controller.setRenderingScale(*scale);
    job.svgBody = controller.svgExportBody();
    // Only SVG fills svgSize; other formats keep the default size.
    job.svgSize = MVExportSettings::exportSize(settings, artboard, displayScale);
  }
  return job;
}

MVDocumentExport::RunResult MVDocumentExport::runExport(const Job& job, MVArtworkRenderer& renderer,
                                                        const std::atomic<bool>* cancel, std::string* reason,
                                                        const std::function<bool()>& mayWrite)
{
  // A null cancel pointer means the export can never be cancelled.
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  std::optional<std::vector<std::uint8_t>> data;
  std::optional<std::string> svg;  // written as it stands: the text of a large tree is not copied again
  // A job with an SVG body takes this path whatever its format string says.
  if (job.svgBody) {
    if (!cancelled()) {
      svg = MVArtworkRenderer::svgString(*job.svgBody, job.svgSize);
    }
  } else if (job.format == "pdf" || job.format == "eps") {
    // If cancel is set while the document is drawn, the check below discards the result.
    data = renderer.renderDocument(job.frame, job.scale,
                                   job.format == "pdf" ? pf::Surface::Kind::Pdf : pf::Surface::Kind::Eps);
  } else if (!cancelled()) {
    const std::shared_ptr<const pf::Bitmap> bitmap = renderer.renderBitmap(job.frame, job.scale);
    // Checked again after drawing so that a cancel during the render skips the encoding.
    if (bitmap && !cancelled()) {
      data = encodedBitmap(*bitmap, job.format, job.matteColor);
    }
  }
  // This check comes before the failure check, so a cancelled job reports Cancelled even when no
  // data was produced.
  if (cancelled()) {
    return RunResult::Cancelled;
  }
  if (!data && !svg) {
    *reason = "The artwork could not be drawn into the file.";
    return RunResult::Failed;
  }
  // An empty mayWrite is not consulted. Otherwise it is called exactly once, and only after the
  // drawing succeeded.
  if (mayWrite && !mayWrite()) {
    return RunResult::Cancelled;
  }
  // The SVG text is viewed in place as bytes rather than copied. The SVG text takes precedence
  // over data.
  const std::span<const std::uint8_t> bytes =
      svg ? std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(svg->data()), svg->size())
          : std::span<const std::uint8_t>(*data);
  // reason is handed to the writer to fill in when the write fails.
  if (!pf::writeFileAtomically(job.path, bytes, reason)) {
    return RunResult::Failed;
  }
  return RunResult::Written;
}

// A refusal in prepareExport is already reported, so it returns false without a second alert. With
// no cancel and no mayWrite, runExport cannot return Cancelled, so any result other than Written
// is a failure to report.
bool MVDocumentExport::writeExport(MVDocument& document, const std::filesystem::path& path)
{
  const std::optional<Job> job = prepareExport(document, path);
  if (!job) {
    return false;
  }
  // A fresh renderer on the same controller, since the one prepareExport used was local to it.
  MVArtworkRenderer renderer(document.nodeController());
  std::string reason;
  if (runExport(*job, renderer, nullptr, &reason) != RunResult::Written) {
    reportFailure(job->format, path, reason);
    return false;
  }
  return true;
}

bool MVDocumentExport::exportCopy(MVDocument& document, bool vector)
{
  const bool copied = copyToClipboard(document, vector);
  pf::releaseFreedHeap();  // as after an export
  return copied;
}

bool MVDocumentExport::copyToClipboard(MVDocument& document, bool vector)
{
  MVNodeController& controller = document.nodeController();
  MVArtworkRenderer renderer(controller);
  renderer.bringOutputUpToDate();
  logCutOutputs(controller, "Copy");
  // general() may give null; that case is caught with the other copy failures.
  MVPasteboard* pasteboard = MVPasteboard::general();
  const pf::UserDefaults& defaults = pf::UserDefaults::standard();
  if (vector) {
    // For example, a display scale of 2 with the preference on gives 2; it is then multiplied by
    // kVectorSizeScaleFactor when copied vectors are in millimetres.
    double scale = defaults.boolForKey("Copy scaled to display scale") ? document.previewDisplayScale() : 1.0;
    if (MVExportSettings::copiedVectorsInMillimetres()) {
      scale *= MVExportSettings::kVectorSizeScaleFactor;
    }
    std::optional<std::vector<std::uint8_t>> pdf = renderer.renderPDF(scale);
    // A failed render, a missing pasteboard and a refused write all short-circuit to the same
    // alert.
    if (!pdf || pasteboard == nullptr || !pasteboard->setContents({{"application/pdf", std::move(*pdf)}})) {
      FeedbackManager::showNSAlert(std::string("Error"), std::string("Error copying artboard PDF vector data to "
                                                                     "pasteboard"));
      return false;
    }
    return true;
  }
  // The picture the preview shows, at its zoom, as PNG (what desktops paste) and TIFF.
  const std::shared_ptr<const pf::Bitmap> bitmap = renderer.renderBitmap(document.previewDisplayScale());
  // Both encodings come from one bitmap. If either fails nothing is copied, and both types are set
  // in a single setContents call.
  std::optional<std::vector<std::uint8_t>> png = bitmap ? pf::encodePng(*bitmap) : std::nullopt;
  std::optional<std::vector<std::uint8_t>> tiff = bitmap ? pf::encodeTiff(*bitmap) : std::nullopt;
  if (!png || !tiff || pasteboard == nullptr ||
      !pasteboard->setContents({{"image/png", std::move(*png)}, {"image/tiff", std::move(*tiff)}})) {
    FeedbackManager::showNSAlert(std::string("Error"),
                                 std::string("Error copying pattern TIFF bitmap image data to pasteboard"));
    return false;
  }
  return true;
}
