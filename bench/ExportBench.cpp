/*
 * Times each export of one generated artwork against the plain library calls on the same shapes.
 * ExportArtwork builds the document once per benchmark, outside the timed loop, and measureExport
 * times MVDocumentExport::fileData on its renderer. The bitmap baselines share PlainBitmap, which
 * clears and redraws one reused ARGB surface in every iteration before a library encodes it. The
 * vector baselines share plainVector, which builds a fresh Cairo surface for each iteration from a
 * factory. exportFrameOnly and plainDrawOnly time the drawing without any encoding.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libimagequant.h>
#include <tiffio.h>
#include <unistd.h>

#include "PlainCairo.h"

#include "MorvNode/Controller/MVNodeController.h"
#include "MorvNode/Document/MVArtworkRenderer.h"
#include "MorvNode/Document/MVDocument.h"
#include "MorvNode/Document/MVDocumentExport.h"
#include "MorvNode/Elements/MVElementPath.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Model/MVParameterGraphicsLayer.h"
#include "MorvNode/Model/MVParameterIndex.h"
#include "MorvNode/Model/MVParameterValue2D.h"
#include "MorvNode/Nodes/Elements/ElementShapeNode.h"
#include "MorvNode/Nodes/NodeClassRegistration.h"
#include "MorvNode/Nodes/Output/ArtboardNode.h"
#include "Platform/ManualRunLoop.h"
#include "Platform/UserDefaults.h"

namespace {

// A 1,000-element artwork (rectangles, ellipses and stars in a grid, each its own colour, no
// stroke) exported to each format: the bitmaps at 2000 x 2000 pixels (a 500 x 500 artboard at
// scale 4), the vectors on an A4 page (an A4 artboard in points at scale 1). Each export
// (MVDocumentExport::fileData, the file's bytes in memory) stands beside the plain library
// calls on the same shapes: a plain Cairo loop into the same surface, then Cairo's PNG writer,
// libjpeg, libtiff, libimagequant with giflib, or Cairo's own PDF, EPS and SVG surfaces.

constexpr long kElements = 1000;
// With 32 columns the 1,000 shapes fill 31 full rows and 8 shapes of a 32nd, so the last index,
// 999, sits in column 7 of row 31.
constexpr int kColumns = 32;
constexpr double kSpacing = 15;
constexpr double kShapeSize = 12;
constexpr double kBitmapSide = 500;
constexpr double kBitmapScale = 4;
// An A4 sheet (210 x 297 mm) in points of 1/72 inch.
constexpr double kA4Width = 595.2756;  // points
constexpr double kA4Height = 841.8898;

// Indexed by i % 3, so the shapes cycle rectangle, ellipse, star. The document and the plain loop
// both read this table, so they draw the same kinds.
constexpr long long kKinds[] = {ElementShapeNode::kRectangle, ElementShapeNode::kEllipse, ElementShapeNode::kStarPolygon};

// Column i % 32 and row i / 32, 15 apart, offset by one shape size. For i = 999 this gives (12 + 7
// * 15, 12 + 31 * 15) = (117, 477), inside the 500-point artboard and the A4 page.
pf::Point positionOf(long i)
{
  return {kShapeSize + static_cast<double>(i % kColumns) * kSpacing,
          kShapeSize + static_cast<double>(i / kColumns) * kSpacing};
}

// Each channel steps through its own cycle within [0, 1]. For example, i = 8 gives (1/6, 3/4, 1),
// and the combination repeats every 105 indices. alpha carries the plain loop's opacity; the
// document sets opacity through the fill opacity instead.
pf::Color colorOf(long i, double alpha = 1.0)
{
  return pf::Color::rgb(static_cast<double>(i % 7) / 6, static_cast<double>(i % 5) / 4, static_cast<double>(i % 3) / 2,
                        alpha);
}

// Builds the same outline the document's shape node gets for that kind, so that the plain loop
// fills identical geometry.
pf::Path pathOf(long i)
{
  switch (kKinds[i % 3]) {
  case ElementShapeNode::kRectangle:
    return MVElementPath::cgPathForRectangleWithWidth(kShapeSize, kShapeSize);
  case ElementShapeNode::kEllipse:
    return MVElementPath::cgPathForEllipseWithWidth(kShapeSize, kShapeSize);
  default:
    return MVElementPath::cgPathForRoundedStarWithOuterRadius(kShapeSize / 2, 20.0 / 2, 6, 0, 0);
  }
}

// The document with the artwork, generated once, and a renderer kept as the export keeps it.
struct ExportArtwork {
  // Members are built before this body runs: runLoop first, then document, controller and
  // renderer. The run loop, the defaults and the node classes are therefore installed only after
  // the document exists, and before any node is added.
  explicit ExportArtwork(pf::Size artboardSize, double alpha = 1.0)
  {
    pf::RunLoop::setCurrent(&runLoop);
    // Standard defaults that read from a path that does not exist. Sub-pixel overlap clipping is
    // turned off on them before any node is built.
    auto defaults = std::make_shared<pf::UserDefaults>("/nonexistent/morvalis-bench-defaults.plist");
    defaults->setBool("Clipping rendering sub-pixel overlaps", false);
    pf::UserDefaults::setStandard(std::move(defaults));
    registerNodeClasses();
    // Undo registration is paused around the 1,001 node insertions and resumed once they are all
    // added.
    document.pauseUndoRegistration();
    auto* artboard = dynamic_cast<ArtboardNode*>(controller.addNodeOfClass("ArtboardNode", {0, 0}, false));
    artboard->sizeParameter()->setValueX(artboardSize.width, artboardSize.height);
    // The artboard's own background is disabled; the white passed to fileData is what the exports
    // receive.
    artboard->colorParameterNamed("Background Color")->setEnabled(false);
    for (long i = 0; i < kElements; ++i) {
      auto* shape = dynamic_cast<ElementShapeNode*>(controller.addNodeOfClass("ElementShapeNode", {0, 0}, false));
      shape->indexParameterNamed("Type")->setIndex(kKinds[i % 3]);
      shape->sizeParameter()->setValueX(kShapeSize, kShapeSize);
      shape->positionParameter()->setValueX(positionOf(i).x, positionOf(i).y);
      shape->fillColorParameter()->setColor(colorOf(i));
      // Opacity goes through the fill opacity parameter, and the colour stays opaque.
      shape->fillOpacityParameter()->setValue(alpha);
      shape->colorParameterNamed("Stroke Color")->setEnabled(false);
      // Every shape feeds the artboard's first layer, so the renderer sees all 1,000 in one layer
      // in insertion order.
      controller.addConnectionFromSocket(shape->graphicsParameter()->outputSocket(),
                                         artboard->layers().front()->inputSocket());
    }
    document.resumeUndoRegistration();
    // Advances the manual run loop by 1.0 once the graph is built, before any export reads the
    // renderer.
    runLoop.advance(1.0);
  }

  // Declaration order matters: controller is bound from document, and renderer is built from
  // controller, so neither can move above the member it uses.
  pf::ManualRunLoop runLoop;
  MVDocument document;
  MVNodeController& controller = document.nodeController();
  MVArtworkRenderer renderer{controller};
};

// Pixel size is artboard times scale: 500 * 4 = 2000 square for the bitmaps, and 595.2756 x
// 841.8898 at scale 1 for the vectors. The document is built once; only fileData is timed.
void measureExport(benchmark::State& state, const char* format, pf::Size artboard, double scale, double alpha = 1.0)
{
  ExportArtwork artwork(artboard, alpha);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto data = MVDocumentExport::fileData(artwork.renderer, format, scale, {artboard.width * scale,
                                                                                   artboard.height * scale},
                                                 pf::Color::white());
    // An empty result ends the benchmark with an error, and no bytes counter is set.
    if (!data) {
      state.SkipWithError("export failed");
      return;
    }
    // Only the last iteration's size is reported; every iteration exports the same document.
    bytes = data->size();
    benchmark::DoNotOptimize(data->data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

// ---- The plain baselines ----

void drawShapes(cairo_t* cr, double scale, double alpha = 1.0)
{
  // The scale is applied once for the whole loop. Each shape's translate sits between save and
  // restore, so translations never accumulate from one shape to the next.
  cairo_scale(cr, scale, scale);
  for (long i = 0; i < kElements; ++i) {
    const pf::Point position = positionOf(i);
    const pf::Color color = colorOf(i, alpha);
    cairo_save(cr);
    cairo_translate(cr, position.x, position.y);
    plaincairo::appendPath(cr, pathOf(i));
    cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.alpha());
    cairo_fill(cr);
    cairo_restore(cr);
  }
}

// Cairo's stream write callback: appends each chunk to the vector passed as closure and always
// reports success.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length)
{
  auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// 500 * 4 = 2000 pixels per side.
constexpr int kPixels = static_cast<int>(kBitmapSide * kBitmapScale);

// The shapes drawn into a cleared 2000 x 2000 ARGB surface.
struct PlainBitmap {
  PlainBitmap() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPixels, kPixels)) {}
  ~PlainBitmap() { cairo_surface_destroy(surface); }
  // The surface is reused across iterations, so CLEAR first wipes it to transparent. The operator
  // then goes back to OVER for the shapes. Flushing before the pixels are read makes Cairo's
  // drawing visible in the data pointer.
  void draw()
  {
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    drawShapes(cr, kBitmapScale);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  // Rows are addressed by Cairo's stride, which may exceed 4 * 2000 bytes. Each word is a
  // native-endian, premultiplied ARGB pixel.
  const std::uint32_t* row(int y) const
  {
    return reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                  static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface));
  }
  cairo_surface_t* surface;
};

void plainPng(benchmark::State& state)
{
  PlainBitmap bitmap;
  for (auto _ : state) {
    bitmap.draw();
    std::vector<unsigned char> bytes;
    cairo_surface_write_to_png_stream(bitmap.surface, appendBytes, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
}

void plainJpeg(benchmark::State& state)
{
  PlainBitmap bitmap;
  // A single RGB row, refilled for each scanline.
  std::vector<unsigned char> rgb(static_cast<std::size_t>(kPixels) * 3);
  unsigned long bytes = 0;
  for (auto _ : state) {
    bitmap.draw();
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    // libjpeg allocates output while it compresses; it is released with free once the iteration is
    // done.
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = kPixels;
    info.image_height = kPixels;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Quality 99, with baseline-compatible quantisation tables forced.
    jpeg_set_quality(&info, 99, TRUE);
    // Full-resolution colour, as the export writes its high-quality JPEGs.
    info.comp_info[0].h_samp_factor = 1;
    info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < kPixels; ++y) {
      // Premultiplied pixels laid onto grey 0.4, as the export lays them.
      const std::uint32_t* words = bitmap.row(y);
      for (int x = 0; x < kPixels; ++x) {
        const std::uint32_t w = words[x];
        // inverse is 255 minus alpha, and grey 0.4 is 102/255. A clear pixel gives (102 * 255 +
        // 127) / 255 = 102. A premultiplied red 128 at alpha 128 gives 128 + (102 * 127 + 127) /
        // 255 = 128 + 51 = 179. Premultiplied channels never exceed alpha, so the sum stays within
        // 255.
        const unsigned inverse = 255 - (w >> 24);
        rgb[x * 3 + 0] = static_cast<unsigned char>(((w >> 16) & 0xff) + (102 * inverse + 127) / 255);
        rgb[x * 3 + 1] = static_cast<unsigned char>(((w >> 8) & 0xff) + (102 * inverse + 127) / 255);
        rgb[x * 3 + 2] = static_cast<unsigned char>((w & 0xff) + (102 * inverse + 127) / 255);
      }
      JSAMPROW line = rgb.data();
      jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    benchmark::DoNotOptimize(output);
    std::free(output);
    // Set after jpeg_finish_compress, when the in-memory size is final.
    bytes = size;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void plainTiff(benchmark::State& state)
{
  PlainBitmap bitmap;
  // A file in shared memory, named by process id so that concurrent runs do not collide. It is
  // rewritten in every iteration and removed after the loop.
  const std::string path = "/dev/shm/morvalis-bench-" + std::to_string(::getpid()) + ".tiff";
  std::vector<unsigned char> row(static_cast<std::size_t>(kPixels) * 4);
  for (auto _ : state) {
    bitmap.draw();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // Associated alpha means premultiplied, which matches Cairo's pixels, so the channels are
    // copied without unpremultiplying.
    const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(kPixels));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(kPixels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Passing 0 lets libtiff choose the rows per strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    for (int y = 0; y < kPixels; ++y) {
      const std::uint32_t* words = bitmap.row(y);
      for (int x = 0; x < kPixels; ++x) {
        const std::uint32_t w = words[x];
        // Reorders each ARGB word into R, G, B, A bytes.
        row[x * 4 + 0] = static_cast<unsigned char>(w >> 16);
        row[x * 4 + 1] = static_cast<unsigned char>(w >> 8);
        row[x * 4 + 2] = static_cast<unsigned char>(w);
        row[x * 4 + 3] = static_cast<unsigned char>(w >> 24);
      }
      TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
  }
  std::remove(path.c_str());
}

// giflib's output callback: appends to the vector in UserData and returns length to report that
// every byte was taken.
int appendGifBytes(GifFileType* gif, const GifByteType* data, int length)
{
  auto* bytes = static_cast<std::vector<unsigned char>*>(gif->UserData);
  bytes->insert(bytes->end(), data, data + length);
  return length;
}

void plainGif(benchmark::State& state)
{
  PlainBitmap bitmap;
  // Quantising needs the whole image, so the RGBA buffer holds all 2000 x 2000 pixels. The indexes
  // buffer holds one byte per pixel.
  std::vector<unsigned char> rgba(static_cast<std::size_t>(kPixels) * kPixels * 4);
  std::vector<unsigned char> indexes(static_cast<std::size_t>(kPixels) * kPixels);
  for (auto _ : state) {
    bitmap.draw();
    // Laid onto white, as the export lays them onto its matte.
    for (int y = 0; y < kPixels; ++y) {
      const std::uint32_t* words = bitmap.row(y);
      unsigned char* out = rgba.data() + static_cast<std::size_t>(y) * kPixels * 4;
      for (int x = 0; x < kPixels; ++x) {
        const std::uint32_t w = words[x];
        const unsigned inverse = 255 - (w >> 24);
        // Adding inverse to a premultiplied channel composites it over white, so a clear pixel
        // becomes 255, 255, 255. Alpha is then forced opaque.
        out[x * 4 + 0] = static_cast<unsigned char>(((w >> 16) & 0xff) + inverse);
        out[x * 4 + 1] = static_cast<unsigned char>(((w >> 8) & 0xff) + inverse);
        out[x * 4 + 2] = static_cast<unsigned char>((w & 0xff) + inverse);
        out[x * 4 + 3] = 255;
      }
    }
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), kPixels, kPixels, 0);
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) != LIQ_OK) {
      state.SkipWithError("quantising failed");
      return;
    }
    liq_set_dithering_level(result, 1.0f);
    liq_write_remapped_image(result, image, indexes.data(), indexes.size());
    const liq_palette* palette = liq_get_palette(result);
    // The map is always 256 entries. Entries past palette->count stay zero, which is black.
    std::vector<GifColorType> colors(256);
    for (unsigned i = 0; i < palette->count; ++i) {
      colors[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    }
    std::vector<unsigned char> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, appendGifBytes, &error);
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    // Colour resolution 8, background index 0 and no global map. The single image below carries
    // its own map and is not interlaced.
    EGifPutScreenDesc(gif, kPixels, kPixels, 8, 0, nullptr);
    EGifPutImageDesc(gif, 0, 0, kPixels, kPixels, false, map);
    for (int y = 0; y < kPixels; ++y) {
      EGifPutLine(gif, indexes.data() + static_cast<std::size_t>(y) * kPixels, kPixels);
    }
    // Closing writes the trailer into bytes, before the map and the quantiser objects are freed.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    liq_result_destroy(result);
    liq_image_destroy(image);
    liq_attr_destroy(attr);
    benchmark::DoNotOptimize(bytes.data());
  }
}

// A fresh stream and surface in each iteration. cairo_surface_finish writes the whole document
// into bytes before the surface is destroyed. Scale is 1 because the page is sized in points.
template <typename MakeSurface>
void plainVector(benchmark::State& state, MakeSurface makeSurface, double alpha = 1.0)
{
  for (auto _ : state) {
    std::vector<unsigned char> bytes;
    cairo_surface_t* surface = makeSurface(&bytes);
    cairo_t* cr = cairo_create(surface);
    drawShapes(cr, 1.0, alpha);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    benchmark::DoNotOptimize(bytes.data());
  }
}

void plainPdf(benchmark::State& state)
{
  plainVector(state, [](std::vector<unsigned char>* bytes) {
    return cairo_pdf_surface_create_for_stream(appendBytes, bytes, kA4Width, kA4Height);
  });
}

void plainEps(benchmark::State& state)
{
  plainVector(state, [](std::vector<unsigned char>* bytes) {
    cairo_surface_t* surface = cairo_ps_surface_create_for_stream(appendBytes, bytes, kA4Width, kA4Height);
    // Turns the PostScript surface into an Encapsulated PostScript one before anything is drawn.
    cairo_ps_surface_set_eps(surface, true);
    return surface;
  });
}

// The shapes at half opacity: an EPS page turns them into pictures. The export draws them as one
// group; the plain loop leaves Cairo a picture for each piece of the area they cover.
void plainTranslucentEps(benchmark::State& state)
{
  plainVector(
      state,
      [](std::vector<unsigned char>* bytes) {
        cairo_surface_t* surface = cairo_ps_surface_create_for_stream(appendBytes, bytes, kA4Width, kA4Height);
        cairo_ps_surface_set_eps(surface, true);
        return surface;
      },
      0.5);
}

void plainSvg(benchmark::State& state)
{
  plainVector(state, [](std::vector<unsigned char>* bytes) {
    return cairo_svg_surface_create_for_stream(appendBytes, bytes, kA4Width, kA4Height);
  });
}

// The drawing alone, without encoding: the export's offscreen frame beside the plain loop.
// The frame alone, in one band on one thread (like for like with the plain loop) or in up to six
// bands on as many threads (what an export gets); "bands" is the most it may use.
void exportFrameOnly(benchmark::State& state)
{
  ExportArtwork artwork({kBitmapSide, kBitmapSide});
  // state.range(0) is 1 or 6, per the registration below.
  artwork.renderer.setMaximumBandCount(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(artwork.renderer.renderBitmap(kBitmapScale));
  }
}

void plainDrawOnly(benchmark::State& state)
{
  PlainBitmap bitmap;
  for (auto _ : state) {
    bitmap.draw();
    // Only the drawing is timed; the first row's pointer keeps the work from being dropped.
    benchmark::DoNotOptimize(bitmap.row(0));
  }
}

// ---- The exports ----

constexpr pf::Size kBitmapArtboard{kBitmapSide, kBitmapSide};
constexpr pf::Size kA4Artboard{kA4Width, kA4Height};

void exportPng(benchmark::State& state)
{
  measureExport(state, "png", kBitmapArtboard, kBitmapScale);
}
void exportJpeg(benchmark::State& state)
{
  measureExport(state, "jpg", kBitmapArtboard, kBitmapScale);
}
void exportTiff(benchmark::State& state)
{
  measureExport(state, "tiff", kBitmapArtboard, kBitmapScale);
}
void exportGif(benchmark::State& state)
{
  measureExport(state, "gif", kBitmapArtboard, kBitmapScale);
}
void exportPdf(benchmark::State& state)
{
  measureExport(state, "pdf", kA4Artboard, 1.0);
}
void exportEps(benchmark::State& state)
{
  measureExport(state, "eps", kA4Artboard, 1.0);
}
void exportTranslucentEps(benchmark::State& state)
{
  // Same A4 EPS as exportEps, but with every shape's fill opacity at 0.5.
  measureExport(state, "eps", kA4Artboard, 1.0, 0.5);
}
void exportSvg(benchmark::State& state)
{
  measureExport(state, "svg", kA4Artboard, 1.0);
}

// The frame draws on several threads with six bands, so the time is measured as real time rather
// than the main thread's CPU time. Each export below is registered next to its plain baseline, so
// results read in pairs.
BENCHMARK(exportFrameOnly)->ArgName("bands")->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(plainDrawOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(exportPng)->Unit(benchmark::kMillisecond);
BENCHMARK(plainPng)->Unit(benchmark::kMillisecond);
BENCHMARK(exportJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(plainJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(exportTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(plainTiff)->Unit(benchmark::kMillisecond);
BENCHMARK(exportGif)->Unit(benchmark::kMillisecond);
BENCHMARK(plainGif)->Unit(benchmark::kMillisecond);
BENCHMARK(exportPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(plainPdf)->Unit(benchmark::kMillisecond);
BENCHMARK(exportEps)->Unit(benchmark::kMillisecond);
BENCHMARK(plainEps)->Unit(benchmark::kMillisecond);
BENCHMARK(exportTranslucentEps)->Unit(benchmark::kMillisecond);
BENCHMARK(plainTranslucentEps)->Unit(benchmark::kMillisecond);
BENCHMARK(exportSvg)->Unit(benchmark::kMillisecond);
BENCHMARK(plainSvg)->Unit(benchmark::kMillisecond);

}  // namespace
