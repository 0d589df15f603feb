#include "MorvNode/Inspector/MVParameterViewAdapter.h"

MVParameterViewAdapter::~MVParameterViewAdapter()
{
  if (view_ == nullptr || presents_ == Presents::AnotherParameter) {
    return;
  }
  if (view_->parentWidget() == nullptr) {
    delete view_.data();
    return;
  }
  view_->setParameter(nullptr);
}

void MVParameterViewAdapter::makeFirstResponder()
{
  if (view_ != nullptr) {
    view_->makeFirstResponder();
  }
}

void MVParameterViewAdapter::setHidden(bool hidden)
{
  if (presents_ == Presents::AnotherParameter) {
    markNeedsLayout();  // the row's own parameter decides whether it shows
    return;
  }
  if (view_ != nullptr) {
    view_->setHidden(hidden);
  }
}

void MVParameterViewAdapter::setView(MVParameterView* view)
{
  view_ = view;
  if (view_ != nullptr) {
    maker_ = nullptr;
  }
}

MVParameterView* MVParameterViewAdapter::takeView()
{
  MVParameterView* view = view_.data();
  view_.clear();
  return view;
}

void MVParameterViewAdapter::layoutNow()
{
  if (view_ == nullptr && maker_) {
    // The maker may give this adapter its row, which it then lays out itself.
    const RowMaker maker = maker_;
    maker(*this);
    return;
  }
  if (view_ != nullptr) {
    view_->layoutRow();
  }
}
