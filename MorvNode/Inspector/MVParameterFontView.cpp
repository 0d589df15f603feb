/*
 * The row of a font parameter: initInterface builds one "Change font" button under the header, and
 * updateInterface titles it with the current face's name and hides it while the parameter is
 * disabled. A click opens the shared font panel for this row. The panel's callback, changeFont,
 * makes a font of the chosen name at the parameter's current size and stores it. The row releases
 * the panel when it is destroyed or when its parameter is set to nullptr.
 */
#include "MorvNode/Inspector/MVParameterFontView.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>

#include "MorvNode/Inspector/InspectorControls.h"
#include "MorvNode/Inspector/MVFontPanel.h"
#include "MorvNode/Model/MVParameterFont.h"
#include "Platform/Font.h"

namespace {

constexpr int kButtonHeight = 24;  // points, for one line of its title

}  // namespace

MVParameterFontView::MVParameterFontView(QWidget* parent) : MVParameterView(parent) {}

MVParameterFontView::~MVParameterFontView()
{
  // The panel may not exist yet (null), and then there is nothing to release; none is created
  // here.
  if (MVFontPanel* panel = MVFontPanel::existingFontPanel()) {
    panel->release(this);
  }
}

void MVParameterFontView::setParameter(MVParameter* parameter)
{
  parameter_ = dynamic_cast<MVParameterFont*>(parameter);
  // Only nullptr releases the panel; any other parameter, even one of another kind, keeps the
  // row's claim.
  if (parameter == nullptr) {
    if (MVFontPanel* panel = MVFontPanel::existingFontPanel()) {
      panel->release(this);
    }
  }
  MVParameterView::setParameter(parameter);
}

void MVParameterFontView::initInterface()
{
  if (!InspectorControls::beginInterface(*this, parameter_ != nullptr)) {
    return;
  }
  const int top = static_cast<int>(interfaceBuildingPositionY());
  fontButton_ = new QPushButton(tr("Change font"), this);
  QFont small = fontButton_->font();
  small.setPixelSize(10);
  fontButton_->setFont(small);
  fontButton_->setToolTip(QString::fromStdString(parameter_->tooltip()));
  // The button starts 4 points in and ends 2 short of the right edge, one line tall until
  // showFontName grows it.
  fontButton_->setGeometry(4, top, std::max(0, width() - 6), kButtonHeight);
  connect(fontButton_, &QPushButton::clicked, this, [this] { openFontPanel(); });
  setInterfaceBuildingPositionY(top + kButtonHeight);
}

void MVParameterFontView::updateInterface()
{
  if (parameter_ != nullptr && fontButton_ != nullptr) {
    const std::optional<pf::Font>& font = parameter_->font();
    if (font.has_value()) {
      showFontName(QString::fromStdString(font->fontName()));
    }
    fontButton_->setHidden(!parameter_->enabled());
  }
  MVParameterView::updateInterface();
}

void MVParameterFontView::showFontName(const QString& name)
{
  // A face's name has no spaces ("Family-Style"): one too long for the button goes on two
  // lines, broken after the family's hyphen, and the button grows to hold them.
  const QFontMetrics metrics(fontButton_->font());
  const int margin = fontButton_->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, fontButton_);
  const qsizetype hyphen = name.indexOf(QLatin1Char('-'));
  QString shown = name;
  // A name is broken only when it is too wide and has a hyphen after its first character, e.g.
  // "Helvetica-BoldOblique" becomes "Helvetica-" over "BoldOblique"; a name starting with "-"
  // stays on one line.
  if (metrics.horizontalAdvance(name) + margin > fontButton_->width() && hyphen > 0) {
    shown = name.left(hyphen + 1) + QLatin1Char('\n') + name.mid(hyphen + 1);
  }
  fontButton_->setAccessibleName(name);
  if (fontButton_->text() != shown) {
    fontButton_->setText(shown);
    // Only the height changes, never below kButtonHeight, so a one-line title goes back to 24
    // points.
    fontButton_->resize(fontButton_->width(), std::max(kButtonHeight, fontButton_->sizeHint().height()));
  }
}

void MVParameterFontView::openFontPanel()
{
  if (parameter_ == nullptr) {
    return;
  }
  const std::optional<pf::Font>& font = parameter_->font();
  MVFontPanel::sharedFontPanel()->openFor(this, font ? font->familyName() : std::string(),
                                          font ? font->fontName() : std::string(),
                                          [this](const std::string& name) { changeFont(name); });
}

void MVParameterFontView::changeFont(const std::string& postScriptName)
{
  if (parameter_ == nullptr) {
    return;
  }
  // Without a current font the new face gets 12 points.
  const double size = parameter_->font() ? parameter_->font()->pointSize() : 12.0;
  std::optional<pf::Font> font = pf::Font::named(postScriptName, size);
  // A name that yields no font leaves the parameter's font as it was.
  if (font.has_value()) {
    parameter_->setFont(font);
  }
}
