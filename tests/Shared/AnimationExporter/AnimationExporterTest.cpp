#include "Shared/AnimationExporter/AnimationExporter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <unistd.h>

#include "Platform/ImageCodec.h"
#include "Support/LogCapture.h"
#include "Support/GifReadBack.h"
#include "Support/MovieProbe.h"
#include "Support/WorkGate.h"

namespace {

namespace fs = std::filesystem;
using testsupport::GifRead;
using testsupport::LogCapture;
using testsupport::readGif;

std::vector<std::uint8_t> fileBytes(const fs::path& path)
{
  std::ifstream stream(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::string fileText(const fs::path& path)
{
  const std::vector<std::uint8_t> bytes = fileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A frame: left half opaque red, one half-transparent blue pixel at (1, 1), the rest transparent.
std::shared_ptr<const pf::Bitmap> testFrame(int width, int height)
{
  auto bitmap = pf::Bitmap::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      bitmap->setPixel(x, y, {255, 0, 0, 255});
    }
  }
  bitmap->setPixel(width - 2, 1, {0, 0, 255, 128});
  return std::make_shared<const pf::Bitmap>(std::move(*bitmap));
}

class AnimationExporterTest : public ::testing::Test {
protected:
  AnimationExporterTest()
  {
    folder_ = fs::temp_directory_path() /
              ("morvalis-animation-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~AnimationExporterTest() override { fs::remove_all(folder_); }

  std::vector<std::string> folderEntries() const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Configured as the document's export configures it.
  void configure(const std::string& format, long long frames, bool loop = true)
  {
    exporter.reset();
    exporter.setExportFormat(format);
    exporter.setExportPath(folder_ / ("anim." + format));
    const bool animatedFile = format == "gif" || format == "mov" || format == "mp4" || format == "mpeg4";
    exporter.setAnimationExportMode(animatedFile ? AnimationExporter::kExportModeAnimatedFile
                                                 : AnimationExporter::kExportModeImages);
    exporter.setExpectedFrames(frames);
    exporter.setExportAnimationLoopFlag(loop);
  }

  LogCapture log;
  fs::path folder_;
  AnimationExporter exporter;
};

TEST_F(AnimationExporterTest, FrameFilesAreNumberedWithDigitsForTheExpectedFrames)
{
  struct Case {
    long long expected;
    long long frame;
    const char* name;
  };
  for (const Case& c : {Case{99, 0, "anim_00.png"}, Case{99, 98, "anim_98.png"}, Case{100, 7, "anim_007.png"},
                        Case{9999, 12, "anim_0012.png"}, Case{99999, 3, "anim_00003.png"},
                        Case{100000, 3, "anim_000003.png"}}) {
    SCOPED_TRACE(c.expected);
    configure("png", c.expected);
    EXPECT_EQ(exporter.frameFilePath(c.frame), folder_ / c.name);
  }
}

// The numbered files appear beside the target only at the finish, each one readable, from 0.
TEST_F(AnimationExporterTest, FrameFilesAppearAtTheFinishAndReadBack)
{
  for (const std::string format : {"png", "jpg", "pdf"}) {
    SCOPED_TRACE(format);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    configure(format, 3);
    for (int i = 0; i < 3; ++i) {
      exporter.addFrame(testFrame(12, 8), 0.1);
    }
    EXPECT_EQ(exporter.exportFrameCounter(), 3);
    for (const std::string& name : folderEntries()) {
      // Frames are written on the exporter's threads, each under a temporary name of its own.
      EXPECT_EQ(name.rfind(".", 0), 0u) << "only temporary files before the finish: " << name;
      EXPECT_NE(name.find(".morvalis-tmp-"), std::string::npos) << "only temporary files before the finish: " << name;
    }
    ASSERT_TRUE(exporter.finishExport());
    EXPECT_EQ(folderEntries(),
              (std::vector<std::string>{"anim_00." + format, "anim_01." + format, "anim_02." + format}));
    const std::vector<std::uint8_t> bytes = fileBytes(folder_ / ("anim_02." + format));
    if (format == "pdf") {
      EXPECT_EQ(pf::sniffImageFormat(bytes), pf::ImageFormat::Pdf);
    } else {
      const std::optional<pf::DecodedBitmap> decoded = pf::decodeBitmap(bytes);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->bitmap.width(), 12);
      EXPECT_EQ(decoded->bitmap.height(), 8);
    }
  }
}

// Abandoning (a cancel) leaves nothing new: earlier files under the same names keep their bytes.
TEST_F(AnimationExporterTest, AbandonedExportLeavesEarlierFilesAndNothingElse)
{
  std::ofstream(folder_ / "anim_00.png") << "earlier";
  std::ofstream(folder_ / "anim.mp4") << "earlier";
  std::ofstream(folder_ / "anim.gif") << "earlier";
  for (const std::string format : {"png", "mp4", "gif", "svg"}) {
    SCOPED_TRACE(format);
    configure(format, 10);
    exporter.setExportVideoCodec("avc1");
    if (format == "svg") {
      exporter.startExportSVGWithArtboardString("<svg>\n");
      exporter.exportAddFrameStringToSVG("<path d=\"M0,0\"/>\n", 0.1);
    } else {
      exporter.addFrame(testFrame(16, 16), 0.1);
      exporter.addFrame(testFrame(16, 16), 0.1);
    }
    EXPECT_FALSE(exporter.hasFailed()) << exporter.failureReason();
    exporter.abandonExport();
  }
  EXPECT_EQ(folderEntries(), (std::vector<std::string>{"anim.gif", "anim.mp4", "anim_00.png"}));
  EXPECT_EQ(fileText(folder_ / "anim_00.png"), "earlier");
  EXPECT_EQ(fileText(folder_ / "anim.mp4"), "earlier");
}

// Each frame is a group with an id of its own (no blanks) shown in its own quarter of the time;
// the ids the fragments repeat are made unique per frame, references follow them, and references
// to the shared symbols stay.
TEST_F(AnimationExporterTest, AnimatedSVGHasUniqueIdsAndFrameTimeSlices)
{
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    configure("svg", 4, loop);
    exporter.startExportSVGWithArtboardString(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\n"
        "<defs><symbol id=\"Symbol 1\"><path d=\"M0,0 L1,1\"/></symbol></defs>\n");
    const std::string fragment = "<clipPath id=\"ClippingPath-3\"><path d=\"M0,0 L5,0 L5,5 Z\"/></clipPath>\n"
                                 "<g id=\"Group\" clip-path=\"url(#ClippingPath-3)\" >\n"
                                 "<path id=\"Shape 1\" d=\"M0,0 L10,0 L10,10 Z\" fill=\"rgb(255,0,0)\"/>\n"
                                 "<use xlink:href=\"#Symbol 1\"/>\n</g>\n";
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(exporter.exportAddFrameStringToSVG(fragment, 0.5));
    }
    ASSERT_TRUE(exporter.finishExport());

    pugi::xml_document document;
    ASSERT_TRUE(document.load_file((folder_ / "anim.svg").c_str()));
    std::set<std::string> ids;
    for (const pugi::xpath_node& node : document.select_nodes("//*[@id]")) {
      const std::string id = node.node().attribute("id").value();
      EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
    }
    const pugi::xml_node frame = document.select_node("//*[@id='frame_1']").node();
    ASSERT_TRUE(frame);
    EXPECT_STREQ(frame.attribute("display").value(), "none");
    const pugi::xml_node animate = frame.child("animate");
    EXPECT_STREQ(animate.attribute("id").value(), "frame_1_display");
    EXPECT_STREQ(animate.attribute("keyTimes").value(), "0;0.25;0.5;1");
    EXPECT_STREQ(animate.attribute("dur").value(), "2s");
    EXPECT_STREQ(animate.attribute("repeatCount").value(), loop ? "indefinite" : "1");
    // The clip reference follows its frame's id; the symbol reference stays.
    const pugi::xml_node group = frame.child("g");
    EXPECT_STREQ(group.attribute("clip-path").value(), "url(#frame_1_ClippingPath-3)");
    EXPECT_TRUE(ids.contains("frame_1_ClippingPath-3"));
    EXPECT_STREQ(group.child("use").attribute("xlink:href").value(), "#Symbol 1");
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(ids.contains("frame_" + std::to_string(i)));
      EXPECT_TRUE(ids.contains("frame_" + std::to_string(i) + "_Shape 1"));
    }
  }
}

TEST_F(AnimationExporterTest, SVGFrameWithoutTextOrDurationIsRefused)
{
  configure("svg", 4);
  exporter.startExportSVGWithArtboardString("<svg>\n");
  EXPECT_FALSE(exporter.exportAddFrameStringToSVG("", 0.5));
  EXPECT_FALSE(exporter.exportAddFrameStringToSVG("<g/>", 0.0));
  EXPECT_FALSE(exporter.exportAddFrameStringToSVG("<g/>", std::nan("")));
  EXPECT_EQ(exporter.exportFrameCounter(), 0);
  EXPECT_EQ(3, log.count("Error, exportAddFrameStringToSVG with no duration or svg string lengh"));
}

// GIF delays are whole hundredths of a second: the frames' delays share the rounding, so the
// animation lasts as long as its frames do, within a hundredth, at any frame rate.
TEST_F(AnimationExporterTest, AnimatedGIFLastsAsLongAsItsFrames)
{
  const struct {
    double framerate;
    int frames;
  } cases[] = {{30.0, 150}, {24.0, 120}, {25.0, 100}, {12.5, 25}, {60.0, 61}, {7.0, 10}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.framerate);
    configure("gif", entry.frames);
    const double frameDuration = 1.0 / entry.framerate;
    for (int i = 0; i < entry.frames; ++i) {
      exporter.addFrame(testFrame(16, 8), frameDuration);
    }
    ASSERT_TRUE(exporter.finishExport());
    const GifRead gif = readGif(folder_ / "anim.gif");
    ASSERT_EQ(gif.delays.size(), static_cast<std::size_t>(entry.frames));
    int total = 0;
    for (const int delay : gif.delays) {
      // Each frame is as long as one frame, rounded down or up.
      EXPECT_GE(delay, static_cast<int>(std::floor(frameDuration * 100.0)));
      EXPECT_LE(delay, static_cast<int>(std::ceil(frameDuration * 100.0)));
      total += delay;
    }
    EXPECT_NEAR(total, entry.frames * frameDuration * 100.0, 1.0);
  }
}

// Frames are encoded on the exporter's threads: a frame handed over is still being encoded when
// the caller goes on, and the frames, quantised side by side, land in the file in the order they
// were handed over, with their delays and the animation's size.
TEST_F(AnimationExporterTest, GIFFramesAreEncodedOffTheCallersThreadInTheirOrder)
{
  auto gate = std::make_shared<testsupport::WorkGate>();
  const testsupport::WorkGate::OpenOnExit openOnExit(gate);
  exporter.setEncodingObserver([gate](long long frame) {
    if (frame == 0) {
      gate->arrive();
    }
  });
  configure("gif", 6);
  const std::uint8_t reds[] = {0, 50, 100, 150, 200, 250};
  for (const std::uint8_t red : reds) {
    auto frame = pf::Bitmap::create(24, 12);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 24; ++x) {
        frame->setPixel(x, y, {red, 0, 255, 255});
      }
    }
    exporter.addFrame(std::make_shared<const pf::Bitmap>(std::move(*frame)), 0.1);
  }
  gate->waitForArrivals(1);
  EXPECT_FALSE(gate->arrivedOnOwnerThread()) << "the first frame was encoded on the caller's thread";
  EXPECT_GE(exporter.framesInFlight(), 1) << "the first frame is held in its encoder";
  gate->open();
  ASSERT_TRUE(exporter.finishExport()) << exporter.failureReason();
  EXPECT_EQ(exporter.framesInFlight(), 0);
  const GifRead gif = readGif(folder_ / "anim.gif");
  ASSERT_EQ(gif.frames, 6);
  EXPECT_EQ(gif.width, 24);
  EXPECT_EQ(gif.height, 12);
  EXPECT_EQ(gif.delays, std::vector<int>(6, 10));
  ASSERT_EQ(gif.frameColors.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(gif.frameColors[i][100].red, reds[i], 2);
    EXPECT_EQ(gif.frameColors[i][100].blue, 255);
  }
}

// Every frame is in the GIF; a half-transparent pixel becomes an opaque blend over the matte, a
// transparent one stays transparent; looping gives the endless loop record, no loop none.
TEST_F(AnimationExporterTest, AnimatedGIFHasEveryFrameOverTheMatte)
{
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    configure("gif", 3, loop);
    exporter.setExportMatteColor(pf::Color::white());
    for (int i = 0; i < 3; ++i) {
      exporter.addFrame(testFrame(16, 8), 0.1);
    }
    ASSERT_TRUE(exporter.finishExport());
    const GifRead gif = readGif(folder_ / "anim.gif");
    EXPECT_EQ(gif.frames, 3);
    EXPECT_EQ(gif.loopCount, loop ? std::optional<int>(0) : std::nullopt);
    const pf::Bitmap::Rgba8 blend = gif.pixel(14, 1);
    EXPECT_EQ(blend.alpha, 255);
    EXPECT_NEAR(blend.red, 127, 12);
    EXPECT_NEAR(blend.blue, 255, 12);
    EXPECT_EQ(gif.pixel(12, 5).alpha, 0);
    EXPECT_GT(gif.pixel(2, 5).red, 240);
  }
  // The matte alone: a half-transparent pixel is laid onto it and made opaque.
  const pf::Bitmap matted = AnimationExporter::gifImageWithImage(*testFrame(16, 8), pf::Color::white());
  EXPECT_EQ(matted.pixel(14, 1).alpha, 255);
  EXPECT_EQ(matted.pixel(12, 5).alpha, 0);
}

struct MovieCase {
  const char* format;
  std::optional<std::string> codec;
  const char* decoder;
  bool warnsOfCodec;
};

// Each movie decodes back with every frame, its size (odd sizes padded to even for H.264) and
// increasing times; a missing codec, or one that is not supported, is written as JPEG.
TEST_F(AnimationExporterTest, MoviesDecodeBackWithTheirFrames)
{
  for (const MovieCase& c : {MovieCase{"mov", "jpeg", "mjpeg", false}, MovieCase{"mp4", "avc1", "h264", false},
                             MovieCase{"mov", std::nullopt, "mjpeg", false},
                             MovieCase{"mp4", "vp09", "mjpeg", true}}) {
    SCOPED_TRACE(std::string(c.format) + " " + c.codec.value_or("none"));
    configure(c.format, 4);
    exporter.setExportVideoCodec(c.codec);
    for (int i = 0; i < 4; ++i) {
      exporter.addFrame(testFrame(21, 11), 1.0 / 30);
    }
    ASSERT_TRUE(exporter.finishExport()) << exporter.failureReason();
    const auto probe = testsupport::probeMovie(folder_ / ("anim." + std::string(c.format)));
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, c.decoder);
    EXPECT_EQ(probe->decodedFrames, 4);
    const bool padded = std::string(c.decoder) != "mjpeg";
    EXPECT_EQ(probe->width, padded ? 22 : 21);
    EXPECT_EQ(probe->height, padded ? 12 : 11);
    ASSERT_EQ(probe->frameTimes.size(), 4u);
    EXPECT_NEAR(probe->frameTimes[3] - probe->frameTimes[0], 3.0 / 30, 1e-6);
    EXPECT_EQ(log.count("Warning, AnimationExported exportVideoCodec 'vp09' is not in supportedVideoCodecs, "
                        "resetting to JPEG") > 0,
              c.warnsOfCodec);
  }
}

// A frame handed over with the very bitmap of the frame before repeats it: the GIF does not
// quantise it again, the movie does not convert it again (nor encode it again for Motion-JPEG,
// whose frames stand alone). Each file is the same, byte for byte, as when every frame is a new
// bitmap of the same pixels (H.264 aside, whose encoder's threads may vary its bytes). Frames: a,
// a, a, b, b, a, a.
TEST_F(AnimationExporterTest, RepeatedFramesAreNotWorkedOutAgain)
{
  struct RepeatCase {
    const char* format;
    const char* codec;
    AnimationExporter::EncodingWork withRepeats;
  };
  const std::shared_ptr<const pf::Bitmap> a = testFrame(22, 12);
  auto b = std::make_shared<pf::Bitmap>(*testFrame(22, 12));
  b->setPixel(3, 3, {0, 255, 0, 255});
  const std::shared_ptr<const pf::Bitmap> frames[] = {a, a, a, b, b, a, a};
  for (const RepeatCase& c : {RepeatCase{"mov", "jpeg", {0, 3, 3}}, RepeatCase{"mp4", "jpeg", {0, 3, 3}},
                              RepeatCase{"mp4", "avc1", {0, 3, 7}}, RepeatCase{"mov", "avc1", {0, 3, 7}},
                              RepeatCase{"gif", "jpeg", {3, 0, 0}}}) {
    SCOPED_TRACE(std::string(c.format) + " " + c.codec);
    std::vector<std::uint8_t> files[2];
    for (const bool repeating : {false, true}) {
      configure(c.format, 7);
      exporter.setExportVideoCodec(std::string(c.codec));
      exporter.setExportMatteColor(pf::Color::white());
      for (const std::shared_ptr<const pf::Bitmap>& frame : frames) {
        exporter.addFrame(repeating ? frame : std::make_shared<const pf::Bitmap>(*frame), 1.0 / 30);
      }
      ASSERT_TRUE(exporter.finishExport()) << exporter.failureReason();
      const AnimationExporter::EncodingWork work = exporter.encodingWork();
      const AnimationExporter::EncodingWork expected =
          repeating ? c.withRepeats : AnimationExporter::EncodingWork{c.withRepeats.quantized > 0 ? 7 : 0,
                                                                      c.withRepeats.converted > 0 ? 7 : 0,
                                                                      c.withRepeats.encoded > 0 ? 7 : 0};
      EXPECT_EQ(work.quantized, expected.quantized) << repeating;
      EXPECT_EQ(work.converted, expected.converted) << repeating;
      EXPECT_EQ(work.encoded, expected.encoded) << repeating;
      files[repeating ? 1 : 0] = fileBytes(folder_ / ("anim." + std::string(c.format)));
    }
    ASSERT_FALSE(files[0].empty());
    // x264's threads do not always code the same frames into the same bytes: an H.264 movie is
    // read back instead.
    if (std::string(c.codec) == "avc1") {
      const auto probe = testsupport::probeMovie(folder_ / ("anim." + std::string(c.format)));
      ASSERT_TRUE(probe);
      EXPECT_EQ(probe->decodedFrames, 7);
    } else {
      EXPECT_TRUE(files[0] == files[1]);
    }
  }
}

// A target that cannot be written stops with the system's reason, and nothing is left.
TEST_F(AnimationExporterTest, FailureKeepsTheReasonAndLeavesNothing)
{
  for (const std::string format : {"png", "mov", "gif", "svg"}) {
    SCOPED_TRACE(format);
    configure(format, 2);
    exporter.setExportPath(folder_ / "missing" / ("anim." + format));
    if (format == "svg") {
      exporter.startExportSVGWithArtboardString("<svg>\n");
      exporter.exportAddFrameStringToSVG("<g/>", 0.5);
    } else {
      exporter.addFrame(testFrame(8, 8), 0.5);
    }
    EXPECT_FALSE(exporter.finishExport());
    EXPECT_NE(exporter.failureReason().find("No such file or directory"), std::string::npos)
        << exporter.failureReason();
  }
  EXPECT_TRUE(folderEntries().empty());
}

// An animated GIF or SVG is held whole in memory until its finish, and an animation may ask for a
// million frames: past the bytes it may hold, the export fails with its reason, takes no further
// frame and leaves nothing behind. Frames of 64 x 64 pixels of noise (a few kilobytes each as GIF)
// and of 1,000 bytes of SVG, within 8,192 bytes.
TEST_F(AnimationExporterTest, AnAnimatedFilePastTheBytesItMayHoldFails)
{
  auto noise = pf::Bitmap::create(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const auto value = static_cast<std::uint8_t>((x * 7919 + y * 104729 + x * y * 31) % 251);
      noise->setPixel(x, y, {value, static_cast<std::uint8_t>(255 - value), static_cast<std::uint8_t>(value * 3), 255});
    }
  }
  const auto frame = std::make_shared<const pf::Bitmap>(std::move(*noise));
  const std::string fragment = "<path d=\"M0,0" + std::string(980, ' ') + "\"/>\n";
  for (const std::string format : {"gif", "svg"}) {
    SCOPED_TRACE(format);
    configure(format, 1000);
    exporter.setHeldFileBytes(8192);
    if (format == "svg") {
      exporter.startExportSVGWithArtboardString("<svg>\n");
      int taken = 0;
      while (taken < 1000 && exporter.exportAddFrameStringToSVG(fragment, 0.1)) {
        ++taken;
      }
      EXPECT_GE(taken, 5);
      EXPECT_LT(taken, 9);
      EXPECT_FALSE(exporter.exportAddFrameStringToSVG(fragment, 0.1));
    } else {
      for (int k = 0; k < 20; ++k) {
        exporter.addFrame(frame, 0.1);
      }
    }
    EXPECT_FALSE(exporter.finishExport());
    EXPECT_EQ(exporter.failureReason(),
              "the animated " + std::string(format == "gif" ? "GIF" : "SVG") +
                  " would be larger than 8192 bytes, more than is held in memory; export fewer or simpler frames, "
                  "or a movie or frame files");
  }
  EXPECT_TRUE(folderEntries().empty());
}

TEST_F(AnimationExporterTest, FrameDataOutsideImageModeIsRefused)
{
  configure("mov", 2);
  exporter.addFrameData({1, 2, 3}, 0.5);
  EXPECT_EQ(exporter.exportFrameCounter(), 0);
  EXPECT_EQ(1, log.count("Error, addFrameData used but animationExportMode is not _EXPORT_MODE_IMAGES"));
  EXPECT_TRUE(folderEntries().empty());
}

// Mode 0 keeps frames below 250,001 pixels as bitmaps and larger ones as PNG data; both read back.
TEST_F(AnimationExporterTest, FrameBufferKeepsLargeFramesAsPNG)
{
  exporter.reset();
  exporter.addFrame(testFrame(500, 500), 0.1);
  exporter.addFrame(testFrame(501, 500), 0.1);
  ASSERT_EQ(exporter.frameBufferCount(), 2u);
  EXPECT_FALSE(exporter.isFrameBufferedAsData(0));
  EXPECT_TRUE(exporter.isFrameBufferedAsData(1));
  EXPECT_EQ(exporter.exportFrameCounter(), 0);
  const std::shared_ptr<const pf::Bitmap> decoded = exporter.getImageForFrameNumber(1);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width(), 501);
  EXPECT_EQ(decoded->pixel(3, 3), (pf::Bitmap::Rgba8{255, 0, 0, 255}));
  EXPECT_TRUE(exporter.getImageDataForFrameNumber(0).has_value());
  EXPECT_EQ(exporter.getImageForFrameNumber(2), nullptr);
  EXPECT_EQ(1, log.count("ERROR: Trying to get frame #2 from fram buffer with only 2 frames"));
}

}  // namespace
