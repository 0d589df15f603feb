#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace pf {

// A file's bytes held in memory as compactly as they allow, for bytes that are kept long and read
// seldom (an imported file in a document, its undo steps). A large buffer that deflates well is
// kept deflated (zlib) and inflated again when it is read; anything else is kept as it is, and
// reading it costs nothing. Its bytes never change once made; it is shared as
// std::shared_ptr<const PackedBytes>, the way a plain buffer is shared.
//
// Readers at the same time share one inflated buffer, which goes when the last of them lets it
// go: two readers never make two copies, and no copy stays behind them. Thread-safe.
class PackedBytes {
public:
  using Data = std::vector<std::uint8_t>;
  // Whether the constructor packs, or leaves that to pack() on another thread (deflating 20 MB
  // takes a fifth of a second).
  enum class Packing { Now, Later };

  // Buffers from this size on are deflated, when that saves at least a quarter of them (text
  // does, by half or more; image formats, compressed already, do not).
  static constexpr std::size_t kPackedFromBytes = std::size_t{1} << 20;

  // Takes the buffer: kept as it is (not copied) when it stays unpacked. nullptr is empty.
  explicit PackedBytes(std::shared_ptr<const Data> bytes, Packing packing = Packing::Now);
  explicit PackedBytes(std::span<const std::uint8_t> bytes);
  PackedBytes(const PackedBytes&) = delete;
  PackedBytes& operator=(const PackedBytes&) = delete;

  // Packs bytes made with Packing::Later as the constructor would have; readers meanwhile read
  // them as they are, and readers that hold them then keep sharing that buffer. Nothing when they
  // are packed already or not worth packing. Any thread: the bytes stay the same.
  void pack() const;

  // The bytes as they were given. Unpacked: the buffer held. Packed: inflated when no other
  // reader holds them, else that reader's buffer. An empty buffer, logged, if they cannot be
  // inflated (never nullptr).
  std::shared_ptr<const Data> bytes() const;

  // The length of the bytes as given.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // hashOf the bytes as given, computed once.
  std::size_t contentHash() const { return contentHash_; }
  // The hash of bytes that contentHash gives for them held packed or not.
  static std::size_t hashOf(std::span<const std::uint8_t> bytes);
  bool isPacked() const;
  // What this holds in memory for the bytes: their deflated length when packed (an inflated
  // buffer readers hold is theirs), else their length.
  std::size_t heldBytes() const;

  // Same bytes, whether packed or not.
  bool hasSameBytes(const PackedBytes& other) const;

  // zlib's deflate of the bytes at the level (0 none ... 9 smallest); nullopt, logged, when zlib
  // fails.
  static std::optional<Data> deflated(std::span<const std::uint8_t> bytes, int level);
  // The bytes a zlib stream inflates to, which must be exactly `size` long; nullopt, logged,
  // for a corrupt stream or another length.
  static std::optional<Data> inflated(std::span<const std::uint8_t> deflatedBytes, std::size_t size);

private:
  std::size_t size_ = 0;
  std::size_t contentHash_ = 0;
  mutable std::mutex mutex_;
  // The representation, guarded by mutex_: packing later changes it, never the bytes.
  mutable std::shared_ptr<const Data> held_;    // the bytes when kept as they are; nullptr when packed
  mutable Data deflated_;                       // the bytes deflated when packed
  mutable std::weak_ptr<const Data> inflated_;  // of a packed buffer, while readers hold it
};

}  // namespace pf
