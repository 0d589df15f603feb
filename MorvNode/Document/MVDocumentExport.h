#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MorvNode/Controller/MVSvgExportBody.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "Platform/Color.h"
#include "Platform/Size.h"

class MVDocument;

// The image export of a document: the artwork rendered offscreen (MVArtworkRenderer) into one of
// the single-image formats, written atomically, and the artwork copied to the clipboard. Every
// failure is logged and alerted in the format's words, an earlier file under the same name is
// kept, and nothing is raised. An export is taken on the main thread (prepareExport: the
// settings, the frame of the artwork, the SVG body) and can then be drawn or written as SVG text,
// encoded and written on any thread (runExport), so that the window stays live while a heavy
// picture or a large embedded file is written.
class MVDocumentExport {
public:
  // Everything an export needs from the document, taken on the main thread.
  struct Job {
    std::string format;
    std::filesystem::path path;
    MVArtworkRenderer::Frame frame;
    double scale = 1.0;
    pf::Color matteColor = pf::Color::white();
    // "svg": the body as the controller had it (tree, shared graphics, background at the
    // scale) and the size in the header; the text is made when the export runs.
    std::optional<MVSvgExportBody> svgBody;
    pf::Size svgSize;
  };
  // The export of the document's settings to `path`; nullopt when the settings refuse it (the
  // failure is logged and alerted). Main thread; it regenerates when a generation is due.
  static std::optional<Job> prepareExport(MVDocument& document, const std::filesystem::path& path);
  enum class RunResult { Written, Failed, Cancelled };
  // Draws, encodes and writes the job's file atomically with `renderer` (used by one thread at a
  // time). Once `cancel` is set it stops at its next step and writes nothing (Cancelled); a
  // failure (logged) sets `reason`. `mayWrite`, when given, is asked once, just before the file
  // is written: false ends the export as Cancelled, with nothing written. Any thread.
  static RunResult runExport(const Job& job, MVArtworkRenderer& renderer, const std::atomic<bool>* cancel,
                             std::string* reason, const std::function<bool()>& mayWrite = {});
  // The failure's log line and alert; main thread.
  static void reportFailure(const std::string& format, const std::filesystem::path& path, const std::string& reason);

  // The file's bytes of `format` ("pdf", "eps", "svg", "tiff", "jpg", "png", "gif") at `scale`:
  // PDF and EPS pages, SVG text with `svgSize` in its header, LZW TIFF, JPEG (factor 0.99 over
  // grey 0.4), PNG, and GIF flattened onto `matteColor`. nullopt (logged) when the artwork cannot
  // be drawn or encoded, or the format is unknown.
  static std::optional<std::vector<std::uint8_t>> fileData(MVArtworkRenderer& renderer, std::string_view format,
                                                           double scale, pf::Size svgSize,
                                                           const pf::Color& matteColor);

  // The document's export to `path` in its settings' format and size; true when the file was
  // written. A failure is logged and alerted with the reason.
  static bool exportToPath(MVDocument& document, const std::filesystem::path& path);

  // The artwork on the clipboard: PDF vector data (at scale 1 or the preview's display scale,
  // by the preference "Copy scaled to display scale", in millimetres by "Copy vectors size
  // units"), or PNG and TIFF bitmaps at the preview's display scale. false (alerted) when
  // nothing was copied.
  static bool exportCopy(MVDocument& document, bool vector);

  // The alert text of a format's failed write (the path and the reason filled in).
  static std::string failureAlertText(std::string_view format, const std::string& path, const std::string& reason);

private:
  // exportToPath and exportCopy before the freed heap is given back.
  static bool writeExport(MVDocument& document, const std::filesystem::path& path);
  static bool copyToClipboard(MVDocument& document, bool vector);
};
