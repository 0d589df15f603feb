/*
 * Tests the colour unarchiver from both directions. Colours written by archivedColorData must read
 * back unchanged through unarchiveColor, and the written keyed archive has a fixed layout.
 * Hand-built keyed archives in each colour variant must read the same from binary and XML property
 * lists, non-colour roots must come back as NotAColor, and damaged input must come back as
 * Unreadable with white. The second half builds older typedstream bytes with the TypedStream
 * builder and checks unarchiveTypedStreamColor against valid forms, truncation, bit flips, cycles,
 * deep types, odd reals and inputs that cost too much memory or work.
 */
#include "Platform/ColorArchive.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Support/LogCapture.h"

#include "Platform/Log.h"
#include "Platform/PlistValue.h"
#include "Platform/PropertyList.h"
#include "Platform/TypedStreamReader.h"

namespace {

using pf::Color;
using pf::PlistValue;
using pf::UnarchivedColor;
using Bytes = std::vector<std::uint8_t>;

using testsupport::QuietLog;

Bytes bytesOf(std::string_view text)
{
  // Copies each character as one byte with no terminator, so text can be fed to readers that take
  // raw bytes.
  return Bytes(text.begin(), text.end());
}

// Asserts isColor first so a failed read stops here and prints its error instead of comparing the
// white fallback; 1e-7 absorbs the rounding of decimal text.
void expectColor(const UnarchivedColor& result, const Color& expected)
{
  ASSERT_TRUE(result.isColor()) << result.error;
  EXPECT_NEAR(result.color.red(), expected.red(), 1e-7);
  EXPECT_NEAR(result.color.green(), expected.green(), 1e-7);
  EXPECT_NEAR(result.color.blue(), expected.blue(), 1e-7);
  EXPECT_NEAR(result.color.alpha(), expected.alpha(), 1e-7);
}

// ---- Keyed archives ----

// A keyed archive as the original writes one: $null, the colour, its class.
PlistValue keyedArchive(PlistValue colorObject, PlistValue::Array extraObjects = {})
{
  // The colour always sits at index 1 after "$null", and its class object at index 2, so this uid
  // 2 and the root uid 1 hold; extra objects land at index 3 onward, which is where the uids 3, 4
  // and 5 in the variant cases point.
  colorObject.set("$class", PlistValue::uid(2));
  PlistValue classObject;
  classObject.set("$classname", "NSColor");
  classObject.set("$classes", PlistValue(PlistValue::Array{"NSColor", "NSObject"}));
  PlistValue::Array objects{"$null", colorObject, classObject};
  objects.insert(objects.end(), extraObjects.begin(), extraObjects.end());
  PlistValue top;
  top.set("root", PlistValue::uid(1));
  PlistValue archive;
  archive.set("$version", 100000);
  archive.set("$archiver", "NSKeyedArchiver");
  archive.set("$top", top);
  archive.set("$objects", PlistValue(std::move(objects)));
  return archive;
}

// Appends a NUL after the component text because the writer stores the same form, as the 13-byte
// expectation below shows: "1 0 0" becomes 6 bytes of data.
PlistValue colorObject(int space, const char* key, std::string_view components)
{
  PlistValue object;
  object.set("NSColorSpace", space);
  std::string text(components);
  text.push_back('\0');
  object.set(key, PlistValue::data(std::string_view(text)));
  return object;
}

TEST(ColorArchive, RoundTripsThroughTheRgbForm)
{
  // The set covers black, white, a third that has no short decimal, a partly and a fully
  // transparent colour and one made from hue, saturation and brightness; EXPECT_EQ below requires
  // an exact match, not a near one.
  const Color colors[] = {
      Color::rgb(0, 0, 0),         Color::rgb(1, 1, 1),    Color::rgb(1.0 / 3, 0.1, 0.7),
      Color::rgb(0.2, 0.4, 0.6, 0.25), Color::rgb(1, 0, 0, 0), Color::hsb(0.6, 0.7, 0.95),
  };
  for (const auto& color : colors) {
    SCOPED_TRACE(color.description());
    const auto data = pf::archivedColorData(color);
    const auto back = pf::unarchiveColor(data);
    ASSERT_TRUE(back.isColor()) << back.error;
    EXPECT_EQ(back.color, color);
  }
}

TEST(ColorArchive, WritesTheKeyedArchiveOfTheOriginal)
{
  // The output is a binary property list, so its first 8 bytes are the "bplist00" magic.
  const auto data = pf::archivedColorData(Color::rgb(1, 0.5, 0, 0.25));
  ASSERT_GE(data.size(), 8u);
  EXPECT_EQ(std::string(data.begin(), data.begin() + 8), "bplist00");
  const auto archive = pf::readPropertyList(std::span<const std::uint8_t>(data));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->find("$archiver")->stringOr(), "NSKeyedArchiver");
  EXPECT_EQ(archive->find("$version")->asInteger(), 100000);
  EXPECT_EQ(archive->find("$top")->find("root")->asUid(), 1u);
  const auto& objects = *archive->find("$objects");
  EXPECT_EQ(objects.at(0).stringOr(), "$null");
  EXPECT_EQ(objects.at(1).find("NSColorSpace")->asInteger(), 1);
  const auto* rgb = objects.at(1).find("NSRGB")->asData();
  ASSERT_NE(rgb, nullptr);
  // Components are written as short decimals separated by spaces, with alpha and a trailing NUL:
  // "1 0.5 0 0.25" plus NUL makes 13 bytes.
  EXPECT_EQ(std::string(rgb->begin(), rgb->end()), std::string("1 0.5 0 0.25\0", 13));
  EXPECT_EQ(objects.at(1).find("$class")->asUid(), 2u);
  EXPECT_EQ(objects.at(2).find("$classname")->stringOr(), "NSColor");

  // An opaque colour leaves alpha out.
  const auto opaque = pf::readPropertyList(std::span<const std::uint8_t>(pf::archivedColorData(Color::grey(1))));
  // A grey is still written under the NSRGB key, with its value repeated in all three channels.
  const auto* white = opaque->find("$objects")->at(1).find("NSRGB")->asData();
  EXPECT_EQ(std::string(white->begin(), white->end()), std::string("1 1 1\0", 6));
}

TEST(ColorArchive, ReadsEveryColourVariant)
{
  // The fallback is an extra object rather than the archive's colour, so it needs its own $class
  // uid 2; the named colour's uids 3, 4 and 5 then reach "System", "controlAccentColor" and this
  // fallback, and the expected result is the fallback's colour.
  PlistValue fallback = colorObject(1, "NSRGB", "0 0.5 1");
  fallback.set("$class", PlistValue::uid(2));
  PlistValue named;
  named.set("NSColorSpace", 6);
  named.set("NSCatalogName", PlistValue::uid(3));
  named.set("NSColorName", PlistValue::uid(4));
  named.set("NSColor", PlistValue::uid(5));

  PlistValue components;
  components.set("NSColorSpace", 10);
  // Unlike colorObject this data has no trailing NUL, so the reader must accept both endings; the
  // alpha of 1 leaves an opaque colour.
  components.set("NSComponents", PlistValue::data(std::string_view("0.25 0.5 0.75 1")));

  PlistValue referenced;
  referenced.set("NSColorSpace", 2);
  // Here NSRGB holds a uid rather than data; uid 3 reaches the 6-byte "0 1 0" plus NUL data object
  // given as the extra.
  referenced.set("NSRGB", PlistValue::uid(3));

  // Worked cases: CMYK "0 1 1 0 1" (cyan 0, magenta 1, yellow 1, black 0, alpha 1) gives pure red,
  // white "0 0.5" gives black at half alpha, and an unknown space 7 still reads its NSRGB key.
  const struct {
    const char* name;
    PlistValue archive;
    Color expected;
  } cases[] = {
      {"calibrated RGB with alpha", keyedArchive(colorObject(1, "NSRGB", "0.37640449 0.51123595 0.64981276 0.63")),
       Color::rgb(0.37640449, 0.51123595, 0.64981276, 0.63)},
      {"device RGB", keyedArchive(colorObject(2, "NSRGB", "1 0 0")), Color::rgb(1, 0, 0)},
      {"calibrated white", keyedArchive(colorObject(3, "NSWhite", "0.5")), Color::grey(0.5)},
      {"device white with alpha", keyedArchive(colorObject(4, "NSWhite", "0 0.5")), Color::grey(0, 0.5)},
      {"CMYK", keyedArchive(colorObject(5, "NSCMYK", "0 1 1 0 1")), Color::rgb(1, 0, 0)},
      {"named with its colour", keyedArchive(named, {"System", "controlAccentColor", fallback}),
       Color::rgb(0, 0.5, 1)},
      {"component-based", keyedArchive(components), Color::rgb(0.25, 0.5, 0.75)},
      {"components by reference", keyedArchive(referenced, {PlistValue::data(std::string_view("0 1 0\0", 6))}),
       Color::rgb(0, 1, 0)},
      {"unknown space with RGB", keyedArchive(colorObject(7, "NSRGB", "0.1 0.2 0.3")), Color::rgb(0.1, 0.2, 0.3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each archive is read twice, once as a binary property list and once as XML text, and both
    // must give the same colour.
    expectColor(pf::unarchiveColor(*pf::binaryPropertyList(c.archive)), c.expected);
    const std::string xml = *pf::xmlPropertyList(c.archive);
    expectColor(pf::unarchiveColor(bytesOf(xml)), c.expected);
  }
}

TEST(ColorArchive, ReadsTheXmlTheOriginalWrote)
{
  // UIDs appear in XML as dictionaries with a CF$UID key, and the component bytes as base64 in a
  // data element.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<plist version=\"1.0\"><dict>\n"
      "<key>$archiver</key><string>NSKeyedArchiver</string>\n"
      "<key>$objects</key><array><string>$null</string>\n"
      "<dict><key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict>\n"
      "<key>NSColorSpace</key><integer>1</integer>\n"
      "<key>NSRGB</key><data>\nMC4zNzY0MDQ0OSAwLjUxMTIzNTk1IDAuNjQ5ODEyNzYgMC42MwA=\n</data></dict>\n"
      "<dict><key>$classes</key><array><string>NSColor</string><string>NSObject</string></array>\n"
      "<key>$classname</key><string>NSColor</string></dict></array>\n"
      "<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>\n"
      "<key>$version</key><integer>100000</integer>\n"
      "</dict></plist>\n";
  expectColor(pf::unarchiveColor(bytesOf(xml)), Color::rgb(0.37640449, 0.51123595, 0.64981276, 0.63));
}

TEST(ColorArchive, TellsOtherObjectsFromColours)
{
  // This archive has no $version and no class objects; its root uid 1 is a plain string, which
  // reads as NotAColor with the string's quoted description.
  PlistValue top;
  top.set("root", PlistValue::uid(1));
  PlistValue stringRoot;
  stringRoot.set("$archiver", "NSKeyedArchiver");
  stringRoot.set("$top", top);
  stringRoot.set("$objects", PlistValue(PlistValue::Array{"$null", "a string"}));
  auto result = pf::unarchiveColor(*pf::binaryPropertyList(stringRoot));
  EXPECT_EQ(result.status, UnarchivedColor::Status::NotAColor);
  EXPECT_EQ(result.object, "\"a string\"");
  // Even a readable non-colour result carries white as its colour.
  EXPECT_EQ(result.color, Color::white());

  PlistValue arrayObject;
  arrayObject.set("NS.objects", PlistValue::emptyArray());
  arrayObject.set("$class", PlistValue::uid(2));
  PlistValue arrayClass;
  arrayClass.set("$classname", "NSArray");
  arrayClass.set("$classes", PlistValue(PlistValue::Array{"NSArray", "NSObject"}));
  // The copy keeps $archiver and $top from stringRoot, so only the objects change; the class name
  // comes from the $classname of the object that $class points at.
  PlistValue arrayRoot = stringRoot;
  arrayRoot.set("$objects", PlistValue(PlistValue::Array{"$null", arrayObject, arrayClass}));
  result = pf::unarchiveColor(*pf::binaryPropertyList(arrayRoot));
  EXPECT_EQ(result.status, UnarchivedColor::Status::NotAColor);
  EXPECT_EQ(result.object, "an object of class NSArray");

  PlistValue nilRoot = stringRoot;
  PlistValue nilTop;
  // Uid 0 reaches "$null", which is reported as "(null)" rather than as damage.
  nilTop.set("root", PlistValue::uid(0));
  nilRoot.set("$top", nilTop);
  result = pf::unarchiveColor(*pf::binaryPropertyList(nilRoot));
  EXPECT_EQ(result.status, UnarchivedColor::Status::NotAColor);
  EXPECT_EQ(result.object, "(null)");
}

TEST(ColorArchive, DamagedDataGivesWhite)
{
  QuietLog quiet;
  PlistValue noTop = keyedArchive(colorObject(1, "NSRGB", "1 0 0"));
  noTop.erase("$top");
  PlistValue badRoot = keyedArchive(colorObject(1, "NSRGB", "1 0 0"));
  PlistValue farTop;
  // Only three objects exist, so uid 99 lies outside them.
  farTop.set("root", PlistValue::uid(99));
  badRoot.set("$top", farTop);
  PlistValue otherArchiver = keyedArchive(colorObject(1, "NSRGB", "1 0 0"));
  otherArchiver.set("$archiver", "SomethingElse");
  // Catalog and name are stored directly and no NSColor fallback is given, so the named colour has
  // nothing to resolve to and is unreadable.
  PlistValue namedWithout;
  namedWithout.set("NSColorSpace", 6);
  namedWithout.set("NSCatalogName", "System");
  namedWithout.set("NSColorName", "controlColor");

  // A good archive used for the truncated case and for the bit-flip loop below.
  const auto valid = pf::archivedColorData(Color::rgb(1, 0, 0));
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"empty", {}},
      {"text", bytesOf("this is not an archive")},
      {"plain property list", *pf::binaryPropertyList(PlistValue(PlistValue::Array{1, 2}))},
      {"no top", *pf::binaryPropertyList(noTop)},
      {"root outside the objects", *pf::binaryPropertyList(badRoot)},
      {"other archiver", *pf::binaryPropertyList(otherArchiver)},
      {"garbage components", *pf::binaryPropertyList(keyedArchive(colorObject(1, "NSRGB", "red green blue")))},
      {"too few components", *pf::binaryPropertyList(keyedArchive(colorObject(5, "NSCMYK", "0 1")))},
      {"named without its colour", *pf::binaryPropertyList(keyedArchive(namedWithout))},
      {"truncated", Bytes(valid.begin(), valid.begin() + static_cast<long>(valid.size() / 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = pf::unarchiveColor(c.data);
    // Every damaged case must give Unreadable, white and a non-empty error.
    EXPECT_EQ(result.status, UnarchivedColor::Status::Unreadable);
    EXPECT_EQ(result.color, Color::white());
    EXPECT_FALSE(result.error.empty());
  }
  // No damage to a single byte may crash the reader.
  for (std::size_t at = 0; at < valid.size(); ++at) {
    // XOR with 0x01, 0x80 and 0xff flips the low bit, the high bit and every bit of each byte in
    // turn; the results are ignored because only getting through without a crash is checked.
    for (std::uint8_t bits : {0x01, 0x80, 0xff}) {
      Bytes damaged = valid;
      damaged[at] ^= bits;
      (void)pf::unarchiveColor(damaged);
    }
  }
}

// ---- Older non-keyed archives (typedstream) ----

class TypedStream {
public:
  // The byte order chosen here is kept for every word and real appended later.
  explicit TypedStream(bool littleEndian = true) : littleEndian_(littleEndian)
  {
    // The header is two bytes, then an 11-character signature whose spelling marks the byte order,
    // then 0x81 and the value 1000 as a two-byte word in that order.
    bytes_ = {0x04, 0x0b};
    append(littleEndian ? "streamtyped" : "typedstream");
    bytes_.insert(bytes_.end(), {0x81});
    word(1000, 2);
  }

  TypedStream& raw(std::initializer_list<std::uint8_t> bytes)
  {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  // Writes 0x84, a one-byte length, then the text; the length is cast to one byte, so callers keep
  // texts under 256 bytes.
  TypedStream& newString(std::string_view text)
  {
    bytes_.push_back(0x84);
    bytes_.push_back(static_cast<std::uint8_t>(text.size()));
    append(text);
    return *this;
  }
  // memcpy moves the float's bit pattern into an integer so word can lay it out in the stream's
  // byte order: 0.5f is 0x3f000000, written little-endian as 00 00 00 3f.
  TypedStream& real(float value)
  {
    bytes_.push_back(0x83);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    word(bits, 4);
    return *this;
  }
  // Root "@" and a new NSColor object whose class chain is NSColor, NSObject.
  TypedStream& colorObjectStart()
  {
    // This writes string-table entries 0 to 2, so it must come first after construction for the
    // table indices used by later references to hold.
    newString("@");
    raw({0x84, 0x84});
    newString("NSColor");
    raw({0x00, 0x84});
    newString("NSObject");
    raw({0x00, 0x85});
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

private:
  void append(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  // Writes the low size bytes of value, least significant first when little-endian and most
  // significant first otherwise: 1000 with size 2 gives e8 03 or 03 e8.
  void word(std::uint32_t value, int size)
  {
    for (int i = 0; i < size; ++i) {
      const int shift = littleEndian_ ? 8 * i : 8 * (size - 1 - i);
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }

  bool littleEndian_;
  Bytes bytes_;
};

TEST(ColorTypedStream, ReadsTheOlderForms)
{
  // Strings of the table: 0 "@", 1 "NSColor", 2 "NSObject", then the types.
  auto rgb = TypedStream().colorObjectStart();
  // Type "c" carries the colour space, 1 here; the four "ffff" values are red, green, blue and
  // alpha, written as reals 0.25 and 0.5 and then as single bytes 0 and 1, which gives rgb(0.25,
  // 0.5, 0).
  rgb.newString("c").raw({0x01}).newString("ffff").real(0.25f).real(0.5f).raw({0x00, 0x01, 0x86});

  auto bigEndian = TypedStream(false).colorObjectStart();
  // In big-endian order the values 0.75, 1, 0 and 0.5 mix reals and single bytes, which gives
  // rgb(0.75, 1, 0) at half alpha.
  bigEndian.newString("c").raw({0x02}).newString("ffff").real(0.75f).raw({0x01, 0x00}).real(0.5f).raw({0x86});

  auto white = TypedStream().colorObjectStart();
  white.newString("c").raw({0x03}).newString("ff").real(0.5f).raw({0x01, 0x86});

  auto cmyk = TypedStream().colorObjectStart();
  cmyk.newString("c").raw({0x05}).newString("fffff").raw({0x00, 0x01, 0x01, 0x00, 0x01, 0x86});

  // A named colour: two NSString objects, then the colour it resolves to, which reuses the
  // NSColor class (object table entry 1) and the "c" type (string table entry 3).
  auto named = TypedStream().colorObjectStart();
  // Space 6 with type "@@@" means two NSString objects and a colour follow.
  named.newString("c").raw({0x06}).newString("@@@");
  named.raw({0x84, 0x84}).newString("NSString").raw({0x01, 0x94}).newString("+").raw({0x06}).raw(
      {'S', 'y', 's', 't', 'e', 'm', 0x86});
  named.raw({0x84, 0x96, 0x98, 0x04, 'b', 'l', 'u', 'e', 0x86});
  named.raw({0x84, 0x93, 0x95, 0x01}).newString("ffff").raw({0x00, 0x00, 0x01, 0x01, 0x86});
  named.raw({0x86});

  const struct {
    const char* name;
    Bytes data;
    Color expected;
  } cases[] = {
      {"calibrated RGB", rgb.bytes(), Color::rgb(0.25, 0.5, 0)},
      {"device RGB, big-endian", bigEndian.bytes(), Color::rgb(0.75, 1, 0, 0.5)},
      {"white", white.bytes(), Color::grey(0.5)},
      {"CMYK", cmyk.bytes(), Color::rgb(1, 0, 0)},
      {"named", named.bytes(), Color::rgb(0, 0, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These streams go to the typedstream reader; unarchiveColor is only for keyed archives.
    expectColor(pf::unarchiveTypedStreamColor(c.data), c.expected);
  }
}

TEST(ColorTypedStream, DamagedOrForeignDataGivesWhite)
{
  QuietLog quiet;
  auto valid = TypedStream().colorObjectStart();
  // The same bytes as the calibrated RGB case above.
  valid.newString("c").raw({0x01}).newString("ffff").real(0.25f).real(0.5f).raw({0x00, 0x01, 0x86});

  // Every truncation fails cleanly.
  for (std::size_t size = 0; size < valid.bytes().size(); ++size) {
    SCOPED_TRACE(size);
    // Each prefix, from empty to one byte short, must be Unreadable with white.
    const Bytes cut(valid.bytes().begin(), valid.bytes().begin() + static_cast<long>(size));
    const auto result = pf::unarchiveTypedStreamColor(cut);
    EXPECT_EQ(result.status, UnarchivedColor::Status::Unreadable);
    EXPECT_EQ(result.color, Color::white());
  }
  // Single damaged bytes never crash.
  for (std::size_t at = 0; at < valid.bytes().size(); ++at) {
    for (std::uint8_t bits : {0x01, 0x10, 0x80, 0xff}) {
      Bytes damaged = valid.bytes();
      damaged[at] ^= bits;
      (void)pf::unarchiveTypedStreamColor(damaged);
    }
  }

  auto text = TypedStream();
  // The root is an NSString, so the result is NotAColor and names the class.
  text.newString("@").raw({0x84, 0x84}).newString("NSString").raw({0x01, 0x84}).newString("NSObject").raw({0x00, 0x85});
  text.newString("+").raw({0x02, 'h', 'i', 0x86});
  auto result = pf::unarchiveTypedStreamColor(text.bytes());
  EXPECT_EQ(result.status, UnarchivedColor::Status::NotAColor);
  EXPECT_EQ(result.object, "an object of class NSString");

  auto nil = TypedStream();
  // A root with no object reads as NotAColor rather than as damage.
  nil.newString("@").raw({0x85});
  EXPECT_EQ(pf::unarchiveTypedStreamColor(nil.bytes()).status, UnarchivedColor::Status::NotAColor);

  // An object that refers to itself while it is being read.
  auto cycle = TypedStream().colorObjectStart();
  cycle.newString("@").raw({0x92, 0x86});
  EXPECT_EQ(pf::unarchiveTypedStreamColor(cycle.bytes()).status, UnarchivedColor::Status::Unreadable);

  // Type encodings nested beyond any real archive.
  auto deep = TypedStream().colorObjectStart();
  std::string type;
  // 100 levels of "[1" around "i" and 100 closing brackets make a 301-character type, too long for
  // newString's one-byte length.
  for (int i = 0; i < 100; ++i) {
    type += "[1";
  }
  type += "i";
  for (int i = 0; i < 100; ++i) {
    type += "]";
  }
  // The type is written with a two-byte little-endian length, 301 giving 0x2d 0x01; its text is
  // then appended to a copy because raw takes only an initializer list.
  deep.raw({0x84, 0x81}).raw({static_cast<std::uint8_t>(type.size()), static_cast<std::uint8_t>(type.size() >> 8)});
  Bytes deepBytes = deep.bytes();
  deepBytes.insert(deepBytes.end(), type.begin(), type.end());
  deepBytes.insert(deepBytes.end(), {0x01, 0x86});
  EXPECT_EQ(pf::unarchiveTypedStreamColor(deepBytes).status, UnarchivedColor::Status::Unreadable);

  // A colour space stored as a real outside any integer's range (undefined to convert plainly).
  for (float space : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30f, 1e30f}) {
    SCOPED_TRACE(space);
    auto odd = TypedStream().colorObjectStart();
    // Here the space is the first of four reals, so a NaN, infinity or out-of-range value must be
    // refused rather than converted.
    odd.newString("ffff").real(space).real(0.5f).real(0.5f).real(0.5f).raw({0x86});
    EXPECT_EQ(pf::unarchiveTypedStreamColor(odd.bytes()).status, UnarchivedColor::Status::Unreadable);
  }

  // One string of 256 KiB referenced a thousand times: a few kilobytes of file that would expand
  // to 256 MiB of copies.
  auto expanding = TypedStream().colorObjectStart();
  // Type "*" followed by 0x84 0x82 and a four-byte little-endian length of 262,144.
  expanding.newString("*").raw({0x84, 0x82});
  const std::uint32_t bigSize = 256 * 1024;
  expanding.raw({static_cast<std::uint8_t>(bigSize), static_cast<std::uint8_t>(bigSize >> 8),
                 static_cast<std::uint8_t>(bigSize >> 16), static_cast<std::uint8_t>(bigSize >> 24)});
  Bytes expandingBytes = expanding.bytes();
  expandingBytes.insert(expandingBytes.end(), bigSize, 'x');
  for (int i = 0; i < 1000; ++i) {
    expandingBytes.insert(expandingBytes.end(), {0x95, 0x96});  // type "*", then the big string again
  }
  expandingBytes.push_back(0x86);
  const auto expanded = pf::unarchiveTypedStreamColor(expandingBytes);
  EXPECT_EQ(expanded.status, UnarchivedColor::Status::Unreadable);
  // The refusal must name the size limit rather than fail some other way.
  EXPECT_NE(expanded.error.find("size limit"), std::string::npos) << expanded.error;

  // An array whose element is a long run of empty structures: little data, much type to scan
  // once per element. The work allowed follows the size of the archive: 2,000 elements of 100
  // structures each (a 2 KB archive scanning 400,000 characters of type) are refused as well
  // as 60,000 of 20,000 (a 100 KB archive scanning 2.4 billion).
  const auto emptyStructures = [](int count, int structures) {
    auto costly = TypedStream().colorObjectStart();
    std::string type = "[";
    type += std::to_string(count);
    for (int i = 0; i < structures; ++i) {
      type += "{}";
    }
    type += "c]";
    costly.raw({0x84, 0x82});
    for (int shift = 0; shift < 32; shift += 8) {
      costly.raw({static_cast<std::uint8_t>(type.size() >> shift)});
    }
    Bytes costlyBytes = costly.bytes();
    costlyBytes.insert(costlyBytes.end(), type.begin(), type.end());
    costlyBytes.insert(costlyBytes.end(), static_cast<std::size_t>(count), 0x01);
    costlyBytes.push_back(0x86);
    return costlyBytes;
  };
  // Both sizes must fail in readRoot itself and through unarchiveTypedStreamColor, each with an
  // error mentioning too much work.
  for (const auto& [count, structures] : {std::pair{60000, 20000}, std::pair{2000, 100}}) {
    SCOPED_TRACE(count);
    const Bytes costlyBytes = emptyStructures(count, structures);
    std::string error;
    EXPECT_FALSE(pf::TypedStreamReader::readRoot(costlyBytes, error));
    EXPECT_NE(error.find("too much work"), std::string::npos) << error;
    const auto result = pf::unarchiveTypedStreamColor(costlyBytes);
    EXPECT_EQ(result.status, UnarchivedColor::Status::Unreadable);
    EXPECT_NE(result.error.find("too much work"), std::string::npos) << result.error;
  }
  // The same array with one empty structure in each element is read.
  {
    // Same element count but one structure each, so the limit depends on the type scanned per
    // element, not on the count alone.
    const Bytes plain = emptyStructures(2000, 1);
    std::string error;
    EXPECT_TRUE(pf::TypedStreamReader::readRoot(plain, error)) << error;
  }

  // References numbered at the ends of the 64-bit range, where the table index is computed.
  for (std::uint8_t top : {0x7f, 0x80, 0xff}) {
    SCOPED_TRACE(static_cast<int>(top));
    auto far = TypedStream();
    // The eight bytes after 0x87 are all 0xff except the last, which varies as top; each value
    // must come back Unreadable.
    far.raw({0x87, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, top});
    EXPECT_EQ(pf::unarchiveTypedStreamColor(far.bytes()).status, UnarchivedColor::Status::Unreadable);
  }

  // Keyed data is not a typedstream, and the other way round.
  EXPECT_FALSE(pf::unarchiveTypedStreamColor(pf::archivedColorData(Color::black())).isColor());
  EXPECT_FALSE(pf::unarchiveColor(valid.bytes()).isColor());
}

}  // namespace
