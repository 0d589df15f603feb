// Documents and pictures made to hurt, each beside a plain one of the same size: a colour in the
// older archive form whose array elements are runs of empty structures (read), a document of 300
// records naming one unknown class of 64 KB and one whose editor stacking order holds a million
// numbers (opened), a document of 20 import boxes each holding a small file of a large picture (a
// 31 KB PNG of 16,000 x 16,000 pixels, or a 6 KB SVG holding a picture of 6,000 x 6,000) beside 20
// boxes of plain pictures of the same file sizes and a document of 40 plain pictures (opened and
// generated), and pictures of small files that claim huge sizes (a PNG and a GIF) and an honest
// photo JPEG written as the symbol of an SVG export, each beside a PNG of noise of its file size.

#include "HostileFileBenchSupport.h"

namespace {

using namespace hostilebench;

// ---- Older colour archives ----

// An archived colour whose one value is an array of `count` elements of the type `element`,
// followed by `data` (the elements' values), as the older non-keyed archives are written.
std::vector<std::uint8_t> typedStreamArray(std::size_t count, const std::string& element, std::size_t dataBytes,
                                           std::uint8_t filler)
{
  std::vector<std::uint8_t> bytes = {0x04, 0x0b};
  const auto append = [&bytes](std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); };
  const auto newString = [&](const std::string& text) {
    bytes.insert(bytes.end(), {0x84, 0x82});
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(text.size() >> shift));
    }
    append(text);
  };
  append("streamtyped");
  bytes.insert(bytes.end(), {0x81, 0xe8, 0x03});
  newString("@");
  bytes.insert(bytes.end(), {0x84, 0x84});
  newString("NSColor");
  bytes.insert(bytes.end(), {0x00, 0x84});
  newString("NSObject");
  bytes.insert(bytes.end(), {0x00, 0x85});
  // (Begun as a string: GCC 12 misreads the copy of a literal put before a temporary.)
  newString(std::string("[") + std::to_string(count) + element + "]");
  bytes.insert(bytes.end(), dataBytes, filler);
  bytes.push_back(0x86);
  return bytes;
}

// 60,000 elements of 20,000 empty structures and a character each: 100 KB (the fuzz corpus's
// empty-structures.typedstream).
void TypedStreamOfEmptyStructures(benchmark::State& state)
{
  pf::setLogEcho(false);
  std::string element;
  for (int i = 0; i < 20000; ++i) {
    element += "{}";
  }
  const std::vector<std::uint8_t> bytes = typedStreamArray(60000, element + "c", 60000, 0x01);
  measure(state, bytes.size(), [&] { benchmark::DoNotOptimize(pf::unarchiveTypedStreamColor(bytes)); });
}

// The same size of small integers, read as values: an array of 99,960 one-byte integers.
void TypedStreamPlainOfTheSameSize(benchmark::State& state)
{
  pf::setLogEcho(false);
  const std::size_t size = typedStreamArray(60000, std::string(40000, ' '), 60000, 0x01).size();
  const std::vector<std::uint8_t> bytes = typedStreamArray(size - 100, "i", size - 100, 0x01);
  measure(state, bytes.size(), [&] { benchmark::DoNotOptimize(pf::unarchiveTypedStreamColor(bytes)); });
}

// ---- The editor's stacking order ----

struct DocumentEnvironment {
  DocumentEnvironment()
  {
    pf::setLogEcho(false);
    pf::RunLoop::setCurrent(&runLoop);
    defaults = installBenchDefaults();
    defaults->registerDefaults(PreferenceDefaults::table());
    registerNodeClasses();
  }
  pf::ManualRunLoop runLoop;
  std::shared_ptr<pf::UserDefaults> defaults;
};

pf::PlistValue::Dictionary documentFile(std::int64_t stackingNumbers)
{
  pf::PlistValue::Dictionary file;
  file.set("Version", pf::PlistValue("3.0.0"));
  file.set("Nodes", pf::PlistValue(pf::PlistValue::Array{}));
  file.set("Connections", pf::PlistValue(pf::PlistValue::Array{}));
  if (stackingNumbers > 0) {
    file.set("Node editor stacking order", pf::PlistValue(pf::PlistValue::Array(static_cast<std::size_t>(stackingNumbers),
                                                                               pf::PlistValue(7))));
  }
  return file;
}

void OpenDocumentWithStackingOrderOfNumbers(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentFile(state.range(0));
  measure(state, 0, [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

void OpenPlainDocument(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentFile(0);
  measure(state, 0, [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

// 300 records of one unknown class whose name is 64 KB (the binary form stores it once: the
// fuzz corpus's one-long-string-300-times.bplist, 76,829 bytes), or of a short unknown name
// each with 170 bytes of other text. "file KB" is the size of the binary form.
pf::PlistValue::Dictionary documentOfUnknownRecords(const std::string& className, std::size_t textBytes)
{
  pf::PlistValue::Dictionary file = documentFile(0);
  pf::PlistValue::Array records;
  for (int i = 0; i < 300; ++i) {
    pf::PlistValue::Dictionary record;
    record.set("Node class", pf::PlistValue(className));
    record.set("Node id", pf::PlistValue(std::to_string(i + 2)));
    if (textBytes > 0) {
      record.set("Note", pf::PlistValue(std::string(textBytes, 'n')));
    }
    records.emplace_back(std::move(record));
  }
  file.set("Nodes", pf::PlistValue(std::move(records)));
  return file;
}

void OpenDocumentNamingALongClass(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentOfUnknownRecords("Unknown" + std::string(65536, 'x'), 0);
  measure(state, 76829, [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

void OpenDocumentNamingShortClassesOfTheSameSize(benchmark::State& state)
{
  static DocumentEnvironment environment;
  const pf::PlistValue::Dictionary file = documentOfUnknownRecords("UnknownNode", 170);
  measure(state, pf::binaryPropertyList(pf::PlistValue(file))->size(), [&] {
    MVDocument document;
    document.loadFromFileDictionary(file);
  });
}

// ---- A document of many small files of large pictures ----

// A PNG of `bytes` or a little more of noise (which deflate cannot shrink), 72 dpi.
std::vector<std::uint8_t> noisePng(std::size_t bytes, std::uint32_t seed)
{
  return testsupport::noisePng(std::max(1, static_cast<int>(std::sqrt(static_cast<double>(bytes) / 3.0)) + 1), seed);
}

std::vector<std::uint8_t> svgHoldingPng(const std::vector<std::uint8_t>& png)
{
  const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><image width=\"100\" "
                           "height=\"100\" href=\"data:image/png;base64," +
                           pf::base64Encoded(png) + "\"/></svg>";
  return {text.begin(), text.end()};
}

// ---- SVG export of pictures ----

// A picture file as an import box holds it: its bytes, and the picture read from them (as the
// window reads it, a picture over its file's budget reduced), beside them under "[NSImage]".
struct StoredPicture {
  explicit StoredPicture(const std::vector<std::uint8_t>& file) : store(std::make_shared<MVSharedGraphicsStore>())
  {
    store->storeSharedElementGraphicObject(
        std::make_shared<const pf::PackedBytes>(std::make_shared<const std::vector<std::uint8_t>>(file)), "picture");
    if (std::optional<pf::Image> image = pf::Image::fromData(file)) {
      store->storeSharedElementGraphicObject(std::make_shared<const pf::Image>(std::move(*image)), "picture[NSImage]");
    }
  }
  std::shared_ptr<MVSharedGraphicsStore> store;
};

// The symbols of an output that shows the picture once.
void writePictureSymbol(const StoredPicture& picture)
{
  auto output = std::make_shared<MVElementGroup>();
  auto image = std::make_shared<MVElementImage>();
  image->setImageName("picture[NSImage]");
  image->setWidth(10);
  image->setHeight(10);
  output->addElementWithoutRecalculatingPivot(image);
  const MVSvgExportBody body(output, picture.store.get(), MVSvgExportBody::Artboard{pf::Size(10, 10)});
  benchmark::DoNotOptimize(body.symbolDefinitionsString());
}

std::vector<std::uint8_t> corpusImage(const std::string& name)
{
  std::ifstream stream(std::string(MORV_BENCH_SVG_CORPUS_DIR) + "/../image/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// A 3,000 x 2,000 photo as a camera writes it (a JPEG of gradients under fine noise), about 1 MB.
std::vector<std::uint8_t> photoJpeg()
{
  std::optional<pf::Bitmap> bitmap = pf::Bitmap::create(3000, 2000);
  std::uint32_t state = 1;
  for (int y = 0; y < bitmap->height(); ++y) {
    for (int x = 0; x < bitmap->width(); ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 28);
      bitmap->setPixel(x, y, {static_cast<std::uint8_t>(x / 12 + noise), static_cast<std::uint8_t>(y / 8 + noise),
                              static_cast<std::uint8_t>(128 + noise), 255});
    }
  }
  return *pf::encodeJpeg(*bitmap, 0.8, {255, 255, 255, 255});
}

// 0: a PNG of 8,000 x 8,000 pixels in 8 KB (read at a quarter of them); 1: the corpus's GIF whose
// 43 bytes claim 11,016 x 18,945 pixels (read at a ninth); 2: an honest photo JPEG (its own bytes
// are embedded).
const std::vector<std::uint8_t>& pictureFile(std::int64_t which)
{
  static const std::vector<std::uint8_t> files[] = {testsupport::flatPngBomb(8000, 8000),
                                                    corpusImage("gif-frame-off-screen-11016x18945.gif"), photoJpeg()};
  return files[which];
}

void SvgExportPictureSymbol(benchmark::State& state)
{
  const std::vector<std::uint8_t>& file = pictureFile(state.range(0));
  const StoredPicture picture(file);
  measure(state, file.size(), [&] { writePictureSymbol(picture); });
}

// A PNG of noise of the same file size, which its file holds whole.
void SvgExportPlainPictureOfTheSameSize(benchmark::State& state)
{
  const std::size_t bytes = pictureFile(state.range(0)).size();
  const StoredPicture picture(noisePng(bytes, 7));
  measure(state, bytes, [&] { writePictureSymbol(picture); });
}

// 20 boxes of small files of large pictures (`svg`: SVG files that hold them), each different,
// beside 20 boxes of plain pictures of the same file sizes; `plain` makes all 40 plain. The total
// of the files' sizes in "file KB".
pf::PlistValue::Dictionary documentOfPictures(bool svg, bool plain, std::size_t* fileBytes)
{
  constexpr int kEach = 20;
  std::vector<std::vector<std::uint8_t>> files;
  for (int i = 0; i < kEach; ++i) {
    std::vector<std::uint8_t> bomb = svg ? svgHoldingPng(testsupport::flatPngBomb(6000 - i, 6000))
                                         : testsupport::flatPngBomb(16000 - i, 16000);
    std::vector<std::uint8_t> same = noisePng(bomb.size(), static_cast<std::uint32_t>(2 * i));
    if (svg) {
      same = svgHoldingPng(noisePng(bomb.size() * 3 / 4, static_cast<std::uint32_t>(2 * i)));
    }
    std::vector<std::uint8_t> other = noisePng(bomb.size(), static_cast<std::uint32_t>(2 * i + 1));
    if (svg) {
      other = svgHoldingPng(noisePng(bomb.size() * 3 / 4, static_cast<std::uint32_t>(2 * i + 1)));
    }
    files.push_back(plain ? std::move(other) : std::move(bomb));
    files.push_back(std::move(same));
  }
  MVDocument document;
  std::vector<std::string> ids;
  const std::vector<std::uint8_t> placeholder = noisePng(16, 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto* box = dynamic_cast<ElementImportNode*>(document.nodeController().addNodeOfClass(
        "ElementImportNode", {static_cast<double>(i % 8) * 200.0, static_cast<double>(i / 8) * 200.0}, false));
    (void)box->setGraphicsData(placeholder, "picture.png", "picture.png", false);
    ids.push_back(box->nodeId());
  }
  pf::PlistValue::Dictionary file = document.fileDictionaryForSaving();
  *fileBytes = 0;
  for (pf::PlistValue& record : file.find("Nodes")->mutableArray()) {
    pf::PlistValue::Dictionary& node = record.mutableDictionary();
    const auto box = std::find(ids.begin(), ids.end(), node.find("Node id")->stringOr());
    if (box == ids.end()) {
      continue;
    }
    const std::vector<std::uint8_t>& bytes = files[static_cast<std::size_t>(box - ids.begin())];
    *fileBytes += bytes.size();
    for (pf::PlistValue& parameter : node.find("Parameters")->mutableArray()) {
      if (parameter.find("Parameter name")->stringOr() == "Import file") {
        parameter.set("File Data", pf::PlistValue::data(bytes));
      }
    }
  }
  return file;
}

// MORVALIS_BENCH_KEEP_DOCUMENT names where openDocumentOfPictures writes the document of the
// case (to open it in the application).
// Opens the document and generates it (each box reads its file as it is asked for it). "CPU s"
// of every thread, "peak MB" the resident peak above the resident size before, "pictures MB"
// the bitmaps held once it is open (both in MiB, as /proc reports the resident sizes).
void openDocumentOfPictures(benchmark::State& state, bool plain)
{
  static DocumentEnvironment environment;
  std::size_t fileBytes = 0;
  const pf::PlistValue::Dictionary file = documentOfPictures(state.range(0) == 1, plain, &fileBytes);
  if (const char* kept = std::getenv("MORVALIS_BENCH_KEEP_DOCUMENT"); kept != nullptr && *kept != '\0') {
    pf::writePropertyListFile(pf::PlistValue(file), kept);
  }
  double cpu = 0.0;
  double peakMB = 0.0;
  double picturesMB = 0.0;
  for (auto _ : state) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double residentBefore = heapcounter::statusMB("VmRSS");
    const std::size_t bitmapsBefore = pf::Bitmap::liveBytes();
    const double cpuStart = importbench::processSeconds();
    {
      MVDocument document;
      document.loadFromFileDictionary(file);
      environment.runLoop.advance(MVNodeController::kRegenerationDelay);
      picturesMB = static_cast<double>(pf::Bitmap::liveBytes() - bitmapsBefore) / (1024.0 * 1024.0);
    }
    cpu = importbench::processSeconds() - cpuStart;
    peakMB = std::max(peakMB, heapcounter::statusMB("VmHWM") - residentBefore);
  }
  state.counters["file KB"] = static_cast<double>(fileBytes) / 1.0e3;
  state.counters["CPU s"] = cpu;
  state.counters["peak MB"] = peakMB;
  state.counters["pictures MB"] = picturesMB;
}

// Arg 0: PNG files of 16,000 x 16,000 pixels; 1: SVG files holding pictures of 6,000 x 6,000.
void OpenDocumentOfManySmallFilesOfLargePictures(benchmark::State& state)
{
  openDocumentOfPictures(state, false);
}

void OpenDocumentOfPlainPicturesOfTheSameSizes(benchmark::State& state)
{
  openDocumentOfPictures(state, true);
}

BENCHMARK(SvgExportPictureSymbol)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(SvgExportPlainPictureOfTheSameSize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentNamingALongClass)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentNamingShortClassesOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedStreamOfEmptyStructures)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedStreamPlainOfTheSameSize)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentWithStackingOrderOfNumbers)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenPlainDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentOfManySmallFilesOfLargePictures)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenDocumentOfPlainPicturesOfTheSameSizes)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
