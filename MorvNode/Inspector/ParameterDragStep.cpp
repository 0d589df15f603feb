/*
 * Holds at most one open undo group. open first closes any earlier group, then begins a group only
 * when the parameter's document has an undo manager. close ends the group and forgets the manager,
 * so a second close does nothing.
 */
#include "MorvNode/Inspector/ParameterDragStep.h"

#include <utility>

#include "MorvNode/Model/MVParameter.h"
#include "MorvNode/Model/MVParameterUndoDelegate.h"
#include "Platform/UndoManager.h"

void ParameterDragStep::open(const MVParameter* parameter)
{
  close();
  MVParameterUndoDelegate* undo = parameter != nullptr ? parameter->undoDelegate() : nullptr;
  undoManager_ = undo != nullptr ? undo->undoManager() : nullptr;
  if (undoManager_ != nullptr) {
    undoManager_->beginUndoGrouping();
  }
}

void ParameterDragStep::close()
{
  if (undoManager_ != nullptr) {
    std::exchange(undoManager_, nullptr)->endUndoGrouping();
  }
}
