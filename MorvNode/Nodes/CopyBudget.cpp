/*
 * Keeps a running total of the leaves and segments of every copy one output makes, and refuses a
 * copy, other than the first, once either total would pass its limit. affords measures an element
 * only when it differs from the last one measured, asks reachesCeiling, and counts the copy if it
 * fits. affordableCopies repeats affords up to the wanted number.
 */
#include "MorvNode/Nodes/CopyBudget.h"

#include <algorithm>

#include "MorvNode/Elements/MVElement.h"

bool CopyBudget::reachesCeiling(long long leaves, long long segments)
{
  if (copies_ == 0) {
    return false;  // the first copy is always made
  }
  const bool overLeaves = leaves_ + leaves > pf::limits::kRepeatedElements;
  const bool overSegments = segments_ + segments > pf::limits::kRepeatedSegments;
  if (!overLeaves && !overSegments) {
    return false;
  }
  full_ = true;
  // Leaves take precedence: when both totals overflow, segmentsStopped_ stays false.
  segmentsStopped_ = !overLeaves;
  return true;
}

bool CopyBudget::affords(const MVElement& element)
{
  if (&element != measured_) {
    measured_ = &element;
    measuredLeaves_ = element.numberOfSubElementsUpTo(static_cast<long>(pf::limits::kRepeatedElements));
    measuredSegments_ = element.drawingSegmentsUpTo(pf::limits::kRepeatedSegments);
  }
  if (reachesCeiling(measuredLeaves_, measuredSegments_)) {
    return false;
  }
  leaves_ += measuredLeaves_;
  segments_ += measuredSegments_;
  if (copies_ == 0 || measuredLeaves_ < smallestLeaves_) {
    smallestLeaves_ = measuredLeaves_;
  }
  if (copies_ == 0 || measuredSegments_ < smallestSegments_) {
    smallestSegments_ = measuredSegments_;
  }
  ++copies_;
  return true;
}

long long CopyBudget::affordableCopies(const MVElement& element, long long wanted)
{
  long long made = 0;
  while (made < wanted && affords(element)) {
    ++made;
  }
  // Returns at least 1 even when no copy fits: for a full budget with wanted 5, it returns 1 and
  // counts nothing.
  return std::max(1LL, made);
}
