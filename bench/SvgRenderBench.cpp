/*
 * Each of the six files is read once, before main runs, and registered as two benchmarks, one per
 * renderer, that each keep their own copy of the text. Every iteration parses the text again and
 * makes a new target, so the time covers parsing, allocation and drawing together.
 */
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "Platform/DrawingContext.h"
#include "Platform/Surface.h"
#include "Shared/SVG/ODSVG.h"

// Parsing an icon-like SVG file (weather and holed-gear with masks, read by luminance) and
// drawing it into a 1024 x 1024 bitmap with the SVG library,
// beside librsvg parsing and drawing the same file into a Cairo image surface of the same size.
namespace {

constexpr int kSide = 1024;
const char* const kFiles[] = {"gear", "badge", "folder", "chart", "weather", "holed-gear"};

std::string readFile(const std::string& name)
{
  // A missing or unreadable file gives an empty string, not an error.
  std::ifstream stream(std::string(MORV_BENCH_SVG_DIR) + "/" + name + ".svg", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void SvgLibraryParseAndRender(benchmark::State& state, const std::string& text)
{
  for (auto _ : state) {
    const std::shared_ptr<ODSVG> svg = ODSVG::initWithSVGString(text);
    // A refused parse marks the benchmark as failed and ends its loop.
    if (!svg) {
      state.SkipWithError("document refused");
      break;
    }
    std::optional<pf::Surface> surface = pf::Surface::bitmap(kSide, kSide);
    {
      // The braces end the context before its bitmap is read below.
      pf::DrawingContext context(*surface);
      svg->drawInRect(context, pf::Rect(0, 0, kSide, kSide));
    }
    // Keeps the pixels in use, so the drawing is not optimized away.
    benchmark::DoNotOptimize(surface->bitmap()->data());
  }
}

void LibrsvgParseAndRender(benchmark::State& state, const std::string& text)
{
  for (auto _ : state) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), &error);
    if (!handle) {
      g_clear_error(&error);
      state.SkipWithError("librsvg refused the document");
      break;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, kSide, kSide};
    // A render error is cleared and not reported, and the iteration still counts.
    rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    // Flushes pending Cairo drawing into the image memory before its data is taken.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    // All that the iteration made is released within it, so memory does not grow across
    // iterations.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
  }
}

const bool registered = [] {
  for (const char* name : kFiles) {
    const std::string text = readFile(name);
    // The lambda copies the text, so it stays valid after this loop; names read like
    // "SvgLibraryParseAndRender/gear".
    benchmark::RegisterBenchmark((std::string("SvgLibraryParseAndRender/") + name).c_str(),
                                 [text](benchmark::State& state) { SvgLibraryParseAndRender(state, text); })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((std::string("LibrsvgParseAndRender/") + name).c_str(),
                                 [text](benchmark::State& state) { LibrsvgParseAndRender(state, text); })
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
