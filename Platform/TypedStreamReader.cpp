/*
 * Decodes a typedstream archive into a tree of TypedStreamReader values. readRoot runs a Decoder
 * over the bytes. run reads the header, whose signature also fixes the byte order, then the root
 * type string, which must be "@", and then the root object. readObject reads a class chain and
 * then groups of a type encoding plus values until the end-of-object tag, and readTyped walks each
 * encoding, recursing into objects, arrays and structures. Later bytes refer back by index into a
 * string table and a shared object/class table, while counters for depth, values, expanded string
 * bytes and type work limit what one archive may cost.
 */
#include "Platform/TypedStreamReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <variant>

#include "Platform/Limits.h"

namespace pf {

namespace {

// Tag bytes of the format. Other bytes are small integers (read as signed char); references
// into the string and object tables count up from kReferenceBase.
constexpr std::uint8_t kTagInt16 = 0x81;
constexpr std::uint8_t kTagInt32 = 0x82;
constexpr std::uint8_t kTagReal = 0x83;
constexpr std::uint8_t kTagNew = 0x84;
constexpr std::uint8_t kTagNil = 0x85;
constexpr std::uint8_t kTagEndOfObject = 0x86;
constexpr std::uint8_t kTagInt64 = 0x87;
// A reference number minus this base is the table index, so byte 0x92 (-110) names entry 0 and
// 0x93 (-109) names entry 1.
constexpr std::int64_t kReferenceBase = -110;  // 0x92 read as signed char

using ClassChain = std::shared_ptr<const std::vector<std::string>>;

class Decoder {
public:
  // The type-work budget is the smaller of a fixed cap and a per-byte allowance, so a small
  // archive gets a proportionally small budget.
  explicit Decoder(std::span<const std::uint8_t> data)
      : data_(data),
        typeWorkLimit_(std::min(limits::kArchiveTypeWork, limits::kArchiveTypeWorkPerByte * data.size()))
  {
  }

  // Returns nullopt with `error` set on failure. readObject also accepts nil, so a nil root comes
  // back as a default Value.
  std::optional<TypedStreamReader::Value> run()
  {
    if (!readHeader()) {
      return std::nullopt;
    }
    // The root is one group: its type string ("@") and the object.
    auto type = readSharedString();
    if (!type) {
      return std::nullopt;
    }
    if (*type != "@") {
      fail("the root is not an object");
      return std::nullopt;
    }
    return readObject(0);
  }

  // The first failure reason with its offset, empty while decoding has not failed.
  std::string error;

private:
  struct ObjectEntry {
    std::shared_ptr<TypedStreamReader::Object> object;
    // Set to false only once the end-of-object tag is consumed, so references made while the
    // object's own values are being read are refused.
    bool open = true;  // still being decoded
  };
  using TableEntry = std::variant<std::monostate, ObjectEntry, ClassChain>;

  // Only the first reason is kept, so later calls made while returning from a failure cannot
  // overwrite its offset. It always returns false so callers can write `return fail(...)`.
  bool fail(const std::string& reason)
  {
    if (error.empty()) {
      error = reason + " at offset " + std::to_string(position_);
    }
    return false;
  }

  bool readByte(std::uint8_t& byte)
  {
    if (position_ >= data_.size()) {
      return fail("unexpected end of data");
    }
    byte = data_[position_++];
    return true;
  }

  // Builds `out` most-significant byte first; in a little-endian stream it reads the bytes from
  // last to first, so bytes 01 02 give 0x0201. The subtraction cannot wrap because position_ never
  // passes the end of data.
  bool readFixed(std::size_t size, std::uint64_t& out)
  {
    if (data_.size() - position_ < size) {
      return fail("unexpected end of data");
    }
    out = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t index = littleEndian_ ? position_ + size - 1 - i : position_ + i;
      out = (out << 8) | data_[index];
    }
    position_ += size;
    return true;
  }

  // An integer whose first byte has been read already.
  bool readIntegerAfter(std::uint8_t head, std::int64_t& out)
  {
    std::uint64_t raw = 0;
    switch (head) {
    case kTagInt16:
      if (!readFixed(2, raw)) {
        return false;
      }
      out = static_cast<std::int16_t>(raw);
      return true;
    case kTagInt32:
      if (!readFixed(4, raw)) {
        return false;
      }
      out = static_cast<std::int32_t>(raw);
      return true;
    case kTagInt64:
      if (!readFixed(8, raw)) {
        return false;
      }
      out = static_cast<std::int64_t>(raw);
      return true;
    default:
      if (head >= 0x80 && head < 0x92) {
        return fail("tag where an integer was expected");
      }
      out = static_cast<std::int8_t>(head);
      return true;
    }
  }

  bool readInteger(std::int64_t& out)
  {
    std::uint8_t head = 0;
    return readByte(head) && readIntegerAfter(head, out);
  }

  // A value without the real tag is an integer tag or a small integer and is converted. Otherwise
  // 'd' takes 8 bytes and 'f' takes 4, and each is reinterpreted bit for bit through memcpy.
  bool readReal(bool isDouble, double& out)
  {
    std::uint8_t head = 0;
    if (!readByte(head)) {
      return false;
    }
    if (head != kTagReal) {
      // Whole values are written as integers.
      std::int64_t whole = 0;
      if (!readIntegerAfter(head, whole)) {
        return false;
      }
      out = static_cast<double>(whole);
      return true;
    }
    std::uint64_t raw = 0;
    if (isDouble) {
      if (!readFixed(8, raw)) {
        return false;
      }
      std::memcpy(&out, &raw, sizeof out);
      return true;
    }
    if (!readFixed(4, raw)) {
      return false;
    }
    const auto bits = static_cast<std::uint32_t>(raw);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    out = value;
    return true;
  }

  bool readBytes(std::int64_t length, std::string& out)
  {
    // A negative length, or one longer than what remains, fails before anything is copied.
    if (length < 0 || static_cast<std::uint64_t>(length) > data_.size() - position_) {
      return fail("string length past the end of data");
    }
    out.assign(reinterpret_cast<const char*>(data_.data() + position_), static_cast<std::size_t>(length));
    position_ += static_cast<std::size_t>(length);
    return true;
  }

  bool readHeader()
  {
    std::uint8_t version = 0;
    if (!readByte(version)) {
      return false;
    }
    if (version != 3 && version != 4) {
      return fail("not a typedstream");
    }
    std::int64_t length = 0;
    std::string signature;
    if (!readInteger(length) || !readBytes(length, signature)) {
      return false;
    }
    // The little-endian signature sets the byte order before the first multi-byte read. The
    // signature length before it is expected to be a single-byte integer, which reads the same in
    // either order.
    if (signature == "streamtyped") {
      littleEndian_ = true;
    } else if (signature != "typedstream") {
      return fail("not a typedstream");
    }
    // The system version is read to move past it and is then discarded.
    std::int64_t systemVersion = 0;
    return readInteger(systemVersion);
  }

  // For example, head 0x93 gives -109 and index 1, which fails while the table has only one entry.
  // Any number below the base, such as 5, fails as well.
  std::optional<std::size_t> referenceIndex(std::uint8_t head, std::size_t tableSize)
  {
    std::int64_t number = 0;
    if (!readIntegerAfter(head, number)) {
      return std::nullopt;
    }
    // In unsigned arithmetic: the numbers span the whole 64-bit range.
    if (number < kReferenceBase ||
        static_cast<std::uint64_t>(number) - static_cast<std::uint64_t>(kReferenceBase) >= tableSize) {
      fail("reference to an unknown entry");
      return std::nullopt;
    }
    return static_cast<std::size_t>(static_cast<std::uint64_t>(number) - static_cast<std::uint64_t>(kReferenceBase));
  }

  // Shared strings: type encodings, class names, C strings. nullopt on error; a nil string
  // gives an empty optional too, with `isNil` set.
  std::optional<std::string> readSharedString(bool* isNil = nullptr)
  {
    std::uint8_t head = 0;
    if (!readByte(head)) {
      return std::nullopt;
    }
    if (head == kTagNil) {
      if (isNil) {
        *isNil = true;
        return std::nullopt;
      }
      fail("nil where a string was expected");
      return std::nullopt;
    }
    if (head == kTagNew) {
      std::int64_t length = 0;
      std::string text;
      if (!readInteger(length) || !readBytes(length, text)) {
        return std::nullopt;
      }
      strings_.push_back(text);
      return text;
    }
    const auto index = referenceIndex(head, strings_.size());
    if (!index) {
      return std::nullopt;
    }
    expandedBytes_ += strings_[*index].size();
    if (expandedBytes_ > limits::kArchiveExpandedBytes) {
      fail("shared strings expand beyond the size limit");
      return std::nullopt;
    }
    return strings_[*index];
  }

  // A class and its superclasses; nullptr for nil (the end of a chain).
  bool readClass(ClassChain& out, int depth)
  {
    if (depth > TypedStreamReader::kMaxDepth) {
      return fail("class chain too long");
    }
    std::uint8_t head = 0;
    if (!readByte(head)) {
      return false;
    }
    if (head == kTagNil) {
      out = nullptr;
      return true;
    }
    if (head == kTagNew) {
      // The slot is reserved before the name and superclass are read, so this class takes a lower
      // index than its superclasses. Until it is filled, the slot holds monostate, and a reference
      // to it fails as not a class.
      const std::size_t slot = table_.size();
      table_.emplace_back();
      auto name = readSharedString();
      std::int64_t version = 0;
      ClassChain superclass;
      if (!name || !readInteger(version) || !readClass(superclass, depth + 1)) {
        return false;
      }
      auto chain = std::make_shared<std::vector<std::string>>();
      chain->push_back(*name);
      if (superclass) {
        chain->insert(chain->end(), superclass->begin(), superclass->end());
      }
      out = chain;
      table_[slot] = out;
      return true;
    }
    const auto index = referenceIndex(head, table_.size());
    if (!index) {
      return false;
    }
    const auto* chain = std::get_if<ClassChain>(&table_[*index]);
    if (!chain) {
      return fail("reference to an object where a class was expected");
    }
    out = *chain;
    return true;
  }

  // A nil object gives a default Value. A reference gives the same shared Object, and a new object
  // is decoded in place.
  std::optional<TypedStreamReader::Value> readObject(int depth)
  {
    using Value = TypedStreamReader::Value;
    if (depth > TypedStreamReader::kMaxDepth) {
      fail("objects nested too deeply");
      return std::nullopt;
    }
    std::uint8_t head = 0;
    if (!readByte(head)) {
      return std::nullopt;
    }
    Value value;
    if (head == kTagNil) {
      return value;
    }
    if (head != kTagNew) {
      const auto index = referenceIndex(head, table_.size());
      if (!index) {
        return std::nullopt;
      }
      const auto* entry = std::get_if<ObjectEntry>(&table_[*index]);
      if (!entry) {
        fail("reference to a class where an object was expected");
        return std::nullopt;
      }
      // A reference back into an object still being decoded would make a cycle of shared
      // pointers; archives of plain values never need one.
      if (entry->open) {
        fail("reference cycle");
        return std::nullopt;
      }
      value.kind = Value::Kind::Object;
      value.object = entry->object;
      return value;
    }
    auto object = std::make_shared<TypedStreamReader::Object>();
    // The object takes its table slot before its class does, so a class read here gets the next
    // index.
    const std::size_t slot = table_.size();
    table_.emplace_back(ObjectEntry{object});
    ClassChain chain;
    if (!readClass(chain, 0)) {
      return std::nullopt;
    }
    if (!chain) {
      fail("object without a class");
      return std::nullopt;
    }
    object->classes = *chain;
    // The end tag is only peeked at here. Any other byte starts a group made of a type string and
    // its values, and each group appends to object->values in order.
    while (true) {
      if (position_ >= data_.size()) {
        fail("object without its end");
        return std::nullopt;
      }
      if (data_[position_] == kTagEndOfObject) {
        ++position_;
        std::get<ObjectEntry>(table_[slot]).open = false;
        break;
      }
      auto type = readSharedString();
      if (!type || !readTyped(*type, object->values, depth + 1)) {
        return std::nullopt;
      }
    }
    value.kind = Value::Kind::Object;
    value.object = object;
    return value;
  }

  // Counts every value across the whole archive, not per object, before storing it.
  bool append(std::vector<TypedStreamReader::Value>& values, TypedStreamReader::Value value)
  {
    if (++valueCount_ > TypedStreamReader::kMaxValues) {
      return fail("too many values");
    }
    values.push_back(std::move(value));
    return true;
  }

  // One type encoding ("c", "ffff", "@", "[4c]", "{_NSPoint=ff}"...) and its values.
  bool readTyped(std::string_view type, std::vector<TypedStreamReader::Value>& values, int depth)
  {
    using Value = TypedStreamReader::Value;
    if (depth > TypedStreamReader::kMaxDepth) {
      return fail("values nested too deeply");
    }
    std::size_t i = 0;
    while (i < type.size()) {
      const char code = type[i];
      // The length covers a whole bracketed encoding, so the switch sees only its first character
      // and `i` skips past all of it.
      const std::size_t length = encodingLength(type.substr(i));
      if (length == 0) {
        return fail("unsupported type encoding '" + std::string(type) + "'");
      }
      // Each step costs the length of the encoding it scanned. An array repeats its element's
      // encoding once per element, and an element can be long while reading little data
      // (empty structures), which would make the work grow with the product of the two.
      typeWork_ += length;
      if (typeWork_ > typeWorkLimit_) {
        return fail("type encodings take too much work for an archive of " + std::to_string(data_.size()) +
                    " bytes");
      }
      Value value;
      switch (code) {
      case 'c':
      case 'C':
      case 's':
      case 'S':
      case 'i':
      case 'I':
      case 'l':
      case 'L':
      case 'q':
      case 'Q':
      case 'B':
        value.kind = Value::Kind::Integer;
        if (!readInteger(value.integer) || !append(values, value)) {
          return false;
        }
        break;
      case 'f':
      case 'd':
        value.kind = Value::Kind::Real;
        if (!readReal(code == 'd', value.real) || !append(values, value)) {
          return false;
        }
        break;
      case '@': {
        auto object = readObject(depth);
        if (!object || !append(values, *object)) {
          return false;
        }
        break;
      }
      // A class value keeps only the class's own name. A nil class appends a default Value.
      case '#': {
        ClassChain chain;
        if (!readClass(chain, 0)) {
          return false;
        }
        if (chain) {
          value.kind = Value::Kind::Bytes;
          value.bytes = chain->front();
        }
        if (!append(values, value)) {
          return false;
        }
        break;
      }
      // Selectors, C strings and '%' values share the string table. Nil is allowed here and
      // appends a default Value.
      case ':':
      case '*':
      case '%': {
        bool isNil = false;
        auto text = readSharedString(&isNil);
        if (!text && !isNil) {
          return false;
        }
        if (text) {
          value.kind = Value::Kind::Bytes;
          value.bytes = *text;
        }
        if (!append(values, value)) {
          return false;
        }
        break;
      }
      // A length-prefixed run of raw bytes that does not go through the string table.
      case '+': {
        std::int64_t size = 0;
        value.kind = Value::Kind::Bytes;
        if (!readInteger(size) || !readBytes(size, value.bytes) || !append(values, value)) {
          return false;
        }
        break;
      }
      case '[': {
        std::size_t digits = 1;
        std::uint64_t count = 0;
        // For "[4c]", length is 4 and the digit loop gives count 4 with digits 2, so the element
        // is substr(i+2, 4-2-1), which is "c". A count larger than the data size fails early.
        while (digits < length && type[i + digits] >= '0' && type[i + digits] <= '9') {
          count = count * 10 + static_cast<std::uint64_t>(type[i + digits] - '0');
          if (count > data_.size()) {
            return fail("array longer than the data");
          }
          ++digits;
        }
        const std::string_view element = type.substr(i + digits, length - digits - 1);
        // The four bytes of "[4c]" come back as one Bytes value, not as four integers.
        if (element == "c" || element == "C") {
          // Character arrays are stored as raw bytes.
          value.kind = Value::Kind::Bytes;
          if (!readBytes(static_cast<std::int64_t>(count), value.bytes) || !append(values, value)) {
            return false;
          }
          break;
        }
        for (std::uint64_t n = 0; n < count; ++n) {
          const std::size_t before = position_;
          if (!readTyped(element, values, depth + 1)) {
            return false;
          }
          // Requiring each element to consume data means that, for example, a long array of empty
          // structures cannot run without reading anything.
          if (position_ == before) {
            return fail("array element without data");
          }
        }
        break;
      }
      // "{_NSPoint=ff}" gives inner "_NSPoint=ff", and the fields "ff" are read one level deeper.
      // A structure without '=' reads nothing.
      case '{': {
        const std::string_view inner = type.substr(i + 1, length - 2);
        const std::size_t equals = inner.find('=');
        if (equals != std::string_view::npos && !readTyped(inner.substr(equals + 1), values, depth + 1)) {
          return false;
        }
        break;
      }
      default:
        return fail("unsupported type encoding '" + std::string(type) + "'");
      }
      i += length;
    }
    return true;
  }

  // Length of the first type encoding in `type`, 0 when it is malformed or unknown.
  static std::size_t encodingLength(std::string_view type)
  {
    if (type.empty()) {
      return 0;
    }
    const char open = type.front();
    if (open != '[' && open != '{') {
      return std::string_view("cCsSiIlLqQBfd@#:*%+").find(open) == std::string_view::npos ? 0 : 1;
    }
    const char close = open == '[' ? ']' : '}';
    int level = 0;
    for (std::size_t i = 0; i < type.size(); ++i) {
      if (type[i] == '[' || type[i] == '{') {
        ++level;
      } else if (type[i] == ']' || type[i] == '}') {
        if (--level == 0) {
          return type[i] == close ? i + 1 : 0;
        }
      }
    }
    return 0;
  }

  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
  bool littleEndian_ = false;
  std::vector<std::string> strings_;
  // Objects and classes draw indices from this one table in the order they first appear, and each
  // reference resolves against that single numbering.
  std::vector<TableEntry> table_;  // objects and classes share one table
  std::size_t valueCount_ = 0;
  std::size_t expandedBytes_ = 0;  // bytes copied out of the string table by references
  std::size_t typeWork_ = 0;       // characters of type encodings scanned so far
  std::size_t typeWorkLimit_;      // and the most this archive may scan
};

}  // namespace

// classes holds the class and every superclass, so this is true for any ancestor as well as for
// the class itself.
bool TypedStreamReader::Object::isKindOf(const std::string& className) const
{
  return std::find(classes.begin(), classes.end(), className) != classes.end();
}

// On failure, `error` gets the decoder's first recorded reason, or a generic message if none was
// recorded. On success, `error` is left untouched.
std::optional<TypedStreamReader::Value> TypedStreamReader::readRoot(std::span<const std::uint8_t> data,
                                                                   std::string& error)
{
  Decoder decoder(data);
  auto root = decoder.run();
  if (!root) {
    error = decoder.error.empty() ? "not a typedstream" : decoder.error;
  }
  return root;
}

}  // namespace pf
