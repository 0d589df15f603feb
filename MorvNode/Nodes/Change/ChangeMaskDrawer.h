#pragma once

#include <memory>
#include <string>

#include "Platform/Rect.h"

class MVElement;
class MVElementRenderer;

namespace pf {
class Bitmap;
}

// Draws a mask element into a bitmap at its own size, one pixel per unit of the members' space,
// with the box's origin at the bitmap's origin: what the select and apply-graphics nodes sample
// their members against. The renderer is made on first use and kept, and so is the last mask's
// bitmap, or its failure: a node pulled once for each repetition of a dynamic repeater asks for
// the same mask tree hundreds of thousands of times. Main thread only.
class ChangeMaskDrawer {
public:
  ChangeMaskDrawer();
  ~ChangeMaskDrawer();
  ChangeMaskDrawer(const ChangeMaskDrawer&) = delete;
  ChangeMaskDrawer& operator=(const ChangeMaskDrawer&) = delete;

  // The drawn bitmap of `mask`, whose box is `box`; nullptr when its box is empty or not finite or
  // the renderer gave none. The same mask tree as the last one asked for gets the last answer
  // without being drawn again. `threadName` names the rendering thread of a new renderer.
  std::shared_ptr<const pf::Bitmap> draw(const std::shared_ptr<const MVElement>& mask, const pf::Rect& box,
                                         const std::string& threadName);
  // Whether `mask` is the tree of the last answer (draw() then draws nothing).
  bool holds(const std::shared_ptr<const MVElement>& mask) const { return mask != nullptr && mask == drawnMask_; }
  // How many times a mask was drawn (the caches of the nodes are tested by it).
  long long drawCount() const { return drawCount_; }

private:
  std::unique_ptr<MVElementRenderer> renderer_;
  std::shared_ptr<const MVElement> drawnMask_;  // the tree of the last answer, held so no other comes at its address
  std::shared_ptr<const pf::Bitmap> bitmap_;    // the last answer; nullptr when it failed
  long long drawCount_ = 0;
};
