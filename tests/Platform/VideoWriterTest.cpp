#include "Platform/VideoWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Platform/Format.h"

#include "Support/LogCapture.h"
#include "Support/MovieProbe.h"

namespace {

namespace fs = std::filesystem;
using testsupport::QuietLog;

class VideoWriterTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    folder_ = fs::temp_directory_path() /
              ("morvalis-video-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Only the target and nothing beside it: no temporary file is left behind.
  std::vector<std::string> folderEntries() const
  {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_;
};

// An opaque red square on a transparent field: the field shows the grey background.
pf::Bitmap frameOfSize(int width, int height)
{
  auto bitmap = pf::Bitmap::create(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x < width / 4) {
        bitmap->setPixel(x, y, {255, 0, 0, 255});
      }
    }
  }
  return std::move(*bitmap);
}

struct MovieCase {
  pf::VideoWriter::Container container;
  pf::VideoWriter::Codec codec;
  int width;
  int height;
  double framesPerSecond;
  const char* fileName;
  const char* decoder;
  int expectedWidth;  // odd sizes are padded to even for 4:2:0 codecs
  int expectedHeight;
};

class VideoWriterMovies : public VideoWriterTest, public ::testing::WithParamInterface<MovieCase> {};

// Every container and codec decodes back with the frames written, their size and increasing
// times; H.264 and HEVC pad an odd size to even, Motion-JPEG keeps it.
TEST_P(VideoWriterMovies, DecodesBackFrameCountSizeAndIncreasingTimes)
{
  const MovieCase& movie = GetParam();
  if (!pf::VideoWriter::isCodecAvailable(movie.codec)) {
    GTEST_SKIP() << "no encoder for this codec";
  }
  const fs::path path = folder_ / movie.fileName;
  pf::VideoWriter::Settings settings;
  settings.container = movie.container;
  settings.codec = movie.codec;
  settings.width = movie.width;
  settings.height = movie.height;
  settings.framesPerSecond = movie.framesPerSecond;
  std::string reason;
  auto writer = pf::VideoWriter::open(path, settings, &reason);
  ASSERT_NE(writer, nullptr) << reason;
  constexpr int kFrames = 7;
  const pf::Bitmap frame = frameOfSize(movie.width, movie.height);
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_TRUE(writer->addFrame(frame, i / movie.framesPerSecond));
  }
  EXPECT_FALSE(fs::exists(path)) << "the movie appears only once complete";
  ASSERT_TRUE(writer->finish());
  writer.reset();

  EXPECT_EQ(folderEntries(), std::vector<std::string>{movie.fileName});
  const auto probe = testsupport::probeMovie(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->codec, movie.decoder);
  EXPECT_EQ(probe->width, movie.expectedWidth);
  EXPECT_EQ(probe->height, movie.expectedHeight);
  EXPECT_EQ(probe->decodedFrames, kFrames);
  for (std::size_t i = 1; i < probe->frameTimes.size(); ++i) {
    EXPECT_LT(probe->frameTimes[i - 1], probe->frameTimes[i]) << "frame " << i;
  }
  // The transparent field shows the grey 0.6 background.
  EXPECT_NEAR(probe->centreRed, 153, 6);
  EXPECT_NEAR(probe->centreGreen, 153, 6);
  EXPECT_NEAR(probe->centreBlue, 153, 6);
}

using Container = pf::VideoWriter::Container;
using Codec = pf::VideoWriter::Codec;
INSTANTIATE_TEST_SUITE_P(
    Movies, VideoWriterMovies,
    ::testing::Values(MovieCase{Container::QuickTime, Codec::MotionJpeg, 32, 24, 30, "a.mov", "mjpeg", 32, 24},
                      MovieCase{Container::Mpeg4, Codec::MotionJpeg, 33, 21, 30, "b.mp4", "mjpeg", 33, 21},
                      MovieCase{Container::Mpeg4, Codec::H264, 32, 24, 29.97, "c.mp4", "h264", 32, 24},
                      MovieCase{Container::QuickTime, Codec::H264, 33, 21, 30, "d.mov", "h264", 34, 22},
                      MovieCase{Container::Mpeg4, Codec::Hevc, 65, 35, 24, "e.mp4", "hevc", 66, 36},
                      // Small enough for x265's AVX2 code to write past its buffers.
                      MovieCase{Container::Mpeg4, Codec::Hevc, 40, 20, 30, "g.mp4", "hevc", 40, 20},
                      MovieCase{Container::QuickTime, Codec::Hevc, 33, 29, 30, "h.mov", "hevc", 34, 30},
                      // A thousand frames a second still gives each frame a time of its own.
                      MovieCase{Container::QuickTime, Codec::H264, 16, 16, 1000, "f.mov", "h264", 16, 16}));

TEST_F(VideoWriterTest, HevcIsTaggedForPlayersOfMpeg4Files)
{
  if (!pf::VideoWriter::isCodecAvailable(Codec::Hevc)) {
    GTEST_SKIP() << "no HEVC encoder";
  }
  const fs::path path = folder_ / "hevc.mp4";
  pf::VideoWriter::Settings settings;
  settings.container = Container::Mpeg4;
  settings.codec = Codec::Hevc;
  settings.width = 16;
  settings.height = 16;
  auto writer = pf::VideoWriter::open(path, settings);
  ASSERT_NE(writer, nullptr);
  ASSERT_TRUE(writer->addFrame(frameOfSize(16, 16), 0.0));
  ASSERT_TRUE(writer->finish());
  const auto probe = testsupport::probeMovie(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->codecTag, MKTAG('h', 'v', 'c', '1'));
}

// A bit rate below a kilobit a second, the encoders' unit, is raised to it rather than refused.
TEST_F(VideoWriterTest, BitRateBelowAKilobitASecondIsRaisedToIt)
{
  const fs::path path = folder_ / "tiny.mp4";
  pf::VideoWriter::Settings settings;
  settings.container = Container::Mpeg4;
  settings.codec = Codec::H264;
  settings.width = 4;
  settings.height = 4;
  settings.averageBitRate = 4 * 50 * 4;
  std::string reason;
  auto writer = pf::VideoWriter::open(path, settings, &reason);
  ASSERT_NE(writer, nullptr) << reason;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(writer->addFrame(frameOfSize(4, 4), i / 30.0));
  }
  ASSERT_TRUE(writer->finish());
  const auto probe = testsupport::probeMovie(path);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->decodedFrames, 3);
}

// glibc fills each block it hands out with the complement of `byte`, and each block freed with
// `byte`: memory read before it is written holds that pattern instead of what happened to be
// there (often zeros, in a small process).
class FilledHeap {
public:
  explicit FilledHeap(int byte) { mallopt(M_PERTURB, byte); }
  ~FilledHeap() { mallopt(M_PERTURB, 0); }
  FilledHeap(const FilledHeap&) = delete;
  FilledHeap& operator=(const FilledHeap&) = delete;
};

std::vector<char> fileBytes(const fs::path& path)
{
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// HEVC movies of one or two frames, made after other movies in the same process, are written
// with their frames' own times and the same bytes each time: x265 leaves the decoding times of
// the first frames unset until its third frame arrives, and its encoder's memory holds here what
// earlier blocks left, not the zeros the process's first encoder gets.
TEST_F(VideoWriterTest, ShortHevcMoviesKeepTheirTimesWhateverTheEncoderMemoryHeld)
{
  if (!pf::VideoWriter::isCodecAvailable(Codec::Hevc)) {
    GTEST_SKIP() << "no HEVC encoder";
  }
  struct ShortMovie {
    Container container;
    int width;
    int height;
    double framesPerSecond;
    int frames;
  };
  const auto write = [](const fs::path& path, const ShortMovie& movie) {
    pf::VideoWriter::Settings settings;
    settings.container = movie.container;
    settings.codec = Codec::Hevc;
    settings.width = movie.width;
    settings.height = movie.height;
    settings.framesPerSecond = movie.framesPerSecond;
    std::string reason;
    auto writer = pf::VideoWriter::open(path, settings, &reason);
    if (writer == nullptr) {
      return reason;
    }
    const pf::Bitmap frame = frameOfSize(movie.width, movie.height);
    for (int i = 0; i < movie.frames; ++i) {
      if (!writer->addFrame(frame, i / movie.framesPerSecond)) {
        return writer->failureReason();
      }
    }
    return writer->finish() ? std::string() : writer->failureReason();
  };
  // The first encoder in a process gets fresh memory; the later ones reuse what it left.
  ASSERT_EQ(write(folder_ / "first.mp4", {Container::Mpeg4, 64, 48, 30, 7}), "");
  int number = 0;
  // Each pattern gives times the muxer refuses: far after the frame's (0x01), far before (0xFE).
  for (const int byte : {0x01, 0xFE}) {
    const FilledHeap filled(byte);
    for (const ShortMovie& movie :
         {ShortMovie{Container::Mpeg4, 15, 15, 1000, 1}, ShortMovie{Container::Mpeg4, 66, 36, 24, 2},
          ShortMovie{Container::Mpeg4, 320, 180, 1000, 2}, ShortMovie{Container::QuickTime, 42, 177, 1000, 1},
          ShortMovie{Container::Mpeg4, 152, 390, 29.97, 2}}) {
      SCOPED_TRACE(pf::format("heap pattern %d, %d x %d, %d frames", byte, movie.width, movie.height, movie.frames));
      const std::string extension = movie.container == Container::Mpeg4 ? ".mp4" : ".mov";
      const fs::path path = folder_ / (std::to_string(number) + extension);
      const fs::path again = folder_ / (std::to_string(number) + "-again" + extension);
      ++number;
      const std::string failure = write(path, movie);
      EXPECT_EQ(failure, "");
      EXPECT_EQ(write(again, movie), "");
      const auto probe = testsupport::probeMovie(path);
      if (!failure.empty() || !probe) {
        continue;
      }
      EXPECT_EQ(probe->width, (movie.width + 1) / 2 * 2);
      EXPECT_EQ(probe->height, (movie.height + 1) / 2 * 2);
      ASSERT_EQ(probe->frameTimes.size(), static_cast<std::size_t>(movie.frames));
      for (int i = 0; i < movie.frames; ++i) {
        EXPECT_NEAR(probe->frameTimes[i], i / movie.framesPerSecond, 1e-6) << "frame " << i;
      }
      EXPECT_TRUE(fileBytes(path) == fileBytes(again));
    }
  }
}

// A frame shown again is the same movie as that bitmap added again (byte for byte where the
// encoder is deterministic), at the cost
// the codec allows: never laid over the background or converted again, and for Motion-JPEG (whose
// frames stand alone) not encoded again either. Runs of repeats, after the first frame and after
// a change, at a frame rate whose stamps are not whole ticks of a second.
TEST_F(VideoWriterTest, RepeatedFramesAreTheSameMovieWithoutConvertingAgain)
{
  struct RepeatCase {
    Container container;
    Codec codec;
    const char* fileName;
    long long encodedWithRepeats;  // of the 8 frames
  };
  // 'A' and 'B' are new pictures, '=' repeats the frame before.
  constexpr std::string_view kFrames = "A==B=A==";
  for (const RepeatCase& movie : {RepeatCase{Container::QuickTime, Codec::MotionJpeg, "mjpeg.mov", 3},
                                  RepeatCase{Container::Mpeg4, Codec::MotionJpeg, "mjpeg.mp4", 3},
                                  RepeatCase{Container::Mpeg4, Codec::H264, "h264.mp4", 8},
                                  RepeatCase{Container::QuickTime, Codec::H264, "h264.mov", 8},
                                  RepeatCase{Container::Mpeg4, Codec::Hevc, "hevc.mp4", 8}}) {
    SCOPED_TRACE(movie.fileName);
    if (!pf::VideoWriter::isCodecAvailable(movie.codec)) {
      continue;
    }
    pf::VideoWriter::Settings settings;
    settings.container = movie.container;
    settings.codec = movie.codec;
    settings.width = 33;
    settings.height = 20;
    settings.framesPerSecond = 29.97;
    const pf::Bitmap a = frameOfSize(33, 20);
    pf::Bitmap b = frameOfSize(33, 20);
    b.setPixel(30, 10, {0, 200, 0, 128});
    // The frames converted and encoded.
    const auto write = [&](const fs::path& path, bool repeating) -> std::pair<long long, long long> {
      std::string reason;
      auto writer = pf::VideoWriter::open(path, settings, &reason);
      EXPECT_NE(writer, nullptr) << reason;
      if (writer == nullptr) {
        return {-1, -1};
      }
      char shown = 'A';
      for (std::size_t i = 0; i < kFrames.size(); ++i) {
        const double time = static_cast<double>(i) / settings.framesPerSecond;
        if (kFrames[i] != '=') {
          shown = kFrames[i];
        }
        const bool added = repeating && kFrames[i] == '=' ? writer->addRepeatedFrame(time)
                                                          : writer->addFrame(shown == 'A' ? a : b, time);
        EXPECT_TRUE(added) << "frame " << i;
      }
      EXPECT_TRUE(writer->finish());
      return {writer->framesConverted(), writer->framesEncoded()};
    };
    const fs::path plain = folder_ / (std::string("plain-") + movie.fileName);
    const fs::path repeated = folder_ / (std::string("repeated-") + movie.fileName);
    EXPECT_EQ(write(plain, false), std::make_pair(8LL, 8LL));
    EXPECT_EQ(write(repeated, true), std::make_pair(3LL, movie.encodedWithRepeats));
    // x264's four threads do not always code the same frames into the same bytes (two movies of
    // the same frames differed now and then on a busy machine): only the other codecs are
    // compared byte for byte.
    if (movie.codec != Codec::H264) {
      EXPECT_TRUE(fileBytes(plain) == fileBytes(repeated));
    }
    const auto probe = testsupport::probeMovie(repeated);
    ASSERT_TRUE(probe);
    ASSERT_EQ(probe->decodedFrames, 8);
    for (int i = 0; i < 8; ++i) {
      EXPECT_NEAR(probe->frameTimes[i], i / settings.framesPerSecond, 1e-3) << "frame " << i;
    }
  }
}

// Nothing to repeat before the first frame: refused, and the movie goes on.
TEST_F(VideoWriterTest, RepeatBeforeAnyFrameIsRefused)
{
  QuietLog quiet;
  pf::VideoWriter::Settings settings;
  settings.width = 8;
  settings.height = 8;
  auto writer = pf::VideoWriter::open(folder_ / "first.mov", settings);
  ASSERT_NE(writer, nullptr);
  EXPECT_FALSE(writer->addRepeatedFrame(0.0));
  ASSERT_TRUE(writer->addFrame(frameOfSize(8, 8), 0.1));
  ASSERT_TRUE(writer->addRepeatedFrame(0.2));
  ASSERT_TRUE(writer->finish());
  const auto probe = testsupport::probeMovie(folder_ / "first.mov");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->decodedFrames, 2);
}

// Stamps that would collide or go back (equal times, NaN) still come out unique and increasing.
TEST_F(VideoWriterTest, TimesThatDoNotAdvanceStillGiveUniqueStamps)
{
  const fs::path path = folder_ / "same.mov";
  pf::VideoWriter::Settings settings;
  settings.width = 8;
  settings.height = 8;
  settings.framesPerSecond = 10;
  auto writer = pf::VideoWriter::open(path, settings);
  ASSERT_NE(writer, nullptr);
  const pf::Bitmap frame = frameOfSize(8, 8);
  for (double time : {0.0, 0.0, 0.01, std::nan(""), 0.05}) {
    ASSERT_TRUE(writer->addFrame(frame, time));
  }
  ASSERT_TRUE(writer->finish());
  const auto probe = testsupport::probeMovie(path);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->decodedFrames, 5);
  for (std::size_t i = 1; i < probe->frameTimes.size(); ++i) {
    EXPECT_LT(probe->frameTimes[i - 1], probe->frameTimes[i]) << "frame " << i;
  }
}

// A writer given up before finish leaves an earlier file under the name untouched, and nothing
// beside it.
TEST_F(VideoWriterTest, AbandonedMovieLeavesEarlierFileAndNoTemporary)
{
  const fs::path path = folder_ / "keep.mp4";
  std::ofstream(path) << "earlier";
  {
    pf::VideoWriter::Settings settings;
    settings.width = 8;
    settings.height = 8;
    auto writer = pf::VideoWriter::open(path, settings);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->addFrame(frameOfSize(8, 8), 0.0));
  }
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"keep.mp4"});
  std::ifstream file(path);
  std::string text;
  file >> text;
  EXPECT_EQ(text, "earlier");
}

TEST_F(VideoWriterTest, RefusalsGiveTheReason)
{
  QuietLog quiet;
  pf::VideoWriter::Settings settings;
  settings.width = 8;
  settings.height = 8;
  std::string reason;
  EXPECT_EQ(pf::VideoWriter::open(folder_ / "missing" / "a.mov", settings, &reason), nullptr);
  EXPECT_NE(reason.find("No such file or directory"), std::string::npos) << reason;
  settings.width = 0;
  reason.clear();
  EXPECT_EQ(pf::VideoWriter::open(folder_ / "a.mov", settings, &reason), nullptr);
  EXPECT_NE(reason.find("not possible"), std::string::npos) << reason;
  if (pf::VideoWriter::isCodecAvailable(Codec::Hevc)) {
    // x265 codes no picture narrower than 16 pixels; 15 is padded to 16.
    settings.codec = Codec::Hevc;
    settings.width = 14;
    settings.height = 40;
    reason.clear();
    EXPECT_EQ(pf::VideoWriter::open(folder_ / "a.mp4", settings, &reason), nullptr);
    EXPECT_NE(reason.find("the HEVC encoder refused the movie's settings"), std::string::npos) << reason;
  }
  EXPECT_TRUE(folderEntries().empty());
}

}  // namespace
