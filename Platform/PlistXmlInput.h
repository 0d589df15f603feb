#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/PlistXml.h"

namespace pf::plist_detail {

// The text being read: all of it at once, or read in chunks by a reader. peek() answers '\0'
// past the end, so a NUL byte ends the text as the end does.
class XmlInput {
public:
  explicit XmlInput(std::string_view text) : start_(text.data()), cursor_(text.data()), end_(text.data() + text.size())
  {
  }

  explicit XmlInput(const XmlChunkReader& read) : read_(&read), buffer_(kChunkBytes)
  {
    start_ = cursor_ = end_ = buffer_.data();
    fill(1);
  }

  char peek(std::size_t ahead = 0) { return ahead < static_cast<std::size_t>(end_ - cursor_) ? cursor_[ahead] : refill(ahead); }
  // Steps over bytes already peeked.
  void advance(std::size_t count = 1) { cursor_ += count; }
  // The bytes at hand from the cursor on; empty only at the end.
  std::string_view run()
  {
    if (cursor_ == end_) {
      refill(0);
    }
    return {cursor_, static_cast<std::size_t>(end_ - cursor_)};
  }
  std::size_t offset() const { return consumed_ + static_cast<std::size_t>(cursor_ - start_); }
  // Whether every byte has been read.
  bool atEnd() { return peek() == '\0' && cursor_ == end_; }

  // Everything not read yet (for text that must be converted as a whole).
  std::string rest()
  {
    std::string text(cursor_, end_);
    cursor_ = end_;
    while (read_ != nullptr && !ended_) {
      const std::size_t size = text.size();
      text.resize(size + kChunkBytes);
      const std::ptrdiff_t count = (*read_)(text.data() + size, kChunkBytes);
      text.resize(size + static_cast<std::size_t>(std::max<std::ptrdiff_t>(count, 0)));
      finishIf(count);
    }
    return text;
  }

private:
  static constexpr std::size_t kChunkBytes = 64 * 1024;

  char refill(std::size_t ahead)
  {
    if (read_ != nullptr && !ended_) {
      fill(ahead + 1);
      if (ahead < static_cast<std::size_t>(end_ - cursor_)) {
        return cursor_[ahead];
      }
    }
    return '\0';
  }

  // Keeps the unread bytes at the front of the buffer and reads until `wanted` are at hand or
  // the text ends.
  void fill(std::size_t wanted)
  {
    const auto unread = static_cast<std::size_t>(end_ - cursor_);
    consumed_ += static_cast<std::size_t>(cursor_ - start_);
    std::memmove(buffer_.data(), cursor_, unread);
    start_ = cursor_ = buffer_.data();
    end_ = cursor_ + unread;
    while (!ended_ && static_cast<std::size_t>(end_ - cursor_) < wanted) {
      char* const free = buffer_.data() + (end_ - buffer_.data());
      const std::ptrdiff_t count = (*read_)(free, buffer_.size() - static_cast<std::size_t>(end_ - buffer_.data()));
      if (count > 0) {
        end_ += count;
      }
      finishIf(count);
    }
  }

  // A failed read ends the text as its end does; the reader's owner tells the two apart.
  void finishIf(std::ptrdiff_t count)
  {
    if (count <= 0) {
      ended_ = true;
    }
  }

  const XmlChunkReader* read_ = nullptr;
  std::vector<char> buffer_;
  const char* start_ = nullptr;
  const char* cursor_ = nullptr;
  const char* end_ = nullptr;
  std::size_t consumed_ = 0;  // bytes dropped from the buffer's front
  bool ended_ = false;
};

}  // namespace pf::plist_detail
