#include "Platform/PdfDocument.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <unistd.h>

#include <cairo-svg.h>
#include <poppler.h>

#include "Platform/ChildProcess.h"
#include "Platform/FileAccess.h"
#include "Platform/Log.h"
#include "Platform/ResultCache.h"
#include "Platform/SharedLibrary.h"
#include "Platform/WorkQueue.h"

#ifndef MORV_POPPLER_GLIB_LIBRARY
#define MORV_POPPLER_GLIB_LIBRARY "libpoppler-glib.so"
#endif

namespace pf {

namespace {

// poppler is loaded when the first PDF is opened, not at start (see SharedLibrary). Each
// function this file calls is a pointer of the function's own name in this namespace: it hides
// the library's declaration here, so the code below calls poppler as usual, through the pointer.
// They are set once by bindPoppler() and only read after it returned true. (GLib's own
// functions are bound at start: the text layout needs GLib anyway.)
#define MORV_POPPLER_FUNCTIONS(X)                                                                                     \
  X(poppler_document_new_from_bytes) X(poppler_document_get_n_pages) X(poppler_document_get_page)                  \
  X(poppler_page_get_size) X(poppler_page_render) X(poppler_page_render_for_printing)

#define MORV_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
MORV_POPPLER_FUNCTIONS(MORV_DECLARE_FUNCTION)
#undef MORV_DECLARE_FUNCTION

// The poppler this was built with, by the name it is installed under (its SONAME), else by the
// development link; once per process, false (logged) when it is missing.
bool bindPoppler()
{
  static const bool bound = [] {
    static SharedLibrary poppler({MORV_POPPLER_GLIB_LIBRARY, "libpoppler-glib.so"}, "PDF import (poppler)");
    if (!poppler.isLoaded()) {
      return false;
    }
    // poppler's own state is destroyed at exit, by handlers it registered as it was loaded just
    // now, and again by whoever lets go of the last document: a worker still holding one (a
    // thumbnail being drawn) would tear it down a second time, or draw with it torn down. A
    // handler registered after poppler's runs before them: every queue's work ends there first.
    std::atexit([] { WorkQueue::stopAll(); });
    bool complete = true;
#define MORV_BIND_FUNCTION(name) complete = poppler.bind(name, #name) && complete;
    MORV_POPPLER_FUNCTIONS(MORV_BIND_FUNCTION)
#undef MORV_BIND_FUNCTION
    return complete;
  }();
  return bound;
}

struct BytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
struct PageDeleter {
  void operator()(PopplerPage* page) const { g_object_unref(page); }
};

}  // namespace

void PdfDocument::DocumentDeleter::operator()(PopplerDocument* document) const
{
  g_object_unref(document);
}

struct PdfDocument::Key {};

PdfDocument::PdfDocument(const Key&) {}

PdfDocument::~PdfDocument() = default;

std::shared_ptr<const PdfDocument> PdfDocument::fromData(std::span<const std::uint8_t> bytes)
{
  if (bytes.empty()) {
    log("Error, PDF data empty");
    return nullptr;
  }
  if (!bindPoppler()) {
    log("Error, PDF data unreadable: poppler cannot be loaded");
    return nullptr;
  }
  auto result = std::make_shared<PdfDocument>(Key{});
  result->data_.assign(bytes.begin(), bytes.end());
  // poppler keeps the GBytes; it refers to data_ without copying, and data_ outlives it.
  std::unique_ptr<GBytes, BytesDeleter> wrapped(g_bytes_new_static(result->data_.data(), result->data_.size()));
  GError* rawError = nullptr;
  result->document_.reset(poppler_document_new_from_bytes(wrapped.get(), nullptr, &rawError));
  std::unique_ptr<GError, ErrorDeleter> error(rawError);
  if (!result->document_) {
    log("Error, PDF data unreadable: %@", error && error->message ? error->message : "unknown error");
    return nullptr;
  }
  const int pages = poppler_document_get_n_pages(result->document_.get());
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<PopplerPage, PageDeleter> page(poppler_document_get_page(result->document_.get(), i));
    double width = 0.0;
    double height = 0.0;
    if (page) {
      poppler_page_get_size(page.get(), &width, &height);
    }
    result->pageSizes_.emplace_back(width, height);
  }
  if (result->pageSizes_.empty()) {
    log("Error, PDF data has no pages");
    return nullptr;
  }
  return result;
}

std::optional<Size> PdfDocument::pageSize(int pageIndex) const
{
  if (pageIndex < 0 || pageIndex >= pageCount()) {
    return std::nullopt;
  }
  return pageSizes_[static_cast<std::size_t>(pageIndex)];
}

bool PdfDocument::renderPage(int pageIndex, cairo_t* context) const
{
  if (pageIndex < 0 || pageIndex >= pageCount()) {
    return false;
  }
  std::lock_guard lock(mutex_);
  std::unique_ptr<PopplerPage, PageDeleter> page(poppler_document_get_page(document_.get(), pageIndex));
  if (!page) {
    return false;
  }
  // Drawn for the screen, poppler widens every stroke to at least one unit of the target and
  // snaps it to the unit grid: right for pixels, but on a page of a vector file (EPS, PDF, SVG)
  // a unit is a point, and a 0.8 pt line came out 1 pt wide. There the page is drawn as printed,
  // with the widths it gives.
  const cairo_surface_type_t target = cairo_surface_get_type(cairo_get_target(context));
  if (target == CAIRO_SURFACE_TYPE_PS || target == CAIRO_SURFACE_TYPE_PDF || target == CAIRO_SURFACE_TYPE_SVG) {
    poppler_page_render_for_printing(page.get(), context);
  } else {
    poppler_page_render(page.get(), context);
  }
  return true;
}

std::optional<std::string> PdfDocument::drawPageAsSvg(int pageIndex) const
{
  const std::optional<Size> size = pageSize(pageIndex);
  if (!size) {
    log("Error, PDF page %d has no SVG: the document has %d pages", pageIndex + 1, pageCount());
    return std::nullopt;
  }
  std::string text;
  const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(append, &text, size->width, size->height);
  cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_USER);
  cairo_t* context = cairo_create(surface);
  const bool drawn = renderPage(pageIndex, context);
  const cairo_status_t drawing = cairo_status(context);
  cairo_destroy(context);
  cairo_surface_finish(surface);
  const cairo_status_t finished = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (!drawn || drawing != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS) {
    log("Error, PDF page %d not written as SVG: %@", pageIndex + 1,
        std::string(cairo_status_to_string(drawing != CAIRO_STATUS_SUCCESS ? drawing : finished)));
    return std::nullopt;
  }
  return text;
}

namespace {

// Where the page-writing program is: beside the running program (the application's folder), or
// where this build put it (for the tests and tools of the build tree).
std::string pageSvgProgramPath()
{
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> candidates;
  if (!error) {
    candidates.push_back(self.parent_path() / PdfDocument::kPageSvgProgram);
  }
#ifdef MORV_PAGE_SVG_PROGRAM_FOLDER
  candidates.push_back(std::filesystem::path(MORV_PAGE_SVG_PROGRAM_FOLDER) / PdfDocument::kPageSvgProgram);
#endif
  for (const std::filesystem::path& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) {
      return candidate.string();
    }
  }
  return {};
}

// The address space the page-writing program may take. A sanitized build's program reserves
// terabytes of it for its shadow memory at start, and gets no limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kPageSvgMemoryLimit = 0;
#else
constexpr std::uint64_t kPageSvgMemoryLimit = std::uint64_t{1} << 30;
#endif

// One page written at a time in the whole process: each may take a gigabyte of address space.
std::mutex& onePageAtATime()
{
  static std::mutex writing;
  return writing;
}

}  // namespace

std::chrono::milliseconds PdfDocument::pageSvgTimeLimit(std::size_t bytes)
{
  const double megabytes = static_cast<double>(bytes) / double(1 << 20);
  return std::chrono::milliseconds(static_cast<long long>(std::min(2000.0 + 2000.0 * megabytes, 20000.0)));
}

std::uint64_t PdfDocument::pageSvgOutputLimit(std::size_t bytes)
{
  constexpr std::uint64_t kMost = std::uint64_t{512} << 20;
  return std::min(kMost, (std::uint64_t{64} << 20) + 32 * std::min<std::uint64_t>(bytes, kMost));
}

namespace {

std::atomic<std::int64_t> pageSvgRunCount{0};

ResultCache<std::optional<std::string>>& pageSvgs()
{
  // The outlines read from the pages are kept by their readers: these are only for the next box.
  static ResultCache<std::optional<std::string>> instance(std::size_t{64} << 20);
  return instance;
}

}  // namespace

std::int64_t PdfDocument::pageSvgRuns()
{
  return pageSvgRunCount.load();
}

std::optional<std::string> PdfDocument::pageAsSvg(int pageIndex) const
{
  if (!pageSize(pageIndex)) {
    log("Error, PDF page %d has no SVG: the document has %d pages", pageIndex + 1, pageCount());
    return std::nullopt;
  }
  const std::string program = pageSvgProgramPath();
  if (program.empty()) {
    log("Error, PDF page %d not written as SVG: the program \"%@\" was not found beside the application",
        pageIndex + 1, std::string(kPageSvgProgram));
    return std::nullopt;
  }
  const auto key = ResultCache<std::optional<std::string>>::keyOf(data_, pageSvgTimeLimit(data_.size()), pageIndex);
  if (std::optional<std::optional<std::string>> known = pageSvgs().find(key)) {
    return std::move(*known);
  }
  // A caller that waited here may find the page written meanwhile by the one it waited for.
  const std::lock_guard oneAtATime(onePageAtATime());
  if (std::optional<std::optional<std::string>> known = pageSvgs().find(key)) {
    return std::move(*known);
  }
  bool saysWhatItCosts = false;
  std::optional<std::string> svg = writePageAsSvg(program, pageIndex, &saysWhatItCosts);
  if (saysWhatItCosts) {
    pageSvgs().insert(key, svg, svg ? svg->size() : 0);
  }
  return svg;
}

std::optional<std::string> PdfDocument::writePageAsSvg(const std::string& program, int pageIndex,
                                                       bool* saysWhatItCosts) const
{
  const std::chrono::milliseconds timeLimit = pageSvgTimeLimit(data_.size());
  const std::uint64_t outputLimit = pageSvgOutputLimit(data_.size());
  const std::string page = std::to_string(pageIndex + 1);
  ++pageSvgRunCount;
  const ChildProcess::Result outcome = ChildProcess::run(ChildProcess::Job{
      program, data_, "page.pdf", "page.svg",
      [&page](const std::string& input, const std::string& output) {
        return std::vector<std::string>{input, page, output};
      },
      timeLimit, outputLimit, kPageSvgMemoryLimit});
  // A run that could not start, or was stopped for waiting, says nothing of the page.
  *saysWhatItCosts = outcome.ran && !outcome.stoppedWaiting;
  if (outcome.outOfTime) {
    log("Error, PDF page %d not written as SVG: it took longer than %g s", pageIndex + 1,
        std::chrono::duration<double>(timeLimit).count());
  } else if (outcome.stoppedWaiting) {
    log("Error, PDF page %d not written as SVG: stopped after waiting for more than %g s", pageIndex + 1,
        std::chrono::duration<double>(3 * timeLimit + ChildProcess::kWaitAllowance).count());
  } else if (outcome.outOfRoom) {
    log("Error, PDF page %d not written as SVG: it made more than %lu bytes", pageIndex + 1,
        static_cast<unsigned long>(outputLimit));
  } else if (!outcome.ran) {
    log("Error, PDF page %d not written as SVG: %@", pageIndex + 1, outcome.failure);
  } else if (!outcome.succeeded() || !outcome.output) {
    log("Error, PDF page %d not written as SVG (status %d): %@", pageIndex + 1, outcome.exitStatus(),
        ChildProcess::firstMessage(outcome.messages));
  } else {
    return std::string(outcome.output->begin(), outcome.output->end());
  }
  return std::nullopt;
}

}  // namespace pf
