/*
 * Shows a choice parameter as a row of segments in place of the base row's pop-up. initInterface
 * builds the base interface, drops the pop-up and lays a segmented control with one segment per
 * entry just under the header. updateInterface mirrors the parameter's index into the segments
 * before the base update runs. A click comes back through valueControlChanged, which writes the
 * clicked segment, or -1, to the parameter.
 */
#include "MorvNode/Inspector/MVParameterIndexSegmentView.h"

#include <QLabel>

#include "MorvNode/Inspector/MVSegmentedControl.h"
#include "MorvNode/Model/MVParameterIndex.h"

MVParameterIndexSegmentView::MVParameterIndexSegmentView(QWidget* parent) : MVParameterIndexView(parent) {}

void MVParameterIndexSegmentView::initInterface()
{
  MVParameterIndexView::initInterface();
  setLayoutSpaceBelow(4);
  if (parameter_ == nullptr) {
    return;
  }
  // Starts two points above the header's bottom edge, or at the row's top when there is no header.
  setInterfaceBuildingPositionY(headerLabel() != nullptr ? headerLabel()->height() - 2.0 : 0.0);
  // The base's updateInterface then skips its pop-up work, and its socket location becomes 0.
  removePopupButton();

  const std::vector<std::string>& names = parameter_->indexDisplayNames();
  const int count = static_cast<int>(names.size());
  parameterSelector_ = makeSegments(count, MVSegmentedControl::Tracking::SelectAny, 18);
  // Nine points in from the left and 15 points narrower than the row, clamped at 0; resizeEvent
  // keeps that width.
  parameterSelector_->setGeometry(9, static_cast<int>(interfaceBuildingPositionY()), std::max(0, width() - 15), 30);
  setInterfaceBuildingPositionY(interfaceBuildingPositionY() + 30);
}

void MVParameterIndexSegmentView::updateInterface()
{
  if (parameter_ != nullptr && parameterSelector_ != nullptr) {
    // Clearing first means an index of -1 leaves every segment unselected.
    parameterSelector_->deselectAll();
    if (parameter_->index() != -1) {
      parameterSelector_->setSelected(static_cast<int>(parameter_->index()), true);
    }
    parameterSelector_->setHidden(!parameter_->enabled());
  }
  MVParameterIndexView::updateInterface();
}

void MVParameterIndexSegmentView::valueControlChanged(QObject* sender)
{
  // Any other sender goes to the base.
  if (sender != parameterSelector_ || parameterSelector_ == nullptr) {
    MVParameterIndexView::valueControlChanged(sender);
    return;
  }
  if (parameter_ == nullptr) {
    return;
  }
  const int segment = parameterSelector_->selectedSegment();
  // Clicking the chosen segment again turns the choice off.
  parameter_->setIndex(parameterSelector_->isSelected(segment) ? segment : -1);
}

void MVParameterIndexSegmentView::resizeEvent(QResizeEvent* event)
{
  MVParameterIndexView::resizeEvent(event);
  if (parameterSelector_ != nullptr) {
    parameterSelector_->resize(std::max(0, width() - 15), parameterSelector_->height());
  }
}
