/*
 * Copies a pattern node with its view box and preserveAspectRatio text, then copies its children.
 */
#include "Shared/SVG/ODSVGPattern.h"

std::shared_ptr<ODSVGNode> ODSVGPattern::copy() const
{
  std::shared_ptr<ODSVGPattern> pattern = makeCopy(*this);
  pattern->viewBox_ = viewBox_;
  pattern->preserveAspectRatio_ = preserveAspectRatio_;
  pattern->prepareFromCopy();
  pattern->copyChildrenFrom(*this);
  return pattern;
}
