#pragma once

#include <functional>
#include <utility>

#include <QPointer>

#include "MorvNode/Inspector/MVParameterView.h"
#include "MorvNode/Model/MVCoalescedLayout.h"
#include "MorvNode/Model/MVParameterInterfaceDelegate.h"

// What a parameter owns of its row: a guarded reference to the widget the node view owns. A
// "needs layout" mark lays the row out once after the pass of the run loop. When the parameter
// goes first, the row forgets it; a row that never got a parent goes with the adapter.
// A parameter presented by another parameter's row (a change node's "Selection Mode" in its
// change-mode row) holds a borrowed adapter: its changes lay that row out, and it neither hides
// the row nor takes the row's parameter from it.
//
// A row may also come later: a node view leaves out the rows it does not show (a hidden
// parameter's) and gives their parameters an adapter without a row and a function that makes
// one. After every pass in which such a parameter was marked (it was shown, connected...), the
// function runs and may give the adapter its row (setView); the parameter keeps its adapter.
class MVParameterViewAdapter final : public MVParameterInterfaceDelegate, public MVCoalescedLayout {
public:
  enum class Presents { OwnParameter, AnotherParameter };
  using RowMaker = std::function<void(MVParameterViewAdapter& adapter)>;

  explicit MVParameterViewAdapter(MVParameterView* view, Presents presents = Presents::OwnParameter)
    : view_(view), presents_(presents)
  {
  }
  // Without a row yet: `maker` runs after each pass in which the adapter was marked, until it
  // has given the adapter a row.
  explicit MVParameterViewAdapter(RowMaker maker) : maker_(std::move(maker)) {}
  ~MVParameterViewAdapter() override;

  MVParameterView* view() const { return view_.data(); }
  // Whether the row is still to be made (by the maker given at construction).
  bool isRowDeferred() const { return view_ == nullptr && maker_ != nullptr; }
  // The row of an adapter made without one.
  void setView(MVParameterView* view);
  // Hands the row over to the caller: the adapter forgets it and will not delete it.
  MVParameterView* takeView();

  void setNeedsLayout() override { markNeedsLayout(); }
  void makeFirstResponder() override;
  void setHidden(bool hidden) override;

protected:
  void layoutNow() override;

private:
  QPointer<MVParameterView> view_;
  Presents presents_ = Presents::OwnParameter;
  RowMaker maker_;  // for a row made later; dropped once the row is there
};
