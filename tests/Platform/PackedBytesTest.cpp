/*
 * Checks that PackedBytes gives back exactly the bytes it was handed, whether it keeps them as is
 * or deflated. The tests expect it to pack only input of at least kPackedFromBytes that deflates
 * to under half its size, and to report the original size and content hash either way. Readers get
 * a shared_ptr; while any reader holds an inflated buffer, later readers receive that same buffer,
 * and once the last one lets go nothing inflated stays behind. Packing can also be put off with
 * Packing::Later and done by pack(), even while other threads read. The static inflated() must
 * reject bad streams, logging exactly one error each.
 */
#include "Platform/PackedBytes.h"

#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

namespace {

using Data = pf::PackedBytes::Data;

// SVG-like text of random coordinates, `bytes` long: deflates to well under half.
Data numberText(std::size_t bytes)
{
  // A fixed seed makes every call with the same length return identical text, so cases built
  // separately compare equal.
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
  std::string text;
  char number[32];
  while (text.size() < bytes) {
    std::snprintf(number, sizeof number, " C%.1f %.1f", coordinate(random), coordinate(random));
    text += number;
  }
  // Cuts the final number short so the text is exactly `bytes` long.
  text.resize(bytes);
  return Data(text.begin(), text.end());
}

Data randomBytes(std::size_t bytes)
{
  // Low bytes of the generator's output are close to uniform, so deflate cannot shrink them by
  // half.
  std::mt19937 random(5);
  Data data(bytes);
  for (std::uint8_t& byte : data) {
    byte = static_cast<std::uint8_t>(random());
  }
  return data;
}

constexpr std::size_t kLarge = 3 * pf::PackedBytes::kPackedFromBytes;

TEST(PackedBytes, GivesBackTheBytesAsGivenAndPacksOnlyLargeBytesThatDeflateWell)
{
  // A start that deflates well (longer than the slice tried first) does not make an
  // incompressible rest worth packing.
  Data startOnly(pf::PackedBytes::kPackedFromBytes / 2, ' ');
  const Data rest = randomBytes(kLarge);
  // Half a threshold of spaces followed by kLarge random bytes: the case below expects this
  // unpacked, so the decision must look past a compressible start.
  startOnly.insert(startOnly.end(), rest.begin(), rest.end());
  struct Case {
    const char* name;
    Data bytes;
    bool packed;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"small text", numberText(pf::PackedBytes::kPackedFromBytes - 1), false},
      {"large text", numberText(kLarge), true},
      {"large text at the threshold", numberText(pf::PackedBytes::kPackedFromBytes), true},
      {"large random bytes", randomBytes(kLarge), false},
      {"large random bytes after a blank start", startOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case goes through both constructors, from a shared buffer and from a span, and both
    // must give the same results.
    const pf::PackedBytes fromBuffer(std::make_shared<const Data>(c.bytes));
    const pf::PackedBytes fromSpan{std::span<const std::uint8_t>(c.bytes)};
    for (const pf::PackedBytes* packed : {&fromBuffer, &fromSpan}) {
      EXPECT_EQ(packed->isPacked(), c.packed);
      EXPECT_EQ(packed->size(), c.bytes.size());
      const std::shared_ptr<const Data> bytes = packed->bytes();
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(*bytes, c.bytes);
      const std::string_view text(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
      // The hash is of the original bytes, so a packed and an unpacked copy of the same bytes hash
      // alike.
      EXPECT_EQ(packed->contentHash(), std::hash<std::string_view>()(text));
      if (c.packed) {
        EXPECT_LT(packed->heldBytes(), c.bytes.size() / 2);
      } else {
        EXPECT_EQ(packed->heldBytes(), c.bytes.size());
      }
    }
  }
}

TEST(PackedBytes, UnpackedBytesAreTheBufferGivenNotACopy)
{
  const auto small = std::make_shared<const Data>(numberText(1000));
  const pf::PackedBytes packed(small);
  // An unpacked value hands back the very pointer it was given, on every call.
  EXPECT_EQ(packed.bytes(), small);
  EXPECT_EQ(packed.bytes(), packed.bytes());

  const pf::PackedBytes none(nullptr);
  // A null buffer reads as an empty one, never as null.
  ASSERT_NE(none.bytes(), nullptr);
  EXPECT_TRUE(none.bytes()->empty());
}

// Two readers at once share one inflated buffer, and none stays behind the last of them.
TEST(PackedBytes, ReadersAtTheSameTimeShareOneInflatedBufferThatGoesWithTheLast)
{
  const Data text = numberText(kLarge);
  const pf::PackedBytes packed{std::span<const std::uint8_t>(text)};
  ASSERT_TRUE(packed.isPacked());

  std::shared_ptr<const Data> first = packed.bytes();
  std::shared_ptr<const Data> second = packed.bytes();
  EXPECT_EQ(first, second);
  // The weak_ptr watches the inflated buffer without keeping it alive: it expires only after both
  // readers release it, so the packed value holds no strong reference of its own.
  const std::weak_ptr<const Data> watched = first;
  first.reset();
  EXPECT_FALSE(watched.expired());
  second.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(*packed.bytes(), text);

  // Threads that ask at once, each holding its buffer until all have one.
  constexpr int kReaders = 6;
  std::vector<std::shared_ptr<const Data>> held(kReaders);
  // `asked` releases all six threads together so their bytes() calls overlap; `done` counts them
  // after each has stored its buffer.
  std::latch asked(kReaders);
  std::latch done(kReaders);
  std::vector<std::thread> readers;
  for (int reader = 0; reader < kReaders; ++reader) {
    readers.emplace_back([&, reader] {
      asked.arrive_and_wait();
      held[reader] = packed.bytes();
      done.count_down();
    });
  }
  done.wait();
  for (std::thread& reader : readers) {
    reader.join();
  }
  for (const std::shared_ptr<const Data>& bytes : held) {
    // One pointer for every thread means a single inflation was shared.
    EXPECT_EQ(bytes, held.front());
  }
  EXPECT_EQ(*held.front(), text);
}

// Bytes packed later on another thread read the same throughout, and a reader that holds them
// when they are packed keeps sharing its buffer with the readers after it.
TEST(PackedBytes, PackingLaterKeepsTheBytesAndTheirReadersBuffer)
{
  const Data text = numberText(kLarge);
  const pf::PackedBytes later(std::make_shared<const Data>(text), pf::PackedBytes::Packing::Later);
  EXPECT_FALSE(later.isPacked());
  EXPECT_EQ(later.heldBytes(), text.size());
  std::shared_ptr<const Data> reader = later.bytes();
  later.pack();
  EXPECT_TRUE(later.isPacked());
  EXPECT_LT(later.heldBytes(), text.size() / 2);
  // Packing while a reader still holds the unpacked buffer does not change what later readers
  // receive.
  EXPECT_EQ(later.bytes(), reader);
  const std::weak_ptr<const Data> watched = reader;
  reader.reset();
  // Once that reader lets go, only the deflated form remains.
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(*later.bytes(), text);
  later.pack();
  EXPECT_EQ(*later.bytes(), text);

  // Readers on other threads while it is packed.
  const pf::PackedBytes racing(std::make_shared<const Data>(text), pf::PackedBytes::Packing::Later);
  // Three readers and the packer pass the latch together; each reader counts its four reads that
  // match the text, so the expected tally is four each.
  std::latch start(4);
  std::vector<std::thread> threads;
  std::vector<int> sound(3, 0);
  for (int index = 0; index < 3; ++index) {
    threads.emplace_back([&, index] {
      start.arrive_and_wait();
      for (int read = 0; read < 4; ++read) {
        sound[index] += *racing.bytes() == text ? 1 : 0;
      }
    });
  }
  threads.emplace_back([&] {
    start.arrive_and_wait();
    racing.pack();
  });
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(sound, std::vector<int>(3, 4));
  EXPECT_TRUE(racing.isPacked());

  // Not worth packing: left as it is.
  const Data noise = randomBytes(kLarge);
  const pf::PackedBytes incompressible(std::make_shared<const Data>(noise), pf::PackedBytes::Packing::Later);
  // Noise does not halve under deflate, so pack() leaves it as it is.
  incompressible.pack();
  EXPECT_FALSE(incompressible.isPacked());
  EXPECT_EQ(*incompressible.bytes(), noise);
}

TEST(PackedBytes, SameBytesCompareEqualWhetherPackedOrNot)
{
  const Data text = numberText(kLarge);
  Data changed = text;
  // Flips a single bit in the middle, keeping the length.
  changed[changed.size() / 2] ^= 1;
  const pf::PackedBytes packed{std::span<const std::uint8_t>(text)};
  const pf::PackedBytes packedAgain{std::span<const std::uint8_t>(text)};
  const pf::PackedBytes packedChanged{std::span<const std::uint8_t>(changed)};
  const pf::PackedBytes shorter{std::span<const std::uint8_t>(text).first(text.size() - 1)};
  EXPECT_TRUE(packed.hasSameBytes(packedAgain));
  EXPECT_FALSE(packed.hasSameBytes(packedChanged));
  EXPECT_FALSE(packed.hasSameBytes(shorter));
  const pf::PackedBytes small{std::span<const std::uint8_t>(text).first(100)};
  // Short bytes from a span and from a shared buffer still compare equal.
  const pf::PackedBytes smallAgain(std::make_shared<const Data>(text.begin(), text.begin() + 100));
  EXPECT_TRUE(small.hasSameBytes(smallAgain));
}

TEST(PackedBytes, InflatingABadStreamLogsAndGivesNothing)
{
  const Data text = numberText(5000);
  const std::optional<Data> stream = pf::PackedBytes::deflated(text, 1);
  ASSERT_TRUE(stream);
  // The round trip must restore the text when given its exact size.
  ASSERT_EQ(pf::PackedBytes::inflated(*stream, text.size()), text);

  const Data cutShort(stream->begin(), stream->begin() + static_cast<std::ptrdiff_t>(stream->size() / 2));
  Data corrupt = *stream;
  corrupt[corrupt.size() / 2] ^= 0xff;
  corrupt[2] ^= 0xff;
  Data trailing = *stream;
  trailing.push_back(0);
  struct Case {
    const char* name;
    Data stream;
    std::size_t size;
  };
  // Stating a size one byte too small or too large must fail, so the size given is checked
  // exactly, and a byte after the stream is refused too.
  const Case cases[] = {
      {"corrupt", corrupt, text.size()},
      {"cut short", cutShort, text.size()},
      {"longer than said", *stream, text.size() - 1},
      {"shorter than said", *stream, text.size() + 1},
      {"not a stream", numberText(100), 100},
      {"nothing", {}, text.size()},
      {"bytes after the stream", trailing, text.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case makes the count belong to this one call.
    testsupport::LogCapture log;
    EXPECT_EQ(pf::PackedBytes::inflated(c.stream, c.size), std::nullopt);
    EXPECT_EQ(log.countContaining("Error, could not inflate"), 1);
  }
}

}  // namespace
