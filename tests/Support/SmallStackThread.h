#pragma once

// Runs work on a thread of its own with a stack of a given size, and waits for it: a walk that
// takes a call per level of a deep tree overflows such a stack long before it would overflow
// the test's own. A fault on that thread ends the whole process, so a test that expects the
// work may overflow runs it inside a death test (EXPECT_EXIT with the "threadsafe" style).

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace testsupport {

// False when the thread could not be started (the work did not run).
inline bool runWithStack(std::size_t stackBytes, const std::function<void()>& work)
{
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    return false;
  }
  const bool sized = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
  pthread_t thread;
  const auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const bool started =
      sized && pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  return started && pthread_join(thread, nullptr) == 0;
}

}  // namespace testsupport
