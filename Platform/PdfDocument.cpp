#include "Platform/PdfDocument.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <cairo-svg.h>
#include <poppler.h>

#include "Platform/Cancellation.h"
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
// GIO's streams and cancellables come with poppler (which needs GIO) and are bound with it.
#define MORV_POPPLER_FUNCTIONS(X)                                                                                     \
  X(poppler_document_new_from_stream) X(poppler_document_get_n_pages) X(poppler_document_get_page)                 \
  X(poppler_page_get_size) X(poppler_page_render) X(poppler_page_render_for_printing)                             \
  X(g_memory_input_stream_get_type) X(g_memory_input_stream_add_bytes) X(g_cancellable_new) X(g_cancellable_cancel) \
  X(g_cancellable_is_cancelled) X(g_cancellable_set_error_if_cancelled)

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
struct StreamDeleter {
  void operator()(GInputStream* stream) const { g_object_unref(stream); }
};

// A memory stream whose reads end once their cancellable is called off. GIO's own memory stream
// passes over the cancellable it is given, and poppler reads the file through the stream it is
// given (a piece of a kilobyte or so at a time, each with the document's cancellable): with this
// one, every read after a call-off fails, which poppler takes as the end of the data. A GObject
// type derived from GMemoryInputStream, its class's read replaced; registered once, on the first
// PDF opened (GIO is bound with poppler).
using ReadFunction = gssize (*)(GInputStream*, void*, gsize, GCancellable*, GError**);
ReadFunction memoryRead = nullptr;

gssize stoppableRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error)
{
  if (cancellable != nullptr && g_cancellable_set_error_if_cancelled(cancellable, error)) {
    return -1;
  }
  return memoryRead(stream, buffer, count, cancellable, error);
}

void initStoppableClass(gpointer typeClass, gpointer)
{
  // A class's structure begins with its parent's, which GObject copied into it before this.
  auto* streamClass = static_cast<GInputStreamClass*>(typeClass);
  memoryRead = streamClass->read_fn;
  streamClass->read_fn = stoppableRead;
}

GType stoppableMemoryStreamType()
{
  static const GType type = [] {
    GTypeQuery parent{};
    g_type_query(g_memory_input_stream_get_type(), &parent);
    return g_type_register_static_simple(g_memory_input_stream_get_type(), "MorvalisStoppableMemoryStream",
                                         parent.class_size, initStoppableClass, parent.instance_size, nullptr,
                                         static_cast<GTypeFlags>(0));
  }();
  return type;
}

// How often a page being drawn looks whether its drawing was called off: a close stops it within
// this and what poppler finishes once its reads end (a picture it is decoding, bounded by the
// pictures' budget).
constexpr std::chrono::milliseconds kStopCheckInterval{20};

// Calls `cancellable` off once `flag` (the drawing thread's cancel flag) or every work's is set,
// watching from a thread of its own until it is destroyed. Poppler cannot be asked to stop a page,
// but it reads the file through a stream with this cancellable: once called off, every read it
// makes ends there, as at the file's end, and the page runs out of what it draws.
class DrawingWatch {
public:
  DrawingWatch(const std::atomic<bool>* flag, GCancellable* cancellable)
  {
    if (flag == nullptr) {
      return;
    }
    watcher_ = std::thread([this, flag, cancellable] {
      std::unique_lock lock(mutex_);
      while (!done_) {
        if (flag->load(std::memory_order_relaxed) || cancellationOfAllWorkRequested()) {
          g_cancellable_cancel(cancellable);
          return;
        }
        wake_.wait_for(lock, kStopCheckInterval);
      }
    });
  }
  ~DrawingWatch()
  {
    if (!watcher_.joinable()) {
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  DrawingWatch(const DrawingWatch&) = delete;
  DrawingWatch& operator=(const DrawingWatch&) = delete;

private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace

void PdfDocument::DocumentDeleter::operator()(PopplerDocument* document) const
{
  g_object_unref(document);
}

void PdfDocument::CancellableDeleter::operator()(GCancellable* cancellable) const
{
  g_object_unref(cancellable);
}

// Poppler reads data_ through a stream whose reads a cancellable ends (see renderPage).
bool PdfDocument::open(std::string* failure) const
{
  std::unique_ptr<GBytes, BytesDeleter> wrapped(g_bytes_new_static(data_.data(), data_.size()));
  std::unique_ptr<GInputStream, StreamDeleter> stream(
      static_cast<GInputStream*>(g_object_new(stoppableMemoryStreamType(), nullptr)));
  g_memory_input_stream_add_bytes(reinterpret_cast<GMemoryInputStream*>(stream.get()), wrapped.get());
  cancellable_.reset(g_cancellable_new());
  GError* rawError = nullptr;
  document_.reset(poppler_document_new_from_stream(stream.get(), static_cast<goffset>(data_.size()), nullptr,
                                                   cancellable_.get(), &rawError));
  std::unique_ptr<GError, ErrorDeleter> error(rawError);
  if (!document_ && failure) {
    *failure = error && error->message ? error->message : "unknown error";
  }
  return document_ != nullptr;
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
  // poppler keeps the stream's GBytes; it refers to data_ without copying, and data_ outlives it.
  if (std::string failure; !result->open(&failure)) {
    log("Error, PDF data unreadable: %@", failure);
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
  // A drawing called off left poppler with what it read cut short (objects it keeps may be
  // cut): the document is opened again before it draws anything more.
  if (stopped_) {
    if (std::string failure; !open(&failure)) {
      log("Error, PDF page %d not drawn: the document could not be opened again (%@)", pageIndex + 1, failure);
      return false;
    }
    stopped_ = false;
  }
  std::unique_ptr<PopplerPage, PageDeleter> page(poppler_document_get_page(document_.get(), pageIndex));
  if (!page) {
    return false;
  }
  // Drawn for the screen, poppler widens every stroke to at least one unit of the target and
  // snaps it to the unit grid: right for pixels, but on a page of a vector file (EPS, PDF, SVG)
  // a unit is a point, and a 0.8 pt line came out 1 pt wide. There the page is drawn as printed,
  // with the widths it gives.
  const cairo_surface_type_t target = cairo_surface_get_type(cairo_get_target(context));
  const bool printed =
      target == CAIRO_SURFACE_TYPE_PS || target == CAIRO_SURFACE_TYPE_PDF || target == CAIRO_SURFACE_TYPE_SVG;
  {
    const DrawingWatch watch(cancellationFlagOfThisThread(), cancellable_.get());
    if (printed) {
      poppler_page_render_for_printing(page.get(), context);
    } else {
      poppler_page_render(page.get(), context);
    }
  }
  if (g_cancellable_is_cancelled(cancellable_.get())) {
    stopped_ = true;
    log("PDF page %d: drawing stopped, its picture is no longer wanted", pageIndex + 1);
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
std::mutex programOverrideLock;
std::optional<std::string> programOverride;  // setPageSvgProgram's, under programOverrideLock

std::string pageSvgProgramPath()
{
  {
    const std::lock_guard guard(programOverrideLock);
    if (programOverride) {
      return *programOverride;
    }
  }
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

void PdfDocument::setPageSvgProgram(std::optional<std::string> path)
{
  const std::lock_guard guard(programOverrideLock);
  programOverride = std::move(path);
}

std::optional<std::string> PdfDocument::pageAsSvg(int pageIndex, bool* notStarted) const
{
  bool started = true;
  if (notStarted == nullptr) {
    notStarted = &started;
  }
  *notStarted = false;
  if (!pageSize(pageIndex)) {
    log("Error, PDF page %d has no SVG: the document has %d pages", pageIndex + 1, pageCount());
    return std::nullopt;
  }
  const std::string program = pageSvgProgramPath();
  if (program.empty()) {
    log("Error, PDF page %d not written as SVG: the program \"%@\" was not found beside the application",
        pageIndex + 1, std::string(kPageSvgProgram));
    *notStarted = true;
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
  std::optional<std::string> svg = writePageAsSvg(program, pageIndex, &saysWhatItCosts, notStarted);
  if (saysWhatItCosts) {
    pageSvgs().insert(key, svg, svg ? svg->size() : 0);
  }
  return svg;
}

std::optional<std::string> PdfDocument::writePageAsSvg(const std::string& program, int pageIndex,
                                                       bool* saysWhatItCosts, bool* notStarted) const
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
  *notStarted = !outcome.ran;
  if (outcome.outOfTime) {
    log("Error, PDF page %d not written as SVG: it took longer than %g s", pageIndex + 1,
        std::chrono::duration<double>(timeLimit).count());
  } else if (outcome.stoppedWaiting) {
    log("Error, PDF page %d not written as SVG: stopped after waiting on something for %g s without working",
        pageIndex + 1, std::chrono::duration<double>(ChildProcess::kWaitAllowance).count());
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
