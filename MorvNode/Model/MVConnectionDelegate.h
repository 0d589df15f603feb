#pragma once

class MVConnection;

// The graph controller as a connection sees it: told whenever an end of the connection was
// detached or re-attached, so that it can drop connections left with a loose end.
class MVConnectionDelegate {
public:
  virtual ~MVConnectionDelegate() = default;
  virtual void connectionChanged(MVConnection* connection) = 0;
  // The graph's count of generations: a connection starts its preview history again at its
  // first pull in each one. A controller that does not count answers the same number always.
  virtual long long currentGenerationCycleID() const { return 0; }
  // Around many end changes made at once (a socket letting go of all its connections): the
  // controller may take them in once, at the end. Nothing by default.
  virtual void beginChangeBatch() {}
  virtual void endChangeBatch() {}

  // A change batch of `controller` for the object's lifetime (none without a controller).
  class ScopedChangeBatch {
  public:
    explicit ScopedChangeBatch(MVConnectionDelegate* controller) : controller_(controller)
    {
      if (controller_ != nullptr) {
        controller_->beginChangeBatch();
      }
    }
    ~ScopedChangeBatch()
    {
      if (controller_ != nullptr) {
        controller_->endChangeBatch();
      }
    }
    ScopedChangeBatch(const ScopedChangeBatch&) = delete;
    ScopedChangeBatch& operator=(const ScopedChangeBatch&) = delete;

  private:
    MVConnectionDelegate* controller_;
  };
};
