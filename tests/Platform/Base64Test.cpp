/*
 * Checks pf::base64Encoded and pf::base64Decoded against fixed cases. Encoding is checked with
 * padding, and with lines cut at a width and given a prefix. Decoding is checked on a round trip
 * of every byte value and on inputs written by other encoders, some of which it must refuse.
 */
#include "Platform/Base64.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::uint8_t> bytesOf(const std::string& text)
{
  return {text.begin(), text.end()};
}

TEST(Base64, EncodesTheStandardVectorsWithPadding)
{
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pf::base64Encoded(bytesOf(text)), expected);
  }
  // These bytes are chosen so the output uses '+' and '/', the characters the URL alphabet
  // replaces.
  EXPECT_EQ(pf::base64Encoded(std::vector<std::uint8_t>{0xfb, 0xff, 0x00}), "+/8A");
}

TEST(Base64, CutsLinesWithTheirPrefix)
{
  // Each line of at most four characters gets the prefix and a newline; empty input gives no line
  // at all, not a lone prefix.
  EXPECT_EQ(pf::base64Encoded(bytesOf("foobar"), 4, "\t"), "\tZm9v\n\tYmFy\n");
  EXPECT_EQ(pf::base64Encoded(bytesOf("foob"), 4), "Zm9v\nYg==\n");
  EXPECT_EQ(pf::base64Encoded(bytesOf(""), 4, "\t"), "");
}

// What the property lists' <data> and the data URLs of SVG pictures hold: blanks and line breaks
// anywhere, either alphabet, padding or none.
TEST(Base64, DecodesWhatEncodingWroteAndWhatOtherWritersWrite)
{
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i] = static_cast<std::uint8_t>(i);
  }
  // Every byte value, through 76-character tab-prefixed lines, shows the decoder skipping the
  // prefixes and breaks.
  EXPECT_EQ(pf::base64Decoded(pf::base64Encoded(all, 76, "\t")), all);
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", ""},
      {"Zm9vYmFy", "foobar"},
      {"Zm9v\r\n YmE=\n", "fooba"},
      {"Zm9vYg", "foob"},     // padding left out
      {"Zm9vYg= =", "foob"},  // padding with blanks
      {"-_8A", std::string("\xfb\xff\x00", 3)},  // the URL alphabet
      {"+/8A", std::string("\xfb\xff\x00", 3)},
      {"Zm9v!", std::nullopt},
      {"Zg==Zm8=", std::nullopt},  // data after the padding
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const std::optional<std::vector<std::uint8_t>> decoded = pf::base64Decoded(text);
    // Checked before dereferencing, so a refused decode never reaches the comparison below.
    ASSERT_EQ(decoded.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *expected);
    }
  }
}

}  // namespace
