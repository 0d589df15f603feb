/*
 * Holds one property-list value in a variant. Scalars and strings sit inline, while byte data,
 * packed bytes, arrays and dictionaries sit behind shared pointers to const, so copying a value
 * shares its storage. Typed accessors return nullopt or nullptr when the kind does not match. The
 * to* methods convert between kinds. Changes go through mutableArray and mutableDictionary, which
 * copy the shared storage first when another value still holds it. The describe helper renders the
 * old-style text for description and loggedDescription, with a byte limit. Dictionary keeps
 * entries in insertion order in a vector and adds a hash index once it holds more than
 * kLinearLookupLimit entries.
 */
#include "Platform/PlistValue.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <functional>
#include <unordered_map>

#include "Platform/LoggedDescription.h"
#include "Platform/Numbers.h"
#include "Platform/PackedBytes.h"

namespace pf {

namespace {

// Dictionaries up to this size are searched linearly; larger ones get a hash index.
constexpr std::size_t kLinearLookupLimit = 16;

// Lets at() return a reference even when there is no element. The function-local static is a
// default (Null) value that lives until program exit.
const PlistValue& nullValue()
{
  static const PlistValue value;
  return value;
}

// Clamps to the int64 maximum. For example, 18446744073709551615 becomes 9223372036854775807,
// while any value up to the maximum passes unchanged.
std::int64_t saturatedFromUnsigned(unsigned long long value)
{
  constexpr auto top = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value > top ? top : value);
}

// A string is written bare in the old-style text when it is a plain word.
bool needsQuotes(const std::string& text)
{
  // An empty string would vanish from the text if written bare, so it is always quoted.
  if (text.empty()) {
    return true;
  }
  // Any byte outside ASCII letters, digits and _ . $ / : - forces quotes. Bytes of 0x80 and above
  // also do, since they are compared as unsigned char.
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       c == '_' || c == '.' || c == '$' || c == '/' || c == ':' || c == '-';
    if (!plain) {
      return true;
    }
  }
  return false;
}

// Plain words come back unchanged. Anything else is wrapped in double quotes, with quote,
// backslash, newline and tab escaped and all other bytes copied raw; for example a"b becomes
// "a\"b".
std::string quoted(const std::string& text)
{
  if (!needsQuotes(text)) {
    return text;
  }
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += c;
    }
  }
  out += '"';
  return out;
}

// Writes `value` into `out` until `out` holds `limit` bytes: a longer text ends somewhere past
// the limit (cut by the caller), and what lies past it is not visited.
void describe(const PlistValue& value, std::string& out, std::size_t limit)
{
  // Once the limit is reached, nested values add nothing, so deep containers stop being walked.
  if (out.size() >= limit) {
    return;
  }
  // A string or data is taken only as far as the limit can show of it.
  const std::size_t room = limit - out.size();
  // Maps each nibble to its lowercase hex digit.
  static constexpr char kHex[] = "0123456789abcdef";
  switch (value.type()) {
  case PlistValue::Type::Null:
    out += "<null>";
    break;
  case PlistValue::Type::Bool:
    out += *value.asBool() ? "1" : "0";
    break;
  case PlistValue::Type::Integer:
    out += std::to_string(*value.asInteger());
    break;
  case PlistValue::Type::Real:
    out += formatShortest(*value.asReal());
    break;
  case PlistValue::Type::String: {
    const std::string& text = *value.asString();
    // The string is cut to room bytes before quoting. Quotes and escapes can push out past the
    // limit, which the caller trims.
    out += quoted(text.size() > room ? text.substr(0, room) : text);
    break;
  }
  case PlistValue::Type::Data: {
    const auto& bytes = *value.dataBytes();
    out += '<';
    // Each byte adds two digits, and the loop stops once 2*i passes room. With room 5, bytes 0, 1
    // and 2 are written as six digits.
    for (std::size_t i = 0; i < bytes.size() && 2 * i <= room; ++i) {
      // Groups the digits every four bytes, so eight bytes print as <00112233 44556677>.
      if (i > 0 && i % 4 == 0) {
        out += ' ';
      }
      out += kHex[bytes[i] >> 4];
      out += kHex[bytes[i] & 0x0f];
    }
    out += '>';
    break;
  }
  case PlistValue::Type::Date:
    out += "<date ";
    out += formatShortest(*value.asDate());
    out += '>';
    break;
  case PlistValue::Type::Uid:
    out += "<CFKeyedArchiverUID ";
    out += std::to_string(*value.asUid());
    out += '>';
    break;
  case PlistValue::Type::Array: {
    out += '(';
    bool first = true;
    for (const auto& element : *value.asArray()) {
      // Checked before each element, so once the text is long enough the remaining elements are
      // skipped; the closing parenthesis is still added.
      if (out.size() >= limit) {
        break;
      }
      out += first ? "" : ", ";
      first = false;
      describe(element, out, limit);
    }
    out += ')';
    break;
  }
  case PlistValue::Type::Dictionary:
    out += '{';
    for (const auto& entry : *value.asDictionary()) {
      if (out.size() >= limit) {
        break;
      }
      // Keys are quoted like strings and cut to the room measured when this call began. Every
      // entry, the last included, ends in "; ", for example {a = 1; }.
      out += quoted(entry.key.size() > room ? entry.key.substr(0, room) : entry.key);
      out += " = ";
      describe(entry.value, out, limit);
      out += "; ";
    }
    out += '}';
    break;
  }
}

}  // namespace

// ---- PlistValue ----

PlistValue::PlistValue(unsigned long value) : storage_(saturatedFromUnsigned(value)) {}

PlistValue::PlistValue(unsigned long long value) : storage_(saturatedFromUnsigned(value)) {}

// Returns the heap block's address only when more than one holder shares it. Scalars, strings and
// a block with a single holder give nullptr. The count comes from use_count().
const void* PlistValue::sharedStorage() const
{
  const void* storage = nullptr;
  long holders = 0;
  std::visit(
      [&](const auto& kept) {
        using Kept = std::decay_t<decltype(kept)>;
        if constexpr (std::is_same_v<Kept, std::shared_ptr<const Data>> || std::is_same_v<Kept, std::shared_ptr<const Array>> ||
                      std::is_same_v<Kept, std::shared_ptr<const Dictionary>> ||
                      std::is_same_v<Kept, std::shared_ptr<const PackedBytes>>) {
          storage = kept.get();
          holders = kept.use_count();
        }
      },
      storage_);
  return holders > 1 ? storage : nullptr;
}

// The array is moved into a new const block. Copies of this value share it until mutableArray
// copies it.
PlistValue::PlistValue(Array array) : storage_(std::make_shared<const Array>(std::move(array))) {}

PlistValue::PlistValue(Dictionary dictionary)
    : storage_(std::make_shared<const Dictionary>(std::move(dictionary)))
{
}

// Starts from a default Null value and replaces its storage, so the result holds plain Data.
PlistValue PlistValue::data(Data bytes)
{
  PlistValue value;
  value.storage_ = std::make_shared<const Data>(std::move(bytes));
  return value;
}

PlistValue PlistValue::data(std::span<const std::uint8_t> bytes)
{
  return data(Data(bytes.begin(), bytes.end()));
}

PlistValue PlistValue::data(std::string_view bytes)
{
  return data(Data(bytes.begin(), bytes.end()));
}

// A null pointer becomes empty plain data, so packed storage never holds null and dataBytes can
// dereference it.
PlistValue PlistValue::data(std::shared_ptr<const PackedBytes> bytes)
{
  if (!bytes) {
    return data(Data());
  }
  PlistValue value;
  value.storage_ = std::move(bytes);
  return value;
}

PlistValue PlistValue::date(double secondsSinceReferenceDate)
{
  PlistValue value;
  value.storage_ = DateValue{secondsSinceReferenceDate};
  return value;
}

// Subtracts kReferenceDateUnixTime, so the stored seconds count from the reference date rather
// than from the Unix epoch.
PlistValue PlistValue::dateFromUnixTime(double secondsSince1970)
{
  return date(secondsSince1970 - kReferenceDateUnixTime);
}

PlistValue PlistValue::uid(std::uint64_t uidValue)
{
  PlistValue value;
  value.storage_ = UidValue{uidValue};
  return value;
}

PlistValue PlistValue::emptyArray()
{
  return PlistValue(Array{});
}

PlistValue PlistValue::emptyDictionary()
{
  return PlistValue(Dictionary{});
}

PlistValue::Type PlistValue::type() const
{
  // The storage's alternatives follow Type's order, and packed bytes come last.
  if (std::holds_alternative<std::shared_ptr<const PackedBytes>>(storage_)) {
    // Packed bytes report Data, so callers see one kind for both byte representations.
    return Type::Data;
  }
  // The cast relies on the variant's alternatives being declared in Type's order.
  return static_cast<Type>(storage_.index());
}

bool PlistValue::isNumber() const
{
  const Type kind = type();
  return kind == Type::Bool || kind == Type::Integer || kind == Type::Real;
}

// This and the following as* accessors do no conversion. They return nullopt or nullptr unless the
// stored kind matches exactly.
std::optional<bool> PlistValue::asBool() const
{
  if (const auto* value = std::get_if<bool>(&storage_)) {
    return *value;
  }
  return std::nullopt;
}

std::optional<std::int64_t> PlistValue::asInteger() const
{
  if (const auto* value = std::get_if<std::int64_t>(&storage_)) {
    return *value;
  }
  return std::nullopt;
}

std::optional<double> PlistValue::asReal() const
{
  if (const auto* value = std::get_if<double>(&storage_)) {
    return *value;
  }
  return std::nullopt;
}

// Seconds relative to the reference date, as stored by date().
std::optional<double> PlistValue::asDate() const
{
  if (const auto* value = std::get_if<DateValue>(&storage_)) {
    return value->seconds;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> PlistValue::asUid() const
{
  if (const auto* value = std::get_if<UidValue>(&storage_)) {
    return value->value;
  }
  return std::nullopt;
}

const std::string* PlistValue::asString() const
{
  return std::get_if<std::string>(&storage_);
}

// Returns only plain Data and gives nullptr for packed bytes. dataBytes covers both.
const PlistValue::Data* PlistValue::asData() const
{
  if (const auto* value = std::get_if<std::shared_ptr<const Data>>(&storage_)) {
    return value->get();
  }
  return nullptr;
}

// Plain data returns the shared block itself. Packed data returns what PackedBytes::bytes()
// yields. Anything else returns nullptr.
std::shared_ptr<const PlistValue::Data> PlistValue::dataBytes() const
{
  if (const auto* plain = std::get_if<std::shared_ptr<const Data>>(&storage_)) {
    return *plain;
  }
  if (const auto* packed = std::get_if<std::shared_ptr<const PackedBytes>>(&storage_)) {
    return (*packed)->bytes();
  }
  return nullptr;
}

std::shared_ptr<const PackedBytes> PlistValue::asPackedData() const
{
  if (const auto* packed = std::get_if<std::shared_ptr<const PackedBytes>>(&storage_)) {
    return *packed;
  }
  return nullptr;
}

const PlistValue::Array* PlistValue::asArray() const
{
  if (const auto* value = std::get_if<std::shared_ptr<const Array>>(&storage_)) {
    return value->get();
  }
  return nullptr;
}

const PlistValue::Dictionary* PlistValue::asDictionary() const
{
  if (const auto* value = std::get_if<std::shared_ptr<const Dictionary>>(&storage_)) {
    return value->get();
  }
  return nullptr;
}

// Bool maps to 1.0/0.0 and strings are parsed by doubleValue. Integers beyond 2^53 lose precision:
// 9007199254740993 becomes 9007199254740992.0. Containers, data, dates, UIDs and Null give
// nullopt.
std::optional<double> PlistValue::toDouble() const
{
  switch (type()) {
  case Type::Bool:
    return *asBool() ? 1.0 : 0.0;
  case Type::Integer:
    return static_cast<double>(*asInteger());
  case Type::Real:
    return *asReal();
  case Type::String:
    return doubleValue(*asString());
  default:
    return std::nullopt;
  }
}

// Reals go through saturatingCast, so out-of-range values clamp instead of being undefined.
// Strings parse through longLongValue.
std::optional<std::int64_t> PlistValue::toInteger() const
{
  switch (type()) {
  case Type::Bool:
    return *asBool() ? 1 : 0;
  case Type::Integer:
    return *asInteger();
  case Type::Real:
    return saturatingCast<std::int64_t>(*asReal());
  case Type::String:
    return static_cast<std::int64_t>(longLongValue(*asString()));
  default:
    return std::nullopt;
  }
}

// Numbers count as true when nonzero, and strings are judged by boolValue. Other kinds give
// nullopt.
std::optional<bool> PlistValue::toBool() const
{
  switch (type()) {
  case Type::Bool:
    return *asBool();
  case Type::Integer:
    return *asInteger() != 0;
  case Type::Real:
    // NaN is not zero, as the original's number objects answer.
    return *asReal() != 0.0;
  case Type::String:
    return boolValue(*asString());
  default:
    return std::nullopt;
  }
}

// Only a stored string is returned. Numbers are not converted to text.
std::string PlistValue::stringOr(std::string_view fallback) const
{
  if (const auto* text = asString()) {
    return *text;
  }
  return std::string(fallback);
}

// Gives 0 for every non-container, Null included, so callers cannot tell an empty container from a
// scalar this way.
std::size_t PlistValue::size() const
{
  if (const auto* array = asArray()) {
    return array->size();
  }
  if (const auto* dictionary = asDictionary()) {
    return dictionary->size();
  }
  return 0;
}

// A non-array or an out-of-range index returns the shared Null reference instead of throwing. The
// element reference stays valid only until this array is changed.
const PlistValue& PlistValue::at(std::size_t index) const
{
  const auto* array = asArray();
  if (!array || index >= array->size()) {
    return nullValue();
  }
  return (*array)[index];
}

// Returns nullptr both when this is not a dictionary and when the key is absent.
const PlistValue* PlistValue::find(std::string_view key) const
{
  const auto* dictionary = asDictionary();
  return dictionary ? dictionary->find(key) : nullptr;
}

// Null turns into an empty array first, and any other non-array kind throws. After b = a,
// b.append(x) copies the array, so a is unchanged.
PlistValue::Array& PlistValue::mutableArray()
{
  if (isNull()) {
    storage_ = std::make_shared<const Array>();
  }
  auto* shared = std::get_if<std::shared_ptr<const Array>>(&storage_);
  if (!shared) {
    throw std::logic_error("PlistValue::mutableArray on a value that is not an array");
  }
  // Another value still shares the block, so it is replaced by a private copy before any write.
  if (shared->use_count() > 1) {
    *shared = std::make_shared<const Array>(**shared);
  } else {
    // use_count() is a relaxed read: order the accesses of a copy just dropped on another
    // thread (ended by its releasing decrement) before the writes in place.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  // The storage is now ours alone, so changing it cannot be seen through another value.
  return const_cast<Array&>(**shared);
}

// Same rules as mutableArray: Null becomes an empty dictionary, other kinds throw, and shared
// storage is copied first.
PlistValue::Dictionary& PlistValue::mutableDictionary()
{
  if (isNull()) {
    storage_ = std::make_shared<const Dictionary>();
  }
  auto* shared = std::get_if<std::shared_ptr<const Dictionary>>(&storage_);
  if (!shared) {
    throw std::logic_error("PlistValue::mutableDictionary on a value that is not a dictionary");
  }
  if (shared->use_count() > 1) {
    *shared = std::make_shared<const Dictionary>(**shared);
  } else {
    // use_count() is a relaxed read: order the accesses of a copy just dropped on another
    // thread (ended by its releasing decrement) before the writes in place.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return const_cast<Dictionary&>(**shared);
}

// Inherits mutableDictionary's rules: Null converts to a dictionary, and other non-dictionaries
// throw logic_error.
void PlistValue::set(std::string_view key, PlistValue value)
{
  mutableDictionary().set(key, std::move(value));
}

// Looking the key up first means a missing key, a Null value or a non-dictionary returns false
// without converting, copying or throwing.
bool PlistValue::erase(std::string_view key)
{
  if (!find(key)) {
    return false;
  }
  return mutableDictionary().erase(key);
}

// Null turns into a one-element array, and non-arrays throw logic_error.
void PlistValue::append(PlistValue value)
{
  mutableArray().push_back(std::move(value));
}

// The kinds must match exactly, so Integer 1, Real 1.0 and Bool true are all unequal. For reals
// and dates, NaN equals NaN. Shared containers are first compared by address.
bool operator==(const PlistValue& a, const PlistValue& b)
{
  if (a.type() != b.type()) {
    return false;
  }
  switch (a.type()) {
  case PlistValue::Type::Null:
    return true;
  case PlistValue::Type::Bool:
    return *a.asBool() == *b.asBool();
  case PlistValue::Type::Integer:
    return *a.asInteger() == *b.asInteger();
  case PlistValue::Type::Real: {
    const double x = *a.asReal();
    const double y = *b.asReal();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  case PlistValue::Type::String:
    return *a.asString() == *b.asString();
  case PlistValue::Type::Data: {
    // Both sides are plain data: the same block is equal without comparing bytes.
    if (a.asData() != nullptr && b.asData() != nullptr) {
      return a.asData() == b.asData() || *a.asData() == *b.asData();
    }
    // Two packed buffers compare without inflating unless their lengths and hashes agree.
    const auto* packedA = std::get_if<std::shared_ptr<const PackedBytes>>(&a.storage_);
    const auto* packedB = std::get_if<std::shared_ptr<const PackedBytes>>(&b.storage_);
    if (packedA != nullptr && packedB != nullptr) {
      return (*packedA)->hasSameBytes(**packedB);
    }
    // One side is plain and the other packed, so both are turned into plain bytes and compared.
    const std::shared_ptr<const PlistValue::Data> bytesA = a.dataBytes();
    const std::shared_ptr<const PlistValue::Data> bytesB = b.dataBytes();
    return *bytesA == *bytesB;
  }
  case PlistValue::Type::Date: {
    const double x = *a.asDate();
    const double y = *b.asDate();
    return x == y || (std::isnan(x) && std::isnan(y));
  }
  case PlistValue::Type::Array:
    return a.asArray() == b.asArray() || *a.asArray() == *b.asArray();
  case PlistValue::Type::Dictionary:
    return a.asDictionary() == b.asDictionary() || *a.asDictionary() == *b.asDictionary();
  case PlistValue::Type::Uid:
    return *a.asUid() == *b.asUid();
  }
  return false;
}

// Passes the largest size_t as the limit, so the whole value is rendered.
std::string PlistValue::description() const
{
  std::string out;
  describe(*this, out, std::numeric_limits<std::size_t>::max());
  return out;
}

// Text that fits is returned as is. Otherwise it is cut at maxBytes, moved back over UTF-8
// continuation bytes (10xxxxxx), and ended with an ellipsis, which adds three bytes. With maxBytes
// 4 and "abc" followed by a two-byte é and "d", text[4] is a continuation byte, so the result is
// "abc…".
std::string loggedText(const std::string& text, std::size_t maxBytes)
{
  if (text.size() <= maxBytes) {
    return text;
  }
  // Cut on a character boundary and say that the text goes on.
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end) + "\u2026";
}

// describe stops near maxBytes but can overshoot, and loggedText trims the overshoot on a
// character boundary.
std::string loggedDescription(const PlistValue& value, std::size_t maxBytes)
{
  std::string out;
  describe(value, out, maxBytes);
  return loggedText(out, maxBytes);
}

// ---- PlistValue::Dictionary ----

namespace {

// is_transparent, paired with std::equal_to<>, lets the index be searched with a string_view
// without building a std::string.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

}  // namespace

// Maps each key to its position in entries_. It exists only while there are more than
// kLinearLookupLimit entries.
struct PlistValue::Dictionary::Index {
  // Owns its keys: entries_ may reallocate, which moves the strings of the entries.
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> positions;
};

// Goes through set, so a duplicate key keeps its first position and takes the last value given.
PlistValue::Dictionary::Dictionary(std::initializer_list<Entry> entries)
{
  for (const auto& entry : entries) {
    set(entry.key, entry.value);
  }
}

// The index is held by unique_ptr, so a copy needs its own deep copy of the positions.
PlistValue::Dictionary::Dictionary(const Dictionary& other) : entries_(other.entries_)
{
  if (other.index_) {
    index_ = std::make_unique<Index>(*other.index_);
  }
}

// Clearing after the move leaves other definitely empty, which matches its now-null index.
PlistValue::Dictionary::Dictionary(Dictionary&& other) noexcept
    : entries_(std::move(other.entries_)), index_(std::move(other.index_))
{
  other.entries_.clear();
}

PlistValue::Dictionary& PlistValue::Dictionary::operator=(const Dictionary& other)
{
  if (this != &other) {
    entries_ = other.entries_;
    index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
  }
  return *this;
}

PlistValue::Dictionary& PlistValue::Dictionary::operator=(Dictionary&& other) noexcept
{
  if (this != &other) {
    entries_ = std::move(other.entries_);
    index_ = std::move(other.index_);
    other.entries_.clear();
  }
  return *this;
}

PlistValue::Dictionary::Dictionary() = default;

PlistValue::Dictionary::~Dictionary() = default;

// At kLinearLookupLimit (16) entries or fewer, the index is dropped and lookups scan linearly.
// Otherwise every position is rebuilt from scratch in O(n).
void PlistValue::Dictionary::rebuildIndex()
{
  if (entries_.size() <= kLinearLookupLimit) {
    index_.reset();
    return;
  }
  index_ = std::make_unique<Index>();
  index_->positions.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    index_->positions.emplace(entries_[i].key, i);
  }
}

// Returns -1 when the key is absent. Without an index, it returns the first matching entry in
// insertion order.
std::ptrdiff_t PlistValue::Dictionary::indexOf(std::string_view key) const
{
  if (index_) {
    const auto found = index_->positions.find(key);
    return found == index_->positions.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

const PlistValue* PlistValue::Dictionary::find(std::string_view key) const
{
  const auto position = indexOf(key);
  return position < 0 ? nullptr : &entries_[static_cast<std::size_t>(position)].value;
}

PlistValue* PlistValue::Dictionary::find(std::string_view key)
{
  const auto position = indexOf(key);
  return position < 0 ? nullptr : &entries_[static_cast<std::size_t>(position)].value;
}

// An existing key is overwritten in place and keeps its position. A new key is appended. Adding
// the 17th entry triggers the first rebuildIndex, and later additions update the index directly.
void PlistValue::Dictionary::set(std::string_view key, PlistValue value)
{
  if (auto* existing = find(key)) {
    *existing = std::move(value);
    return;
  }
  entries_.push_back(Entry{std::string(key), std::move(value)});
  if (index_) {
    index_->positions.emplace(entries_.back().key, entries_.size() - 1);
  } else if (entries_.size() > kLinearLookupLimit) {
    rebuildIndex();
  }
}

// Removing from the vector shifts later entries, so the whole index is rebuilt. Falling back to 16
// entries drops the index.
bool PlistValue::Dictionary::erase(std::string_view key)
{
  const auto position = indexOf(key);
  if (position < 0) {
    return false;
  }
  entries_.erase(entries_.begin() + position);
  rebuildIndex();  // positions after the erased entry shift
  return true;
}

// Dropping the index as well keeps lookups on the empty vector consistent.
void PlistValue::Dictionary::clear()
{
  index_.reset();
  entries_.clear();
}

// Entries are compared in order, so {a = 1; b = 2; } and {b = 2; a = 1; } are unequal.
bool operator==(const PlistValue::Dictionary& a, const PlistValue::Dictionary& b)
{
  if (a.entries_.size() != b.entries_.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    if (a.entries_[i].key != b.entries_[i].key || !(a.entries_[i].value == b.entries_[i].value)) {
      return false;
    }
  }
  return true;
}

}  // namespace pf
