#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Size.h"

typedef struct _cairo cairo_t;
typedef struct _PopplerDocument PopplerDocument;
typedef struct _GCancellable GCancellable;

namespace pf {

// A PDF file opened through poppler, whose pages are drawn as vectors into a drawing context
// (DrawingContext::drawPdfPage). Immutable once loaded and shared through
// std::shared_ptr<const PdfDocument>; drawing is serialised by an internal lock, so several
// rendering threads may draw the same document.
class PdfDocument {
public:
  // Copies the bytes; nullptr (logged) when poppler cannot open them or there is no page.
  static std::shared_ptr<const PdfDocument> fromData(std::span<const std::uint8_t> bytes);

  struct Key;  // only fromData makes documents
  explicit PdfDocument(const Key&);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int pageCount() const { return static_cast<int>(pageSizes_.size()); }
  // A page's size in points; nullopt for an index out of range (0-based).
  std::optional<Size> pageSize(int pageIndex) const;
  // The file's bytes, as loaded.
  const std::vector<std::uint8_t>& data() const { return data_; }

  // Draws the page into `context` in page space: points, y-down from the page's top-left, as
  // the context's transformation maps it; onto a PostScript, PDF or SVG surface as printed (every
  // stroke as wide as the page gives it), onto others as for the screen. False for an index out
  // of range. A drawing whose work is called off (Cancellation.h) stops within some 20 ms and what
  // poppler then finishes (a picture it is decoding), leaving a part drawn that its owner drops.
  bool renderPage(int pageIndex, cairo_t* context) const;
  // The page drawn onto an SVG page of its size in points (user units, y-down), where
  // transparency stays vectors (a PostScript page turns what overlaps a translucent shape into a
  // picture); nullopt (logged) for an index out of range or a failed surface.
  //
  // Cairo's SVG surface keeps a little of every translucent group it writes (a kilobyte or two
  // each) for the rest of the process, so pageAsSvg has the page drawn by a process of its own
  // (kPageSvgProgram, through ChildProcess), with limits in proportion to the file;
  // drawPageAsSvg draws it here, and is what that process calls.
  //
  // The outcome is kept by the file's bytes and the page (a failure too; see ResultCache): the
  // import boxes that hold one file read its outline in turn, each from a document of its own,
  // and each would otherwise start the process, or wait out a page's time limit, again.
  //
  // `notStarted`, when given, is set when the process could not be started at all (its program
  // missing, or the system would not run it): the outcome then says nothing of the page.
  static constexpr const char* kPageSvgProgram = "morvalis-pdf-page-svg";
  std::optional<std::string> pageAsSvg(int pageIndex, bool* notStarted = nullptr) const;
  // The program pageAsSvg runs instead of the one it finds (for tests): an empty path stands for
  // none found; nullopt finds it again. Any thread.
  static void setPageSvgProgram(std::optional<std::string> path);
  // How many times pageAsSvg started its process so far (for tests). Any thread.
  static std::int64_t pageSvgRuns();
  std::optional<std::string> drawPageAsSvg(int pageIndex) const;
  // The processor time a page of a PDF of `bytes` may take to write as SVG: 2 s and 2 s a
  // megabyte, at most 20 s.
  static std::chrono::milliseconds pageSvgTimeLimit(std::size_t bytes);
  // The most SVG such a page may make: 64 MiB and 32 times the PDF, at most 512 MiB.
  static std::uint64_t pageSvgOutputLimit(std::size_t bytes);

private:
  struct DocumentDeleter {
    void operator()(PopplerDocument* document) const;
  };
  struct CancellableDeleter {
    void operator()(GCancellable* cancellable) const;
  };

  // Opens data_ (again) in document_, its reads ended by cancellable_; false with the reason.
  bool open(std::string* failure) const;

  std::vector<std::uint8_t> data_;  // poppler reads these bytes in place
  std::vector<Size> pageSizes_;
  // Declared after data_: destroyed first. Opened again, under mutex_, after a drawing stopped.
  mutable std::unique_ptr<GCancellable, CancellableDeleter> cancellable_;
  mutable std::unique_ptr<PopplerDocument, DocumentDeleter> document_;
  mutable bool stopped_ = false;  // a drawing was called off: document_ is opened again first
  mutable std::mutex mutex_;  // poppler documents are not safe for concurrent use
  // The page written as SVG by `program`; `saysWhatItCosts` tells whether the outcome is the
  // page's own (it ran, and was not stopped for waiting) and may be kept.
  std::optional<std::string> writePageAsSvg(const std::string& program, int pageIndex, bool* saysWhatItCosts,
                                            bool* notStarted) const;
};

}  // namespace pf
