/*
 * Registers the basic "Operation" group node, adds the graphics-connection warning to the base
 * node's checks, and on an output update tells the graphics parameter that its input changed.
 */
#include "MorvNode/Nodes/Change/GroupNode.h"

#include "MorvNode/Model/MVParameterGraphics.h"
#include "MorvNode/Nodes/Change/ChangeNode.h"

const MVNodeClass& GroupNode::nodeClassInfo()
{
  static const MVNodeClass nodeClass = [] {
    MVNodeClass info;
    info.className = "GroupNode";
    info.displayName = "Operation";
    info.displayTypeName = "Group";
    info.toolTipText = "Does something to a group of elements";
    info.iconName = "node_icon_group_apply_function.png";
    info.create = [] { return std::make_unique<GroupNode>(); };
    return info;
  }();
  return nodeClass;
}

void GroupNode::checkWarnings()
{
  MVNode::checkWarnings();
  nodekit::addGraphicsConnectionWarning(*this, graphics_);
}

void GroupNode::updateOutputParameters()
{
  graphics_.inputChanged();
}
