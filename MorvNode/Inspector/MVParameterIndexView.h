#pragma once

#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Inspector/MVSegmentedControl.h"

class MVParameterIndex;
class QComboBox;

// The row of a choice parameter as a pop-up: one item per entry, "-" entries as separators that
// keep their index, with the entries' tool tips and icons. The pop-up follows later changes of
// the entries. The segment and change-mode rows derive from it.
class MVParameterIndexView : public MVParameterView {
  Q_OBJECT

public:
  explicit MVParameterIndexView(QWidget* parent = nullptr);

  // Fills a pop-up with the parameter's entries: item positions equal entry indexes.
  static void fillMenuForParameter(QComboBox* popup, const MVParameterIndex& parameter);

  void setParameter(MVParameter* parameter) override;
  MVParameterIndex* indexParameter() const { return parameter_; }
  void initInterface() override;
  void updateInterface() override;
  // The pop-up's top + 2; 0 without it.
  double socketInterfaceLocationForSocket(int index) const override;
  void valueControlChanged(QObject* sender) override;

  // The width (points) an entry of `popup`'s open list needs to show whole, icon included.
  static int openListEntryWidth(const QComboBox& popup, int item);
  // Room for the pop-up to show its longest entry whole.
  int neededWidth() const override;
  // The width (points) at which `popup` shows each of its entries whole.
  static int widthForEntries(const QComboBox& popup);

  QComboBox* parameterPopupButton() const { return parameterPopupButton_; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  // Drops the pop-up (the rows that show the entries otherwise).
  void removePopupButton();
  // A segmented control of `count` segments (a child, placed by the row) showing the entries'
  // icons at `iconSize` points and their tool tips; a click is the row's value change. A missing
  // icon is logged and leaves its segment without one.
  MVSegmentedControl* makeSegments(int count, MVSegmentedControl::Tracking tracking, int iconSize);

  MVParameterIndex* parameter_ = nullptr;  // owned by its node; cleared when it goes

private:
  // Sets the least width of the open list for the entries it holds now.
  static void fitOpenListToEntries(QComboBox& popup);

  QComboBox* parameterPopupButton_ = nullptr;  // child
};
