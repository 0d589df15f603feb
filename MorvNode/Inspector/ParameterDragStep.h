#pragma once

class MVParameter;

namespace pf {
class UndoManager;
}

// One undo step for a drag that changes a parameter at every move (the hover slider, the colour
// dialog's picker): the document's undo group is held open from the press to the release. Each
// move comes on a pass of the event loop of its own, which would otherwise close a step each.
// Its holder closes it (a release, a hide): going away, it leaves the group alone, as the
// document may already be gone. Main thread only.
class ParameterDragStep {
public:
  ParameterDragStep() = default;
  ParameterDragStep(const ParameterDragStep&) = delete;
  ParameterDragStep& operator=(const ParameterDragStep&) = delete;

  // Opens the step in the document of `parameter` (closing one still open); nothing without a
  // parameter or a document.
  void open(const MVParameter* parameter);
  void close();

private:
  pf::UndoManager* undoManager_ = nullptr;  // the document's, while open
};
