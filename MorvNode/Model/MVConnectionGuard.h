#pragma once

#include <memory>

#include "MorvNode/Model/MVConnection.h"

// A pointer to a connection that answers nullptr once the connection is destroyed. For holders
// that can outlive the connection they point at while they wait: the editor's drag state and its
// overlay across a modal alert or an undo, a menu left open on a connection. Main thread only.
class MVConnectionGuard {
public:
  MVConnectionGuard() = default;
  explicit MVConnectionGuard(MVConnection* connection)
    : connection_(connection)
    , lifetime_(connection != nullptr ? connection->lifetime() : std::weak_ptr<const bool>())
  {
  }

  // nullptr when none was given or it has been destroyed since.
  MVConnection* get() const
  {
    const std::shared_ptr<const bool> alive = lifetime_.lock();
    return alive != nullptr && *alive ? connection_ : nullptr;
  }
  void reset() { *this = MVConnectionGuard(); }
  // Whether it points at `connection` and that is alive.
  bool is(const MVConnection* connection) const { return connection != nullptr && get() == connection; }

private:
  MVConnection* connection_ = nullptr;  // not owned; read only while lifetime_ says it is alive
  std::weak_ptr<const bool> lifetime_;
};
