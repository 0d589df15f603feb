#include "Platform/GifWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <dlfcn.h>
#include <gif_lib.h>
#include <libimagequant.h>

#include "Platform/Log.h"

namespace pf {

namespace {

int gifOutput(GifFileType* gif, const GifByteType* data, int length)
{
  auto* output = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  output->insert(output->end(), data, data + length);
  return length;
}

struct LiqAttrDeleter {
  void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
};
struct LiqImageDeleter {
  void operator()(liq_image* image) const { liq_image_destroy(image); }
};
struct LiqResultDeleter {
  void operator()(liq_result* result) const { liq_result_destroy(result); }
};
struct ColorMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
struct GifFileDeleter {
  void operator()(GifFileType* gif) const
  {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};

// The quantiser's speed, 1 (slowest, best) to 10. 7 is the fastest that still keeps every bit of
// the input (8 and up drop the lowest, which costs flat colours a level each) and refines its
// palette once; with one thread it remaps without its edge-aware dither map. Measured on a
// poster with a photograph: a third of the CPU of its default of 4, for a mean error per channel
// of 0.7 levels instead of 0.6 (ffmpeg's palettegen and paletteuse: 0.8).
constexpr int kQuantizerSpeed = 7;
// The palette is chosen from every other pixel of every other row (staggered, so that each row
// and each column is sampled): a quarter of the pixels tell the colours apart about as well as
// all of them, for a third of the cost. The remapping takes every pixel. Frames smaller than this
// on a side are sampled whole.
constexpr int kSampledFromSide = 64;
// Floyd-Steinberg at full strength: gradients and photographs keep their tones.
constexpr float kDitheringLevel = 1.0f;

// libimagequant runs parts of its work in OpenMP teams where it is built with OpenMP (Debian's
// is): every call then starts a team of one thread per core, whose threads spin while they
// wait, several times the CPU of the work itself. The quantiser keeps to the calling thread
// instead (the OpenMP thread count is a per-thread setting); frames run side by side on the
// caller's threads. Nothing happens where the quantiser is built without OpenMP.
void keepQuantizerOnThisThread()
{
  using SetThreadCount = void(int);
  static SetThreadCount* const setThreadCount =
      reinterpret_cast<SetThreadCount*>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  thread_local bool kept = false;
  if (setThreadCount != nullptr && !kept) {
    setThreadCount(1);
    kept = true;
  }
}

// The quantiser's progress report: 1 goes on, 0 stops the work (it then answers LIQ_ABORTED).
int goOnUnlessStopped(float /*percent*/, void* shouldStop)
{
  return (*static_cast<const GifWriter::StopQuery*>(shouldStop))() ? 0 : 1;
}

}  // namespace

std::optional<GifWriter::QuantizedFrame> GifWriter::quantize(const Bitmap& frame, const StopQuery& shouldStop)
{
  keepQuantizerOnThisThread();
  if (shouldStop && shouldStop()) {
    return std::nullopt;
  }
  const int width = frame.width();
  const int height = frame.height();
  // GIF has one transparent index: below half alpha is transparent, the rest opaque.
  std::unique_ptr<std::uint8_t[]> rgba = frame.toStraightRgba();
  const std::size_t count = static_cast<std::size_t>(width) * height;
  bool hasTransparency = false;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = rgba.get() + i * 4;
    if (p[3] < 128) {
      std::memset(p, 0, 4);
      hasTransparency = true;
    } else {
      p[3] = 255;
    }
  }
  std::unique_ptr<liq_attr, LiqAttrDeleter> attr(liq_attr_create());
  if (!attr) {
    log("Error, GIF encoding failed: quantiser could not start");
    return std::nullopt;
  }
  liq_set_max_colors(attr.get(), 256);
  liq_set_speed(attr.get(), kQuantizerSpeed);
  if (shouldStop) {
    liq_attr_set_progress_callback(attr.get(), goOnUnlessStopped, const_cast<StopQuery*>(&shouldStop));
  }
  std::unique_ptr<liq_image, LiqImageDeleter> image(liq_image_create_rgba(attr.get(), rgba.get(), width, height, 0));
  if (!image) {
    log("Error, GIF encoding failed: quantiser refused a %d x %d image", width, height);
    return std::nullopt;
  }
  std::vector<std::uint8_t> sample;
  std::unique_ptr<liq_image, LiqImageDeleter> sampled;
  if (width >= kSampledFromSide && height >= kSampledFromSide) {
    const int sampleWidth = width / 2;
    const int sampleHeight = height / 2;
    sample.resize(static_cast<std::size_t>(sampleWidth) * sampleHeight * 4);
    bool sampledTransparency = false;
    for (int y = 0; y < sampleHeight; ++y) {
      for (int x = 0; x < sampleWidth; ++x) {
        // Even rows take the even columns, odd rows the odd ones.
        const std::size_t from = (static_cast<std::size_t>(y * 2 + (x & 1)) * width + x * 2 + (y & 1)) * 4;
        std::uint8_t* to = sample.data() + (static_cast<std::size_t>(y) * sampleWidth + x) * 4;
        std::memcpy(to, rgba.get() + from, 4);
        sampledTransparency = sampledTransparency || to[3] == 0;
      }
    }
    // A frame with transparent pixels needs the transparent entry even when the sample missed
    // them: they would be remapped to an opaque colour.
    if (!sampledTransparency && hasTransparency) {
      std::memset(sample.data(), 0, 4);
    }
    sampled.reset(liq_image_create_rgba(attr.get(), sample.data(), sampleWidth, sampleHeight, 0));
    if (!sampled) {
      log("Error, GIF encoding failed: quantiser refused a %d x %d image", sampleWidth, sampleHeight);
      return std::nullopt;
    }
  }
  liq_result* rawResult = nullptr;
  const liq_error quantized = liq_image_quantize(sampled ? sampled.get() : image.get(), attr.get(), &rawResult);
  std::unique_ptr<liq_result, LiqResultDeleter> result(rawResult);
  if (quantized == LIQ_ABORTED) {
    return std::nullopt;
  }
  if (quantized != LIQ_OK || !result) {
    log("Error, GIF encoding failed: quantisation error %d", static_cast<int>(quantized));
    return std::nullopt;
  }
  liq_set_dithering_level(result.get(), kDitheringLevel);
  if (shouldStop) {
    liq_result_set_progress_callback(result.get(), goOnUnlessStopped, const_cast<StopQuery*>(&shouldStop));
  }
  QuantizedFrame indexed;
  indexed.width = width;
  indexed.height = height;
  indexed.indexes.resize(count);
  const liq_error remapped = liq_write_remapped_image(result.get(), image.get(), indexed.indexes.data(), count);
  if (remapped == LIQ_ABORTED) {
    return std::nullopt;
  }
  if (remapped != LIQ_OK) {
    log("Error, GIF encoding failed: remapping error");
    return std::nullopt;
  }
  const liq_palette* palette = liq_get_palette(result.get());
  const int colors = palette ? static_cast<int>(std::min(palette->count, 256u)) : 0;
  if (colors < 1) {
    log("Error, GIF encoding failed: empty palette");
    return std::nullopt;
  }
  for (int i = 0; i < colors; ++i) {
    const liq_color c = palette->entries[i];
    indexed.palette.push_back({c.r, c.g, c.b});
    if (c.a < 128 && indexed.transparentIndex < 0) {
      indexed.transparentIndex = i;
    }
  }
  return indexed;
}

struct GifWriter::State {
  int width = 0;
  int height = 0;
  std::optional<int> loopCount;
  std::vector<std::uint8_t> output;
  std::unique_ptr<GifFileType, GifFileDeleter> gif;
  int frames = 0;
  bool failed = false;
};

GifWriter::GifWriter(int width, int height, std::optional<int> loopCount) : state_(std::make_unique<State>())
{
  state_->width = width;
  state_->height = height;
  state_->loopCount = loopCount;
  if (width < 1 || height < 1 || width > 65535 || height > 65535 || !Bitmap::isAllowedSize(width, height)) {
    log("Error, GIF encoding failed: size %d x %d refused", width, height);
    state_->failed = true;
    return;
  }
  int error = 0;
  state_->gif.reset(EGifOpen(&state_->output, gifOutput, &error));
  if (!state_->gif) {
    log("Error, GIF encoding failed: %@", GifErrorString(error));
    state_->failed = true;
    return;
  }
  EGifSetGifVersion(state_->gif.get(), true);
  if (EGifPutScreenDesc(state_->gif.get(), width, height, 8, 0, nullptr) != GIF_OK) {
    log("Error, GIF encoding failed: %@", GifErrorString(state_->gif->Error));
    state_->failed = true;
    return;
  }
  if (loopCount) {
    const int loops = std::clamp(*loopCount, 0, 65535);
    const GifByteType application[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    const GifByteType loop[] = {1, static_cast<GifByteType>(loops & 0xff), static_cast<GifByteType>(loops >> 8)};
    if (EGifPutExtensionLeader(state_->gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(state_->gif.get(), sizeof application, application) != GIF_OK ||
        EGifPutExtensionBlock(state_->gif.get(), sizeof loop, loop) != GIF_OK ||
        EGifPutExtensionTrailer(state_->gif.get()) != GIF_OK) {
      log("Error, GIF encoding failed: %@", GifErrorString(state_->gif->Error));
      state_->failed = true;
    }
  }
}

GifWriter::~GifWriter() = default;

bool GifWriter::addFrame(const Bitmap& frame, double delaySeconds)
{
  if (!acceptsFrameOfSize(frame.width(), frame.height())) {
    return false;
  }
  return addQuantizedFrame(quantize(frame), delaySeconds);
}

bool GifWriter::acceptsFrameOfSize(int width, int height) const
{
  if (state_->failed) {
    return false;
  }
  if (!state_->gif) {
    log("Error, GIF frame added after the file was finished");
    return false;
  }
  if (width != state_->width || height != state_->height) {
    log("Error, GIF frame of %d x %d does not match the animation's %d x %d", width, height, state_->width,
        state_->height);
    return false;
  }
  return true;
}

bool GifWriter::addQuantizedFrame(std::optional<QuantizedFrame> indexed, double delaySeconds)
{
  if (indexed && !acceptsFrameOfSize(indexed->width, indexed->height)) {
    return false;
  }
  if (!indexed) {
    state_->failed = true;
    return false;
  }
  GifFileType* gif = state_->gif.get();
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_BACKGROUND;
  control.UserInputFlag = false;
  const double hundredths = std::isfinite(delaySeconds) ? std::round(delaySeconds * 100.0) : 0.0;
  control.DelayTime = static_cast<int>(std::clamp(hundredths, 0.0, 65535.0));
  control.TransparentColor = indexed->transparentIndex < 0 ? NO_TRANSPARENT_COLOR : indexed->transparentIndex;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);

  // The palette is padded to a power of two, as the format requires.
  int mapSize = 2;
  while (mapSize < static_cast<int>(indexed->palette.size())) {
    mapSize *= 2;
  }
  std::vector<GifColorType> colors(static_cast<std::size_t>(mapSize), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < indexed->palette.size() && i < colors.size(); ++i) {
    colors[i] = {indexed->palette[i][0], indexed->palette[i][1], indexed->palette[i][2]};
  }
  std::unique_ptr<ColorMapObject, ColorMapDeleter> map(GifMakeMapObject(mapSize, colors.data()));
  bool ok = map && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof extension, extension) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, state_->width, state_->height, false, map.get()) == GIF_OK;
  for (int y = 0; ok && y < state_->height; ++y) {
    ok = EGifPutLine(gif, indexed->indexes.data() + static_cast<std::size_t>(y) * state_->width, state_->width) ==
         GIF_OK;
  }
  if (!ok) {
    log("Error, GIF encoding failed: %@", map ? GifErrorString(gif->Error) : "no colour map");
    state_->failed = true;
    return false;
  }
  ++state_->frames;
  return true;
}

std::size_t GifWriter::byteCount() const
{
  return state_->output.size();
}

std::optional<std::vector<std::uint8_t>> GifWriter::finish()
{
  if (!state_->gif) {
    return std::nullopt;
  }
  // Closing writes the trailer; its result matters here, so the handle is closed by hand.
  int error = 0;
  const int closed = EGifCloseFile(state_->gif.release(), &error);
  if (state_->failed) {
    return std::nullopt;
  }
  if (closed != GIF_OK) {
    log("Error, GIF encoding failed: %@", GifErrorString(error));
    return std::nullopt;
  }
  if (state_->frames == 0) {
    log("Error, GIF encoding failed: no frames");
    return std::nullopt;
  }
  return std::move(state_->output);
}

}  // namespace pf
