#pragma once

#include <string>
#include <utility>

namespace pf {

// Lets a reader that stops at one of its limits (a budget of copies, a pixel cap, a header that
// claims more than the file holds) say which one, in words a user reads ("this SVG refers to
// itself more than 200,000 times"), to whoever asked for the read without knowing the reader.
// The asker names a ReadRefusalScope for the calling thread while the read runs; the reader calls
// noteReadRefusal beside its log line. The first reason noted in a scope is kept. Outside any
// scope a reason goes nowhere. One scope per thread at a time; scopes nest, the inner one keeps.
class ReadRefusalScope;

namespace detail {
inline ReadRefusalScope*& readRefusalScope()
{
  thread_local ReadRefusalScope* scope = nullptr;
  return scope;
}
}  // namespace detail

class ReadRefusalScope {
public:
  ReadRefusalScope() : outer_(detail::readRefusalScope()) { detail::readRefusalScope() = this; }
  ~ReadRefusalScope() { detail::readRefusalScope() = outer_; }
  ReadRefusalScope(const ReadRefusalScope&) = delete;
  ReadRefusalScope& operator=(const ReadRefusalScope&) = delete;

  // The first reason noted while the scope lived; empty when none was.
  const std::string& reason() const { return reason_; }

private:
  friend void noteReadRefusal(std::string reason);
  std::string reason_;
  ReadRefusalScope* outer_;
};

// Keeps `reason` in the innermost scope of this thread, unless it holds one already.
inline void noteReadRefusal(std::string reason)
{
  ReadRefusalScope* scope = detail::readRefusalScope();
  if (scope != nullptr && scope->reason_.empty()) {
    scope->reason_ = std::move(reason);
  }
}

}  // namespace pf
