/*
 * Keeps one document's undo and redo stacks as groups of actions. A registration goes into the
 * innermost open group, and a nested group merges into its parent when it closes. When the
 * outermost group closes holding actions, it gets a content state and goes onto the undo stack, or
 * onto the redo stack while undoing. undo and redo hand the top step to replay. replay marks the
 * state, opens a reverse group carrying the step's name and content state, runs the actions
 * backwards and then the deferred ones, and closes the group so that what they registered becomes
 * the opposite step. With grouping by event, a pass's group is opened lazily and closed by the run
 * loop's end-of-pass observer.
 */
#include "Platform/UndoManager.h"

#include <exception>
#include <utility>

#include "Platform/Log.h"
#include "Platform/RunLoop.h"

namespace pf {

void UndoManager::registerUndo(Action action)
{
  // Passing nullptr means withdrawActions never matches these actions.
  registerUndo(std::move(action), nullptr);
}

void UndoManager::registerUndo(Action action, const void* tag)
{
  if (!action || !isUndoRegistrationEnabled()) {
    return;
  }
  // During a replay the actions being registered build the opposite step, so the redo stack must
  // only be cleared by a fresh change.
  if (state_ == State::Idle) {
    redoStack_.clear();
  }
  if (openGroups_.empty()) {
    if (groupsByEvent_) {
      openEventGroup();
    } else {
      // The action is wrapped in a group that closes at once, so each such call is a separate undo
      // step.
      log("Warning, UndoManager registerUndo outside an undo group, the action becomes a step of its own");
      openGroup();
      openGroups_.back().actions.push_back(Entry{std::move(action), tag});
      closeGroup();
      return;
    }
  }
  openGroups_.back().actions.push_back(Entry{std::move(action), tag});
}

void UndoManager::withdrawActions(const void* tag)
{
  if (tag == nullptr) {
    return;
  }
  const auto tagged = [tag](const Entry& entry) { return entry.tag == tag; };
  for (std::vector<Group>* stack : {&undoStack_, &redoStack_}) {
    for (Group& group : *stack) {
      std::erase_if(group.actions, tagged);
    }
    // Dropping steps emptied by the withdrawal keeps canUndo and canRedo from offering a step that
    // does nothing.
    std::erase_if(*stack, [](const Group& group) { return group.actions.empty(); });
  }
  // An open group left empty stays open: it is dropped when it closes.
  for (Group& group : openGroups_) {
    std::erase_if(group.actions, tagged);
  }
}

void UndoManager::disableUndoRegistration()
{
  ++disabledCount_;
}

void UndoManager::enableUndoRegistration()
{
  // Without this guard the counter would go negative, and the next balanced disable and enable
  // pair would leave registration off.
  if (disabledCount_ == 0) {
    log("Warning, UndoManager enableUndoRegistration without a matching disableUndoRegistration");
    return;
  }
  --disabledCount_;
}

void UndoManager::beginUndoGrouping()
{
  // Opening the pass's group first makes the explicit group nest inside it, so the pass still
  // yields one step. During a replay the reverse group is already outermost.
  if (openGroups_.empty() && groupsByEvent_ && state_ == State::Idle) {
    openEventGroup();
  }
  openGroup();
}

void UndoManager::endUndoGrouping()
{
  if (openGroups_.empty()) {
    log("Warning, UndoManager endUndoGrouping without an open undo group");
    return;
  }
  if (state_ != State::Idle && openGroups_.size() == 1) {
    // The outermost group belongs to the running undo or redo, not to the action calling this.
    log("Warning, UndoManager endUndoGrouping without an open undo group while undoing or redoing");
    return;
  }
  closeGroup();
}

void UndoManager::closeEventGroup()
{
  // While an explicit group is still open inside it, the pass's group stays open and the step
  // keeps growing across passes.
  if (state_ == State::Idle && eventGroupOpen_ && openGroups_.size() == 1) {
    closeGroup();
  }
}

bool UndoManager::reopenTopStep(unsigned long long contentState)
{
  // Example: the top step closed with content state 7, so reopenTopStep(7) succeeds; once another
  // step has closed as 8, the call returns false.
  if (!groupsByEvent_ || state_ != State::Idle || !openGroups_.empty() || undoStack_.empty() || contentState == 0 ||
      undoStack_.back().contentState != contentState) {
    return false;
  }
  Group step = std::move(undoStack_.back());
  undoStack_.pop_back();
  step.contentState = 0;  // what joins it changes the content
  openEventGroup();
  // openEventGroup pushed an empty group and set up the observer; the old step replaces that
  // group, keeping its actions and name.
  openGroups_.back() = std::move(step);
  return true;
}

void UndoManager::setActionName(const std::string& actionName)
{
  if (openGroups_.empty() && groupsByEvent_ && state_ == State::Idle) {
    openEventGroup();
  }
  if (!openGroups_.empty()) {
    // The name goes on the outermost group, because closeGroup drops the names of nested groups
    // when it merges them.
    openGroups_.front().actionName = actionName;
    return;
  }
  std::vector<Group>& stack = stackBeingFilled();
  if (!stack.empty()) {
    stack.back().actionName = actionName;
  }
}

std::string UndoManager::undoActionName() const
{
  if (state_ == State::Idle && !openGroups_.empty()) {
    const Group& open = openGroups_.front();
    // An open group with no actions and no name would be dropped on closing, so the name of the
    // top of the stack still applies.
    if (!open.actions.empty() || !open.actionName.empty()) {
      return open.actionName;
    }
  }
  return undoStack_.empty() ? std::string() : undoStack_.back().actionName;
}

std::string UndoManager::redoActionName() const
{
  return redoStack_.empty() ? std::string() : redoStack_.back().actionName;
}

bool UndoManager::canUndo() const
{
  // Undoing while nested groups are open would split a step that is still being built.
  if (state_ != State::Idle || openGroups_.size() > 1) {
    return false;
  }
  return !undoStack_.empty() || (!openGroups_.empty() && !openGroups_.front().actions.empty());
}

bool UndoManager::canRedo() const
{
  return state_ == State::Idle && openGroups_.size() <= 1 && !redoStack_.empty();
}

void UndoManager::performAtEndOfStep(Action action)
{
  if (state_ == State::Idle) {
    action();
    return;
  }
  endOfStepActions_.push_back(std::move(action));
}

void UndoManager::undo()
{
  if (state_ != State::Idle) {
    log("Warning, UndoManager undo called while undoing or redoing");
    return;
  }
  // Undo reverts the step being built too: close it first.
  if (openGroups_.size() == 1) {
    closeGroup();
  }
  if (!openGroups_.empty()) {
    log("Warning, UndoManager undo called with %d open undo groups", groupingLevel());
    return;
  }
  if (!undoStack_.empty()) {
    replay(undoStack_, State::Undoing);
  }
}

void UndoManager::redo()
{
  if (state_ != State::Idle) {
    log("Warning, UndoManager redo called while undoing or redoing");
    return;
  }
  if (openGroups_.size() == 1) {
    closeGroup();
  }
  if (!openGroups_.empty()) {
    log("Warning, UndoManager redo called with %d open undo groups", groupingLevel());
    return;
  }
  if (!redoStack_.empty()) {
    replay(redoStack_, State::Redoing);
  }
}

void UndoManager::removeAllActions()
{
  undoStack_.clear();
  redoStack_.clear();
  openGroups_.clear();
  eventGroupOpen_ = false;
}

void UndoManager::openGroup()
{
  if (openGroups_.empty()) {
    ++openStepNumber_;
  }
  openGroups_.emplace_back();
}

void UndoManager::closeGroup()
{
  // The nested group's actions are appended after the parent's, keeping registration order; its
  // name is discarded.
  Group group = std::move(openGroups_.back());
  openGroups_.pop_back();
  if (!openGroups_.empty()) {
    std::vector<Entry>& parent = openGroups_.back().actions;
    parent.insert(parent.end(), std::make_move_iterator(group.actions.begin()),
                  std::make_move_iterator(group.actions.end()));
    return;
  }
  eventGroupOpen_ = false;
  if (!group.actions.empty()) {
    // Example: with lastContentState_ at 5, a new step gets 6. Undoing it makes a redo step that
    // also carries 6, and redoing puts 6 back on top, so contentState reports 6 again.
    if (group.contentState == 0) {
      group.contentState = ++lastContentState_;
    }
    stackBeingFilled().push_back(std::move(group));
  }
}

unsigned long long UndoManager::contentState() const
{
  if (state_ == State::Idle && !openGroups_.empty() && !openGroups_.front().actions.empty()) {
    // The open group will take lastContentState_ + 1 when it closes, so the value reported now
    // matches the one it will get.
    return lastContentState_ + 1;
  }
  return undoStack_.empty() ? 0 : undoStack_.back().contentState;
}

void UndoManager::openEventGroup()
{
  openGroup();
  eventGroupOpen_ = true;
  // The observer stays registered across passes, so later pass groups are closed without adding it
  // again.
  if (endOfPass_.isActive()) {
    return;
  }
  if (RunLoop* runLoop = RunLoop::current()) {
    endOfPass_ = runLoop->addEndOfPassObserver([this] { closeEventGroup(); });
  } else if (!warnedNoRunLoop_) {
    warnedNoRunLoop_ = true;
    log("Warning, UndoManager groups by event without a run loop, the group stays open until closeEventGroup");
  }
}

void UndoManager::replay(std::vector<Group>& from, State state)
{
  Group step = std::move(from.back());
  from.pop_back();
  state_ = state;
  // The reverse step keeps the name, so that Redo shows what Undo showed, and the content
  // state, so that redoing comes back to the state the step made.
  ++openStepNumber_;
  openGroups_.push_back(Group{step.actionName, {}, step.contentState});
  // The reverse group is not the pass's group, so closeEventGroup leaves it alone.
  eventGroupOpen_ = false;
  auto run = [](const Action& action) {
    try {
      action();
    } catch (const std::exception& error) {
      log("Error, UndoManager undo action failed: %@", error.what());
    } catch (...) {
      log("Error, UndoManager undo action failed with an unknown exception");
    }
  };
  for (auto entry = step.actions.rbegin(); entry != step.actions.rend(); ++entry) {
    run(entry->action);
  }
  // Deferred actions may defer more; each runs once, in order.
  for (std::size_t i = 0; i < endOfStepActions_.size(); ++i) {
    // The action is copied so that a reallocation during its own run cannot destroy the callable
    // being run.
    const Action action = endOfStepActions_[i];
    run(action);
  }
  endOfStepActions_.clear();
  if (openGroups_.size() > 1) {
    log("Warning, UndoManager an undo action left %d undo groups open", groupingLevel() - 1);
    while (openGroups_.size() > 1) {
      // Each close merges the stray group's actions into the reverse step.
      closeGroup();
    }
  }
  // Empty when an action removed all actions.
  if (!openGroups_.empty()) {
    closeGroup();
  }
  // The state is reset only after the final close, so stackBeingFilled still picks the redo stack
  // for an undo.
  state_ = State::Idle;
}

std::vector<UndoManager::Group>& UndoManager::stackBeingFilled()
{
  // While Redoing or Idle, closed steps go onto the undo stack.
  return state_ == State::Undoing ? redoStack_ : undoStack_;
}

}  // namespace pf
