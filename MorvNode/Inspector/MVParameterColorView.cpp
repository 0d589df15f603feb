/*
 * Shows a colour parameter as a colour well, with a name label beside it unless the parameter is
 * laid out full width. initInterface builds the label and the well under the base's header and
 * connects the well. Colour changes reach the parameter through valueControlChanged, while
 * pickStarted and pickEnded open and close pickStep_ so that one drag makes one step.
 * placeControls runs at build time, on each refresh and, through placeControlsForWidth, on width
 * changes. The destructor closes any pick still open.
 */
#include "MorvNode/Inspector/MVParameterColorView.h"

#include <algorithm>

#include <QLabel>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/MyColorWell.h"
#include "MorvNode/Model/MVParameterColor.h"
#include "Shared/FeedbackManager/FeedbackManager.h"

namespace {

constexpr int kLabelX = 10;      // points from the row's left edge
constexpr int kWellHeight = 22;  // points

}  // namespace

MVParameterColorView::MVParameterColorView(QWidget* parent) : MVParameterView(parent) {}

MVParameterColorView::~MVParameterColorView()
{
  // A row goes while its document lives (its node went): a pick still open ends here.
  pickStep_.close();
}

void MVParameterColorView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterColor*>(parameter);
  MVParameterView::setParameter(parameter);
}

void MVParameterColorView::initInterface()
{
  setLayoutSpaceBelow(2);
  MVParameterView::initInterface();
  if (parameter_ == nullptr) {
    FeedbackManager::log("Warning, MVParameterColorView initInterface called with no parameter set");
    return;
  }
  // Remembered so placeControls can place the controls again at a new width.
  lineTop_ = static_cast<int>(interfaceBuildingPositionY());
  if (!parameter_->layoutFullWidth()) {
    // The label shares its line with the well.
    parameterFieldLabel_ =
        InspectorControls::label(this, QString::fromStdString(parameter_->tooltip()), "ParameterColorLabel", true);
  }
  parameterColorWell_ = new MyColorWell(this);
  placeControls();
  connect(parameterColorWell_, &MyColorWell::colorChanged, this, [this](MyColorWell* well) { valueControlChanged(well); });
  connect(parameterColorWell_, &MyColorWell::pickStarted, this, [this] { pickStep_.open(parameter_); });
  connect(parameterColorWell_, &MyColorWell::pickEnded, this, [this] { pickStep_.close(); });
  setInterfaceBuildingPositionY(parameterColorWell_->y() + kWellHeight);
}

void MVParameterColorView::placeControls()
{
  if (parameterColorWell_ == nullptr) {
    return;
  }
  const int w = width();
  if (parameterFieldLabel_ == nullptr) {
    // Full width: the well runs from x 10 to 9 points short of the right edge, 231 points on a
    // 250-point row.
    parameterColorWell_->setGeometry(kLabelX, lineTop_, std::max(0, w - 19), kWellHeight);
    return;
  }
  // A name longer than the room left of the small well has a line of its own above it.
  const int wellX = w - 44;
  const int wellTop = InspectorControls::placeName(
    *parameterFieldLabel_, lineTop_, QRect(kLabelX, lineTop_, std::max(0, w - 19), 20), wellX - 4 - kLabelX);
  parameterColorWell_->setGeometry(wellX, wellTop, 33, kWellHeight);
}

void MVParameterColorView::updateInterface()
{
  if (parameter_ != nullptr && parameterColorWell_ != nullptr) {
    const bool enabled = parameter_->enabled();
    if (parameterFieldLabel_ != nullptr) {
      const QString name = QString::fromStdString(parameter_->displayName());
      if (parameterFieldLabel_->text() != name) {
        parameterFieldLabel_->setText(name);
      }
      parameterFieldLabel_->setHidden(!enabled);
    }
    placeControls();  // for the width too: a hidden row gets its resize events only once shown
    const pf::Color& color = parameter_->localColor();
    // The parameter's components are turned into floats for QColor's floating-point constructor.
    parameterColorWell_->setColor(QColor::fromRgbF(static_cast<float>(color.red()), static_cast<float>(color.green()),
                                                   static_cast<float>(color.blue()), static_cast<float>(color.alpha())));
    parameterColorWell_->setHidden(!enabled);
    // Visibility follows enabled, while editability follows canEditValue separately.
    parameterColorWell_->setEnabled(parameter_->canEditValue());
  }
  MVParameterView::updateInterface();
}

double MVParameterColorView::socketInterfaceLocationForSocket(int) const
{
  return parameterColorWell_ != nullptr ? parameterColorWell_->y() + 2.0 : 0.0;
}

void MVParameterColorView::valueControlChanged(QObject* sender)
{
  auto* well = qobject_cast<MyColorWell*>(sender);
  if (well == nullptr) {
    MVParameterView::valueControlChanged(sender);
    return;
  }
  // Changes from a hidden well or an invalid colour are dropped.
  if (well->isHidden() || parameter_ == nullptr || !well->color().isValid()) {
    return;
  }
  // toRgb turns a colour held in any other spec into RGB before its components are read.
  const QColor color = well->color().toRgb();
  parameter_->setColor(pf::Color::rgb(color.redF(), color.greenF(), color.blueF(), color.alphaF()));
}

