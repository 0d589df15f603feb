#include "Platform/PackedBytes.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include <zlib.h>

#include "Platform/Log.h"

namespace pf {

namespace {

// zlib's fastest level. On a 20 MB SVG of random curves it deflates to 44 % in 0.19 s; level 6
// gives 37 % but takes 1.4 s, for 1.3 MB less: the import waits on this, the memory hardly
// notices.
constexpr int kLevel = 1;

// What deflating must save: a quarter of the bytes.
bool deflatesWell(std::size_t deflatedBytes, std::size_t bytes)
{
  return deflatedBytes <= bytes - bytes / 4;
}

// Compressed image formats deflate no better at the end than at the start: a first slice that
// saves too little spares deflating the whole.
constexpr std::size_t kTrialBytes = std::size_t{256} << 10;

// The bytes deflated when that is worth holding instead; nullopt to keep them as they are.
std::optional<PackedBytes::Data> packedForm(std::span<const std::uint8_t> bytes)
{
  if (bytes.size() < PackedBytes::kPackedFromBytes) {
    return std::nullopt;
  }
  const std::span<const std::uint8_t> trial = bytes.first(std::min(bytes.size(), kTrialBytes));
  const std::optional<PackedBytes::Data> trialDeflated = PackedBytes::deflated(trial, kLevel);
  if (!trialDeflated || !deflatesWell(trialDeflated->size(), trial.size())) {
    return std::nullopt;
  }
  std::optional<PackedBytes::Data> deflated = PackedBytes::deflated(bytes, kLevel);
  if (!deflated || !deflatesWell(deflated->size(), bytes.size())) {
    return std::nullopt;
  }
  return deflated;
}

}  // namespace

std::size_t PackedBytes::hashOf(std::span<const std::uint8_t> bytes)
{
  return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

PackedBytes::PackedBytes(std::shared_ptr<const Data> bytes, Packing packing)
{
  if (!bytes) {
    bytes = std::make_shared<const Data>();
  }
  size_ = bytes->size();
  contentHash_ = hashOf(*bytes);
  held_ = std::move(bytes);
  if (packing == Packing::Now) {
    pack();
  }
}

PackedBytes::PackedBytes(std::span<const std::uint8_t> bytes)
    : size_(bytes.size()),
      contentHash_(hashOf(bytes))
{
  if (std::optional<Data> packed = packedForm(bytes)) {
    deflated_ = std::move(*packed);
  } else {
    held_ = std::make_shared<const Data>(bytes.begin(), bytes.end());
  }
}

void PackedBytes::pack() const
{
  std::shared_ptr<const Data> bytes;
  {
    const std::lock_guard lock(mutex_);
    bytes = held_;
  }
  if (!bytes) {
    return;
  }
  // Deflated outside the lock: readers go on reading the bytes as they are meanwhile.
  std::optional<Data> packed = packedForm(*bytes);
  if (!packed) {
    return;
  }
  const std::lock_guard lock(mutex_);
  if (!held_) {
    return;  // packed by another call meanwhile
  }
  deflated_ = std::move(*packed);
  inflated_ = held_;  // readers holding the bytes go on sharing them
  held_.reset();
}

bool PackedBytes::isPacked() const
{
  const std::lock_guard lock(mutex_);
  return !held_;
}

std::size_t PackedBytes::heldBytes() const
{
  const std::lock_guard lock(mutex_);
  return held_ ? size_ : deflated_.size();
}

std::shared_ptr<const PackedBytes::Data> PackedBytes::bytes() const
{
  // Inflating under the lock makes a second reader wait for the first one's buffer rather than
  // make its own.
  const std::lock_guard lock(mutex_);
  if (held_) {
    return held_;
  }
  if (std::shared_ptr<const Data> shared = inflated_.lock()) {
    return shared;
  }
  std::optional<Data> bytes = inflated(deflated_, size_);
  if (!bytes) {
    return std::make_shared<const Data>();
  }
  auto shared = std::make_shared<const Data>(std::move(*bytes));
  inflated_ = shared;
  return shared;
}

bool PackedBytes::hasSameBytes(const PackedBytes& other) const
{
  if (this == &other) {
    return true;
  }
  if (size_ != other.size_ || contentHash_ != other.contentHash_) {
    return false;
  }
  return *bytes() == *other.bytes();
}

std::optional<PackedBytes::Data> PackedBytes::deflated(std::span<const std::uint8_t> bytes, int level)
{
  uLongf length = compressBound(bytes.size());
  Data out(length);
  const int status = compress2(out.data(), &length, bytes.data(), bytes.size(), level);
  if (status != Z_OK) {
    log("Error, could not deflate %ld bytes: %@", static_cast<long>(bytes.size()), zError(status));
    return std::nullopt;
  }
  // Exactly as long as the stream: a large buffer is held for long.
  return Data(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

std::optional<PackedBytes::Data> PackedBytes::inflated(std::span<const std::uint8_t> deflatedBytes, std::size_t size)
{
  Data out(size);
  uLongf length = size;
  uLong consumed = deflatedBytes.size();
  const int status = uncompress2(out.data(), &length, deflatedBytes.data(), &consumed);
  if (status != Z_OK || length != size || consumed != deflatedBytes.size()) {
    log("Error, could not inflate %ld packed bytes to %ld: %@", static_cast<long>(deflatedBytes.size()),
        static_cast<long>(size), status != Z_OK ? zError(status) : "the stream has another length");
    return std::nullopt;
  }
  return out;
}

}  // namespace pf
