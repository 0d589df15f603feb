#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf {

// Texts kept once per process: every caller that keeps the same text gets a reference to the same
// pooled copy, so a text that thousands of objects repeat (a parameter's tooltip, the entries of
// a choice, a socket's tooltip, a parameter's name) is stored once instead of once per object.
// Pooled texts live until the process ends, so only texts drawn from a small set belong here: the
// texts of classes, and names a user gives now and then (layer names), never bulk user data.
// Thread-safe.
class TextPool {
public:
  // The pooled copy of the text; the empty text is pooled too.
  static const std::string& text(std::string_view text);
  // The pooled empty text, without a look-up.
  static const std::string& empty()
  {
    static const std::string& pooled = text({});
    return pooled;
  }
  // The pooled text of `format` (a string literal: its address is part of the key) with pooled
  // texts as its "%@" arguments. Remembered by the identities of the format and the arguments, so
  // that the thousands of sockets that repeat one tooltip format and look it up once each: an
  // argument that is not a pooled text must go through text(format(...)) instead.
  static const std::string& formatted(const char* format, const std::string& pooledArgument);
  static const std::string& formatted(const char* format, const std::string& pooledFirst,
                                      const std::string& pooledSecond);
  // The pooled copy of the list, for owners that keep lists by shared pointer.
  static std::shared_ptr<const std::vector<std::string>> list(const std::vector<std::string>& list);
};

}  // namespace pf
