#pragma once

#include <cstdint>

class MVNode;
class MVParameter;

// Tells whether marking the random nodes stale once more can change anything. A push marks a
// parameter and everything downstream of it stale, stopping only at a parameter that is
// generating or already pushing. Marking the same parameters again reaches no further and marks
// nothing new until a parameter is evaluated (its flag or an axis flag clears), a generation ends
// (a parameter stops blocking the push) or a wire is added or removed: each of those advances an
// epoch. Between two equal readings taken outside any push, a second marking of the same set is
// therefore redundant.
//
// The output a random node pushes when it is marked (its "random output") is a border: what lies
// below it is marked by that node's own marking, so its evaluation leaves the other random nodes'
// markings whole and only makes its own node's marking needed again (the node is told to its
// controller, MVNodeDelegate::randomOutputEvaluated). A random graphics node's output is a border
// only for a marking of every random node (a repeater's); a marking of the random values alone
// passes through it, so its evaluation advances that marking's epoch. A parameter no marking has
// reached (a count, a size typed on the node) is evaluated without advancing anything: no marking
// can reach it before an event that advances the epochs itself (a rewiring, the end of a
// generation that stopped the pushes).
//
// Model work runs on the main thread; the counts are that thread's own.
class MVStaleMarks {
public:
  // The epoch of a marking of every random node (`graphicsToo`) or of the random values alone.
  // Advanced by each event after which such a marking can reach or mark more; never 0.
  static std::uint64_t epoch(bool graphicsToo);
  // `parameter` became fresh, or stopped generating.
  static void noteEvaluated(const MVParameter& parameter);
  // Something other than a parameter's flag changed what a push reaches (a loop's flag).
  static void noteEvaluated();
  static void noteWiringChanged();

  // Held while the controller marks one random node: the parameters that node's marking pushes
  // first are its random outputs.
  class Marking {
  public:
    explicit Marking(const MVNode& node);
    ~Marking();
    Marking(const Marking&) = delete;
    Marking& operator=(const Marking&) = delete;

  private:
    const MVNode* outer_;
    int outerDepth_;
  };
  // Called by a parameter at the start of each push it receives, before anything can drop it.
  static void pushReaches(MVParameter& parameter);

  // Held while a parameter pushes: a push under way blocks its parameter, so a marking made
  // inside it may reach less than the same marking made outside.
  class Push {
  public:
    Push();
    ~Push();
    Push(const Push&) = delete;
    Push& operator=(const Push&) = delete;
  };
  static bool pushUnderWay();
};
