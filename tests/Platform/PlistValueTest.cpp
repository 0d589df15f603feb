/*
 * Exercises the property-list value type through its public interface alone. Nested containers are
 * changed through mutableDictionary and find, then compared with copies taken earlier, and
 * dictionaries are checked for insertion order, in-place replacement and lookups that follow
 * erase, move and copy. Exact accessors and lenient to* conversions run over a table of kinds,
 * equality is shown to depend on kind and entry order, and descriptions are checked whole and cut
 * for logging. Packed bytes must behave as data of the same bytes while every value holding them
 * points at one storage.
 */
#include "Platform/PlistValue.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "Platform/LoggedDescription.h"
#include "Platform/PackedBytes.h"

namespace {

using pf::loggedDescription;
using pf::PlistValue;

// Text of numbers long enough to be held packed.
PlistValue::Data packableText()
{
  // Grows the text until it holds at least twice kPackedFromBytes bytes; i = 0, 1 and 2 add "0 ",
  // "7919 " and "15838 ".
  std::string text;
  for (long i = 0; text.size() < 2 * pf::PackedBytes::kPackedFromBytes; ++i) {
    text += std::to_string(i * 7919 % 100003) + " ";
  }
  return PlistValue::Data(text.begin(), text.end());
}

TEST(PlistValue, CopiesDoNotSeeLaterChanges)
{
  PlistValue original = PlistValue::emptyDictionary();
  original.set("list", PlistValue::emptyArray());
  original.mutableDictionary().find("list")->append(1);

  PlistValue copy = original;
  original.set("added", true);
  original.mutableDictionary().find("list")->append(2);

  // Neither the added key nor the element appended through find after the copy reaches copy, while
  // original sees both.
  EXPECT_FALSE(copy.contains("added"));
  EXPECT_EQ(copy.find("list")->size(), 1u);
  EXPECT_EQ(original.find("list")->size(), 2u);
  EXPECT_EQ(original.find("list")->at(1).asInteger(), 2);
}

TEST(PlistValue, DictionaryKeepsInsertionOrderAndReplacesInPlace)
{
  PlistValue dictionary;
  for (const char* key : {"zeta", "alpha", "Größe", "middle"}) {
    dictionary.set(key, key);
  }
  // Replacing alpha keeps its place; erasing zeta and setting it again moves it last, so zeta,
  // alpha, Größe, middle ends as alpha, Größe, middle, zeta.
  dictionary.set("alpha", 5);
  EXPECT_TRUE(dictionary.erase("zeta"));
  EXPECT_FALSE(dictionary.erase("zeta"));
  dictionary.set("zeta", 1.5);

  std::string order;
  for (const auto& entry : *dictionary.asDictionary()) {
    order += entry.key + ",";
  }
  EXPECT_EQ(order, "alpha,Größe,middle,zeta,");
  EXPECT_EQ(dictionary.find("alpha")->asInteger(), 5);
  EXPECT_EQ(dictionary.find("nothing"), nullptr);
}

TEST(PlistValue, LargeDictionaryLookupsFollowChanges)
{
  PlistValue::Dictionary dictionary;
  for (int i = 0; i < 1000; ++i) {
    dictionary.set("key " + std::to_string(i), i);
  }
  ASSERT_NE(dictionary.find("key 999"), nullptr);
  // Lookups must follow each change: erasing key 10 shifts key 11 to position 10, and setting key
  // 10 again appends it at the back.
  EXPECT_TRUE(dictionary.erase("key 10"));
  EXPECT_EQ(dictionary.find("key 10"), nullptr);
  EXPECT_EQ(dictionary.find("key 11")->asInteger(), 11);
  EXPECT_EQ(dictionary.entries()[10].key, "key 11");
  dictionary.set("key 10", -1);
  EXPECT_EQ(dictionary.entries().back().key, "key 10");
  EXPECT_EQ(dictionary.find("key 10")->asInteger(), -1);

  PlistValue::Dictionary moved = std::move(dictionary);
  EXPECT_EQ(moved.find("key 500")->asInteger(), 500);
  PlistValue::Dictionary copied = moved;
  copied.set("key 500", 0);
  EXPECT_EQ(moved.find("key 500")->asInteger(), 500);
  EXPECT_EQ(copied.find("key 500")->asInteger(), 0);
}

TEST(PlistValue, ExactAccessorsRejectOtherKinds)
{
  // On an integer, accessors for other kinds give an empty optional or null, find and size answer
  // as for no container, and at out of range gives a null value instead of throwing.
  const PlistValue integer = 3;
  EXPECT_EQ(integer.asInteger(), 3);
  EXPECT_FALSE(integer.asReal());
  EXPECT_FALSE(integer.asBool());
  EXPECT_EQ(integer.asString(), nullptr);
  EXPECT_EQ(integer.find("x"), nullptr);
  EXPECT_EQ(integer.size(), 0u);
  EXPECT_TRUE(integer.at(0).isNull());

  EXPECT_TRUE(PlistValue(true).isBool());
  EXPECT_TRUE(PlistValue("text").isString());
  EXPECT_TRUE(PlistValue(2.0).isReal());
  EXPECT_EQ(PlistValue::uid(7).asUid(), 7u);
  // dateFromUnixTime subtracts kReferenceDateUnixTime, so 1.5 seconds past the reference date
  // reads back from asDate as 1.5.
  EXPECT_EQ(PlistValue::dateFromUnixTime(PlistValue::kReferenceDateUnixTime + 1.5).asDate(), 1.5);
  EXPECT_EQ(PlistValue(std::numeric_limits<unsigned long long>::max()).asInteger(),
            std::numeric_limits<std::int64_t>::max());
}

TEST(PlistValue, LenientConversionsFollowNumberAndStringRules)
{
  struct Case {
    PlistValue value;
    std::optional<double> asDouble;
    std::optional<std::int64_t> asInteger;
    std::optional<bool> asBool;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {true, 1.0, 1, true},
      {-7, -7.0, -7, true},
      {2.9, 2.9, 2, true},
      {-2.9, -2.9, -2, true},
      {1e300, 1e300, std::numeric_limits<std::int64_t>::max(), true},
      {"2.5", 2.5, 2, true},
      {"YES", 0.0, 0, true},
      {"abc", 0.0, 0, false},
      {PlistValue::data(std::string_view("1")), std::nullopt, std::nullopt, std::nullopt},
      {PlistValue(), std::nullopt, std::nullopt, std::nullopt},
      {PlistValue::emptyArray(), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.description());
    EXPECT_EQ(c.value.toDouble(), c.asDouble);
    EXPECT_EQ(c.value.toInteger(), c.asInteger);
    EXPECT_EQ(c.value.toBool(), c.asBool);
  }
  EXPECT_EQ(PlistValue(nan).toInteger(), 0);
  EXPECT_TRUE(std::isnan(*PlistValue(nan).toDouble()));
}

TEST(PlistValue, EqualityIsStructural)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Equality is structural, so two NaNs are equal, while different kinds never equal one another
  // even when they hold the same number or bytes.
  EXPECT_EQ(PlistValue(nan), PlistValue(nan));
  EXPECT_NE(PlistValue(2), PlistValue(2.0));
  EXPECT_NE(PlistValue(1), PlistValue(true));
  EXPECT_NE(PlistValue("a"), PlistValue::data(std::string_view("a")));
  EXPECT_NE(PlistValue::date(0), PlistValue(0.0));

  PlistValue ab;
  ab.set("a", 1);
  ab.set("b", 2);
  PlistValue ba;
  ba.set("b", 2);
  ba.set("a", 1);
  // Dictionaries compare entry by entry in order; erasing b and setting it again moves it last,
  // giving ba the order of ab.
  EXPECT_NE(ab, ba);
  ba.erase("b");
  ba.set("b", 2);
  EXPECT_EQ(ab, ba);
}

TEST(PlistValue, MutatingTheWrongKindIsAProgrammingError)
{
  PlistValue text = "text";
  EXPECT_THROW(text.append(1), std::logic_error);
  EXPECT_THROW(text.set("k", 1), std::logic_error);
  EXPECT_EQ(text.asString()->size(), 4u);
}

TEST(PlistValue, DescriptionShowsNestedValues)
{
  PlistValue value;
  value.set("name", "two words");
  value.set("list", PlistValue(PlistValue::Array{1, 2.5, PlistValue::data(std::string_view("\x01\xff"))}));
  EXPECT_EQ(value.description(), "{name = \"two words\"; list = (1, 2.5, <01ff>); }");
}

// A description for a log line stops at its size, on a character boundary, whatever the value
// holds past it.
TEST(PlistValue, DescriptionIsCutToItsSize)
{
  PlistValue value;
  value.set("name", "two words");
  value.set("list", PlistValue(PlistValue::Array{1, 2.5, PlistValue::data(std::string_view("\x01\xff"))}));
  EXPECT_EQ(loggedDescription(value, 100), value.description());
  // The first 20 bytes are exactly {name = "two words"; and the ellipsis follows them.
  EXPECT_EQ(loggedDescription(value, 20), "{name = \"two words\";\u2026");
  // A limit of 4 holds the quote and the first two-byte é (3 bytes); the second é would need bytes
  // 4 and 5, so the cut falls before it.
  EXPECT_EQ(loggedDescription(PlistValue("\u00e9\u00e9"), 4), "\"\u00e9\u2026");  // not inside the second
  // About 100 MB of strings and 1 MiB of data, yet the result is at most 2000 bytes plus the
  // three-byte ellipsis.
  PlistValue::Array many(100000, PlistValue(std::string(1000, 'z')));
  many.push_back(PlistValue::data(std::string(1 << 20, 'y')));
  const std::string cut = loggedDescription(PlistValue(std::move(many)), 2000);
  EXPECT_LE(cut.size(), 2000u + std::string_view("\u2026").size());
  EXPECT_EQ(cut.substr(0, 4), "(zzz");
  EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
  EXPECT_EQ(pf::loggedText("short"), "short");
  EXPECT_EQ(pf::loggedText("ab\u00e9", 3), "ab\u2026");
}

// Packed bytes are data like any other: equal to the same plain bytes, read back as the bytes,
// and shared (never copied) by the values that hold them.
TEST(PlistValue, PackedDataIsDataOfTheSameBytes)
{
  const PlistValue::Data text = packableText();
  const auto packed = std::make_shared<const pf::PackedBytes>(std::span<const std::uint8_t>(text));
  ASSERT_TRUE(packed->isPacked());
  const PlistValue value = PlistValue::data(packed);
  EXPECT_TRUE(value.isData());
  // Packed data has no plain vector, so asData gives null while dataBytes yields the bytes and
  // asPackedData the very pointer passed in.
  EXPECT_EQ(value.asData(), nullptr);
  EXPECT_EQ(*value.dataBytes(), text);
  EXPECT_EQ(value.asPackedData(), packed);
  EXPECT_EQ(value, PlistValue::data(text));
  EXPECT_EQ(PlistValue::data(text), value);
  PlistValue::Data other = text;
  other[other.size() / 2] = '!';
  EXPECT_NE(value, PlistValue::data(other));
  EXPECT_NE(value, PlistValue::data(std::make_shared<const pf::PackedBytes>(std::span<const std::uint8_t>(other))));
  EXPECT_NE(value, PlistValue(std::string(text.begin(), text.end())));

  const PlistValue copy = value;
  // A copy points at the same packed storage instead of duplicating it, and a null packed pointer
  // equals empty data.
  EXPECT_EQ(copy.sharedStorage(), packed.get());
  EXPECT_EQ(PlistValue::data(std::shared_ptr<const pf::PackedBytes>()), PlistValue::data(PlistValue::Data{}));

  const PlistValue plain = PlistValue::data(std::string_view("plain"));
  EXPECT_EQ(plain.asPackedData(), nullptr);
  EXPECT_EQ(plain.dataBytes().get(), plain.asData());
  EXPECT_EQ(PlistValue("text").asPackedData(), nullptr);
  EXPECT_EQ(PlistValue("text").dataBytes(), nullptr);
}

}  // namespace
