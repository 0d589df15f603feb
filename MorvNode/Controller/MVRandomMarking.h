#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class MVNode;
class MVNodeGraph;
class MVParameter;

// Marks the graph's random nodes for a fresh draw, as a repeater does before each repetition
// (every random node) and an input of many connections before each input (the random values
// alone). A marking pushes each such node's random output, in the graph's order, within one
// change wave.
//
// A repeater publishes an index for every repetition, so a chain of random repeaters marked
// every random node of the graph once a repetition, however few could change: after a marking,
// a node's push reaches nothing new until what lies below its output, up to the next random
// output, is evaluated again (see MVStaleMarks). The last marking of each kind is remembered with
// its epoch; while the epoch holds, only the nodes whose own random output was evaluated since
// are pushed again, and the others would mark nothing. A marking of every node also stands for
// a marking of the values alone.
//
// Another parameter a marking reached that is evaluated (or stops generating) lies below some
// random outputs: those nodes are found by a walk upstream through the wires whose sources a
// marking reached, stopping at random outputs; each node is walked through once between two
// markings. A rewiring makes the next marking push every node again.
class MVRandomMarking {
public:
  explicit MVRandomMarking(const MVNodeGraph& graph) : graph_(graph) {}

  // Pushes the random outputs a marking must push: those of every random node when
  // `graphicsToo`, else those of the random value nodes. `cycle` is the generation's.
  void mark(bool graphicsToo, long long cycle);
  // `node`'s random output was evaluated.
  void outputEvaluated(MVNode* node);
  // `parameter`, reached by a marking and no random output, was evaluated or stopped generating.
  void markedParameterEvaluated(const MVParameter& parameter);

  // The random nodes pushed by all markings so far (a measure of their work).
  std::uint64_t pushedNodes() const { return pushedNodes_; }

private:
  // A kind of marking: its last marking that left every node of the kind marked (its epoch, 0
  // for none, and generation), and the nodes whose random output was evaluated since. Past as
  // many as the graph has random nodes, the next marking pushes every node instead.
  struct Kind {
    std::uint64_t epoch = 0;
    long long cycle = -1;
    std::vector<MVNode*> evaluated;
    bool overflowed = false;
  };
  static void note(Kind& kind, MVNode* node, std::size_t most);
  // Lists a random node found upstream of an evaluated parameter.
  void noteRandomNode(MVNode* node);
  // The nodes of `nodes` still among the graph's random nodes, once each, in the graph's order.
  std::vector<MVNode*> inGraphOrder(std::vector<MVNode*> nodes);
  void push(MVNode* node);

  const MVNodeGraph& graph_;
  Kind all_;     // markings of every random node
  Kind values_;  // markings of the random values alone
  // Each random node's place in the graph's order, built for the first partial marking after a
  // marking of every node (the graph cannot change in between without advancing the epochs).
  std::unordered_map<const MVNode*, std::size_t> order_;
  bool orderBuilt_ = false;
  std::uint64_t pushedNodes_ = 0;
  // Counts the markings begun; a node's walk upstream carries the count (MVNode::randomMarkingVisit).
  std::uint64_t markings_ = 1;
};
