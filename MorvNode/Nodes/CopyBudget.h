#pragma once

#include "Platform/Limits.h"

class MVElement;

// What the copies one node makes of its input in one output hold together: leaves
// (MVElement::numberOfSubElementsUpTo) and path segments (MVElement::drawingSegmentsUpTo), counted
// over every copy, within pf::limits::kRepeatedElements and pf::limits::kRepeatedSegments. A copy
// shares its outlines, so it costs a few hundred bytes however much it draws, but every copy is
// drawn, exported and hit-tested: a repeater of a repeater, or a replacement of each member of a
// large group by a large group, would draw billions. The first copy is always afforded.
class CopyBudget {
public:
  // Starts the account of a new output.
  void reset() { *this = CopyBudget(); }
  // Whether one more copy of `element` fits; counts it when it does. Measures an element once
  // while it stays the one last measured (forget() before measuring one that may come at the
  // address of one gone).
  bool affords(const MVElement& element);
  // Whether one more copy of `leaves` and `segments` would pass the ceiling; marks the output
  // full when it would.
  bool reachesCeiling(long long leaves, long long segments);
  // How many of `wanted` copies of `element` fit (at least one), each counted.
  long long affordableCopies(const MVElement& element, long long wanted);
  // Lets go of the element last measured (compared only, never read after it is gone).
  void forget() { measured_ = nullptr; }

  // The output reached the ceiling: a copy was refused.
  bool isFull() const { return full_; }
  // The segments, not the leaves, stopped the output.
  bool segmentsStopped() const { return segmentsStopped_; }
  long long copies() const { return copies_; }
  // The segments of the element last measured: the one refused when the output is full.
  long long measuredSegments() const { return measuredSegments_; }
  // The least leaves and segments of any one copy counted so far.
  long long smallestLeaves() const { return smallestLeaves_; }
  long long smallestSegments() const { return smallestSegments_; }

private:
  long long leaves_ = 0;
  long long segments_ = 0;
  long long copies_ = 0;
  const MVElement* measured_ = nullptr;  // the element last measured, compared only
  long long measuredLeaves_ = 0;
  long long measuredSegments_ = 0;
  long long smallestLeaves_ = 0;
  long long smallestSegments_ = 0;
  bool full_ = false;
  bool segmentsStopped_ = false;
};
